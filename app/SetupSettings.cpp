/*
 * Turns the setup program's request file into the settings file. runSetupIni drives it in one
 * pass: takeRequest reads and destroys the request, parseSetupRequest splits it into values,
 * setupProblem checks them, and setupIniContent builds the bytes that are then saved. The order
 * matters, since setupIniContent puts the values in unescaped and relies on the check before it.
 * Buffers that held the password in clear are wiped as soon as the next step no longer needs them.
 */
#include "app/SetupSettings.h"

#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"
#include "data/Ansi.h"
#include "data/HostName.h"
#include "data/SearchSql.h"
#include "data/Wipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>
#include <cstdio>

namespace {
// Characters that a settings value cannot carry: line ends and other control
// characters, and what Windows-1252 has no byte for.
bool fitsInIni(const QString& text) {
    for (QChar ch : text)
        if (ch.unicode() < 32 || ch.unicode() == 127)
            return false;
    return ansi::fits(text);
}

// The settings reader drops a pair of equal quotes around a value.
bool quotedAtBothEnds(const QString& text) {
    // The size check keeps a lone quote from counting as a pair, since its first and last
    // characters are the same one. A value such as "abc" in quotes is caught because it would be
    // read back as abc.
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

// What the settings reader would drop: characters of code 32 or below at
// either end.
QString trimmedBlanks(const QString& text) {
    // b and e bound the kept part, e excluded; for a text of blanks alone they meet and the result
    // is empty. QString::trimmed() would not do, as it also takes Unicode spaces such as the
    // no-break space, code 160.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

// The request holds the password: overwrite it before it goes.
std::optional<QByteArray> takeRequest(const QString& path) {
    QFile file(path);
    // Write access is needed for the overwriting below, and ExistingOnly keeps a wrong path from
    // creating an empty request.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // The zeros start at the beginning and are as many as the bytes read, so they cover the whole
    // content; closing flushes them before the file is removed.
    file.seek(0);
    file.write(QByteArray(bytes.size(), '\0'));
    file.close();
    file.remove();
    return bytes;
}

void report(const QString& message, const QString& messagePath) {
    if (messagePath.isEmpty())
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    else
        writeSetupMessage(messagePath, message);
}
} // namespace

std::optional<SetupSettings> parseSetupRequest(const QByteArray& bytes) {
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        auto decode = QStringDecoder(QStringConverter::Utf16LE);
        text = decode(bytes.mid(2));
    } else {
        text = QString::fromUtf8(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A final line end closes the last value and does not begin another: eight values with one
    // after the last would otherwise count as nine and be refused.
    if (text.endsWith('\n'))
        text.chop(1);
    QStringList lines = text.split('\n');
    wipe(text);
    std::optional<SetupSettings> settings;
    if (lines.size() >= 4 && lines.size() <= 8) {
        // Fills the optional lines that were not sent with empty texts, so indexes 4 to 7 exist
        // even for a request of four lines.
        lines.resize(8);
        settings.emplace();
        settings->servidor = trimmedBlanks(lines[0]);
        settings->banco = trimmedBlanks(lines[1]);
        settings->filial = trimmedBlanks(lines[2]);
        // Taken untrimmed, because blanks at either end may belong to the password.
        settings->senha = lines[3];
        settings->senhaGuardada = lines[4].trimmed().toLatin1();
        settings->diario = trimmedBlanks(lines[5]);
        settings->tls = trimmedBlanks(lines[6]);
        settings->ca = trimmedBlanks(lines[7]);
    }
    // Done for a refused request too, since the password may be among its lines.
    for (QString& line : lines)
        wipe(line);
    return settings;
}

// Stops at the first problem, in the order of the checks. An empty servidor is accepted, while an
// empty banco is not.
QString setupProblem(const SetupSettings& s) {
    if (!s.servidor.isEmpty() && !isValidHost(ansi::fromUtf16Exact(s.servidor)))
        return hostRefusalMessage();
    if (s.banco.isEmpty())
        return QStringLiteral("Informe o nome do banco de dados.");
    if (!fitsInIni(s.banco) || quotedAtBothEnds(s.banco))
        return QStringLiteral("O nome do banco de dados contém caracteres que o arquivo "
                              "sistema_kuv.ini não pode guardar.");
    if (!isBranchCode(ansi::fromUtf16Exact(s.filial)) || !fitsInIni(s.filial))
        return branchCodeMessage();
    if (!fitsInIni(s.diario) || quotedAtBothEnds(s.diario))
        return QStringLiteral("A pasta do diário contém caracteres que o arquivo "
                              "sistema_kuv.ini não pode guardar.");
    if (!s.tls.isEmpty() && s.tls != QLatin1String("exigir"))
        return QStringLiteral("A opção de TLS aceita apenas o valor exigir.");
    if (!fitsInIni(s.ca) || quotedAtBothEnds(s.ca))
        return QStringLiteral("O caminho do certificado da autoridade (CA) contém caracteres "
                              "que o arquivo sistema_kuv.ini não pode guardar.");
    // A new password replaces the kept one in setupIniContent, so senhaGuardada is looked at only
    // when senha is empty.
    if (!s.senha.isEmpty()) {
        if (!ansi::fits(s.senha))
            return QStringLiteral("A senha contém caracteres que o acerto não pode enviar ao "
                                  "servidor.");
        return passwordProblem(ansi::fromUtf16Exact(s.senha));
    }
    for (char c : s.senhaGuardada)
        if (static_cast<unsigned char>(c) < 32)
            return QStringLiteral("A senha guardada no arquivo sistema_kuv.ini não pode ser "
                                  "mantida.");
    return {};
}

// Expects values that setupProblem has accepted: a line end inside one of them would begin a new
// key or section in the file.
QByteArray setupIniContent(const SetupSettings& s, const QByteArray& key) {
    QByteArray senha = s.senhaGuardada;
    // The typed password wins over the kept text. With both empty the line is still written, as
    // senha= with nothing after it.
    if (!s.senha.isEmpty()) {
        QByteArray clear = ansi::fromUtf16Exact(s.senha);
        senha = CriptoSenha("E", clear, key);
        wipe(clear);
    }
    QByteArray out = "[ip]\r\ndatabase=" + ansi::fromUtf16Exact(s.banco) +
                     "\r\nlocal=" + ansi::fromUtf16Exact(s.servidor) + "\r\nsenha=" + senha +
                     "\r\n\r\n[FilialMatriz]\r\nCodLogica=" + ansi::fromUtf16Exact(s.filial) +
                     "\r\n";
    if (!s.diario.isEmpty())
        out += "\r\n[diario]\r\npasta=" + ansi::fromUtf16Exact(s.diario) + "\r\n";
    // The section header appears once when either value is given, and each key only when it has a
    // value.
    if (!s.tls.isEmpty() || !s.ca.isEmpty()) {
        out += "\r\n[seguranca]\r\n";
        if (!s.tls.isEmpty())
            out += "tls=" + ansi::fromUtf16Exact(s.tls) + "\r\n";
        if (!s.ca.isEmpty())
            out += "ca=" + ansi::fromUtf16Exact(s.ca) + "\r\n";
    }
    return out;
}

int runSetupIni(int argc, char** argv) {
    std::optional<QCoreApplication> app;
    const QStringList args = toolArguments(argc, argv, app);
    // The count includes the program name and --ini, so 4 is a request and an output, and 5 adds
    // the message file.
    if (args.size() < 4 || args.size() > 5) {
        std::fputs("uso: acerto-senha --ini PEDIDO SAIDA [MENSAGEM]\n", stderr);
        return 1;
    }
    const QString messagePath = args.size() == 5 ? args[4] : QString();
    // The request is used up here whatever happens next; after a later failure, another attempt
    // needs a new request file.
    std::optional<QByteArray> request = takeRequest(args[2]);
    if (!request) {
        report(QStringLiteral("Não foi possível ler %1.").arg(args[2]), messagePath);
        return 1;
    }
    std::optional<SetupSettings> settings = parseSetupRequest(*request);
    wipe(*request);
    if (!settings) {
        report(QStringLiteral("Pedido incompleto: %1.").arg(args[2]), messagePath);
        return 1;
    }
    const QString problem = setupProblem(*settings);
    if (!problem.isEmpty()) {
        wipe(settings->senha);
        report(problem, messagePath);
        return 2;
    }
    QByteArray content = setupIniContent(*settings, installScrambleKey());
    wipe(settings->senha);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed open
    // or a short write leaves an existing settings file as it was.
    QSaveFile out(args[3]);
    const bool written =
        out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit();
    wipe(content);
    if (!written) {
        report(QStringLiteral("Não foi possível gravar %1: %2").arg(args[3], out.errorString()),
               messagePath);
        return 1;
    }
    return 0;
}
