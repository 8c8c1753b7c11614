#include "ui/ButtonPictures.h"

#include <QBitmap>
#include <QImage>

// The resources live in a static library: nothing else would pull them in.
// Q_INIT_RESOURCE declares its function in the enclosing namespace, hence no
// anonymous namespace here.
static void initResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

QPixmap buttonPicture(const QString& resourcePath) {
    initResources();
    const QImage image = QImage(resourcePath).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const QRgb transparent = image.pixel(0, image.height() - 1);
    QPixmap picture = QPixmap::fromImage(image);
    picture.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent, Qt::MaskInColor)));
    return picture;
}

QIcon buttonIcon(const QString& resourcePath) {
    QIcon icon;
    const QPixmap normal = buttonPicture(resourcePath);
    if (normal.isNull())
        return icon;
    icon.addPixmap(normal);
    const qsizetype dot = resourcePath.lastIndexOf(QLatin1Char('.'));
    const QString doubled =
        dot < 0 ? resourcePath + QStringLiteral("@2x")
                : resourcePath.left(dot) + QStringLiteral("@2x") + resourcePath.mid(dot);
    QPixmap large = buttonPicture(doubled);
    if (!large.isNull()) {
        large.setDevicePixelRatio(2.0);
        icon.addPixmap(large);
    }
    return icon;
}
