// The skin's pictures, compiled into the program under ":/Images/", as the
// widgets draw them. Every listed bitmap and PNG picture is also baked into
// the program ready to draw (bakedskin.h), so that a start-up decodes
// nothing: these give the baked pixels, without a copy, and read the
// resource only for a picture that is not baked.
#pragma once

#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QString>

class QWidget;

namespace skin {

// The picture at `path` as QPixmap(path) gives it; a mask's as its bitmap.
QPixmap pixmap(const QString &path);
// The bitmap of the mask at `path`, as QBitmap::fromPixmap(QPixmap(path)).
QBitmap maskBitmap(const QString &path);
// The region the mask at `path` keeps, as QRegion(maskBitmap(path)).
QRegion maskRegion(const QString &path);

// Dresses a frameless window in its skin: shaped by the mask at `maskPath`,
// `background` as its background brush, and that picture's size.
void dressWindow(QWidget *window, const QPixmap &background, const QString &maskPath);

// The baked picture of `path` (without a copy of its pixels), or a null
// image when it has none; a mask's as a bitmap image.
QImage bakedImage(const QString &path);

} // namespace skin
