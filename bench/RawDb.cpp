/*
 * Wraps one connection of the C client library for statements whose cost serves as the floor. The
 * constructor connects or ends the process, so a RawDb that exists had a working login, and store,
 * exec and number need no error returns. The connection carries one statement at a time: a result
 * has to be read or freed before the next is sent.
 */
#include "bench/RawDb.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// The options have to be set between mysql_init and mysql_real_connect, as the handshake uses
// them.
RawDb::RawDb(const Config& config, const QByteArray& database) {
    m_handle = mysql_init(nullptr);
    if (!m_handle)
        fail("mysql_init");
    mysql_options(m_handle, MYSQL_SET_CHARSET_NAME, "latin1");
    // TLS exactly when acerto has it: whenever the server offers it, the
    // certificate unchecked, so that both negotiate the same cipher.
    const my_bool yes = 1, no = 0;
    mysql_options(m_handle, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_options(m_handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
    if (!mysql_real_connect(m_handle, config.host.constData(), config.user.constData(),
                            config.password.constData(), database.constData(), config.port.toUInt(),
                            nullptr, CLIENT_CONNECT_WITH_DB))
        fail("connect");
    // Static, so the cipher is printed for the first connection of the process and not repeated
    // for later ones.
    static bool told = false;
    if (!told) {
        const char* cipher = mysql_get_ssl_cipher(m_handle);
        std::printf("connection: %s%s\n", cipher ? "TLS " : "in clear", cipher ? cipher : "");
        told = true;
    }
}

RawDb::~RawDb() {
    if (m_handle)
        mysql_close(m_handle);
}

void RawDb::fail(const char* what) {
    std::fprintf(stderr, "acerto-bench: %s: %s\n", what,
                 m_handle ? mysql_error(m_handle) : "out of memory");
    std::exit(2);
}

MYSQL_RES* RawDb::store(const QByteArray& sql) {
    if (mysql_real_query(m_handle, sql.constData(), sql.size()) != 0)
        fail("query");
    // A null result also comes from a statement that returns no rows by nature, such as an UPDATE;
    // those belong in exec.
    MYSQL_RES* res = mysql_store_result(m_handle);
    if (!res)
        fail("store");
    return res;
}

qint64 RawDb::exec(const QByteArray& sql) {
    if (mysql_real_query(m_handle, sql.constData(), sql.size()) != 0)
        fail("statement");
    return qint64(mysql_affected_rows(m_handle));
}

// Reads the first column of the first row; no row or a NULL there gives 0.
qint64 RawDb::number(const QByteArray& sql) {
    MYSQL_RES* res = store(sql);
    MYSQL_ROW row = mysql_fetch_row(res);
    const qint64 n = row && row[0] ? std::atoll(row[0]) : 0;
    mysql_free_result(res);
    return n;
}

qint64 rowBytes(MYSQL_RES* result) {
    const unsigned fields = mysql_num_fields(result);
    qint64 total = 0;
    // Needs a stored result, since seeking does not work on mysql_use_result. The walk starts at
    // the first row and the last seek puts the cursor back there for the caller.
    mysql_data_seek(result, 0);
    while (mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        // A row holding "ab" and an empty string adds one list node, three pointers and 3 + 1
        // bytes of values.
        total += qint64(sizeof(MYSQL_ROWS) + (fields + 1) * sizeof(char*));
        for (unsigned i = 0; i < fields; ++i)
            total += qint64(lengths[i]) + 1;
    }
    mysql_data_seek(result, 0);
    return total;
}

} // namespace bench
