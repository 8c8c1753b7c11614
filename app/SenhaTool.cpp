#include "app/SenhaTool.h"

#include "InstallSettings.h"
#include "app/Cp1252.h"

QByteArray firstLine(const QByteArray& raw) {
    QByteArray line = raw.left(raw.indexOf('\n') < 0 ? raw.size() : raw.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString passwordProblem(const QByteArray& password) {
    if (password.isEmpty())
        return QStringLiteral("Senha vazia.");
    if (password.contains('\0') || password.contains('\xFF'))
        return QStringLiteral("A senha não pode conter os bytes 0 ou 255.");
    return {};
}

QByteArray installScrambleKey() {
    return QByteArray(install::kScrambleKey);
}

Password1252 toWindows1252(std::u16string_view typed) {
    Password1252 out;
    out.bytes.reserve(qsizetype(typed.size()));
    int position = 0;
    for (size_t i = 0; i < typed.size(); ++i) {
        ++position;
        const int b = cp1252::byteOf(typed[i]);
        if (b >= 0) {
            out.bytes.append(char(b));
            continue;
        }
        // The message gives the place, not the character: it is part of a secret.
        out.problem = QStringLiteral("O %1º caractere da senha não existe no Windows-1252, a "
                                     "codificação em que o acerto envia a senha ao servidor; "
                                     "troque-o por outro.")
                          .arg(position);
        wipeBytes(out.bytes);
        out.bytes.clear();
        return out;
    }
    return out;
}

QString undecodableMessage(const QString& encoding) {
    return QStringLiteral("A senha lida não é texto válido na codificação do sistema (%1).")
        .arg(encoding);
}

void wipeBytes(QByteArray& bytes) {
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

void wipeText(std::u16string& text) {
    volatile char16_t* p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
}
