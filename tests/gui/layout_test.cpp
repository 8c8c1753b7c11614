// The window's geometry with the font that stands in for the design's: the
// titles and the widest values fit their columns, and the search box's
// controls lie inside its frame, below the caption that sits on the line;
// the buttons carry their pictures for screens scaled to 200 %.
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/ReceitaModel.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
bool isInk(QRgb p) {
    return qRed(p) < 128 && qGreen(p) < 128 && qBlue(p) < 128;
}
} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_layout");
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
        WindowHarness::settle();
    }
    void cleanupTestCase() {
        h.reset();
        db.reset();
    }

    void theFontHasTheDesignsAverageWidth() {
        const QFont font = h->window->font();
        // A substitute that is not installed would fall back to some wide
        // font and clip the titles.
        QVERIFY2(font.families().contains(QFontInfo(font).family()),
                 qPrintable(QFontInfo(font).family()));
        QString letters;
        for (char c = 'a'; c <= 'z'; ++c)
            letters += QLatin1Char(c) + QString(QLatin1Char(c - 'a' + 'A'));
        const qreal average = QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
        QVERIFY2(average >= 5.0 && average <= 6.2, qPrintable(QString::number(average)));
        QCOMPARE(h->grid()->font(), font);
    }

    void titlesAndWidestValuesFitTheirColumns_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("right");
        const QString date = QLocale().toString(QDate(2026, 12, 28), QLocale::ShortFormat);
        QTest::newRow("Data Hora") << 0 << date << false;
        QTest::newRow("Nº Receita") << 4 << QStringLiteral("1234567890") << false;
        QTest::newRow("Operação") << 5 << QStringLiteral("Vnd. Prazo") << false;
        QTest::newRow("Qtde Vendida") << 6 << QStringLiteral("9999999999") << true;
        QTest::newRow("Qtde Receita") << 7 << QStringLiteral("99999") << true;
    }
    void titlesAndWidestValuesFitTheirColumns() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(bool, right);
        const int width = h->grid()->horizontalHeader()->sectionSize(column);
        const QString title = ReceitaModel::titleOf(column);
        // Titles are written 2 pixels in from either side.
        const QFontMetricsF titles(h->grid()->horizontalHeader()->font());
        QVERIFY2(
            titles.horizontalAdvance(title) + 4 <= width,
            qPrintable(QStringLiteral("%1 in %2").arg(titles.horizontalAdvance(title)).arg(width)));
        // Values start 2 pixels in, or end 3 pixels before the grid line,
        // also in bold in the current cell.
        QFont font = h->grid()->font();
        for (bool bold : {false, true}) {
            font.setBold(bold);
            const qreal needed = QFontMetricsF(font).horizontalAdvance(value) + (right ? 3 : 2);
            QVERIFY2(
                needed <= width - 1,
                qPrintable(QStringLiteral("%1 needs %2 of %3").arg(value).arg(needed).arg(width)));
        }
    }

    void theSearchBoxCaptionSitsOnItsFrameAndTheControlsInside() {
        QGroupBox* box = h->window->GroupBox1;
        const QImage shot = box->grab().toImage();
        QCOMPARE(shot.devicePixelRatio(), 1.0);
        // The frame's top line, found left of the caption.
        const QColor background = shot.pixel(3, 0);
        int line = -1;
        for (int y = 0; y < shot.height() && line < 0; ++y)
            if (QColor(shot.pixel(3, y)) != background)
                line = y;
        QVERIFY(line > 0);
        QCOMPARE(QColor(shot.pixel(0, shot.height() / 2)), QColor(shot.pixel(3, line)));
        // The caption's letters reach above and below that line.
        const int captionEnd = 6 + QFontMetrics(box->font()).horizontalAdvance(box->title());
        int above = 0, below = 0;
        for (int x = 6; x < captionEnd; ++x)
            for (int y = 0; y < shot.height() / 2; ++y)
                if (isInk(shot.pixel(x, y)))
                    (y < line ? above : below) += 1;
        QVERIFY2(above > 0 && below > 0, qPrintable(QStringLiteral("%1 %2").arg(above).arg(below)));

        const QRect inside = box->rect().adjusted(2, line + 2, -2, -2);
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            QVERIFY2(inside.contains(child->geometry()),
                     qPrintable(child->objectName() + QStringLiteral(" outside the frame")));
        }
    }

    void labelsEndBeforeTheirNeighbours() {
        TFAcerto* w = h->window.get();
        const QList<QPair<QWidget*, QWidget*>> pairs = {
            {w->Label2, w->dtInicio}, {w->Label3, w->dtFim},  {w->Label1, w->Bevel1},
            {w->Label4, w->Bevel1},   {w->Label5, w->Bevel1}, {w->Shape1, w->Label4}};
        for (const auto& [label, next] : pairs)
            QVERIFY2(label->geometry().right() < next->geometry().left(),
                     qPrintable(label->objectName() + QStringLiteral(" runs into ") +
                                next->objectName()));
        // The buttons' captions fit beside their pictures.
        for (QPushButton* b : {w->BitBtn1, w->BitBtn2})
            QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->text()));
    }

    void buttonsShowTheirPicturesDrawnAtTwiceTheSize() {
        TFAcerto* w = h->window.get();
        const QList<QPair<QPushButton*, QSize>> buttons = {{w->BitBtn1, QSize(19, 18)},
                                                           {w->BitBtn2, QSize(16, 16)}};
        for (const auto& [button, size] : buttons) {
            QCOMPARE(button->iconSize(), size);
            QCOMPARE(button->icon().availableSizes(), (QList<QSize>{size, size * 2}));
            QCOMPARE(button->icon().pixmap(size, 2.0).size(), size * 2);
        }
    }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
