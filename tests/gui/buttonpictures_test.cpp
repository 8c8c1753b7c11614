#include "ui/ButtonPictures.h"

#include <QGuiApplication>
#include <QtTest>

class ButtonPicturesTest : public QObject {
    Q_OBJECT

  private slots:
    void backgroundIsTransparent_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QPoint>("inside"); // a pixel of the drawing
        QTest::newRow("magnifier")
            << ":/magnifier.xpm" << QSize(19, 18) << QColor(102, 255, 0) << QPoint(7, 7);
        QTest::newRow("check") << ":/check.xpm" << QSize(16, 16) << QColor(255, 0, 251)
                               << QPoint(6, 11);
    }
    void backgroundIsTransparent() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QColor, background);
        QFETCH(QPoint, inside);
        const QPixmap picture = buttonPicture(path);
        QCOMPARE(picture.size(), size);
        const QImage raw = QImage(path).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(QColor(raw.pixel(0, size.height() - 1)), background);

        const QImage shown = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        int transparent = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool isBackground = QColor(raw.pixel(x, y)) == background;
                QCOMPARE(qAlpha(shown.pixel(x, y)) == 0, isBackground);
                transparent += isBackground;
            }
        }
        QVERIFY(transparent > size.width() * size.height() / 3);
        QCOMPARE(qAlpha(shown.pixel(inside)), 255);
    }

    void missingPictureIsNull() { QVERIFY(buttonPicture(":/nothing.xpm").isNull()); }
};

QTEST_MAIN(ButtonPicturesTest)
#include "buttonpictures_test.moc"
