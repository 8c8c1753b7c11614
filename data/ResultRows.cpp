#include "data/ResultRows.h"

#include "data/Errors.h"
#include "data/IntegerText.h"
#include "data/MysqlClient.h"

#include <limits>
#include <system_error>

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

// Whether the longest value the client library met while storing the result
// is too short to be out of `kind`'s range: nine characters for a 32-bit
// field, eighteen for a 64-bit one, a sign included. Zero says nothing.
bool provenShort(FieldKind kind, const MYSQL_FIELD& f) {
    return f.max_length > 0 && f.max_length <= (kind == FieldKind::Int32 ? 9u : 18u);
}

bool holds(FieldKind kind, const char* text) {
    const std::optional<qint64> v = plainInteger(text);
    if (!v)
        return false;
    return kind != FieldKind::Int32 ||
           (*v >= std::numeric_limits<qint32>::min() && *v <= std::numeric_limits<qint32>::max());
}

// The client library lays a stored result's rows out one after another in
// large blocks, each reached through a link in the one before: without help
// the walk waits for memory at every row (about 150 ns). Reading a few
// kilobytes ahead by address lets it run at the memory's speed. A prefetch
// never faults, past the end of a block included.
inline void readAhead(MYSQL_ROW row) {
#if defined(__GNUC__)
    const char* at = reinterpret_cast<const char*>(row);
    __builtin_prefetch(at + 1024);
    __builtin_prefetch(at + 5120);
    __builtin_prefetch(at + 9216);
    __builtin_prefetch(at + 13312);
#else
    (void)row;
#endif
}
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
    if (m_result) {
        // A stored result no longer refers to its connection: it may be freed
        // while the connection runs the next statement.
        waitForFreeing();
        const auto freeResult = mysqlClient().free_result;
        try {
            m_freeing = std::thread([freeResult, result = m_result] { freeResult(result); });
        } catch (const std::system_error&) {
            freeResult(m_result);
        }
    }
    m_result = nullptr;
    m_total = 0;
    std::vector<MYSQL_ROW>().swap(m_rows);
}

void ResultRows::reset(MYSQL_RES* result) {
    clear();
    m_result = result;
    try {
        const std::vector<ReceitaField> wide = bind();
        m_total = qsizetype(mysqlClient().num_rows(m_result));
        m_rows.reserve(size_t(m_total));
        refuseOutOfRange(wide);
    } catch (...) {
        clear();
        throw;
    }
}

std::vector<ReceitaField> ResultRows::bind() {
    std::vector<ReceitaField> wide;
    const MysqlClient& api = mysqlClient();
    const unsigned count = api.num_fields(m_result);
    std::vector<MYSQL_FIELD*> fields;
    api.field_seek(m_result, 0);
    for (unsigned i = 0; i < count; ++i)
        fields.push_back(api.fetch_field(m_result));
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
        // Only a column with long values has them checked, which walks the rows.
        if (kind.whole && mayExceed(def.kind, column) && !provenShort(def.kind, column))
            wide.push_back(ReceitaField(f));
    }
    return wide;
}

void ResultRows::refuseOutOfRange(const std::vector<ReceitaField>& fields) {
    if (fields.empty())
        return;
    // A value the field cannot hold would wrap; the rows are walked once,
    // which turns them all.
    turnAll();
    for (MYSQL_ROW row : m_rows)
        for (ReceitaField field : fields) {
            const char* text = row[m_columns[size_t(field)]];
            if (text && !holds(fieldDef(field).kind, text))
                throw DatabaseError(
                    QStringLiteral("QReceita: Value %1 of field '%2' is out of range")
                        .arg(QString::fromLatin1(text), fieldDef(field).name));
        }
}

void ResultRows::turnUpTo(qsizetype i) {
    const auto fetchRow = mysqlClient().fetch_row;
    while (qsizetype(m_rows.size()) <= i) {
        MYSQL_ROW row = fetchRow(m_result);
        if (!row)
            break;
        readAhead(row);
        m_rows.push_back(row);
    }
}
