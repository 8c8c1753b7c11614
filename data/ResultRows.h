#pragma once
#include "data/ReceitaFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstring>
#include <memory>
#include <mysql.h>
#include <optional>
#include <thread>
#include <vector>

class DbTransaction;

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

// The rows of a search, read as the server sends them and kept in memory of
// their own: each row is copied once, in the pass that reads it, into large
// blocks, behind a 4-byte offset per value (and the prescription number's
// length), and its place recorded in an index, so that any row is reached at
// once, the last as soon as the first. A column that can hold values its field cannot has its
// values checked after reading, unless the longest value read is short enough. Rows let go are
// freed on a thread of their own: giving a million rows back takes tens of milliseconds, which then
// pass while the next statement waits for the server.
class ResultRows {
  public:
    ResultRows() = default;
    ~ResultRows();
    ResultRows(const ResultRows&) = delete;
    ResultRows& operator=(const ResultRows&) = delete;

    // Runs `sql` over `tx` and reads all its rows, binding the fields by
    // column name. Throws the connection's error as DbTransaction does, or
    // DatabaseError "QReceita: ..." when a field does not fit its column or
    // a value of a column wider than its field does not fit the field; no
    // rows are kept then.
    void read(DbTransaction& tx, const QByteArray& sql);
    // Lets the rows go; their memory is given back in the background.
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

  private:
    struct Wide {
        ReceitaField field;
        unsigned long longest = 0;
    };
    std::vector<Wide> bind(MYSQL_RES* result);
    void copyRows(MYSQL_RES* result, std::vector<Wide>& wide);
    char* allocate(size_t bytes);
    void refuseOutOfRange(const std::vector<Wide>& wide) const;

    std::thread m_freeing;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr; // the unused end of the last block
    size_t m_left = 0;
    std::vector<const char*> m_rows;
    std::optional<ReceitaField> m_noted;
    std::vector<qsizetype> m_nullOrNegative;
    std::optional<ReceitaField> m_keyed;
    std::vector<quint32> m_keys;
    unsigned m_fieldCount = 0;
    int m_lengthAt = -1; // the prescription number's column
    std::array<int, kReceitaFieldCount> m_columns{};
};
