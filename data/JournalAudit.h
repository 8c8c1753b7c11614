#pragma once
#include <QByteArray>
#include <QList>

// The server's own trace of the statements: every correction statement opens
// with `/* acerto <estacao> <id> */`, which the server's audit log (MariaDB's
// server_audit plugin) or general log keeps with the statement.
namespace journalaudit {

struct Statement {
    QByteArray desk;
    QByteArray id;
    QByteArray when; // yyyyMMddHHmmss as the log states it, empty when unknown
    int line = 0;    // the log's line
};

struct Log {
    QList<Statement> statements; // in the log's order, each id once
    // The period the log covers (yyyyMMddHHmmss), empty when it states no time.
    QByteArray first, last;
};

Log parse(const QByteArray& text);

// "20261218 10:42:07" (server_audit) or "2026-12-18T10:42:07" / "2026-12-18
// 10:42:07" (general log, the journal) as yyyyMMddHHmmss; empty otherwise.
QByteArray timeKey(QByteArrayView text);

} // namespace journalaudit
