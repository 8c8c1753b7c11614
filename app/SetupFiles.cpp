#include "app/SetupFiles.h"

#include "app/SenhaTool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace setupfiles {
namespace {
const QString kIni = QStringLiteral("sistema_kuv.ini");

// Windows compares file names without regard to case.
QString slashed(const QString& relative) {
    return QString(relative).replace('\\', '/');
}

QString key(const QString& relative) {
    return slashed(relative).toLower();
}

QString windowsPath(const QString& relative) {
    return QString(relative).replace('/', '\\');
}

std::optional<QByteArray> sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

struct Entry {
    QByteArray hash;
    QString relative; // as written, '\\'-separated
};

// The list: one "<sha256>  <relative path>" a line, '#' starting a comment.
// Nothing when the list is absent or unreadable.
std::optional<QList<Entry>> readList(const QString& folder) {
    QFile file(QDir(folder).filePath(kListName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Entry> entries;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype gap = line.indexOf("  ");
        if (gap != 64)
            continue;
        const QString relative = QString::fromUtf8(line.mid(gap + 2));
        // Never anything outside the folder.
        const QString path = slashed(relative);
        if (path.isEmpty() || QDir::cleanPath(path) != path ||
            path.startsWith(QLatin1String("..")) || path.startsWith('/') || path.contains(':'))
            continue;
        entries.append({line.left(gap).toLower(), relative});
    }
    return entries;
}

QString absolute(const QString& folder, const QString& relative) {
    return QDir(folder).filePath(slashed(relative));
}

QStringList readNames(const QString& path) {
    QFile file(path);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            names.append(QString::fromUtf8(line.trimmed()));
    return names;
}
} // namespace

QStringList foreignFiles(const QString& folder, const QStringList& legacyNames) {
    QHash<QString, QByteArray> listed;
    if (const auto entries = readList(folder))
        for (const Entry& e : *entries)
            listed.insert(key(e.relative), e.hash);
    QSet<QString> legacy;
    for (const QString& name : legacyNames)
        legacy.insert(key(name));
    QStringList foreign;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        const QString k = key(relative);
        if (k == kIni || k == QLatin1String(kListName) || legacy.contains(k))
            continue;
        const auto found = listed.constFind(k);
        if (found != listed.constEnd() && sha256(it.filePath()) == *found)
            continue;
        foreign.append(windowsPath(relative));
    }
    std::sort(foreign.begin(), foreign.end());
    return foreign;
}

bool writeList(const QString& folder, const QStringList& names) {
    QByteArray text = "# Arquivos gravados pela instalação do acerto (SHA-256). A desinstalação "
                      "remove só estes, e só se não mudaram.\r\n";
    for (const QString& name : names) {
        const auto hash = sha256(absolute(folder, name));
        if (hash)
            text += *hash + "  " + windowsPath(name).toUtf8() + "\r\n";
    }
    QSaveFile out(QDir(folder).filePath(kListName));
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

Removal removeListed(const QString& folder) {
    Removal result;
    const auto entries = readList(folder);
    if (!entries)
        return result;
    QSet<QString> folders;
    for (const Entry& e : *entries) {
        const QString path = absolute(folder, e.relative);
        if (!QFileInfo::exists(path))
            continue;
        if (sha256(path) == e.hash && QFile::remove(path)) {
            ++result.removed;
        } else {
            result.kept.append(e.relative);
        }
        for (QString dir = QFileInfo(slashed(e.relative)).path(); dir != QLatin1String(".");
             dir = QFileInfo(dir).path())
            folders.insert(dir);
    }
    // Deepest first; rmdir leaves a folder that still holds anything.
    QStringList ordered(folders.begin(), folders.end());
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a < b;
    });
    for (const QString& dir : ordered)
        QDir(folder).rmdir(dir);
    QFile::remove(QDir(folder).filePath(kListName));
    return result;
}

int runSetupFiles(int argc, char** argv) {
    std::optional<QCoreApplication> app;
    const QStringList args = toolArguments(argc, argv, app);
    const QString mode = args.value(1);
    if (mode == QLatin1String("--conferir-pasta") && (args.size() == 4 || args.size() == 5)) {
        const QStringList foreign =
            foreignFiles(args[2], args.size() == 5 ? readNames(args[4]) : QStringList());
        if (foreign.isEmpty())
            return 0;
        QStringList shown = foreign.mid(0, 5);
        if (foreign.size() > shown.size())
            shown.append(QStringLiteral("e mais %1").arg(foreign.size() - shown.size()));
        writeSetupMessage(
            args[3], QStringLiteral("A pasta %1 guarda arquivos que a instalação do acerto não "
                                    "gravou: %2.")
                         .arg(QDir::toNativeSeparators(args[2]), shown.join(QLatin1String(", "))));
        return 3;
    }
    if (mode == QLatin1String("--gravar-lista") && args.size() == 4)
        return writeList(args[2], readNames(args[3])) ? 0 : 1;
    if (mode == QLatin1String("--remover") && args.size() == 4) {
        if (!QFileInfo::exists(QDir(args[2]).filePath(kListName)))
            return 1;
        const Removal r = removeListed(args[2]);
        writeSetupMessage(args[3], r.kept.join(QLatin1String("\r\n")));
        return 0;
    }
    std::fputs("uso: acerto-senha --conferir-pasta PASTA MENSAGEM [NOMES]\n"
               "     acerto-senha --gravar-lista PASTA NOMES\n"
               "     acerto-senha --remover PASTA MENSAGEM\n",
               stderr);
    return 1;
}

} // namespace setupfiles
