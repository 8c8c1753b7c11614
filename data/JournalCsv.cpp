/*
 * Cuts CSV bytes into records, a record into plain fields, and joins fields back into a record.
 * split only notes positions in the text, so the caller keeps the bytes and hands a slice to
 * fields. Passing the result of fields to join gives the record with the journal's own quoting,
 * whatever quoting it had before.
 */
#include "data/JournalCsv.h"

#include <cstring>

namespace journalcsv {

QList<Record> split(const QByteArray& text, qsizetype from) {
    QList<Record> out;
    out.reserve(text.size() / 160 + 1);
    const char* data = text.constData();
    const qsizetype size = text.size();
    qsizetype pos = from;
    int line = 1;
    while (pos < size) {
        Record r;
        r.begin = pos;
        r.line = line;
        // Quotes come in pairs inside a field, so a line break is the
        // record's end when the quotes before it are even.
        bool quoted = false;
        qsizetype cursor = pos;
        qsizetype newline = -1;
        for (;;) {
            const void* hit = std::memchr(data + cursor, '\n', size_t(size - cursor));
            const qsizetype lf = hit ? static_cast<const char*>(hit) - data : size;
            // A doubled quote flips the state twice and leaves it as it was. In `a;"x` LF `y"` LF
            // the first LF has one quote before it and is data; the second has two and ends the
            // record.
            for (qsizetype i = cursor; i < lf; ++i)
                quoted ^= data[i] == '"';
            if (lf == size)
                break;
            ++line;
            if (!quoted) {
                newline = lf;
                break;
            }
            cursor = lf + 1;
        }
        if (newline < 0) {
            // No break outside quotes was left, so the record takes the rest of the text. A quote
            // left open ends up here as well.
            r.end = size;
            pos = size;
        } else {
            r.ended = true;
            r.crlf = newline > r.begin && data[newline - 1] == '\r';
            r.end = r.crlf ? newline - 1 : newline;
            pos = newline + 1;
        }
        out.append(r);
    }
    return out;
}

QList<QByteArray> fields(QByteArrayView record) {
    QList<QByteArray> out;
    out.reserve(20);
    const char* data = record.data();
    const qsizetype size = record.size();
    qsizetype pos = 0;
    for (;;) {
        QByteArray field;
        if (pos < size && data[pos] == '"') {
            // Quoted: up to the quote not doubled, then whatever stands
            // before the next `;` (lax, as spreadsheets read it).
            ++pos;
            for (;;) {
                const void* hit = std::memchr(data + pos, '"', size_t(size - pos));
                const qsizetype quote = hit ? static_cast<const char*>(hit) - data : size;
                field.append(data + pos, quote - pos);
                // With no closing quote this puts pos one past size, which is why the search for
                // `;` below tests pos before it computes a length.
                pos = quote + 1;
                if (quote >= size)
                    break;
                if (pos < size && data[pos] == '"') {
                    // A doubled quote stands for one: `"a""b"` gives a"b.
                    field += '"';
                    ++pos;
                    continue;
                }
                break;
            }
        }
        const void* hit = pos < size ? std::memchr(data + pos, ';', size_t(size - pos)) : nullptr;
        const qsizetype semi = hit ? static_cast<const char*>(hit) - data : size;
        // Text after the closing quote joins the field: `"ab"c` gives abc.
        if (semi > pos)
            field.append(data + pos, semi - pos);
        out.append(field);
        // The test comes after the append, so `a;` gives two fields, the second empty, and an
        // empty record gives one empty field.
        if (semi >= size)
            break;
        pos = semi + 1;
    }
    return out;
}

QByteArray join(const QList<QByteArray>& fields) {
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ';';
        const QByteArray& f = fields[i];
        bool quote = false;
        for (const char c : f)
            quote = quote || c == ';' || c == '"' || c == '\r' || c == '\n';
        if (!quote) {
            out += f;
            continue;
        }
        out += '"';
        for (const char c : f) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

} // namespace journalcsv
