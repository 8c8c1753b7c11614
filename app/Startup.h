#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>

class TDM;
struct ConnectionDefaults;

// The installation's fallback password (the generated header is private to
// the library).
QByteArray installFallbackPassword();
// The installation's fallback password and connect time-out, for the data
// module's connection.
ConnectionDefaults installConnectionDefaults();

// Path of the settings file: beside the running executable, never the
// current directory. On Linux the folder is taken as bytes.
std::filesystem::path settingsPath();

// When Windows' reader loses what the settings file says for its encoding
// (iniMisread), tells the operator in an "Atenção" box; what is read stays
// the same.
void warnOfMisreadEncoding(const std::filesystem::path& iniPath);

// The user's own journal folder: %LOCALAPPDATA%\acerto\diario on Windows,
// $XDG_STATE_HOME/acerto/diario (~/.local/state/acerto/diario) elsewhere.
std::filesystem::path defaultJournalFolder();
// The servers met over TLS and their certificates' fingerprints, beside the
// journal's default folder: servidores-conhecidos.txt.
QString knownServersPath();
// The journal folder a setting names, relative ones under the executable's.
std::filesystem::path journalFolderSetting(const QByteArray& value);

// Reads the settings file, warns of an encoding that Windows misreads,
// configures the connection of `dm`, keeps the branch code and the journal
// folder, and opens the connection. The first error stops it; what was
// stored before stays stored.
void configureFromSettings(TDM& dm, QByteArray& codLogica, const std::filesystem::path& iniPath);

// The correction window's start-up over the data module `DM`: the settings
// file beside the executable, or `iniPath` when given.
std::function<void(QByteArray& codLogica)> windowStartup(const QString& iniPath = {});
