// Rows are read as the server sends them into memory of their own: the same
// values as the client library's stored result, in order; rows let go are
// freed in the background, several one after another, and may outlive their
// connection; a fault while reading keeps no rows and leaves the connection
// usable or closed, never in the middle of a result.
#include "data/Errors.h"
#include "data/MysqlClient.h"
#include "data/ResultRows.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <chrono>
#include <cstring>
#include <thread>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);

class ResultRowsTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        configure(dm);
        for (int i = 1; i <= 200; ++i)
            insertSale(admin(), {.numlanc = i});
        dm.Conexao.connect();
    }

    QByteArray statement() { return searchStatement("1", kDay, kDay).bind(dm.Conexao.transacao()); }
    void read(ResultRows& rows, const QByteArray& sql = {}) {
        rows.read(dm.Conexao.transacao(), sql.isEmpty() ? statement() : sql);
    }

    // The sale line of every row, in order.
    std::vector<qint64> lines(ResultRows& rows) {
        std::vector<qint64> out;
        for (qsizetype i = 0; i < rows.total(); ++i) {
            const StoredRow row = rows.row(i);
            out.push_back(row.valid() ? std::atoll(row.cString(rows.column(ReceitaField::numlanc)))
                                      : -1);
        }
        return out;
    }

    TDM dm;
};
} // namespace

TEST_F(ResultRowsTest, ResultsLetGoOneAfterAnotherLeaveTheNextWhole) {
    ResultRows rows;
    read(rows);
    const std::vector<qint64> first = lines(rows);
    ASSERT_EQ(first.size(), 200u);
    for (int i = 0; i < 5; ++i) {
        // read() lets the previous rows go while these are read.
        read(rows);
        EXPECT_EQ(lines(rows), first);
        rows.clear();
        EXPECT_EQ(rows.total(), 0);
        EXPECT_FALSE(rows.row(0).valid());
    }
    rows.waitForFreeing();
}

TEST_F(ResultRowsTest, AResultLetGoOutlivesItsConnection) {
    auto rows = std::make_unique<ResultRows>();
    read(*rows);
    rows->clear();
    dm.Conexao.transacao().close();
    rows.reset();
    // The connection opens again and reads the same rows.
    dm.Conexao.connect();
    ResultRows again;
    read(again);
    EXPECT_EQ(lines(again).size(), 200u);
}

// A column wider than its field has its values checked after reading,
// wherever the value that does not fit comes; values that fit, long or short,
// are kept.
TEST_F(ResultRowsTest, AWideColumnIsCheckedToItsLastRow) {
    admin().exec("ALTER TABLE venda_receita MODIFY qtde BIGINT");
    admin().exec("UPDATE venda_receita SET qtde = -99999999 WHERE qtde = 1 LIMIT 1");
    ResultRows rows;
    read(rows);
    EXPECT_EQ(rows.total(), 200);

    admin().exec("UPDATE venda_receita SET qtde = 2147483647 WHERE qtde = 1 LIMIT 1");
    read(rows);
    EXPECT_EQ(rows.total(), 200);

    const qint64 last = lines(rows).back();
    admin().exec("UPDATE venda_receita v JOIN movment m ON m.movment_id = v.movment_id "
                 "SET v.qtde = 2147483648 WHERE m.numlanc = " +
                 QByteArray::number(last));
    try {
        read(rows);
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(),
                  "QReceita: Value 2147483648 of field 'qtd_prod_receita' is out of range");
    }
    EXPECT_EQ(rows.total(), 0);
    EXPECT_FALSE(rows.row(0).valid());
}

// Every value as the client library's own stored result holds it, with its
// length: nulls in the first and last columns and between, empty texts,
// accented bytes, 0x00 bytes inside and at either end, a value long enough
// for a longer length prefix on the wire.
TEST_F(ResultRowsTest, ValuesAreTheStoredResultsOwn) {
    admin().exec("ALTER TABLE venda_receita MODIFY numero VARCHAR(300)");
    admin().exec("UPDATE venda_receita SET numero = NULL WHERE venda_receita_id % 3 = 0");
    admin().exec("UPDATE venda_receita SET numero = '' WHERE venda_receita_id % 3 = 1");
    admin().exec("UPDATE venda_receita SET numero = CONCAT('12', CHAR(0), '34')"
                 " WHERE venda_receita_id % 7 = 2");
    admin().exec("UPDATE venda_receita SET numero = CONCAT(CHAR(0), 'A', CHAR(0))"
                 " WHERE venda_receita_id % 7 = 5");
    admin().exec("UPDATE venda_receita SET numero = REPEAT(CONCAT('x', CHAR(0)), 140)"
                 " WHERE venda_receita_id % 11 = 4");
    admin().exec("UPDATE venda_receita SET qtde = NULL WHERE venda_receita_id % 4 = 0");
    admin().exec("UPDATE venda_sngpc SET comprador_nome = NULL WHERE venda_sngpc_id % 5 = 0");
    admin().exec("UPDATE venda_sngpc SET comprador_nome = " +
                 admin().literal("Jos\xe9 Concei\xe7\xe3o") + " WHERE venda_sngpc_id % 5 = 1");
    // The columns in another order, one null first and one last.
    const QByteArray sql =
        "SELECT CAST(NULL AS CHAR(10)) AS extra, s.* , CAST(NULL AS SIGNED) AS tail FROM (" +
        statement() + ") s";
    ResultRows rows;
    read(rows, sql);
    DbTransaction& tx = dm.Conexao.transacao();
    MYSQL_RES* stored = tx.storeQuery(sql);
    const MysqlClient& api = mysqlClient();
    const unsigned fields = api.num_fields(stored);
    ASSERT_EQ(rows.total(), qsizetype(api.num_rows(stored)));
    ASSERT_EQ(rows.total(), 200);
    for (qsizetype i = 0; i < rows.total(); ++i) {
        MYSQL_ROW want = api.fetch_row(stored);
        const unsigned long* lengths = api.fetch_lengths(stored);
        const StoredRow got = rows.row(i);
        for (unsigned c = 0; c < fields; ++c) {
            ASSERT_EQ(got.isNull(int(c)), want[c] == nullptr) << "row " << i << " column " << c;
            if (want[c]) {
                ASSERT_EQ(got.value(int(c)).toByteArray(),
                          QByteArray(want[c], qsizetype(lengths[c])))
                    << "row " << i << " column " << c;
                // Terminated, so that a number reads as a C string.
                ASSERT_EQ(got.cString(int(c))[lengths[c]], '\0');
            }
        }
    }
    api.free_result(stored);
    // The values with 0x00 bytes did come.
    const int number = rows.column(ReceitaField::num_receita);
    int withZero = 0;
    for (qsizetype i = 0; i < rows.total(); ++i)
        withZero += rows.row(i).value(number).contains('\0') ? 1 : 0;
    EXPECT_GT(withZero, 40);
}

// Only the prescription number keeps the bytes after a 0x00, which tell a
// sale line's records apart; any other text ends at its first 0x00, as its
// cell shows it, and a number column reads as the number it holds.
TEST_F(ResultRowsTest, OnlyTheNumberKeepsTheBytesAfterAZero) {
    admin().exec("UPDATE venda_receita SET numero = CONCAT('12', CHAR(0), '34')");
    admin().exec("UPDATE venda_sngpc SET comprador_nome = CONCAT('Ana', CHAR(0), 'Maria')");
    ResultRows rows;
    read(rows);
    ASSERT_EQ(rows.total(), 200);
    const int number = rows.column(ReceitaField::num_receita);
    const int name = rows.column(ReceitaField::nome_cliente_receita);
    const int line = rows.column(ReceitaField::numlanc);
    for (const qsizetype i : {qsizetype(0), qsizetype(99), qsizetype(199)}) {
        const StoredRow row = rows.row(i);
        EXPECT_EQ(row.value(number).toByteArray(), QByteArray("12") + '\0' + "34") << "row " << i;
        EXPECT_EQ(row.value(name).toByteArray(), QByteArray("Ana")) << "row " << i;
        EXPECT_GT(std::atoll(row.value(line).toByteArray().constData()), 0) << "row " << i;
        EXPECT_EQ(row.value(line).size(), qsizetype(std::strlen(row.cString(line))));
    }
}

// The server stops the statement while its rows are being read: the error
// is the server's, no rows are kept, and the connection reads the next.
TEST_F(ResultRowsTest, AStatementStoppedWhileReadingKeepsNoRows) {
    DbTransaction& tx = dm.Conexao.transacao();
    const unsigned long id = threadId(tx.handle());
    // Rows come slowly: the server is stopped after some have been sent.
    const QByteArray slow =
        "SELECT s.* FROM (" + statement() + ") s WHERE SLEEP(IF(s.numlanc % 50 = 0, 0.2, 0)) = 0";
    std::thread killer([id] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        AdminDb other;
        other.exec("KILL QUERY " + QByteArray::number(qulonglong(id)));
    });
    ResultRows rows;
    try {
        read(rows, slow);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Query execution was interrupted"));
    }
    killer.join();
    EXPECT_EQ(rows.total(), 0);
    dm.Conexao.reconnectIfLost();
    read(rows);
    EXPECT_EQ(rows.total(), 200);
}
