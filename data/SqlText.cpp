/*
 * Fills the '?' places of a statement with quoted values in one left-to-right pass that keeps
 * track of literals, and separately collapses the white space of statement texts.
 */
#include "data/SqlText.h"

#include "data/DbConnection.h"
#include "data/Errors.h"

QByteArray SqlText::bind(DbTransaction& connection) const {
    QByteArray out;
    out.reserve(text.size() + 64);
    qsizetype next = 0;
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            out.append(c);
            // A backslash escapes the next character, a quote included.
            if (c == '\\' && i + 1 < text.size())
                out.append(text[++i]);
            else if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out.append(c);
        } else if (c == '?') {
            if (next >= values.size())
                throw AppError(QStringLiteral("Statement has more places than values"));
            // The value goes straight to `out` and is not scanned again, so a '?' inside it takes
            // no later value.
            out.append(connection.quoted(values[next++]));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray collapseWhitespace(const QByteArray& sql) {
    QByteArray out;
    out.reserve(sql.size());
    bool blank = false;
    for (char c : sql) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        // A blank is written only between two characters, so both ends come out trimmed: "  a \n b
        // " gives "a b".
        if (blank && !out.isEmpty())
            out.append(' ');
        blank = false;
        out.append(c);
    }
    return out;
}
