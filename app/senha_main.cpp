// acerto-senha: reads a password on standard input and prints it scrambled,
// ready for the "senha" entry of the settings file.
#include "app/CriptoSenha.h"
#include "app/SenhaInput.h"
#include "app/SenhaTool.h"
#include "app/SetupFiles.h"
#include "app/SetupSettings.h"
#include "data/Wipe.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The setup program's mode: settings checked and written in one go.
    if (argc > 1 && std::strcmp(argv[1], "--ini") == 0)
        return runSetupIni(argc, argv);
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0)
        return setupfiles::runSetupFiles(argc, argv);
    PasswordLine line = readPasswordLine();
    if (!line.problem.isEmpty()) {
        printProblem(line.problem);
        return 1;
    }
    Password1252 password = toWindows1252(line.text);
    wipe(line.text);
    QString problem = password.problem;
    if (problem.isEmpty())
        problem = passwordProblem(password.bytes);
    if (!problem.isEmpty()) {
        wipe(password.bytes);
        printProblem(problem);
        return 1;
    }
    const QByteArray scrambled = CriptoSenha("E", password.bytes, installScrambleKey());
    wipe(password.bytes);
    std::printf("%s\n", scrambled.constData());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
