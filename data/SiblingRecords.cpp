#include "data/SiblingRecords.h"

#include <unordered_map>

namespace {
// One sale line among the rows asked about, with the number one of its rows shows.
struct Line {
    QByteArrayView id;
    QByteArrayView number;
    bool severalNumbers = false;
};

bool sameText(QByteArrayView a, QByteArrayView b) {
    // A null number and an empty one name different records.
    return a.isNull() == b.isNull() && a == b;
}
} // namespace

std::vector<bool> rowsAmongSiblingRecords(const ResultRows& rows,
                                          const std::vector<qsizetype>& raws) {
    const int idColumn = rows.column(ReceitaField::movment_id);
    const int numberColumn = rows.column(ReceitaField::num_receita);
    const std::vector<quint32>& keys = rows.keys();
    std::vector<Line> lines;
    std::unordered_multimap<quint32, size_t> linesByKey;
    std::vector<size_t> lineOf(raws.size());
    // A filter that the pass over every row's key tests first: most rows
    // belong to no line asked about. It takes the keys' high bits, their best
    // mixed, about a thousand bits a line, so that few rows of other lines
    // pass it: each that does costs a visit to its values, far in memory.
    int filterShift = 16;
    while (filterShift > 9 && (quint64(1) << (32 - filterShift)) < raws.size() * 1024)
        --filterShift;
    std::vector<quint64> filter(size_t(1) << (32 - filterShift - 6));
    const auto bitOf = [filterShift](quint32 key) { return key >> filterShift; };
    const auto lineFor = [&](quint32 key, QByteArrayView id) -> Line* {
        const auto [from, to] = linesByKey.equal_range(key);
        for (auto it = from; it != to; ++it)
            if (sameText(lines[it->second].id, id))
                return &lines[it->second];
        return nullptr;
    };
    for (size_t i = 0; i < raws.size(); ++i) {
        const StoredRow row = rows.row(raws[i]);
        if (!row.valid())
            continue;
        const QByteArrayView id = row.value(idColumn);
        const quint32 key = ResultRows::keyOf(id);
        if (const Line* line = lineFor(key, id)) {
            lineOf[i] = size_t(line - lines.data());
            continue;
        }
        lineOf[i] = lines.size();
        linesByKey.emplace(key, lines.size());
        lines.push_back({id, row.value(numberColumn)});
        filter[bitOf(key) / 64] |= quint64(1) << (bitOf(key) % 64);
    }
    for (qsizetype raw = 0; raw < qsizetype(keys.size()); ++raw) {
        const quint32 key = keys[size_t(raw)];
        if (!(filter[bitOf(key) / 64] >> (bitOf(key) % 64) & 1))
            continue;
        const StoredRow row = rows.row(raw);
        Line* line = lineFor(key, row.value(idColumn));
        if (line && !sameText(line->number, row.value(numberColumn)))
            line->severalNumbers = true;
    }
    std::vector<bool> out(raws.size());
    for (size_t i = 0; i < raws.size(); ++i)
        out[i] = rows.row(raws[i]).valid() && lines[lineOf[i]].severalNumbers;
    return out;
}

std::vector<bool> SiblingRecords::among(const ResultRows& rows,
                                        const std::vector<qsizetype>& raws) {
    std::vector<qsizetype> unknown;
    for (qsizetype raw : raws)
        if (!m_known.contains(raw))
            unknown.push_back(raw);
    if (!unknown.empty()) {
        const std::vector<bool> found = rowsAmongSiblingRecords(rows, unknown);
        for (size_t i = 0; i < unknown.size(); ++i)
            m_known.emplace(unknown[i], found[i]);
    }
    std::vector<bool> out(raws.size());
    for (size_t i = 0; i < raws.size(); ++i)
        out[i] = m_known.at(raws[i]);
    return out;
}
