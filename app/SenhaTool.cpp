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
    for (size_t i = 0; i < typed.size(); ++i) {
        const int b = cp1252::byteOf(typed[i]);
        if (b >= 0) {
            out.bytes.append(char(b));
            continue;
        }
        // A character beyond U+FFFF is named whole, not by its halves.
        const bool pair = QChar::isHighSurrogate(typed[i]) && i + 1 < typed.size() &&
                          QChar::isLowSurrogate(typed[i + 1]);
        const char32_t code =
            pair ? QChar::surrogateToUcs4(typed[i], typed[i + 1]) : char32_t(typed[i]);
        const QString shown =
            QChar::isSurrogate(typed[i]) && !pair ? QString() : QString::fromUcs4(&code, 1);
        out.problem =
            QStringLiteral("A senha contém o caractere \"%1\" (U+%2), que não existe no "
                           "Windows-1252; troque-o por outro.")
                .arg(shown, QStringLiteral("%1").arg(uint(code), 4, 16, QChar(u'0')).toUpper());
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
