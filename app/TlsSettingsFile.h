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
bool isKnownTlsMode(const QByteArray& tls);
QString unknownTlsModeMessage(const QByteArray& tls);
