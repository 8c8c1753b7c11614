#include "data/TlsPolicy.h"

#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/MysqlClient.h"

#include <QFile>
#include <errmsg.h>

namespace tls {
namespace {
// MySQL's refusal of a login in clear under require_secure_transport;
// MariaDB answers it with access denied.
constexpr unsigned kSecureTransportRequired = 3159;
constexpr unsigned kAccessDenied = 1045;

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

QString noTlsMessage() {
    return QStringLiteral("Conexão recusada: o servidor não oferece TLS (conexão criptografada), "
                          "e as configurações ([seguranca]) não permitem conectar sem ele.");
}

QString untrustedMessage(const QString& clientText) {
    return QStringLiteral("Conexão recusada: o certificado do servidor não é confiável para a "
                          "autoridade certificadora de [seguranca] ca= (%1).")
        .arg(clientText);
}

QString nameMismatchMessage(const QByteArray& host) {
    return QStringLiteral("Conexão recusada: o nome do servidor (%1) difere do nome no seu "
                          "certificado.")
        .arg(ansi::toQString(host));
}

QString caUnreadableMessage(const QByteArray& caFile) {
    return QStringLiteral("Conexão recusada: o arquivo da autoridade certificadora de "
                          "[seguranca] ca= não pode ser lido: %1")
        .arg(QFile::decodeName(caFile));
}

QString handshakeFailedMessage(const QString& clientText) {
    return QStringLiteral("Conexão recusada: a negociação TLS com o servidor falhou (%1), e as "
                          "configurações ([seguranca]) não permitem conectar sem ela.")
        .arg(clientText);
}

QString clearAfterHandshakeMessage(const QString& clearText, const QString& handshakeText) {
    return QStringLiteral("%1 (sem TLS; antes, a negociação TLS falhou: %2)")
        .arg(clearText, handshakeText);
}

void setOptions(const MysqlClient& api, MYSQL* handle, const TlsSettings& settings, bool encrypt) {
    const my_bool yes = 1, no = 0;
    if (!encrypt) {
        api.options(handle, MYSQL_OPT_SSL_ENFORCE, &no);
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
        return;
    }
    // Asking for TLS costs nothing with a server that offers none: the client
    // sees that in the server's greeting and logs in in clear, unless it must
    // verify the certificate.
    api.options(handle, MYSQL_OPT_SSL_ENFORCE, &yes);
    if (settings.verifies()) {
        api.options(handle, MYSQL_OPT_SSL_CA, settings.caFile.constData());
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    } else {
        // Set, not left to the library: newer ones verify by default.
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
    }
}

bool mayRetryInClear(const TlsSettings& settings, unsigned errorCode) {
    return !settings.mustEncrypt() && errorCode == CR_SSL_CONNECTION_ERROR;
}

QString requiredFailure(const TlsSettings& settings, unsigned errorCode, const QString& clientText,
                        const QByteArray& host) {
    if (errorCode != CR_SSL_CONNECTION_ERROR)
        return clientText;
    // The client library says which check failed only in its text, worded
    // by OpenSSL, Schannel or itself.
    if (containsAny(clientText, {"does not support", "not supported by the server"}))
        return noTlsMessage();
    if (settings.verifies() &&
        containsAny(clientText,
                    {"Validation of SSL server certificate failed", "name does not match",
                     "principal name", "hostname mismatch", "host name mismatch"}))
        return nameMismatchMessage(host);
    if (settings.verifies() && containsAny(clientText, {"certificat", "trusted"}))
        return untrustedMessage(clientText);
    return handshakeFailedMessage(clientText);
}

bool isInsecureTransportRefusal(unsigned errorCode) {
    return errorCode == kSecureTransportRequired;
}

MYSQL* connect(const MysqlClient& api, const TlsSettings& settings, const QByteArray& host,
               const std::function<Attempt(bool encrypt)>& attempt) {
    if (settings.verifies() && !QFile(QFile::decodeName(settings.caFile)).open(QIODevice::ReadOnly))
        throw DatabaseError(caUnreadableMessage(settings.caFile));
    const Attempt encrypted = attempt(true);
    if (encrypted.handle) {
        // Without a CA to verify, the library logs in in clear to a server
        // that offers no TLS; nothing of the work has crossed yet.
        if (settings.mustEncrypt() && !api.get_ssl_cipher(encrypted.handle)) {
            api.close(encrypted.handle);
            throw DatabaseError(noTlsMessage());
        }
        return encrypted.handle;
    }
    if (mayRetryInClear(settings, encrypted.code)) {
        const Attempt clear = attempt(false);
        if (clear.handle)
            return clear.handle;
        // A server that takes no login in clear: the handshake is the cause.
        if (isInsecureTransportRefusal(clear.code))
            throw DatabaseError(encrypted.text, encrypted.code);
        // MariaDB's access denied may mean the same: both are told.
        if (clear.code == kAccessDenied)
            throw DatabaseError(clearAfterHandshakeMessage(clear.text, encrypted.text), clear.code);
        throw DatabaseError(clear.text, clear.code);
    }
    if (settings.mustEncrypt())
        throw DatabaseError(requiredFailure(settings, encrypted.code, encrypted.text, host),
                            encrypted.code);
    throw DatabaseError(encrypted.text, encrypted.code);
}

} // namespace tls
