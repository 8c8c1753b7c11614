#pragma once
#include "data/CorrectionJournal.h"
#include "data/UpdateSql.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

class DbTransaction;
class ReceitaDataset;

// Writes the cached edits of the prescription dataset back: one statement
// per row, in the order of their first change, each committed by the server
// on its own. A statement writes only the record the row shows (not deleted,
// of a doctor not deleted, of the branch), and only while it holds the
// quantity this program last knew (or already the one typed); a row whose
// sale line shows another record of the branch in other rows also names its
// record by its prescription number. When a statement matches no record,
// one query tells why: a record with another quantity or number was
// changed by another program since the search, and the writing stops there
// as at a statement the server refuses; no record left means it was
// deleted, and the row counts as written. A statement whose answer leaves a
// transaction open is not written: the connection is closed, which takes it
// back, and the writing stops.
//
// With a journal, each row goes: its line ("enviada"), its statement, the
// answer, the line that settles it. A statement whose answer never came (a
// lost connection) is settled later, when the connection is back.
class ReceitaWriter {
  public:
    ReceitaWriter(ReceitaDataset& dataset, DbTransaction& tx, const UpdateSql& update,
                  const UpdateSql::Lookup& extraValues, CorrectionJournal* journal = nullptr);

    // Writes the rows `pending` (positions among the rows read), marking each
    // unchanged once its statement has reached its record. The first failure
    // is thrown when the rows before it are written; the rows after it are
    // not sent.
    void write(const std::vector<qsizetype>& pending);

  private:
    using Result = CorrectionJournal::Result;
    // A row's statement and the quantity it expects its record to hold.
    struct Statement {
        QByteArray sql;
        std::optional<qint32> expects;
    };

    bool compose(qsizetype raw, bool narrowed, Statement& out);
    void composing(qsizetype raw);
    // Line, statement, answer, line. Throws what stops the writing.
    void writeRow(qsizetype raw, bool narrowed, const Statement& statement, bool rowsFollow);
    // The record of a row whose statement matched none: NoRecord, or
    // ChangedElsewhere with the message that stops the writing.
    Result whyUnmatched(qsizetype raw, bool narrowed, bool rowsFollow, QString& message);
    // The row's line but for its outcome.
    void fillEntry(qsizetype raw, const Statement& sent);
    // Writes the line that settles the row; a failure of the journal adds
    // its words to `message` (the statement's own outcome comes first).
    bool settle(Result result, QString& message);
    // "receita nº "X"" as the row shows the number, or "receita sem número".
    QString which(qsizetype raw);
    static QString unwritten(bool rowsFollow);
    QString unjournaled(const JournalError& e) const;

    ReceitaDataset& m_dataset;
    DbTransaction& m_tx;
    const UpdateSql& m_update;
    CorrectionJournal* m_journal;
    UpdateSql::Lookup m_lookup;
    UpdateSql::Quote m_quote;
    CorrectionJournal::Entry m_entry;
    // The statement's comment before its id, naming the desk.
    QByteArray m_comment;
    // The row a statement is being made for, and the quantity it expects
    // its record to hold: the one this program knows it holds.
    qsizetype m_composing = 0;
    std::optional<qint32> m_composingExpects;
    // The first row that cannot be composed ends the writing once the rows
    // before it are written.
    std::exception_ptr m_stop;
};
