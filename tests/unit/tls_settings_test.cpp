#include "app/TlsSettingsFile.h"
#include "data/TlsPolicy.h"

#include <gtest/gtest.h>

namespace {
// What the [seguranca] section turns into: the mode, read without regard to
// case, a typing error taken as the strict mode, and a relative CA found in
// the settings file's folder.
TEST(TlsSettingsFile, ReadsTheModeAndPlacesTheCa) {
    struct Case {
        QByteArray tls, ca;
        bool known, required;
        QByteArray caFile;
    };
#ifdef _WIN32
    const std::filesystem::path folder = L"C:\\Program Files\\acerto";
    const QByteArray inFolder = "C:\\Program Files\\acerto\\";
    const QByteArray absolute = "D:\\ssl\\farmacia-ca.pem";
#else
    const std::filesystem::path folder = "/opt/acerto";
    const QByteArray inFolder = "/opt/acerto/";
    const QByteArray absolute = "/etc/ssl/farmacia-ca.pem";
#endif
    const Case cases[] = {
        {"", "", true, false, ""},
        {"exigir", "", true, true, ""},
        {"EXIGIR", "", true, true, ""},
        {"preferir", "", true, false, ""},
        {"exige", "", false, true, ""},
        {"", "ca.pem", true, false, inFolder + "ca.pem"},
        {"", absolute, true, false, absolute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tls.toStdString() + " " + c.ca.toStdString());
        EXPECT_EQ(isKnownTlsMode(c.tls), c.known);
        const TlsSettings s = tlsSettingsFrom(c.tls, c.ca, folder);
        EXPECT_EQ(s.required, c.required);
        EXPECT_EQ(s.caFile, c.caFile);
        // A CA always means TLS, verified.
        EXPECT_EQ(s.mustEncrypt(), c.required || !c.ca.isEmpty());
    }
    EXPECT_EQ(unknownTlsModeMessage("exige"),
              QStringLiteral("Valor desconhecido em [seguranca] tls=exige no sistema_kuv.ini: use "
                             "exigir, ou deixe em branco. Até que seja corrigido, o acerto só se "
                             "conecta com TLS."));
}

// Only a failed handshake is retried in clear, and never when the settings
// require TLS; a refusal under required TLS names its reason.
TEST(TlsPolicy, RetriesInClearOnlyAfterAHandshakeTheSettingsMayDoWithout) {
    TlsSettings lax, strict, verified;
    strict.required = true;
    verified.caFile = "/ca.pem";
    EXPECT_TRUE(tls::mayRetryInClear(lax, 2026));
    EXPECT_FALSE(tls::mayRetryInClear(lax, 1045));
    EXPECT_FALSE(tls::mayRetryInClear(lax, 2003));
    EXPECT_FALSE(tls::mayRetryInClear(strict, 2026));
    EXPECT_FALSE(tls::mayRetryInClear(verified, 2026));

    struct Case {
        const TlsSettings& settings;
        unsigned code;
        QString text, expected;
    };
    const QString denied = "Access denied for user 'root'@'10.0.0.5' (using password: YES)";
    const Case cases[] = {
        {strict, 1045, denied, denied},
        {verified, 2026, "TLS/SSL error: SSL is required, but the server does not support it",
         tls::noTlsMessage()},
        {verified, 2026, "TLS/SSL error: Validation of SSL server certificate failed",
         tls::nameMismatchMessage("servidor")},
        {verified, 2026, "TLS/SSL error: unable to get local issuer certificate",
         tls::untrustedMessage("TLS/SSL error: unable to get local issuer certificate")},
        {verified, 2026,
         "SSL connection error: The certificate chain was issued by an authority "
         "that is not trusted.",
         tls::untrustedMessage("SSL connection error: The certificate chain was issued by an "
                               "authority that is not trusted.")},
        {strict, 2026, "TLS/SSL error: tlsv1 alert internal error",
         tls::handshakeFailedMessage("TLS/SSL error: tlsv1 alert internal error")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tls::requiredFailure(c.settings, c.code, c.text, "servidor"), c.expected)
            << c.text.toStdString();
    EXPECT_EQ(
        tls::noTlsMessage(),
        QStringLiteral("Conexão recusada: o servidor não oferece TLS (conexão criptografada), "
                       "e as configurações ([seguranca]) não permitem conectar sem ele."));
}
} // namespace
