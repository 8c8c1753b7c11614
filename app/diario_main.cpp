// acerto-diario: checks that the journal of corrections is as acerto wrote
// it, and compares it with the server's audit log.
//   acerto-diario verificar [PASTA|ARQUIVO...] [--auditoria ARQUIVO]
// Exit code: 0 intact, 1 something changed, 2 something could not be read.
#include "app/IniFile.h"
#include "app/Startup.h"
#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/JournalVerifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include "app/WinProfile.h"
#include <windows.h>
#endif

namespace {

// Also returned for a wrong command line and for output that could not be flushed, so that neither
// passes for an intact journal.
constexpr int kUnreadable = 2;

void write(FILE* stream, const QString& text) {
#ifdef _WIN32
    // A console shows UTF-16 as it is; a pipe or a file gets UTF-8.
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which is how a redirected stream is told
    // apart and sent on to the UTF-8 branch.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // WriteConsoleW goes around the C stream's buffer, so text still waiting there has to go
        // out first to keep the order.
        std::fflush(stream);
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString usage() {
    return QStringLiteral(
        "Uso: acerto-diario verificar [PASTA|ARQUIVO...] [--auditoria ARQUIVO]\n"
        "Confere se os arquivos do diário de correções estão como o acerto os gravou.\n"
        "Sem PASTA nem ARQUIVO, confere a pasta do diário desta estação.\n"
        "  --auditoria ARQUIVO  compara com o registro de auditoria do servidor\n"
        "                       (plugin server_audit do MariaDB); pode repetir.\n"
        "Código de saída: 0 íntegro, 1 alterado, 2 ilegível.\n");
}

// The folder acerto itself writes to: [diario] pasta of the settings file
// beside the executable, else the user's own folder.
QString defaultFolder() {
    QByteArray pasta;
    try {
#ifdef _WIN32
        pasta = WinProfile(settingsPath()).readString("diario", "pasta");
#else
        pasta = IniFile(settingsPath()).readString("diario", "pasta");
#endif
    } catch (const AppError&) {
        // A settings file that cannot be used, such as one WinProfile refuses for its size, counts
        // as one without the entry. The check then goes on with the default folder, which main
        // prints.
        pasta.clear();
    }
    // Trimmed before the test, so an entry of blanks also means the default folder.
    pasta = ansi::trimmed(pasta);
    const std::filesystem::path folder =
        pasta.isEmpty() ? defaultJournalFolder() : journalFolderSetting(pasta);
#ifdef _WIN32
    return QString::fromStdWString(folder.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(folder.string()));
#endif
}

// Builds "file:12: nota: text", leaving out what the finding lacks: without a line number it is
// "file: text", and without a file just the text.
QString line(const JournalFinding& f) {
    QString text = f.file;
    if (f.line > 0)
        text += QStringLiteral(":%1").arg(f.line);
    if (!text.isEmpty())
        text += QStringLiteral(": ");
    if (f.kind == JournalFinding::Note)
        text += QStringLiteral("nota: ");
    return text + f.text + u'\n';
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QStringLiteral("--ajuda") ||
        args.first() == QStringLiteral("-h") || args.first() == QStringLiteral("--help")) {
        // Help that was asked for goes to standard output with code 0. A call without arguments is
        // a mistake: the same text goes to standard error with code 2.
        write(args.isEmpty() ? stderr : stdout, usage());
        return args.isEmpty() ? kUnreadable : 0;
    }
    if (args.first() != QStringLiteral("verificar")) {
        write(stderr,
              QStringLiteral("acerto-diario: comando desconhecido: %1\n").arg(args.first()) +
                  usage());
        return kUnreadable;
    }
    JournalVerifier verifier;
    // Counts only folders and files, so a command line with nothing but --auditoria still checks
    // the default folder.
    int paths = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--auditoria") ||
            arg.startsWith(QStringLiteral("--auditoria="))) {
            // For "--auditoria=log.txt" this cuts the 12 characters of the prefix and leaves
            // "log.txt". The bare option leaves nothing here and takes its value from the next
            // argument.
            QString log = arg.mid(QStringLiteral("--auditoria=").size());
            if (arg == QStringLiteral("--auditoria")) {
                if (i + 1 >= args.size()) {
                    write(stderr,
                          QStringLiteral("acerto-diario: falta o arquivo depois de --auditoria\n"));
                    return kUnreadable;
                }
                // Moving i on keeps the loop from reading the log's name again as a journal path.
                // The name is taken even when it begins with a dash.
                log = args[++i];
            }
            verifier.addAuditLog(log);
            continue;
        }
        // A lone "-" is not an option and goes on as a path.
        if (arg.startsWith(u'-') && arg.size() > 1) {
            write(stderr,
                  QStringLiteral("acerto-diario: opção desconhecida: %1\n").arg(arg) + usage());
            return kUnreadable;
        }
        ++paths;
        // A path that does not exist is no folder either, so it is handed to addFile.
        if (QFileInfo(arg).isDir())
            verifier.addFolder(arg);
        else
            verifier.addFile(arg);
    }
    if (paths == 0) {
        const QString folder = defaultFolder();
        write(stdout,
              QStringLiteral("Pasta do diário: %1\n").arg(QDir::toNativeSeparators(folder)));
        verifier.addFolder(folder);
    }

    JournalVerifier::Report report;
    try {
        // The findings are printed only after run() has returned, so an exception leaves no
        // partial list on standard output.
        report = verifier.run();
    } catch (const std::exception&) {
        // Memory, chiefly: a file too large for this machine.
        write(stderr, QStringLiteral("acerto-diario: faltou memória para ler os arquivos\n"));
        return kUnreadable;
    }
    for (const JournalFinding& f : report.findings)
        write(stdout, line(f));
    const int code = report.exitCode();
    QString summary;
    if (code == 0)
        summary = QStringLiteral("Diário íntegro: %1 arquivo(s), %2 linha(s) conferidos")
                      .arg(report.files)
                      .arg(report.lines);
    else if (code == 1)
        summary =
            QStringLiteral("O diário foi alterado: veja acima (%1 arquivo(s), %2 linha(s) lidos)")
                .arg(report.files)
                .arg(report.lines);
    else
        summary = QStringLiteral("O diário não pôde ser conferido por inteiro: veja acima");
    // Added only for codes 0 and 1, and only when statements were compared. The full stop is
    // written last so that this clause can join the sentence.
    if (code != 2 && report.statements > 0)
        summary += QStringLiteral("; %1 instrução(ões) do registro do servidor comparadas")
                       .arg(report.statements);
    write(stdout, summary + QStringLiteral(".\n"));
    // Buffered output may fail only when it is flushed, for instance on a full disk. The verdict
    // was then not delivered, so the code is 2 whatever the journal's state.
    return std::fflush(stdout) == 0 ? code : kUnreadable;
}
