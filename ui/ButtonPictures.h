#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

// A button picture from the resources (":/magnifier.xpm", ":/check.xpm"):
// the colour of its bottom-left pixel is its transparent colour. A null
// pixmap when the resource is missing.
QPixmap buttonPicture(const QString& resourcePath);

// The picture at its own size and, where "<name>@2x.<ext>" exists, drawn
// again at twice the size for screens scaled to 200 % or more.
QIcon buttonIcon(const QString& resourcePath);
