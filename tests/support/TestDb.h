#pragma once
#include <QByteArray>
#include <QString>

// Access to the MariaDB server that scripts/test starts. Tests that need it
// skip when ACERTO_TEST_DB_PORT is not set (scripts/test always sets it).
namespace testdb {
bool available();
QByteArray host();     // ACERTO_TEST_DB_HOST, default 127.0.0.1
QByteArray port();     // ACERTO_TEST_DB_PORT
QByteArray user();     // root
QByteArray password(); // ACERTO_TEST_DB_PASSWORD
QByteArray socket();   // ACERTO_TEST_DB_SOCKET (for admin tools)
} // namespace testdb
