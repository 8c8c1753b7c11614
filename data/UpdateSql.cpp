#include "data/UpdateSql.h"

#include "data/Errors.h"
#include "data/SqlText.h"

#include <array>
#include <charconv>
#include <memory>
#include <vector>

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

// A statement text split once into runs of literal text, each followed by a
// place; the dataset composes the same text for every row it writes.
struct Piece {
    QByteArray literal;
    QByteArray name; // empty after the last run
    bool inCondition = false;
};

struct Template {
    QByteArray text;
    std::vector<Piece> pieces;
};

std::shared_ptr<const Template> parse(const QByteArray& text) {
    auto t = std::make_shared<Template>();
    t->text = text;
    const QByteArray sql = collapseWhitespace(text);
    QByteArray run;
    char quote = 0;
    bool inCondition = false; // past the WHERE keyword, outside literals
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            run.append(c);
            // A backslash escapes the next character, a quote included.
            if (c == '\\' && i + 1 < sql.size())
                run.append(sql[++i]);
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (!inCondition && whereAt(sql, i))
            inCondition = true;
        if (c == '\'' || c == '"') {
            quote = c;
            run.append(c);
            continue;
        }
        if (c != ':' || i + 1 >= sql.size() || !isNameChar(sql[i + 1])) {
            run.append(c);
            continue;
        }
        qsizetype end = i + 1;
        while (end < sql.size() && isNameChar(sql[end]))
            ++end;
        t->pieces.push_back({run, sql.mid(i + 1, end - i - 1), inCondition});
        run.clear();
        i = end - 1;
    }
    t->pieces.push_back({run, {}, inCondition});
    return t;
}
} // namespace

QByteArray UpdateSql::compose(const QByteArray& text, const Lookup& lookup, const Quote& quote) {
    QByteArray out;
    out.reserve(text.size() + 32);
    composeInto(out, text, lookup, quote);
    return out;
}

void UpdateSql::composeInto(QByteArray& out, const QByteArray& text, const Lookup& lookup,
                            const Quote& quote) {
    // A writing alternates between a few texts: each is parsed once.
    thread_local std::array<std::shared_ptr<const Template>, 4> cache;
    thread_local size_t oldest = 0;
    std::shared_ptr<const Template> t;
    for (const auto& entry : cache)
        if (entry && entry->text == text)
            t = entry;
    if (!t) {
        t = parse(text);
        cache[oldest] = t;
        oldest = (oldest + 1) % cache.size();
    }
    const qsizetype start = out.size();
    for (const Piece& piece : t->pieces) {
        out.append(piece.literal);
        if (piece.name.isEmpty())
            continue;
        Value value;
        if (!lookup(piece.name, value))
            throw AppError(
                QStringLiteral("Parameter '%1' not found").arg(QString::fromLatin1(piece.name)));
        if (value.text) {
            if (!quote)
                throw AppError(QStringLiteral("Parameter '%1' is a text and cannot be quoted")
                                   .arg(QString::fromLatin1(piece.name)));
            quote(out, *value.text);
            continue;
        }
        if (!value.number) {
            // "col = NULL" never holds; the record condition asks IS NULL.
            // Only this statement's own text is looked at.
            qsizetype end = out.size();
            while (end > start && out[end - 1] == ' ')
                --end;
            const QByteArrayView tail(out.constData() + start, end - start);
            if (piece.inCondition && tail.endsWith('=') && !tail.endsWith("<=") &&
                !tail.endsWith(">=") && !tail.endsWith("!=")) {
                --end;
                while (end > start && out[end - 1] == ' ')
                    --end;
                out.truncate(end);
                out.append(" IS NULL");
            } else {
                out.append("NULL");
            }
            continue;
        }
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, *value.number);
        if (value.quoted)
            out.append('\'');
        out.append(digits, written.ptr - digits);
        if (value.quoted)
            out.append('\'');
    }
}
