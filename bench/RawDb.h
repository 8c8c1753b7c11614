#pragma once
#include "bench/BenchConfig.h"

#include <QByteArray>
#include <mysql.h>

// A connection of the bare client library, linked directly: the floor every
// figure of acerto is set against. Opened like the program's own connection
// (latin1, same server, same login). Failures end the program.
namespace bench {

class RawDb {
  public:
    RawDb(const Config& config, const QByteArray& database);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // mysql_real_query + mysql_store_result; the caller frees the result.
    MYSQL_RES* store(const QByteArray& sql);
    // A statement without result; returns the affected rows.
    qint64 exec(const QByteArray& sql);
    qint64 number(const QByteArray& sql);
    MYSQL* handle() const { return m_handle; }

  private:
    [[noreturn]] void fail(const char* what);
    MYSQL* m_handle = nullptr;
};

// Bytes the client library allocates for a stored result's rows: per row its
// list node, the column pointers and each value with its terminating zero.
qint64 rowBytes(MYSQL_RES* result);

} // namespace bench
