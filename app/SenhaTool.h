#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Helpers of the acerto-senha tool, kept here so they can be tested.

// The tool's arguments. Without an application yet, one is made in `app`,
// which must outlive the arguments' use: Qt then takes them from the wide
// command line on Windows, so paths outside the ANSI code page arrive whole.
QStringList toolArguments(int argc, char** argv, std::optional<QCoreApplication>& app);

// Says `text` on standard error (when there is any) and writes it to the
// setup's message file `path`: UTF-16LE with a byte-order mark, as the setup
// reads it.
void writeSetupMessage(const QString& path, const QString& text);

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

// A password from a pipe or a file is bytes with no declared encoding. Each
// candidate encoding that could have written them decodes them; the text is
// taken only when all that can agree, so that no other password is ever
// scrambled in its place. With `questionMarkMayBeLost` (Windows PowerShell
// sends '?' for every character outside ASCII) a '?' refuses it too.
struct PipeEncoding {
    QString name; // for messages: "página de código 850", "UTF-8"
    // False when the bytes are not valid in it.
    std::function<bool(const QByteArray& bytes, std::u16string& text)> decode;
};
struct PipedPassword {
    std::u16string text;
    QString problem; // empty when `text` holds the password
};
PipedPassword decodePipedPassword(const QByteArray& bytes,
                                  const std::vector<PipeEncoding>& candidates,
                                  bool questionMarkMayBeLost);
