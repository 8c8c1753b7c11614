#pragma once
#include "data/ReceitaFields.h"

#include <QString>
#include <array>
#include <mysql.h>
#include <thread>
#include <vector>

// A stored result kept as the client library holds it. Rows are turned into
// dataset rows as they are reached: each is one pointer into the result, so a
// row costs 8 bytes beyond the result itself. The result is a linked list;
// rows are only ever walked forward, never sought. A column that can hold
// values its field cannot has every value checked at opening, which turns
// all rows then, unless the longest value the library met is short enough.
// A result let go is freed on a thread of its own: giving a million rows back
// takes tens of milliseconds, which then pass while the next statement waits
// for the server.
class ResultRows {
  public:
    ResultRows() = default;
    ~ResultRows();
    ResultRows(const ResultRows&) = delete;
    ResultRows& operator=(const ResultRows&) = delete;

    // Takes `result`; binds the fields by column name. Throws DatabaseError
    // "QReceita: ..." when a field does not fit its column or a value of a
    // column wider than its field does not fit the field; the result is
    // freed then.
    void reset(MYSQL_RES* result);
    // Lets the rows go; their memory is given back in the background.
    void clear();
    // Waits until a result let go has been freed.
    void waitForFreeing();

    qsizetype total() const { return m_total; }
    qsizetype turned() const { return qsizetype(m_rows.size()); }
    // Row `i` (0-based over the whole result), turning rows up to it.
    MYSQL_ROW row(qsizetype i) {
        if (i >= qsizetype(m_rows.size()))
            turnUpTo(i);
        return i < qsizetype(m_rows.size()) ? m_rows[size_t(i)] : nullptr;
    }
    void turnAll() { turnUpTo(m_total - 1); }
    // Column of `field` in the result.
    int column(ReceitaField field) const { return m_columns[size_t(field)]; }

  private:
    void turnUpTo(qsizetype i);
    // The integer fields whose columns can hold values beyond them.
    std::vector<ReceitaField> bind();
    void refuseOutOfRange(const std::vector<ReceitaField>& fields);

    MYSQL_RES* m_result = nullptr;
    std::thread m_freeing;
    qsizetype m_total = 0;
    std::vector<MYSQL_ROW> m_rows;
    std::array<int, kReceitaFieldCount> m_columns{};
};
