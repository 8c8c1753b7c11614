#include "data/UpdateSql.h"

#include "data/Errors.h"
#include "data/SqlText.h"

namespace {
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when the keyword WHERE, as a word of its own, starts at `i`.
bool whereAt(const QByteArray& sql, qsizetype i) {
    static constexpr char kWhere[] = "WHERE";
    if (i > 0 && isNameChar(sql[i - 1]))
        return false;
    for (int k = 0; k < 5; ++k)
        if (i + k >= sql.size() || (sql[i + k] & ~0x20) != kWhere[k])
            return false;
    return i + 5 == sql.size() || !isNameChar(sql[i + 5]);
}
} // namespace

QByteArray UpdateSql::compose(const QByteArray& text, const Lookup& lookup) {
    const QByteArray sql = collapseWhitespace(text);
    QByteArray out;
    out.reserve(sql.size() + 32);
    char quote = 0;
    bool inCondition = false; // past the WHERE keyword, outside literals
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out.append(c);
            // A backslash escapes the next character, a quote included.
            if (c == '\\' && i + 1 < sql.size())
                out.append(sql[++i]);
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (!inCondition && whereAt(sql, i))
            inCondition = true;
        if (c == '\'' || c == '"') {
            quote = c;
            out.append(c);
            continue;
        }
        if (c != ':' || i + 1 >= sql.size() || !isNameChar(sql[i + 1])) {
            out.append(c);
            continue;
        }
        qsizetype end = i + 1;
        while (end < sql.size() && isNameChar(sql[end]))
            ++end;
        const QByteArrayView name(sql.constData() + i + 1, end - i - 1);
        Value value;
        if (!lookup(name, value))
            throw AppError(QStringLiteral("Parameter '%1' not found")
                               .arg(QString::fromLatin1(name.data(), name.size())));
        i = end - 1;
        if (!value.number) {
            // "col = NULL" never holds; the record condition asks IS NULL.
            QByteArray trimmed = out;
            while (trimmed.endsWith(' '))
                trimmed.chop(1);
            if (trimmed.endsWith('=') && !trimmed.endsWith("<=") && !trimmed.endsWith(">=") &&
                !trimmed.endsWith("!=") && inCondition) {
                trimmed.chop(1);
                while (trimmed.endsWith(' '))
                    trimmed.chop(1);
                out = trimmed + " IS NULL";
            } else {
                out.append("NULL");
            }
            continue;
        }
        const QByteArray digits = QByteArray::number(*value.number);
        out.append(value.quoted ? "'" + digits + "'" : digits);
    }
    return out;
}
