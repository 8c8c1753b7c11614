#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// The setup program's record of what it installed: a list in the install
// folder of every file it wrote with its SHA-256, so that it never
// overwrites nor removes a file that another program (the sales system, in
// whose folder the program is often put) keeps there. A path of the list is
// taken only inside the folder and never through a link: any link (on
// Windows any reparse point: symbolic link, junction) along it refuses it.
namespace setupfiles {

// The list's file name in the install folder.
inline constexpr char kListName[] = "acerto-arquivos.txt";
// The uninstaller stays while any of the install's files stays.
inline constexpr char kUninstaller[] = "uninstall.exe";

// Whether `relative` names a place inside the folder: not empty, not
// absolute, no drive, stream or device, no "." or ".." component.
bool safeRelative(const QString& relative);

// The entries of `folder` (relative, '\\'-separated) that no acerto install
// wrote: not on the folder's list or changed since, and every link, apart
// from the settings file and the list itself. `legacyNames` are taken as
// acerto's own too: the files of an earlier setup that kept no list. Sorted;
// empty for a missing or empty folder.
QStringList foreignFiles(const QString& folder, const QStringList& legacyNames = {});

// Writes the list of `folder` for `names` (relative paths), each file's
// SHA-256 as it is now; names of absent files are left out.
bool writeList(const QString& folder, const QStringList& names);

struct Removal {
    int removed = 0;
    QStringList changed; // listed, but no longer holding what was written: left
    QStringList inUse;   // could not be removed: left, and still listed
    QStringList refused; // outside the folder or through a link: left
};

// Removes the listed files of `folder` that still hold what was written,
// then their folders that are left empty. The list keeps the files that
// could not be removed, and then the uninstaller too; it goes when nothing
// of the install is left. Files not on the list are never touched.
Removal removeListed(const QString& folder);

// Renames a file or link to a name that does not exist (replaceable in tests).
using Rename = std::function<bool(const QString& from, const QString& to)>;

struct Install {
    bool complete = false; // false: the folder holds what it held before
    QString problem;       // why not
    QStringList inUse;     // the earlier version's files that stay, still listed
    QStringList changed;   // the earlier version's files changed since: left, unlisted
};

// Installs the files `names` (relative paths) of `staging` into `folder`:
// each is first copied beside its place, then all are put in place by
// renames, undone if one fails; only then is the list written, and the
// earlier version's files that the new one lacks are removed by their list.
// An existing file is replaced only when it is the earlier install's own:
// listed and unchanged, or, in `legacyNames`, of an earlier setup without a
// list. A folder that does not exist is made with the access of a program
// folder.
Install installFiles(const QString& folder, const QString& staging, const QStringList& names,
                     const QStringList& legacyNames = {}, const Rename& rename = {});

// The programs running from `folder`, but its uninstaller.
QStringList runningPrograms(const QString& folder);

// acerto-senha --conferir-pasta FOLDER MESSAGE [NAMES]: 0 when the setup may
// write into FOLDER, 3 with the reason in MESSAGE when it holds another
// program's files. NAMES: a file of legacy names, one a line.
// acerto-senha --em-uso FOLDER MESSAGE: 0, or 2 with the programs running
// from FOLDER in MESSAGE.
// acerto-senha --instalar FOLDER STAGING NAMES MESSAGE [LEGACY]: installs;
// 0 done (MESSAGE: what of the earlier version stays), 2 nothing changed
// (MESSAGE: why).
// acerto-senha --gravar-lista FOLDER NAMES: writes the list; 0 or 1.
// acerto-senha --remover FOLDER MESSAGE: removes by the list; MESSAGE says
// what stays. 0, 2 when files in use stay (the list and the uninstaller
// too), 1 when there is no list.
// MESSAGE files are UTF-16LE with a byte-order mark, one line a statement,
// as the setup reads them.
int runSetupFiles(int argc, char** argv);

} // namespace setupfiles
