// The setup program's file modes of acerto-senha (see SetupFiles.h).
#include "app/SenhaTool.h"
#include "app/SetupFiles.h"
#include "app/SetupFilesNative.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <optional>

namespace setupfiles {
namespace {
// One name a line, in UTF-8; trimming also takes the CR of a CR LF ending, and blank lines are
// dropped. A file that cannot be opened gives the same empty list as an empty one.
QStringList readNames(const QString& path) {
    QFile file(path);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            names.append(QString::fromUtf8(line.trimmed()));
    return names;
}

// A few names, and how many more: a message box must stay readable.
QString some(const QStringList& names) {
    // With 8 names the first 5 are shown, followed by "e mais 3"; with 5 or fewer there is no such
    // ending.
    QStringList shown = names.mid(0, 5);
    if (names.size() > shown.size())
        shown.append(QStringLiteral("e mais %1").arg(names.size() - shown.size()));
    return shown.join(QLatin1String(", "));
}

// Returns 0 when the folder can be used and 3, with the reason in the message file, when it
// cannot. On 0 no message is written.
int checkFolder(const QString& folder, const QString& message, const QStringList& legacy) {
    const native::Kind kind = native::kindOf(folder);
    // A missing folder passes: only something that exists and is not a real folder is turned away
    // here. This comes before foreignFiles so that a link's target is not searched.
    if (kind != native::Kind::Missing && kind != native::Kind::Folder) {
        writeSetupMessage(message,
                          QStringLiteral("A pasta %1 é um link para outro lugar (link simbólico "
                                         "ou junção), ou não é uma pasta.")
                              .arg(QDir::toNativeSeparators(folder)));
        return 3;
    }
    const QStringList foreign = foreignFiles(folder, legacy);
    if (foreign.isEmpty())
        return 0;
    writeSetupMessage(message, QStringLiteral("A pasta %1 guarda arquivos que a instalação do "
                                              "acerto não gravou: %2.")
                                   .arg(QDir::toNativeSeparators(folder), some(foreign)));
    return 3;
}

// Returns 0 when nothing runs from the folder and 2 when something does, naming the programs in
// the message file.
int running(const QString& folder, const QString& message) {
    const QStringList programs = runningPrograms(folder);
    if (programs.isEmpty())
        return 0;
    QStringList shown;
    for (const QString& p : programs)
        shown.append(QDir::toNativeSeparators(p));
    writeSetupMessage(
        message, QStringLiteral("O acerto está aberto neste computador (%1).").arg(some(shown)));
    return 2;
}

int install(const QStringList& args) {
    // The arguments follow the command line: 2 folder, 3 source, 4 names, 5 message, 6 old names.
    // Only the last is optional, and without it installFiles gets an empty list.
    const Install r = installFiles(args[2], args[3], readNames(args[4]),
                                   args.size() == 7 ? readNames(args[6]) : QStringList());
    // An incomplete installation reports its problem alone; the lists of files in use or changed
    // are told only after a complete one.
    if (!r.complete) {
        writeSetupMessage(args[5], r.problem);
        return 2;
    }
    QStringList lines;
    if (!r.inUse.isEmpty())
        lines.append(QStringLiteral("Em uso, ficam da versão anterior até a próxima instalação "
                                    "ou remoção: %1.")
                         .arg(some(r.inUse)));
    if (!r.changed.isEmpty())
        lines.append(QStringLiteral("Mudaram depois da instalação anterior e ficam: %1.")
                         .arg(some(r.changed)));
    // Files left in use or changed do not make the installation fail, so the result is still 0.
    // The message is written even with no lines to tell, and is then empty.
    writeSetupMessage(args[5], lines.join(QLatin1String("\r\n")));
    return 0;
}

int remove(const QString& folder, const QString& message) {
    // Without a regular list file in the folder nothing is removed and no message is written; a
    // link in its place counts as no list.
    if (native::kindOf(QDir(folder).filePath(kListName)) != native::Kind::File)
        return 1;
    const Removal r = removeListed(folder);
    QStringList lines;
    if (!r.inUse.isEmpty())
        lines.append(QStringLiteral("Em uso, não puderam ser removidos: %1.").arg(some(r.inUse)));
    if (!r.changed.isEmpty())
        lines.append(
            QStringLiteral("Mantidos (mudaram depois da instalação): %1.").arg(some(r.changed)));
    if (!r.refused.isEmpty())
        lines.append(QStringLiteral("Recusados (fora da pasta ou através de um link): %1.")
                         .arg(some(r.refused)));
    writeSetupMessage(message, lines.join(QLatin1String("\r\n")));
    // Only files in use turn the result into 2. Changed and refused files stay behind and are
    // named in the message, but the removal still counts as done.
    return r.inUse.isEmpty() ? 0 : 2;
}
} // namespace

// Picks the mode by its name together with the argument count, so each branch can index its
// arguments without checking again. The count includes the program name and the mode: --em-uso
// with its two values has n == 4. A known mode with a wrong count falls through to the usage text
// and returns 1.
int runSetupFiles(int argc, char** argv) {
    std::optional<QCoreApplication> app;
    const QStringList args = toolArguments(argc, argv, app);
    // value() gives an empty text when there is no argument 1, where args[1] would be out of
    // range.
    const QString mode = args.value(1);
    const qsizetype n = args.size();
    if (mode == QLatin1String("--conferir-pasta") && (n == 4 || n == 5))
        return checkFolder(args[2], args[3], n == 5 ? readNames(args[4]) : QStringList());
    if (mode == QLatin1String("--em-uso") && n == 4)
        return running(args[2], args[3]);
    if (mode == QLatin1String("--instalar") && (n == 6 || n == 7))
        return install(args);
    if (mode == QLatin1String("--gravar-lista") && n == 4)
        return writeList(args[2], readNames(args[3])) ? 0 : 1;
    if (mode == QLatin1String("--remover") && n == 4)
        return remove(args[2], args[3]);
    std::fputs("uso: acerto-senha --conferir-pasta PASTA MENSAGEM [NOMES]\n"
               "     acerto-senha --em-uso PASTA MENSAGEM\n"
               "     acerto-senha --instalar PASTA ORIGEM NOMES MENSAGEM [NOMES-ANTIGOS]\n"
               "     acerto-senha --gravar-lista PASTA NOMES\n"
               "     acerto-senha --remover PASTA MENSAGEM\n",
               stderr);
    return 1;
}

} // namespace setupfiles
