/*
 * Connects to the MySQL server over one client handle, runs statements on it and turns client
 * errors into DatabaseError. DbConnection keeps the settings and hands them to
 * DbTransaction::open, where tls::connect is given attempt() to log in with and autocommit is then
 * switched on and checked. Statements share that handle, so an answer or result must be taken
 * completely before the next statement goes out. A lost connection sets the handle back to null,
 * and a later connect() or reconnectIfLost() logs in again. killQuery uses a second handle,
 * because the first is busy with the statement to be stopped.
 */
#include "data/DbConnection.h"

#include "data/Ansi.h"
#include "data/BusyCursor.h"
#include "data/Errors.h"
#include "data/HostName.h"
#include "data/LoginGate.h"
#include "data/MysqlClient.h"

#include <algorithm>

namespace {
// With this flag affected_rows counts the rows an UPDATE matched: setting 5 where 5 is already
// stored counts 1, not 0.
constexpr unsigned long kClientFoundRows = 2;
constexpr unsigned long kClientConnectWithDb = 8;

// The error text belongs to the handle, so it must be read before the handle is closed or used for
// another call. The cut to 255 is made on bytes, before decoding.
QString clientError(MYSQL* handle) {
    const MysqlClient& api = mysqlClient();
    return ansi::toQString(ansi::trimmed(QByteArray(api.error(handle))).left(255));
}
} // namespace

DbTransaction::~DbTransaction() {
    close();
}

// While a handle exists the call returns at once, so changed params take effect only after
// close(). When keepAutocommit() throws it has already closed the handle, which leaves the object
// unconnected.
void DbTransaction::open(const Params& params) {
    if (m_handle)
        return;
    // The database name and the password are never read as options; an
    // empty host is the local server.
    if (!params.host.isEmpty() && !isValidHost(params.host))
        throw DatabaseError(hostRefusalMessage());
    BusyCursor busy;
    m_handle =
        tls::connect(mysqlClient(), params.tls, params.host, params.port,
                     [&params](const tls::LoginRules& rules) { return attempt(params, rules); });
    keepAutocommit();
}

namespace {
// The client library never frees its copy of the server's key, not even
// when the handle closes; the login has used it, so hand it back now.
void forgetServerKey(const MysqlClient& api, MYSQL* handle, const DbTransaction::Params& params) {
    if (!params.tls.serverKeyFile.isEmpty())
        api.options(handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
}
} // namespace

// A failed login is returned with its code and text instead of thrown, so that tls::connect gets
// to see it. On success the handle passes to the caller; on each failing path it is closed here.
tls::Attempt DbTransaction::attempt(const Params& params, const tls::LoginRules& rules) {
    const MysqlClient& api = mysqlClient();
    MYSQL* handle = api.init(nullptr);
    if (!handle)
        throw DatabaseError(QStringLiteral("Out of memory"));
    // Texts cross as single bytes: latin1 is the server's name for Windows-1252.
    api.options(handle, MYSQL_SET_CHARSET_NAME, "latin1");
    // The port is part of the settings, so "localhost" must not mean a local
    // socket.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    api.options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    if (params.connectTimeout > 0)
        api.options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &params.connectTimeout);
    tls::setOptions(api, handle, params.tls, rules.encrypt);
    if (!params.tls.serverKeyFile.isEmpty())
        api.options(handle, MYSQL_SERVER_PUBLIC_KEY, params.tls.serverKeyFile.constData());
    if (!login::install(api, handle)) {
        api.close(handle);
        throw DatabaseError(QStringLiteral("A biblioteca do cliente MySQL (%1) não aceita as "
                                           "regras de login do acerto: a conexão não foi feita.")
                                .arg(mysqlClientLibraryName()));
    }
    // The gate has to exist before real_connect and outlive it, since its outcome is read on both
    // paths below.
    const login::Scope gate(api, rules);
    const unsigned port = params.port.toUInt();
    const bool connected =
        api.real_connect(handle, params.host.constData(), params.login.constData(),
                         params.password.constData(), params.database.constData(), port, nullptr,
                         kClientConnectWithDb | kClientFoundRows) != nullptr;
    if (!connected) {
        // Code and text are copied out first, because closing the handle destroys them.
        tls::Attempt failed{nullptr,
                            api.errno_(handle),
                            tls::serverWords(clientError(handle)),
                            gate.outcome().refusal,
                            {}};
        forgetServerKey(api, handle, params);
        api.close(handle);
        return failed;
    }
    forgetServerKey(api, handle, params);
    return {handle, 0, {}, {}, gate.outcome().fingerprint};
}

void DbTransaction::keepAutocommit() {
    static constexpr char kSql[] = "SET autocommit = 1";
    const MysqlClient& api = mysqlClient();
    if (api.real_query(m_handle, kSql, sizeof kSql - 1) != 0) {
        const unsigned code = api.errno_(m_handle);
        const QString text = clientError(m_handle);
        close();
        throw DatabaseError(text, code);
    }
    // The SET succeeding is not enough: the status flags that came with its answer must also show
    // autocommit on and no transaction open.
    if (!committedOnItsOwn()) {
        close();
        throw DatabaseError(QStringLiteral("O servidor não ligou o autocommit da sessão: "
                                           "nenhuma correção seria gravada."));
    }
}

// The two flags are separate bits, 2 for autocommit and 1 for an open transaction: a status of 2
// passes, while 3 fails because a transaction is open.
bool DbTransaction::committedOnItsOwn() const {
    const MysqlClient& api = mysqlClient();
    unsigned status = 0;
    if (!m_handle || !api.get_infov ||
        api.get_infov(m_handle, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
        return true;
    return (status & SERVER_STATUS_AUTOCOMMIT) && !(status & SERVER_STATUS_IN_TRANS);
}

void DbTransaction::close() {
    if (!m_handle)
        return;
    mysqlClient().close(m_handle);
    m_handle = nullptr;
}

void DbTransaction::dropIfLost() {
    if (!m_handle)
        return;
    const MysqlClient& api = mysqlClient();
    // A ping that fails for a reason other than a lost connection leaves the handle open.
    if (api.ping(m_handle) != 0 && isConnectionLost(api.errno_(m_handle)))
        close();
}

// Callers check m_handle before they get here. Code and text are read before close(), which would
// take them away.
void DbTransaction::fail(const QByteArray& prefix) {
    const MysqlClient& api = mysqlClient();
    const unsigned code = api.errno_(m_handle);
    const QString text = ansi::toQString(prefix) + clientError(m_handle);
    // A connection the server dropped counts as closed; the next search or
    // apply connects again.
    if (isConnectionLost(code))
        close();
    throw DatabaseError(text, code);
}

void DbTransaction::send(const char* sql, qsizetype size) {
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Transacao: Not connected"));
    // Until readAnswer() takes the reply, the client library refuses other statements on this
    // handle as out of sync.
    if (mysqlClient().send_query(m_handle, sql, static_cast<unsigned long>(size)) != 0)
        fail("Transacao: ");
}

quint64 DbTransaction::readAnswer() {
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Transacao: Not connected"));
    const MysqlClient& api = mysqlClient();
    if (api.read_query_result(m_handle) != 0)
        fail("Transacao: ");
    // Read before a result is taken: the connection asks for found rows, so
    // an update counts the records it matched.
    const my_ulonglong matched = api.affected_rows(m_handle);
    // A statement that returns rows would leave them unread on the connection.
    if (MYSQL_RES* res = api.store_result(m_handle)) {
        api.free_result(res);
        return 0;
    }
    // The client library gives -1, the largest unsigned value, when it has no count; that becomes
    // 0 so it can't pass for a huge number of matches.
    return matched == my_ulonglong(-1) ? 0 : quint64(matched);
}

bool DbTransaction::firstRow(const QByteArray& sql, std::optional<QByteArray>* values, int count) {
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Transacao: Not connected"));
    const MysqlClient& api = mysqlClient();
    if (api.real_query(m_handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        fail("Transacao: ");
    MYSQL_RES* res = api.store_result(m_handle);
    if (!res) {
        // A null result is an error only when the handle says so; a statement that yields no
        // result set counts as finding no row.
        if (api.errno_(m_handle) != 0)
            fail("Transacao: ");
        return false;
    }
    const MYSQL_ROW row = api.fetch_row(res);
    if (row) {
        // Values may contain zero bytes, so their sizes come from the library, and they are copied
        // because free_result releases the row. Entries past the result's last column keep what
        // they held.
        const unsigned long* lengths = api.fetch_lengths(res);
        const int n = std::min(count, int(api.num_fields(res)));
        for (int i = 0; i < n; ++i)
            values[i] = row[i]
                            ? std::optional<QByteArray>(QByteArray(row[i], qsizetype(lengths[i])))
                            : std::nullopt;
    }
    api.free_result(res);
    return row != nullptr;
}

MYSQL_RES* DbTransaction::storeQuery(const QByteArray& sql) {
    return query(sql, mysqlClient().store_result);
}

MYSQL_RES* DbTransaction::useQuery(const QByteArray& sql) {
    return query(sql, mysqlClient().use_result);
}

// With use_result the rows are still arriving when this returns, so the connection stays occupied
// until the caller has read them and freed the result. Here, unlike in firstRow(), a statement
// without a result set is an error.
MYSQL_RES* DbTransaction::query(const QByteArray& sql, MYSQL_RES* (*take)(MYSQL*)) {
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Not connected"));
    const MysqlClient& api = mysqlClient();
    if (api.real_query(m_handle, sql.constData(), sql.size()) != 0)
        fail({});
    MYSQL_RES* res = take(m_handle);
    if (!res) {
        if (api.errno_(m_handle) != 0)
            fail({});
        throw DatabaseError(QStringLiteral("Statement returned no result set"));
    }
    return res;
}

// Fetching a row gives null both at the end of the rows and on a failure; only the error number
// tells a complete result from one cut short.
void DbTransaction::checkReading() {
    if (m_handle && mysqlClient().errno_(m_handle) != 0)
        fail({});
}

QByteArray DbTransaction::quoted(QByteArrayView value) {
    QByteArray out;
    appendQuoted(out, value);
    return out;
}

void DbTransaction::appendQuoted(QByteArray& out, QByteArrayView value) {
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Not connected"));
    // Escaping at most doubles each byte; room for that and the two quotes.
    const qsizetype start = out.size();
    out.resize(start + value.size() * 2 + 2);
    char* at = out.data() + start;
    *at = '\'';
    // The library also writes a closing zero byte, which the end quote replaces. For the 3 bytes
    // O'x, 8 bytes are reserved, the escaped text takes n = 4, and the final size is 6 with both
    // quotes.
    const unsigned long n =
        mysqlClient().real_escape_string(m_handle, at + 1, value.data(), value.size());
    at[n + 1] = '\'';
    out.resize(start + qsizetype(n) + 2);
}

// The values follow the field order of Params: host, port, database, login, password, time-out,
// TLS. Reordering those fields means reordering this list.
DbConnection::DbConnection(const ConnectionDefaults& defaults)
    : m_params{{}, "3306", {}, "root", defaults.password.left(kMaxText), defaults.connectTimeout,
               {}} {}

// The dead handle must go first, since connect() does nothing while one exists.
void DbConnection::reconnectIfLost() {
    BusyCursor busy;
    m_transacao.dropIfLost();
    connect();
}

void DbConnection::connect() {
    if (m_transacao.connected())
        return;
    BusyCursor busy;
    m_transacao.open(m_params);
}

// A new login gets a new id, so one taken before a reconnection no longer names this session.
unsigned long sessionId(const DbTransaction& tx) {
    const MysqlClient& api = mysqlClient();
    return tx.handle() && api.thread_id ? api.thread_id(tx.handle()) : 0;
}

bool killQuery(const DbTransaction::Params& params, unsigned long id) {
    if (id == 0)
        return false;
    try {
        DbTransaction killer;
        killer.open(params);
        const QByteArray sql = "KILL QUERY " + QByteArray::number(quint64(id));
        killer.send(sql.constData(), sql.size());
        // A refusal by the server arrives only with the answer, as an exception that becomes
        // false; the killer's destructor closes its connection either way.
        killer.readAnswer();
        return true;
    } catch (const AppError&) {
        return false;
    }
}
