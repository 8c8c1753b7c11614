/*
 * Compares an install folder with the hash list kept inside it, in both directions: from the disk
 * to the list to report what the list does not account for, and from the list to the disk to
 * remove what it names. Listed paths are compared in the form key() gives and reach the disk
 * through absolute(). safeRelative judges only the text of a path, while folderChain looks at the
 * folders on disk, so the text check comes first. Nothing is kept in memory between calls; the
 * list file is the only state, and the helpers in detail serve the install code too.
 */
#include "app/SetupFiles.h"

#include "app/SetupFilesList.h"
#include "app/SetupFilesNative.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <optional>

namespace setupfiles {
namespace detail {
QString slashed(const QString& relative) {
    return QString(relative).replace('\\', '/');
}

// Both separators and letter cases fold into one form: "Bin\A.DLL" and "bin/a.dll" give the same
// key. Names compared with a key must already be lower case with '/'.
QString key(const QString& relative) {
    return slashed(relative).toLower();
}

QString windowsPath(const QString& relative) {
    return QString(relative).replace('/', '\\');
}

// QDir::filePath returns an absolute argument unchanged, so a path from the list must be checked
// first or it could lead out of the folder.
QString absolute(const QString& folder, const QString& relative) {
    return QDir(folder).filePath(slashed(relative));
}

// No value means there is no usable list, while a list without valid lines gives an empty one;
// removeListed treats the two differently.
std::optional<QList<Entry>> readList(const QString& folder) {
    const QString path = QDir(folder).filePath(kListName);
    // The kind is checked before opening because QFile would follow a link.
    if (native::kindOf(path) != Kind::File)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    QList<Entry> entries;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // The first double blank must stand right after 64 hash characters, which makes the path
        // start at 66. Later double blanks in the path do no harm. A line that does not fit is
        // skipped and the rest is still read.
        if (line.isEmpty() || line.startsWith('#') || line.indexOf("  ") != 64)
            continue;
        const QByteArray hash = line.left(64).toLower();
        if (!hex.match(QString::fromLatin1(hash)).hasMatch())
            continue;
        entries.append({hash, QString::fromUtf8(line.mid(66))});
    }
    return entries;
}

bool saveList(const QString& folder, const QList<Entry>& entries) {
    QByteArray text = "# Arquivos gravados pela instalação do acerto (SHA-256). A desinstalação "
                      "remove só estes, e só se não mudaram.\r\n";
    for (const Entry& e : entries)
        text += e.hash + "  " + windowsPath(e.relative).toUtf8() + "\r\n";
    // QSaveFile replaces the old list only on commit, so a failed or short write leaves the
    // earlier list as it was.
    QSaveFile out(QDir(folder).filePath(kListName));
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

Along folderChain(const QString& folder, const QString& relative) {
    if (native::kindOf(folder) != Kind::Folder)
        return native::kindOf(folder) == Kind::Missing ? Along::Missing : Along::Refused;
    const QStringList parts = slashed(relative).split('/');
    QString path = folder;
    // The last part is left out: for "a\b\c.txt" the folders checked are the root, "a" and "a/b".
    // The caller must check c.txt itself.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path = QDir(path).filePath(parts[i]);
        switch (native::kindOf(path)) {
        case Kind::Folder:
            break;
        case Kind::Missing:
            return Along::Missing;
        default:
            return Along::Refused;
        }
    }
    return Along::Ok;
}

// Folders of `relatives`, deepest first, for removing those left empty.
namespace {
// "a/b/c.txt" yields "a/b" and then "a", stopping at "." so the install folder itself is not
// included. The paths must be relative: one starting with '/' would never reach "." and the loop
// would not end.
QStringList foldersOf(const QStringList& relatives) {
    QSet<QString> folders;
    for (const QString& relative : relatives)
        for (QString dir = QFileInfo(slashed(relative)).path(); dir != QLatin1String(".");
             dir = QFileInfo(dir).path())
            folders.insert(dir);
    QStringList ordered(folders.begin(), folders.end());
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a < b;
    });
    return ordered;
}

} // namespace

void removeEmptyFolders(const QString& folder, const QStringList& relatives) {
    // folderChain skips the last part, so the added "/x" makes it check `dir` too. rmdir fails on
    // a folder that still holds something, which is what keeps those; going deepest first lets a
    // parent become empty in time.
    for (const QString& dir : foldersOf(relatives))
        if (folderChain(folder, dir + QStringLiteral("/x")) == Along::Ok &&
            native::kindOf(absolute(folder, dir)) == Kind::Folder)
            QDir(folder).rmdir(dir);
}
} // namespace detail

using namespace detail;

namespace {
void walk(const QString& root, const QString& relative,
          const QMultiHash<QString, QByteArray>& listed, const QSet<QString>& legacy,
          QStringList& foreign) {
    const QDir dir(relative.isEmpty() ? root : absolute(root, relative));
    // Without the Hidden and System flags, such entries would be missing from the report.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString rel = relative.isEmpty() ? name : relative + '/' + name;
        const QString path = dir.filePath(name);
        const QString k = key(rel);
        // In this switch `continue` accepts the entry and goes on to the next name, while `break`
        // leads to the append that reports it. Links are not entered, as only a real folder
        // recurses.
        switch (native::kindOf(path)) {
        case Kind::Folder:
            walk(root, rel, listed, legacy, foreign);
            continue;
        case Kind::File:
            // The key holds the whole relative path, so the settings file and the list are exempt
            // only at the top of the folder. Legacy names pass by name alone, without a hash.
            if (k == kIni || k == QLatin1String(kListName) || legacy.contains(k))
                continue;
            // A name may be listed twice while an install is under way.
            if (listed.contains(k) && listed.values(k).contains(native::sha256NoFollow(path)))
                continue;
            break;
        case Kind::Missing:
            continue;
        default: // a link, or what is no file: never acerto's
            break;
        }
        foreign.append(windowsPath(rel));
    }
}
} // namespace

bool safeRelative(const QString& relative) {
    const QString path = slashed(relative);
    // The colon rules out drives ("C:x") and streams ("a.txt:b") alike.
    if (path.isEmpty() || path.startsWith('/') || path.contains(':'))
        return false;
    // A device name counts with any extension: "nul.txt" matches, "console.txt" and "com10" do
    // not.
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9]|conin\\$|conout\\$)(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& part : path.split('/')) {
        // Windows drops a trailing dot or blank: another name for the same file.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.endsWith('.') || part.endsWith(' ') || device.match(part).hasMatch())
            return false;
        for (const QChar c : part)
            if (c.unicode() < 32 || QStringLiteral("<>\"|?*").contains(c))
                return false;
    }
    return true;
}

QStringList foreignFiles(const QString& folder, const QStringList& legacyNames) {
    QStringList foreign;
    const Kind kind = native::kindOf(folder);
    if (kind == Kind::Missing)
        return foreign;
    if (kind != Kind::Folder) {
        foreign.append(QDir::toNativeSeparators(folder));
        return foreign;
    }
    // One path may carry several hashes, hence the multi-hash; a file matching any of them counts
    // as listed.
    QMultiHash<QString, QByteArray> listed;
    if (const auto entries = readList(folder))
        for (const Entry& e : *entries)
            if (safeRelative(e.relative))
                listed.insert(key(e.relative), e.hash);
    QSet<QString> legacy;
    for (const QString& name : legacyNames)
        legacy.insert(key(name));
    walk(folder, QString(), listed, legacy, foreign);
    std::sort(foreign.begin(), foreign.end());
    return foreign;
}

// Names that are refused, absent or unreadable are left out silently; the result tells only
// whether the list was saved.
bool writeList(const QString& folder, const QStringList& names) {
    QList<Entry> entries;
    for (const QString& name : names) {
        if (!safeRelative(name) || folderChain(folder, name) != Along::Ok)
            continue;
        if (const auto hash = native::sha256NoFollow(absolute(folder, name)))
            entries.append({*hash, windowsPath(name)});
    }
    return saveList(folder, entries);
}

Removal removeListed(const QString& folder) {
    Removal result;
    const auto entries = readList(folder);
    if (!entries)
        return result;
    QList<Entry> stay;
    std::optional<Entry> uninstaller;
    QStringList places;
    for (const Entry& e : *entries) {
        // Held back until the loop has shown whether anything stays. Only the whole key matches,
        // so an uninstall.exe in a subfolder is an ordinary entry.
        if (key(e.relative) == QLatin1String(kUninstaller)) {
            uninstaller = e;
            continue;
        }
        if (!safeRelative(e.relative)) {
            result.refused.append(e.relative);
            continue;
        }
        const Along along = folderChain(folder, e.relative);
        if (along == Along::Missing)
            continue;
        if (along == Along::Refused) {
            result.refused.append(e.relative);
            continue;
        }
        // Noted whatever the outcome, since a folder whose file stays is not empty and survives
        // the clean-up.
        places.append(e.relative);
        switch (native::removeIfUnchanged(absolute(folder, e.relative), e.hash)) {
        case Outcome::Removed:
            ++result.removed;
            break;
        case Outcome::Changed:
            result.changed.append(e.relative);
            break;
        case Outcome::InUse:
            result.inUse.append(e.relative);
            stay.append(e);
            break;
        case Outcome::Refused:
            result.refused.append(e.relative);
            break;
        case Outcome::Missing:
            break;
        }
    }
    // The uninstaller goes last, and only with everything else.
    if (uninstaller) {
        // Only files in use hold the uninstaller back; changed or refused ones do not. With one
        // file in use, the new list has two entries: that file and the uninstaller.
        if (!stay.isEmpty()) {
            stay.append(*uninstaller);
        } else {
            switch (native::removeIfUnchanged(absolute(folder, uninstaller->relative),
                                              uninstaller->hash)) {
            case Outcome::Removed:
                ++result.removed;
                break;
            case Outcome::Changed:
                result.changed.append(uninstaller->relative);
                break;
            case Outcome::InUse:
                result.inUse.append(uninstaller->relative);
                stay.append(*uninstaller);
                break;
            default:
                break;
            }
        }
    }
    removeEmptyFolders(folder, places);
    // The files left in use stay listed: they are still this install's, and
    // the next setup or uninstall into this folder takes them up again.
    if (stay.isEmpty())
        QFile::remove(QDir(folder).filePath(kListName));
    else
        saveList(folder, stay);
    return result;
}

QStringList runningPrograms(const QString& folder) {
    QStringList found;
    // compare gives 0 for equal names, so a nonzero result keeps every program except the
    // uninstaller.
    for (const QString& path : native::runningFrom(folder))
        if (QFileInfo(path).fileName().compare(QLatin1String(kUninstaller), Qt::CaseInsensitive))
            found.append(path);
    return found;
}

} // namespace setupfiles
