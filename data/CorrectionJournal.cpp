#include "data/CorrectionJournal.h"

#include "data/Errors.h"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <charconv>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace {
// Room for the lines of a few thousand statements.
constexpr std::uintmax_t kRoomNeeded = 1u << 20;

#ifdef _WIN32
HANDLE asHandle(void* h) {
    return static_cast<HANDLE>(h);
}

QString systemUser() {
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return QString::fromWCharArray(name, int(size) - 1);
}

// Writes all of `data`; the system's error code, or 0.
int writeAll(void* file, const char* data, qsizetype size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(asHandle(file), data, DWORD(size), &written, nullptr))
            return int(GetLastError());
        data += written;
        size -= written;
    }
    return 0;
}

QString reasonOf(int error) {
    switch (DWORD(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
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
    default:
        return QStringLiteral("erro %1 do sistema").arg(error);
    }
}
#else
QString systemUser() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(geteuid());
    return QString::fromLocal8Bit(found->pw_name);
}

int writeAll(int file, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(file, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

QString reasonOf(int error) {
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
    default:
        return QStringLiteral("erro %1 do sistema").arg(error);
    }
}
#endif

// RFC 4180: a field holding the separator, a quote or a line break is
// quoted, its quotes doubled.
void appendField(QByteArray& out, const QByteArray& utf8) {
    bool quote = false;
    for (char c : utf8)
        if (c == ';' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendQtd(QByteArray& out, const std::optional<qint32>& q) {
    if (!q)
        return;
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *q).ptr - digits);
}

const char* resultText(CorrectionJournal::Result r) {
    switch (r) {
    case CorrectionJournal::Result::Written:
        return "gravada";
    case CorrectionJournal::Result::NoRecord:
        return "sem registro";
    case CorrectionJournal::Result::ChangedElsewhere:
        return "alterada por outro programa";
    case CorrectionJournal::Result::Refused:
        return "recusada pelo servidor";
    }
    return "";
}

void appendText(QByteArray& out, const QString& s) {
    appendField(out, s.toUtf8());
    out += ';';
}

// The fields of the sender, the same on every line.
QByteArray whoFields(const QString& usuario, const QString& estacao,
                     const CorrectionJournal::Context& context) {
    QByteArray out;
    appendText(out, usuario);
    appendText(out, estacao);
    appendText(out, context.servidor);
    appendText(out, context.banco);
    appendText(out, context.filial);
    return out;
}

// A line up to its outcome.
void appendLineStart(QByteArray& out, QByteArrayView when, const QByteArray& who,
                     const CorrectionJournal::Entry& entry) {
    // Sent as Latin-1 digits and dates; the texts as the operator saw them.
    const auto bytes = [&](QByteArrayView v) {
        appendField(out, QString::fromLatin1(v).toUtf8());
        out += ';';
    };
    out += when;
    out += ';';
    out += who;
    bytes(entry.movmentId);
    appendText(out, entry.numReceita);
    bytes(entry.dataVenda.first(std::min<qsizetype>(entry.dataVenda.size(), 19)));
    appendText(out, entry.produto);
    appendQtd(out, entry.before);
    out += ';';
    appendQtd(out, entry.after);
    out += ';';
}

void appendOutcome(QByteArray& out, CorrectionJournal::Result result, const QString& message) {
    out += resultText(result);
    out += ';';
    appendField(out, message.toUtf8());
    out += "\r\n";
}
} // namespace

CorrectionJournal::CorrectionJournal() = default;

CorrectionJournal::~CorrectionJournal() {
    close();
}

void CorrectionJournal::setFolder(const std::filesystem::path& folder, bool createIfMissing) {
    close();
    m_folder = folder;
    m_create = createIfMissing;
}

QString CorrectionJournal::folderText() const {
#ifdef _WIN32
    return QString::fromStdWString(m_folder.wstring());
#else
    return QString::fromLocal8Bit(m_folder.string());
#endif
}

QString CorrectionJournal::fileName(int year, int month) {
    return QStringLiteral("correcoes-%1-%2.csv")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'));
}

void CorrectionJournal::fail(int systemError, Stage stage) {
    close();
    const QString where = QStringLiteral("O diário das correções não pode ser gravado na pasta "
                                         "\"%1\" (%2).")
                              .arg(folderText(), reasonOf(systemError));
    switch (stage) {
    case Stage::Opening:
        throw AppError(where + QStringLiteral(" Nenhuma quantidade foi gravada; as correções "
                                              "continuam pendentes."));
    case Stage::Appending:
        throw AppError(where + QStringLiteral(" As correções seguintes não foram gravadas e "
                                              "continuam pendentes."));
    case Stage::Finishing:
        break;
    }
    throw AppError(where + QStringLiteral(" As quantidades foram gravadas, mas as últimas "
                                          "linhas do diário podem não ter chegado ao disco."));
}

void CorrectionJournal::open() {
    close();
    if (m_usuario.isEmpty())
        m_usuario = systemUser();
    if (m_estacao.isEmpty())
        m_estacao = QSysInfo::machineHostName();
    m_who = whoFields(m_usuario, m_estacao, m_context);
    m_line.reserve(512);
    if (m_create) {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
    }
    const QDate today = QDate::currentDate();
    const std::filesystem::path path =
        m_folder / fileName(today.year(), today.month()).toStdString();
    QByteArray head;
    bool created = false;
#ifdef _WIN32
    // Created only when missing, so that of two desks sharing the folder only
    // one writes the header.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        created = true;
    } else if (GetLastError() == ERROR_FILE_EXISTS) {
        h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE)
        fail(int(GetLastError()), Stage::Opening);
    m_file = h;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        created = true;
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail(errno, Stage::Opening);
    m_file = fd;
#endif
    // A disk that has no room for an apply's lines refuses it now, before
    // any statement, rather than at its first line.
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(m_folder, ec);
    if (!ec && space.available < kRoomNeeded)
#ifdef _WIN32
        fail(ERROR_DISK_FULL, Stage::Opening);
#else
        fail(ENOSPC, Stage::Opening);
#endif
    if (created) {
        head = "\xEF\xBB\xBF";
        head += kHeader;
        head += "\r\n";
        if (const int error = writeAll(m_file, head.constData(), head.size()))
            fail(error, Stage::Opening);
    }
}

QByteArray CorrectionJournal::line(const QString& when, const QString& usuario,
                                   const QString& estacao, const Context& context,
                                   const Entry& entry) {
    QByteArray out;
    appendLineStart(out, when.toUtf8(), whoFields(usuario, estacao, context), entry);
    appendOutcome(out, entry.result, entry.message);
    return out;
}

QByteArrayView CorrectionJournal::now() {
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_second) {
        m_second = second;
        m_when = QDateTime::fromSecsSinceEpoch(second).toString(u"yyyy-MM-dd HH:mm:ss").toLatin1();
    }
    return m_when;
}

void CorrectionJournal::prepare(const Entry& entry) {
    m_line.resize(0);
    if (enabled())
        appendLineStart(m_line, now(), m_who, entry);
}

void CorrectionJournal::record(Result result, const QString& message) {
    if (!enabled())
        return;
    appendOutcome(m_line, result, message);
    if (const int error = writeAll(m_file, m_line.constData(), m_line.size()))
        fail(error, Stage::Appending);
}

void CorrectionJournal::finish() {
#ifdef _WIN32
    if (!m_file)
        return;
    if (!FlushFileBuffers(asHandle(m_file)))
        fail(int(GetLastError()), Stage::Finishing);
#else
    if (m_file < 0)
        return;
    if (::fsync(m_file) != 0 && errno != EINVAL)
        fail(errno, Stage::Finishing);
#endif
    close();
}

void CorrectionJournal::close() noexcept {
#ifdef _WIN32
    if (m_file)
        CloseHandle(asHandle(m_file));
    m_file = nullptr;
#else
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
#endif
}
