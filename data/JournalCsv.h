#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The journal's CSV as the bytes on disk: records ended by LF (CR LF as
// written), `;` between fields, RFC 4180 quotes. A quoted field may hold a
// line break, so a record may span several lines of the file.
namespace journalcsv {

struct Record {
    qsizetype begin = 0; // first byte
    qsizetype end = 0;   // one past the last byte, line ending excluded
    int line = 0;        // the file's line (1-based) where the record starts
    bool crlf = false;   // ended by CR LF
    bool ended = false;  // ended by a line break at all
};

// The records of `text` from byte `from`; a final empty line is no record.
QList<Record> split(const QByteArray& text, qsizetype from = 0);

// The fields of one record, unquoted.
QList<QByteArray> fields(QByteArrayView record);

// The fields joined as the journal writes them: a field holding `;`, `"`,
// CR or LF between quotes, its quotes doubled; any other field bare.
QByteArray join(const QList<QByteArray>& fields);

} // namespace journalcsv
