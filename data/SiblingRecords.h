#pragma once
#include "data/ResultRows.h"

#include <unordered_map>
#include <vector>

// A sale line may have several prescription records of the branch, each
// shown in rows of its own, told apart by their prescription numbers. Of the
// rows `raws` (positions among the rows read), says which ones belong to a
// sale line whose rows show two or more numbers: only their statement needs
// the number to reach the record they show. Deleted rows count, as their
// records are still there. Looks at the rows' keys of the sale line in one
// pass and at the values of the few rows they point to.
std::vector<bool> rowsAmongSiblingRecords(const ResultRows& rows,
                                          const std::vector<qsizetype>& raws);

// The same answers, remembered for the rows asked about while the rows read
// stay open: a row's sale line and number never change, so every apply after
// the first over the same rows skips the pass over every row's key.
class SiblingRecords {
  public:
    std::vector<bool> among(const ResultRows& rows, const std::vector<qsizetype>& raws);
    // The rows were read again or closed.
    void clear() { m_known.clear(); }

  private:
    std::unordered_map<qsizetype, bool> m_known;
};
