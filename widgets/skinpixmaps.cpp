/*
 * Looks a resource path up in the table of baked pictures and turns the entry into an image,
 * pixmap, bitmap or region. A path outside the table goes to Qt's loader, except in bakedImage(),
 * which returns a null image. Mask entries take their own route: maskImage() copies their bits,
 * while maskRegion() builds the region from baked rectangles and leaves the pixels alone.
 */
#include "skinpixmaps.h"

#include "bakedskin.h"

#include <QList>
#include <QPalette>
#include <QWidget>

#include <cstring>

namespace skin {

namespace {

const BakedImage *findBaked(const QString &path)
{
    static const QLatin1String prefix(":/Images/");
    if (!path.startsWith(prefix))
        return nullptr;
    // The table holds bare names: ":/Images/Exit.png" is looked up as "Exit.png", and case counts.
    const QStringView name = QStringView(path).mid(prefix.size());
    for (int i = 0; i < bakedImageCount; ++i)
        if (name == QLatin1String(bakedImages[i].name))
            return &bakedImages[i];
    return nullptr;
}

// A bitmap image of the mask; its pixels are copied, since a bitmap image
// needs its colour table set.
QImage maskImage(const BakedImage &baked)
{
    QImage image(baked.width, baked.height, QImage::Format_MonoLSB);
    image.setColorTable({QColor(Qt::color0).rgb(), QColor(Qt::color1).rgb()});
    // One block copy is right only if both sides pad their rows alike; otherwise the result is a
    // null image.
    if (image.bytesPerLine() == baked.bytesPerLine)
        std::memcpy(image.bits(), baked.pixels, static_cast<size_t>(image.sizeInBytes()));
    else
        image = QImage();
    return image;
}

} // namespace

QImage bakedImage(const QString &path)
{
    const BakedImage *baked = findBaked(path);
    if (!baked)
        return {};
    const auto *bits = static_cast<const uchar *>(baked->pixels);
    switch (baked->format) {
    case BakedFormat::Rgb32:
        // The image points straight into the baked array, which must outlive it; the const pointer
        // makes a write detach first.
        return QImage(bits, baked->width, baked->height, baked->bytesPerLine, QImage::Format_RGB32);
    case BakedFormat::Argb32Premultiplied:
        return QImage(bits, baked->width, baked->height, baked->bytesPerLine,
                      QImage::Format_ARGB32_Premultiplied);
    case BakedFormat::Mask:
        return maskImage(*baked);
    }
    return {};
}

QPixmap pixmap(const QString &path)
{
    const BakedImage *baked = findBaked(path);
    if (!baked)
        return QPixmap(path);
    if (baked->format == BakedFormat::Mask)
        return maskBitmap(path);
    return QPixmap::fromImage(bakedImage(path));
}

QBitmap maskBitmap(const QString &path)
{
    const BakedImage *baked = findBaked(path);
    if (!baked || baked->format != BakedFormat::Mask)
        return QBitmap::fromPixmap(QPixmap(path));
    return QBitmap::fromImage(maskImage(*baked));
}

QRegion maskRegion(const QString &path)
{
    const BakedImage *baked = findBaked(path);
    if (!baked || baked->format != BakedFormat::Mask)
        return QRegion(maskBitmap(path));
    QList<QRect> rects;
    rects.reserve(baked->rectCount);
    for (int i = 0; i < baked->rectCount; ++i) {
        // Four ints make a rectangle: x, y, width, height. Rectangle 2 starts at int 8.
        const int *r = baked->rects + 4 * i;
        rects.append(QRect(r[0], r[1], r[2], r[3]));
    }
    QRegion region;
    // setRects() takes the list as it stands, so the baked rectangles must already be sorted by y,
    // then x, without overlaps.
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    return region;
}

void dressWindow(QWidget *window, const QPixmap &background, const QString &maskPath)
{
    window->setMask(maskRegion(maskPath));
    QPalette colours = window->palette();
    colours.setBrush(QPalette::All, window->backgroundRole(), QBrush(background));
    window->setPalette(colours);
    window->resize(background.size());
}

} // namespace skin
