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
// on its own. A statement writes its record only while the record holds the
// quantity this program last knew (or already the one typed); a row whose
// sale line shows another record of the branch in other rows also names its
// record by its prescription number. When a statement matches no record,
// one query tells why: a record with another quantity or number was
// changed by another program since the search, and the writing stops there
// as at a statement the server refuses; no record left means it was
// deleted, and the row counts as written. A statement whose answer leaves a
// transaction open is not written: the connection is closed, which takes it
// back, and the writing stops. Each statement sent gets its line in the
// journal, when there is one, before the next is sent.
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
    // The record of a row whose statement matched none: NoRecord, or
    // ChangedElsewhere with the message that stops the writing.
    Result whyUnmatched(qsizetype raw, bool narrowed, bool rowsFollow, QString& message);
    // The journal's line of a statement sent, but for its outcome.
    void prepareLine(qsizetype raw, const Statement& sent);
    void record(Result result, const QString& message = {});
    // "receita nº "X"" as the row shows the number, or "receita sem número".
    QString which(qsizetype raw);
    static QString unwritten(bool rowsFollow);

    ReceitaDataset& m_dataset;
    DbTransaction& m_tx;
    const UpdateSql& m_update;
    CorrectionJournal* m_journal;
    UpdateSql::Lookup m_lookup;
    UpdateSql::Quote m_quote;
    CorrectionJournal::Entry m_entry;
    // The row a statement is being made for, and the quantity it expects
    // its record to hold: the one this program knows it holds.
    qsizetype m_composing = 0;
    std::optional<qint32> m_composingExpects;
    // The first row that cannot be composed ends the writing once the rows
    // before it are written.
    std::exception_ptr m_stop;
};
