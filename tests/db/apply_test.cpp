#include "data/Errors.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <limits>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);
using Qtd = std::optional<int>;
using Qtdes = std::map<qint64, Qtd>;

bool isUpdate(const QByteArray& statement) {
    return statement.startsWith("UPDATE venda_receita SET qtde = ");
}

class Apply : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (!IsSkipped())
            configure(dm);
    }

    void search() {
        dm.MontaSqlPesquisa("1", kDay, kDay);
        dm.QReceita.open();
    }

    // Makes the `nth` row of a sale line (by numlanc) current; its record number.
    int goTo(qint64 numlanc, int nth = 0) {
        for (ds.first(); !ds.eof(); ds.next())
            if (ds.asInteger(ReceitaField::numlanc) == numlanc && nth-- == 0)
                return ds.recNo();
        ADD_FAILURE() << "no row " << numlanc;
        return 0;
    }

    // The operator's correction of a row, posted into the cache.
    void type(qint64 numlanc, Qtd value, int nth = 0) {
        goTo(numlanc, nth);
        ds.edit();
        ds.setQuantity(value);
        ds.post();
    }

    // The message of the error that applying raises; "<none>" when it succeeds.
    std::string apply() {
        try {
            dm.ApplyUpdates();
        } catch (const DatabaseError& e) {
            return e.message().toStdString();
        }
        return "<none>";
    }

    RowMark markOf(qint64 numlanc, int nth = 0) { return ds.mark(goTo(numlanc, nth) - 1); }

    // Which of the rows of a sale line shows the quantity `qtde`.
    int nthShowing(qint64 numlanc, int qtde) {
        int nth = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            if (ds.asInteger(ReceitaField::numlanc) != numlanc)
                continue;
            if (ds.asInteger(ReceitaField::qtd_prod_receita) == qtde)
                return nth;
            ++nth;
        }
        ADD_FAILURE() << "no row " << numlanc << " showing " << qtde;
        return 0;
    }

    unsigned long thread() { return threadId(dm.Conexao.transacao().handle()); }

    // The UPDATEs the program's connection sent (the log also holds the
    // statements that triggers run).
    QList<QByteArray> updatesSent(GeneralLog& log) {
        QList<QByteArray> out;
        for (const QByteArray& s : log.statements(thread()))
            if (isUpdate(s))
                out << s;
        return out;
    }

    TDM dm;
    ReceitaDataset& ds = dm.QReceita;
};

// The prescription records after an apply must equal the ones before with
// exactly the expected changes.
void expectRecords(const Qtdes& before, const Qtdes& changes, const Qtdes& after) {
    Qtdes expected = before;
    for (const auto& [id, qtde] : changes)
        expected[id] = qtde;
    EXPECT_EQ(after, expected);
}

Qtdes changed(const InsertedSale& sale, Qtd qtde, int record = 0) {
    return {{sale.receitaIds.at(record), qtde}};
}

Qtdes merged(std::initializer_list<Qtdes> parts) {
    Qtdes out;
    for (const Qtdes& p : parts)
        out.insert(p.begin(), p.end());
    return out;
}

} // namespace

// Without a change nothing reaches the server and nothing fails; an edit
// cancelled before its post is no change either.
TEST_F(Apply, NothingChangedSendsNothing) {
    for (int i = 1; i <= 3; ++i)
        insertSale(admin(), {.numlanc = i});
    search();
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    EXPECT_EQ(apply(), "<none>");
    goTo(2);
    ds.edit();
    ds.setQuantity(9);
    ds.cancel();
    EXPECT_EQ(apply(), "<none>");

    EXPECT_TRUE(log.statements(thread()).isEmpty()) << log.statements(thread()).join(" | ").data();
    EXPECT_EQ(allQtdes(admin()), before);
}

// Every typed value lands in its record exactly, null and the ends of the
// range included, one UPDATE per row and no transaction statement; the row
// being edited is posted first; nothing else changes.
TEST_F(Apply, WritesEachTypedValueWithOneStatementPerRow) {
    const Qtd values[] = {0,
                          7,
                          -3,
                          std::nullopt,
                          std::numeric_limits<qint32>::max(),
                          std::numeric_limits<qint32>::min(),
                          1 /* what it held */};
    QList<InsertedSale> sales;
    for (int i = 0; i < int(std::size(values)); ++i)
        sales << insertSale(admin(), {.numlanc = 10 + i, .receitas = {1, 2}, .qtde = 1});
    insertSale(admin(), {.numlanc = 99, .filial = 3, .receitas = {3}, .sngpcs = {3}});
    search();
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    for (int i = 0; i + 1 < int(std::size(values)); ++i)
        type(10 + i, values[i]);
    // The last one stays in the editor, as a grid cell not yet left.
    const int last = int(std::size(values)) - 1;
    goTo(10 + last);
    ds.edit();
    ds.setQuantity(values[last]);
    ASSERT_EQ(ds.state(), ReceitaDataset::State::Edit);

    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(ds.state(), ReceitaDataset::State::Browse);
    EXPECT_FALSE(ds.hasPendingEdits());

    Qtdes expected;
    for (int i = 0; i < int(std::size(values)); ++i)
        expected[sales[i].receitaIds[0]] = values[i];
    expectRecords(before, expected, allQtdes(admin()));

    const QList<QByteArray> sent = log.statements(thread());
    EXPECT_EQ(sent.size(), qsizetype(std::size(values)));
    for (const QByteArray& s : sent)
        EXPECT_TRUE(isUpdate(s)) << s.constData();

    // The rows show what was written.
    for (int i = 0; i < int(std::size(values)); ++i) {
        goTo(10 + i);
        EXPECT_EQ(ds.isNull(ReceitaField::qtd_prod_receita), !values[i].has_value());
        EXPECT_EQ(ds.asInteger(ReceitaField::qtd_prod_receita), values[i].value_or(0));
        EXPECT_EQ(ds.mark(ds.recNo() - 1), RowMark::Unchanged);
    }
}

// Three rows changed, the second (in the order of first changes) refused by
// the server: the first is written, the others stay pending, the error names
// Transacao and the current row is the one before the apply. Once the cause
// is gone a second apply writes the other two, and only them.
TEST_F(Apply, AFailingRowStopsTheApplyAndTheNextApplyGoesOn) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    const InsertedSale c = insertSale(admin(), {.numlanc = 3});
    insertSale(admin(), {.numlanc = 4});
    admin().exec("CREATE TRIGGER recusa BEFORE UPDATE ON venda_receita FOR EACH ROW"
                 " IF NEW.qtde = 666 THEN"
                 " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '\\n  Quantidade recusada \\t';"
                 " END IF");
    search();
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    type(3, 30); // first change
    type(1, 666);
    type(2, 20);
    const int current = goTo(4);

    EXPECT_EQ(apply(), "Transacao: Quantidade recusada");
    EXPECT_EQ(ds.recNo(), current);
    EXPECT_TRUE(dm.Conexao.connected()) << "a refused statement keeps the connection";
    expectRecords(before, changed(c, 30), allQtdes(admin()));
    EXPECT_EQ(markOf(3), RowMark::Unchanged);
    EXPECT_EQ(markOf(1), RowMark::Changed);
    EXPECT_EQ(markOf(2), RowMark::Changed);
    EXPECT_EQ(updatesSent(log).size(), 2);

    // Still refused: the same place, nothing written.
    goTo(4);
    EXPECT_EQ(apply(), "Transacao: Quantidade recusada");
    expectRecords(before, changed(c, 30), allQtdes(admin()));

    admin().exec("DROP TRIGGER recusa");
    EXPECT_EQ(apply(), "<none>");
    expectRecords(before, merged({changed(a, 666), changed(b, 20), changed(c, 30)}),
                  allQtdes(admin()));
    EXPECT_EQ(ds.recNo(), current);
    const QList<QByteArray> sent = updatesSent(log);
    ASSERT_EQ(sent.size(), 5) << sent.join(" | ").constData();
    EXPECT_TRUE(sent[4].startsWith("UPDATE venda_receita SET qtde = 20 ")) << sent[4].constData();
}

// A deleted row cannot be written: the rows first changed before it are, the
// ones after it are not, and every later apply stops at the same place
// without sending anything.
TEST_F(Apply, ADeletedRowStopsEveryApplyAtItsPlace) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    insertSale(admin(), {.numlanc = 2});
    insertSale(admin(), {.numlanc = 3});
    insertSale(admin(), {.numlanc = 4});
    search();
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    type(1, 11);
    goTo(2);
    ds.deleteRecord();
    type(3, 33);
    const int current = goTo(4);
    ASSERT_EQ(ds.recordCount(), 3);

    EXPECT_EQ(apply(), "UpdateSql query is empty");
    EXPECT_EQ(ds.recNo(), current);
    expectRecords(before, changed(a, 11), allQtdes(admin()));
    EXPECT_EQ(log.statements(thread()).size(), 1);

    EXPECT_EQ(apply(), "UpdateSql query is empty");
    EXPECT_EQ(log.statements(thread()).size(), 1) << "nothing sent past the deleted row";
    expectRecords(before, changed(a, 11), allQtdes(admin()));
    EXPECT_EQ(markOf(3), RowMark::Changed);
    EXPECT_EQ(ds.recordCount(), 3) << "the deleted row stays hidden";

    // A new search drops the deletion and the unwritten change.
    search();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(apply(), "<none>");
    expectRecords(before, changed(a, 11), allQtdes(admin()));
}

// A row written by one apply and corrected again is written again, also with
// the value it already holds.
TEST_F(Apply, ARowCorrectedAgainIsWrittenAgain) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    insertSale(admin(), {.numlanc = 2});
    search();
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    const struct {
        Qtd typed;
        int statements; // sent so far
    } steps[] = {{5, 1}, {7, 2}, {7, 3}, {std::nullopt, 4}, {2, 5}};
    for (const auto& s : steps) {
        type(1, s.typed);
        EXPECT_EQ(apply(), "<none>");
        expectRecords(before, changed(a, s.typed), allQtdes(admin()));
        EXPECT_EQ(log.statements(thread()).size(), s.statements);
    }
}

// A sale line shown in two rows (two controlled-sale records): both write the
// same prescription record, and the row changed later in the order of first
// changes wins, however often the other was changed since.
TEST_F(Apply, TwoRowsOfOneSaleLineTheLaterFirstChangeWins) {
    const InsertedSale line = insertSale(admin(), {.numlanc = 1, .sngpcs = {1, 1}});
    search();
    ASSERT_EQ(ds.recordCount(), 2);
    const Qtdes before = allQtdes(admin());

    type(1, 5, 1); // second row first
    type(1, 8, 0);
    type(1, 6, 1); // changed again: keeps its first place
    EXPECT_EQ(apply(), "<none>");
    expectRecords(before, changed(line, 8), allQtdes(admin()));
    // Each row shows its own value until the next search.
    goTo(1, 0);
    EXPECT_EQ(ds.asInteger(ReceitaField::qtd_prod_receita), 8);
    goTo(1, 1);
    EXPECT_EQ(ds.asInteger(ReceitaField::qtd_prod_receita), 6);
}

// The record a row shows is the prescription record of the configured
// branch; only that one receives the quantity, also for a line of another
// branch found through dafilial_id, and never another branch's record of the
// same sale line.
TEST_F(Apply, WritesOnlyTheRecordOfTheConfiguredBranch) {
    const InsertedSale own = insertSale(admin(), {.numlanc = 1, .receitas = {1, 2}, .qtde = 4});
    const InsertedSale other = insertSale(
        admin(), {.numlanc = 2, .filial = 2, .daFilial = 1, .receitas = {2, 1}, .qtde = 4});
    search();
    ASSERT_EQ(ds.recordCount(), 2);
    goTo(2);
    ASSERT_EQ(ds.asInteger(ReceitaField::filial_id), 2);
    const Qtdes before = allQtdes(admin());

    type(1, 9);
    type(2, 12);
    EXPECT_EQ(apply(), "<none>");
    expectRecords(before, merged({changed(own, 9, 0), changed(other, 12, 1)}), allQtdes(admin()));
}

// No earlier value is compared: a change that another connection made after
// the search is overwritten, and a record that vanished is no error.
TEST_F(Apply, OverwritesWhatAnotherConnectionChangedAndSkipsWhatVanished) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    search();
    admin().exec("UPDATE venda_receita SET qtde = 50 WHERE venda_receita_id = " +
                 QByteArray::number(a.receitaIds[0]));
    admin().exec("DELETE FROM venda_receita WHERE venda_receita_id = " +
                 QByteArray::number(b.receitaIds[0]));
    const Qtdes before = allQtdes(admin());

    type(1, 4);
    type(2, 6);
    EXPECT_EQ(apply(), "<none>");
    expectRecords(before, changed(a, 4), allQtdes(admin()));
    EXPECT_EQ(markOf(2), RowMark::Unchanged);
    EXPECT_FALSE(ds.hasPendingEdits());
}

// A closed dataset has nothing to apply.
TEST_F(Apply, AClosedDatasetAppliesNothing) {
    insertSale(admin(), {.numlanc = 1});
    search();
    type(1, 3);
    const Qtdes before = allQtdes(admin());
    dm.MontaSqlPesquisa("1", kDay, kDay); // closes, dropping the edit
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(allQtdes(admin()), before);
}

// A sale line with two prescription records of the branch shows two rows;
// correcting one writes only the record that row shows, told apart by its
// prescription number: null, quotes and backslashes included, and the whole
// number, not the ten characters the row shows. Records with equal numbers
// cannot be told apart and both receive the quantity.
TEST_F(Apply, TwoPrescriptionsOfOneSaleLineEachRowWritesItsOwn) {
    admin().exec("ALTER TABLE venda_receita MODIFY numero VARCHAR(20)");
    using Number = std::optional<QByteArray>;
    const struct {
        const char* what;
        Number first, second; // numbers of the two records
        bool bothWritten;
    } cases[] = {
        {"distinct numbers", "R1", "R2", false},
        {"the corrected row's number null", std::nullopt, "R2", false},
        {"the other row's number null", "R1", std::nullopt, false},
        {"quotes and backslashes", "O'B\\", "O'B", false},
        {"alike in the ten characters shown", "123456789012345", "123456789012346", false},
        {"equal numbers", "R1", "R1", true},
    };
    QList<InsertedSale> sales;
    qint64 tag = 0;
    for (const auto& c : cases) {
        const InsertedSale sale = insertSale(admin(), {.numlanc = ++tag, .receitas = {1, 1, 2}});
        const Number numbers[] = {c.first, c.second, c.first};
        for (int i = 0; i < 3; ++i)
            admin().exec(
                "UPDATE venda_receita SET qtde = " + QByteArray::number(i + 1) +
                ", numero = " + (numbers[i] ? admin().literal(*numbers[i]) : QByteArray("NULL")) +
                " WHERE venda_receita_id = " + QByteArray::number(sale.receitaIds[i]));
        sales << sale;
    }
    search();
    ASSERT_EQ(ds.recordCount(), 2 * int(std::size(cases)));
    const Qtdes before = allQtdes(admin());

    // On each line, the row that shows quantity 1 (the first record) gets 50.
    tag = 0;
    for (const auto& c : cases) {
        ++tag;
        const int nth = [&] {
            goTo(tag, 0);
            return ds.asInteger(ReceitaField::qtd_prod_receita) == 1 ? 0 : 1;
        }();
        goTo(tag, nth);
        ASSERT_EQ(ds.asInteger(ReceitaField::qtd_prod_receita), 1) << c.what;
        type(tag, 50, nth);
    }
    EXPECT_EQ(apply(), "<none>");

    const Qtdes after = allQtdes(admin());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QList<qint64>& ids = sales[i].receitaIds;
        EXPECT_EQ(after.at(ids[0]), 50);
        EXPECT_EQ(after.at(ids[1]), cases[i].bothWritten ? 50 : 2);
        EXPECT_EQ(after.at(ids[2]), before.at(ids[2])) << "another branch's record";
    }
}

// Hundreds of corrections: a refused row and a deleted row far into the order
// stop the apply exactly there; every row before is written once, none after.
TEST_F(Apply, ManyRowsStopAtTheRefusedAndTheDeletedRowInOrder) {
    constexpr int kRows = 600, kRefused = 256, kDeleted = 300;
    QList<InsertedSale> sales;
    for (int i = 0; i < kRows; ++i)
        sales << insertSale(admin(), {.numlanc = i + 1});
    admin().exec("CREATE TRIGGER recusa BEFORE UPDATE ON venda_receita FOR EACH ROW"
                 " IF NEW.qtde = 666 THEN"
                 " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Quantidade recusada';"
                 " END IF");
    search();
    ASSERT_EQ(ds.recordCount(), kRows);
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    // First changes in reverse order of the rows, to keep the order the
    // cache's, not the grid's.
    const auto valueOf = [](int i) { return i == kRefused ? 666 : 1000 + i; };
    const auto lineOf = [](int i) { return qint64(kRows - i); };
    for (int i = 0; i < kRows; ++i)
        type(lineOf(i), valueOf(i));
    const auto written = [&](int upTo) {
        Qtdes changes;
        for (int i = 0; i < upTo; ++i)
            changes.merge(changed(sales[int(lineOf(i)) - 1], valueOf(i)));
        return changes;
    };

    EXPECT_EQ(apply(), "Transacao: Quantidade recusada");
    expectRecords(before, written(kRefused), allQtdes(admin()));
    EXPECT_EQ(updatesSent(log).size(), kRefused + 1);
    EXPECT_EQ(markOf(lineOf(kRefused - 1)), RowMark::Unchanged);
    EXPECT_EQ(markOf(lineOf(kRefused)), RowMark::Changed);
    EXPECT_EQ(markOf(lineOf(kRows - 1)), RowMark::Changed);

    admin().exec("DROP TRIGGER recusa");
    goTo(lineOf(kDeleted));
    ds.deleteRecord();
    EXPECT_EQ(apply(), "UpdateSql query is empty");
    expectRecords(before, written(kDeleted), allQtdes(admin()));
    EXPECT_EQ(updatesSent(log).size(), kDeleted + 1);
    EXPECT_EQ(markOf(lineOf(kDeleted + 1)), RowMark::Changed);
}

// A row alone on its sale line is written by sale line and branch alone, so
// that its record receives the quantity whatever its number has become; the
// number narrows the statement only where other rows of the line show other
// numbers, deleted rows included, as their records are still there. Rows of
// one record shown twice (two controlled-sale records) need no number.
TEST_F(Apply, TheNumberNarrowsTheStatementOnlyAmongSiblingRecords) {
    const InsertedSale alone = insertSale(admin(), {.numlanc = 1});
    const InsertedSale twins = insertSale(admin(), {.numlanc = 2, .receitas = {1, 1}});
    admin().exec("UPDATE venda_receita SET numero = 'R2b', qtde = 2 WHERE venda_receita_id = " +
                 QByteArray::number(twins.receitaIds[1]));
    const InsertedSale shownTwice = insertSale(admin(), {.numlanc = 3, .sngpcs = {1, 1}});
    const InsertedSale siblingDeleted = insertSale(admin(), {.numlanc = 4, .receitas = {1, 1}});
    admin().exec("UPDATE venda_receita SET numero = 'R4b', qtde = 2 WHERE venda_receita_id = " +
                 QByteArray::number(siblingDeleted.receitaIds[1]));
    search();
    ASSERT_EQ(ds.recordCount(), 7);
    GeneralLog log(admin());

    type(1, 5);
    type(2, 6, nthShowing(2, 1));
    type(3, 7, 1);
    type(4, 8, nthShowing(4, 1));
    // The second record of line 4 leaves the grid, not the database.
    goTo(4, nthShowing(4, 2));
    ds.deleteRecord();
    EXPECT_EQ(apply(), "UpdateSql query is empty") << "the deleted row comes last";

    const auto where = [](const InsertedSale& s) {
        return "UPDATE venda_receita SET qtde = %1 WHERE movment_id = '" +
               QByteArray::number(s.movmentId) + "' AND filial_id = 1";
    };
    const QList<QByteArray> want = {
        where(alone).replace("%1", "5"),
        where(twins).replace("%1", "6") + " AND CAST(numero AS BINARY) <=> 'R2'",
        where(shownTwice).replace("%1", "7"),
        where(siblingDeleted).replace("%1", "8") + " AND CAST(numero AS BINARY) <=> 'R4'",
    };
    EXPECT_EQ(log.statements(thread()), want) << log.statements(thread()).join(" | ").data();
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{alone.receitaIds[0], 5},
                                        {twins.receitaIds[0], 6},
                                        {twins.receitaIds[1], 2},
                                        {shownTwice.receitaIds[0], 7},
                                        {siblingDeleted.receitaIds[0], 8},
                                        {siblingDeleted.receitaIds[1], 2}}));
}

// Which rows need their number is found at the first apply and holds while
// the rows stay open; a new search finds it again from the rows it reads.
TEST_F(Apply, TheRowsThatNeedTheirNumberAreFoundAgainAtEachSearch) {
    const InsertedSale twins = insertSale(admin(), {.numlanc = 1, .receitas = {1, 1}});
    const QByteArray second = QByteArray::number(twins.receitaIds[1]);
    admin().exec("UPDATE venda_receita SET numero = 'R1b', qtde = 2 WHERE venda_receita_id = " +
                 second);
    search();
    GeneralLog log(admin());
    type(1, 5, nthShowing(1, 1));
    type(1, 7, nthShowing(1, 2));
    EXPECT_EQ(apply(), "<none>");
    type(1, 6, nthShowing(1, 5));
    EXPECT_EQ(apply(), "<none>");
    admin().exec("DELETE FROM venda_receita WHERE venda_receita_id = " + second);
    search();
    ASSERT_EQ(ds.recordCount(), 1);
    type(1, 8);
    EXPECT_EQ(apply(), "<none>");

    const QByteArray where = "UPDATE venda_receita SET qtde = %1 WHERE movment_id = '" +
                             QByteArray::number(twins.movmentId) + "' AND filial_id = 1";
    const QList<QByteArray> want = {
        QByteArray(where).replace("%1", "5") + " AND CAST(numero AS BINARY) <=> 'R1'",
        QByteArray(where).replace("%1", "7") + " AND CAST(numero AS BINARY) <=> 'R1b'",
        QByteArray(where).replace("%1", "6") + " AND CAST(numero AS BINARY) <=> 'R1'",
        QByteArray(where).replace("%1", "8"),
    };
    EXPECT_EQ(updatesSent(log), want) << updatesSent(log).join(" | ").data();
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{twins.receitaIds[0], 8}}));
}

// A narrowed statement that matched no record while its sale line still has
// records: the line is asked about before anything else is sent, the apply
// stops there with the number the row shows, the rows before it are written
// and the rows after it are not sent. Every later apply stops at the same
// place. A line whose records are all gone is no stop: there is nothing left
// to correct.
TEST_F(Apply, ASiblingRenumberedMeanwhileStopsTheApplyAtItsRow) {
    const InsertedSale first = insertSale(admin(), {.numlanc = 1});
    const InsertedSale twins = insertSale(admin(), {.numlanc = 2, .receitas = {1, 1}});
    admin().exec("UPDATE venda_receita SET numero = 'R2b', qtde = 2 WHERE venda_receita_id = " +
                 QByteArray::number(twins.receitaIds[1]));
    const InsertedSale gone = insertSale(admin(), {.numlanc = 3, .receitas = {1, 1}});
    admin().exec("UPDATE venda_receita SET numero = 'R3b', qtde = 2 WHERE venda_receita_id = " +
                 QByteArray::number(gone.receitaIds[1]));
    const InsertedSale last = insertSale(admin(), {.numlanc = 4});
    search();
    admin().exec("UPDATE venda_receita SET numero = 'R2x' WHERE venda_receita_id = " +
                 QByteArray::number(twins.receitaIds[0]));
    admin().exec("DELETE FROM venda_receita WHERE movment_id = " +
                 QByteArray::number(gone.movmentId));
    const Qtdes before = allQtdes(admin());
    GeneralLog log(admin());

    type(1, 10);
    type(3, 30, nthShowing(3, 1));
    type(2, 20, nthShowing(2, 1));
    type(4, 40);
    const int current = goTo(1);

    const std::string stop = "A receita nº \"R2\" foi alterada por outro programa "
                             "depois da pesquisa; a quantidade dela e as das correções seguintes "
                             "não foram gravadas. Pesquise novamente.";
    EXPECT_EQ(apply(), stop);
    EXPECT_EQ(ds.recNo(), current);
    expectRecords(before, changed(first, 10), allQtdes(admin()));
    const auto asked = [](const InsertedSale& s) {
        return "SELECT 1 FROM venda_receita WHERE movment_id = '" +
               QByteArray::number(s.movmentId) + "' AND filial_id = 1 LIMIT 1";
    };
    QList<QByteArray> sent = log.statements(thread());
    ASSERT_EQ(sent.size(), 5) << sent.join(" | ").data();
    EXPECT_TRUE(sent[0].startsWith("UPDATE venda_receita SET qtde = 10 "));
    EXPECT_TRUE(sent[1].startsWith("UPDATE venda_receita SET qtde = 30 "));
    EXPECT_EQ(sent[2], asked(gone));
    EXPECT_TRUE(sent[3].startsWith("UPDATE venda_receita SET qtde = 20 "));
    EXPECT_EQ(sent[4], asked(twins));
    EXPECT_EQ(markOf(1), RowMark::Unchanged);
    EXPECT_EQ(markOf(3, nthShowing(3, 30)), RowMark::Unchanged);
    EXPECT_EQ(markOf(4), RowMark::Changed);
    EXPECT_TRUE(ds.hasPendingEdits());

    EXPECT_EQ(apply(), stop);
    sent = log.statements(thread());
    ASSERT_EQ(sent.size(), 7) << sent.join(" | ").data();
    EXPECT_TRUE(sent[5].startsWith("UPDATE venda_receita SET qtde = 20 "));
    EXPECT_EQ(sent[6], asked(twins));
    expectRecords(before, changed(first, 10), allQtdes(admin()));
    EXPECT_EQ(before.at(last.receitaIds[0]), allQtdes(admin()).at(last.receitaIds[0]));
}
