/*
 * Reads the password line on systems other than Windows and decodes it from the locale's encoding.
 * readPasswordLine turns echo off for a terminal, reads raw bytes, puts echo back, then cuts the
 * line end and gives the bytes to decodePipedPassword with decodeCodeset as the one candidate. The
 * saved terminal state is file-wide because the signal handler needs it as well.
 */
#ifndef _WIN32
#include "app/SenhaInput.h"

#include "app/SenhaTool.h"
#include "data/Wipe.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

namespace {
termios g_saved;
bool g_echoOff = false;

void restoreEcho() {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_echoOff = false;
}

// An interrupt while typing must not leave the terminal silent.
void onSignal(int sig) {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    // Unlike exit, _exit may be called inside a signal handler. SIGINT, signal 2, gives exit code
    // 130.
    _exit(128 + sig);
}

void echoOff() {
    // Without a saved state restoreEcho could not undo the change, so echo stays as it is.
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    termios quiet = g_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
        g_echoOff = true;
}

QByteArray readRawLine() {
    QByteArray raw;
    // An int, because EOF must differ from the byte 0xFF.
    int c;
    while ((c = std::getchar()) != EOF) {
        raw.append(char(c));
        if (c == '\n')
            break;
    }
    return raw;
}
} // namespace

bool decodeCodeset(const QByteArray& bytes, const char* codeset, std::u16string& text) {
    text.clear();
    // The explicit LE makes iconv write no byte order mark, which would become part of the
    // password.
    iconv_t cd = iconv_open("UTF-16LE", codeset);
    if (cd == iconv_t(-1))
        return false;
    QByteArray in = bytes;
    // Four bytes out per byte in, plus 8: 10 bytes get 48. Too little room would make iconv fail
    // and a good password look invalid.
    std::string out(size_t(bytes.size()) * 4 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = size_t(in.size());
    char* outp = out.data();
    size_t outLeft = out.size();
    // The second call, without input, flushes what the converter still holds. An invalid sequence,
    // or one cut off at the end, gives -1.
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) &&
                    iconv(cd, nullptr, nullptr, &outp, &outLeft) != size_t(-1);
    iconv_close(cd);
    const size_t produced = out.size() - outLeft;
    for (size_t i = 0; ok && i + 1 < produced; i += 2)
        text.push_back(char16_t(static_cast<unsigned char>(out[i]) |
                                static_cast<unsigned char>(out[i + 1]) << 8));
    wipe(in);
    std::fill(out.begin(), out.end(), '\0');
    return ok;
}

PasswordLine readPasswordLine() {
    // Until a program does this, the C library runs in the "C" locale, and nl_langinfo would name
    // that one's character set.
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    PasswordLine line;
    line.fromTerminal = isatty(STDIN_FILENO) != 0;
    if (line.fromTerminal) {
        echoOff();
        std::fputs("Senha: ", stderr);
        std::fflush(stderr);
    }
    QByteArray raw = readRawLine();
    restoreEcho();
    // The Enter that ended the line was not echoed.
    if (line.fromTerminal)
        std::fputs("\n", stderr);
    QByteArray bytes = firstLine(raw);
    wipe(raw);
    // A terminal, and by custom a pipe, carries the locale's encoding.
    PipedPassword piped =
        decodePipedPassword(bytes,
                            {{QString::fromLatin1(codeset),
                              [codeset](const QByteArray& b, std::u16string& text) {
                                  return decodeCodeset(b, codeset, text);
                              }}},
                            false);
    line.text = std::move(piped.text);
    line.problem = piped.problem;
    wipe(bytes);
    return line;
}

void printProblem(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
#endif
