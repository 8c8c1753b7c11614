/*
 * Loads the client library by name on first use and fills a table of function pointers from it,
 * which later calls get back as it is. The table and the library sit in two globals that are set
 * together, and only once the required symbols have all been found. A failed attempt therefore
 * leaves both empty, and the next call tries again.
 */
#include "data/MysqlClient.h"

#include "data/Errors.h"

#include <QLibrary>
#include <errmsg.h>
#include <memory>

namespace {
#ifdef Q_OS_WIN
QString g_libraryName = QStringLiteral("libmysql.dll");
#else
QString g_libraryName = QStringLiteral("libmariadb.so.3");
#endif

std::unique_ptr<MysqlClient> g_client;
std::unique_ptr<QLibrary> g_library;

// F is deduced from the slot, so the address takes the exact signature declared in the table. A
// missing symbol leaves the slot null.
template <typename F> bool resolve(QLibrary& lib, F& slot, const char* name) {
    slot = reinterpret_cast<F>(lib.resolve(name));
    return slot != nullptr;
}
} // namespace

QString mysqlClientLibraryName() {
    return g_libraryName;
}

// Dropping the table makes the next mysqlClient() bind under the new name. It also destroys the
// object behind references handed out earlier, so those must not be used after this call.
void setMysqlClientLibraryName(const QString& fileName) {
    g_libraryName = fileName;
    g_client.reset();
    g_library.reset();
}

const MysqlClient& mysqlClient() {
    if (g_client)
        return *g_client;
    auto lib = std::make_unique<QLibrary>(g_libraryName);
    auto client = std::make_unique<MysqlClient>();
    // ok short-circuits the chain: after a failed load or the first missing symbol no further
    // lookup is made.
    bool ok = lib->load();
    ok = ok && resolve(*lib, client->init, "mysql_init");
    ok = ok && resolve(*lib, client->options, "mysql_options");
    ok = ok && resolve(*lib, client->real_connect, "mysql_real_connect");
    ok = ok && resolve(*lib, client->close, "mysql_close");
    ok = ok && resolve(*lib, client->real_query, "mysql_real_query");
    ok = ok && resolve(*lib, client->send_query, "mysql_send_query");
    ok = ok && resolve(*lib, client->read_query_result, "mysql_read_query_result");
    ok = ok && resolve(*lib, client->store_result, "mysql_store_result");
    ok = ok && resolve(*lib, client->use_result, "mysql_use_result");
    ok = ok && resolve(*lib, client->fetch_row, "mysql_fetch_row");
    ok = ok && resolve(*lib, client->fetch_lengths, "mysql_fetch_lengths");
    ok = ok && resolve(*lib, client->fetch_field, "mysql_fetch_field");
    ok = ok && resolve(*lib, client->field_seek, "mysql_field_seek");
    ok = ok && resolve(*lib, client->num_fields, "mysql_num_fields");
    ok = ok && resolve(*lib, client->num_rows, "mysql_num_rows");
    ok = ok && resolve(*lib, client->affected_rows, "mysql_affected_rows");
    ok = ok && resolve(*lib, client->free_result, "mysql_free_result");
    ok = ok && resolve(*lib, client->error, "mysql_error");
    ok = ok && resolve(*lib, client->errno_, "mysql_errno");
    ok = ok && resolve(*lib, client->field_count, "mysql_field_count");
    ok = ok && resolve(*lib, client->real_escape_string, "mysql_real_escape_string");
    ok = ok && resolve(*lib, client->ping, "mysql_ping");
    ok = ok && resolve(*lib, client->get_ssl_cipher, "mysql_get_ssl_cipher");
    // A library that loads but lacks a required symbol ends here too, with the same message as a
    // file that is not there.
    if (!ok)
        throw AppError(QStringLiteral("Dynamic library %1 not found").arg(g_libraryName));
    // The results are ignored because these four are optional. A caller must test the slot for
    // null before calling through it.
    resolve(*lib, client->get_infov, "mariadb_get_infov");
    resolve(*lib, client->client_register_plugin, "mysql_client_register_plugin");
    resolve(*lib, client->thread_id, "mysql_thread_id");
    resolve(*lib, client->get_socket, "mysql_get_socket");
    // The library stays loaded for the life of the process.
    g_library = std::move(lib);
    g_client = std::move(client);
    return *g_client;
}

// The 2xxx codes are raised by the client library; 1053, 1927 and 4031 are sent by the server.
bool isConnectionLost(unsigned int errorNumber) {
    switch (errorNumber) {
    case CR_SERVER_GONE_ERROR: // 2006
    case CR_SERVER_LOST:       // 2013
    case CR_CONN_HOST_ERROR:   // 2003
    case 2055:                 // lost connection at reading packet
    case 1053:                 // server shutdown in progress
    case 1927:                 // connection was killed
    case 4031:                 // disconnected by the server (inactivity)
        return true;
    default:
        return false;
    }
}
