// A stored result let go is freed in the background: the next result on the
// same connection reads whole, several can be let go one after another, and
// one let go may outlive its connection.
#include "data/ResultRows.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <cstring>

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

    MYSQL_RES* store() {
        DbTransaction& tx = dm.Conexao.transacao();
        return tx.storeQuery(searchStatement("1", kDay, kDay).bind(tx));
    }

    // The sale line of every row, in order.
    std::vector<qint64> lines(ResultRows& rows) {
        std::vector<qint64> out;
        for (qsizetype i = 0; i < rows.total(); ++i) {
            MYSQL_ROW row = rows.row(i);
            out.push_back(row ? std::atoll(row[rows.column(ReceitaField::numlanc)]) : -1);
        }
        return out;
    }

    TDM dm;
};
} // namespace

TEST_F(ResultRowsTest, ResultsLetGoOneAfterAnotherLeaveTheNextWhole) {
    ResultRows rows;
    rows.reset(store());
    const std::vector<qint64> first = lines(rows);
    ASSERT_EQ(first.size(), 200u);
    for (int i = 0; i < 5; ++i) {
        // reset() lets the previous result go while this one is read.
        rows.reset(store());
        EXPECT_EQ(lines(rows), first);
        rows.clear();
        EXPECT_EQ(rows.total(), 0);
        EXPECT_EQ(rows.row(0), nullptr);
    }
    rows.waitForFreeing();
}

TEST_F(ResultRowsTest, AResultLetGoOutlivesItsConnection) {
    auto rows = std::make_unique<ResultRows>();
    rows->reset(store());
    rows->turnAll();
    rows->clear();
    dm.Conexao.transacao().close();
    rows.reset();
    // The connection opens again and reads the same rows.
    dm.Conexao.connect();
    ResultRows again;
    again.reset(store());
    EXPECT_EQ(lines(again).size(), 200u);
}

// A column wider than its field has its values checked at opening, which
// turns every row; values short enough to fit, by the longest the client
// library met, leave the rows to be turned as they are reached.
TEST_F(ResultRowsTest, OnlyLongValuesOfAWideColumnTurnTheRowsAtOpening) {
    admin().exec("ALTER TABLE venda_receita MODIFY qtde BIGINT");
    ResultRows rows;
    rows.reset(store());
    EXPECT_EQ(rows.turned(), 0);

    admin().exec("UPDATE venda_receita SET qtde = 2147483647 WHERE qtde = 1 LIMIT 1");
    rows.reset(store());
    EXPECT_EQ(rows.turned(), 200);

    admin().exec("UPDATE venda_receita SET qtde = -99999999 WHERE qtde = 2147483647");
    rows.reset(store());
    EXPECT_EQ(rows.turned(), 0);
}
