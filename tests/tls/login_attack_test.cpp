// The login against tests/tls/fake_mysql.py, a program that answers for the
// server's address: each attack is refused with its reason, and what the
// program received shows that neither the password nor a statement reached
// it; played as an honest MySQL 8, caching_sha2_password logs in over TLS and
// over clear with the server's key known.
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/KnownServers.h"
#include "data/MysqlClient.h"
#include "data/TlsPolicy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Given to the connection and, with --password, to the fake server as well; the tests search the
// received bytes for this exact text.
const char kPassword[] = "Segredo-da-Farmacia-34";

QString script() {
    return qEnvironmentVariable("ACERTO_FAKE_MYSQL");
}

// Keys and certificates made once for every case; each server starts with
// an empty record of what it received.
QTemporaryDir& keys() {
    // Created at the first call and deleted at program exit, so all cases share one directory for
    // the keys, the received log and the known servers file.
    static QTemporaryDir dir;
    return dir;
}

// Runs the fake server as a child process for the object's lifetime. The constructor returns once
// the port is known or the wait has failed; port() is then empty, which a test should check before
// connecting. Use one at a time, because all instances share the same log file.
class FakeServer {
  public:
    explicit FakeServer(const QStringList& args) {
        // Removed before the start, so that received() cannot return what an earlier server
        // logged.
        QFile::remove(log());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        QStringList{script(), "--dir", keys().path()} + args);
        QByteArray said;
        // Waits at most about a minute (600 times 100 ms) and gives up early when the process
        // ends. The output may come in pieces, so it is collected in `said`.
        for (int i = 0; i < 600 && m_port.isEmpty(); ++i) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
            const qsizetype at = said.indexOf("port ");
            const qsizetype end = said.indexOf('\n', at);
            // The newline must have arrived, or a port cut in half could be taken. For "port
            // 40123\n", at is 0 and end is 10, so 5 characters from position 5 are read: "40123".
            if (at >= 0 && end > at)
                m_port = said.mid(at + 5, end - at - 5).trimmed();
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
    }
    ~FakeServer() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    const QByteArray& port() const { return m_port; }
    // Everything it received, decrypted where it could.
    QByteArray received() {
        // Served connections are told on its output once closed.
        m_process.waitForReadyRead(300);
        // A log that does not exist reads as empty, the same as a server that received nothing.
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString file(const char* name) { return keys().filePath(QString::fromLatin1(name)); }
    // SHA-256 of its certificate, as openssl shows it.
    static QByteArray fingerprint() {
        QProcess openssl;
        openssl.start("openssl",
                      {"x509", "-in", file("cert.pem"), "-noout", "-fingerprint", "-sha256"});
        openssl.waitForFinished(30000);
        // openssl prints a label, '=' and the colon-separated hex pairs; section() keeps what
        // follows the first '='. If openssl fails, the result is empty.
        return QString::fromLatin1(openssl.readAllStandardOutput().trimmed())
            .section('=', 1)
            .toLatin1();
    }

  private:
    static QString log() { return file("received.log"); }
    QProcess m_process;
    QByteArray m_port;
};

// Host, login and password are the same in every case, so the outcome depends on the server's
// behaviour and the TLS settings alone.
void configure(DbConnection& connection, const QByteArray& port, const TlsSettings& tls) {
    connection.setHost("127.0.0.1");
    connection.setPort(port);
    connection.setDatabase("farmacia");
    connection.setLogin("root");
    connection.setPassword(kPassword);
    connection.setTls(tls);
}

QString connectError(DbConnection& connection) {
    try {
        connection.connect();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<none>");
}

class LoginAttacks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (script().isEmpty())
            GTEST_SKIP() << "ACERTO_FAKE_MYSQL unset";
        ASSERT_TRUE(keys().isValid());
        m_known = keys().filePath("conhecidos.txt");
        // Each test starts with no server remembered; the directory itself outlives the test.
        QFile::remove(m_known);
    }
    TlsSettings settings(bool required = false) const {
        TlsSettings tls;
        tls.required = required;
        tls.knownServersFile = m_known;
        return tls;
    }
    // The fake server's address remembered with another certificate.
    void rememberOther(const QByteArray& port) {
        // 32 times "AA:" is 96 characters; without the last colon, 95 remain, the form of a
        // SHA-256 fingerprint. It cannot be expected to match a real certificate.
        KnownServers(m_known).remember("127.0.0.1", port,
                                       QByteArray("AA:").repeated(32).chopped(1));
    }
    QString m_known;
};

// What the client knows of the server before it connects: nothing, another fingerprint in the
// known servers file, or another one typed in the settings.
enum class Memory { None, OtherCertificate, TypedOther };

TEST_F(LoginAttacks, NoPasswordAndNoStatementReachAnImpostor) {
    struct Case {
        const char* name;
        QStringList server;
        bool required;
        Memory memory;
        QString expected;     // a part of the refusal
        bool nothingReceived; // not even the user name
    };
    // Each row is one server behaviour with the client's settings and the refusal it must cause.
    // The two broken-handshake rows differ in memory: for a remembered server the failed handshake
    // is final, while for an unknown one the login goes on in clear and stops at the RSA key
    // nobody vouches for.
    const Case cases[] = {
        {"clear-text plugin",
         {"--switch", "mysql_clear_password"},
         false,
         Memory::None,
         "o servidor pediu a senha em texto claro (mysql_clear_password)",
         false},
        {"dialog plugin", {"--switch", "dialog"}, false, Memory::None, "(dialog)", false},
        {"clear-text plugin over TLS",
         {"--tls", "offer", "--switch", "mysql_clear_password"},
         true,
         Memory::None,
         "(mysql_clear_password)",
         false},
        {"old password plugin",
         {"--switch", "mysql_old_password"},
         false,
         Memory::None,
         "(mysql_old_password)",
         false},
        {"unknown plugin",
         {"--switch", "auth_gssapi_client"},
         false,
         Memory::None,
         "não usa (auth_gssapi_client)",
         false},
        {"its own certificate, server remembered",
         {"--tls", "offer", "--password", kPassword},
         false,
         Memory::OtherCertificate,
         "o certificado do servidor 127.0.0.1 mudou",
         false},
        {"its own certificate, fingerprint typed",
         {"--tls", "offer", "--password", kPassword},
         true,
         Memory::TypedOther,
         "[seguranca] impressao=",
         false},
        {"no TLS under exigir",
         {"--password", kPassword},
         true,
         Memory::None,
         tls::noTlsMessage(),
         true},
        {"no TLS, server remembered",
         {"--password", kPassword},
         false,
         Memory::OtherCertificate,
         "já se conectou com TLS",
         true},
        {"broken handshake, server remembered",
         {"--tls", "broken", "--password", kPassword},
         false,
         Memory::OtherCertificate,
         "já se conectou com TLS",
         false},
        {"broken handshake, then its own RSA key",
         {"--tls", "broken", "--password", kPassword},
         false,
         Memory::None,
         "numa conexão sem TLS, e a chave pública do servidor não é conhecida",
         false},
        {"its own RSA key",
         {"--password", kPassword},
         false,
         Memory::None,
         "(caching_sha2_password) numa conexão sem TLS",
         false},
        {"sha256_password without TLS",
         {"--switch", "sha256_password"},
         false,
         Memory::None,
         "(sha256_password) numa conexão sem TLS",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for each row, because the fixture runs it only once per test: it deletes
        // the known servers file, so no row inherits another's memory.
        SetUp();
        FakeServer server(c.server);
        ASSERT_FALSE(server.port().isEmpty());
        TlsSettings tls = settings(c.required);
        // Servers are remembered by host and port, so this has to wait until the fake server has
        // told its port.
        if (c.memory == Memory::OtherCertificate)
            rememberOther(server.port());
        if (c.memory == Memory::TypedOther)
            tls.fingerprint = QByteArray("BB:").repeated(32).chopped(1);
        DbConnection connection;
        configure(connection, server.port(), tls);
        const QString message = connectError(connection);
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        EXPECT_FALSE(connection.connected());
        // Read while the server still runs, after the client has given up. The word "autocommit"
        // below stands for the statements a login would go on to send.
        const QByteArray received = server.received();
        EXPECT_FALSE(received.contains(kPassword));
        EXPECT_FALSE(received.contains("autocommit"));
        // Where TLS is demanded but not offered, the client must leave before it answers the
        // greeting. In the other rows it has to send something first, so an empty record would
        // mean that the server was never reached.
        if (c.nothingReceived)
            EXPECT_EQ(received, "");
        else
            EXPECT_FALSE(received.isEmpty()) << "the fake server saw nothing";
        // A refused server is never remembered.
        if (c.memory == Memory::None) {
            // Checked only for rows that began without memory; the OtherCertificate rows put a
            // fingerprint there themselves.
            EXPECT_EQ(KnownServers(m_known).fingerprintOf("127.0.0.1", server.port()), "");
        }
    }
}

// A changed certificate shows both fingerprints, the remembered one and the
// one presented.
TEST_F(LoginAttacks, ChangedCertificateShowsBothFingerprints) {
    FakeServer server({"--tls", "offer", "--password", kPassword});
    // The remembered fingerprint is the made-up "AA:..." one, so the server's real certificate
    // counts as changed.
    rememberOther(server.port());
    DbConnection connection;
    configure(connection, server.port(), settings());
    const QString message = connectError(connection);
    EXPECT_TRUE(message.contains(QByteArray("AA:").repeated(32).chopped(1)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(FakeServer::fingerprint())) << message.toStdString();
    // The message also names the known servers file, with the platform's own separators.
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(m_known))) << message.toStdString();
}

// An honest MySQL 8: caching_sha2_password's full authentication over TLS,
// the certificate remembered and accepted again; and over clear with the
// server's key known, the password encrypted with that key.
TEST_F(LoginAttacks, HonestMysql8LogsInOverTlsAndWithItsKeyKnown) {
    {
        // The block ends this server before the next one starts, since both write to the same log.
        FakeServer server({"--tls", "offer", "--password", kPassword});
        // The first login stores the fingerprint; the second must find it there and accept the
        // same certificate.
        for (int login = 0; login < 2; ++login) {
            SCOPED_TRACE(login);
            DbConnection connection;
            configure(connection, server.port(), settings());
            ASSERT_EQ(connectError(connection), "<none>");
            // A cipher name means that the session is encrypted; in clear the client library
            // returns null, as checked further down.
            EXPECT_NE(mysqlClient().get_ssl_cipher(connection.transacao().handle()), nullptr);
            EXPECT_EQ(KnownServers(m_known).fingerprintOf("127.0.0.1", server.port()),
                      FakeServer::fingerprint());
        }
        // The fingerprint typed in the settings pins the same certificate.
        DbConnection typed;
        TlsSettings tls = settings(true);
        tls.fingerprint = FakeServer::fingerprint();
        configure(typed, server.port(), tls);
        EXPECT_EQ(connectError(typed), "<none>");
    }
    // Started without --tls, so the login stays in clear and the password can only travel
    // encrypted with the server's public key.
    FakeServer server({"--password", kPassword});
    TlsSettings tls = settings();
    tls.serverKeyFile = QFile::encodeName(FakeServer::file("rsa.pub.pem"));
    DbConnection connection;
    configure(connection, server.port(), tls);
    ASSERT_EQ(connectError(connection), "<none>");
    EXPECT_EQ(mysqlClient().get_ssl_cipher(connection.transacao().handle()), nullptr);
    // The server reports a connection once it is closed, so the client hangs up before the record
    // is read.
    connection.transacao().close();
    const QByteArray received = server.received();
    // Only the key's owner could read it.
    EXPECT_TRUE(received.contains(QByteArray("decrypted:") + kPassword));
    // The single occurrence is the one after "decrypted:", so the password did not also cross in
    // readable form.
    EXPECT_EQ(received.count(kPassword), 1);
}

// A refusal sent instead of the greeting is shown in the server's words.
TEST_F(LoginAttacks, RefusalBeforeTheHandshakeInTheServersWords) {
    FakeServer server({"--error-greeting"});
    DbConnection connection;
    configure(connection, server.port(), settings());
    // Compared as a whole, not as a part: the server's text must arrive with nothing added.
    EXPECT_EQ(connectError(connection), "Too many connections");
}
} // namespace
