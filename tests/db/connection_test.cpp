#include "data/Ansi.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/HostName.h"
#include "data/MysqlClient.h"
#include "support/ClientLibraryName.h"
#include "support/DbFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testdb;

namespace {
class Connection : public DbTest {};

// The message of the error that connecting raises; "<none>" when it connects.
std::string connectError(DbConnection& connection) {
    try {
        connection.connect();
    } catch (const AppError& e) {
        return e.message().toStdString();
    }
    return "<none>";
}

// What the operator must see for a refused attempt: the client's own text,
// trimmed and cut to 255 characters.
std::string clientText(const QByteArray& raw) {
    return ansi::toQString(ansi::trimmed(raw).left(255)).toStdString();
}

// A port on 127.0.0.1 where the system completes the TCP handshake but no
// server ever sends its greeting, as with a host whose firewall drops the
// packets. The listener closes itself after `giveUpMs`, so that a client
// without a time-out of its own is released (reset) instead of waiting for ever.
class SilentListener {
  public:
    explicit SilentListener(int giveUpMs) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
        m_guard = std::thread([this, giveUpMs] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(giveUpMs), [this] { return m_done; });
            ::close(m_fd);
        });
    }
    ~SilentListener() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_guard.join();
    }
    QByteArray port() const { return QByteArray::number(m_port); }

  private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_guard;
};
} // namespace

// Each refused attempt shows the client library's text, leaves the
// connection closed, and the next attempt starts afresh: once the parameter
// is right it connects.
TEST_F(Connection, RefusedAttemptsShowTheClientTextAndALaterAttemptConnects) {
    const QByteArray wrongPassword = "nao-" + password();
    const struct {
        const char* what;
        QByteArray host, port, password, database;
        const char* startsWith;
    } cases[] = {
        {"wrong password", host(), port(), wrongPassword, database(), "Access denied for user"},
        {"nobody listening", "127.0.0.1", "1", password(), database(), "Can't connect to"},
        {"database the server lacks", host(), port(), password(), "nao_existe",
         "Unknown database 'nao_existe'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DbConnection connection;
        configure(connection);
        connection.setHost(c.host);
        connection.setPort(c.port);
        connection.setPassword(c.password);
        connection.setDatabase(c.database);

        const std::string expected =
            clientText(rawConnectError(c.host, c.port.toUInt(), c.password, c.database));
        ASSERT_EQ(expected.rfind(c.startsWith, 0), 0u) << expected;
        EXPECT_EQ(connectError(connection), expected);
        EXPECT_FALSE(connection.connected());
        EXPECT_FALSE(connection.transacao().connected());
        // Same parameters: the same refusal, not a half-open connection.
        EXPECT_EQ(connectError(connection), expected);

        configure(connection);
        EXPECT_EQ(connectError(connection), "<none>");
        EXPECT_TRUE(connection.connected());
        MYSQL* handle = connection.transacao().handle();
        connection.connect(); // already open: nothing happens
        EXPECT_EQ(connection.transacao().handle(), handle);
    }
}

TEST_F(Connection, AClientLibraryThatCannotBeLoadedIsNamedInTheMessage) {
    auto missing = std::make_optional<ClientLibraryName>(QStringLiteral("libnotthere.so.9"));
    DbConnection connection;
    configure(connection);
    EXPECT_EQ(connectError(connection), "Dynamic library libnotthere.so.9 not found");
    EXPECT_FALSE(connection.connected());
    // Every later attempt fails the same way while the library is missing.
    EXPECT_EQ(connectError(connection), "Dynamic library libnotthere.so.9 not found");

    missing.reset();
    EXPECT_EQ(connectError(connection), "<none>");
    EXPECT_TRUE(connection.connected());
}

// The program's connection carries one statement of its own, right after
// the login: autocommit on, whatever the server's default. No "BEGIN" or
// anything else, nothing when it closes.
TEST_F(Connection, ConnectingAndClosingSendNoStatement) {
    GeneralLog log(admin());
    unsigned long thread = 0;
    {
        DbConnection connection;
        configure(connection);
        connection.connect();
        thread = threadId(connection.transacao().handle());
        ASSERT_NE(thread, 0u);
    } // closed here
    // The server logs the client's goodbye when it reads it.
    QList<QByteArray> commands;
    QElapsedTimer waited;
    waited.start();
    do {
        commands = log.commands(thread);
        if (commands.contains("Quit"))
            break;
        QThread::msleep(20);
    } while (waited.elapsed() < 5000);
    EXPECT_EQ(commands, (QList<QByteArray>{"Connect", "Query", "Quit"}));
    EXPECT_EQ(log.statements(thread), QList<QByteArray>{"SET autocommit = 1"})
        << log.statements(thread).join(" | ").constData();
}

// The settings can reach the client library only as a plain host name or
// address: what it would read as connection options (an init-command runs a
// statement on the program's own connection before anything else) is refused
// with the same message at every attempt, and nothing reaches the server. The
// database name and the password are never read as options: they reach the
// server as they are, which refuses them, and no statement runs.
TEST_F(Connection, HostileSettingsSendNothingToTheServer) {
    admin().exec("CREATE TABLE " + database() + ".sentinela (id INT)");
    const QByteArray drop = "init-command=DROP TABLE " + database() + ".sentinela";
    const QByteArray hostPort = "host=" + host() + ";port=" + port();
    const struct {
        const char* what;
        QByteArray host, database, password;
        bool refused; // refused before the library; else the server's own refusal
    } cases[] = {
        {"host as connection string", hostPort + ";" + drop, database(), password(), true},
        {"host with options after it", host() + ";" + drop, database(), password(), true},
        {"host with a final ';'", host() + ";", database(), password(), true},
        {"host with a blank and options", host() + " ;" + drop, database(), password(), true},
        {"host with a NUL", host() + QByteArray(";\0", 2) + drop, database(), password(), true},
        {"host naming a plugin", "tcp://" + host(), database(), password(), true},
        {"host and port", host() + ":" + port(), database(), password(), true},
        {"database as connection string", host(), "x;" + hostPort + ";" + drop, password(), false},
        {"database with options", host(), database() + ";" + drop, password(), false},
        {"password with options", host(), database(), password() + ";" + drop, false},
        {"password as connection string", host(), database(), hostPort + ";" + drop, false},
    };
    const qint64 adminThread = admin().number("SELECT CONNECTION_ID()");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GeneralLog log(admin());
        DbConnection connection;
        configure(connection);
        connection.setHost(c.host);
        connection.setDatabase(c.database);
        connection.setPassword(c.password);
        const std::string expected =
            c.refused
                ? hostRefusalMessage().toStdString()
                : clientText(rawConnectError(c.host, port().toUInt(), c.password, c.database));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(connectError(connection), expected);
        EXPECT_EQ(connectError(connection), expected);
        EXPECT_FALSE(connection.connected());

        const QByteArray others =
            " FROM mysql.general_log WHERE thread_id <> " + QByteArray::number(adminThread);
        EXPECT_EQ(admin().number("SELECT COUNT(*)" + others +
                                 " AND command_type <> 'Connect'"
                                 " AND command_type <> 'Quit'"),
                  0);
        const qint64 logins = admin().number("SELECT COUNT(*)" + others);
        if (c.refused)
            EXPECT_EQ(logins, 0);
        else
            EXPECT_GT(logins, 0);
        EXPECT_EQ(admin().number("SELECT COUNT(*) FROM information_schema.tables"
                                 " WHERE table_name = 'sentinela'"),
                  1);
    }
}

// A password may hold ';' and '=' like any other character.
TEST_F(Connection, APasswordWithSemicolonsAndEqualSignsLogsIn) {
    const QByteArray secret = "a;b=c; init-command=DROP TABLE x;host=10.0.0.1";
    admin().exec("DROP USER IF EXISTS 'acerto_pv'@'%'");
    admin().exec("CREATE USER 'acerto_pv'@'%' IDENTIFIED BY " + admin().literal(secret));
    struct DropUser {
        ~DropUser() {
            try {
                admin().exec("DROP USER IF EXISTS 'acerto_pv'@'%'");
            } catch (const std::exception&) {
            }
        }
    } dropUser;
    admin().exec("GRANT SELECT ON " + database() + ".* TO 'acerto_pv'@'%'");
    DbConnection connection;
    configure(connection);
    connection.setLogin("acerto_pv");
    connection.setPassword(secret);
    EXPECT_EQ(connectError(connection), "<none>");
    EXPECT_TRUE(connection.connected());
}

// The port is part of the settings, so the connection always goes over TCP:
// "localhost" and the empty host (the local server) reach the configured port
// rather than a local socket.
TEST_F(Connection, LocalhostAndTheEmptyHostGoOverTcpToTheConfiguredPort) {
    for (const QByteArray& hostName : {QByteArray("localhost"), QByteArray()}) {
        SCOPED_TRACE(hostName.constData());
        GeneralLog log(admin());
        DbConnection connection;
        configure(connection);
        connection.setHost(hostName);
        ASSERT_EQ(connectError(connection), "<none>");
        const unsigned long thread = threadId(connection.transacao().handle());
        const Cell login =
            admin().value("SELECT argument FROM mysql.general_log WHERE thread_id = " +
                          QByteArray::number(quint64(thread)) + " AND command_type = 'Connect'");
        ASSERT_TRUE(login.has_value());
        EXPECT_TRUE(login->endsWith("using TCP/IP")) << login->constData();
    }
}

// A server that never answers ends the attempt at the connect time-out, with
// the client library's own text, instead of holding the program for as long
// as the system waits.
TEST_F(Connection, AServerThatNeverAnswersEndsAtTheConnectTimeOut) {
    SilentListener listener(25000);
    DbConnection connection;
    configure(connection);
    connection.setHost("127.0.0.1");
    connection.setPort(listener.port());
    connection.setConnectTimeout(1);
    QElapsedTimer waited;
    waited.start();
    const std::string error = connectError(connection);
    EXPECT_LT(waited.elapsed(), 15000);
    EXPECT_EQ(error.rfind("Lost connection to server at 'handshake: reading initial", 0), 0u)
        << error;
    EXPECT_FALSE(connection.connected());
}

// Accounts of the ed25519 kind (MariaDB's own signature login) log in; the
// client library takes its plugin from the system's plugin folder.
TEST_F(Connection, AnEd25519AccountLogsInAndAWrongPasswordIsRefused) {
    if (admin().number("SELECT COUNT(*) FROM information_schema.plugins"
                       " WHERE plugin_name = 'ed25519' AND plugin_status = 'ACTIVE'") == 0)
        admin().exec("INSTALL SONAME 'auth_ed25519'");
    const QByteArray secret = "Ed-25519;secret";
    admin().exec("DROP USER IF EXISTS 'acerto_ed'@'%'");
    admin().exec("CREATE USER 'acerto_ed'@'%' IDENTIFIED VIA ed25519 USING PASSWORD(" +
                 admin().literal(secret) + ")");
    struct DropUser {
        ~DropUser() {
            try {
                admin().exec("DROP USER IF EXISTS 'acerto_ed'@'%'");
            } catch (const std::exception&) {
            }
        }
    } dropUser;
    admin().exec("GRANT SELECT ON " + database() + ".* TO 'acerto_ed'@'%'");
    for (const auto& [password, expectConnected] :
         {std::pair<QByteArray, bool>{secret, true}, {"Ed-25519;Secret", false}}) {
        SCOPED_TRACE(password.toStdString());
        DbConnection connection;
        configure(connection);
        connection.setLogin("acerto_ed");
        connection.setPassword(password);
        const std::string error = connectError(connection);
        EXPECT_EQ(connection.connected(), expectConnected) << error;
        if (expectConnected)
            EXPECT_EQ(error, "<none>");
        else
            EXPECT_NE(error.find("Access denied for user 'acerto_ed'"), std::string::npos) << error;
    }
}
