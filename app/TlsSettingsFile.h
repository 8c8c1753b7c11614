#pragma once
#include "data/TlsPolicy.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

// The [seguranca] section of the settings file: `tls` and `ca`, as read
// (Windows-1252). `tls` is "exigir" to refuse clear text, empty or "preferir"
// for TLS whenever the server offers it; any other value is taken as
// "exigir", the safe reading of a typing error. A relative `ca` lies in
// `folder`, the settings file's own, the executable's.
TlsSettings tlsSettingsFrom(const QByteArray& tls, const QByteArray& ca,
                            const std::filesystem::path& folder);
// The same with `impressao` (the certificate's SHA-256 fingerprint, pinned)
// and `chave_servidor` (the server's RSA public key in a PEM file, relative
// ones in `folder`).
TlsSettings tlsSettingsFrom(const QByteArray& tls, const QByteArray& ca,
                            const QByteArray& impressao, const QByteArray& chaveServidor,
                            const std::filesystem::path& folder);
// A typed fingerprint that is not one; the connection is then refused, as a
// certificate that does not match.
bool isValidFingerprintSetting(const QByteArray& impressao);
QString badFingerprintMessage(const QByteArray& impressao);
bool isKnownTlsMode(const QByteArray& tls);
QString unknownTlsModeMessage(const QByteArray& tls);
