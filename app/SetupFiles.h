#pragma once
#include <QString>
#include <QStringList>

// The setup program's record of what it installed: a list in the install
// folder of every file it wrote with its SHA-256, so that it never
// overwrites nor removes a file that another program (the sales system, in
// whose folder the program is often put) keeps there.
namespace setupfiles {

// The list's file name in the install folder.
inline constexpr char kListName[] = "acerto-arquivos.txt";

// The files of `folder` (relative, '\\'-separated) that no acerto install
// wrote: not on the folder's list or changed since, apart from the settings
// file and the list itself. `legacyNames` are taken as acerto's own too: the
// files of an earlier setup that kept no list. Sorted; empty for a missing
// or empty folder.
QStringList foreignFiles(const QString& folder, const QStringList& legacyNames = {});

// Writes the list of `folder` for `names` (relative paths), each file's
// SHA-256 as it is now; names of absent files are left out.
bool writeList(const QString& folder, const QStringList& names);

struct Removal {
    int removed = 0;
    QStringList kept; // listed, but no longer holding what was written
};

// Removes the listed files of `folder` that still hold what was written,
// then their folders that are left empty, then the list. Files not on the
// list are never touched.
Removal removeListed(const QString& folder);

// acerto-senha --conferir-pasta FOLDER MESSAGE [NAMES]: 0 when the setup may
// write into FOLDER, 3 with the reason in MESSAGE when it holds another
// program's files. NAMES: a file of legacy names, one a line.
// acerto-senha --gravar-lista FOLDER NAMES: writes the list; 0 or 1.
// acerto-senha --remover FOLDER MESSAGE: removes by the list; MESSAGE gets
// the files kept, one a line. 0, or 1 when the list cannot be read.
// MESSAGE files are UTF-16LE with a byte-order mark, as the setup reads them.
int runSetupFiles(int argc, char** argv);

} // namespace setupfiles
