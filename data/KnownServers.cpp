/*
 * Looks up and replaces server lines in a text file that is read whole on every call, so an edit
 * made by hand takes effect at the next lookup. A missing, unreadable or oversized file reads as
 * empty.
 */
#include "data/KnownServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace {
// A file past this is not ours: it is read as holding no server.
constexpr qint64 kMaxSize = 1 << 20;

QList<QByteArray> fieldsOf(const QByteArray& line) {
    // Simplifying first drops a trailing CR and merges repeated spaces, so hand-edited lines still
    // split into three fields.
    return line.simplified().split(' ');
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxSize)
        return {};
    return file.readAll();
}
} // namespace

QByteArray KnownServers::fingerprintOf(const QByteArray& host, const QByteArray& port) const {
    for (const QByteArray& line : contentsOf(m_path).split('\n')) {
        const QList<QByteArray> fields = fieldsOf(line);
        if (fields.size() == 3 && fields[0] == host && fields[1] == port)
            return fields[2];
    }
    return {};
}

bool KnownServers::remember(const QByteArray& host, const QByteArray& port,
                            const QByteArray& fingerprint) {
    if (m_path.isEmpty())
        return false;
    QByteArray kept;
    for (const QByteArray& line : contentsOf(m_path).split('\n')) {
        const QList<QByteArray> fields = fieldsOf(line);
        // Two matching fields are enough to drop a line, so an incomplete entry for this server is
        // replaced too.
        if (line.trimmed().isEmpty() ||
            (fields.size() >= 2 && fields[0] == host && fields[1] == port))
            continue;
        kept += line + '\n';
    }
    kept += host + ' ' + port + ' ' + fingerprint + '\n';
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    // QSaveFile replaces the old file at commit, so a failed write leaves the earlier contents in
    // place.
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size() && file.commit();
}
