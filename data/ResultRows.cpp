#include "data/ResultRows.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/IntegerText.h"
#include "data/MysqlClient.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace {
const char* kindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return "String";
    case FieldKind::Int32:
        return "Integer";
    case FieldKind::Int64:
        return "LargeInt";
    case FieldKind::DateTime:
        return "DateTime";
    }
    return "Unknown";
}

constexpr unsigned kBinaryCharset = 63;

// The kind a column delivers and the name reported for it.
struct ColumnKind {
    bool text = false, whole = false, dateTime = false;
    const char* name = "Unknown";
};

ColumnKind columnKind(const MYSQL_FIELD& f) {
    ColumnKind k;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
        k.whole = true;
        k.name = "Integer";
        break;
    case MYSQL_TYPE_LONGLONG:
        k.whole = true;
        k.name = "LargeInt";
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        k.whole = f.decimals == 0;
        k.name = k.whole ? "LargeInt" : "BCD";
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        k.name = "Float";
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        k.dateTime = true;
        k.name = "Date";
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        k.dateTime = true;
        k.name = "DateTime";
        break;
    case MYSQL_TYPE_TIME:
        k.name = "Time";
        break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        k.text = f.charsetnr != kBinaryCharset;
        k.name = k.text ? "String" : "Bytes";
        break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        k.text = f.charsetnr != kBinaryCharset;
        k.name = k.text ? "Memo" : "Blob";
        break;
    default:
        break;
    }
    return k;
}

bool fits(FieldKind kind, const ColumnKind& c) {
    switch (kind) {
    case FieldKind::Text:
        return c.text;
    case FieldKind::Int32:
    case FieldKind::Int64:
        return c.whole;
    case FieldKind::DateTime:
        return c.dateTime;
    }
    return false;
}

// Whether a whole-number column can hold a value that `kind` cannot; only
// such columns have their values checked.
bool mayExceed(FieldKind kind, const MYSQL_FIELD& f) {
    const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
    switch (f.type) {
    case MYSQL_TYPE_LONG:
        return kind == FieldKind::Int32 && isUnsigned;
    case MYSQL_TYPE_LONGLONG:
        return kind == FieldKind::Int32 || isUnsigned;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
        // The declared width counts the digits and, when signed, the sign.
        const unsigned long digits = f.length - (isUnsigned ? 0 : 1);
        return digits > (kind == FieldKind::Int32 ? 9u : 18u);
    }
    default:
        return false;
    }
}

// Whether the longest value read is too short to be out of `kind`'s range:
// nine characters for a 32-bit field, eighteen for a 64-bit one, a sign
// included.
bool provenShort(FieldKind kind, unsigned long longest) {
    return longest <= (kind == FieldKind::Int32 ? 9u : 18u);
}

bool holds(FieldKind kind, const char* text) {
    const std::optional<qint64> v = plainInteger(text);
    if (!v)
        return false;
    return kind != FieldKind::Int32 ||
           (*v >= std::numeric_limits<qint32>::min() && *v <= std::numeric_limits<qint32>::max());
}

// Rows are copied into blocks of this size; a longer row gets a block of its own.
constexpr size_t kBlockBytes = size_t(1) << 20;
} // namespace

ResultRows::~ResultRows() {
    clear();
    waitForFreeing();
}

void ResultRows::waitForFreeing() {
    if (m_freeing.joinable())
        m_freeing.join();
}

void ResultRows::clear() {
    if (!m_blocks.empty() || !m_rows.empty()) {
        waitForFreeing();
        try {
            m_freeing =
                std::thread([blocks = std::move(m_blocks), rows = std::move(m_rows)]() mutable {
                    std::vector<std::unique_ptr<char[]>>().swap(blocks);
                    std::vector<const char*>().swap(rows);
                });
        } catch (const std::system_error&) {
            // Freed here when no thread can be started.
        }
    }
    m_blocks.clear();
    m_rows.clear();
    std::vector<qsizetype>().swap(m_nullOrNegative);
    std::vector<quint32>().swap(m_keys);
    m_free = nullptr;
    m_left = 0;
}

void ResultRows::read(DbTransaction& tx, const QByteArray& sql) {
    clear();
    MYSQL_RES* result = tx.useQuery(sql);
    const MysqlClient& api = mysqlClient();
    try {
        std::vector<Wide> wide = bind(result);
        copyRows(result, wide);
        // Rows the server had not sent yet are skipped when the result goes.
        api.free_result(std::exchange(result, nullptr));
        tx.checkReading();
        refuseOutOfRange(wide);
    } catch (...) {
        if (result)
            api.free_result(result);
        clear();
        throw;
    }
}

std::vector<ResultRows::Wide> ResultRows::bind(MYSQL_RES* result) {
    std::vector<Wide> wide;
    const MysqlClient& api = mysqlClient();
    const unsigned count = api.num_fields(result);
    m_fieldCount = count;
    m_lengthAt = -1;
    std::vector<MYSQL_FIELD*> fields;
    api.field_seek(result, 0);
    for (unsigned i = 0; i < count; ++i)
        fields.push_back(api.fetch_field(result));
    for (int f = 0; f < kReceitaFieldCount; ++f) {
        const FieldDef& def = kReceitaFields[size_t(f)];
        const QByteArray name(def.name);
        int found = -1;
        for (unsigned i = 0; i < count && found < 0; ++i)
            if (fields[i] && name.compare(fields[i]->name, Qt::CaseInsensitive) == 0)
                found = int(i);
        if (found < 0)
            throw DatabaseError(QStringLiteral("QReceita: Field '%1' not found").arg(def.name));
        const MYSQL_FIELD& column = *fields[size_t(found)];
        const ColumnKind kind = columnKind(column);
        if (!fits(def.kind, kind))
            throw DatabaseError(
                QStringLiteral("QReceita: Type mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(def.name, kindName(def.kind), kind.name));
        // Character widths: the connection speaks a single-byte character set.
        if (def.kind == FieldKind::Text && column.length < unsigned(def.width))
            throw DatabaseError(
                QStringLiteral("QReceita: Size mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(def.name)
                    .arg(def.width)
                    .arg(column.length));
        m_columns[size_t(f)] = found;
        if (ReceitaField(f) == ReceitaField::num_receita)
            m_lengthAt = found;
        if (kind.whole && mayExceed(def.kind, column))
            wide.push_back({ReceitaField(f)});
    }
    return wide;
}

char* ResultRows::allocate(size_t bytes) {
    bytes = (bytes + 3) & ~size_t(3); // the offsets stay aligned
    if (bytes > m_left) {
        const size_t size = std::max(bytes, kBlockBytes);
        m_blocks.push_back(std::unique_ptr<char[]>(new char[size]));
        m_free = m_blocks.back().get();
        m_left = size;
    }
    char* at = m_free;
    m_free += bytes;
    m_left -= bytes;
    return at;
}

namespace {
// The last eight bytes and the length: the digits of an id that differ from
// row to row are its last ones. Read without a call for any length.
inline quint32 keyOfBytes(const char* data, size_t size) {
    quint64 word = 0;
    if (size >= 8) {
        std::memcpy(&word, data + size - 8, 8);
    } else if (size >= 4) {
        quint32 head, tail;
        std::memcpy(&head, data, 4);
        std::memcpy(&tail, data + size - 4, 4);
        word = head | quint64(tail) << 32;
    } else {
        for (size_t i = 0; i < size; ++i)
            word |= quint64(uchar(data[i])) << (8 * i);
    }
    const quint64 mixed = (word ^ (quint64(size) << 56)) * 0x9e3779b97f4a7c15ull;
    return quint32(mixed >> 32);
}

constexpr quint32 kNullKey = 0x9e3779b9u;
} // namespace

quint32 ResultRows::keyOf(QByteArrayView value) {
    return value.isNull() ? kNullKey : keyOfBytes(value.data(), size_t(value.size()));
}

void ResultRows::copyRows(MYSQL_RES* result, std::vector<Wide>& wide) {
    const MysqlClient& api = mysqlClient();
    const auto fetchRow = api.fetch_row;
    const auto fetchLengths = api.fetch_lengths;
    const unsigned n = m_fieldCount;
    // Before the row the prescription number's length, then an offset per value.
    const size_t offsetBytes = size_t(n) * sizeof(quint32);
    const size_t header = sizeof(quint32) + offsetBytes;
    const int noted = m_noted ? m_columns[size_t(*m_noted)] : -1;
    const int keyed = m_keyed ? m_columns[size_t(*m_keyed)] : -1;
    const int lengthAt = m_lengthAt;
    // This loop is most of a search's own work: it runs once per row, so it
    // keeps to one pass over the values and to locals.
    while (MYSQL_ROW row = fetchRow(result)) {
        const unsigned long* lengths = fetchLengths(result);
        // The library hands a row's values out one after another in its own
        // buffer: they are copied with one move, from the first value to the
        // end of the last, and terminated in the copy.
        unsigned firstAt = 0, lastAt = n;
        while (firstAt < n && !row[firstAt])
            ++firstAt;
        while (lastAt > firstAt && !row[lastAt - 1])
            --lastAt;
        char* out = nullptr;
        if (firstAt < n) {
            const char* first = row[firstAt];
            const char* end = row[lastAt - 1] + lengths[lastAt - 1];
            if (end >= first) {
                const size_t span = size_t(end - first) + 1;
                // The block's room taken here without a call, as allocate() does.
                const size_t bytes = (header + span + 3) & ~size_t(3);
                char* at;
                if (bytes <= m_left) {
                    at = m_free;
                    m_free += bytes;
                    m_left -= bytes;
                } else {
                    at = allocate(bytes);
                }
                out = at + sizeof(quint32);
                char* data = out + offsetBytes;
                std::memcpy(data, first, span - 1);
                auto* offsets = reinterpret_cast<quint32*>(out);
                const char* reached = first;
                bool ordered = true;
                for (unsigned i = 0; i < n; ++i) {
                    const char* value = row[i];
                    if (!value) {
                        offsets[i] = 0;
                        continue;
                    }
                    const size_t length = lengths[i];
                    if (value < reached || value + length > end) {
                        ordered = false;
                        break;
                    }
                    reached = value + length;
                    const size_t from = size_t(value - first);
                    offsets[i] = quint32(offsetBytes + from);
                    data[from + length] = '\0';
                }
                // Values out of order, which the library does not hand out,
                // are copied one by one instead; the bytes taken stay unused.
                if (!ordered)
                    out = nullptr;
            }
        }
        if (!out) {
            size_t span = 0;
            for (unsigned i = 0; i < n; ++i)
                span += row[i] ? lengths[i] + 1 : 0;
            out = allocate(header + span) + sizeof(quint32);
            auto* offsets = reinterpret_cast<quint32*>(out);
            char* data = out + offsetBytes;
            for (unsigned i = 0; i < n; ++i) {
                if (!row[i]) {
                    offsets[i] = 0;
                    continue;
                }
                std::memcpy(data, row[i], lengths[i]);
                data[lengths[i]] = '\0';
                offsets[i] = quint32(data - out);
                data += lengths[i] + 1;
            }
        }
        const quint32 kept = lengthAt >= 0 ? quint32(lengths[lengthAt]) : 0;
        std::memcpy(out - sizeof kept, &kept, sizeof kept);
        for (Wide& w : wide)
            w.longest = std::max(w.longest, lengths[m_columns[size_t(w.field)]]);
        if (noted >= 0 && (!row[noted] || row[noted][0] == '-'))
            m_nullOrNegative.push_back(qsizetype(m_rows.size()));
        // The key's column is a number: its length is where its value ends,
        // as StoredRow::value() reads it.
        if (keyed >= 0)
            m_keys.push_back(row[keyed] ? keyOfBytes(row[keyed], lengths[keyed]) : kNullKey);
        m_rows.push_back(out);
    }
}

void ResultRows::refuseOutOfRange(const std::vector<Wide>& wide) const {
    for (const Wide& w : wide) {
        const FieldKind kind = fieldDef(w.field).kind;
        if (provenShort(kind, w.longest))
            continue;
        // A value the field cannot hold would wrap.
        const int column = m_columns[size_t(w.field)];
        for (qsizetype i = 0; i < total(); ++i) {
            const char* text = row(i).cString(column);
            if (text && !holds(kind, text))
                throw DatabaseError(
                    QStringLiteral("QReceita: Value %1 of field '%2' is out of range")
                        .arg(QString::fromLatin1(text), fieldDef(w.field).name));
        }
    }
}
