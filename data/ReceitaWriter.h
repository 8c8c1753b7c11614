#pragma once
#include "data/UpdateSql.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

class DbTransaction;
class ReceitaDataset;

// Writes the cached edits of the prescription dataset back: one statement
// per row, in the order of their first change, each committed by the server
// on its own. A row whose sale line shows another record of the branch in
// other rows names its record by its prescription number; when that statement
// matches no record while the line still has records, the record was changed
// since the search, and the writing stops there as at a statement the server
// refuses. A statement that matches no record otherwise (the record is gone)
// is written.
class ReceitaWriter {
  public:
    ReceitaWriter(ReceitaDataset& dataset, DbTransaction& tx, const UpdateSql& update,
                  const UpdateSql::Lookup& extraValues);

    // Writes the rows `pending` (positions among the rows read), marking each
    // unchanged once its statement has reached its record. The first failure
    // is thrown when the rows before it are written; the rows after it are
    // not sent.
    void write(const std::vector<qsizetype>& pending);

  private:
    bool compose(qsizetype raw, bool narrowed, QByteArray& out);
    bool lineHasRecords(qsizetype raw);
    QString changedRecordMessage(qsizetype raw, bool rowsFollow);

    ReceitaDataset& m_dataset;
    DbTransaction& m_tx;
    const UpdateSql& m_update;
    UpdateSql::Lookup m_lookup;
    UpdateSql::Quote m_quote;
    qsizetype m_composing = 0;
    // The first row that cannot be composed ends the writing once the rows
    // before it are written.
    std::exception_ptr m_stop;
};
