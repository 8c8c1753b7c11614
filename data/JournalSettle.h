#pragma once
#include "data/CorrectionJournal.h"

#include <QByteArray>
#include <vector>

class DbTransaction;
class ReceitaDataset;

// Settles the journal's statements whose outcome is unknown, over a working
// connection: first the session that sent one is ended on the server if it
// still runs that very statement (a statement waiting on a lock could
// otherwise commit later), then the record is read once and the settling
// line written: "gravada" when it holds the typed quantity, otherwise as it
// is found. Statements of another server or database wait for one.
// `recordNowSql` reads a record as the writing back does; `rows`, when
// given, are the rows read, whose state follows what the server holds.
// Returns the rows that are no longer pending. Throws DatabaseError when the
// server fails (the rest stays unsettled) and JournalError when a line
// cannot be written.
std::vector<qsizetype> settleUnsettled(CorrectionJournal& journal, DbTransaction& tx,
                                       const QByteArray& recordNowSql, ReceitaDataset* rows);

// The server's id of the connection's session.
QByteArray sessionId(DbTransaction& tx);
