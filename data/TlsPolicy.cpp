/*
 * Decides whether a login may go on with or without TLS, and words the refusals for the operator.
 * connect() checks the files the settings name, merges the settings with the fingerprint
 * remembered for the host and port into LoginRules, and hands those to the caller's `attempt`. A
 * handle then passes a last cipher check and may update the remembered fingerprint; a failure
 * leads to one attempt in clear or to a DatabaseError. connect() sets no option on a handle
 * itself: setOptions() does that, on a handle not yet connected.
 */
#include "data/TlsPolicy.h"

#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/KnownServers.h"
#include "data/MysqlClient.h"

#include <QDir>
#include <QFile>
#include <errmsg.h>

namespace tls {
namespace {
// MySQL's refusal of a login in clear under require_secure_transport;
// MariaDB answers it with access denied.
constexpr unsigned kSecureTransportRequired = 3159;
// Also the plain answer to a wrong user or password, so connect() cannot read it as a demand for
// TLS alone.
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

QString serverKeyUnreadableMessage(const QByteArray& keyFile) {
    return QStringLiteral("Conexão recusada: o arquivo da chave pública do servidor de "
                          "[seguranca] chave_servidor= não pode ser lido: %1")
        .arg(QFile::decodeName(keyFile));
}

// The host fills both %1 places. The arg() taking several values fills them in one pass, so a '%2'
// inside a host or path stays as text.
QString noLongerTlsMessage(const QByteArray& host, const QString& knownFile) {
    return QStringLiteral(
               "Conexão recusada: o servidor %1 já se conectou com TLS (conexão criptografada) e "
               "agora não o oferece ou não completa a negociação. Pode ser outra máquina se "
               "passando pelo servidor: a senha não foi enviada. Se o servidor foi trocado ou "
               "reconfigurado de propósito, apague a linha de %1 no arquivo %2 e abra o acerto "
               "de novo.")
        .arg(ansi::toQString(host), QDir::toNativeSeparators(knownFile));
}

QString certificateChangedMessage(const QByteArray& host, const QByteArray& expected,
                                  const QByteArray& seen, const QString& knownFile, bool typed) {
    // An empty `seen` means no fingerprint was obtained; the message says so instead of showing
    // nothing after its label.
    const QString shown =
        seen.isEmpty() ? QStringLiteral("(não pôde ser lida)") : QString::fromLatin1(seen);
    // The two cases differ in the remedy: a typed fingerprint is corrected in the settings, a
    // remembered one by deleting its line, so `knownFile` is used only for the latter.
    if (typed)
        return QStringLiteral("Conexão recusada: o certificado do servidor %1 não tem a impressão "
                              "digital de [seguranca] impressao= no sistema_kuv.ini.\n"
                              "Esperada: %2\nApresentada: %3\nPode ser outra máquina se "
                              "passando pelo servidor: a senha não foi enviada. Se o servidor "
                              "recebeu um certificado novo de propósito, corrija impressao=.")
            .arg(ansi::toQString(host), QString::fromLatin1(expected), shown);
    return QStringLiteral("Conexão recusada: o certificado do servidor %1 mudou.\n"
                          "Conhecido: %2\nApresentado agora: %3\nPode ser outra máquina se "
                          "passando pelo servidor: a senha não foi enviada. Se o servidor "
                          "recebeu um certificado novo de propósito (confira a impressão digital "
                          "no próprio servidor), apague a linha de %1 no arquivo %4 e abra o "
                          "acerto de novo.")
        .arg(ansi::toQString(host), QString::fromLatin1(expected), shown,
             QDir::toNativeSeparators(knownFile));
}

QString serverWords(const QString& clientText) {
    static const QLatin1String kPreamble("Received error packet before completion of TLS "
                                         "handshake.");
    if (!clientText.startsWith(kPreamble))
        return clientText;
    // "... cannot be verified: 1040 - Too many connections"
    QString words = clientText.section(QLatin1String("verified: "), 1);
    // For the text above, `words` is "1040 - Too many connections": the dash is at 4, "1040" reads
    // as a number, and mid(7) leaves "Too many connections". Words before a dash that are not a
    // number give 0 and are kept.
    const qsizetype dash = words.indexOf(QLatin1String(" - "));
    if (dash > 0 && words.left(dash).toUInt() > 0)
        words = words.mid(dash + 3);
    // Without "verified: " in the text, section() gives nothing, and the operator gets the
    // client's whole text rather than an empty one.
    return words.trimmed().isEmpty() ? clientText : words.trimmed();
}

void setOptions(const MysqlClient& api, MYSQL* handle, const TlsSettings& settings, bool encrypt) {
    const my_bool yes = 1, no = 0;
    // Verification is switched off along with enforcement: a library that verifies by default
    // could otherwise still insist on TLS in an attempt meant to be clear.
    if (!encrypt) {
        api.options(handle, MYSQL_OPT_SSL_ENFORCE, &no);
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
        return;
    }
    // Asking for TLS costs nothing with a server that offers none: the client
    // sees that in the server's greeting and logs in in clear, unless it must
    // verify the certificate.
    api.options(handle, MYSQL_OPT_SSL_ENFORCE, &yes);
    // Only a CA file turns the library's verification on. A typed fingerprint does not: it travels
    // in LoginRules and is compared outside these options.
    if (settings.verifies()) {
        api.options(handle, MYSQL_OPT_SSL_CA, settings.caFile.constData());
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    } else {
        // Set, not left to the library: newer ones verify by default.
        api.options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
    }
}

// Knows the settings only; connect() must also see that no fingerprint is remembered before it
// retries.
bool mayRetryInClear(const TlsSettings& settings, unsigned errorCode) {
    return !settings.mustEncrypt() && errorCode == CR_SSL_CONNECTION_ERROR;
}

QString requiredFailure(const TlsSettings& settings, unsigned errorCode, const QString& clientText,
                        const QByteArray& host) {
    // Failures that are not TLS's, such as a wrong password, keep the client's words even when TLS
    // is required.
    if (errorCode != CR_SSL_CONNECTION_ERROR)
        return clientText;
    // The client library says which check failed only in its text, worded
    // by OpenSSL, Schannel or itself.
    if (containsAny(clientText, {"does not support", "not supported by the server"}))
        return noTlsMessage();
    // Must come before the next test: "Validation of SSL server certificate failed" also contains
    // "certificat" and would be told as an untrusted authority instead of a wrong name.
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

namespace {
// Opening the file is the whole test, and the temporary QFile closes it at once. The content is
// not looked at.
bool readable(const QByteArray& clientPath) {
    return QFile(QFile::decodeName(clientPath)).open(QIODevice::ReadOnly);
}
} // namespace

MYSQL* connect(const MysqlClient& api, const TlsSettings& settings, const QByteArray& host,
               const QByteArray& port, const std::function<Attempt(const LoginRules&)>& attempt) {
    // Both files are tried before the first attempt, so a wrong path is reported by name without a
    // connection being opened.
    if (settings.verifies() && !readable(settings.caFile))
        throw DatabaseError(caUnreadableMessage(settings.caFile));
    if (!settings.serverKeyFile.isEmpty() && !readable(settings.serverKeyFile))
        throw DatabaseError(serverKeyUnreadableMessage(settings.serverKeyFile));
    KnownServers known(settings.knownServersFile);
    // Empty stands for a server not yet met over TLS; the tests below rely on that.
    const QByteArray remembered = known.fingerprintOf(host, port);
    LoginRules rules;
    rules.host = host;
    rules.knownFile = known.path();
    rules.serverKeyKnown = !settings.serverKeyFile.isEmpty();
    rules.typedFingerprint = !settings.fingerprint.isEmpty();
    // The typed fingerprint wins over the remembered one. With A remembered and B typed, the rules
    // carry B, and a successful login presenting B replaces A in the file below.
    rules.fingerprint = rules.typedFingerprint ? settings.fingerprint : remembered;
    // Once TLS, always TLS: a server met over TLS is never logged in to in
    // clear.
    rules.mustEncrypt = settings.mustEncrypt() || !remembered.isEmpty();

    const Attempt encrypted = attempt(rules);
    if (encrypted.handle) {
        // The gate refused any login in clear that the rules forbid.
        if (rules.mustEncrypt && !api.get_ssl_cipher(encrypted.handle)) {
            // The handle belongs to this function until it is returned, so it is closed before the
            // throw.
            api.close(encrypted.handle);
            throw DatabaseError(noTlsMessage());
        }
        // A login in clear brings no fingerprint and leaves the file alone, as does a certificate
        // already remembered.
        if (!encrypted.fingerprint.isEmpty() && encrypted.fingerprint != remembered)
            known.remember(host, port, encrypted.fingerprint);
        return encrypted.handle;
    }
    // Stands before the retry, so a refusal by the gate ends the login whatever its code and is
    // never followed by an attempt in clear.
    if (!encrypted.refusal.isEmpty())
        throw DatabaseError(encrypted.refusal, encrypted.code);
    if (remembered.isEmpty() && mayRetryInClear(settings, encrypted.code)) {
        // Only `encrypt` needs changing: reaching this point means that `mustEncrypt` is already
        // false and `fingerprint` empty, as neither the settings nor a remembered certificate asks
        // for TLS.
        LoginRules clearRules = rules;
        clearRules.encrypt = false;
        const Attempt clear = attempt(clearRules);
        if (clear.handle)
            return clear.handle;
        if (!clear.refusal.isEmpty())
            throw DatabaseError(clear.refusal, clear.code);
        // A server that takes no login in clear: the handshake is the cause.
        if (isInsecureTransportRefusal(clear.code))
            throw DatabaseError(encrypted.text, encrypted.code);
        // MariaDB's access denied may mean the same: both are told.
        if (clear.code == kAccessDenied)
            throw DatabaseError(clearAfterHandshakeMessage(clear.text, encrypted.text), clear.code);
        // Other failures in clear, such as an unknown database, are told alone: the login got past
        // the handshake trouble, which is not their cause.
        throw DatabaseError(clear.text, clear.code);
    }
    // Here the remembered certificate forbids the retry, while neither `required` nor a CA file is
    // set. With either of those, requiredFailure() below words the refusal.
    if (!remembered.isEmpty() && !settings.required && !settings.verifies() &&
        encrypted.code == CR_SSL_CONNECTION_ERROR)
        throw DatabaseError(noLongerTlsMessage(host, known.path()), encrypted.code);
    if (rules.mustEncrypt)
        throw DatabaseError(requiredFailure(settings, encrypted.code, encrypted.text, host),
                            encrypted.code);
    // Reached only when nothing demands TLS and the failure was not a handshake's, since that case
    // was retried above; the client's text and code pass unchanged.
    throw DatabaseError(encrypted.text, encrypted.code);
}

} // namespace tls
