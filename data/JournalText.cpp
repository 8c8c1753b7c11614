/*
 * Writes and reads the journal's CSV text and computes the hashes that chain its lines. The append
 * functions add one field each, without the separator. Reading goes the other way: splitRecords
 * cuts the file but keeps the quotes, splitFields removes them, and textOf or prescriptionNumberOf
 * then takes off the apostrophe mark.
 */
#include "data/JournalText.h"

#include <QCryptographicHash>

namespace journal {
namespace {
// Both appendText and textOf rely on this list; changing it also changes how lines already written
// are read back.
bool startsAsFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
    case u'\n':
    case 0xFF1D: // full-width = + - @
    case 0xFF0B:
    case 0xFF0D:
    case 0xFF20:
        return true;
    default:
        return false;
    }
}

bool needsQuotes(QByteArrayView bytes) {
    for (char c : bytes)
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// RFC 4180: between quotes, its quotes doubled, when it must be.
void appendField(QByteArray& out, QByteArrayView bytes) {
    if (!needsQuotes(bytes)) {
        out += bytes;
        return;
    }
    out += '"';
    for (char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}
} // namespace

void appendText(QByteArray& out, const QString& text) {
    // A text that starts with the mark itself gets one more, so that reading
    // back takes exactly one away.
    if (startsAsFormula(text) || text.startsWith(u'\''))
        appendField(out, QByteArray("'") + text.toUtf8());
    else
        appendField(out, text.toUtf8());
}

// The mark is put before every number that is not empty, so that a spreadsheet takes 0012 as text
// and keeps its zeros.
void appendPrescriptionNumber(QByteArray& out, const QString& number) {
    if (number.isEmpty())
        return;
    appendField(out, QByteArray("'") + number.toUtf8());
}

void appendPlain(QByteArray& out, QByteArrayView bytes) {
    appendField(out, bytes);
}

QList<QByteArray> splitRecords(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QList<QByteArray> records;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A doubled quote flips the state twice and so changes nothing. Line breaks between quotes
        // stay within the record; an unclosed quote carries the rest of the bytes into one record.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n' && !quoted) {
            qsizetype end = i;
            if (end > start && bytes[end - 1] == '\r')
                --end;
            records << bytes.sliced(start, end - start).toByteArray();
            start = i + 1;
        }
    }
    if (start < bytes.size())
        records << bytes.sliced(start).toByteArray();
    return records;
}

// The line a;"b;""c" gives the fields a and b;"c. An empty line gives one empty field, never an
// empty list.
QList<QByteArray> splitFields(QByteArrayView line) {
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                field += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QString textOf(const QByteArray& field) {
    const QString text = QString::fromUtf8(field);
    // '=A1 becomes =A1 and ''x becomes 'x, but 'x stays whole, as appendText would not have
    // written it for x.
    if (text.startsWith(u'\'') && (startsAsFormula(text.mid(1)) || text.mid(1).startsWith(u'\'')))
        return text.mid(1);
    return text;
}

QString prescriptionNumberOf(const QByteArray& field) {
    const QString text = QString::fromUtf8(field);
    return text.startsWith(u'\'') ? text.mid(1) : text;
}

// The previous hash goes in first, as the characters given, so a change in one line alters the
// hash of every later one.
QByteArray chainHash(QByteArrayView previousHash, QByteArrayView lineBeforeHash) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(previousHash);
    h.addData(lineBeforeHash);
    return h.result().toHex();
}

// Upper case is refused because chainHash gives lower case and hashes are compared byte by byte.
bool isHash(QByteArrayView text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QByteArray stationName(const QString& host) {
    QByteArray out;
    // Whole code points are taken, so a character outside the 16-bit range gives one underscore,
    // not two: Balcão 1 becomes Balc_o_1.
    for (const char32_t c : host.toUcs4())
        out += (c < 0x80 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
                   ? char(c)
                   : '_';
    return out;
}

} // namespace journal
