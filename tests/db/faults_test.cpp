#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/MysqlClient.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);
using Qtdes = std::map<qint64, std::optional<int>>;

// What an operation raised: its message and the server's error number.
struct Outcome {
    std::string message = "<none>";
    unsigned code = 0;
    bool failed() const { return message != "<none>"; }
};

class Faults : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (!IsSkipped())
            configure(dm);
    }

    template <typename F> Outcome attempt(F&& operation) {
        Outcome out;
        try {
            operation();
        } catch (const DatabaseError& e) {
            out.message = e.message().toStdString();
            out.code = e.serverErrno();
        }
        return out;
    }
    Outcome apply() {
        return attempt([&] { dm.ApplyUpdates(); });
    }
    Outcome search() {
        return attempt([&] {
            dm.MontaSqlPesquisa("1", kDay, kDay);
            dm.QReceita.open();
        });
    }

    int goTo(qint64 numlanc) {
        for (ds.first(); !ds.eof(); ds.next())
            if (ds.asInteger(ReceitaField::numlanc) == numlanc)
                return ds.recNo();
        ADD_FAILURE() << "no row " << numlanc;
        return 0;
    }
    void type(qint64 numlanc, int value) {
        goTo(numlanc);
        ds.edit();
        ds.setQuantity(value);
        ds.post();
    }
    RowMark markOf(qint64 numlanc) { return ds.mark(goTo(numlanc) - 1); }

    TDM dm;
    ReceitaDataset& ds = dm.QReceita;
};

// Faults that need the server stopped or killed (ACERTO_TEST_DB_CTL).
class ServerFaults : public Faults {
  protected:
    void SetUp() override {
        if (available() && !haveServerControl())
            GTEST_SKIP() << "no server control (ACERTO_TEST_DB_CTL unset)";
        Faults::SetUp();
    }
    void TearDown() override {
        // Whatever happened, the next test needs the server.
        if (haveServerControl())
            serverControl("start");
    }
    void restartServer() {
        ASSERT_TRUE(serverControl("stop"));
        ASSERT_TRUE(serverControl("start"));
    }
};

std::string value(const InsertedSale& sale, AdminDb& db) {
    const Cell v = db.value("SELECT qtde FROM venda_receita WHERE venda_receita_id = " +
                            QByteArray::number(sale.receitaIds[0]));
    return v ? v->toStdString() : "NULL";
}
} // namespace

// The server restarted between search and apply: the apply finds the old
// connection gone, connects again and writes every edit over the new one,
// with nothing but autocommit turned on and its UPDATEs.
TEST_F(ServerFaults, ARestartBetweenSearchAndApplyIsBridged) {
    QList<InsertedSale> sales;
    for (int i = 1; i <= 3; ++i)
        sales << insertSale(admin(), {.numlanc = i});
    ASSERT_FALSE(search().failed());
    for (int i = 1; i <= 3; ++i)
        type(i, 10 * i);
    const unsigned long oldThread = threadId(dm.Conexao.transacao().handle());

    ASSERT_NO_FATAL_FAILURE(restartServer());
    GeneralLog log(admin());
    EXPECT_EQ(apply().message, "<none>");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(value(sales[i - 1], admin()), std::to_string(10 * i));
    EXPECT_FALSE(ds.hasPendingEdits());
    const unsigned long newThread = threadId(dm.Conexao.transacao().handle());
    EXPECT_NE(newThread, oldThread);
    const QList<QByteArray> sent = log.statements(newThread);
    ASSERT_EQ(sent.size(), 4) << sent.join(" | ").constData();
    EXPECT_EQ(sent[0], "SET autocommit = 1");
    for (const QByteArray& s : sent.mid(1))
        EXPECT_TRUE(s.startsWith("UPDATE venda_receita SET qtde = ")) << s.constData();
}

// The server down when the operator applies: the attempt to connect again
// fails with the client's text, every edit stays pending, and once the
// server is back the next apply writes them all.
TEST_F(ServerFaults, AServerDownAtApplyLosesNoEdit) {
    QList<InsertedSale> sales;
    for (int i = 1; i <= 3; ++i)
        sales << insertSale(admin(), {.numlanc = i});
    ASSERT_FALSE(search().failed());
    for (int i = 1; i <= 3; ++i)
        type(i, 10 * i);
    const int current = goTo(2);

    ASSERT_TRUE(serverControl("stop"));
    const std::string refused =
        rawConnectError(host(), port().toUInt(), password(), database()).toStdString();
    ASSERT_FALSE(refused.empty());
    const Outcome down = apply();
    EXPECT_EQ(down.message, refused);
    EXPECT_FALSE(dm.Conexao.connected());
    EXPECT_EQ(ds.recNo(), current);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(markOf(i), RowMark::Changed) << i;

    ASSERT_TRUE(serverControl("start"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(value(sales[i - 1], admin()), "1");
    EXPECT_EQ(apply().message, "<none>");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(value(sales[i - 1], admin()), std::to_string(10 * i));
}

// A search while the server is down fails with the client's text and leaves
// the dataset closed; after a restart the next search connects again.
TEST_F(ServerFaults, SearchesGoOnAcrossAStopAndARestart) {
    insertSale(admin(), {.numlanc = 1});
    ASSERT_FALSE(search().failed());

    ASSERT_TRUE(serverControl("stop"));
    const std::string refused =
        rawConnectError(host(), port().toUInt(), password(), database()).toStdString();
    const Outcome down = search();
    EXPECT_EQ(down.message, refused);
    EXPECT_FALSE(ds.active());
    EXPECT_TRUE(ds.isEmpty());

    ASSERT_TRUE(serverControl("start"));
    EXPECT_EQ(search().message, "<none>");
    EXPECT_EQ(ds.recordCount(), 1);

    ASSERT_NO_FATAL_FAILURE(restartServer());
    EXPECT_EQ(search().message, "<none>");
    EXPECT_EQ(ds.recordCount(), 1);
}

// The server killed in the middle of writing 100 rows: the rows the server
// acknowledged are marked written and hold their values after the restart;
// the others stay pending, and one more apply writes them. In the end every
// record holds exactly the value typed for it and no other record changed.
TEST_F(ServerFaults, AKillInTheMiddleOfAnApplyLosesNothing) {
    constexpr int kRows = 100;
    QList<InsertedSale> sales;
    for (int i = 1; i <= kRows; ++i)
        sales << insertSale(admin(), {.numlanc = i, .receitas = {1, 2}});
    insertSale(admin(), {.numlanc = 500, .filial = 3, .receitas = {3}, .sngpcs = {3}});
    // Slow rows, so that the kill lands in the middle.
    admin().exec("CREATE TRIGGER vagaroso BEFORE UPDATE ON venda_receita FOR EACH ROW"
                 " SET @espera = SLEEP(0.03)");
    ASSERT_FALSE(search().failed());
    ASSERT_EQ(ds.recordCount(), kRows);
    for (int i = 1; i <= kRows; ++i)
        type(i, 1000 + i);
    const Qtdes before = allQtdes(admin());

    std::atomic<bool> killed{false};
    std::thread killer([&] {
        try {
            AdminDb watcher(database());
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 30000) {
                if (watcher.number("SELECT COUNT(*) FROM venda_receita WHERE qtde > 1000") >= 25) {
                    killed = serverControl("kill");
                    return;
                }
                QThread::msleep(5);
            }
        } catch (const std::exception&) {
        }
    });
    const Outcome lost = apply();
    killer.join();
    ASSERT_TRUE(killed) << "the kill did not happen";
    EXPECT_EQ(lost.message.rfind("Transacao: ", 0), 0u) << lost.message;
    EXPECT_TRUE(isConnectionLost(lost.code)) << lost.code;

    QList<int> written;
    for (int i = 1; i <= kRows; ++i)
        if (markOf(i) == RowMark::Unchanged)
            written << i;
    EXPECT_GT(written.size(), 0);
    EXPECT_LT(written.size(), kRows);

    ASSERT_TRUE(serverControl("start"));
    admin().exec("DROP TRIGGER vagaroso");
    // What the server acknowledged survived the crash; of the rest, only the
    // row in flight may have been committed without its answer arriving.
    int unknown = 0;
    for (int i = 1; i <= kRows; ++i) {
        const std::string typed = std::to_string(1000 + i);
        const std::string now = value(sales[i - 1], admin());
        if (written.contains(i)) {
            EXPECT_EQ(now, typed) << "row " << i;
        } else if (now == typed) {
            ++unknown;
        } else {
            EXPECT_EQ(now, "1") << "row " << i;
        }
    }
    EXPECT_LE(unknown, 1);

    EXPECT_EQ(apply().message, "<none>");
    Qtdes typed;
    for (int i = 1; i <= kRows; ++i)
        typed[sales[i - 1].receitaIds[0]] = 1000 + i;
    Qtdes expected = before;
    for (const auto& [id, qtde] : typed)
        expected[id] = qtde;
    EXPECT_EQ(allQtdes(admin()), expected);
}

// A row whose record another connection keeps locked: the lock wait ends in
// the server's message after "Transacao: ", the rows from there on stay
// pending on an open connection, and once the lock is gone the next apply
// writes them.
TEST_F(Faults, ALockWaitTimeoutLeavesTheRestPending) {
    // Sessions take it when they connect: before the search connects.
    const LockWaitTimeout lockWait(admin(), 1);

    QList<InsertedSale> sales;
    for (int i = 1; i <= 3; ++i)
        sales << insertSale(admin(), {.numlanc = i});
    ASSERT_FALSE(search().failed());
    for (int i = 1; i <= 3; ++i)
        type(i, 10 * i);

    AdminDb locker(database());
    locker.exec("START TRANSACTION");
    locker.exec("SELECT qtde FROM venda_receita WHERE venda_receita_id = " +
                QByteArray::number(sales[1].receitaIds[0]) + " FOR UPDATE");

    const Outcome timedOut = apply();
    EXPECT_EQ(timedOut.message,
              "Transacao: Lock wait timeout exceeded; try restarting transaction");
    EXPECT_TRUE(dm.Conexao.connected());
    EXPECT_EQ(value(sales[0], admin()), "10");
    EXPECT_EQ(value(sales[1], admin()), "1");
    EXPECT_EQ(value(sales[2], admin()), "1");
    EXPECT_EQ(markOf(1), RowMark::Unchanged);
    EXPECT_EQ(markOf(2), RowMark::Changed);
    EXPECT_EQ(markOf(3), RowMark::Changed);

    locker.exec("ROLLBACK");
    EXPECT_EQ(apply().message, "<none>");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(value(sales[i - 1], admin()), std::to_string(10 * i));
}

// A table without a column that the statements use: the server's message,
// the dataset closed (or the rows pending), and everything works again once
// the column is back.
TEST_F(Faults, AMissingColumnIsReportedAndTheProgramGoesOn) {
    const InsertedSale sale = insertSale(admin(), {.numlanc = 1});

    admin().exec("ALTER TABLE produto DROP COLUMN descricao");
    const Outcome searched = search();
    const QByteArray statement = ds.sql().bind(dm.Conexao.transacao());
    EXPECT_EQ(searched.message, admin().errorOf(statement).toStdString());
    EXPECT_EQ(searched.message.rfind("Unknown column 'produto.descricao' in ", 0), 0u);
    EXPECT_FALSE(ds.active());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(dm.Conexao.connected());

    admin().exec("ALTER TABLE produto ADD COLUMN descricao VARCHAR(80) DEFAULT 'Diazepam'");
    ASSERT_EQ(search().message, "<none>");
    EXPECT_EQ(ds.asText(ReceitaField::descricao), QStringLiteral("Diazepam"));

    type(1, 8);
    admin().exec("ALTER TABLE venda_receita CHANGE qtde quantidade INT");
    const Outcome applied = apply();
    const QByteArray update = "UPDATE venda_receita SET qtde = 8 WHERE movment_id = '" +
                              QByteArray::number(sale.movmentId) +
                              "' AND filial_id = 1 AND (qtde <=> 1 OR qtde <=> 8)";
    EXPECT_EQ(applied.message, "Transacao: " + admin().errorOf(update).toStdString());
    EXPECT_EQ(applied.message.rfind("Transacao: Unknown column 'qtde' in ", 0), 0u);
    EXPECT_EQ(markOf(1), RowMark::Changed);

    admin().exec("ALTER TABLE venda_receita CHANGE quantidade qtde INT");
    EXPECT_EQ(apply().message, "<none>");
    EXPECT_EQ(value(sale, admin()), "8");
}
