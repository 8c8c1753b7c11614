#pragma once
#include "data/EditCache.h"
#include "data/ReceitaFields.h"
#include "data/ResultRows.h"
#include "data/SiblingRecords.h"
#include "data/SqlText.h"
#include "data/UpdateSql.h"
#include "data/WrittenRecords.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class CorrectionJournal;
class DbConnection;

// The prescription dataset: the stored result of the search, a cursor over
// its visible rows, the row being edited and the cache of pending edits.
// Display controls follow it through its signals, which are held back while
// the controls are suspended.
class ReceitaDataset : public QObject {
    Q_OBJECT
  public:
    enum class State { Inactive, Browse, Edit };
    using Qtd = std::optional<qint32>;

    explicit ReceitaDataset(QObject* parent = nullptr);
    ~ReceitaDataset() override;

    void setConnection(DbConnection* connection) { m_connection = connection; }
    // Installs the statement; closes the dataset first, always.
    void setSql(const SqlText& sql);
    const SqlText& sql() const { return m_sql; }

    // Runs the statement and reads every row before it returns; throws the
    // error of a failed reading, the dataset then closed.
    void open();
    // Starts the search and returns: the dataset is open at once, without
    // rows, and the rows come as the server sends them (rowsAppended), read
    // on a thread of their own; readingEnded() tells the end. The connection
    // is the reading's alone until then. Throws when it cannot connect.
    void startOpen();
    // Closes, stopping a reading first (waiting for it to end).
    void close();
    // True from startOpen() until the end of its reading has been taken.
    bool reading() const { return m_readingOpen; }
    // Asks the server to end the statement; the rows read so far stay and
    // the end comes as Stopped. Returns at once.
    void stopReading() { m_rows.stop(); }
    // Waits for the end of the reading, taking the rows that come.
    void finishReading();
    // The rows are every row of the statement: open, read to the end.
    bool complete() const {
        return active() && !m_readingOpen && m_end.kind == ReadingEnd::Kind::Complete;
    }
    // Rows read so far, deleted ones included.
    qsizetype rowsRead() const { return active() ? m_rows.total() : 0; }
    // How the last reading ended (Running while it goes on).
    const ReadingEnd& readingEnd() const { return m_end; }
    bool active() const { return m_state != State::Inactive; }
    bool isEmpty() const { return !active() || visibleCount() == 0; }
    State state() const { return m_state; }

    // Visible rows: the rows read less those deleted.
    int visibleCount() const { return int(m_rows.total() - m_cache.deletedCount()); }
    // The same as visibleCount(), for an inactive dataset 0.
    int recordCount();
    // 1-based number of the current row; 0 when there is none.
    int recNo() const { return isEmpty() ? 0 : m_current + 1; }
    // Moves to a row by number (posting an edit first).
    void setRecNo(int recNo);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }

    // Fields of the current row (the edit buffer while editing).
    bool isNull(ReceitaField field);
    qint64 asInteger(ReceitaField field);
    QString asText(ReceitaField field);

    // Display text of a field of any visible row, appended to `out`, without
    // moving the cursor or allocating beyond `out`'s capacity.
    void appendDisplayText(int visibleRow, ReceitaField field, QString& out);
    RowMark mark(int visibleRow);
    // The first visible row whose quantity, as it now stands, is empty or
    // below zero; -1 when there is none. Looks only at the rows edited and
    // at those that came so from the server, not at every row.
    int firstInvalidQuantityRow();

    // Editing.
    void edit();
    void post();
    void cancel();
    // Assigns text to a field: the quantity's set-text handler decides.
    void setFieldText(ReceitaField field, const QByteArray& text);
    // Stores a value in the row being edited (the handler's way to set it).
    void setQuantity(Qtd value);
    // Insertion is refused: a pending edit is posted, then the handler aborts.
    void insert();
    // Marks the current row deleted and hides it.
    void deleteRecord();

    std::function<void(const QByteArray&)> onQuantitySetText;
    std::function<void()> beforeInsert;

    // Display controls, suspended with a counter. Resuming shows again what
    // changed meanwhile; the cursor's row is announced in any case.
    void disableControls() { ++m_disabled; }
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

    // Writes the cached edits through `update`, one statement per row
    // (ReceitaWriter), each with its line in `journal` when there is one.
    void applyUpdates(UpdateSql& update, const UpdateSql::Lookup& extraValues = {},
                      CorrectionJournal* journal = nullptr);
    bool hasPendingEdits() const { return m_cache.hasPending(); }
    // The value of a named field of a visible row as a statement place takes
    // it (the quantity as it now stands); false for an unknown name. A text
    // is seen in the rows, valid while they are open.
    bool fieldValue(int visibleRow, QByteArrayView name, UpdateSql::Value& out);

    // What the writing back needs, rows named by their position among the
    // rows read.
    bool rowDeleted(qsizetype raw) const { return m_cache.mark(raw) == RowMark::Deleted; }
    // Of `rows`, those whose sale line shows another record of the branch in
    // another row.
    std::vector<bool> amongSiblingRecords(const std::vector<qsizetype>& rows);
    // What the row's record holds as far as this program knows: the quantity
    // it last wrote there since the search, else the one the search read.
    Qtd knownQuantity(qsizetype raw);
    Qtd currentQuantity(qsizetype raw);
    bool rowValue(qsizetype raw, QByteArrayView name, UpdateSql::Value& out);
    void appendRawDisplayText(qsizetype raw, ReceitaField field, QString& out);
    // A field's bytes as the server sent them; empty for a null.
    QByteArrayView rawBytes(qsizetype raw, ReceitaField field) const;
    // The row's quantity reached its record: the row is no longer pending,
    // and later statements for the record expect that quantity.
    void recordWritten(qsizetype raw);
    // The row's record is gone: nothing is left to write.
    void recordGone(qsizetype raw) { m_cache.markWritten(raw); }

  signals:
    void reset();               // opened or closed: rows replaced as a whole
    void refreshed();           // values on display may all have changed
    void currentMoved(int row); // 0-based visible row
    void rowChanged(int row);   // values or editing state of a row
    void rowRemoved(int row);   // a deleted row left the list
    void stateChanged();
    void rowsAppended(int count); // rows that came were added at the end
    void readingEnded();          // see readingEnd()

  private:
    void takeRows();
    void endReading();
    Qtd storedQuantity(qsizetype raw);
    std::optional<qint64> rawInteger(qsizetype raw, ReceitaField field);
    WrittenRecords::Number recordNumber(const StoredRow& row) const;
    void moveTo(int row);
    void notifyCurrent();
    void notifyRow(int row);
    void notifyState();
    void notifyReset();

    DbConnection* m_connection = nullptr;
    SqlText m_sql;
    ResultRows m_rows;
    SiblingRecords m_siblings;       // of m_rows
    WrittenRecords m_writtenRecords; // since m_rows were read
    EditCache m_cache;
    State m_state = State::Inactive;
    int m_current = 0;
    bool m_eof = true;
    Qtd m_editQuantity;
    int m_disabled = 0;
    bool m_readingOpen = false;
    ReadingEnd m_end;
    qsizetype m_announced = 0; // rows read that rowsAppended or the opening told of
    bool m_resetWhileDisabled = false;
    bool m_changedWhileDisabled = false; // a row's values or the state
};
