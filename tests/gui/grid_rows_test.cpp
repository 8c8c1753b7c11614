// The grid's rows across searches: a search that replaces the rows by as
// many leaves the row header's sections alone, a closed or failed search
// leaves one blank row once the event loop has run, and every row shows its
// own values after searches that follow one another at once.
#include "data/ReceitaDataset.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

namespace {
const QDate kDay(2024, 3, 10);
constexpr int kLines = 3000;
} // namespace

class GridRowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    ReceitaDataset& ds() { return DM->QReceita; }
    QHeaderView* rowHeader() { return h->grid()->verticalHeader(); }

    // The sale line of every row, in the grid's order.
    QList<qint64> lines() {
        QList<qint64> out;
        for (int row = 0; row < ds().visibleCount(); ++row) {
            QString text;
            ds().appendDisplayText(row, ReceitaField::numlanc, text);
            out.append(text.toLongLong());
        }
        return out;
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_rows");
        testdb::SaleLine first;
        first.numlanc = 1;
        db->insertCopies(first, kLines);
    }
    void init() {
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(DM->Conexao.connected());
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void aSearchAgainKeepsTheRowHeaderAndEveryRowsValues() {
        h->search(kDay, kDay);
        QCOMPARE(h->grid()->model()->rowCount(), kLines);
        QList<qint64> first = lines();
        QList<qint64> sorted = first;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < kLines; ++i)
            QCOMPARE(sorted[i], qint64(i + 1));

        QSignalSpy sections(rowHeader(), &QHeaderView::sectionCountChanged);
        // Each search lets the previous rows go while the next ones arrive.
        for (int i = 0; i < 3; ++i) {
            h->search(kDay, kDay);
            QCOMPARE(lines(), first);
        }
        QCOMPARE(sections.count(), 0);
        QCOMPARE(rowHeader()->count(), kLines);
        QCOMPARE(h->text(kLines - 1, 7), QStringLiteral("1"));
        WindowHarness::settle();
        QCOMPARE(rowHeader()->count(), kLines);
    }

    void aSearchOfFewerRowsShrinksTheGrid() {
        h->search(kDay, kDay);
        QCOMPARE(rowHeader()->count(), kLines);
        h->search(kDay.addDays(1), kDay.addDays(1));
        // Open and empty: one blank row, at once.
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(rowHeader()->count(), 1);
        QCOMPARE(h->text(0, 1), QString());
    }

    void aCloseLeavesOneBlankRowOnceTheLoopRan() {
        h->search(kDay, kDay);
        ds().close();
        // Until the loop runs the rows are there but blank.
        QCOMPARE(h->text(kLines - 1, 1), QString());
        QVERIFY(!(h->grid()->model()->flags(h->cell(0, 7)) & Qt::ItemIsEditable));
        WindowHarness::settle();
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(rowHeader()->count(), 1);
        QCOMPARE(h->text(0, 1), QString());
    }

    void aFailedSearchLeavesOneBlankRow() {
        h->search(kDay, kDay);
        db->admin().exec("RENAME TABLE medico TO medico_away");
        h->search(kDay, kDay);
        db->admin().exec("RENAME TABLE medico_away TO medico");
        QCOMPARE(h->boxes.shown.size(), 1);
        QVERIFY(!ds().active());
        WindowHarness::settle();
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        QCOMPARE(h->text(0, 1), QString());
        // And the next search shows them all again.
        h->search(kDay, kDay);
        QCOMPARE(h->grid()->model()->rowCount(), kLines);
    }
};

QTEST_MAIN(GridRowsTest)
#include "grid_rows_test.moc"
