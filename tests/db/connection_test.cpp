#include "data/Ansi.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/MysqlClient.h"
#include "support/DbFixture.h"

#include <QElapsedTimer>
#include <QThread>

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
    const QString original = mysqlClientLibraryName();
    struct Restore {
        QString name;
        ~Restore() { setMysqlClientLibraryName(name); }
    } restore{original};

    setMysqlClientLibraryName(QStringLiteral("libnotthere.so.9"));
    DbConnection connection;
    configure(connection);
    EXPECT_EQ(connectError(connection), "Dynamic library libnotthere.so.9 not found");
    EXPECT_FALSE(connection.connected());
    // Every later attempt fails the same way while the library is missing.
    EXPECT_EQ(connectError(connection), "Dynamic library libnotthere.so.9 not found");

    setMysqlClientLibraryName(original);
    EXPECT_EQ(connectError(connection), "<none>");
    EXPECT_TRUE(connection.connected());
}

// The program's connection carries no statement of its own: no "BEGIN" or
// anything else after the login, nothing when it closes.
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
    EXPECT_EQ(commands, (QList<QByteArray>{"Connect", "Quit"}));
    EXPECT_TRUE(log.statements(thread).isEmpty()) << log.statements(thread).join(" | ").constData();
}
