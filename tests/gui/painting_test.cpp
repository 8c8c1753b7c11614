// The grid's cell colours, read from the pixels of the painted grid: rows by
// record number, the current cell with and without the focus, the quantity
// column, a deletion, scrolling, the blank row, the title row.
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {
const QDate kDay(2024, 3, 10);
const QColor kOdd(186, 211, 254);
const QColor kNavy(0, 0, 128);
const QColor kEditable(252, 253, 189);
const QColor kTitle(0, 64, 128);

bool isInk(QRgb p) {
    return qRed(p) < 128 && qGreen(p) < 128 && qBlue(p) < 128;
}
// What a dotted line inverting navy leaves: a light dot.
bool isLight(QRgb p) {
    return qRed(p) > 192 && qGreen(p) > 192;
}
bool isWhite(QRgb p) {
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}
} // namespace

class PaintingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;
    QImage shot;

    void searchLines(int count) {
        db->insertNumbered(count);
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY(h->grid()->hasFocus());
    }
    QColor window() const { return h->window->palette().color(QPalette::Base); }
    void grab() {
        WindowHarness::settle();
        shot = h->grid()->viewport()->grab().toImage();
        QCOMPARE(shot.devicePixelRatio(), 1.0);
    }
    // The filled part of a cell: the grid line on its right is not the cell's.
    QRect cellRect(int row, int column) const {
        return h->grid()->visualRect(h->cell(row, column)).adjusted(0, 0, -1, 0);
    }
    // The fill of a cell, read where its text does not reach: near the right
    // edge of left-aligned text, near the left edge of the right-aligned
    // quantities (column 6 and 7).
    QColor fill(int row, int column) const {
        const QRect r = cellRect(row, column);
        const int x = column >= 6 ? r.left() + 4 : r.right() - 4;
        return QColor(shot.pixel(x, r.center().y()));
    }
    // Ink on the left edge of a cell: the dotted focus rectangle.
    int focusDots(int row, int column) const {
        const QRect r = cellRect(row, column);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            n += isInk(shot.pixel(r.left(), y));
        return n;
    }
    // Dots of the focus rectangle on the left edge of a cell, by a test.
    int edgeDots(int row, int column, bool (*test)(QRgb)) const {
        const QRect r = cellRect(row, column);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            n += test(shot.pixel(r.left(), y));
        return n;
    }
    int count(int row, int column, bool (*test)(QRgb)) const {
        const QRect r = cellRect(row, column);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += test(shot.pixel(x, y));
        return n;
    }
    // Leftmost and rightmost column of ink in a cell; -1 when none.
    QPair<int, int> inkSpan(int row, int column) const {
        const QRect r = cellRect(row, column);
        int first = -1, last = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (isInk(shot.pixel(x, y))) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_painting");
    }
    void init() {
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void rowsAlternateByRecordNumber() {
        searchLines(4);
        grab();
        QVERIFY(window() != kOdd);
        for (int row = 0; row < 4; ++row) {
            const QColor expected = row % 2 == 0 ? kOdd : window();
            for (int column : {1, 2, 3, 6})
                QCOMPARE(fill(row, column), expected);
            // The quantity column keeps its own colour on every row.
            QCOMPARE(fill(row, 7), kEditable);
            QVERIFY(count(row, 7, isInk) > 0);
        }
    }

    void theCurrentCellIsNavyWithOrWithoutTheFocus() {
        searchLines(3);
        // The current quantity cell stays light yellow.
        grab();
        QCOMPARE(fill(0, 7), kEditable);
        QVERIFY(count(0, 7, isInk) > 0);
        QVERIFY(focusDots(0, 7) > 0);
        QCOMPARE(focusDots(1, 7), 0);

        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        QCOMPARE(h->current(), h->cell(0, 1));
        grab();
        QCOMPARE(fill(0, 1), kNavy);
        QVERIFY(count(0, 1, isWhite) > 0); // white text
        QCOMPARE(fill(0, 2), kOdd);
        QCOMPARE(fill(1, 1), window());

        // F4 to the start date moves to the quantity column; another cell
        // made current without the focus is navy all the same.
        h->key(Qt::Key_F4);
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        h->grid()->setCurrentIndex(h->cell(1, 2));
        QVERIFY(!h->grid()->hasFocus());
        grab();
        QCOMPARE(fill(1, 2), kNavy);
        QVERIFY(count(1, 2, isWhite) > 0);
        QCOMPARE(focusDots(1, 2), 0); // no focus rectangle without the focus
        QCOMPARE(fill(0, 1), kOdd);
        QCOMPARE(fill(1, 1), window());
        QCOMPARE(fill(1, 7), kEditable);
    }

    void theFocusRectangleShowsOnEveryFill() {
        searchLines(3);
        const QRect r = cellRect(0, 7);
        // On the light yellow of the quantity column: dark dots, every other
        // pixel along each edge.
        grab();
        QVERIFY(edgeDots(0, 7, isInk) >= r.height() / 2 - 1);
        QVERIFY(isInk(shot.pixel(r.center().x() & ~1, r.top())) ||
                isInk(shot.pixel((r.center().x() & ~1) + 1, r.top())));
        // On navy: light dots, not black ones lost in the navy.
        h->grid()->setCurrentIndex(h->cell(0, 2));
        grab();
        QCOMPARE(fill(0, 2), kNavy);
        QVERIFY(edgeDots(0, 2, isLight) >= cellRect(0, 2).height() / 2 - 1);
        // Moving on leaves no dots behind.
        h->grid()->setCurrentIndex(h->cell(1, 7));
        grab();
        QVERIFY(edgeDots(1, 7, isInk) >= r.height() / 2 - 1);
        QCOMPARE(edgeDots(0, 2, isLight), 0);
    }

    void aTenDigitPrescriptionNumberIsNotClipped() {
        db->insertNumbered(1);
        db->admin().exec("update venda_receita set numero = '1234567890'");
        h->search(kDay, kDay);
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->text(0, 4), QStringLiteral("1234567890"));
        grab();
        // All ten digits are there, and a blank column stays between the
        // last one and the grid line: nothing was cut at the cell's edge.
        const int digits9 = 9 * QFontMetrics(h->grid()->font()).horizontalAdvance(QLatin1Char('0'));
        const auto [left, right] = inkSpan(0, 4);
        QVERIFY(left >= 0);
        QVERIFY2(
            right - left + 1 >= digits9,
            qPrintable(
                QStringLiteral("ink %1 wide, nine digits %2").arg(right - left + 1).arg(digits9)));
        QVERIFY(right < cellRect(0, 4).right());
    }

    void textIsPlacedInsideTheCell() {
        searchLines(1);
        h->grid()->setCurrentIndex(h->cell(0, 0));
        grab();
        // Left-aligned text starts 2 pixels in; quantities end 3 pixels
        // before the right edge (glyphs have some bearing of their own).
        const QRect product = cellRect(0, 1);
        const auto [left, leftEnd] = inkSpan(0, 1);
        QVERIFY2(
            left >= product.left() + 2 && left <= product.left() + 4,
            qPrintable(QStringLiteral("ink from %1, cell from %2").arg(left).arg(product.left())));
        const QRect qty = cellRect(0, 7);
        const auto [qtyStart, right] = inkSpan(0, 7);
        QVERIFY2(right <= qty.right() - 3 && right >= qty.right() - 6,
                 qPrintable(QStringLiteral("ink to %1, cell to %2").arg(right).arg(qty.right())));
        Q_UNUSED(leftEnd);
        Q_UNUSED(qtyStart);
    }

    void deletingARowSwapsTheColoursBelowIt() {
        searchLines(4);
        h->key(Qt::Key_Down);
        h->key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(h->grid()->model()->rowCount(), 3);
        QCOMPARE(h->text(1, 1), QStringLiteral("Produto 3"));
        QCOMPARE(h->text(2, 1), QStringLiteral("Produto 4"));
        h->grid()->setCurrentIndex(h->cell(0, 7));
        grab();
        QCOMPARE(fill(0, 1), kOdd);
        QCOMPARE(fill(1, 1), window()); // "Produto 3" was light blue
        QCOMPARE(fill(2, 1), kOdd);     // "Produto 4" was the window colour
    }

    void coloursFollowTheRecordWhenScrolling() {
        searchLines(40);
        h->grid()->verticalScrollBar()->setValue(1);
        grab();
        // Row 1 is now the top row on the screen: still the window colour.
        QCOMPARE(h->grid()->rowAt(1), 1);
        QCOMPARE(fill(1, 1), window());
        QCOMPARE(fill(2, 1), kOdd);
        QCOMPARE(fill(3, 1), window());
    }

    void beforeTheFirstSearchTheBlankRowHasTheColumnsColours() {
        grab();
        QCOMPARE(h->grid()->model()->rowCount(), 1);
        for (int column = 0; column < 7; ++column) {
            const QRect r = cellRect(0, column);
            QCOMPARE(QColor(shot.pixel(r.center())), window());
        }
        QCOMPARE(QColor(shot.pixel(cellRect(0, 7).center())), kEditable);
    }

    void anEmptyResultShowsAnEvenBlankRow() {
        h->search(kDay, kDay);
        QCOMPARE(h->boxes.shown.size(), 1);
        h->grid()->setCurrentIndex(h->cell(0, 2));
        grab();
        QCOMPARE(fill(0, 1), window());
        QCOMPARE(fill(0, 2), kNavy);
        QCOMPARE(fill(0, 7), kEditable);
    }

    void titlesAndIndicatorAreDarkBlue() {
        searchLines(2);
        WindowHarness::settle();
        DbGrid* grid = h->grid();
        const QImage whole = grid->grab().toImage();
        const auto at = [&](QWidget* part, QPoint p) {
            return QColor(whole.pixel(part->mapTo(grid, p)));
        };
        QHeaderView* titles = grid->horizontalHeader();
        for (int column : {1, 3, 5}) {
            // Right of the title's text, left of the section's line.
            const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) - 4;
            QCOMPARE(at(titles->viewport(), QPoint(x, titles->height() / 2)), kTitle);
        }
        // The indicator column beside a row without a mark.
        QHeaderView* indicator = grid->verticalHeader();
        const int y = indicator->sectionViewportPosition(1) + indicator->sectionSize(1) / 2;
        QCOMPARE(at(indicator->viewport(), QPoint(indicator->width() / 2, y)), kTitle);
        // The corner above the indicator column, left of the titles.
        const QPoint corner(indicator->geometry().center().x(), titles->geometry().center().y());
        QCOMPARE(QColor(whole.pixel(corner)), kTitle);
        QCOMPARE(QColor(whole.pixel(indicator->geometry().left(), titles->geometry().top())),
                 kTitle);
    }
};

QTEST_MAIN(PaintingTest)
#include "painting_test.moc"
