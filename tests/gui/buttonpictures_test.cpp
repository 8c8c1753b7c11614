/*
 * Checks how button pictures stored as XPM resources become pixmaps and icons. One table-driven
 * test compares the raw image with the finished pixmap pixel by pixel and expects exactly the
 * background colour to turn transparent. Another expects an icon to carry both the plain file and
 * its @2x partner, and a path without a resource has to give null objects. The tests share no
 * state and can run in any order.
 */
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
        QTest::newRow("magnifier@2x")
            << ":/magnifier@2x.xpm" << QSize(38, 36) << QColor(102, 255, 0) << QPoint(14, 14);
        QTest::newRow("check@2x") << ":/check@2x.xpm" << QSize(32, 32) << QColor(255, 0, 251)
                                  << QPoint(12, 22);
    }
    void backgroundIsTransparent() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QColor, background);
        QFETCH(QPoint, inside);
        const QPixmap picture = buttonPicture(path);
        QCOMPARE(picture.size(), size);
        const QImage raw = QImage(path).convertToFormat(QImage::Format_ARGB32);
        // Ties the table's colour to the bottom left pixel of the raw picture, so that the loop
        // below compares with a colour the picture really contains.
        QCOMPARE(QColor(raw.pixel(0, size.height() - 1)), background);

        const QImage shown = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        int transparent = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool isBackground = QColor(raw.pixel(x, y)) == background;
                // The comparison works both ways: a background pixel left opaque fails, and so
                // does a pixel of the drawing made transparent.
                QCOMPARE(qAlpha(shown.pixel(x, y)) == 0, isBackground);
                transparent += isBackground;
            }
        }
        // Guards against a picture with hardly any background. For 19 x 18 there are 342 pixels,
        // so more than 114 must be transparent.
        QVERIFY(transparent > size.width() * size.height() / 3);
        QCOMPARE(qAlpha(shown.pixel(inside)), 255);
    }

    // A screen at 200 % gets the picture drawn at twice the size, not the
    // small one blown up.
    void iconsCarryTheDoubleSizePicture_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("magnifier") << ":/magnifier.xpm" << QSize(19, 18);
        QTest::newRow("check") << ":/check.xpm" << QSize(16, 16);
    }
    void iconsCarryTheDoubleSizePicture() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QIcon icon = buttonIcon(path);
        // For the magnifier these are 19 x 18 and 38 x 36.
        QCOMPARE(icon.availableSizes(), (QList<QSize>{size, size * 2}));
        const QImage normal =
            icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(normal, buttonPicture(path).toImage().convertToFormat(QImage::Format_ARGB32));
        const QPixmap large = icon.pixmap(size, 2.0);
        // The pixmap's size is in device pixels: asking for 19 x 18 at ratio 2.0 gives 38 x 36.
        QCOMPARE(large.size(), size * 2);
        QCOMPARE(large.devicePixelRatio(), 2.0);
        QString doubled = path;
        doubled.replace(QStringLiteral(".xpm"), QStringLiteral("@2x.xpm"));
        QCOMPARE(large.toImage().convertToFormat(QImage::Format_ARGB32),
                 buttonPicture(doubled).toImage().convertToFormat(QImage::Format_ARGB32));
    }

    void missingPictureIsNull() {
        QVERIFY(buttonPicture(":/nothing.xpm").isNull());
        QVERIFY(buttonIcon(":/nothing.xpm").isNull());
    }
};

QTEST_MAIN(ButtonPicturesTest)
#include "buttonpictures_test.moc"
