#include "app/Startup.h"

#include "InstallSettings.h"
#include "app/CriptoSenha.h"
#include "app/IniFile.h"
#include "app/IniText.h"
#include "app/NativePath.h"
#include "app/TlsSettingsFile.h"
#include "app/WinProfile.h"
#include "data/Ansi.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/MessageBox.h"
#include "data/UDM.h"

#include <QFile>
#include <QStandardPaths>

QByteArray installFallbackPassword() {
    return QByteArray(install::kFallbackPassword);
}

ConnectionDefaults installConnectionDefaults() {
    return {installFallbackPassword(), install::kConnectTimeoutSeconds};
}

std::filesystem::path settingsPath() {
    return executableDir() / "sistema_kuv.ini";
}

void warnOfMisreadEncoding(const std::filesystem::path& iniPath) {
    // The reader has refused a file over the cap already.
    QByteArray content;
    readFileBytes(iniPath, IniFile::kMaxFileSize, content);
    const QString message = iniMisreadMessage(
        iniMisread({content.constData(), size_t(content.size())}), displayName(iniPath));
    // No owner: the window is not on the screen yet.
    if (!message.isEmpty())
        showAtencao(nullptr, message);
}

std::filesystem::path defaultJournalFolder() {
#ifdef _WIN32
    // %LOCALAPPDATA%: the user's own, never roaming to other machines.
    const std::filesystem::path base =
        nativePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#else
    // $XDG_STATE_HOME when it is an absolute path, as the XDG rules say.
    std::filesystem::path base(qgetenv("XDG_STATE_HOME").toStdString());
    if (!base.is_absolute())
        base = std::filesystem::path(qgetenv("HOME").toStdString()) / ".local" / "state";
#endif
    return base / "acerto" / "diario";
}

QString knownServersPath() {
    const std::filesystem::path file =
        defaultJournalFolder().parent_path() / "servidores-conhecidos.txt";
#ifdef _WIN32
    return QString::fromStdWString(file.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
#endif
}

std::filesystem::path journalFolderSetting(const QByteArray& value) {
#ifdef _WIN32
    std::filesystem::path folder = nativePath(ansi::toQString(value));
#else
    std::filesystem::path folder(value.toStdString());
#endif
    return folder.is_absolute() ? folder : executableDir() / folder;
}

void configureFromSettings(TDM& dm, QByteArray& codLogica, const std::filesystem::path& iniPath) {
#ifdef _WIN32
    const WinProfile ini(iniPath);
#else
    const IniFile ini(iniPath);
#endif
    warnOfMisreadEncoding(iniPath);
    dm.Conexao.setDatabase(ini.readString("ip", "database"));
    dm.Conexao.setHost(ini.readString("ip", "local"));
    codLogica = ini.readString("FilialMatriz", "CodLogica");
    // A folder chosen in the settings (a shared one, say) must exist.
    const QByteArray pasta = ini.readString("diario", "pasta");
    if (!ansi::trimmed(pasta).isEmpty())
        dm.Diario.setFolder(journalFolderSetting(ansi::trimmed(pasta)), false);
    const QByteArray senha = ini.readString("ip", "senha");
    // A senha that does not unscramble leaves the password as it stood: the
    // fallback password, the connection's initial one.
    if (!ansi::trimmed(senha).isEmpty())
        dm.Conexao.setPassword(CriptoSenha("D", senha, install::kScrambleKey));
    else
        dm.Conexao.setPassword(install::kFallbackPassword);
    const QByteArray tls = ini.readString("seguranca", "tls");
    const QByteArray impressao = ini.readString("seguranca", "impressao");
    TlsSettings settings =
        tlsSettingsFrom(tls, ini.readString("seguranca", "ca"), impressao,
                        ini.readString("seguranca", "chave_servidor"), iniPath.parent_path());
    settings.knownServersFile = knownServersPath();
    dm.Conexao.setTls(settings);
    if (!isKnownTlsMode(tls))
        throw AppError(unknownTlsModeMessage(tls));
    if (!isValidFingerprintSetting(impressao))
        throw AppError(badFingerprintMessage(impressao));
    // Statements an earlier run sent without living to see the answer are
    // settled as soon as the server is there (or at the first search or
    // apply); what fails here is told by the next apply.
    dm.Diario.loadUnsettled();
    dm.Conexao.connect();
    try {
        dm.SettleJournal();
    } catch (const AppError&) {
    }
}

std::function<void(QByteArray& codLogica)> windowStartup(const QString& iniPath) {
    return [iniPath](QByteArray& codLogica) {
        configureFromSettings(*DM, codLogica,
                              iniPath.isEmpty() ? settingsPath() : nativePath(iniPath));
    };
}
