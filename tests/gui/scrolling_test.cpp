// The grid keeps its current row, and the current cell, in view however the
// row moves: keys, a search, a deletion, a refused move, the apply's return
// to the row it started on; and Ctrl+Delete leaves the next row current.
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

namespace {
// Both ends of every search here; init() expects it to find all the inserted lines.
const QDate kDay(2024, 3, 10);
constexpr int kLines = 3000;
const QString kQuestion = QStringLiteral("Deseja atualizar as quantidades das receitas?");
const QString kSuccess = QStringLiteral("Quantidades atualizada com sucesso!!!");
} // namespace

// The table is filled once and shared by all the tests, while init() opens a new window and
// repeats the search for each one. No test reloads the data, so each must leave kLines rows in the
// table; quantities written by an apply stay, and the other tests look only at positions and
// prescription numbers.
class ScrollingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    // Declared after db so that it is destroyed first: the window goes before the database it
    // works on.
    std::unique_ptr<WindowHarness> h;

    DbGrid* grid() { return h->grid(); }
    // rowAt() takes a viewport coordinate, so 0 asks for the row at the top edge, whatever the
    // scroll position.
    int firstShown() { return grid()->rowAt(0); }
    // Whether the current cell lies wholly inside the viewport.
    bool currentInView() {
        // An invalid current index gives an empty rectangle, which isValid() turns into a failure.
        // A cell cut by any edge of the viewport also counts as out of view.
        const QRect cell = grid()->visualRect(grid()->currentIndex());
        return cell.isValid() && grid()->viewport()->rect().contains(cell);
    }
    // Failure text for the checks below. The last number is -1 when the rows end above the bottom
    // of the viewport.
    QByteArray where() {
        return QByteArray("current row ") + QByteArray::number(h->current().row()) +
               ", rows shown from " + QByteArray::number(firstShown()) + " to " +
               QByteArray::number(grid()->rowAt(grid()->viewport()->height() - 1));
    }
    // Rows never stop part-way under the title row.
    bool topRowAligned() { return grid()->rowViewportPosition(firstShown()) == 0; }
    // Sends only the first combination of each sequence, and settles once after the whole list,
    // not between keys.
    void keys(const QList<QKeySequence>& sequence) {
        for (const QKeySequence& k : sequence)
            h->key(k[0].key(), k[0].keyboardModifiers());
        WindowHarness::settle();
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_scrolling");
        // The lines are inserted once for the whole run.
        testdb::SaleLine l;
        l.numlanc = 1;
        db->insertCopies(l, kLines);
    }
    void init() {
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        // Also shows that the test before, a deletion included, left the table whole.
        QCOMPARE(grid()->model()->rowCount(), kLines);
        QTRY_VERIFY(grid()->hasFocus());
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    // "row" is the row expected at the end, or -1 where it depends on how many rows the grid
    // shows. From row 0, 25 presses of Down end on row 25; from the last row, 2999, 25 presses of
    // Up end on 2974.
    void keysKeepTheCurrentRowInView_data() {
        QTest::addColumn<QList<QKeySequence>>("sequence");
        QTest::addColumn<int>("row");
        // A fixed number, not measured: a grid showing 26 rows would reach row 25 without
        // scrolling, so it has to grow with the window.
        const int shown = 20; // more than a screenful of Down presses
        QList<QKeySequence> downs;
        for (int i = 0; i < shown + 5; ++i)
            downs << QKeySequence(Qt::Key_Down);
        QList<QKeySequence> tabs;
        for (int i = 0; i < shown + 5; ++i)
            tabs << QKeySequence(Qt::Key_Tab);
        QTest::newRow("Down past the last row shown") << downs << shown + 5;
        QTest::newRow("Tab past the last row shown") << tabs << shown + 5;
        QTest::newRow("PgDn") << QList<QKeySequence>{Qt::Key_PageDown} << -1;
        QTest::newRow("PgDn twice")
            << QList<QKeySequence>{Qt::Key_PageDown, Qt::Key_PageDown} << -1;
        QTest::newRow("Ctrl+End") << QList<QKeySequence>{Qt::CTRL | Qt::Key_End} << kLines - 1;
        QTest::newRow("Ctrl+End, Ctrl+Home")
            << QList<QKeySequence>{Qt::CTRL | Qt::Key_End, Qt::CTRL | Qt::Key_Home} << 0;
        QTest::newRow("Ctrl+End, PgUp")
            << QList<QKeySequence>{Qt::CTRL | Qt::Key_End, Qt::Key_PageUp} << -1;
        QTest::newRow("Ctrl+End, Up past the first row shown")
            << (QList<QKeySequence>{Qt::CTRL | Qt::Key_End} +
                QList<QKeySequence>(shown + 5, QKeySequence(Qt::Key_Up)))
            << kLines - 1 - (shown + 5);
        QTest::newRow("Home goes to the first column")
            << QList<QKeySequence>{Qt::CTRL | Qt::Key_End, Qt::Key_Home} << kLines - 1;
    }
    void keysKeepTheCurrentRowInView() {
        QFETCH(QList<QKeySequence>, sequence);
        QFETCH(int, row);
        keys(sequence);
        if (row >= 0)
            QCOMPARE(h->current().row(), row);
        // For the -1 cases the row must at least have left 0; otherwise an ignored key would pass,
        // as row 0 is in view from the start.
        QVERIFY2(h->current().row() > 0 || row == 0, where());
        QVERIFY2(currentInView(), where());
        QVERIFY2(topRowAligned(), where());
    }

    void aSearchShowsTheFirstRow() {
        // Starts from the bottom, so the new search has to scroll back up.
        keys({Qt::CTRL | Qt::Key_End});
        h->key(Qt::Key_F3);
        WindowHarness::settle();
        QCOMPARE(h->current(), h->cell(0, 7));
        QVERIFY2(currentInView(), where());
        QCOMPARE(firstShown(), 0);
    }

    void aRefusedMoveBringsTheRowBack() {
        keys({Qt::Key_PageDown});
        const int row = h->current().row();
        h->type(QStringLiteral("12-"));
        // The operator scrolls away with the scroll bar, then presses Down.
        grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
        // Without this the last check could pass with no scrolling done.
        QVERIFY(!currentInView());
        keys({Qt::Key_Down});
        QCOMPARE(h->boxes.shown.size(), 1);
        QCOMPARE(h->current().row(), row);
        QVERIFY(grid()->editorOpen());
        QVERIFY2(currentInView(), where());
    }

    // "deleted" is the row expected to be current before the deletion, -1 where it depends on the
    // page size.
    void ctrlDeleteMakesTheNextRowCurrent_data() {
        QTest::addColumn<QList<QKeySequence>>("to");
        QTest::addColumn<int>("deleted");
        QTest::newRow("the first row") << QList<QKeySequence>{} << 0;
        QTest::newRow("a row in the middle")
            << QList<QKeySequence>{Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("a row below the first screen")
            << QList<QKeySequence>{Qt::Key_PageDown, Qt::Key_PageDown} << -1;
        QTest::newRow("the last row: the one before it")
            << QList<QKeySequence>{Qt::CTRL | Qt::Key_End} << kLines - 1;
    }
    // The neighbour's number is read before the deletion, since the rows below move up one.
    // Deleting row 2 must leave the number of old row 3 current; deleting row 2999 must leave that
    // of 2998.
    void ctrlDeleteMakesTheNextRowCurrent() {
        QFETCH(QList<QKeySequence>, to);
        QFETCH(int, deleted);
        keys(to);
        const int row = h->current().row();
        if (deleted >= 0)
            QCOMPARE(row, deleted);
        // The prescription number tells the lines apart.
        const QString next = h->text(row == kLines - 1 ? row - 1 : row + 1, 4);
        h->key(Qt::Key_Delete, Qt::ControlModifier);
        WindowHarness::settle();
        QCOMPARE(h->boxes.texts(), QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(grid()->model()->rowCount(), kLines - 1);
        QCOMPARE(h->text(h->current().row(), 4), next);
        // Record numbers count from 1, grid rows from 0.
        QCOMPARE(DM->QReceita.recNo(), h->current().row() + 1);
        QCOMPARE(h->current().column(), 7);
        QVERIFY2(currentInView(), where());
        QVERIFY2(topRowAligned(), where());
    }

    void theApplyKeepsTheViewWhereItWas() {
        keys({Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down});
        h->type(QStringLiteral("5"));
        // Leaves the edited row and comes back, so the typed quantity is entered and the apply
        // starts from that same row.
        keys({Qt::Key_Down, Qt::Key_Up});
        const int row = h->current().row();
        const int top = firstShown();
        // With the current row already at the top, a grid that scrolled it there after the apply
        // would pass unnoticed.
        QVERIFY(row > top);
        h->key(Qt::Key_F5);
        WindowHarness::settle();
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(h->current().row(), row);
        QCOMPARE(firstShown(), top);
        QVERIFY2(currentInView(), where());
        QVERIFY2(topRowAligned(), where());
    }

    // No quantity is typed here; the view starts at the very end of the list, and both the current
    // row and the top row must come back unchanged.
    void theApplyFromTheLastRowKeepsItInView() {
        keys({Qt::CTRL | Qt::Key_End});
        const int top = firstShown();
        h->key(Qt::Key_F5);
        WindowHarness::settle();
        QCOMPARE(h->current().row(), kLines - 1);
        QCOMPARE(firstShown(), top);
        QVERIFY2(currentInView(), where());
        QVERIFY2(topRowAligned(), where());
    }
};

QTEST_MAIN(ScrollingTest)
#include "scrolling_test.moc"
