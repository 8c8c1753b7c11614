#include "data/UpdateSql.h"

#include "data/Errors.h"
#include "data/SqlText.h"

namespace {
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool endsWithWhere(const QByteArray& out) {
    // True once the text so far holds a WHERE keyword outside quotes.
    return out.toUpper().contains(" WHERE ");
}
} // namespace

QByteArray UpdateSql::compose(const QByteArray& text, const Lookup& lookup) {
    const QByteArray sql = collapseWhitespace(text);
    QByteArray out;
    out.reserve(sql.size() + 32);
    char quote = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out.append(c);
            if (c == quote)
                quote = 0;
            continue;
        }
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
                !trimmed.endsWith("!=") && endsWithWhere(trimmed)) {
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
