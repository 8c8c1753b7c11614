#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The file system as the setup's helper must see it: never through a link.
// On Windows a link is any reparse point (symbolic link, junction, mount
// point); elsewhere a symbolic link.
namespace setupfiles::native {

enum class Kind { Missing, File, Folder, Link, Other };

// What `path` itself is, its last component not followed.
Kind kindOf(const QString& path);

enum class Outcome { Removed, Changed, InUse, Refused, Missing };

// Removes the file `path` when it still holds `sha256` (hex, lower case).
// The file is opened without following a link and, on Windows, removed
// through the same handle, so what was checked is what goes. InUse: it
// could not be opened for removal or removed (held open, running, locked).
Outcome removeIfUnchanged(const QString& path, const QByteArray& sha256);

// The SHA-256 (hex) of the regular file `path`, never through a link.
std::optional<QByteArray> sha256NoFollow(const QString& path);

// Renames `from` to `to`, which must not exist; links are renamed, never
// followed.
bool renameEntry(const QString& from, const QString& to);

// Makes the folder `path` (whose parent exists) with the access of a program
// folder: everyone reads and runs, only administrators and the system write.
bool makeProgramFolder(const QString& path);

// The programs running from inside `folder` (their full paths).
QStringList runningFrom(const QString& folder);

} // namespace setupfiles::native
