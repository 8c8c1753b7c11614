/*
 * Turns the raw text of the TLS entries into a TlsSettings value and words the messages for
 * entries that cannot be understood. The two builders report nothing: a mistyped mode or
 * fingerprint passes into the settings as the stricter reading. The separate checks,
 * isKnownTlsMode and isValidFingerprintSetting, are what tell a caller that a message is due. The
 * longer builder starts from the shorter one's result and adds the fingerprint and the key file.
 */
#include "app/TlsSettingsFile.h"

#include "app/NativePath.h"
#include "data/Ansi.h"
#include "data/PeerCertificate.h"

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

// The value is compared as it stands, in either case but untrimmed: "Exigir" is known, "exigir "
// with a space is not.
bool isKnownTlsMode(const QByteArray& tls) {
    return tls.isEmpty() || isMode(tls, "exigir") || isMode(tls, "preferir");
}

TlsSettings tlsSettingsFrom(const QByteArray& tls, const QByteArray& ca,
                            const std::filesystem::path& folder) {
    TlsSettings settings;
    // Decided by exclusion, so "exigr" sets required just as "exigir" does.
    settings.required = !tls.isEmpty() && !isMode(tls, "preferir");
    if (!ca.isEmpty()) {
        const std::filesystem::path file = nativePath(ansi::toQString(ca));
        settings.caFile = clientPath(file.is_absolute() ? file : folder / file);
    }
    return settings;
}

TlsSettings tlsSettingsFrom(const QByteArray& tls, const QByteArray& ca,
                            const QByteArray& impressao, const QByteArray& chaveServidor,
                            const std::filesystem::path& folder) {
    TlsSettings settings = tlsSettingsFrom(tls, ca, folder);
    const QByteArray typed = ansi::trimmed(impressao);
    if (!typed.isEmpty()) {
        const QByteArray normal = fingerprint::normalized(typed);
        // Text that normalized() rejects is kept as typed, because an empty fingerprint would look
        // the same as none having been asked for.
        settings.fingerprint = normal.isEmpty() ? typed : normal;
    }
    const QByteArray key = ansi::trimmed(chaveServidor);
    if (!key.isEmpty()) {
        const std::filesystem::path file = nativePath(ansi::toQString(key));
        settings.serverKeyFile = clientPath(file.is_absolute() ? file : folder / file);
    }
    return settings;
}

bool isValidFingerprintSetting(const QByteArray& impressao) {
    const QByteArray typed = ansi::trimmed(impressao);
    // Blank is valid, since the entry is optional. The test must stay the one tlsSettingsFrom
    // makes, or a rejected fingerprint would go unexplained.
    return typed.isEmpty() || !fingerprint::normalized(typed).isEmpty();
}

QString badFingerprintMessage(const QByteArray& impressao) {
    return QStringLiteral("Valor inválido em [seguranca] impressao=%1 no sistema_kuv.ini: use a "
                          "impressão digital SHA-256 do certificado do servidor, 32 pares de "
                          "dígitos hexadecimais (AB:CD:...). Até que seja corrigido, o acerto "
                          "recusa a conexão.")
        .arg(ansi::toQString(impressao));
}

QString unknownTlsModeMessage(const QByteArray& tls) {
    return QStringLiteral("Valor desconhecido em [seguranca] tls=%1 no sistema_kuv.ini: use "
                          "exigir, ou deixe em branco. Até que seja corrigido, o acerto só se "
                          "conecta com TLS.")
        .arg(ansi::toQString(tls));
}
