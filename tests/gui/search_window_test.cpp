// The correction window's search: first focus, the range and no-data
// messages, focus and current cell after a search, and the grid's row rules
// (Ctrl+Delete, no row ever added, Tab between quantity cells).
#include "data/EditCache.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

namespace {
// Lines built by line() leave dataHora at its default, and the searches below expect to find them
// on this day. The day after serves as the end of the wrong range, as the empty day and as the
// date of a line that must not appear.
const QDate kDay(2024, 3, 10);

testdb::SaleLine line(qint64 numlanc, const QString& product, int qtde = 1) {
    testdb::SaleLine l;
    l.numlanc = numlanc;
    l.descricao = product;
    l.qtde = qtde;
    return l;
}
} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test and each data row,
// so the database object is shared while every case gets its own window.
class SearchWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    // Line i gets numlanc i, product "Produto i" and quantity i. After insertLines(3) the
    // quantities are 1, 2 and 3, so a test can tell the rows apart and see whether a correction
    // was dropped: row 1 then shows "2" again.
    void insertLines(int count) {
        for (int i = 1; i <= count; ++i)
            testdb::insertSale(db->admin(), line(i, QStringLiteral("Produto %1").arg(i), i));
    }
    ReceitaDataset& ds() { return DM->QReceita; }
    // The list must not be empty, so callers check the number or the texts of the boxes first. The
    // reference points into the list and should not be kept across a step that may show another
    // box.
    const MessageRequest& lastBox() { return h->boxes.shown.last(); }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_search");
    }
    void init() {
        // Tests leave rows behind and one changes a column's type, so the reload comes before the
        // window connects.
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(DM->Conexao.connected());
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(h->showActive());
    }
    // Without this the next init() would reload the database under an open window, and would build
    // the new harness before the assignment destroyed the old one.
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void startsInTheStartDateWithTodayInBothFields() {
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        QCOMPARE(h->window->dtInicio->date(), QDate::currentDate());
        QCOMPARE(h->window->dtFim->date(), QDate::currentDate());
        // Before the first search: a closed dataset and one blank row.
        QVERIFY(!ds().active());
        // A row count of 1 does not prove that there is a record, so the empty product text is
        // checked with it.
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(h->text(0, 1), QString());
    }

    void searchFocusesTheFirstQuantityCell() {
        insertLines(3);
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
        QVERIFY(!h->grid()->editorOpen());
        // recNo() counts from 1 and grid rows from 0, so row 0 is record 1.
        QCOMPARE(ds().recNo(), 1);
        QCOMPARE(h->grid()->model()->rowCount(), 3);
        // Typing a digit opens the editor in "Qtde Receita".
        h->type(QStringLiteral("4"));
        QVERIFY(h->grid()->editorOpen());
        QCOMPARE(h->grid()->editor()->text(), QStringLiteral("4"));
        QCOMPARE(h->current(), h->cell(0, 7));
    }

    void endBeforeStartIsRefusedAndKeepsEverything() {
        insertLines(2);
        h->search(kDay, kDay);
        h->type(QStringLiteral("5"));
        // Down posts the 5 in row 0 and moves to row 1. No key follows the 6 typed there, so the
        // refused search starts with one correction posted and another still being typed.
        h->key(Qt::Key_Down);
        QCOMPARE(h->current(), h->cell(1, 7));
        h->type(QStringLiteral("6"));

        h->search(kDay.addDays(1), kDay);
        QCOMPARE(h->boxes.shown.size(), 1);
        QCOMPARE(lastBox().text,
                 QStringLiteral("Você não pode definir a data inicial maior que a data final."));
        QCOMPARE(lastBox().caption, QStringLiteral("Atenção"));
        QCOMPARE(lastBox().owner, h->window.get());
        QCOMPARE(lastBox().buttons, MbButtons::Ok);
        QCOMPARE(lastBox().icon, MbIcon::Information);
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        // The rows and the corrections, the one typed last included, stay.
        QVERIFY(ds().active());
        QCOMPARE(h->grid()->model()->rowCount(), 2);
        QCOMPARE(ds().mark(0), RowMark::Changed);
        QCOMPARE(h->text(0, 7), QStringLiteral("5"));
        QCOMPARE(h->text(1, 7), QStringLiteral("6"));
        QVERIFY(ds().hasPendingEdits());
    }

    void equalDatesSearchThatDay() {
        insertLines(1);
        testdb::SaleLine other = line(9, QStringLiteral("Outro dia"));
        // Midnight is the first instant outside the searched day. A range that included its upper
        // bound would return two rows here instead of one.
        other.dataHora = "2024-03-11 00:00:00";
        testdb::insertSale(db->admin(), other);
        h->search(kDay, kDay);
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(h->text(0, 1), QStringLiteral("Produto 1"));
    }

    void noDataShowsTheMessageAndFocusesTheStartDate() {
        insertLines(1);
        h->search(kDay, kDay);
        // Focus has to be in the grid first, or the later check on the start date would not show
        // that the empty search moved it.
        QTRY_VERIFY(h->grid()->hasFocus());

        h->search(kDay.addDays(1), kDay.addDays(1));
        QCOMPARE(h->boxes.texts(),
                 QStringList{QStringLiteral("Não existem dados para essa seleção")});
        QCOMPARE(lastBox().caption, QStringLiteral("Atenção"));
        QCOMPARE(lastBox().owner, h->window.get());
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        // Open and empty: one blank row.
        QVERIFY(ds().active());
        QVERIFY(ds().isEmpty());
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(h->text(0, 1), QString());
    }

    void aFailedSearchLeavesTheFocusInTheGrid() {
        insertLines(2);
        h->search(kDay, kDay);
        h->type(QStringLiteral("5"));
        QVERIFY(h->grid()->editorOpen());
        // The search needs qtde in the type it had before. As a decimal column it makes the next
        // search fail with a type mismatch after the old rows are closed.
        db->admin().exec("ALTER TABLE venda_receita MODIFY qtde DECIMAL(10,2)");
        // F3 searches again with the dates already in the fields, while the cell editor is open.
        h->key(Qt::Key_F3);
        QCOMPARE(h->boxes.shown.size(), 1);
        QVERIFY(lastBox().text.contains(QStringLiteral("Type mismatch")));
        QVERIFY(!ds().active());
        QTRY_VERIFY(WindowHarness::focusIn(h->grid()));
    }

    void searchDropsPendingCorrectionsWithoutAQuestion() {
        insertLines(2);
        h->search(kDay, kDay);
        h->type(QStringLiteral("50"));
        h->key(Qt::Key_Down);
        h->type(QStringLiteral("60"));
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(!ds().hasPendingEdits());
        QVERIFY(!h->grid()->editorOpen());
        // The quantities are those insertLines() stored, 1 and 2, so both the posted 50 and the 60
        // still being typed are gone.
        QCOMPARE(h->text(0, 7), QStringLiteral("1"));
        QCOMPARE(h->text(1, 7), QStringLiteral("2"));
        QCOMPARE(h->current(), h->cell(0, 7));
    }

    void ctrlDeleteAsksFirst_data() {
        QTest::addColumn<MbResult>("answer");
        QTest::addColumn<QStringList>("products");
        QTest::newRow("cancel") << MbResult::Cancel
                                << QStringList{"Produto 1", "Produto 2", "Produto 3"};
        QTest::newRow("ok") << MbResult::Ok << QStringList{"Produto 1", "Produto 3"};
    }
    void ctrlDeleteAsksFirst() {
        QFETCH(MbResult, answer);
        QFETCH(QStringList, products);
        insertLines(3);
        h->search(kDay, kDay);
        // The middle record is chosen so that a deletion leaves a neighbour on each side.
        h->key(Qt::Key_Down);
        QCOMPARE(h->text(h->current().row(), 1), QStringLiteral("Produto 2"));

        // The answer is queued before the key, because the box is shown and answered while the key
        // press is being handled.
        h->boxes.answerNext(answer);
        h->key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(h->boxes.shown.size(), 1);
        QCOMPARE(lastBox().text, QStringLiteral("Delete record?"));
        QCOMPARE(lastBox().caption, QStringLiteral("Confirm"));
        QCOMPARE(lastBox().buttons, MbButtons::OkCancel);
        QCOMPARE(lastBox().owner, h->window.get());

        QStringList shown;
        for (int r = 0; r < h->grid()->model()->rowCount(); ++r)
            shown << h->text(r, 1);
        QCOMPARE(shown, products);
        QCOMPARE(ds().visibleCount(), products.size());
        QCOMPARE(h->current().column(), 7);
        // The dataset's record and the grid's current row must still agree after the deletion,
        // whichever row became current.
        QCOMPARE(ds().recNo(), h->current().row() + 1);
        // Nothing reaches the database before an apply.
        QCOMPARE(db->admin().number("SELECT COUNT(*) FROM venda_receita"), 3);
    }

    void noRowIsAddedAndThePendingEditIsPosted_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Insert") << int(Qt::Key_Insert);
        QTest::newRow("Down on the last row") << int(Qt::Key_Down);
        QTest::newRow("Tab from the last quantity cell") << int(Qt::Key_Tab);
    }
    void noRowIsAddedAndThePendingEditIsPosted() {
        QFETCH(int, key);
        insertLines(2);
        h->search(kDay, kDay);
        h->key(Qt::Key_Down);
        QCOMPARE(h->current(), h->cell(1, 7));
        h->type(QStringLiteral("7"));
        QCOMPARE(ds().state(), ReceitaDataset::State::Edit);

        h->key(key);
        QVERIFY(h->boxes.shown.isEmpty());
        QCOMPARE(h->grid()->model()->rowCount(), 2);
        QCOMPARE(ds().visibleCount(), 2);
        // Browse together with the Changed mark shows that the key posted the 7 to the cache and
        // did not cancel it.
        QCOMPARE(ds().state(), ReceitaDataset::State::Browse);
        QCOMPARE(ds().mark(1), RowMark::Changed);
        QCOMPARE(h->text(1, 7), QStringLiteral("7"));
        // Tab on the last quantity cell neither wraps to the first row nor leaves the grid.
        QCOMPARE(h->current(), h->cell(1, 7));
        QVERIFY(h->grid()->hasFocus() || WindowHarness::focusIn(h->grid()));
    }

    void tabMovesBetweenQuantityCellsOnly() {
        insertLines(3);
        h->search(kDay, kDay);
        // Two steps left go from column 7 to column 5. Tab then skips column 6 and returns to
        // column 7 of the same row, and only the next Tab goes down a row.
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        QCOMPARE(h->current(), h->cell(0, 5));
        h->key(Qt::Key_Tab);
        QCOMPARE(h->current(), h->cell(0, 7));
        h->key(Qt::Key_Tab);
        QCOMPARE(h->current(), h->cell(1, 7));
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier set.
        h->key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(h->current(), h->cell(0, 7));
        QVERIFY(h->grid()->hasFocus());
    }
};

QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
