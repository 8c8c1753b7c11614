#pragma once
#include <QtGlobal>
#include <optional>
#include <unordered_map>
#include <vector>

enum class RowMark { Unchanged, Changed, Deleted };

// The cache of pending edits: a mark per row, the quantity each touched row
// now holds, the order of first changes, and the hidden deleted rows. Rows are
// addressed by their position in the stored result ("raw"); the values before
// the first change are the stored result's own, which is never written to.
class EditCache {
  public:
    using Qtd = std::optional<qint32>;

    void clear();

    RowMark mark(qsizetype raw) const;
    // The quantity a touched row holds now; null when the row was never posted.
    const Qtd* quantity(qsizetype raw) const;

    // A post: stores the quantity and marks the row changed.
    void post(qsizetype raw, Qtd quantity);
    void markDeleted(qsizetype raw);
    // After its statement succeeded.
    void markWritten(qsizetype raw);

    // Every row ever posted or deleted, in the order of their first change.
    const std::vector<qsizetype>& touched() const { return m_order; }
    // Rows marked changed or deleted, in the order of their first change.
    std::vector<qsizetype> pending() const;
    bool hasPending() const;

    // Mapping between raw rows and the visible ones (deleted rows hidden).
    qsizetype deletedCount() const { return qsizetype(m_deleted.size()); }
    qsizetype rawOf(qsizetype visible) const;
    qsizetype visibleOf(qsizetype raw) const;

  private:
    struct Entry {
        RowMark mark = RowMark::Unchanged;
        bool posted = false;
        Qtd quantity;
    };
    Entry& touch(qsizetype raw);

    std::unordered_map<qsizetype, Entry> m_entries;
    std::vector<qsizetype> m_order;   // first changes
    std::vector<qsizetype> m_deleted; // sorted raw positions
};
