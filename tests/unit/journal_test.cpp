#include "data/CorrectionJournal.h"
#include "data/Errors.h"
#include "data/JournalText.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
using Result = CorrectionJournal::Result;

const CorrectionJournal::Context kContext{QStringLiteral("192.168.0.10"),
                                          QStringLiteral("farmácia"), QStringLiteral("1")};

CorrectionJournal::Entry entry() {
    CorrectionJournal::Entry e;
    e.movmentId = "123";
    e.numReceita = QStringLiteral("310006");
    e.dataVenda = "2024-03-10 12:00:00";
    e.produto = QStringLiteral("Clonazepam 2 mg");
    e.before = 1;
    e.after = 3;
    e.sessao = "77";
    e.id = "ab-1";
    return e;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString thisMonthsFile(const QString& folder) {
    const QDate today = QDate::currentDate();
    return folder + '/' + CorrectionJournal::fileName(today.year(), today.month());
}

std::filesystem::path pathOf(const QString& folder) {
#ifdef _WIN32
    return std::filesystem::path(folder.toStdWString()); // not through the ANSI code page
#else
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}
} // namespace

// One line per statement, byte for byte: UTF-8, ';' between fields, CRLF;
// a field with ';', '"' or a line break quoted, its quotes doubled; null
// values empty; each result in its words, a refusal with its message.
TEST(CorrectionJournal, LineBytes) {
    const QByteArray head = "2024-03-10 15:04:05;maria;BALCÃO-1;192.168.0.10;farmácia;1;123;";
    const struct {
        const char* what;
        std::function<void(CorrectionJournal::Entry&)> change;
        QByteArray tail; // after movment_id
    } cases[] = {
        {"written", [](auto&) {},
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;gravada;;77;ab-1;"},
        {"accents", [](auto& e) { e.produto = QStringLiteral("Ação Çé º"); },
         "'310006;2024-03-10 12:00:00;A\xC3\xA7\xC3\xA3o \xC3\x87\xC3\xA9 "
         "\xC2\xBA;1;3;gravada;;77;ab-1;"},
        {"separator", [](auto& e) { e.produto = QStringLiteral("Diazepam; 10 mg"); },
         "'310006;2024-03-10 12:00:00;\"Diazepam; 10 mg\";1;3;gravada;;77;ab-1;"},
        {"quotes", [](auto& e) { e.produto = QStringLiteral("Diazepam \"10\" mg"); },
         "'310006;2024-03-10 12:00:00;\"Diazepam \"\"10\"\" mg\";1;3;gravada;;77;ab-1;"},
        {"line breaks", [](auto& e) { e.produto = QStringLiteral("Linha 1\r\nLinha 2\nfim\r"); },
         "'310006;2024-03-10 12:00:00;\"Linha 1\r\nLinha 2\nfim\r\";1;3;gravada;;77;ab-1;"},
        {"nulls",
         [](auto& e) {
             e.numReceita.clear();
             e.dataVenda = {};
             e.before.reset();
             e.after.reset();
         },
         ";;Clonazepam 2 mg;;;gravada;;77;ab-1;"},
        {"negative and extreme values",
         [](auto& e) {
             e.before = -5;
             e.after = std::numeric_limits<qint32>::min();
         },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;-5;-2147483648;gravada;;77;ab-1;"},
        {"no record", [](auto& e) { e.result = Result::NoRecord; },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;sem registro;;77;ab-1;"},
        {"sent and unknown",
         [](auto& e) {
             e.result = Result::Sent;
             e.sessao.clear();
         },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;enviada;;;ab-1;"},
        {"unknown", [](auto& e) { e.result = Result::Unknown; },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;resultado desconhecido;;77;ab-1;"},
        {"changed elsewhere",
         [](auto& e) {
             e.result = Result::ChangedElsewhere;
             e.message = QStringLiteral("A quantidade da receita nº \"310006\" foi alterada (agora "
                                        "3); a quantidade dela não foi gravada.");
         },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;alterada por outro programa;\"A "
         "quantidade da receita n\xC2\xBA \"\"310006\"\" foi alterada (agora 3); a quantidade dela "
         "n\xC3\xA3o foi gravada.\";77;ab-1;"},
        {"refused",
         [](auto& e) {
             e.result = Result::Refused;
             e.message = QStringLiteral("Transacao: Quantidade recusada");
         },
         "'310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;recusada pelo servidor;Transacao: "
         "Quantidade recusada;77;ab-1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorrectionJournal::Entry e = entry();
        c.change(e);
        EXPECT_EQ(CorrectionJournal::lineBody(QStringLiteral("2024-03-10 15:04:05"),
                                              QStringLiteral("maria"), QStringLiteral("BALCÃO-1"),
                                              kContext, e)
                      .toStdString(),
                  (head + c.tail).toStdString());
    }
}

// A text a spreadsheet would take for a formula gets a leading "'" (inside
// the quotes when quoted); a quantity or a date never; a prescription number
// always, so that its zeros and slashes stay. Read back, each is as stored.
TEST(CorrectionJournal, FormulaSafeTexts) {
    const struct {
        QString produto;
        QByteArray written;
    } cases[] = {
        {QStringLiteral("=1+1"), "'=1+1"},
        {QStringLiteral("+5511999990000"), "'+5511999990000"},
        {QStringLiteral("-2+3"), "'-2+3"},
        {QStringLiteral("@SUM(A1:A2)"), "'@SUM(A1:A2)"},
        {QStringLiteral("\tx"), "'\tx"},
        {QStringLiteral("\rx"), "\"'\rx\""},
        {QStringLiteral("\nx"), "\"'\nx\""},
        {QStringLiteral("=A1;B1"), "\"'=A1;B1\""},
        {QString(QChar(0xFF1D)) + QStringLiteral("1+1"), "'\xEF\xBC\x9D"
                                                         "1+1"},
        {QString(QChar(0xFF0B)) + QStringLiteral("1"), "'\xEF\xBC\x8B"
                                                       "1"},
        {QString(QChar(0xFF0D)) + QStringLiteral("1"), "'\xEF\xBC\x8D"
                                                       "1"},
        {QString(QChar(0xFF20)) + QStringLiteral("x"), "'\xEF\xBC\xA0x"},
        {QStringLiteral("'=já marcado"), "''=já marcado"},
        {QStringLiteral("'apóstrofo"), "''apóstrofo"},
        {QStringLiteral("Clonazepam 2 mg = 1"), "Clonazepam 2 mg = 1"},
        {QStringLiteral("1 cx"), "1 cx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.produto.toStdString());
        CorrectionJournal::Entry e = entry();
        e.produto = c.produto;
        e.before = -1;
        const QByteArray body = CorrectionJournal::lineBody(
            QStringLiteral("2024-03-10 15:04:05"), QStringLiteral("@maria"),
            QStringLiteral("BALCAO"),
            {QStringLiteral("-h"), QStringLiteral("+b"), QStringLiteral("1")}, e);
        EXPECT_TRUE(body.contains(";2024-03-10 12:00:00;" + c.written + ";-1;3;gravada;"))
            << body.constData();
        EXPECT_TRUE(body.startsWith("2024-03-10 15:04:05;'@maria;BALCAO;'-h;'+b;1;123;'310006;"))
            << body.constData();
        const QList<QByteArray> fields = journal::splitFields(body);
        ASSERT_EQ(fields.size(), 17); // the last is empty: the body ends with ';'
        EXPECT_EQ(journal::textOf(fields[9]), c.produto);
        EXPECT_EQ(journal::prescriptionNumberOf(fields[7]), QStringLiteral("310006"));
    }
    for (const QString& number : {QStringLiteral("0001234"), QStringLiteral("3/2024"),
                                  QStringLiteral("'x"), QStringLiteral("=1")}) {
        QByteArray out;
        journal::appendPrescriptionNumber(out, number);
        EXPECT_EQ(out, "'" + number.toUtf8());
        EXPECT_EQ(journal::prescriptionNumberOf(out), number);
    }
}

namespace {
// The data lines of a journal file, checked as a verifier would: the mark
// and header, seq from 1, each hash chained to the one before from `start`.
// Returns the lines' fields; a broken chain fails the test.
QList<QList<QByteArray>> chainedLines(const QString& path, const QByteArray& start,
                                      QByteArray* last = nullptr) {
    const QByteArray bytes = fileBytes(path);
    const QByteArray header = QByteArray("\xEF\xBB\xBF") + CorrectionJournal::kHeader + "\r\n";
    EXPECT_TRUE(bytes.startsWith(header)) << path.toStdString();
    QList<QList<QByteArray>> out;
    QByteArray previous = start;
    qint64 seq = 0;
    qsizetype at = header.size();
    while (at < bytes.size()) {
        // A line ends at the CR LF after its 64-digit hash.
        const qsizetype end = bytes.indexOf("\r\n", at);
        EXPECT_GT(end, at);
        if (end < 0)
            break;
        qsizetype stop = end;
        while (stop - at < 66 || bytes[stop - 65] != ';')
            stop = bytes.indexOf("\r\n", stop + 2);
        const QByteArray line = bytes.mid(at, stop - at);
        const QByteArray hash = line.right(64);
        const QByteArray before = line.left(line.size() - 65);
        EXPECT_EQ(hash, journal::chainHash(previous, before)) << "line " << seq + 1;
        EXPECT_TRUE(before.endsWith(";" + QByteArray::number(seq + 1))) << before.constData();
        previous = hash;
        ++seq;
        out << journal::splitFields(line);
        at = stop + 2;
    }
    if (last)
        *last = previous;
    return out;
}

// A clock the tests set.
struct Clock {
    QDateTime now = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
    std::function<QDateTime()> fn() {
        return [this] { return now; };
    }
};
} // namespace

// A new month's file begins with the byte-order mark and the header; opening
// it again appends, with no second header, and never rewrites a line. Each
// line is chained to the one before; the first file ever starts from zeros.
TEST(CorrectionJournal, FileOfTheMonth) {
    EXPECT_EQ(CorrectionJournal::fileName(2026, 3), QStringLiteral("correcoes-2026-03.csv"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/diário/acerto");
    CorrectionJournal journal;
    journal.setFolder(pathOf(folder), true); // the user's own folder is made
    journal.setContext(kContext);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    journal.open();
    journal.append(entry());
    journal.finish();
    journal.open();
    journal.append(entry());
    journal.finish();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    EXPECT_EQ(std::string(CorrectionJournal::kHeader),
              "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;"
              "data_venda;produto;qtde_anterior;qtde_nova;resultado;mensagem;sessao;id;seq;hash");
    const QByteArray bytes = fileBytes(thisMonthsFile(folder));
    EXPECT_EQ(bytes.count("\r\n"), 3) << bytes.constData();
    const auto lines = chainedLines(thisMonthsFile(folder), journal::kZeroHash);
    ASSERT_EQ(lines.size(), 2);
    for (const auto& fields : lines) {
        ASSERT_EQ(fields.size(), 18);
        EXPECT_EQ(fields.mid(3, 13),
                  (QList<QByteArray>{"192.168.0.10",
                                     "farm\xC3\xA1"
                                     "cia",
                                     "1", "123", "'310006", "2024-03-10 12:00:00",
                                     "Clonazepam 2 mg", "1", "3", "gravada", "", "77", "ab-1"}));
        // The local time of the line, to the second.
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(fields[0]), u"yyyy-MM-dd HH:mm:ss");
        EXPECT_TRUE(when.isValid() && before <= when && when <= after) << fields[0].constData();
    }
}

// An apply that crosses midnight at the month's end: each line goes to the
// file of its own time, and the new month's chain starts from the last hash
// of the month before. An earlier file with no line starts from zeros.
TEST(CorrectionJournal, MidnightAtTheMonthsEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Clock clock;
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(kContext);
    journal.setClock(clock.fn());
    journal.open();
    journal.append(entry());
    clock.now = clock.now.addSecs(1);
    journal.append(entry());
    journal.append(entry());
    journal.finish();
    QByteArray january;
    ASSERT_EQ(
        chainedLines(dir.path() + "/correcoes-2024-01.csv", journal::kZeroHash, &january).size(),
        1);
    const auto february = chainedLines(dir.path() + "/correcoes-2024-02.csv", january);
    ASSERT_EQ(february.size(), 2);
    EXPECT_EQ(february[0][0], "2024-02-01 00:00:00");

    // Ids: one run's, counted from 1, unique across runs.
    CorrectionJournal other;
    const QByteArray a = journal.newId(), b = journal.newId(), c = other.newId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}-1$"))
                    .match(QString::fromLatin1(a))
                    .hasMatch())
        << a.constData();
    EXPECT_EQ(b.left(17) + "2", a.left(17) + "2");
    EXPECT_NE(a.left(16), c.left(16));
}

// An empty month's file (left by a refusal, or made by another program) gets
// the mark and the header before its first line. A file of another kind (an
// older journal's header) is never appended to: the lines go to this desk's
// continuation file, chained from zeros.
TEST(CorrectionJournal, EmptyAndForeignFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Clock clock;
    clock.now = QDateTime(QDate(2024, 5, 10), QTime(10, 0));
    const QString main = dir.path() + "/correcoes-2024-05.csv";
    QFile f(main);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(kContext);
    journal.setClock(clock.fn());
    journal.open();
    journal.append(entry());
    journal.finish();
    EXPECT_EQ(chainedLines(main, journal::kZeroHash).size(), 1);
    EXPECT_TRUE(journal.takeNotice().isEmpty());

    clock.now = QDateTime(QDate(2024, 6, 10), QTime(10, 0));
    const QString june = dir.path() + "/correcoes-2024-06.csv";
    QFile old(june);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xEF\xBB\xBF"
              "data_hora;usuario;estacao;servidor;banco;filial;movment_id;"
              "num_receita;data_venda;produto;qtde_anterior;qtde_nova;resultado;mensagem\r\n");
    old.close();
    const QByteArray oldBytes = fileBytes(june);
    journal.open();
    journal.append(entry());
    journal.finish();
    EXPECT_EQ(fileBytes(june), oldBytes);
    const QString continuation =
        dir.path() + '/' + CorrectionJournal::continuationName(2024, 6, journal.estacao(), 2);
    EXPECT_EQ(chainedLines(continuation, journal::kZeroHash).size(), 1);
    EXPECT_FALSE(journal.takeNotice().isEmpty());
}

#ifndef _WIN32
// Two desks appending a thousand lines each to one shared file at the same
// time: the system's lock keeps the chain whole, every line in it once.
TEST(CorrectionJournal, TwoProcessesAppendingTogether) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kLines = 1000;
    std::vector<pid_t> children;
    for (int desk = 0; desk < 2; ++desk) {
        const pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                CorrectionJournal journal;
                journal.setFolder(pathOf(dir.path()), false);
                journal.setContext(kContext);
                journal.open();
                for (int i = 0; i < kLines; ++i) {
                    CorrectionJournal::Entry e = entry();
                    e.id = QByteArray::number(desk) + '-' + QByteArray::number(i);
                    journal.append(e);
                }
                journal.finish();
            } catch (...) {
                code = 1;
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto lines = chainedLines(thisMonthsFile(dir.path()), journal::kZeroHash);
    ASSERT_EQ(lines.size(), 2 * kLines);
    QSet<QByteArray> ids;
    for (const auto& fields : lines)
        ids.insert(fields[15]);
    EXPECT_EQ(ids.size(), 2 * kLines);
}

#endif

namespace {
// Another program holding a file: on Windows one that keeps it open without
// write sharing (as a spreadsheet does), elsewhere one that keeps its lock.
class FileHolder {
  public:
    explicit FileHolder(const QString& path) {
#ifdef _WIN32
        m_handle =
            CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        m_holding = m_handle != INVALID_HANDLE_VALUE;
#else
        if (pipe(m_ready) != 0 || pipe(m_release) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            char c = fcntl(fd, F_SETLK, &whole) == 0 ? 1 : 0;
            (void)!write(m_ready[1], &c, 1);
            (void)!read(m_release[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        m_holding = read(m_ready[0], &c, 1) == 1 && c == 1;
#endif
    }
    ~FileHolder() {
#ifdef _WIN32
        if (m_holding)
            CloseHandle(m_handle);
#else
        if (m_child > 0) {
            char c = 0;
            (void)!write(m_release[1], &c, 1);
            waitpid(m_child, nullptr, 0);
        }
#endif
    }
    bool holding() const {
        return m_holding;
    }

  private:
    bool m_holding = false;
#ifdef _WIN32
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_ready[2] = {-1, -1}, m_release[2] = {-1, -1};
    pid_t m_child = -1;
#endif
};
} // namespace

// The main file held by another program (its lock kept): the lines go to this
// desk's continuation file, with its own header, chained from the main file's
// last hash; the operator is told once. When the main file is free again,
// the next opening goes back to it.
TEST(CorrectionJournal, AHeldFileIsNeverWaitedFor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(kContext);
    journal.open();
    journal.append(entry());
    journal.finish();
    QByteArray mainLast;
    chainedLines(thisMonthsFile(dir.path()), journal::kZeroHash, &mainLast);

    {
        FileHolder holder(thisMonthsFile(dir.path()));
        ASSERT_TRUE(holder.holding());
        journal.open();
        journal.append(entry());
        journal.append(entry());
        journal.finish();
        const QString notice = journal.takeNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("aberto em outro programa")))
            << notice.toStdString();
        journal.open();
        journal.append(entry());
        journal.finish();
        EXPECT_TRUE(journal.takeNotice().isEmpty()) << "told once";
    }

    const QDate today = QDate::currentDate();
    const QString continuation =
        dir.path() + '/' +
        CorrectionJournal::continuationName(today.year(), today.month(), journal.estacao(), 2);
    EXPECT_EQ(chainedLines(continuation, mainLast).size(), 3);
    journal.open();
    journal.append(entry());
    journal.finish();
    EXPECT_EQ(chainedLines(thisMonthsFile(dir.path()), journal::kZeroHash).size(), 2);
}

// The statements of this desk sent without a settling line, in the current
// and the previous month's files, are found again at the next start; those
// of other desks and those settled are not.
TEST(CorrectionJournal, UnsettledLinesAreFoundAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Clock clock;
    clock.now = QDateTime(QDate(2024, 3, 31), QTime(23, 0));
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(kContext);
    journal.setClock(clock.fn());
    journal.open();
    const auto line = [&](const char* id, Result result, const char* number) {
        CorrectionJournal::Entry e = entry();
        e.id = id;
        e.result = result;
        e.numReceita = QString::fromUtf8(number);
        journal.append(e);
    };
    line("r-1", Result::Sent, "0001");
    line("r-2", Result::Sent, "=2");
    line("r-1", Result::Written, "0001");
    line("r-3", Result::Sent, "3/2024");
    clock.now = clock.now.addSecs(3600);
    line("r-2", Result::Unknown, "=2");
    line("r-4", Result::Sent, "4");
    journal.finish();
    // Another desk's line in the same file.
    QFile f(thisMonthsFile(dir.path()));
    const QString april = dir.path() + "/correcoes-2024-04.csv";
    QByteArray other = fileBytes(april);
    other.replace(";" + journal::stationName(journal.estacao()) + ";", ";OUTRA;");
    QFile o(april);
    ASSERT_TRUE(o.open(QIODevice::Append));
    o.write(other.mid(other.indexOf("\r\n") + 2));
    o.close();

    CorrectionJournal next;
    next.setFolder(pathOf(dir.path()), false);
    next.setClock(clock.fn());
    next.loadUnsettled();
    QStringList found;
    for (const auto& u : next.unsettled())
        found << QString::fromLatin1(u.entry.id) + ':' + u.entry.numReceita + ':' +
                     QString::fromLatin1(u.entry.sessao) + ':' + QString::number(*u.entry.after);
    found.sort();
    EXPECT_EQ(found, (QStringList{"r-2:=2:77:3", "r-3:3/2024:77:3", "r-4:4:77:3"}));
}
// A journal that cannot be written is refused when it is opened, with the
// folder named: a chosen folder that does not exist (it is not made), a path
// that is a file. A line that cannot be written says the rest is pending.
TEST(CorrectionJournal, RefusalsNameTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.path() + QStringLiteral("/arquivo"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* what;
        QString folder;
        bool create;
        QString reason;
    } cases[] = {
        {"missing chosen folder", dir.path() + QStringLiteral("/não existe"), false,
         QStringLiteral("a pasta não existe")},
        {"a file", file.fileName(), true, QStringLiteral("a pasta não existe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorrectionJournal journal;
        journal.setFolder(pathOf(c.folder), c.create);
        try {
            journal.open();
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("O diário das correções não pode ser gravado na "
                                                  "pasta \"%1\" (%2). Nenhuma quantidade foi "
                                                  "gravada; as correções continuam pendentes.")
                                       .arg(c.folder, c.reason));
        }
        EXPECT_FALSE(QDir(c.folder).exists() && !c.create);
    }

    // A disk that fills up: the month's file stands for /dev/full.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), thisMonthsFile(dir.path())));
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.open();
    try {
        journal.append(entry());
        ADD_FAILURE() << "appended";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O diário das correções não pode ser gravado na "
                                              "pasta \"%1\" (o disco está cheio). As correções "
                                              "seguintes não foram gravadas e continuam "
                                              "pendentes.")
                                   .arg(dir.path()));
    }
}

#ifndef _WIN32
// A nearly full disk at the month's first apply: refused before the file is
// made, so no empty file is left; once there is room, the file gets its mark
// and header. Needs a small file system of its own (a tmpfs, mounted by root).
TEST(CorrectionJournal, ANearlyFullDiskLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray mount = QFile::encodeName(dir.path());
    if (geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=2m tmpfs '" + mount + "' 2>/dev/null").constData()) !=
            0)
        GTEST_SKIP() << "no tmpfs of its own can be mounted here";
    struct Unmount {
        QByteArray at;
        ~Unmount() { (void)!std::system(("umount '" + at + "'").constData()); }
    } unmount{mount};
    QFile filler(dir.path() + QStringLiteral("/outro.bin"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.write(QByteArray(1536 * 1024, 'x'));
    filler.close();
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(kContext);
    try {
        journal.open();
        ADD_FAILURE() << "opened";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("(o disco está cheio)")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(thisMonthsFile(dir.path())));
    ASSERT_TRUE(filler.remove());
    journal.open();
    journal.append(entry());
    journal.finish();
    EXPECT_EQ(chainedLines(thisMonthsFile(dir.path()), journal::kZeroHash).size(), 1);
}
#endif

#ifndef _WIN32
namespace {
// The cells of the first sheet of an .xlsx, one a line: reference, type
// ("s" text, "n" number, ...), "f" when it holds a formula, then its value.
QList<QList<QByteArray>> xlsxCells(const QString& path) {
    static const char kScript[] = R"(
import re, sys, zipfile
from xml.etree import ElementTree as T
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in T.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
for c in T.fromstring(z.read('xl/worksheets/sheet1.xml')).iter('{%s}c' % ns['m']):
    kind = c.get('t', 'n')
    v = c.find('m:v', ns)
    value = v.text if v is not None else ''
    if kind == 's':
        value = shared[int(value)]
    f = 'f' if c.find('m:f', ns) is not None else '-'
    sys.stdout.buffer.write((c.get('r') + '\x1f' + kind + '\x1f' + f + '\x1f' + value + '\x1e').encode())
)";
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), path});
    p.waitForFinished(60000);
    QList<QList<QByteArray>> out;
    for (const QByteArray& cell : p.readAllStandardOutput().split('\x1e'))
        if (!cell.isEmpty())
            out << cell.split('\x1f');
    return out;
}
} // namespace

// Opened by a spreadsheet that evaluates formulas (LibreOffice, headless,
// with its CSV import set to evaluate them and to detect dates), the
// journal has no formula cell, and every text is a text cell holding what
// the file holds: zeros and slashes of a prescription number stay. A line
// written without the marks, beside it, shows the spreadsheet does
// evaluate.
TEST(CorrectionJournal, ASpreadsheetKeepsEveryTextAsStored) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "no LibreOffice here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Clock clock;
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext({QStringLiteral("=1+1"), QStringLiteral("+55 11"), QStringLiteral("-2+3")});
    journal.setClock(clock.fn());
    journal.open();
    const QStringList hostile = {
        QStringLiteral("=1+1"),         QStringLiteral("+5511999990000"),
        QStringLiteral("-2+3"),         QStringLiteral("@SUM(A1:A2)"),
        QStringLiteral("\t=1+1"),       QStringLiteral("=HYPERLINK(\"http://x\";\"y\")"),
        QStringLiteral("3/2024"),       QStringLiteral("0001234"),
        QString(QChar(0xFF1D)) + "1+1", QStringLiteral("'=já"),
    };
    for (const QString& text : hostile) {
        CorrectionJournal::Entry e = entry();
        e.numReceita = text;
        // A text that reads as a number is kept only in the prescription
        // number; elsewhere a spreadsheet shows it as that number.
        const bool number = text == QStringLiteral("3/2024") || text == QStringLiteral("0001234");
        e.produto = number ? QStringLiteral("Clonazepam ") + text : text;
        e.message = e.produto;
        e.result = Result::Refused;
        journal.append(e);
    }
    journal.finish();
    const QString csv = dir.path() + "/correcoes-2024-01.csv";
    const QString control = dir.path() + "/controle.csv";
    QFile c(control);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("\xEF\xBB\xBF"
            "a;b\r\n=1+1;3/10/2024\r\n");
    c.close();

    QProcess office;
    office.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           "-env:UserInstallation=file://" + dir.path() + "/perfil",
                           QStringLiteral("--infilter=CSV:59,34,76,1,,1033,false,true,false,"
                                          "false,false,-1,true"),
                           QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                           QStringLiteral("--outdir"), dir.path(), csv, control});
    ASSERT_TRUE(office.waitForFinished(180000));
    const auto controlCells = xlsxCells(dir.path() + "/controle.xlsx");
    ASSERT_EQ(controlCells.size(), 4) << "LibreOffice converted nothing";
    EXPECT_EQ(controlCells[2][2], "f") << "formulas are evaluated";
    EXPECT_EQ(controlCells[3][1], "n") << "dates are detected";

    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = journal::splitRecords(f.readAll());
    const auto cells = xlsxCells(dir.path() + "/correcoes-2024-01.xlsx");
    ASSERT_EQ(cells.size(), 18 * lines.size());
    // Text columns: usuario to filial, num_receita, produto, mensagem (the
    // sale line's id is digits, read as the number it is).
    const QList<int> texts = {1, 2, 3, 4, 5, 7, 9, 13};
    for (qsizetype row = 1; row < lines.size(); ++row) {
        const QList<QByteArray> fields = journal::splitFields(lines[row]);
        for (int col = 0; col < 18; ++col) {
            const QList<QByteArray>& cell = cells[row * 18 + col];
            SCOPED_TRACE(cell[0].toStdString());
            EXPECT_EQ(cell[2], "-") << "a formula: " << cell[3].constData();
            if (texts.contains(col)) {
                EXPECT_EQ(cell[1], "s");
                EXPECT_EQ(cell[3], fields[col]);
            }
            if (col == 6) {
                EXPECT_EQ(cell[3], fields[col]);
            }
        }
    }
}
#endif
