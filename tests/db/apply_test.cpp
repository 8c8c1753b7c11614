#include "data/Errors.h"
#include "data/JournalText.h"
#include "data/MysqlClient.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

// The statement that writes `typed` over `old` to the record of a sale line
// of branch 1, narrowed by a number literal when given.
QByteArray updateOf(const InsertedSale& sale, int typed, int old, const char* number = nullptr) {
    QByteArray s = "UPDATE venda_receita SET qtde = " + QByteArray::number(typed) +
                   " WHERE movment_id = '" + QByteArray::number(sale.movmentId) +
                   "' AND filial_id = 1 AND apagado <> 'S' AND EXISTS (SELECT 1 FROM medico WHERE"
                   " medico.medico_id = venda_receita.medico_id AND medico.apagado <> 'S')"
                   " AND (qtde <=> " +
                   QByteArray::number(old) + " OR qtde <=> " + QByteArray::number(typed) + ")";
    if (number)
        s += " AND CAST(CONVERT(numero USING latin1) AS BINARY) <=> " + QByteArray(number);
    return s;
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

// Another desk's correction after the search is never overwritten: the
// statement expects the quantity the search read, or the one typed. When it
// matches nothing, the record's state tells why: one with another quantity
// stops the apply at that row, naming the prescription and the value stored
// now; a record that vanished counts as written. A desk that writes what the
// other already wrote, or a different row, succeeds.
TEST_F(Apply, NeverOverAnotherDesksCorrection) {
    const struct {
        const char* what;
        const char* meanwhile; // %1: the record's id, %2: another line's
        Qtd typed;
        const char* message;
        std::optional<Qtd> record; // what the record holds afterwards; none: deleted
        RowMark mark;
    } cases[] = {
        {"changed to another value",
         "UPDATE venda_receita SET qtde = 3 WHERE venda_receita_id = %1", 4,
         "A quantidade da receita nº \"R1\" foi alterada por outro programa depois da pesquisa "
         "(agora 3); a quantidade dela não foi gravada. Pesquise novamente.",
         3, RowMark::Changed},
        {"changed to nothing", "UPDATE venda_receita SET qtde = NULL WHERE venda_receita_id = %1",
         4,
         "A quantidade da receita nº \"R1\" foi alterada por outro programa depois da pesquisa "
         "(agora vazia); a quantidade dela não foi gravada. Pesquise novamente.",
         Qtd(), RowMark::Changed},
        {"changed, the typed value empty",
         "UPDATE venda_receita SET qtde = 2 WHERE venda_receita_id = %1", std::nullopt,
         "A quantidade da receita nº \"R1\" foi alterada por outro programa depois da pesquisa "
         "(agora 2); a quantidade dela não foi gravada. Pesquise novamente.",
         2, RowMark::Changed},
        {"changed to the value typed",
         "UPDATE venda_receita SET qtde = 4 WHERE venda_receita_id = %1", 4, "<none>", 4,
         RowMark::Unchanged},
        {"another row changed", "UPDATE venda_receita SET qtde = 9 WHERE venda_receita_id = %2", 4,
         "<none>", 4, RowMark::Unchanged},
        {"deleted",
         "DELETE FROM venda_receita WHERE venda_receita_id = %1",
         4,
         "<none>",
         {},
         RowMark::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loadSchema(admin());
        const InsertedSale line = insertSale(admin(), {.numlanc = 1});
        const InsertedSale other = insertSale(admin(), {.numlanc = 2});
        search();
        admin().exec(QByteArray(c.meanwhile)
                         .replace("%1", QByteArray::number(line.receitaIds[0]))
                         .replace("%2", QByteArray::number(other.receitaIds[0])));
        type(1, c.typed);
        EXPECT_EQ(apply(), c.message);
        EXPECT_EQ(markOf(1), c.mark);
        const Qtdes after = allQtdes(admin());
        if (c.record)
            EXPECT_EQ(after.at(line.receitaIds[0]), *c.record);
        else
            EXPECT_FALSE(after.contains(line.receitaIds[0]));
    }
}

// Two desks on the same rows, each with its own connection: the first to
// apply writes; the other stops at that row with what the record holds now,
// after writing the rows before it, and leaves it and the rest pending. Its
// own rows written before are expected with the value it wrote, not the
// search's, and a new search lets it write over the other's value.
TEST_F(Apply, TwoDesksTheLaterApplyStopsAtTheRowTheOtherWrote) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    const InsertedSale c = insertSale(admin(), {.numlanc = 3});
    search();
    TDM desk2;
    configure(desk2);
    desk2.MontaSqlPesquisa("1", kDay, kDay);
    desk2.QReceita.open();
    for (desk2.QReceita.first(); !desk2.QReceita.eof(); desk2.QReceita.next())
        if (desk2.QReceita.asInteger(ReceitaField::numlanc) == 2) {
            desk2.QReceita.edit();
            desk2.QReceita.setQuantity(22);
            desk2.QReceita.post();
        }
    desk2.ApplyUpdates();

    type(1, 10);
    EXPECT_EQ(apply(), "<none>");
    type(1, 11); // its own value is no other desk's
    type(2, 20);
    type(3, 30);
    EXPECT_EQ(apply(), "A quantidade da receita nº \"R2\" foi alterada por outro programa depois "
                       "da pesquisa (agora 22); a quantidade dela e as das correções seguintes "
                       "não foram gravadas. Pesquise novamente.");
    EXPECT_EQ(allQtdes(admin()),
              (Qtdes{{a.receitaIds[0], 11}, {b.receitaIds[0], 22}, {c.receitaIds[0], 1}}));
    EXPECT_EQ(markOf(1), RowMark::Unchanged);
    EXPECT_EQ(markOf(2), RowMark::Changed);
    EXPECT_EQ(markOf(3), RowMark::Changed);

    search();
    type(2, 20);
    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(allQtdes(admin()).at(b.receitaIds[0]), 20);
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
// are told apart by the quantity the row showed.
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
        {"equal numbers", "R1", "R1", false},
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

    const QList<QByteArray> want = {
        updateOf(alone, 5, 1),
        updateOf(twins, 6, 1, "'R2'"),
        updateOf(shownTwice, 7, 1),
        updateOf(siblingDeleted, 8, 1, "'R4'"),
    };
    EXPECT_EQ(log.statements(thread()), want) << log.statements(thread()).join(" | ").data();
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{alone.receitaIds[0], 5},
                                        {twins.receitaIds[0], 6},
                                        {twins.receitaIds[1], 2},
                                        {shownTwice.receitaIds[0], 7},
                                        {siblingDeleted.receitaIds[0], 8},
                                        {siblingDeleted.receitaIds[1], 2}}));
}

// Among many rows edited at once, the one pass over the rows' sale lines
// still finds the line with siblings, and only its statement names the
// number.
TEST_F(Apply, AmongManyEditedRowsOnlyTheSiblingsNeedTheirNumber) {
    const InsertedSale twins = insertSale(admin(), {.numlanc = 1, .receitas = {1, 1}});
    admin().exec("UPDATE venda_receita SET numero = 'R1b', qtde = 2 WHERE venda_receita_id = " +
                 QByteArray::number(twins.receitaIds[1]));
    QList<InsertedSale> alone;
    for (int i = 0; i < 150; ++i)
        alone << insertSale(admin(), {.numlanc = 10 + i});
    search();
    ASSERT_EQ(ds.recordCount(), 152);
    GeneralLog log(admin());

    type(1, 5, nthShowing(1, 1));
    QList<QByteArray> want = {updateOf(twins, 5, 1, "'R1'")};
    for (int i = 0; i < alone.size(); ++i) {
        type(10 + i, 7);
        want << updateOf(alone[i], 7, 1);
    }
    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(updatesSent(log), want) << updatesSent(log).join(" | ").data();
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

    // The second apply expects the value the first one wrote; the new
    // search, the value it read.
    const QList<QByteArray> want = {
        updateOf(twins, 5, 1, "'R1'"),
        updateOf(twins, 7, 2, "'R1b'"),
        updateOf(twins, 6, 5, "'R1'"),
        updateOf(twins, 8, 6),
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
    const auto asked = [](const InsertedSale& s, const char* number) {
        return "SELECT qtde, CAST(CONVERT(numero USING latin1) AS BINARY) <=> " +
               QByteArray(number) + " AS mesmo FROM venda_receita WHERE movment_id = '" +
               QByteArray::number(s.movmentId) +
               "' AND filial_id = 1 AND apagado <> 'S' AND EXISTS (SELECT 1 FROM medico WHERE"
               " medico.medico_id = venda_receita.medico_id AND medico.apagado <> 'S')"
               " ORDER BY mesmo DESC LIMIT 1";
    };
    QList<QByteArray> sent = log.statements(thread());
    ASSERT_EQ(sent.size(), 5) << sent.join(" | ").data();
    EXPECT_TRUE(sent[0].startsWith("UPDATE venda_receita SET qtde = 10 "));
    EXPECT_TRUE(sent[1].startsWith("UPDATE venda_receita SET qtde = 30 "));
    EXPECT_EQ(sent[2], asked(gone, "'R3'"));
    EXPECT_TRUE(sent[3].startsWith("UPDATE venda_receita SET qtde = 20 "));
    EXPECT_EQ(sent[4], asked(twins, "'R2'"));
    EXPECT_EQ(markOf(1), RowMark::Unchanged);
    EXPECT_EQ(markOf(3, nthShowing(3, 30)), RowMark::Unchanged);
    EXPECT_EQ(markOf(4), RowMark::Changed);
    EXPECT_TRUE(ds.hasPendingEdits());

    EXPECT_EQ(apply(), stop);
    sent = log.statements(thread());
    ASSERT_EQ(sent.size(), 7) << sent.join(" | ").data();
    EXPECT_TRUE(sent[5].startsWith("UPDATE venda_receita SET qtde = 20 "));
    EXPECT_EQ(sent[6], asked(twins, "'R2'"));
    expectRecords(before, changed(first, 10), allQtdes(admin()));
    EXPECT_EQ(before.at(last.receitaIds[0]), allQtdes(admin()).at(last.receitaIds[0]));
}

// Sessions that start with autocommit off, by the server's default or by its
// init_connect (which runs for users without the SUPER right): every
// correction the apply counts as written is committed at once, seen by
// another connection and free of locks, and stays after the program closes.
TEST_F(Apply, CommittedWhateverTheSessionsStartWith) {
    admin().exec("CREATE USER IF NOT EXISTS 'acerto_balcao'@'%' IDENTIFIED BY 'balcao'");
    admin().exec("GRANT SELECT, UPDATE ON " + database() + ".* TO 'acerto_balcao'@'%'");
    const struct {
        const char* what;
        const char* set;
        const char* reset;
    } cases[] = {
        {"global default", "SET GLOBAL autocommit = 0", "SET GLOBAL autocommit = 1"},
        {"init_connect", "SET GLOBAL init_connect = 'SET autocommit = 0'",
         "SET GLOBAL init_connect = ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loadSchema(admin());
        const InsertedSale a = insertSale(admin(), {.numlanc = 1});
        const InsertedSale b = insertSale(admin(), {.numlanc = 2});
        admin().exec(c.set);
        struct Reset {
            const char* sql;
            ~Reset() { admin().errorOf(sql); }
        } reset{c.reset};
        {
            TDM desk;
            configure(desk);
            desk.Conexao.setLogin("acerto_balcao");
            desk.Conexao.setPassword("balcao");
            desk.MontaSqlPesquisa("1", kDay, kDay);
            desk.QReceita.open();
            for (desk.QReceita.first(); !desk.QReceita.eof(); desk.QReceita.next()) {
                desk.QReceita.edit();
                desk.QReceita.setQuantity(int(desk.QReceita.asInteger(ReceitaField::numlanc)) + 5);
                desk.QReceita.post();
            }
            desk.ApplyUpdates();
            EXPECT_FALSE(desk.QReceita.hasPendingEdits());
            EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 6}, {b.receitaIds[0], 7}}));
            admin().exec("SET SESSION innodb_lock_wait_timeout = 1");
            EXPECT_EQ(admin().errorOf("UPDATE venda_receita SET qtde = qtde"), "")
                << "the program holds no lock";
        }
        EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 6}, {b.receitaIds[0], 7}}));
    }
}

// A statement whose answer leaves a transaction open (something turned the
// session's autocommit off after the login) is never counted as written:
// the connection is closed, which takes it back, the apply stops at that row
// and the next apply, on a new connection in autocommit, writes it.
TEST_F(Apply, AStatementLeftInAnOpenTransactionIsNotWritten) {
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    search();
    MYSQL* handle = dm.Conexao.transacao().handle();
    static constexpr char kOff[] = "SET autocommit = 0";
    ASSERT_EQ(mysqlClient().real_query(handle, kOff, sizeof kOff - 1), 0);

    type(1, 10);
    type(2, 20);
    EXPECT_EQ(apply(), "Transacao: o servidor deixou aberta a transação da receita nº \"R1\", "
                       "que foi desfeita; a quantidade dela e as das correções seguintes não "
                       "foram gravadas.");
    EXPECT_FALSE(dm.Conexao.connected());
    EXPECT_EQ(markOf(1), RowMark::Changed);
    EXPECT_EQ(markOf(2), RowMark::Changed);
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 1}, {b.receitaIds[0], 1}}));

    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 10}, {b.receitaIds[0], 20}}));
}

// The number is compared as the row shows it, in the connection's character
// set, whatever the column's: in a latin1 and in a utf8mb4 column alike, a
// number with accents is written alone on its line and, among siblings whose
// numbers differ only by accents, reaches its own record only.
TEST_F(Apply, NumbersWithAccentsInEitherCharacterSet) {
    for (const char* charset : {"latin1", "utf8mb4"}) {
        SCOPED_TRACE(charset);
        loadSchema(admin());
        admin().exec(
            QByteArray("ALTER TABLE venda_receita MODIFY numero VARCHAR(20) CHARACTER SET ") +
            charset);
        const InsertedSale alone = insertSale(admin(), {.numlanc = 1});
        const InsertedSale twins = insertSale(admin(), {.numlanc = 2, .receitas = {1, 1}});
        const auto number = [&](qint64 id, const QByteArray& cp1252, int qtde) {
            admin().exec("UPDATE venda_receita SET numero = " + admin().literal(cp1252) +
                         ", qtde = " + QByteArray::number(qtde) +
                         " WHERE venda_receita_id = " + QByteArray::number(id));
        };
        number(alone.receitaIds[0], "N\xBA A\xE7\xE3o 1", 1);
        number(twins.receitaIds[0], "S\xE3o-2", 1);
        number(twins.receitaIds[1], "Sao-2", 2);
        search();
        ASSERT_EQ(ds.recordCount(), 3);

        type(1, 5);
        type(2, 6, nthShowing(2, 1));
        EXPECT_EQ(apply(), "<none>");
        type(2, 7, nthShowing(2, 2));
        EXPECT_EQ(apply(), "<none>");
        EXPECT_EQ(
            allQtdes(admin()),
            (Qtdes{{alone.receitaIds[0], 5}, {twins.receitaIds[0], 6}, {twins.receitaIds[1], 7}}));
        EXPECT_FALSE(ds.hasPendingEdits());
    }
}

// A sale line whose branch holds, besides the record the row shows, one the
// list cannot show (its doctor deleted, or a deleted copy with the same
// number and quantity): only the shown record is ever written, and the
// hidden one never makes a statement count as matched. Whatever happened
// to the shown record meanwhile (nothing, another desk's correction, a
// deletion) the hidden one keeps its quantity.
TEST_F(Apply, OnlyTheRecordTheRowShowsIsWritten) {
    enum class Hidden { DeletedDoctor, DeletedCopy };
    enum class Meanwhile { Nothing, SetTo5, Deleted };
    const struct {
        const char* what;
        Hidden hidden;
        Meanwhile meanwhile;
        std::string message;
        Qtd shown;
    } cases[] = {
        {"deleted doctor", Hidden::DeletedDoctor, Meanwhile::Nothing, "<none>", 7},
        {"deleted copy", Hidden::DeletedCopy, Meanwhile::Nothing, "<none>", 7},
        {"deleted doctor, shown changed", Hidden::DeletedDoctor, Meanwhile::SetTo5,
         "A quantidade da receita nº \"R1\" foi alterada por outro programa depois da pesquisa "
         "(agora 5); a quantidade dela não foi gravada. Pesquise novamente.",
         5},
        {"deleted copy, shown changed", Hidden::DeletedCopy, Meanwhile::SetTo5,
         "A quantidade da receita nº \"R1\" foi alterada por outro programa depois da pesquisa "
         "(agora 5); a quantidade dela não foi gravada. Pesquise novamente.",
         5},
        {"deleted doctor, shown deleted", Hidden::DeletedDoctor, Meanwhile::Deleted, "<none>",
         std::nullopt},
        {"deleted copy, shown deleted", Hidden::DeletedCopy, Meanwhile::Deleted, "<none>",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        admin().exec("DELETE FROM venda_receita");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        dm.Diario.setFolder(std::filesystem::path(QFile::encodeName(dir.path()).toStdString()),
                            false);
        const InsertedSale sale = insertSale(admin(), {.numlanc = 1, .receitas = {1, 1}});
        const QByteArray hiddenId = QByteArray::number(sale.receitaIds[1]);
        if (c.hidden == Hidden::DeletedDoctor) {
            const QByteArray doctor = QByteArray::number(sale.movmentId + 900000);
            admin().exec("INSERT INTO medico (medico_id, nome, crm, uf, apagado) VALUES (" +
                         doctor + ", 'Dr. Removido', '1', 'SP', 'S')");
            admin().exec("UPDATE venda_receita SET medico_id = " + doctor +
                         " WHERE venda_receita_id = " + hiddenId);
        } else {
            admin().exec("UPDATE venda_receita SET apagado = 'S' WHERE venda_receita_id = " +
                         hiddenId);
        }
        search();
        ASSERT_EQ(ds.recordCount(), 1);
        const QByteArray shownId = QByteArray::number(sale.receitaIds[0]);
        if (c.meanwhile == Meanwhile::SetTo5)
            admin().exec("UPDATE venda_receita SET qtde = 5 WHERE venda_receita_id = " + shownId);
        else if (c.meanwhile == Meanwhile::Deleted)
            admin().exec("DELETE FROM venda_receita WHERE venda_receita_id = " + shownId);
        type(1, 7);
        EXPECT_EQ(apply(), c.message);
        Qtdes expected{{sale.receitaIds[1], 1}};
        if (c.shown)
            expected[sale.receitaIds[0]] = c.shown;
        EXPECT_EQ(allQtdes(admin()), expected);
        EXPECT_EQ(markOf(1), c.message == "<none>" ? RowMark::Unchanged : RowMark::Changed);
        const QDate today = QDate::currentDate();
        QFile f(dir.path() + '/' + CorrectionJournal::fileName(today.year(), today.month()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = journal::splitRecords(f.readAll());
        ASSERT_EQ(lines.size(), 3);
        const QByteArray settled = journal::splitFields(lines[2])[12];
        EXPECT_EQ(settled, c.meanwhile == Meanwhile::Nothing  ? "gravada"
                           : c.meanwhile == Meanwhile::SetTo5 ? "alterada por outro programa"
                                                              : "sem registro");
    }
}

namespace {
// The lines of this month's journal file in `folder`, header first.
QList<QByteArray> journalLines(const QString& folder) {
    const QDate today = QDate::currentDate();
    QFile f(folder + '/' + CorrectionJournal::fileName(today.year(), today.month()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::filesystem::path pathOf(const QString& folder) {
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
}
} // namespace

// Every statement sent has its line, in the order sent, with the quantity
// expected and the one typed and what became of it: written, no record left,
// changed by another program (with the message shown), refused by the
// server (with its message). Rows never sent have none.
TEST_F(Apply, TheJournalHasALinePerStatementSent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    dm.Diario.setFolder(pathOf(dir.path()), false);
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    const InsertedSale c = insertSale(admin(), {.numlanc = 3});
    const InsertedSale d = insertSale(admin(), {.numlanc = 4, .qtde = std::nullopt});
    search();
    admin().exec("DELETE FROM venda_receita WHERE venda_receita_id = " +
                 QByteArray::number(b.receitaIds[0]));
    admin().exec("UPDATE venda_receita SET qtde = 9 WHERE venda_receita_id = " +
                 QByteArray::number(c.receitaIds[0]));
    type(1, 5);
    type(2, 6);
    type(3, 7);
    type(4, 8);
    const std::string changedMessage =
        "A quantidade da receita nº \"R3\" foi alterada por outro programa depois da pesquisa "
        "(agora 9); a quantidade dela e as das correções seguintes não foram gravadas. Pesquise "
        "novamente.";
    EXPECT_EQ(apply(), changedMessage);

    search();
    admin().exec("CREATE TRIGGER recusa BEFORE UPDATE ON venda_receita FOR EACH ROW"
                 " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Quantidade; recusada'");
    type(4, 8);
    EXPECT_EQ(apply(), "Transacao: Quantidade; recusada");

    const QList<QByteArray> lines = journalLines(dir.path());
    ASSERT_EQ(lines.size(), 9) << lines.join('|').constData();
    EXPECT_EQ(lines[0], QByteArray("\xEF\xBB\xBF") + CorrectionJournal::kHeader + "\r");
    const auto middle = [&](const InsertedSale& s, int numlanc) {
        return ";" + host() + ";" + database() + ";1;" + QByteArray::number(s.movmentId) + ";'R" +
               QByteArray::number(numlanc) + ";2024-03-10 12:00:00;Clonazepam 2 mg;";
    };
    // Each statement: its line before it was sent, then the line that says
    // what the server did, with the same session and id.
    const QByteArray ends[] = {
        middle(a, 1) + "1;5;enviada;",
        middle(a, 1) + "1;5;gravada;",
        middle(b, 2) + "1;6;enviada;",
        middle(b, 2) + "1;6;sem registro;",
        middle(c, 3) + "1;7;enviada;",
        middle(c, 3) +
            "1;7;alterada por outro programa;\"A quantidade da receita nº \"\"R3\"\" foi "
            "alterada por outro programa depois da pesquisa (agora 9); a quantidade "
            "dela e as das correções seguintes não foram gravadas. Pesquise "
            "novamente.\"",
        middle(d, 4) + ";8;enviada;",
        middle(d, 4) + ";8;recusada pelo servidor;\"Transacao: Quantidade; recusada\"",
    };
    QByteArray previousHash = journal::kZeroHash;
    for (int i = 0; i < 8; ++i) {
        const QByteArray& line = lines[i + 1];
        const QList<QByteArray> fields = journal::splitFields(line.chopped(1));
        ASSERT_EQ(fields.size(), 18) << line.constData();
        const QByteArray session = fields[14], id = fields[15];
        const QByteArray tail =
            ";" + session + ";" + id + ";" + QByteArray::number(i + 1) + ";" + fields[17] + "\r";
        EXPECT_TRUE(line.endsWith(ends[i] + tail)) << line.constData() << "\nwanted the end\n"
                                                   << (ends[i] + tail).constData();
        EXPECT_EQ(fields[17], journal::chainHash(previousHash, line.left(line.size() - 66)));
        previousHash = fields[17];
        EXPECT_TRUE(
            QDateTime::fromString(QString::fromLatin1(fields[0]), u"yyyy-MM-dd HH:mm:ss").isValid())
            << fields[0].constData();
        EXPECT_FALSE(fields[1].isEmpty()) << "usuario";
        EXPECT_FALSE(fields[2].isEmpty()) << "estacao";
        EXPECT_FALSE(session.isEmpty());
        if (i % 2 == 1) {
            EXPECT_EQ(id, journal::splitFields(lines[i].chopped(1))[15]) << "settles its line";
        } else if (i > 0) {
            EXPECT_NE(id, journal::splitFields(lines[i].chopped(1))[15]);
        }
    }
}

// A journal that cannot be written stops the apply before any statement:
// nothing reaches the server and every correction stays pending; once the
// folder is there the apply writes them all.
TEST_F(Apply, AJournalThatCannotBeWrittenStopsTheApplyBeforeAnyStatement) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/compartilhada");
    dm.Diario.setFolder(pathOf(folder), false);
    const InsertedSale a = insertSale(admin(), {.numlanc = 1});
    const InsertedSale b = insertSale(admin(), {.numlanc = 2});
    search();
    GeneralLog log(admin());
    type(1, 5);
    type(2, 6);
    try {
        dm.ApplyUpdates();
        ADD_FAILURE() << "applied";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O diário das correções não pode ser gravado na "
                                              "pasta \"%1\" (a pasta não existe). Nenhuma "
                                              "quantidade foi gravada; as correções continuam "
                                              "pendentes.")
                                   .arg(folder));
    }
    EXPECT_TRUE(log.statements(thread()).isEmpty()) << log.statements(thread()).join('|').data();
    EXPECT_EQ(markOf(1), RowMark::Changed);
    EXPECT_EQ(markOf(2), RowMark::Changed);
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 1}, {b.receitaIds[0], 1}}));

    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(apply(), "<none>");
    EXPECT_EQ(allQtdes(admin()), (Qtdes{{a.receitaIds[0], 5}, {b.receitaIds[0], 6}}));
    EXPECT_EQ(journalLines(folder).size(), 5);
}
