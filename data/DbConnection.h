#pragma once
#include "data/TlsPolicy.h"

#include <QByteArray>
#include <mysql.h>
#include <optional>

// Owns the program's one server connection. Never sends a transaction
// statement: every statement is committed by the server on its own.
class DbTransaction {
  public:
    DbTransaction() = default;
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    struct Params {
        QByteArray host, port, database, login, password;
        // Seconds to wait for the server to answer the login; 0 waits as long
        // as the system does.
        unsigned connectTimeout = 0;
        TlsSettings tls;
    };

    bool connected() const { return m_handle != nullptr; }
    // Connects over TCP, with TLS as `params.tls` asks (TlsPolicy); on
    // failure throws DatabaseError with the client's trimmed text or TLS's
    // refusal. A host that is not a plain host name or address is refused
    // before the client library sees it.
    void open(const Params& params);
    // Closes the handle; sends nothing.
    void close();
    // Asks the server whether the connection still stands (a ping, not a
    // statement); a connection the server dropped is closed.
    void dropIfLost();

    // A statement of the writing back, sent and then answered, in pairs, so
    // that the caller can prepare its next statement while the server runs
    // this one; errors read "Transacao: <text>". The caller shows the busy
    // pointer. The answer is the number of records the statement matched,
    // whether or not their values changed.
    void send(const char* sql, qsizetype size);
    quint64 readAnswer();
    // Whether the last answer left the session in autocommit with no
    // transaction open, as the server's status flags say; true when the
    // client library cannot tell.
    bool committedOnItsOwn() const;
    // A query of the writing back: the values of the first row it finds, at
    // most `count`, a null as nullopt; false when it finds none. Errors as
    // above.
    bool firstRow(const QByteArray& sql, std::optional<QByteArray>* values, int count);
    // Runs a query and stores its whole result on the client; errors carry the
    // server's trimmed text alone. The caller frees the result.
    MYSQL_RES* storeQuery(const QByteArray& sql);
    // Runs a query whose rows the caller reads as the server sends them; the
    // caller frees the result, then calls checkReading().
    MYSQL_RES* useQuery(const QByteArray& sql);
    // Throws the connection's error, as storeQuery() would, when reading the
    // rows of useQuery() stopped on one.
    void checkReading();
    // `value` quoted and escaped by the connection's own rules.
    QByteArray quoted(QByteArrayView value);
    // The same appended to `out`, which grows only when it lacks room.
    void appendQuoted(QByteArray& out, QByteArrayView value);

    MYSQL* handle() const { return m_handle; }

  private:
    // One login on a fresh handle, encrypted or in clear.
    static tls::Attempt attempt(const Params& params, const tls::LoginRules& rules);
    // Runs a query and takes its result with `take` (store or use).
    MYSQL_RES* query(const QByteArray& sql, MYSQL_RES* (*take)(MYSQL*));
    [[noreturn]] void fail(const QByteArray& prefix);
    // Turns the session's autocommit on after the login, whatever the
    // server's default or its init_connect made it; closes and throws when
    // it cannot.
    void keepAutocommit();
    MYSQL* m_handle = nullptr;
};

// What the installation fixes about the connection before the settings are
// read.
struct ConnectionDefaults {
    QByteArray password; // the fallback password
    unsigned connectTimeout = 0;
};

// The connection's parameters, each cut to 255 characters when stored. The
// password and the connect time-out start as the installation's.
class DbConnection {
  public:
    static constexpr int kMaxText = 255;

    explicit DbConnection(const ConnectionDefaults& defaults = {});

    void setHost(const QByteArray& v) { m_params.host = v.left(kMaxText); }
    void setPort(const QByteArray& v) { m_params.port = v.left(kMaxText); }
    void setDatabase(const QByteArray& v) { m_params.database = v.left(kMaxText); }
    void setLogin(const QByteArray& v) { m_params.login = v.left(kMaxText); }
    void setPassword(const QByteArray& v) { m_params.password = v.left(kMaxText); }
    void setConnectTimeout(unsigned seconds) { m_params.connectTimeout = seconds; }
    void setTls(const TlsSettings& settings) { m_params.tls = settings; }
    const DbTransaction::Params& params() const { return m_params; }

    DbTransaction& transacao() { return m_transacao; }
    bool connected() const { return m_transacao.connected(); }
    // Opens the connection unless it is open, with the busy pointer shown.
    void connect();
    // As connect(), after closing a connection the server has dropped since
    // its last use (a restart, a network cut), so that work goes on.
    void reconnectIfLost();

  private:
    DbTransaction::Params m_params;
    DbTransaction m_transacao;
};

// The server's id of the connection's session; 0 when it is closed or the
// client library cannot tell.
unsigned long sessionId(const DbTransaction& tx);
// Ends the statement that session `id` runs, with KILL QUERY sent over a
// short connection of its own made with `params` (TLS and host as the
// program's). False when that connection cannot be made or the server
// refuses; never throws.
bool killQuery(const DbTransaction::Params& params, unsigned long id);
