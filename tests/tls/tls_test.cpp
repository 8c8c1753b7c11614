// The connection's TLS against the servers of scripts/tlsdb: one with a
// certificate of a throwaway CA for "localhost", one with an expired
// self-signed certificate that requires secure transport, one without TLS,
// and one whose TLS handshake always fails.
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/KnownServers.h"
#include "data/MysqlClient.h"
#include "data/TlsPolicy.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
enum Server { Tls = 0, Require = 1, Plain = 2, Broken = 3 };

const char kDatabase[] = "farmacia_tls";
const char kBuyer[] = "Maria Sigilosa";

QByteArray port(Server server) {
    const QByteArray base = qEnvironmentVariable("ACERTO_TLS_DB_PORT", "3341").toLatin1();
    return QByteArray::number(base.toInt() + int(server));
}

QByteArray certs() {
    return qgetenv("ACERTO_TLS_DB_CERTS");
}

QByteArray cert(const char* name) {
    return certs() + '/' + name;
}

TlsSettings tlsOf(bool required, const QByteArray& ca = {}) {
    TlsSettings settings;
    settings.required = required;
    settings.caFile = ca;
    return settings;
}

void configure(DbConnection& connection, Server server, const TlsSettings& tls = {},
               const QByteArray& host = "127.0.0.1", const QByteArray& database = {}) {
    connection.setHost(host);
    connection.setPort(port(server));
    connection.setDatabase(database);
    connection.setLogin("root");
    connection.setPassword("acerto-tls");
    connection.setTls(tls);
}

// The message of the error that connecting raises; "<none>" when it connects.
QString connectError(DbConnection& connection) {
    try {
        connection.connect();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<none>");
}

// First column of the first row of a query on the program's own connection.
QByteArray valueOn(DbConnection& connection, const QByteArray& sql) {
    DbTransaction& t = connection.transacao();
    MYSQL_RES* res = t.storeQuery(sql);
    MYSQL_ROW row = mysqlClient().fetch_row(res);
    QByteArray value = row && row[0] ? QByteArray(row[0]) : QByteArray();
    mysqlClient().free_result(res);
    return value;
}

// The session's cipher as the server sees it; empty in clear.
QByteArray cipherOf(DbConnection& connection) {
    DbTransaction& t = connection.transacao();
    MYSQL_RES* res = t.storeQuery("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    MYSQL_ROW row = mysqlClient().fetch_row(res);
    QByteArray value = row && row[1] ? QByteArray(row[1]) : QByteArray();
    mysqlClient().free_result(res);
    return value;
}

// Sets a server variable as root over the server's socket, which the
// server takes in clear whatever it requires of TCP.
void setGlobal(Server server, const char* assignment) {
    static const char* const names[] = {"tls", "require", "plain", "broken"};
    const QString cnf = QString::fromLocal8Bit(certs()) + "/../" + names[server] + "/client.cnf";
    QProcess client;
    client.start("mariadb", {"--defaults-file=" + cnf, "-e", QString("SET GLOBAL ") + assignment});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
}

// Runs statements as root over the server's socket; what they print goes to
// `output`.
void sqlAsRoot(Server server, const QString& sql, QByteArray* output = nullptr) {
    static const char* const names[] = {"tls", "require", "plain", "broken"};
    const QString cnf = QString::fromLocal8Bit(certs()) + "/../" + names[server] + "/client.cnf";
    QProcess client;
    client.start("mariadb", {"--defaults-file=" + cnf, "-N", "-e", sql});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    if (output)
        *output = client.readAllStandardOutput().trimmed();
}

// scripts/tlsdb with one command (renew, restore).
void tlsdb(const char* command) {
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QString::fromLocal8Bit(certs()) + "/../../scripts/tlsdb", {command});
    ASSERT_TRUE(script.waitForFinished(300000));
    ASSERT_EQ(script.exitCode(), 0);
}

QByteArray fingerprintOf(const char* certificate) {
    QProcess openssl;
    openssl.start("openssl", {"x509", "-in", QString::fromLocal8Bit(cert(certificate)), "-noout",
                              "-fingerprint", "-sha256"});
    openssl.waitForFinished(30000);
    return QString::fromLatin1(openssl.readAllStandardOutput().trimmed())
        .section('=', 1)
        .toLatin1();
}

// Logins the server has taken so far (failed handshakes included).
qint64 connectionsOf(Server server) {
    DbConnection probe;
    configure(probe, server);
    probe.connect();
    return valueOn(probe, "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                          "WHERE VARIABLE_NAME = 'CONNECTIONS'")
        .toLongLong();
}

// A scratch database with one sale, whose buyer's name the capture looks for.
void loadSale(Server server) {
    DbConnection admin;
    configure(admin, server);
    admin.connect();
    DbTransaction& t = admin.transacao();
    for (const QByteArray& sql :
         {QByteArray("DROP DATABASE IF EXISTS ") + kDatabase,
          QByteArray("CREATE DATABASE ") + kDatabase + " DEFAULT CHARACTER SET latin1"}) {
        t.send(sql.constData(), sql.size());
        t.readAnswer();
    }
    admin.transacao().close();
    qputenv("ACERTO_TEST_DB_HOST", "127.0.0.1");
    qputenv("ACERTO_TEST_DB_PORT", port(server));
    qputenv("ACERTO_TEST_DB_PASSWORD", "acerto-tls");
    testdb::AdminDb db(kDatabase);
    testdb::loadSchema(db);
    testdb::SaleLine line;
    line.comprador = QString::fromLatin1(kBuyer);
    testdb::insertSale(db, line);
}

// Packets on the loopback to and from one port, captured by dumpcap while
// the test works.
class Capture {
  public:
    explicit Capture(const QByteArray& port) {
        m_file = QDir::temp().filePath(QStringLiteral("acerto-tls-%1.pcap").arg(getpid()));
        QFile::remove(m_file);
        m_dumpcap.setProcessChannelMode(QProcess::SeparateChannels);
        m_dumpcap.start(
            QStringLiteral("dumpcap"),
            {"-q", "-i", "lo", "-f", QStringLiteral("tcp port %1").arg(port), "-w", m_file});
        if (!m_dumpcap.waitForStarted(10000))
            return;
        // dumpcap says on its error channel when it captures.
        QByteArray said;
        for (int i = 0; i < 300 && !said.contains("Capturing on"); ++i) {
            m_dumpcap.waitForReadyRead(100);
            said += m_dumpcap.readAllStandardError();
            if (m_dumpcap.state() != QProcess::Running)
                return;
        }
        m_running = said.contains("Capturing on");
    }
    ~Capture() {
        stop();
        QFile::remove(m_file);
    }
    bool running() const { return m_running; }
    // Every byte captured, headers included.
    QByteArray stop() {
        if (m_dumpcap.state() == QProcess::Running) {
            // The kernel hands packets over in blocks, the last one after a
            // time-out: wait until the server's greeting is in the file, and
            // as long again for the packets that followed it.
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 15000 && !contents().contains("MariaDB"))
                QThread::msleep(100);
            QThread::msleep(2000);
            m_dumpcap.terminate();
            m_dumpcap.waitForFinished(10000);
        }
        return contents();
    }
    QByteArray contents() const {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private:
    QProcess m_dumpcap;
    QString m_file;
    bool m_running = false;
};

// A search for the day of the sale, through the program's data module.
int search(TDM& dm) {
    dm.MontaSqlPesquisa("1", QDate(2024, 3, 10), QDate(2024, 3, 10));
    dm.QReceita.open();
    return dm.QReceita.recordCount();
}

class TlsServers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (certs().isEmpty())
            GTEST_SKIP() << "no TLS servers (ACERTO_TLS_DB_CERTS unset; scripts/tlsdb starts them)";
    }
};

// The search's text and the buyer's name cross the loopback encrypted when
// the server offers TLS, and in clear to a server without it: the capture of
// the clear case shows that it would have seen them.
TEST_F(TlsServers, SearchAndBuyerNeverCrossInClearWhereTheServerOffersTls) {
    struct Case {
        Server server;
        bool encrypted;
    };
    for (const Case c : {Case{Tls, true}, Case{Plain, false}}) {
        SCOPED_TRACE(c.server);
        loadSale(c.server);
        Capture capture(port(c.server));
        {
            TDM dm;
            configure(dm.Conexao, c.server, {}, "127.0.0.1", kDatabase);
            ASSERT_EQ(search(dm), 1);
            EXPECT_EQ(dm.QReceita.asText(ReceitaField::nome_cliente_receita), kBuyer);
            EXPECT_EQ(!cipherOf(dm.Conexao).isEmpty(), c.encrypted);
        }
        // Without dumpcap (not root, no capture rights) the cipher above is
        // the proof.
        if (!capture.running())
            continue;
        const QByteArray seen = capture.stop();
        // The server's greeting always crosses in clear: the capture worked.
        ASSERT_TRUE(seen.contains("MariaDB")) << "nothing captured";
        EXPECT_EQ(seen.contains(kBuyer), !c.encrypted);
        EXPECT_EQ(seen.contains("venda_receita"), !c.encrypted);
    }
}

// Whatever the certificate (expired, self-signed, for another name), the
// default connects over TLS, also to a server that takes nothing else; to a
// server without TLS it connects in clear, with one login, as before.
TEST_F(TlsServers, DefaultEncryptsWhateverTheCertificateAndKeepsClearServers) {
    struct Case {
        Server server;
        QByteArray host;
        bool encrypted;
    };
    for (const Case& c : {Case{Tls, "127.0.0.1", true}, Case{Tls, "localhost", true},
                          Case{Require, "127.0.0.1", true}, Case{Plain, "127.0.0.1", false}}) {
        SCOPED_TRACE(c.server);
        const qint64 before = connectionsOf(c.server);
        DbConnection connection;
        configure(connection, c.server, {}, c.host);
        ASSERT_EQ(connectError(connection), "<none>");
        EXPECT_EQ(!cipherOf(connection).isEmpty(), c.encrypted);
        // One login only, the probe's own being the second one counted.
        EXPECT_EQ(connectionsOf(c.server) - before, 2);
    }
}

// A handshake that fails where the server does not require TLS: once more
// in clear, unless the settings require TLS.
TEST_F(TlsServers, FailedHandshakeFallsBackToClearUnlessTlsIsRequired) {
    DbConnection connection;
    configure(connection, Broken);
    ASSERT_EQ(connectError(connection), "<none>");
    EXPECT_EQ(cipherOf(connection), "");

    DbConnection strict;
    configure(strict, Broken, tlsOf(true));
    const QString refused = connectError(strict);
    EXPECT_TRUE(refused.startsWith("Conexão recusada: a negociação TLS com o servidor falhou"))
        << refused.toStdString();
    EXPECT_FALSE(strict.connected());

    // A server that then refuses the clear login: both refusals are told.
    setGlobal(Broken, "require_secure_transport = ON");
    DbConnection refusedInClear;
    configure(refusedInClear, Broken);
    const QString both = connectError(refusedInClear);
    setGlobal(Broken, "require_secure_transport = OFF");
    EXPECT_TRUE(both.startsWith("Access denied for user 'root'")) << both.toStdString();
    EXPECT_TRUE(both.contains("(sem TLS; antes, a negociação TLS falhou: TLS/SSL error"))
        << both.toStdString();
}

// The settings that require TLS or verify the certificate: each refusal says
// why, and a right CA with the certificate's own name connects.
TEST_F(TlsServers, RequiredTlsAndCaRefuseWithTheReason) {
    struct Case {
        Server server;
        QByteArray host;
        TlsSettings tls;
        QString expected; // a prefix of the message, or "<none>"
    };
    const QString noTls = tls::noTlsMessage();
    const QString untrusted = tls::untrustedMessage({}).section('(', 0, 0);
    const Case cases[] = {
        {Tls, "127.0.0.1", tlsOf(true), "<none>"},
        {Require, "127.0.0.1", tlsOf(true), "<none>"},
        {Plain, "127.0.0.1", tlsOf(true), noTls},
        {Plain, "localhost", tlsOf(false, cert("ca.pem")), noTls},
        {Tls, "localhost", tlsOf(false, cert("ca.pem")), "<none>"},
        {Tls, "localhost", tlsOf(true, cert("other-ca.pem")), untrusted},
        {Require, "localhost", tlsOf(false, cert("ca.pem")), untrusted},
        {Tls, "127.0.0.1", tlsOf(false, cert("ca.pem")), tls::nameMismatchMessage("127.0.0.1")},
        {Tls, "localhost", tlsOf(false, cert("missing.pem")),
         tls::caUnreadableMessage(cert("missing.pem"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.server).arg(c.host).arg(c.tls.caFile).toStdString());
        DbConnection connection;
        configure(connection, c.server, c.tls, c.host);
        const QString message = connectError(connection);
        EXPECT_TRUE(message.startsWith(c.expected)) << message.toStdString();
        if (c.expected == "<none>")
            EXPECT_FALSE(cipherOf(connection).isEmpty());
        else
            EXPECT_FALSE(connection.connected());
    }
}
// tls=exigir never sends the login before TLS is negotiated: to a server
// without TLS not even the user name crosses, where the default's login in
// clear shows it to the same capture.
TEST_F(TlsServers, RequiredTlsSendsNotEvenTheUserNameInClear) {
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required);
        Capture capture(port(Plain));
        if (!capture.running())
            GTEST_SKIP() << "dumpcap cannot capture here";
        DbConnection connection;
        configure(connection, Plain, tlsOf(required));
        connection.setLogin("acerto_nome_visivel");
        connectError(connection);
        const QByteArray seen = capture.stop();
        ASSERT_TRUE(seen.contains("MariaDB")) << "nothing captured";
        EXPECT_EQ(seen.contains("acerto_nome_visivel"), !required);
    }
}

// Trust on first use against a real server whose certificate changes
// between two starts: remembered, refused once changed with both
// fingerprints, accepted again after the documented step (deleting the
// server's line).
TEST_F(TlsServers, ChangedCertificateRefusedUntilItsLineIsDeleted) {
    QTemporaryDir dir;
    TlsSettings tls;
    tls.knownServersFile = dir.filePath("servidores-conhecidos.txt");
    const auto login = [&tls] {
        DbConnection connection;
        configure(connection, Tls, tls);
        return connectError(connection);
    };
    const KnownServers known(tls.knownServersFile);
    ASSERT_EQ(login(), "<none>");
    const QByteArray first = fingerprintOf("server.pem");
    EXPECT_EQ(known.fingerprintOf("127.0.0.1", port(Tls)), first);
    ASSERT_EQ(login(), "<none>");

    tlsdb("renew");
    struct Restore {
        ~Restore() { tlsdb("restore"); }
    } restore;
    const QString refused = login();
    EXPECT_TRUE(refused.contains("o certificado do servidor 127.0.0.1 mudou"))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(first)) << refused.toStdString();
    const QByteArray renewed = fingerprintOf("renewed.pem");
    EXPECT_TRUE(refused.contains(renewed)) << refused.toStdString();
    EXPECT_EQ(known.fingerprintOf("127.0.0.1", port(Tls)), first);

    // The documented step: the server's line deleted.
    QFile file(tls.knownServersFile);
    ASSERT_TRUE(file.remove());
    ASSERT_EQ(login(), "<none>");
    EXPECT_EQ(known.fingerprintOf("127.0.0.1", port(Tls)), renewed);
}

// Once met over TLS, a server whose handshake fails is refused rather than
// logged in to in clear: one connection fewer than the default's fall back.
TEST_F(TlsServers, ServerMetOverTlsIsNeverLoggedInToInClear) {
    QTemporaryDir dir;
    TlsSettings tls;
    tls.knownServersFile = dir.filePath("servidores-conhecidos.txt");
    qint64 before = connectionsOf(Broken);
    DbConnection neverMet;
    configure(neverMet, Broken, tls);
    ASSERT_EQ(connectError(neverMet), "<none>");
    const qint64 fallBack = connectionsOf(Broken) - before;

    KnownServers(tls.knownServersFile)
        .remember("127.0.0.1", port(Broken), fingerprintOf("server.pem"));
    before = connectionsOf(Broken);
    DbConnection connection;
    configure(connection, Broken, tls);
    const QString refused = connectError(connection);
    EXPECT_TRUE(refused.contains("já se conectou com TLS")) << refused.toStdString();
    EXPECT_EQ(connectionsOf(Broken) - before, fallBack - 1);
}

// mysql_native_password and ed25519 accounts log in over TLS through the
// login gate.
TEST_F(TlsServers, NativeAndEd25519AccountsLogIn) {
    QByteArray installed;
    sqlAsRoot(Tls,
              "SELECT COUNT(*) FROM information_schema.plugins WHERE plugin_name = 'ed25519' "
              "AND plugin_status = 'ACTIVE'",
              &installed);
    if (installed == "0")
        sqlAsRoot(Tls, "INSTALL SONAME 'auth_ed25519'");
    sqlAsRoot(Tls, "CREATE OR REPLACE USER 'nativa'@'%' IDENTIFIED VIA mysql_native_password "
                   "USING PASSWORD('Nativa-1');"
                   "CREATE OR REPLACE USER 'assinada'@'%' IDENTIFIED VIA ed25519 "
                   "USING PASSWORD('Ed-25519')");
    struct Case {
        QByteArray login, password;
        bool connects;
    };
    for (const Case& c : {Case{"nativa", "Nativa-1", true}, Case{"nativa", "errada", false},
                          Case{"assinada", "Ed-25519", true}, Case{"assinada", "errada", false}}) {
        SCOPED_TRACE(c.login.toStdString() + " " + c.password.toStdString());
        DbConnection connection;
        configure(connection, Tls);
        connection.setLogin(c.login);
        connection.setPassword(c.password);
        const QString error = connectError(connection);
        EXPECT_EQ(connection.connected(), c.connects) << error.toStdString();
        if (c.connects)
            EXPECT_FALSE(cipherOf(connection).isEmpty());
        else
            EXPECT_TRUE(error.startsWith("Access denied for user '" + c.login + "'"))
                << error.toStdString();
    }
    sqlAsRoot(Tls, "DROP USER 'nativa'@'%'; DROP USER 'assinada'@'%'");
}
} // namespace
