// The journal when things go wrong between acerto and the server: a line
// that cannot be written after a commit, a program ended while the server
// held its statement, a connection cut after the statement reached the
// server. The journal never claims more than the server did, and nothing
// reaches the server that the journal does not know about.
#include "data/Errors.h"
#include "data/JournalText.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);
using Qtdes = std::map<qint64, std::optional<int>>;

std::filesystem::path pathOf(const QString& folder) {
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
}

// The (resultado, id) of every line of this month's journal in `folder`.
QList<std::pair<QByteArray, QByteArray>> outcomes(const QString& folder) {
    const QDate today = QDate::currentDate();
    QFile f(folder + '/' + CorrectionJournal::fileName(today.year(), today.month()));
    QList<std::pair<QByteArray, QByteArray>> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = journal::splitRecords(f.readAll());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = journal::splitFields(lines[i]);
        if (fields.size() == 18)
            out.push_back({fields[12], fields[15]});
    }
    return out;
}

QList<QByteArray> results(const QList<std::pair<QByteArray, QByteArray>>& lines) {
    QList<QByteArray> out;
    for (const auto& l : lines)
        out << l.first;
    return out;
}

class JournalFaults : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_dir.isValid());
        configure(dm);
        dm.Diario.setFolder(pathOf(m_dir.path()), false);
    }

    void search(TDM& m) {
        m.MontaSqlPesquisa("1", kDay, kDay);
        m.QReceita.open();
    }
    void type(TDM& m, qint64 numlanc, int value) {
        ReceitaDataset& d = m.QReceita;
        for (d.first(); !d.eof(); d.next())
            if (d.asInteger(ReceitaField::numlanc) == numlanc)
                break;
        d.edit();
        d.setQuantity(value);
        d.post();
    }
    RowMark markOf(qint64 numlanc) {
        for (ds.first(); !ds.eof(); ds.next())
            if (ds.asInteger(ReceitaField::numlanc) == numlanc)
                return ds.mark(ds.recNo() - 1);
        return RowMark::Deleted;
    }
    std::string apply() {
        try {
            dm.ApplyUpdates();
        } catch (const AppError& e) {
            return e.message().toStdString();
        }
        return "<none>";
    }
    std::string value(const InsertedSale& sale) {
        const Cell v = admin().value("SELECT qtde FROM venda_receita WHERE venda_receita_id = " +
                                     QByteArray::number(sale.receitaIds[0]));
        return v ? v->toStdString() : "NULL";
    }
    QString monthsFile() const {
        const QDate today = QDate::currentDate();
        return m_dir.path() + '/' + CorrectionJournal::fileName(today.year(), today.month());
    }

    QTemporaryDir m_dir;
    TDM dm;
    ReceitaDataset& ds = dm.QReceita;
};
} // namespace

// The line that settles a statement cannot be written after the server
// committed it (a file size limit, the folder removed): the row counts as
// written, the apply stops before the next statement, and the box says that
// the last correction was written but not journaled, naming the file.
TEST_F(JournalFaults, AJournalThatFailsAfterACommit) {
    const struct {
        const char* what;
        std::function<void(const QString& file)> fail;
        std::function<void()> undo;
        QString reason;
    } cases[] = {
        {"file size limit",
         [](const QString& file) {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = rlim_t(QFileInfo(file).size());
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         QStringLiteral("o arquivo passou do tamanho permitido")},
        {"folder removed", [this](const QString&) { QDir(m_dir.path()).removeRecursively(); },
         [this] { QDir().mkpath(m_dir.path()); }, QStringLiteral("a pasta não existe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        admin().exec("DELETE FROM venda_receita");
        const InsertedSale a = insertSale(admin(), {.numlanc = 1});
        const InsertedSale b = insertSale(admin(), {.numlanc = 2});
        search(dm);
        type(dm, 1, 7);
        type(dm, 2, 8);
        // The clock is read at the opening and at every line: the third
        // reading is the line that settles the first statement.
        int readings = 0;
        const QString file = monthsFile();
        dm.Diario.setClock([&] {
            if (++readings == 3)
                c.fail(file);
            return QDateTime::currentDateTime();
        });
        const std::string message = apply();
        c.undo();
        dm.Diario.setClock([] { return QDateTime::currentDateTime(); });
        EXPECT_EQ(message,
                  QStringLiteral("A última correção foi gravada no banco de dados, mas não "
                                 "pôde ser registrada no diário: o arquivo \"%1\" não "
                                 "pode ser gravado (%2). As correções seguintes não foram "
                                 "enviadas e continuam pendentes.")
                      .arg(file, c.reason)
                      .toStdString());
        EXPECT_EQ(value(a), "7");
        EXPECT_EQ(value(b), "1");
        EXPECT_EQ(markOf(1), RowMark::Unchanged);
        EXPECT_EQ(markOf(2), RowMark::Changed);
        // Once the journal can be written, the rest goes on.
        EXPECT_EQ(apply(), "<none>");
        EXPECT_EQ(value(b), "8");
    }
}

// A program ended (as an operator ends a window that looks hung) while its
// statement waited on another session's lock: the journal holds the
// statement's "enviada" line. At the next start the line is settled: when
// the server committed the statement meanwhile, "gravada"; when the
// statement still waits, its session is ended first, so that it can never
// commit later, and the line says it was not written.
TEST_F(JournalFaults, AProgramEndedDuringALockWait) {
    const LockWaitTimeout lockWait(admin(), 60);

    for (const bool committedMeanwhile : {true, false}) {
        SCOPED_TRACE(committedMeanwhile ? "committed meanwhile" : "still waiting");
        admin().exec("DELETE FROM venda_receita");
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        const InsertedSale sale = insertSale(admin(), {.numlanc = 1});
        AdminDb locker(database());
        locker.exec("START TRANSACTION");
        locker.exec("SELECT qtde FROM venda_receita WHERE venda_receita_id = " +
                    QByteArray::number(sale.receitaIds[0]) + " FOR UPDATE");

        const pid_t child = fork();
        if (child == 0) {
            try {
                TDM other;
                configure(other);
                other.Diario.setFolder(pathOf(m_dir.path()), false);
                search(other);
                type(other, 1, 7);
                other.ApplyUpdates();
            } catch (...) {
            }
            _exit(0);
        }
        // Ended once its statement waits on the lock.
        AdminDb watcher(database());
        QElapsedTimer waited;
        waited.start();
        while (watcher.number("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                              " WHERE INFO LIKE '/* acerto %'") == 0 &&
               waited.elapsed() < 20000)
            QThread::msleep(20);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ASSERT_EQ(results(outcomes(m_dir.path())), QList<QByteArray>{"enviada"});

        if (committedMeanwhile) {
            locker.exec("ROLLBACK");
            waited.restart();
            while (value(sale) != "7" && waited.elapsed() < 20000)
                QThread::msleep(20);
            ASSERT_EQ(value(sale), "7") << "the server committed the statement";
        }
        // The next start, as the program makes it.
        TDM next;
        configure(next);
        next.Diario.setFolder(pathOf(m_dir.path()), false);
        next.Diario.loadUnsettled();
        ASSERT_EQ(next.Diario.unsettled().size(), 1u);
        next.SettleJournal();
        EXPECT_TRUE(next.Diario.unsettled().empty());
        if (!committedMeanwhile)
            locker.exec("ROLLBACK");
        QThread::msleep(200);
        const auto lines = outcomes(m_dir.path());
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1].second, lines[0].second) << "the same statement";
        EXPECT_EQ(lines[1].first, committedMeanwhile ? "gravada" : "recusada pelo servidor");
        EXPECT_EQ(value(sale), committedMeanwhile ? "7" : "1");
    }
}

namespace {
// Stands between the program and the server, and cuts the connection once,
// instead of passing on the server's first answer after `cutNow` says so.
class CuttingProxy {
  public:
    CuttingProxy(const QByteArray& host, int port, std::function<bool()> cutNow)
        : m_cutNow(std::move(cutNow)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(m_listen, 4);
        socklen_t len = sizeof at;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &len);
        m_port = ntohs(at.sin_port);
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(quint16(port));
        inet_pton(AF_INET, host.constData(), &m_server.sin_addr);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingProxy() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    bool cut() const { return m_cut; }

  private:
    void run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int client = accept(m_listen, nullptr, nullptr);
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(server, reinterpret_cast<sockaddr*>(&m_server), sizeof m_server) == 0)
                pump(client, server);
            ::close(client);
            ::close(server);
        }
    }
    void pump(int client, int server) {
        char buffer[65536];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                if (i == 1 && !m_cut && m_cutNow()) {
                    m_cut = true;
                    return;
                }
                if (write(p[1 - i].fd, buffer, size_t(n)) != n)
                    return;
            }
        }
    }

    std::function<bool()> m_cutNow;
    int m_listen = -1;
    int m_port = 0;
    sockaddr_in m_server{};
    std::atomic<bool> m_stop{false}, m_cut{false};
    std::thread m_thread;
};
} // namespace

// The connection is lost after the statement reached the server, which
// committed it: the journal says "resultado desconhecido", not a refusal,
// and the row stays as the server's answer left it, unknown. The next apply
// settles it from what the record holds ("gravada"), does not send it again,
// and goes on with the rest.
TEST_F(JournalFaults, AConnectionCutAfterTheStatementReachedTheServer) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    std::unique_ptr<AdminDb> watcher;
    CuttingProxy proxy(host(), port().toInt(), [&] {
        if (!watcher)
            watcher = std::make_unique<AdminDb>(database());
        return watcher->value("SELECT qtde FROM venda_receita WHERE venda_receita_id = " +
                              QByteArray::number(a.receitaIds[0])) == QByteArray("7");
    });
    dm.Conexao.setHost("127.0.0.1");
    dm.Conexao.setPort(QByteArray::number(proxy.port()));
    search(dm);
    type(dm, 1, 7);
    type(dm, 2, 8);
    const std::string lost = apply();
    ASSERT_TRUE(proxy.cut());
    EXPECT_EQ(lost.rfind("Transacao: ", 0), 0u) << lost;
    EXPECT_NE(lost.find("não se sabe ainda se ela foi gravada"), std::string::npos) << lost;
    EXPECT_EQ(value(a), "7");
    EXPECT_EQ(value(b), "1");
    EXPECT_EQ(markOf(1), RowMark::Changed);
    EXPECT_EQ(results(outcomes(m_dir.path())),
              (QList<QByteArray>{"enviada", "resultado desconhecido"}));

    EXPECT_EQ(apply(), "<none>");
    const auto lines = outcomes(m_dir.path());
    EXPECT_EQ(results(lines), (QList<QByteArray>{"enviada", "resultado desconhecido", "gravada",
                                                 "enviada", "gravada"}));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2].second, lines[0].second) << "settles the statement cut off";
    EXPECT_NE(lines[3].second, lines[0].second) << "the first row was not sent again";
    EXPECT_EQ(markOf(1), RowMark::Unchanged);
    EXPECT_EQ(markOf(2), RowMark::Unchanged);
    EXPECT_EQ(value(b), "8");
    watcher.reset();
}
