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
    // The certificate's SHA-256 fingerprint the technician typed
    // ([seguranca] impressao=), normalized; pins the certificate from the
    // first connection on, and TLS is then required. A value that is not a
    // fingerprint is kept as typed and matches no certificate.
    QByteArray fingerprint;
    // The server's RSA public key (PEM), as the client library opens it:
    // lets caching_sha2_password and sha256_password log in without TLS.
    QByteArray serverKeyFile;
    // The file of servers met over TLS (KnownServers); empty remembers none.
    QString knownServersFile;

    bool verifies() const { return !caFile.isEmpty(); }
    bool mustEncrypt() const { return required || verifies() || !fingerprint.isEmpty(); }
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
QString serverKeyUnreadableMessage(const QByteArray& keyFile);
// A server once met over TLS that now offers none, or whose handshake fails.
QString noLongerTlsMessage(const QByteArray& host, const QString& knownFile);
// A certificate other than the remembered or the typed one.
QString certificateChangedMessage(const QByteArray& host, const QByteArray& expected,
                                  const QByteArray& seen, const QString& knownFile, bool typed);
// A server refusal that arrived before the TLS handshake, as the server said
// it: the client library prefixes it with an English warning.
QString serverWords(const QString& clientText);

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

// What one login may do, decided before it starts; the login gate
// (LoginGate) holds the server to it between the greeting and the password.
struct LoginRules {
    // TLS asked for.
    bool encrypt = true;
    // No login at all unless TLS is negotiated.
    bool mustEncrypt = false;
    // The certificate's fingerprint the server must present; empty for any.
    QByteArray fingerprint;
    // Where `fingerprint` comes from: typed in the settings, or remembered.
    bool typedFingerprint = false;
    // The server's public key is known (caching_sha2_password without TLS).
    bool serverKeyKnown = false;
    QByteArray host;
    QString knownFile;
};

// One login on a fresh handle: the handle when it succeeds, else the client's
// error (the handle then closed); `refusal`, when set, is the gate's own
// reason and replaces the client's text.
struct Attempt {
    MYSQL* handle = nullptr;
    unsigned code = 0;
    QString text;
    QString refusal;
    // The fingerprint of the certificate the server presented, when TLS was
    // negotiated.
    QByteArray fingerprint;
};

// Logs in under the settings: encrypted when the server offers TLS; once
// more in clear after a failed handshake when that is allowed (a server never
// met over TLS, no setting that requires it); refused with the reason when
// TLS is required and cannot be had. The first certificate of a server is
// remembered; a later one must match it. Throws DatabaseError.
MYSQL* connect(const MysqlClient& api, const TlsSettings& settings, const QByteArray& host,
               const QByteArray& port, const std::function<Attempt(const LoginRules&)>& attempt);

} // namespace tls
