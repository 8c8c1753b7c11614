#pragma once
#include "data/DbConnection.h"
#include "data/ReceitaFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <mysql.h>
#include <optional>
#include <thread>
#include <vector>

// One row of the rows read, as the server sent it; a null value has no bytes.
// Every value is followed by a 0x00 of its own, so that it reads as a C
// string. Only the prescription number keeps its length: it alone may hold
// 0x00 bytes that matter, as it tells a sale line's records apart when its
// statement is written back; any other value ends at its first 0x00.
class StoredRow {
  public:
    StoredRow() = default;
    StoredRow(const char* row, int lengthAt) : m_row(row), m_lengthAt(lengthAt) {}

    bool valid() const { return m_row != nullptr; }
    bool isNull(int column) const { return offset(column) == 0; }
    // The value up to its terminator: what a number needs, never a text.
    const char* cString(int column) const {
        const quint32 at = offset(column);
        return at ? m_row + at : nullptr;
    }
    // The whole value; a null view for a null value.
    QByteArrayView value(int column) const {
        const char* text = cString(column);
        if (!text)
            return {};
        if (column != m_lengthAt)
            return QByteArrayView(text, qsizetype(std::strlen(text)));
        quint32 length;
        std::memcpy(&length, m_row - sizeof length, sizeof length);
        return QByteArrayView(text, qsizetype(length));
    }

  private:
    // Where a value starts, from the row's start; 0 for a null value.
    quint32 offset(int column) const {
        quint32 at;
        std::memcpy(&at, m_row + size_t(column) * sizeof at, sizeof at);
        return at;
    }

    const char* m_row = nullptr; // the offsets of the values, then the values
    int m_lengthAt = -1;         // the column whose length precedes the row
};

// How a reading of rows ended, or that it goes on.
struct ReadingEnd {
    enum class Kind { Running, Complete, Stopped, Failed };
    Kind kind = Kind::Complete;
    QString message;    // Failed: the error's text as the connection gives it
    unsigned code = 0;  // Failed: the server's or the client's error number
    bool bound = false; // the fields were bound: rows could come
};

// The rows of a search, read as the server sends them and kept in memory of
// their own: each row is copied once, in the pass that reads it, into large
// blocks, behind a 4-byte offset per value (and the prescription number's
// length), and its place recorded in an index, so that any row is reached at
// once, the last as soon as the first. A column that can hold values its
// field cannot has its values checked as they come, unless the longest value
// of a batch is short enough. Rows let go are freed on a thread of their own:
// giving a million rows back takes tens of milliseconds, which then pass
// while the next statement waits for the server.
//
// The reading runs on a thread of its own (start()), which alone uses the
// connection until its end has been taken: it hands the rows over in batches,
// the first as soon as a screen of them is in, and take() appends them to the
// index on the caller's thread. Rows taken never move and never change.
class ResultRows {
  public:
    ResultRows();
    ~ResultRows();
    ResultRows(const ResultRows&) = delete;
    ResultRows& operator=(const ResultRows&) = delete;

    // Runs `sql` over `tx` and reads all its rows, binding the fields by
    // column name. Throws the connection's error as DbTransaction does, or
    // DatabaseError "QReceita: ..." when a field does not fit its column or
    // a value of a column wider than its field does not fit the field; no
    // rows are kept then.
    void read(DbTransaction& tx, const QByteArray& sql);

    // Starts reading `sql` over `tx` on the reading thread. `arrived` is
    // called on that thread when rows or the end wait for take(), once until
    // take() has run. `params` make the short connection of a stop. The
    // caller leaves `tx` alone until reading() is false.
    void start(DbTransaction& tx, const QByteArray& sql, const DbTransaction::Params& params,
               std::function<void()> arrived);
    // Appends the rows that came, and takes the end when it came; returns
    // the number of rows appended.
    qsizetype take();
    bool reading() const { return m_reading != nullptr; }
    const ReadingEnd& end() const { return m_end; }
    // Asks the server to end the statement, from a second connection, or
    // closes the reading connection when that cannot be made; returns at
    // once. Rows that come meanwhile are not kept; the end is Stopped.
    void stop();
    // Waits for the end of the reading and takes what is left.
    void finish();

    // Lets the rows go, stopping a reading first; their memory is given back
    // in the background.
    void clear();
    // Waits until rows let go have been freed.
    void waitForFreeing();

    qsizetype total() const { return qsizetype(m_rows.size()); }
    // Row `i` (0-based); not valid past the end.
    StoredRow row(qsizetype i) const {
        if (i < 0 || i >= total())
            return {};
        return {m_rows[size_t(i)], m_lengthAt};
    }
    // Column of `field` in the rows.
    int column(ReceitaField field) const { return m_columns[size_t(field)]; }
    // Rows whose value of `field` came null or with a minus sign, ascending,
    // noted while the rows were read: what a check for values below zero
    // has to look at among the rows as they came.
    void noteNullOrNegative(ReceitaField field) { m_noted = field; }
    const std::vector<qsizetype>& nullOrNegative() const { return m_nullOrNegative; }
    // A key of each row's value of `field`, noted while the rows are read:
    // rows with equal values have equal keys, so a pass over the keys alone
    // finds the few rows worth comparing.
    void noteKeys(ReceitaField field) { m_keyed = field; }
    const std::vector<quint32>& keys() const { return m_keys; }
    static quint32 keyOf(QByteArrayView value);

    struct Reading;

  private:
    void join();

    std::thread m_freeing;
    std::unique_ptr<Reading> m_reading;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<const char*> m_rows;
    std::optional<ReceitaField> m_noted;
    std::vector<qsizetype> m_nullOrNegative;
    std::optional<ReceitaField> m_keyed;
    std::vector<quint32> m_keys;
    int m_lengthAt = -1; // the prescription number's column
    std::array<int, kReceitaFieldCount> m_columns{};
    ReadingEnd m_end;
};
