#pragma once
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

// Helpers of the acerto-senha tool, kept here so they can be tested.

// The first line of `raw` without its line end (LF or CR LF).
QByteArray firstLine(const QByteArray& raw);

// The installation's scrambling key (the generated header is private to the
// library, so the tool gets it through here).
QByteArray installScrambleKey();

// Why `password` cannot be stored scrambled, or an empty text when it can:
// it must not be empty, and bytes 0 and 255 would not come back unscrambled.
QString passwordProblem(const QByteArray& password);

// The password as the program sends it, Windows-1252, or why it cannot be:
// `problem` gives the place of the first character that Windows-1252 lacks.
struct Password1252 {
    QByteArray bytes;
    QString problem;
};
Password1252 toWindows1252(std::u16string_view typed);

// What acerto-senha says when the input is not valid in its encoding.
QString undecodableMessage(const QString& encoding);

// Overwrites a secret before its memory is released.
void wipeBytes(QByteArray& bytes);
void wipeText(std::u16string& text);
