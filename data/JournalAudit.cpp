/*
 * Scans a server log line by line for the marks that open correction statements and gathers each
 * statement's desk, id, time and line. parse drives the work: timeKey reads the stamp at the start
 * of a line, and a line without one takes the last stamp seen. deskChar and isId decide whether a
 * mark is whole, and a broken mark is passed over without ending the scan. Nothing is kept between
 * calls.
 */
#include "data/JournalAudit.h"

#include <QByteArrayView>
#include <QSet>

namespace journalaudit {

namespace {

// The length test comes before any byte is read, so callers may ask about a range past the end and
// get false.
bool digits(QByteArrayView text, qsizetype from, qsizetype count) {
    if (from + count > text.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

bool deskChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// <16 lowercase hex>-<decimal>
bool isId(QByteArrayView id) {
    // 18 is 16 hex digits, the hyphen and one decimal digit. The size is tested first, so id[16]
    // exists when it is read.
    if (id.size() < 18 || id.size() > 40 || id[16] != '-')
        return false;
    for (qsizetype i = 0; i < 16; ++i) {
        const char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return digits(id, 17, id.size() - 17);
}

} // namespace

QByteArray timeKey(QByteArrayView t) {
    // server_audit: yyyyMMdd HH:mm:ss
    if (digits(t, 0, 8) && t.size() >= 17 && t[8] == ' ' && digits(t, 9, 2) && t[11] == ':' &&
        digits(t, 12, 2) && t[14] == ':' && digits(t, 15, 2)) {
        // Dropping the separators turns "20261218 10:42:07" into "20261218104207". Keys of both
        // forms have 14 digits, so comparing them as bytes orders them by time.
        QByteArray key = t.first(8).toByteArray();
        key += t.sliced(9, 2).toByteArray() + t.sliced(12, 2).toByteArray() +
               t.sliced(15, 2).toByteArray();
        return key;
    }
    // yyyy-MM-dd HH:mm:ss or yyyy-MM-ddTHH:mm:ss
    if (digits(t, 0, 4) && t.size() >= 19 && t[4] == '-' && digits(t, 5, 2) && t[7] == '-' &&
        digits(t, 8, 2) && (t[10] == ' ' || t[10] == 'T') && digits(t, 11, 2) && t[13] == ':' &&
        digits(t, 14, 2) && t[16] == ':' && digits(t, 17, 2)) {
        QByteArray key;
        for (const qsizetype at : {0, 5, 8, 11, 14, 17})
            key += t.sliced(at, at == 0 ? 4 : 2).toByteArray();
        return key;
    }
    return {};
}

Log parse(const QByteArray& text) {
    static constexpr QByteArrayView kMark("/* acerto ");
    Log log;
    QSet<QByteArray> seen;
    qsizetype lineStart = 0;
    int line = 1;
    QByteArray lineTime;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArrayView row(text.constData() + lineStart, lineEnd - lineStart);
        const QByteArray when = timeKey(row);
        if (!when.isEmpty()) {
            lineTime = when;
            // An empty array sorts before every key, so `first` needs its own test for empty while
            // `last` does not.
            if (log.first.isEmpty() || when < log.first)
                log.first = when;
            if (when > log.last)
                log.last = when;
        }
        // One row may hold several marks. The search resumes one byte after the last mark found,
        // whether it was whole or not.
        for (qsizetype at = row.indexOf(kMark); at >= 0; at = row.indexOf(kMark, at + 1)) {
            qsizetype p = at + kMark.size();
            const qsizetype deskStart = p;
            while (p < row.size() && deskChar(row[p]))
                ++p;
            const QByteArrayView desk = row.sliced(deskStart, p - deskStart);
            if (desk.isEmpty() || p >= row.size() || row[p] != ' ')
                continue;
            const qsizetype idStart = ++p;
            while (p < row.size() && row[p] != ' ')
                ++p;
            const QByteArrayView id = row.sliced(idStart, p - idStart);
            if (!isId(id) || !row.sliced(p).startsWith(" */"))
                continue;
            const QByteArray key = id.toByteArray();
            // An id seen again is dropped, so the first line that holds it gives the statement its
            // time and line.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            log.statements.append({desk.toByteArray(), key, lineTime, line});
        }
        lineStart = lineEnd + 1;
        ++line;
    }
    return log;
}

} // namespace journalaudit
