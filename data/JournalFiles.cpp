/*
 * Recognises a journal file by its name, puts such names in order and reads a file whole into
 * memory. before compares what parse took out of two names and does not look at their journal
 * flag, so a caller tests that first. read takes any path, whatever its name, and has the same
 * steps on both platforms: open, check the size, read up to that size, cut to what came.
 */
#include "data/JournalFiles.h"

#include <QRegularExpression>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace journalfiles {

namespace {

// A journal file of a pharmacy is a few MB a month; anything far larger is
// not one and would only exhaust the memory.
constexpr qint64 kMaxBytes = qint64(1) << 30;

} // namespace

Name parse(const QString& fileName) {
    // The desk may itself hold hyphens, since the match leaves only the last hyphen and digits to
    // the part: correcoes-2024-03-PC-1-2.csv gives desk PC-1 and part 2. Six digits at most keep
    // the part within an int.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^correcoes-(\d{4})-(\d{2})(?:-([A-Za-z0-9._-]+)-(\d{1,6}))?\.csv$)"),
        QRegularExpression::CaseInsensitiveOption);
    Name name;
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return name;
    name.year = m.captured(1).toInt();
    name.month = m.captured(2).toInt();
    // The pattern lets months 00 and 13 through, so the range is tested here. A name refused now
    // keeps its year and month; only journal, still false, tells.
    if (name.month < 1 || name.month > 12)
        return name;
    if (m.hasCaptured(4)) {
        name.desk = m.captured(3);
        name.part = m.captured(4).toInt();
        // Part 0 stands for the main file and continuations begin at 2, so a name ending in -0 or
        // -1 is refused.
        if (name.part < 2)
            return name;
    }
    name.journal = true;
    return name;
}

bool before(const Name& a, const Name& b) {
    if (a.year != b.year)
        return a.year < b.year;
    if (a.month != b.month)
        return a.month < b.month;
    // True when exactly one of the two is a main file; two main files of the same month go on and
    // compare as equal.
    if ((a.part == 0) != (b.part == 0))
        return a.part == 0;
    // Case is ignored, as in parse, so CAIXA-2, caixa-3 and CAIXA-10 stay together as one desk,
    // ordered by number and not as text.
    const int desk = a.desk.compare(b.desk, Qt::CaseInsensitive);
    if (desk != 0)
        return desk < 0;
    return a.part < b.part;
}

#ifdef _WIN32

Content read(const std::filesystem::path& path) {
    Content c;
    // Excel holds the file it opens without sharing writes; reading asks for
    // no write, so with every share mode granted it is let in.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            c.problem = QStringLiteral("o arquivo não existe");
            break;
        case ERROR_ACCESS_DENIED:
            c.problem = QStringLiteral("sem permissão para ler o arquivo");
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            c.problem = QStringLiteral("outro programa impede a leitura do arquivo");
            break;
        default:
            c.problem = QStringLiteral("o arquivo não pôde ser aberto (erro %1 do Windows)")
                            .arg(GetLastError());
        }
        return c;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > kMaxBytes) {
        c.problem = size.QuadPart > kMaxBytes
                        ? QStringLiteral("o arquivo é grande demais para um diário")
                        : QStringLiteral("o tamanho do arquivo não pôde ser lido");
        CloseHandle(file);
        return c;
    }
    // The size is taken once: what another program appends later is not read, and a file that
    // shrank ends the loop early and is truncated below.
    c.bytes.resize(qsizetype(size.QuadPart));
    qsizetype done = 0;
    while (done < c.bytes.size()) {
        DWORD got = 0;
        // ReadFile counts in 32 bits, so at most 16 MiB are asked for at a time: 40 MiB takes
        // requests of 16, 16 and 8.
        const DWORD want = DWORD(std::min<qsizetype>(c.bytes.size() - done, 1 << 24));
        if (!ReadFile(file, c.bytes.data() + done, want, &got, nullptr)) {
            c.problem = QStringLiteral("a leitura do arquivo falhou (erro %1 do Windows)")
                            .arg(GetLastError());
            CloseHandle(file);
            c.bytes.clear();
            return c;
        }
        if (got == 0)
            break;
        done += qsizetype(got);
    }
    c.bytes.truncate(done);
    CloseHandle(file);
    c.ok = true;
    return c;
}

#else

Content read(const std::filesystem::path& path) {
    Content c;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            c.problem = QStringLiteral("o arquivo não existe");
            break;
        case EACCES:
        case EPERM:
            c.problem = QStringLiteral("sem permissão para ler o arquivo");
            break;
        default:
            c.problem = QStringLiteral("o arquivo não pôde ser aberto (erro %1)").arg(errno);
        }
        return c;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
        c.problem = !S_ISREG(st.st_mode)
                        ? QStringLiteral("não é um arquivo comum")
                        : QStringLiteral("o arquivo é grande demais para um diário");
        ::close(fd);
        return c;
    }
    c.bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < c.bytes.size()) {
        const ssize_t got = ::read(fd, c.bytes.data() + done, size_t(c.bytes.size() - done));
        // A signal that interrupts the call before any byte came is no failure; the same piece is
        // asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            c.problem = QStringLiteral("a leitura do arquivo falhou (erro %1)").arg(errno);
            ::close(fd);
            c.bytes.clear();
            return c;
        }
        if (got == 0)
            break;
        done += got;
    }
    c.bytes.truncate(done);
    ::close(fd);
    c.ok = true;
    return c;
}

#endif

} // namespace journalfiles
