/*
 * Stores and looks up written quantities under one byte-string key, built the same way for both.
 */
#include "data/WrittenRecords.h"

#include <string>

std::string WrittenRecords::key(QByteArrayView movmentId, Number number, Qtd searched) {
    // A null number and an empty one name different records.
    std::string k(movmentId.data(), size_t(movmentId.size()));
    k += searched ? std::to_string(*searched) : std::string("-");
    // This byte also ends the quantity's digits, keeping 1 with number "23" apart from 12 with
    // "3".
    k += number ? '\1' : '\0';
    if (number)
        k.append(number->data(), size_t(number->size()));
    return k;
}

const WrittenRecords::Qtd* WrittenRecords::find(QByteArrayView movmentId, Number number,
                                                Qtd searched) const {
    if (m_known.empty())
        return nullptr;
    const auto it = m_known.find(key(movmentId, number, searched));
    // A pointer to an empty optional means null was written.
    return it == m_known.end() ? nullptr : &it->second;
}

void WrittenRecords::remember(QByteArrayView movmentId, Number number, Qtd searched, Qtd quantity) {
    // The searched quantity stays in the key, so writing 5, then 6 over a searched 1 leaves one
    // entry, 6.
    m_known[key(movmentId, number, searched)] = quantity;
}
