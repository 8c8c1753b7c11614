#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <mysql.h>

struct MysqlClient;

// How the connection uses TLS. By default it encrypts whenever the server
// offers TLS, without checking the certificate (a pharmacy's server carries a
// self-made one), and connects in clear to a server without TLS.
struct TlsSettings {
    // Never connect in clear.
    bool required = false;
    // A CA file, as the client library opens it: the server's certificate and
    // name are verified against it, and TLS is required.
    QByteArray caFile;

    bool verifies() const { return !caFile.isEmpty(); }
    bool mustEncrypt() const { return required || verifies(); }
};

namespace tls {

// Refusals, in the operator's words.
QString noTlsMessage();
QString untrustedMessage(const QString& clientText);
QString nameMismatchMessage(const QByteArray& host);
QString caUnreadableMessage(const QByteArray& caFile);
QString handshakeFailedMessage(const QString& clientText);
// A login in clear refused after a failed handshake, with both texts.
QString clearAfterHandshakeMessage(const QString& clearText, const QString& handshakeText);

// Sets the TLS options of a fresh handle: TLS asked for when `encrypt`, and
// then the certificate checked only when the settings name a CA.
void setOptions(const MysqlClient& api, MYSQL* handle, const TlsSettings& settings, bool encrypt);

// Whether an encrypted attempt that failed with this client error may be
// made once more in clear: only a failed TLS handshake, and only when the
// settings allow clear text.
bool mayRetryInClear(const TlsSettings& settings, unsigned errorCode);

// The message of a failed encrypted attempt when the settings require TLS: a
// refusal saying why when the failure is TLS's, else the client's own text.
QString requiredFailure(const TlsSettings& settings, unsigned errorCode, const QString& clientText,
                        const QByteArray& host);

// True when the server said it refused a login in clear because it requires
// a secure transport (MySQL does; MariaDB denies access).
bool isInsecureTransportRefusal(unsigned errorCode);

// One login on a fresh handle: the handle when it succeeds, else the client's
// error (the handle then closed).
struct Attempt {
    MYSQL* handle = nullptr;
    unsigned code = 0;
    QString text;
};

// Logs in under the settings: encrypted when the server offers TLS; once
// more in clear after a failed handshake when that is allowed; refused with
// the reason when TLS is required and cannot be had. Throws DatabaseError.
MYSQL* connect(const MysqlClient& api, const TlsSettings& settings, const QByteArray& host,
               const std::function<Attempt(bool encrypt)>& attempt);

} // namespace tls
