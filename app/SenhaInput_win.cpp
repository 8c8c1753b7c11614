/*
 * Reads the password line on Windows. A console hands over UTF-16, which becomes the text
 * directly; a pipe or file gives bytes, which are tried under each code page from pipeCodePages
 * and accepted or refused by decodePipedPassword. The console's handle and mode are kept file-wide
 * so that the Ctrl+C handler can put echo back, and they must be set before echo goes off.
 */
#ifdef _WIN32
#include "app/SenhaInput.h"

#include "app/SenhaTool.h"
#include "data/Wipe.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace {
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;
bool g_echoOff = false;

void restoreEcho() {
    if (g_echoOff)
        SetConsoleMode(g_console, g_savedMode);
    g_echoOff = false;
}

// Ctrl+C while typing must not leave the console silent.
BOOL WINAPI onControl(DWORD) {
    restoreEcho();
    // FALSE passes the event on to the next handler, by default the one that ends the process.
    return FALSE;
}

// The console hands over UTF-16 whatever its code page: "ç" typed under code
// page 850 is not the byte 0x87 here but the character itself.
std::u16string readConsoleLine(HANDLE in) {
    std::u16string line;
    wchar_t chunk[256];
    DWORD got = 0;
    // A line longer than 256 units comes in several chunks, until one holds the line feed.
    while (ReadConsoleW(in, chunk, DWORD(std::size(chunk)), &got, nullptr) && got > 0) {
        line.append(reinterpret_cast<const char16_t*>(chunk), got);
        SecureZeroMemory(chunk, sizeof chunk);
        if (line.find(u'\n') != std::u16string::npos)
            break;
    }
    const size_t end = line.find_first_of(u"\r\n");
    if (end != std::u16string::npos) {
        // What follows the line end is overwritten first; resize alone would leave it in the
        // string's buffer.
        std::fill(line.begin() + std::ptrdiff_t(end), line.end(), u'\0');
        line.resize(end);
    }
    return line;
}

void writeError(const QString& text) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0, written = 0;
    // The call fails for a handle that is not a console, so redirected output gets bytes in the
    // system's encoding instead.
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.utf16(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    WriteFile(err, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}

// Who may have written a pipe or a file: cmd writes in the console's code
// page (850 in Brazil, unless changed with chcp), other programs in the ANSI
// code page or in UTF-8. Without a console, the console's default: the OEM
// code page.
std::vector<unsigned> pipeCodePages() {
    std::vector<unsigned> pages;
    const auto add = [&pages](unsigned page) {
        if (page != 0 && std::find(pages.begin(), pages.end(), page) == pages.end())
            pages.push_back(page);
    };
    // Both are 0 without a console. With 850 for the console and 1252 for Windows the list is 850,
    // 1252, 65001: add drops zeros and repeats.
    const unsigned output = GetConsoleOutputCP(), input = GetConsoleCP();
    if (output == 0 && input == 0)
        add(GetOEMCP());
    add(output);
    add(input);
    add(GetACP());
    add(CP_UTF8);
    return pages;
}

QByteArray readRawLine(HANDLE in) {
    QByteArray raw;
    char c;
    DWORD got = 0;
    // One byte at a time, so that nothing after the line feed is taken from the pipe.
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
        raw.append(c);
        if (c == '\n')
            break;
    }
    return raw;
}
} // namespace

bool decodeCodePage(const QByteArray& bytes, unsigned codePage, std::u16string& text) {
    text.clear();
    // MultiByteToWideChar gives 0 for empty input, which below means failure, so an empty line is
    // settled here.
    if (bytes.isEmpty())
        return true;
    // The first call only measures; the flag makes invalid bytes fail instead of being replaced.
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(),
                                      int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                        wide.data(), n);
    text.assign(wide.begin(), wide.end());
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return true;
}

PasswordLine readPasswordLine() {
    return readPasswordLine(GetStdHandle(STD_INPUT_HANDLE));
}

PasswordLine readPasswordLine(void* input) {
    PasswordLine line;
    const HANDLE in = input;
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        line.fromTerminal = true;
        g_console = in;
        g_savedMode = mode;
        SetConsoleCtrlHandler(onControl, TRUE);
        // Line input makes the read wait for Enter, and processed input turns Ctrl+C into an event
        // for onControl instead of a character.
        if (SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                                   ~DWORD(ENABLE_ECHO_INPUT)))
            g_echoOff = true;
        writeError(QStringLiteral("Senha: "));
        line.text = readConsoleLine(in);
        restoreEcho();
        writeError(QStringLiteral("\n"));
        return line;
    }
    QByteArray raw = readRawLine(in);
    QByteArray bytes = firstLine(raw);
    wipe(raw);
    std::vector<PipeEncoding> candidates;
    for (const unsigned page : pipeCodePages()) {
        // The page is captured by value because the lambdas are called after the loop has ended.
        candidates.push_back({page == CP_UTF8 ? QStringLiteral("UTF-8")
                                              : QStringLiteral("página de código %1").arg(page),
                              [page](const QByteArray& b, std::u16string& text) {
                                  return decodeCodePage(b, page, text);
                              }});
    }
    PipedPassword piped = decodePipedPassword(bytes, candidates, true);
    wipe(bytes);
    line.text = std::move(piped.text);
    line.problem = piped.problem;
    return line;
}

void printProblem(const QString& message) {
    writeError(message + u'\n');
}
#endif
