#include "app/SenhaTool.h"

#include "InstallSettings.h"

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
