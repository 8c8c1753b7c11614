#pragma once
// The list and the paths of the setup's install folder, shared by its
// check, removal and install (SetupFiles.cpp, SetupFilesInstall.cpp).
#include "app/SetupFilesNative.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace setupfiles::detail {
using native::Kind;
using native::Outcome;

inline const QString kIni = QStringLiteral("sistema_kuv.ini");

QString slashed(const QString& relative);
// Windows compares file names without regard to case.
QString key(const QString& relative);
QString windowsPath(const QString& relative);
QString absolute(const QString& folder, const QString& relative);

struct Entry {
    QByteArray hash;
    QString relative; // as written, '\\'-separated
};

// The list: one "<sha256>  <relative path>" a line, '#' starting a comment.
// Nothing when the list is absent, unreadable or a link.
std::optional<QList<Entry>> readList(const QString& folder);
bool saveList(const QString& folder, const QList<Entry>& entries);

enum class Along { Ok, Missing, Refused };

// Whether every folder on the way from `folder` to `relative` is a real
// folder: Missing when one is absent, Refused when one is a link or no
// folder. The folder itself must not be a link either.
Along folderChain(const QString& folder, const QString& relative);

// Removes the folders of `relatives` that are left empty; never a link.
void removeEmptyFolders(const QString& folder, const QStringList& relatives);

} // namespace setupfiles::detail
