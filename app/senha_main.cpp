// acerto-senha: reads a password on standard input and prints it scrambled,
// ready for the "senha" entry of the settings file.
#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"
#include "app/SetupSettings.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

namespace {
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;
bool g_echoOff = false;

bool stdinIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}

void restoreEcho() {
    if (g_echoOff)
        SetConsoleMode(g_console, g_savedMode);
    g_echoOff = false;
}

// Ctrl+C while typing must not leave the console silent.
BOOL WINAPI onControl(DWORD) {
    restoreEcho();
    return FALSE;
}

void echoOff() {
    g_console = GetStdHandle(STD_INPUT_HANDLE);
    if (!stdinIsTerminal() || !GetConsoleMode(g_console, &g_savedMode))
        return;
    SetConsoleCtrlHandler(onControl, TRUE);
    if (SetConsoleMode(g_console, g_savedMode & ~DWORD(ENABLE_ECHO_INPUT)))
        g_echoOff = true;
    std::fputs("Senha: ", stderr);
    std::fflush(stderr);
}
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {
termios g_saved;
bool g_echoOff = false;

bool stdinIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

void restoreEcho() {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_echoOff = false;
}

// An interrupt while typing must not leave the terminal silent.
void onSignal(int sig) {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    _exit(128 + sig);
}

void echoOff() {
    if (!stdinIsTerminal() || tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    termios quiet = g_saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
        g_echoOff = true;
    std::fputs("Senha: ", stderr);
    std::fflush(stderr);
}
#endif

QByteArray readLine() {
    QByteArray raw;
    int c;
    while ((c = std::getchar()) != EOF) {
        raw.append(char(c));
        if (c == '\n')
            break;
    }
    return raw;
}

void wipe(QByteArray& bytes) {
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}
} // namespace

int main(int argc, char** argv) {
    // The setup program's mode: settings checked and written in one go.
    if (argc > 1 && std::strcmp(argv[1], "--ini") == 0)
        return runSetupIni(argc, argv);
    const bool interactive = stdinIsTerminal();
    echoOff();
    QByteArray raw = readLine();
    restoreEcho();
    if (interactive)
        std::fputs("\n", stderr);

    QByteArray password = firstLine(raw);
    wipe(raw);
    const QString problem = passwordProblem(password);
    if (!problem.isEmpty()) {
        wipe(password);
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    const QByteArray scrambled = CriptoSenha("E", password, installScrambleKey());
    wipe(password);
    std::printf("%s\n", scrambled.constData());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
