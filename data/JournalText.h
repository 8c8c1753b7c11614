#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The journal's fields as bytes and back, and its chain of hashes. A
// spreadsheet opens the file as it is, so a stored text must never become a
// formula or a number there.
namespace journal {

// The 64 zeros that start the chain of the first file ever.
inline constexpr char kZeroHash[] =
    "0000000000000000000000000000000000000000000000000000000000000000";

// A text field as written: with a leading "'" when it starts as a formula
// would (=, +, -, @, a tab, CR or LF, or their full-width forms) or with
// the mark itself (so that reading back is exact), then
// between quotes when it holds ';', '"', CR or LF, its quotes doubled.
void appendText(QByteArray& out, const QString& text);
// A prescription number: always with a leading "'" when not empty, so that a
// spreadsheet keeps it as the text it is ("0001234", "3/2024").
void appendPrescriptionNumber(QByteArray& out, const QString& number);
// Digits, dates, results: quoted only when they hold a separator.
void appendPlain(QByteArray& out, QByteArrayView bytes);

// The lines of a file's bytes, each without its line break: a break inside
// quotes belongs to its field. The byte-order mark is dropped.
QList<QByteArray> splitRecords(QByteArrayView bytes);
// The fields of one line (without its CR LF), quoting undone.
QList<QByteArray> splitFields(QByteArrayView line);
// A text field's value, its formula mark taken away.
QString textOf(const QByteArray& field);
QString prescriptionNumberOf(const QByteArray& field);

// The line's hash: SHA-256, as 64 lowercase hex digits, of the previous
// line's hash followed by this line's bytes up to the ';' before its hash.
QByteArray chainHash(QByteArrayView previousHash, QByteArrayView lineBeforeHash);
// True for 64 lowercase hex digits.
bool isHash(QByteArrayView text);

// The host name as it appears in file names and statement comments: every
// character outside [A-Za-z0-9._-] becomes '_'.
QByteArray stationName(const QString& host);

} // namespace journal
