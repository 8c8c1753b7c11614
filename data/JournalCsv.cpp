#include "data/JournalCsv.h"

#include <cstring>

namespace journalcsv {

QList<Record> split(const QByteArray& text, qsizetype from) {
    QList<Record> out;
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
    QByteArray field;
    bool quoted = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (inQuotes) {
            if (c != '"')
                field += c;
            else if (i + 1 < record.size() && record[i + 1] == '"')
                field += record[++i];
            else
                inQuotes = false;
        } else if (c == ';') {
            out.append(field);
            field.clear();
            quoted = false;
        } else if (c == '"' && field.isEmpty() && !quoted) {
            inQuotes = quoted = true;
        } else {
            field += c;
        }
    }
    out.append(field);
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
