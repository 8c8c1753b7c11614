#include "app/TlsSettingsFile.h"

#include "app/NativePath.h"
#include "data/Ansi.h"

namespace {
bool isMode(const QByteArray& value, const char* mode) {
    return value.compare(mode, Qt::CaseInsensitive) == 0;
}

// The path as the client library opens it: bytes on Linux, the ANSI code
// page on Windows.
QByteArray clientPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring()).toLocal8Bit();
#else
    return QByteArray::fromStdString(path.native());
#endif
}
} // namespace

bool isKnownTlsMode(const QByteArray& tls) {
    return tls.isEmpty() || isMode(tls, "exigir") || isMode(tls, "preferir");
}

TlsSettings tlsSettingsFrom(const QByteArray& tls, const QByteArray& ca,
                            const std::filesystem::path& folder) {
    TlsSettings settings;
    settings.required = !tls.isEmpty() && !isMode(tls, "preferir");
    if (!ca.isEmpty()) {
        const std::filesystem::path file = nativePath(ansi::toQString(ca));
        settings.caFile = clientPath(file.is_absolute() ? file : folder / file);
    }
    return settings;
}

QString unknownTlsModeMessage(const QByteArray& tls) {
    return QStringLiteral("Valor desconhecido em [seguranca] tls=%1 no sistema_kuv.ini: use "
                          "exigir, ou deixe em branco. Até que seja corrigido, o acerto só se "
                          "conecta com TLS.")
        .arg(ansi::toQString(tls));
}
