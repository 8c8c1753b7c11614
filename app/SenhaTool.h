#pragma once
#include <QByteArray>
#include <QString>

// Helpers of the acerto-senha tool, kept here so they can be tested.

// The first line of `raw` without its line end (LF or CR LF).
QByteArray firstLine(const QByteArray& raw);

// The installation's scrambling key (the generated header is private to the
// library, so the tool gets it through here).
QByteArray installScrambleKey();

// Why `password` cannot be stored scrambled, or an empty text when it can:
// it must not be empty, and bytes 0 and 255 would not come back unscrambled.
QString passwordProblem(const QByteArray& password);
