#pragma once
#include <QByteArray>
#include <QString>
#include <string>

// Reading the password for acerto-senha, in the text the system delivers it:
// a console or terminal is read without echo after a "Senha: " prompt on the
// error output; anything else (a pipe, a file) is read as bytes: on Linux in
// the locale's encoding, on Windows only when every code page that may have
// written them reads them alike (decodePipedPassword). The first line only,
// without its line end.
struct PasswordLine {
    std::u16string text;
    // Why the line could not be read as text; empty when it was.
    QString problem;
    bool fromTerminal = false;
};
PasswordLine readPasswordLine();

// A message on the error output, in what the console or the system shows.
void printProblem(const QString& message);

#ifdef _WIN32
// The same from a given input handle (a console's or a pipe's).
PasswordLine readPasswordLine(void* input);
// `bytes` in Windows code page `codePage` as UTF-16; false when they are not
// valid in it.
bool decodeCodePage(const QByteArray& bytes, unsigned codePage, std::u16string& text);
#else
// `bytes` in the character set `codeset` (as nl_langinfo(CODESET) names it)
// as UTF-16; false when they are not valid in it.
bool decodeCodeset(const QByteArray& bytes, const char* codeset, std::u16string& text);
#endif
