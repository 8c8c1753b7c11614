/*
 * Tracks edits to rows of a stored result without touching the result. post() and markDeleted()
 * both go through touch(), which creates the row's entry and records its place in the order;
 * pending() walks that order and filters by mark. Deleted positions are also kept in a sorted
 * list, from which rawOf() and visibleOf() work out the shift between stored and visible rows.
 */
#include "data/EditCache.h"

#include <algorithm>

void EditCache::clear() {
    // Swapping with an empty container also gives the memory back, which clear() need not do.
    std::unordered_map<qsizetype, Entry>().swap(m_entries);
    std::vector<qsizetype>().swap(m_order);
    std::vector<qsizetype>().swap(m_deleted);
}

RowMark EditCache::mark(qsizetype raw) const {
    const auto it = m_entries.find(raw);
    return it == m_entries.end() ? RowMark::Unchanged : it->second.mark;
}

// A null pointer means never posted, while a pointer to nullopt means a null was posted. The
// pointer is good until clear().
const EditCache::Qtd* EditCache::quantity(qsizetype raw) const {
    if (m_entries.empty())
        return nullptr;
    const auto it = m_entries.find(raw);
    return (it == m_entries.end() || !it->second.posted) ? nullptr : &it->second.quantity;
}

EditCache::Entry& EditCache::touch(qsizetype raw) {
    const auto [it, inserted] = m_entries.try_emplace(raw);
    // A row keeps the place of its first change, also after it was written.
    if (inserted)
        m_order.push_back(raw);
    return it->second;
}

void EditCache::post(qsizetype raw, Qtd quantity) {
    Entry& e = touch(raw);
    e.posted = true;
    e.quantity = quantity;
    // A deleted row keeps its Deleted mark; only the quantity is replaced.
    if (e.mark == RowMark::Unchanged)
        e.mark = RowMark::Changed;
}

void EditCache::markDeleted(qsizetype raw) {
    Entry& e = touch(raw);
    // A second insertion would make the row count twice in the position mapping.
    if (e.mark == RowMark::Deleted)
        return;
    e.mark = RowMark::Deleted;
    m_deleted.insert(std::upper_bound(m_deleted.begin(), m_deleted.end(), raw), raw);
}

void EditCache::markWritten(qsizetype raw) {
    const auto it = m_entries.find(raw);
    // The entry and its quantity stay, so quantity() goes on giving the written value.
    if (it != m_entries.end() && it->second.mark == RowMark::Changed)
        it->second.mark = RowMark::Unchanged;
}

std::vector<qsizetype> EditCache::pending() const {
    std::vector<qsizetype> out;
    for (qsizetype raw : m_order)
        if (mark(raw) != RowMark::Unchanged)
            out.push_back(raw);
    return out;
}

bool EditCache::hasPending() const {
    return std::any_of(m_order.begin(), m_order.end(),
                       [this](qsizetype raw) { return mark(raw) != RowMark::Unchanged; });
}

// With rows 2 and 3 deleted, visible 2 moves to 3, then to 4, and visibleOf(4) gives 2 back.
qsizetype EditCache::rawOf(qsizetype visible) const {
    // Each deleted row at or before the candidate pushes it one further.
    qsizetype raw = visible;
    for (qsizetype d : m_deleted) {
        if (d > raw)
            break;
        ++raw;
    }
    return raw;
}

qsizetype EditCache::visibleOf(qsizetype raw) const {
    const auto before = std::lower_bound(m_deleted.begin(), m_deleted.end(), raw);
    return raw - qsizetype(before - m_deleted.begin());
}
