/*
 * Answers, with POSIX calls, what a path is, what a file hashes to and which programs run from a
 * folder, and removes, renames and creates entries. kindOf looks with lstat and openRegular opens
 * with O_NOFOLLOW, so a link as the last component is reported or refused instead of followed.
 * Removal keeps a fixed order: look at the kind, open, hash, compare, then unlink.
 */
#ifndef _WIN32
#include "app/SetupFilesNative.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setupfiles::native {
namespace {
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The regular file `path` opened for reading, or -1: a link is never
// followed, anything but a regular file is refused.
int openRegular(const QString& path) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the answer is about the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> hashOf(int fd) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return hash.result().toHex();
        if (n < 0 && errno != EINTR)
            return std::nullopt;
        if (n > 0)
            hash.addData(QByteArrayView(buffer, n));
    }
}
} // namespace

Kind kindOf(const QString& path) {
    struct stat st {};
    // ENOTDIR counts as missing too: for a/b where a is a plain file, nothing can exist at b. Any
    // other failure, such as a folder that may not be searched, gives Other, which
    // removeIfUnchanged refuses.
    if (::lstat(encoded(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Other;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

std::optional<QByteArray> sha256NoFollow(const QString& path) {
    const int fd = openRegular(path);
    if (fd < 0)
        return std::nullopt;
    auto hash = hashOf(fd);
    ::close(fd);
    return hash;
}

Outcome removeIfUnchanged(const QString& path, const QByteArray& sha256) {
    switch (kindOf(path)) {
    case Kind::Missing:
        return Outcome::Missing;
    case Kind::File:
        break;
    default:
        return Outcome::Refused;
    }
    const int fd = openRegular(path);
    // ELOOP is how O_NOFOLLOW fails when the path has become a link since kindOf looked.
    if (fd < 0)
        return errno == ELOOP ? Outcome::Refused : Outcome::InUse;
    const auto hash = hashOf(fd);
    ::close(fd);
    if (!hash)
        return Outcome::InUse;
    if (*hash != sha256)
        return Outcome::Changed;
    return ::unlink(encoded(path).constData()) == 0 ? Outcome::Removed : Outcome::InUse;
}

bool renameEntry(const QString& from, const QString& to) {
    // rename() would silently replace an existing file, so the target is looked at first.
    if (kindOf(to) != Kind::Missing)
        return false;
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool makeProgramFolder(const QString& path) {
    if (::mkdir(encoded(path).constData(), 0755) != 0)
        return false;
    // Not narrowed by the umask of whoever runs the setup.
    return ::chmod(encoded(path).constData(), 0755) == 0;
}

QStringList runningFrom(const QString& folder) {
    QString prefix = QDir::cleanPath(folder);
    // The closing slash keeps neighbours out: without it /opt/app would also match
    // /opt/app2/bin/x.
    if (!prefix.endsWith('/'))
        prefix += '/';
    const QByteArray self = QByteArray::number(::getpid());
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid.toLatin1() == self)
            continue;
        // Empty when the link cannot be read, as for another user's process; an empty text never
        // starts with the prefix, so such processes are left out.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.startsWith(prefix))
            found.append(exe);
    }
    found.removeDuplicates();
    found.sort();
    return found;
}

} // namespace setupfiles::native
#endif
