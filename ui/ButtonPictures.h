#pragma once
#include <QPixmap>
#include <QString>

// A button picture from the resources (":/magnifier.xpm", ":/check.xpm"):
// the colour of its bottom-left pixel is its transparent colour. A null
// pixmap when the resource is missing.
QPixmap buttonPicture(const QString& resourcePath);
