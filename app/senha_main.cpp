// acerto-senha: reads a password on standard input and prints it scrambled,
// ready for the "senha" entry of the settings file.
#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"

#include <csignal>
#include <cstdio>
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
    _exit(128 + sig);
}

void echoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0)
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

int main() {
    const bool interactive = isatty(STDIN_FILENO);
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
