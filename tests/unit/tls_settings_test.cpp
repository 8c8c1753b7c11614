#include "app/TlsSettingsFile.h"
#include "data/KnownServers.h"
#include "data/LoginGate.h"
#include "data/PeerCertificate.h"
#include "data/TlsPolicy.h"

#include <QFile>
#include <QTemporaryDir>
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

namespace {
// impressao= as a technician types it (any case, colons or not, blanks),
// and chave_servidor= placed like ca=; a typed value that is no fingerprint
// is refused at start and matches no certificate.
TEST(TlsSettingsFile, ReadsTheFingerprintAndTheServerKey) {
    const QByteArray canonical = QByteArray("AA:").repeated(32).chopped(1);
    struct Case {
        QByteArray typed;
        bool valid;
        QByteArray stored;
    };
    QByteArray colons = canonical;
    const QByteArray bare = QByteArray(canonical).replace(":", "").toLower();
    const Case cases[] = {
        {"", true, ""},
        {colons, true, canonical},
        {bare, true, canonical},
        {"  " + bare.left(10) + " " + bare.mid(10) + " ", true, canonical},
        {bare.left(62), false, bare.left(62)}, // 31 pairs
        {bare.left(62) + "zz", false, bare.left(62) + "zz"},
        {"AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD", false,
         "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD"}, // SHA-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(isValidFingerprintSetting(c.typed), c.valid);
        const TlsSettings s = tlsSettingsFrom("", "", c.typed, "", "/opt/acerto");
        EXPECT_EQ(s.fingerprint, c.stored);
        // A pinned certificate means TLS.
        EXPECT_EQ(s.mustEncrypt(), !c.typed.isEmpty());
    }
#ifndef _WIN32
    EXPECT_EQ(tlsSettingsFrom("", "", "", "chave.pem", "/opt/acerto").serverKeyFile,
              "/opt/acerto/chave.pem");
    EXPECT_EQ(tlsSettingsFrom("", "", "", "/etc/k.pem", "/opt/acerto").serverKeyFile, "/etc/k.pem");
#endif
    EXPECT_TRUE(badFingerprintMessage("12:34").startsWith(
        "Valor inválido em [seguranca] impressao=12:34 no sistema_kuv.ini"));
}

// The file of known servers: one line per host and port, other lines kept,
// a changed fingerprint replaces its line, junk lines are ignored, and an
// unwritable place loses nothing and says so.
TEST(KnownServersFile, RemembersOneLinePerServer) {
    QTemporaryDir dir;
    const QString path = dir.filePath("acerto/servidores-conhecidos.txt");
    KnownServers known(path);
    EXPECT_EQ(known.fingerprintOf("10.0.0.5", "3306"), "");
    ASSERT_TRUE(known.remember("10.0.0.5", "3306", "AA:01"));
    ASSERT_TRUE(known.remember("servidor", "3306", "BB:02"));
    EXPECT_EQ(known.fingerprintOf("10.0.0.5", "3306"), "AA:01");
    EXPECT_EQ(known.fingerprintOf("10.0.0.5", "3307"), "");
    EXPECT_EQ(known.fingerprintOf("10.0.0.50", "3306"), "");
    ASSERT_TRUE(known.remember("10.0.0.5", "3306", "CC:03"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "servidor 3306 BB:02\n10.0.0.5 3306 CC:03\n");
    file.close();
    // A line a person broke is ignored, not taken for a server.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("10.0.0.9 3306\nlixo\n");
    file.close();
    EXPECT_EQ(known.fingerprintOf("10.0.0.9", "3306"), "");
    EXPECT_EQ(known.fingerprintOf("servidor", "3306"), "BB:02");
    // A file where a folder should be: not written, nothing thrown.
    QFile blocker(dir.filePath("bloqueio"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(KnownServers(dir.filePath("bloqueio/x.txt")).remember("h", "1", "AA"));
    EXPECT_FALSE(KnownServers({}).remember("h", "1", "AA"));
}

TEST(Fingerprint, Sha256OfACertificateInOpensslsForm) {
    const QByteArray fp = fingerprint::sha256Of("abc");
    EXPECT_EQ(fp, "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:"
                  "FF:61:F2:00:15:AD");
    EXPECT_EQ(fingerprint::normalized(fp.toLower()), fp);
}

// Each plugin a server may ask for: allowed only where it never reveals the
// password, refused naming it otherwise.
TEST(LoginGate, AllowsOnlyPluginsThatNeverRevealThePassword) {
    struct Case {
        QByteArray plugin;
        bool encrypted, keyKnown, allowed;
        const char* named;
    };
    const Case cases[] = {
        {"mysql_native_password", false, false, true, ""},
        {"client_ed25519", false, false, true, ""},
        {"caching_sha2_password", true, false, true, ""},
        {"caching_sha2_password", false, true, true, ""},
        {"caching_sha2_password", false, false, false,
         "(caching_sha2_password) numa conexão sem TLS"},
        {"sha256_password", false, false, false, "(sha256_password) numa conexão sem TLS"},
        {"sha256_password", true, false, true, ""},
        {"mysql_clear_password", true, true, false, "senha em texto claro (mysql_clear_password)"},
        {"dialog", true, true, false, "caixa de diálogo (dialog)"},
        {"mysql_old_password", true, true, false, "(mysql_old_password)"},
        {"", true, true, false, "(mysql_old_password)"},
        {"auth_gssapi_client", true, true, false, "não usa (auth_gssapi_client)"},
        {"mysql_native_passwordX", true, true, false, "(mysql_native_passwordX)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin.toStdString());
        const QString refusal = login::pluginRefusal(c.plugin, c.encrypted, c.keyKnown);
        EXPECT_EQ(refusal.isEmpty(), c.allowed);
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.named))) << refusal.toStdString();
    }
}

// A refusal the server sent before the TLS handshake, as the server said it.
TEST(TlsPolicy, ServerWordsWithoutTheClientLibrarysPreamble) {
    EXPECT_EQ(tls::serverWords("Received error packet before completion of TLS handshake. The "
                               "authenticity of the following error cannot be verified: 1040 - "
                               "Too many connections"),
              "Too many connections");
    EXPECT_EQ(tls::serverWords("Access denied for user 'root'"), "Access denied for user 'root'");
    // Nothing after the preamble: the client's text stays whole.
    const QString bare = "Received error packet before completion of TLS handshake.";
    EXPECT_EQ(tls::serverWords(bare), bare);
}
} // namespace
