// The install of a new version: written beside, swapped in, then the
// earlier version's leftovers removed (see installFiles in SetupFiles.h).
#include "app/SetupFiles.h"
#include "app/SetupFilesList.h"
#include "app/SetupFilesNative.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

namespace setupfiles {
using namespace detail;

namespace {
const QString kNew = QStringLiteral(".acerto-novo");
const QString kOld = QStringLiteral(".acerto-antigo");

// One file of an install: where it goes and how far it got.
struct Placing {
    QString relative;   // '/'-separated
    QString target;     // its place
    QByteArray oldHash; // the earlier version's, when there is one
    QByteArray newHash;
    bool copied = false;   // beside its place, under the new name
    bool setAside = false; // the earlier version under the old name
    bool placed = false;
};

// Puts back what a failed install changed, so the folder holds what it did.
void undo(QList<Placing>& files, const QStringList& madeFolders, const Rename& rename) {
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        Placing& f = files[i];
        if (f.placed && rename(f.target, f.target + kNew)) {
            f.placed = false;
            f.copied = true;
        }
        if (f.setAside && !f.placed && rename(f.target + kOld, f.target))
            f.setAside = false;
        if (f.copied && !f.placed &&
            native::removeIfUnchanged(f.target + kNew, f.newHash) == Outcome::Removed)
            f.copied = false;
    }
    for (qsizetype i = madeFolders.size() - 1; i >= 0; --i)
        QDir().rmdir(madeFolders[i]);
}

QString refusal(const QString& folder, const QString& relative, const QString& why) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(absolute(folder, relative)), why);
}
} // namespace

Install installFiles(const QString& folder, const QString& staging, const QStringList& names,
                     const QStringList& legacyNames, const Rename& renameFn) {
    const Rename rename = renameFn ? renameFn : Rename(native::renameEntry);
    Install result;
    QStringList madeFolders;
    std::function<void()> restoreList;
    auto fail = [&](QList<Placing>& files, const QString& why) {
        if (restoreList)
            restoreList();
        undo(files, madeFolders, rename);
        result.problem = why;
        return result;
    };
    QList<Placing> files;

    // The folder: made as a program folder when absent; never a link.
    switch (native::kindOf(folder)) {
    case Kind::Folder:
        break;
    case Kind::Missing: {
        QStringList absent;
        for (QString dir = QDir::cleanPath(folder); native::kindOf(dir) == Kind::Missing;) {
            absent.prepend(dir);
            const QString parent = QFileInfo(dir).path();
            if (parent == dir)
                break;
            dir = parent;
        }
        for (qsizetype i = 0; i < absent.size(); ++i) {
            const bool made =
                i == 0 ? native::makeProgramFolder(absent[i]) : QDir().mkdir(absent[i]);
            if (!made)
                return fail(files, QStringLiteral("A pasta %1 não pôde ser criada.")
                                       .arg(QDir::toNativeSeparators(absent[i])));
            madeFolders.append(absent[i]);
        }
        break;
    }
    default:
        result.problem = QStringLiteral("A pasta %1 é um link para outro lugar (link simbólico ou "
                                        "junção); o acerto não é instalado através de links.")
                             .arg(QDir::toNativeSeparators(folder));
        return result;
    }

    const std::optional<QList<Entry>> earlierList = readList(folder);
    const QList<Entry> earlier = earlierList.value_or(QList<Entry>());
    QMultiHash<QString, QByteArray> listed;
    for (const Entry& e : earlier)
        if (safeRelative(e.relative))
            listed.insert(key(e.relative), e.hash);
    // What an install that was cut off (a crash, a power cut) left beside
    // the files, listed as its own, goes first.
    for (const Entry& e : earlier) {
        const QString k = key(e.relative);
        if (safeRelative(e.relative) && (k.endsWith(kNew) || k.endsWith(kOld)) &&
            folderChain(folder, e.relative) == Along::Ok)
            native::removeIfUnchanged(absolute(folder, e.relative), e.hash);
    }
    QSet<QString> legacy;
    for (const QString& name : legacyNames)
        legacy.insert(key(name));

    // Each file is checked before anything is written.
    QSet<QString> installing;
    for (const QString& name : names) {
        const QString k = key(name);
        if (!safeRelative(name) || k == kIni || k == QLatin1String(kListName) ||
            installing.contains(k))
            return fail(
                files,
                QStringLiteral("Nome de arquivo inválido na lista da instalação: %1").arg(name));
        installing.insert(k);
        Placing f;
        f.relative = slashed(name);
        f.target = absolute(folder, name);
        const auto staged = native::sha256NoFollow(QDir(staging).filePath(f.relative));
        if (!staged)
            return fail(files, QStringLiteral("Falta o arquivo %1 no pacote da instalação.")
                                   .arg(windowsPath(name)));
        f.newHash = *staged;
        if (folderChain(folder, name) == Along::Refused)
            return fail(files, refusal(folder, name,
                                       QStringLiteral("o caminho passa por um link "
                                                      "ou por algo que não é pasta")));
        const Kind kind = native::kindOf(f.target);
        if (kind == Kind::File) {
            const auto hash = native::sha256NoFollow(f.target);
            const bool own = hash && (listed.values(k).contains(*hash) || legacy.contains(k));
            if (!own)
                return fail(files, refusal(folder, name,
                                           QStringLiteral("não foi gravado pela "
                                                          "instalação do acerto")));
            f.oldHash = *hash;
        } else if (kind != Kind::Missing) {
            return fail(files, refusal(folder, name, QStringLiteral("é um link ou não é arquivo")));
        }
        if (native::kindOf(f.target + kNew) != Kind::Missing ||
            native::kindOf(f.target + kOld) != Kind::Missing)
            return fail(files, refusal(folder, name + kOld,
                                       QStringLiteral("sobrou de uma instalação interrompida")));
        files.append(f);
    }

    // Until it ends, the list names every file the install may leave, each
    // under every content it may have, so that an install cut off midway is
    // still this one's to the next setup and to the uninstaller.
    QList<Entry> pending = earlier;
    for (const Placing& f : files) {
        pending.append({f.newHash, windowsPath(f.relative + kNew)});
        pending.append({f.newHash, windowsPath(f.relative)});
        if (!f.oldHash.isEmpty())
            pending.append({f.oldHash, windowsPath(f.relative + kOld)});
    }
    if (!saveList(folder, pending))
        return fail(files, QStringLiteral("A lista dos arquivos instalados (%1) não pôde ser "
                                          "gravada.")
                               .arg(QDir::toNativeSeparators(QDir(folder).filePath(kListName))));
    restoreList = [&] {
        if (earlierList)
            saveList(folder, earlier);
        else
            QFile::remove(QDir(folder).filePath(kListName));
    };

    // Written beside: a full disk or an unreadable package changes nothing.
    for (Placing& f : files) {
        const QStringList parts = f.relative.split('/');
        QString dir = folder;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            dir = QDir(dir).filePath(parts[i]);
            if (native::kindOf(dir) == Kind::Missing) {
                if (!QDir().mkdir(dir))
                    return fail(files, QStringLiteral("A pasta %1 não pôde ser criada.")
                                           .arg(QDir::toNativeSeparators(dir)));
                madeFolders.append(dir);
            } else if (native::kindOf(dir) != Kind::Folder) {
                return fail(files, refusal(folder, f.relative,
                                           QStringLiteral("o caminho passa "
                                                          "por um link")));
            }
        }
        const QString staged = QDir(staging).filePath(f.relative);
        const auto wanted = native::sha256NoFollow(staged);
        f.copied = QFile::copy(staged, f.target + kNew);
        const auto written = native::sha256NoFollow(f.target + kNew);
        if (!wanted || !f.copied || written != wanted) {
            if (f.copied && written)
                f.newHash = *written;
            return fail(files, refusal(folder, f.relative,
                                       QStringLiteral("não pôde ser gravado (disco cheio?)")));
        }
        f.newHash = *wanted;
    }

    // Put in place by renames; the first that fails undoes them all.
    for (Placing& f : files) {
        if (!f.oldHash.isEmpty()) {
            if (!rename(f.target, f.target + kOld))
                return fail(files, refusal(folder, f.relative, QStringLiteral("está em uso")));
            f.setAside = true;
        }
        if (!rename(f.target + kNew, f.target))
            return fail(files, refusal(folder, f.relative, QStringLiteral("não pôde ser trocado")));
        f.placed = true;
        f.copied = false;
    }

    // The new version is complete once its list is written.
    QList<Entry> list;
    for (const Placing& f : files)
        list.append({f.newHash, windowsPath(f.relative)});
    QList<Entry> leftovers;
    for (const Entry& e : earlier)
        if (safeRelative(e.relative) && !installing.contains(key(e.relative)))
            leftovers.append(e);
    if (!saveList(folder, list + leftovers))
        return fail(files, QStringLiteral("A lista dos arquivos instalados (%1) não pôde ser "
                                          "gravada.")
                               .arg(QDir::toNativeSeparators(QDir(folder).filePath(kListName))));
    result.complete = true;

    // Then the earlier version goes: what was set aside, and what the new
    // version no longer has. What is in use stays, listed.
    QList<Entry> stay;
    for (const Placing& f : files) {
        if (!f.setAside)
            continue;
        if (native::removeIfUnchanged(f.target + kOld, f.oldHash) == Outcome::InUse) {
            stay.append({f.oldHash, windowsPath(f.relative + kOld)});
            result.inUse.append(windowsPath(f.relative + kOld));
        }
    }
    QStringList places;
    for (const Entry& e : leftovers) {
        if (folderChain(folder, e.relative) != Along::Ok)
            continue;
        places.append(e.relative);
        switch (native::removeIfUnchanged(absolute(folder, e.relative), e.hash)) {
        case Outcome::InUse:
            stay.append(e);
            result.inUse.append(windowsPath(e.relative));
            break;
        case Outcome::Changed:
            result.changed.append(windowsPath(e.relative));
            break;
        default:
            break;
        }
    }
    removeEmptyFolders(folder, places);
    saveList(folder, list + stay);
    return result;
}

} // namespace setupfiles
