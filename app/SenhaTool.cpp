/*
 * Holds the steps between raw password input and Windows-1252 bytes, along with the messages that
 * refuse a password. firstLine cuts the input, decodePipedPassword turns it into UTF-16,
 * toWindows1252 gives the bytes, and passwordProblem checks such bytes for values that cannot be
 * stored. A refusal is a text for the operator, and an empty one means that there is no objection.
 */
#include "app/SenhaTool.h"

#include "InstallSettings.h"
#include "data/Ansi.h"
#include "data/Wipe.h"

#include <QFile>
#include <QStringConverter>
#include <QStringList>
#include <cstdio>

QByteArray firstLine(const QByteArray& raw) {
    QByteArray line = raw.left(raw.indexOf('\n') < 0 ? raw.size() : raw.indexOf('\n'));
    // "abc\r\nxyz" gives "abc"; only one CR is removed, and without a line feed the whole input is
    // the line.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString passwordProblem(const QByteArray& password) {
    if (password.isEmpty())
        return QStringLiteral("Senha vazia.");
    // The scrambler adds modulo 255, so 0 and 255 give the same result: with offset 10, 0 + 10 and
    // 265 % 255 are both 10.
    if (password.contains('\0') || password.contains('\xFF'))
        return QStringLiteral("A senha não pode conter os bytes 0 ou 255.");
    return {};
}

void writeSetupMessage(const QString& path, const QString& text) {
    if (!text.isEmpty())
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QFile file(path);
    // An empty text also truncates the file, so no earlier message stays in it. When it cannot be
    // opened, the error output alone carries the message.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                       .encode(text));
}

QByteArray installScrambleKey() {
    return QByteArray(install::kScrambleKey);
}

Password1252 toWindows1252(std::u16string_view typed) {
    Password1252 out;
    const qsizetype unfit = ansi::firstUnfit(typed);
    // A negative result lets the exact conversion run; otherwise no bytes are set, and index 2 is
    // reported as character 3.
    if (unfit < 0) {
        out.bytes = ansi::fromUtf16Exact(typed);
        return out;
    }
    // The message gives the place, not the character: it is part of a secret.
    out.problem = QStringLiteral("O %1º caractere da senha não existe no Windows-1252, a "
                                 "codificação em que o acerto envia a senha ao servidor; "
                                 "troque-o por outro.")
                      .arg(unfit + 1);
    return out;
}

QString undecodableMessage(const QString& encoding) {
    return QStringLiteral("A senha lida não é texto válido na codificação do sistema (%1).")
        .arg(encoding);
}

namespace {
QString typeItInstead() {
    return QStringLiteral(
        "A senha foi recusada para não embaralhar uma senha diferente. Execute "
        "acerto-senha sem redirecionar a entrada e digite a senha quando aparecer "
        "\"Senha:\", ou informe-a no programa de instalação.");
}
} // namespace

PipedPassword decodePipedPassword(const QByteArray& bytes,
                                  const std::vector<PipeEncoding>& candidates,
                                  bool questionMarkMayBeLost) {
    PipedPassword out;
    // Tested before decoding, since a lost character has become a plain ASCII "?" on which the
    // candidates would agree.
    if (questionMarkMayBeLost && bytes.contains('?')) {
        out.problem = QStringLiteral("A senha veio por redirecionamento (| ou <) e contém \"?\", "
                                     "que pode ser um caractere perdido no caminho: o Windows "
                                     "PowerShell troca por \"?\" cada caractere fora do ASCII. ") +
                      typeItInstead();
        return out;
    }
    QStringList names;
    bool decoded = false, differ = false;
    for (const PipeEncoding& encoding : candidates) {
        names << encoding.name;
        std::u16string text;
        // A candidate that cannot read the bytes has no say. 0x87 alone is invalid UTF-8, but "ç"
        // in code page 850 and "‡" in 1252, so those two differ and the password is refused; plain
        // ASCII reads alike in all three and passes.
        if (!encoding.decode(bytes, text))
            continue;
        // The first reading is the reference for the rest. The loop goes on after a difference so
        // that the message names all candidates.
        if (!decoded) {
            out.text = text;
            decoded = true;
        } else if (text != out.text) {
            differ = true;
        }
        wipe(text);
    }
    const QString all = names.join(QStringLiteral(", "));
    if (!decoded) {
        out.problem = undecodableMessage(all);
    } else if (differ) {
        // A refusal carries no text, so the caller cannot go on with the first reading by mistake.
        wipe(out.text);
        out.text.clear();
        out.problem = QStringLiteral("A senha veio por redirecionamento (| ou <) com caracteres "
                                     "fora do ASCII, que dizem senhas diferentes conforme a "
                                     "codificação em que foram gravados (%1): o cmd usa a página "
                                     "de código do console, outros programas a do Windows ou "
                                     "UTF-8. ")
                          .arg(all) +
                      typeItInstead();
    }
    return out;
}

QStringList toolArguments(int argc, char** argv, std::optional<QCoreApplication>& app) {
    // Qt allows one application object at a time, so an existing one is kept.
    if (!QCoreApplication::instance()) {
        app.emplace(argc, argv);
        return QCoreApplication::arguments();
    }
    // Here arguments() would give those of the existing application, not the argv passed in.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}
