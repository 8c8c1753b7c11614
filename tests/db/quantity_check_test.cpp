// The check before the apply finds the first visible row whose quantity, as
// it now stands, is empty or below zero, looking only at the rows edited and
// at those the server sent empty or negative. Each case is compared with the
// definition: every row read in order.
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);
using Qtd = std::optional<int>;

struct Step {
    enum Kind { Post, Delete, Editing } kind;
    qint64 numlanc;
    Qtd value = std::nullopt;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    qint64 failing; // the sale line of the row found; 0 for none
};

class QuantityCheck : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        configure(dm);
        // Lines 1 to 6, as the server holds them.
        const Qtd stored[] = {5, std::nullopt, -2, 7, -1, 3};
        for (int i = 0; i < 6; ++i)
            insertSale(admin(), {.numlanc = i + 1, .qtde = stored[i]});
    }

    void goTo(qint64 numlanc) {
        for (ds.first(); !ds.eof(); ds.next())
            if (ds.asInteger(ReceitaField::numlanc) == numlanc)
                return;
        ADD_FAILURE() << "no line " << numlanc;
    }

    void run(const Step& step) {
        goTo(step.numlanc);
        switch (step.kind) {
        case Step::Delete:
            ds.deleteRecord();
            return;
        case Step::Post:
        case Step::Editing:
            ds.edit();
            ds.setQuantity(step.value);
            if (step.kind == Step::Post)
                ds.post();
            return;
        }
    }

    qint64 lineOf(int visibleRow) {
        if (visibleRow < 0)
            return 0;
        ds.setRecNo(visibleRow + 1);
        return ds.asInteger(ReceitaField::numlanc);
    }

    // The definition: the first row, in the list's order, that fails.
    int firstFailingByWalking() {
        int row = 0;
        for (ds.first(); !ds.eof(); ds.next(), ++row)
            if (ds.isNull(ReceitaField::qtd_prod_receita) ||
                ds.asInteger(ReceitaField::qtd_prod_receita) < 0)
                return row;
        return -1;
    }

    TDM dm;
    ReceitaDataset& ds = dm.QReceita;
};
} // namespace

TEST_F(QuantityCheck, FindsTheFirstFailingRowAmongEditedAndStoredOnes) {
    using S = Step;
    const Case cases[] = {
        {"as stored", {}, 2},
        {"the stored empty one corrected", {{S::Post, 2, 4}}, 3},
        {"all stored ones corrected", {{S::Post, 2, 4}, {S::Post, 3, 0}, {S::Post, 5, 1}}, 0},
        {"a later row emptied",
         {{S::Post, 2, 4}, {S::Post, 3, 0}, {S::Post, 5, 1}, {S::Post, 6, std::nullopt}},
         6},
        {"an earlier row made negative", {{S::Post, 1, -3}}, 1},
        {"a failing row deleted", {{S::Delete, 2}}, 3},
        {"every failing row deleted", {{S::Delete, 2}, {S::Delete, 3}, {S::Delete, 5}}, 0},
        {"deleted rows before the one found",
         {{S::Delete, 1}, {S::Post, 2, 4}, {S::Delete, 3}, {S::Post, 4, -8}},
         4},
        {"the row being edited",
         {{S::Post, 2, 4}, {S::Post, 3, 0}, {S::Post, 5, 1}, {S::Editing, 4, -9}},
         4},
        {"made negative, then corrected",
         {{S::Post, 3, -5}, {S::Post, 3, 8}, {S::Post, 2, 4}, {S::Post, 5, 0}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.MontaSqlPesquisa("1", kDay, kDay);
        ds.close();
        ds.open();
        ASSERT_EQ(ds.visibleCount(), 6);
        for (const Step& step : c.steps)
            run(step);
        const int found = ds.firstInvalidQuantityRow();
        // The check moves nothing and posts nothing.
        const bool editing = ds.state() == ReceitaDataset::State::Edit;
        EXPECT_EQ(editing, !c.steps.empty() && c.steps.back().kind == S::Editing);
        EXPECT_EQ(found, firstFailingByWalking());
        EXPECT_EQ(lineOf(found), c.failing);
    }
}

// A search again forgets the rows that came empty or negative before.
TEST_F(QuantityCheck, ASearchAgainLooksAtItsOwnRows) {
    dm.MontaSqlPesquisa("1", kDay, kDay);
    ds.open();
    EXPECT_EQ(lineOf(ds.firstInvalidQuantityRow()), 2);
    admin().exec("UPDATE venda_receita SET qtde = 1");
    ds.close();
    ds.open();
    EXPECT_EQ(ds.firstInvalidQuantityRow(), -1);
    ds.close();
    EXPECT_EQ(ds.firstInvalidQuantityRow(), -1);
}
