#include "app/Startup.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/HostName.h"
#include "data/MysqlClient.h"
#include "support/ClientLibraryName.h"

#include <gtest/gtest.h>

// Only a plain host name or address reaches the client library: it reads a
// server name with ';' as connection options (an init-command among them)
// and one with "://" as a plugin to load.
TEST(HostName, PlainNamesAndAddressesPassEverythingElseIsRefused) {
    const struct {
        QByteArray host;
        bool valid;
    } cases[] = {
        {"localhost", true},
        {"servidor", true},
        {"SERVIDOR-01", true},
        {"srv_banco", true},
        {"db.farmacia.com.br", true},
        {"db.farmacia.com.br.", true},
        {"a", true},
        {"9servidor", true},
        {"192.168.0.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"::1", true},
        {"::", true},
        {"fe80::1%eth0", true},
        {"2001:db8::8a2e:370:7334", true},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", true},
        {"1:2:3:4:5:6:7::", true},
        {"::ffff:192.168.0.10", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {QByteArray(63, 'a') + "." + QByteArray(63, 'b'), true},
        {QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "." + QByteArray(63, 'c') + "." +
             QByteArray(61, 'd'),
         true},
        // What the client library would read as options or a plugin.
        {"host=127.0.0.1;init-command=DROP TABLE farmacia.x", false},
        {"127.0.0.1;", false},
        {"127.0.0.1;port=3307", false},
        {"host=127.0.0.1", false},
        {"127.0.0.1=", false},
        {"tcp://127.0.0.1", false},
        {"aurora://servidor", false},
        {"[::1]", false},
        {"servidor:3306", false},
        {"127.0.0.1:3306", false},
        // Blanks, controls and other bytes.
        {" servidor", false},
        {"servidor ", false},
        {"ser vidor", false},
        {"servidor\t", false},
        {"servidor\r", false},
        {QByteArray("127.0.0.1\0;init-command=x", 25), false},
        {QByteArray("\0", 1), false},
        {"servi\x01dor", false},
        {"servi\x7F"
         "dor",
         false},
        {"servi\xE7o", false},
        {"\"servidor\"", false},
        {"servidor'", false},
        {"servidor/x", false},
        {"servidor\\x", false},
        {"servidor,x", false},
        {"servidor@x", false},
        {"servidor%x", false},
        // Malformed names.
        {".", false},
        {"..", false},
        {".servidor", false},
        {"a..b", false},
        {"-servidor", false},
        {"servidor-", false},
        {"a.-b", false},
        {QByteArray(64, 'a'), false},
        {QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "." + QByteArray(63, 'c') + "." +
             QByteArray(62, 'd'),
         false},
        // Numbers that are not IPv4 addresses; a leading zero would be octal.
        {"256.0.0.1", false},
        {"10.0.0.300", false},
        {"127.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"192.168.000.010", false},
        {"010.0.0.1", false},
        {"2130706433", false},
        {"1.2.3.4.", false},
        // Malformed IPv6.
        {":", false},
        {":::", false},
        {"1::2::3", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:8::", false},
        {"12345::", false},
        {"g::1", false},
        {"::1%", false},
        {"::1%eth 0", false},
        {"::1.2.3.4:5", false},
        {"1.2.3.4::", false},
        {":1::", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidHost(c.host), c.valid) << c.host.toHex().constData();
}

// The refusal comes before anything else, the client library included, and
// every attempt gives it again.
TEST(HostName, ConnectingRefusesABadHostBeforeBindingTheLibrary) {
    const ClientLibraryName missing(QStringLiteral("libnotthere.so.9"));

    DbConnection connection;
    connection.setHost("host=127.0.0.1;init-command=DROP TABLE farmacia.x");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            connection.connect();
            ADD_FAILURE() << "connected";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), hostRefusalMessage());
        }
        EXPECT_FALSE(connection.connected());
    }
    EXPECT_TRUE(hostRefusalMessage().contains(QStringLiteral("local")));
    EXPECT_TRUE(hostRefusalMessage().contains(QStringLiteral("[ip]")));
    EXPECT_TRUE(hostRefusalMessage().contains(QStringLiteral("sistema_kuv.ini")));

    // An empty host is the local server: it goes on to the library.
    connection.setHost("");
    try {
        connection.connect();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Dynamic library libnotthere.so.9 not found"));
    }
}

// Before the settings file is read the connection holds the installation's
// values: a senha that does not unscramble leaves the fallback password.
TEST(DbConnectionDefaults, InstallationPasswordAndFixedSettings) {
    const DbConnection connection(installConnectionDefaults());
    EXPECT_EQ(connection.params().password, installFallbackPassword().left(255));
    EXPECT_EQ(connection.params().port, "3306");
    EXPECT_EQ(connection.params().login, "root");
    EXPECT_GT(connection.params().connectTimeout, 0u);
    EXPECT_FALSE(connection.connected());
}
