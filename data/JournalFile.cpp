/*
 * Wraps one open file for appending under a lock shared between programs, once with the Windows
 * calls and once with the POSIX ones. A caller opens, takes the lock, reads the size and the tail,
 * appends, flushes and unlocks; close also releases a lock still held. m_file tells whether a file
 * is open and m_locked whether this object holds the lock. Failures come back as the system's own
 * codes, which reasonOf turns into words, so a code has meaning only on the platform that gave it.
 */
#include "data/JournalFile.h"

#include <QElapsedTimer>
#include <QThread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Waits between two tries of a lock another desk or program holds.
constexpr int kRetryMs = 10;
} // namespace

#ifdef _WIN32
namespace {
HANDLE asHandle(void* h) {
    return static_cast<HANDLE>(h);
}

// The lock covers one byte far past any data: readers of the file (a
// spreadsheet, the verifier) are never barred, as a lock over the data would
// bar them on Windows, and every desk takes the same byte.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// The two halves make the offset 0x7FFFFFFFFFFFFFFE. Windows lets a lock lie past the end of the
// file, so the file does not grow for it.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
} // namespace

int JournalFile::open(const std::filesystem::path& path, bool& created, bool& held) {
    // An object opened again lets go of its former file and lock first, so no handle is lost.
    close();
    created = held = false;
    // Readers and other desks share it; a program that keeps it open without
    // write sharing (a spreadsheet) holds it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        return int(error);
    }
    // OPEN_ALWAYS succeeds in both cases and tells them apart only through the last error. It has
    // to be read before another system call replaces it.
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    m_file = h;
    return 0;
}

bool JournalFile::isOpen() const {
    return m_file != nullptr;
}

int JournalFile::lock(int waitMs, bool& held) {
    held = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Filled anew for each try, since the structure carries the offset of the locked byte into
        // the call.
        OVERLAPPED at{};
        at.Offset = kLockOffsetLow;
        at.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(asHandle(m_file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                       0, &at)) {
            m_locked = true;
            return 0;
        }
        const DWORD error = GetLastError();
        // Only these two codes mean that someone else has the byte. Any other error would not pass
        // with time, so it is returned without waiting.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return int(error);
        // The time is looked at after a try, so a wait of 0 still tries once.
        if (waited.elapsed() >= waitMs) {
            held = true;
            return int(ERROR_LOCK_VIOLATION);
        }
        QThread::msleep(kRetryMs);
    }
}

void JournalFile::unlock() {
    // Calling this without the lock does nothing, which lets close call it in every case.
    if (!m_locked)
        return;
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(asHandle(m_file), 0, 1, 0, &at);
    m_locked = false;
}

int JournalFile::size(qint64& out) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(asHandle(m_file), &size))
        return int(GetLastError());
    out = size.QuadPart;
    return 0;
}

int JournalFile::readAt(qint64 offset, qsizetype count, QByteArray& out) {
    out.resize(count);
    OVERLAPPED at{};
    // The offset travels in two halves of 32 bits: 0x100000010 becomes Offset 0x10 and OffsetHigh
    // 1.
    at.Offset = DWORD(quint64(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    // Reading at or past the end is not a failure: `got` stays 0 and `out` comes back empty. A
    // read that meets the end midway returns the shorter data, so callers look at the size of
    // `out`.
    if (!ReadFile(asHandle(m_file), out.data(), DWORD(count), &got, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
        return int(GetLastError());
    out.resize(qsizetype(got));
    return 0;
}

int JournalFile::append(QByteArrayView data) {
    // FILE_APPEND_DATA alone: every write lands at the end.
    const char* p = data.data();
    qsizetype left = data.size();
    // A write may take only part of the data; the loop goes on from there. After an error, the
    // parts already written stay in the file.
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(asHandle(m_file), p, DWORD(left), &written, nullptr))
            return int(GetLastError());
        p += written;
        left -= written;
    }
    return 0;
}

int JournalFile::flush() {
    return FlushFileBuffers(asHandle(m_file)) ? 0 : int(GetLastError());
}

void JournalFile::close() noexcept {
    if (!m_file)
        return;
    // The lock is released while the handle is still valid. m_file is cleared afterwards, so a
    // second close does nothing.
    unlock();
    CloseHandle(asHandle(m_file));
    m_file = nullptr;
}

int JournalFile::diskFullError() {
    return int(ERROR_DISK_FULL);
}

QString JournalFile::reasonOf(int error) {
    // kHeldError is -1 and no system code, so it is answered before the switch turns the number
    // into an unsigned one.
    if (error == kHeldError)
        return QStringLiteral("o arquivo do mês está aberto em outro programa");
    switch (DWORD(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        return QStringLiteral("a pasta não existe");
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("sem permissão para gravar nela");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("o arquivo do mês está aberto em outro programa");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("o disco está cheio");
    case ERROR_FILE_TOO_LARGE:
        return QStringLiteral("o arquivo passou do tamanho permitido");
    default:
        return QStringLiteral("erro %1 do sistema").arg(error);
    }
}
#else
int JournalFile::open(const std::filesystem::path& path, bool& created, bool& held) {
    // A file size limit ends the write with an error, not the program.
    static const bool sizeLimitIsAnError = [] {
        // By default this signal ends the process. Ignored, it leaves the write to fail with
        // EFBIG, which reasonOf has words for. The setting holds for the whole process and is made
        // once, at the first open.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)sizeLimitIsAnError;
    close();
    created = held = false;
    // O_EXCL makes creation a contest with one winner: of two desks that open a missing file
    // together, one gets `created` and the other gets EEXIST and opens the file that is now there.
    // `held` stays false here, as there are no share modes to bar the open.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        created = true;
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return errno;
    m_file = fd;
    return 0;
}

bool JournalFile::isOpen() const {
    return m_file >= 0;
}

int JournalFile::lock(int waitMs, bool& held) {
    held = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Start and length are left at 0, and a length of 0 means up to the end however far the
        // file grows. Bytes appended under the lock are covered too.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(m_file, F_SETLK, &whole) == 0) {
            m_locked = true;
            return 0;
        }
        const int error = errno;
        // A signal cut the call short and says nothing about the lock, so the try is repeated at
        // once.
        if (error == EINTR)
            continue;
        // POSIX allows either code for a lock held by another process, so both mean waiting.
        if (error != EACCES && error != EAGAIN)
            return error;
        if (waited.elapsed() >= waitMs) {
            held = true;
            return error;
        }
        QThread::msleep(kRetryMs);
    }
}

void JournalFile::unlock() {
    if (!m_locked)
        return;
    // The same range as in lock, so the whole lock goes and no part of it stays behind.
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(m_file, F_SETLK, &whole);
    m_locked = false;
}

int JournalFile::size(qint64& out) {
    struct stat st {};
    if (::fstat(m_file, &st) != 0)
        return errno;
    // A file whose folder was removed takes lines that no one will read.
    if (st.st_nlink == 0)
        return ENOENT;
    out = qint64(st.st_size);
    return 0;
}

int JournalFile::readAt(qint64 offset, qsizetype count, QByteArray& out) {
    out.resize(count);
    qsizetype got = 0;
    // pread may return less than asked, so the parts are gathered until `count` is reached or 0
    // marks the end of the file. `out` is then cut to what was read, down to empty when `offset`
    // is at the end.
    while (got < count) {
        const ssize_t n =
            ::pread(m_file, out.data() + got, size_t(count - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += n;
    }
    out.resize(got);
    return 0;
}

int JournalFile::append(QByteArrayView data) {
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // The file was opened with O_APPEND, so each write goes to the current end, wherever
        // earlier reads took place.
        const ssize_t n = ::write(m_file, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

int JournalFile::flush() {
    // EINVAL means that this kind of file cannot be synchronised. It counts as done, so such a
    // place can still take lines.
    if (::fsync(m_file) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

void JournalFile::close() noexcept {
    if (m_file < 0)
        return;
    // unlock needs the descriptor, so it comes before the close; -1 then marks the object as
    // having no file.
    unlock();
    ::close(m_file);
    m_file = -1;
}

int JournalFile::diskFullError() {
    return ENOSPC;
}

QString JournalFile::reasonOf(int error) {
    if (error == kHeldError)
        return QStringLiteral("o arquivo do mês está aberto em outro programa");
    // Codes that share a cause for the operator share one text; a code not listed is shown by its
    // number.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("a pasta não existe");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("sem permissão para gravar nela");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("o disco está cheio");
    case EFBIG:
        return QStringLiteral("o arquivo passou do tamanho permitido");
    case ESTALE:
    case EIO:
        return QStringLiteral("a pasta deixou de estar acessível");
    default:
        return QStringLiteral("erro %1 do sistema").arg(error);
    }
}
#endif
