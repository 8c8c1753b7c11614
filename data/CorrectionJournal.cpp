/*
 * Appends corrections as CSV lines to one file a month, each line closed by a running number and a
 * hash computed with that of the line before. append picks the file through openMonth and tryFile,
 * moving to a continuation file when another program holds it; writeLine then locks, reads the
 * last line if the size has changed, appends and unlocks. Failures end in fail, which closes the
 * file and throws. setFolder comes first, open before the statements, finish after them.
 * loadUnsettled reads the files back and lists the statements sent without a known answer.
 */
#include "data/CorrectionJournal.h"

#include "data/JournalText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace {
// Room for the lines of a few thousand statements.
constexpr std::uintmax_t kRoomNeeded = 1u << 20;
// How long a lock that another desk or program holds is waited for before
// the lines go to a continuation file: another desk holds it for one line.
constexpr int kLockWaitMs = 2000;
// The last line is looked for in this much of the file's end.
constexpr qsizetype kTailBytes = 1 << 16;
// Continuation files tried before giving up.
constexpr int kMaxContinuation = 99;
// The UTF-8 byte order mark. It is part of the header line, so tryFile's comparison covers it too.
constexpr char kBom[] = "\xEF\xBB\xBF";

#ifdef _WIN32
QString systemUser() {
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    // On success size counts the closing null as well: a name of three letters comes back as 4.
    return QString::fromWCharArray(name, int(size) - 1);
}
#else
QString systemUser() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry, or with one too large for the buffer, is named by number, so the
    // field is not left empty.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(geteuid());
    return QString::fromLocal8Bit(found->pw_name);
}
#endif

QByteArray headerLine() {
    return QByteArray(kBom) + CorrectionJournal::kHeader + "\r\n";
}

// These words are the file's format: loadUnsettled compares them with "enviada" and "resultado
// desconhecido", so a change here needs the same change there, and files already written keep the
// old words.
const char* resultText(CorrectionJournal::Result r) {
    switch (r) {
    case CorrectionJournal::Result::Sent:
        return "enviada";
    case CorrectionJournal::Result::Written:
        return "gravada";
    case CorrectionJournal::Result::NoRecord:
        return "sem registro";
    case CorrectionJournal::Result::ChangedElsewhere:
        return "alterada por outro programa";
    case CorrectionJournal::Result::Refused:
        return "recusada pelo servidor";
    case CorrectionJournal::Result::Unknown:
        return "resultado desconhecido";
    }
    return "";
}

// No value leaves the field empty, which differs from a 0 and which qtdOf reads back as no value.
// The longest number, -2147483648, takes 11 of the 16 characters.
void appendQtd(QByteArray& out, const std::optional<qint32>& q) {
    if (!q)
        return;
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *q).ptr - digits);
}

std::optional<qint32> qtdOf(const QByteArray& field) {
    bool ok = false;
    const int v = field.toInt(&ok);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

void appendTextField(QByteArray& out, const QString& text) {
    journal::appendText(out, text);
    out += ';';
}

// The fields of the sender, the same on every line.
QByteArray whoFields(const QString& usuario, const QString& estacao,
                     const CorrectionJournal::Context& context) {
    QByteArray out;
    appendTextField(out, usuario);
    appendTextField(out, estacao);
    appendTextField(out, context.servidor);
    appendTextField(out, context.banco);
    appendTextField(out, context.filial);
    return out;
}

// loadUnsettled reads these fields by position: the time is 0, the sender's five are 1 to 5, the
// result is 12 and the id 15. The body ends with a semicolon so that writeLine can put the
// sequence number (16) straight after it; the hash is 17.
void appendBody(QByteArray& out, QByteArrayView when, const QByteArray& who,
                const CorrectionJournal::Entry& entry) {
    out += when;
    out += ';';
    out += who;
    // Sent as Latin-1 digits and dates; the texts as the operator saw them.
    appendTextField(out, QString::fromLatin1(entry.movmentId));
    journal::appendPrescriptionNumber(out, entry.numReceita);
    out += ';';
    // 19 characters hold a date and time down to the second; a fraction after them is cut. The
    // minimum is needed because first() must not be asked for more than there is.
    journal::appendPlain(out,
                         entry.dataVenda.first(std::min<qsizetype>(entry.dataVenda.size(), 19)));
    out += ';';
    appendTextField(out, entry.produto);
    appendQtd(out, entry.before);
    out += ';';
    appendQtd(out, entry.after);
    out += ';';
    out += resultText(entry.result);
    out += ';';
    appendTextField(out, entry.message);
    journal::appendPlain(out, entry.sessao);
    out += ';';
    journal::appendPlain(out, entry.id);
    out += ';';
}

// The seq and hash of the last whole data line in `tail`, the end of a
// file; false when it has none.
bool lastDataLine(QByteArrayView tail, qint64& seq, QByteArray& hash) {
    // Walks from the end towards the start, a line at a time, until one ends in digits, a
    // semicolon and a hash. A last line cut short by a failure does not, so the whole line before
    // it is found.
    qsizetype end = tail.size();
    while (end > 0) {
        // One line: back to the line break before it (a quoted break inside
        // a line is passed over harmlessly: its seq and hash end the line).
        qsizetype stop = end;
        if (stop > 0 && tail[stop - 1] == '\n')
            --stop;
        if (stop > 0 && tail[stop - 1] == '\r')
            --stop;
        qsizetype start = stop;
        while (start > 0 && tail[start - 1] != '\n')
            --start;
        const QByteArrayView line = tail.sliced(start, stop - start);
        const qsizetype h = line.lastIndexOf(';');
        if (h > 0 && journal::isHash(line.sliced(h + 1))) {
            const qsizetype s = line.first(h).lastIndexOf(';');
            const QByteArrayView digits = line.sliced(s + 1, h - s - 1);
            bool ok = !digits.isEmpty();
            for (char c : digits)
                ok = ok && c >= '0' && c <= '9';
            if (ok) {
                seq = digits.toByteArray().toLongLong();
                hash = line.sliced(h + 1).toByteArray();
                return true;
            }
        }
        // start lies just after the previous line's break, which the next round strips before
        // looking at that line.
        end = start;
    }
    return false;
}

// The hash of a file's last data line, read as any reader would; empty when
// it has none or cannot be read.
QByteArray lastHashOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    // The window may begin inside a line; that line still counts, since its number and hash stand
    // at its end.
    if (size > kTailBytes)
        f.seek(size - kTailBytes);
    qint64 seq = 0;
    QByteArray hash;
    return lastDataLine(f.readAll(), seq, hash) ? hash : QByteArray();
}

QString pathText(const std::filesystem::path& p) {
#ifdef _WIN32
    return QString::fromStdWString(p.wstring());
#else
    return QString::fromLocal8Bit(p.string());
#endif
}

} // namespace

// open, append and loadUnsettled all take their time from m_clock, so they agree on which month it
// is.
CorrectionJournal::CorrectionJournal() : m_clock([] { return QDateTime::currentDateTime(); }) {}

CorrectionJournal::~CorrectionJournal() {
    close();
}

// Closes the file of the old folder first. Nothing is created here: the folder is made by open,
// when asked for.
void CorrectionJournal::setFolder(const std::filesystem::path& folder, bool createIfMissing) {
    close();
    m_folder = folder;
    m_create = createIfMissing;
}

QString CorrectionJournal::folderText() const {
    return pathText(m_folder);
}

QString CorrectionJournal::fileText() const {
    return pathText(m_path);
}

// The zero padding matters: chainStart recognises main files by exactly four digits of year and
// two of month, so month 3 must be written 03.
QString CorrectionJournal::fileName(int year, int month) {
    return QStringLiteral("correcoes-%1-%2.csv")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'));
}

// The station in the name keeps the desks' continuation files apart. loadUnsettled builds the same
// beginning to find them, so both must change together.
QString CorrectionJournal::continuationName(int year, int month, const QString& estacao, int k) {
    return QStringLiteral("correcoes-%1-%2-%3-%4.csv")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(journal::stationName(estacao)))
        .arg(k);
}

const QString& CorrectionJournal::estacao() {
    if (m_estacao.isEmpty())
        m_estacao = QSysInfo::machineHostName();
    return m_estacao;
}

void CorrectionJournal::ensureWho() {
    if (m_usuario.isEmpty())
        m_usuario = systemUser();
    // Rebuilt on each call, as the context may have changed since; the user, the station and the
    // run's id are looked up once and kept.
    m_who = whoFields(m_usuario, estacao(), m_context);
    if (m_run.isEmpty())
        m_run = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                    .rightJustified(16, '0');
}

// The result lines of a statement are matched to its sent line by this id. The random first half
// sets runs and desks apart, so the counter has to be unique only within this run.
QByteArray CorrectionJournal::newId() {
    ensureWho();
    return m_run + '-' + QByteArray::number(++m_counter);
}

// Handing the notice over empties it, so each one is shown once.
QString CorrectionJournal::takeNotice() {
    return std::exchange(m_notice, QString());
}

// Never returns: callers rely on the throw and have no code for going on after it. The file is
// closed first, so a later append opens it afresh; m_path outlives the close and names the file in
// the error.
void CorrectionJournal::fail(int systemError, Stage stage) {
    close();
    const QString reason = JournalFile::reasonOf(systemError);
    const QString where = QStringLiteral("O diário das correções não pode ser gravado na pasta "
                                         "\"%1\" (%2).")
                              .arg(folderText(), reason);
    QString message;
    switch (stage) {
    case Stage::Opening:
        message = where + QStringLiteral(" Nenhuma quantidade foi gravada; as correções "
                                         "continuam pendentes.");
        break;
    case Stage::Appending:
        message = where + QStringLiteral(" As correções seguintes não foram gravadas e "
                                         "continuam pendentes.");
        break;
    case Stage::Finishing:
        message = where + QStringLiteral(" As quantidades foram gravadas, mas as últimas "
                                         "linhas do diário podem não ter chegado ao disco.");
        break;
    }
    throw JournalError(message, fileText(), reason);
}

void CorrectionJournal::open() {
    close();
    ensureWho();
    if (m_create) {
        std::error_code ec;
        // The error is not looked at here: if the folder is still missing, opening the file in
        // tryFile gives the reason to report.
        std::filesystem::create_directories(m_folder, ec);
    }
    const QDate today = m_clock().date();
    openMonth(today.year(), today.month(), Stage::Opening);
}

void CorrectionJournal::openMonth(int year, int month, Stage stage) {
    close();
    // Months are counted in one number so that neighbours compare across a year's end: January
    // 2000 is 24000 and December 1999 is 23999. Dividing by 12 gives the year back, and the
    // remainder plus 1 the month.
    m_month = year * 12 + month - 1;
    m_path = m_folder / fileName(year, month).toStdU16String();
    // A disk that has no room for an apply's lines refuses it now, before
    // any file is made and before any statement.
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(m_folder, ec);
    // When the free room cannot be told, the apply is not refused for it.
    if (!ec && space.available < kRoomNeeded)
        fail(JournalFile::diskFullError(), stage);
    int error = 0;
    if (tryFile(m_path, false, error))
        return;
    // false without an error means that the main file is held or of another kind; only then is a
    // continuation tried. A real error would likely meet every file of the folder, so it ends
    // here.
    if (error)
        fail(error, stage);
    openContinuation(stage);
}

// Needs m_month, which openMonth sets. Takes the first file from 2 to 99 that opens, or throws, so
// after a return m_file is open.
void CorrectionJournal::openContinuation(Stage stage) {
    close();
    const int year = m_month / 12, month = m_month % 12 + 1;
    for (int k = 2; k <= kMaxContinuation; ++k) {
        const std::filesystem::path path =
            m_folder / continuationName(year, month, estacao(), k).toStdU16String();
        int error = 0;
        if (tryFile(path, true, error)) {
            // The operator is told once for each file, not again each time it is reopened.
            if (std::find(m_noticed.begin(), m_noticed.end(), path) == m_noticed.end()) {
                m_noticed.push_back(path);
                m_notice = QStringLiteral("Diário aberto em outro programa; correções em %1.")
                               .arg(continuationName(year, month, estacao(), k));
            }
            return;
        }
        if (error)
            fail(error, stage);
    }
    // The error should name the month's main file, not the last continuation tried.
    m_path = m_folder / fileName(year, month).toStdU16String();
    fail(JournalFile::kHeldError, stage);
}

// true leaves the file open but unlocked. false with error 0 means held by another program or of
// another kind, so the caller may try the next name; false with an error means a failure to
// report.
bool CorrectionJournal::tryFile(const std::filesystem::path& path, bool continuation, int& error) {
    m_path = path;
    m_knownSize = -1;
    bool created = false, held = false;
    error = m_file.open(path, created, held);
    if (held) {
        error = 0;
        return false;
    }
    if (error)
        return false;
    error = m_file.lock(kLockWaitMs, held);
    if (!error) {
        // A file of another kind (an older journal's, say) is left as it is.
        qint64 size = 0;
        error = m_file.size(size);
        if (!error && size > 0) {
            QByteArray head;
            error = m_file.readAt(0, headerLine().size(), head);
            // Asked this way round, a file shorter than the header passes if it is the header's
            // beginning, as a cut-off write leaves it; a longer file must match the whole header.
            if (!error && !headerLine().startsWith(head))
                held = true;
        }
        m_file.unlock();
    }
    if (held || error) {
        m_file.close();
        if (held)
            error = 0;
        return false;
    }
    m_continuation = continuation;
    return true;
}

// The hash that the first line of a file continues from, which ties the files together: a
// continuation follows its month's main file, a main file the latest earlier one. With nothing to
// follow, or nothing readable, the chain starts from the zero hash.
QByteArray CorrectionJournal::chainStart() {
    const int year = m_month / 12, month = m_month % 12 + 1;
    const QString folder = folderText();
    if (m_continuation) {
        const QByteArray hash = lastHashOf(folder + '/' + fileName(year, month));
        return hash.isEmpty() ? QByteArray(journal::kZeroHash) : hash;
    }
    // The latest earlier month's main file present.
    static const QRegularExpression mainName(QStringLiteral("^correcoes-(\\d{4})-(\\d{2})\\.csv$"));
    int latest = -1;
    QString latestName;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = mainName.match(name);
        if (!m.hasMatch())
            continue;
        const int at = m.captured(1).toInt() * 12 + m.captured(2).toInt() - 1;
        // Strictly less leaves out the month's own file. Months without corrections are passed
        // over: for 24002, with files of 23998 and 24000 present, 24000 is taken.
        if (at < m_month && at > latest) {
            latest = at;
            latestName = name;
        }
    }
    if (latest < 0)
        return journal::kZeroHash;
    const QByteArray hash = lastHashOf(folder + '/' + latestName);
    return hash.isEmpty() ? QByteArray(journal::kZeroHash) : hash;
}

bool CorrectionJournal::readLast(qint64 size, bool& torn, int& error) {
    QByteArray tail;
    // A file of 100000 bytes is read from 34464 on, a small one from its start.
    const qint64 from = std::max<qint64>(0, size - kTailBytes);
    error = m_file.readAt(from, qsizetype(size - from), tail);
    if (error)
        return false;
    // Whoever wrote a whole line ended it with a break, so a missing one means the last write was
    // cut short.
    torn = !tail.endsWith('\n');
    if (lastDataLine(tail, m_lastSeq, m_lastHash))
        return true;
    // Only the header, or nothing this program can read: a new chain.
    m_lastSeq = 0;
    // Only when the read began at 0 is the header in view. A large file with no readable line in
    // its last part starts from the zero hash instead.
    m_lastHash =
        from == 0 && tail.startsWith(headerLine()) ? chainStart() : QByteArray(journal::kZeroHash);
    return true;
}

void CorrectionJournal::append(const Entry& entry) {
    if (!enabled())
        return;
    if (m_who.isEmpty())
        ensureWho();
    const QDateTime now = m_clock();
    const qint64 second = now.toSecsSinceEpoch();
    // The time text and day are made once a second, and lines of the same second share them. The
    // month is taken from that same day, so a line's time and its file cannot disagree at
    // midnight.
    if (second != m_second) {
        m_second = second;
        m_when = now.toString(u"yyyy-MM-dd HH:mm:ss").toLatin1();
        m_day = now.date();
    }
    const int month = m_day.year() * 12 + m_day.month() - 1;
    // Each line goes to the file of its own time's month.
    if (!m_file.isOpen() || month != m_month)
        openMonth(m_day.year(), m_day.month(), Stage::Appending);
    QByteArray body;
    body.reserve(512);
    appendBody(body, m_when, m_who, entry);
    writeLine(body);
}

// The lock is held from finding the last line until the new one is written. Otherwise two desks
// could read the same last line and both write its successor with the same number.
void CorrectionJournal::writeLine(const QByteArray& body) {
    bool held = false;
    int error = m_file.lock(kLockWaitMs, held);
    if (held) {
        // Another program took the file since it was opened.
        openContinuation(Stage::Appending);
        error = m_file.lock(kLockWaitMs, held);
    }
    if (error)
        fail(error, Stage::Appending);
    qint64 size = 0;
    error = m_file.size(size);
    QByteArray out;
    bool torn = false;
    if (!error) {
        if (size == 0) {
            // An empty file, new or left so by a refusal: its header first.
            out = headerLine();
            m_lastSeq = 0;
            m_lastHash = chainStart();
        } else if (size != m_knownSize) {
            readLast(size, torn, error);
        }
    }
    if (error) {
        m_file.unlock();
        fail(error, Stage::Appending);
    }
    // A line cut short by a failure stays as it is; this one starts anew.
    if (torn)
        out += "\r\n";
    const qint64 seq = m_lastSeq + 1;
    QByteArray text = body;
    text += QByteArray::number(seq);
    // The hash covers the body and the number, without the semicolon that follows, and the
    // previous line's hash. Changing or removing a line therefore breaks the chain from there on.
    const QByteArray hash = journal::chainHash(m_lastHash, text);
    out += text;
    out += ';';
    out += hash;
    out += "\r\n";
    // The header or line break, if needed, goes out in the same append as the line.
    error = m_file.append(out);
    // Unlocked before the error is looked at, so the other desks can go on either way.
    m_file.unlock();
    if (error) {
        m_knownSize = -1;
        fail(error, Stage::Appending);
    }
    // With 500 bytes before and 200 written, header and breaks included, the next call expects
    // 700. The number and hash move on only here, after success, so a refused line uses up no
    // number.
    m_knownSize = size + out.size();
    m_lastSeq = seq;
    m_lastHash = hash;
}

QByteArray CorrectionJournal::lineBody(const QString& when, const QString& usuario,
                                       const QString& estacao, const Context& context,
                                       const Entry& entry) {
    QByteArray out;
    // The same text that append builds, without number and hash and without touching a file.
    // appendBody takes the time as a view; the temporary behind it lives until the call is over.
    appendBody(out, when.toUtf8(), whoFields(usuario, estacao, context), entry);
    return out;
}

void CorrectionJournal::finish() {
    if (!m_file.isOpen())
        return;
    // The lines are already in the file; a failure here tells only that they may not have reached
    // the disk.
    if (const int error = m_file.flush())
        fail(error, Stage::Finishing);
    close();
}

// Must not throw, since the destructor calls it. Forgetting the size makes the next writeLine read
// the last line again.
void CorrectionJournal::close() noexcept {
    m_file.close();
    m_knownSize = -1;
}

// The entries stay in the list, so loadUnsettled still knows their ids and does not add them
// twice.
void CorrectionJournal::forgetRows() {
    for (Unsettled& u : m_unsettled)
        u.raw = -1;
}

void CorrectionJournal::loadUnsettled() {
    if (!enabled())
        return;
    const QDate today = m_clock().date();
    // The month before is read too, for statements sent near its end. addMonths keeps to the
    // month's length: from the 31st it goes to the last day of a shorter month.
    const QDate previous = today.addMonths(-1);
    const QString folder = folderText();
    const QString station = QString::fromLatin1(journal::stationName(estacao()));
    QStringList files;
    for (const QDate& d : {previous, today}) {
        files << fileName(d.year(), d.month());
        const QString prefix = QStringLiteral("correcoes-%1-%2-%3-")
                                   .arg(d.year(), 4, 10, QLatin1Char('0'))
                                   .arg(d.month(), 2, 10, QLatin1Char('0'))
                                   .arg(station);
        for (const QString& name :
             QDir(folder).entryList({prefix + QStringLiteral("*.csv")}, QDir::Files))
            files << name;
    }
    std::vector<Unsettled> sent;
    QSet<QByteArray> settled;
    for (const QString& name : files) {
        QFile f(folder + '/' + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& record : journal::splitRecords(f.readAll())) {
            const QList<QByteArray> fields = journal::splitFields(record);
            // Lines of another layout, those cut short and those without an id cannot be matched,
            // so they are passed over.
            if (fields.size() != 18 || fields[15].isEmpty())
                continue;
            const QByteArray& id = fields[15];
            // "resultado desconhecido" tells that the answer never came; the
            // statement is still to be settled.
            if (fields[12] != "enviada") {
                if (fields[12] != "resultado desconhecido")
                    settled.insert(id);
                continue;
            }
            // The main file is shared by the desks, and each settles only its own statements.
            // Results were gathered above whatever the station, as they match by id alone.
            if (journal::textOf(fields[2]) != estacao())
                continue;
            Unsettled u;
            u.context = {journal::textOf(fields[3]), journal::textOf(fields[4]),
                         journal::textOf(fields[5])};
            u.entry.movmentId = journal::textOf(fields[6]).toLatin1();
            u.entry.numReceita = journal::prescriptionNumberOf(fields[7]);
            u.entry.dataVenda = fields[8];
            u.entry.produto = journal::textOf(fields[9]);
            u.entry.before = qtdOf(fields[10]);
            u.entry.after = qtdOf(fields[11]);
            u.entry.sessao = fields[14];
            u.entry.id = id;
            sent.push_back(std::move(u));
        }
    }
    // A second pass, because a result may stand in a later file than its sent line, such as a
    // continuation or the next month's.
    for (Unsettled& u : sent) {
        if (settled.contains(u.entry.id))
            continue;
        // Calling this again, or an id found in two lines, adds nothing new; entries already in
        // the list keep their state.
        const bool known = std::any_of(m_unsettled.begin(), m_unsettled.end(),
                                       [&](const auto& k) { return k.entry.id == u.entry.id; });
        if (!known)
            m_unsettled.push_back(std::move(u));
    }
}
