/*
 * Reads the test server's connection settings from the environment at every call, so values a test
 * sets with qputenv reach the next caller; the login is fixed.
 */
#include "support/TestDb.h"

#include <QtGlobal>

namespace testdb {
bool available() {
    return !qgetenv("ACERTO_TEST_DB_PORT").isEmpty();
}
QByteArray host() {
    const QByteArray v = qgetenv("ACERTO_TEST_DB_HOST");
    return v.isEmpty() ? QByteArray("127.0.0.1") : v;
}
QByteArray port() {
    return qgetenv("ACERTO_TEST_DB_PORT");
}
QByteArray user() {
    return "root";
}
QByteArray password() {
    return qgetenv("ACERTO_TEST_DB_PASSWORD");
}
QByteArray socket() {
    return qgetenv("ACERTO_TEST_DB_SOCKET");
}
} // namespace testdb
