#include "icofile.h"

#include <QtEndian>

namespace skin {
namespace {

// Icon file layout: a 6-byte directory header (reserved, type 1, count) and
// one 16-byte entry per picture, followed by the pictures. A picture is a
// 40-byte bitmap header (its height counting both of the following), the
// colour rows and then the mask rows, each bottom row first and padded to
// 4 bytes.
constexpr quint32 directoryHeaderSize = 6;
constexpr quint32 directoryEntrySize = 16;
constexpr quint32 bitmapHeaderSize = 40;

void appendLE16(QByteArray &bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void appendLE32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

QByteArray bitmapOf(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const int height = argb.height();
    const int maskRowBytes = (width + 31) / 32 * 4;

    QByteArray bitmap;
    appendLE32(bitmap, bitmapHeaderSize);
    appendLE32(bitmap, quint32(width));
    appendLE32(bitmap, quint32(2 * height));
    appendLE16(bitmap, 1);  // planes
    appendLE16(bitmap, 32); // bits per pixel
    appendLE32(bitmap, 0);  // no compression
    appendLE32(bitmap, quint32(height * (width * 4 + maskRowBytes)));
    for (int i = 0; i < 4; ++i) // resolution and palette: unused
        appendLE32(bitmap, 0);

    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const char bgra[4] = {char(qBlue(row[x])), char(qGreen(row[x])), char(qRed(row[x])),
                                  char(qAlpha(row[x]))};
            bitmap.append(bgra, 4);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray mask(maskRowBytes, '\0');
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        bitmap.append(mask);
    }
    return bitmap;
}

} // namespace

QByteArray icoFileData(const QList<QImage> &pictures, QString *error)
{
    if (pictures.isEmpty() || pictures.size() > 0xffff) {
        *error = QStringLiteral("an icon file holds 1 to 65535 pictures");
        return {};
    }
    QList<QByteArray> bitmaps;
    for (const QImage &picture : pictures) {
        if (picture.isNull() || picture.width() > 255 || picture.height() > 255) {
            *error = QStringLiteral("icon pictures must be 1 to 255 pixels wide and high");
            return {};
        }
        bitmaps.append(bitmapOf(picture));
    }

    QByteArray file;
    appendLE16(file, 0); // reserved
    appendLE16(file, 1); // an icon, not a cursor
    appendLE16(file, quint16(pictures.size()));
    quint32 offset = directoryHeaderSize + directoryEntrySize * quint32(pictures.size());
    for (int i = 0; i < pictures.size(); ++i) {
        file.append(char(pictures[i].width()));
        file.append(char(pictures[i].height()));
        file.append(char(0)); // no palette
        file.append(char(0)); // reserved
        appendLE16(file, 1);  // planes
        appendLE16(file, 32); // bits per pixel
        appendLE32(file, quint32(bitmaps[i].size()));
        appendLE32(file, offset);
        offset += quint32(bitmaps[i].size());
    }
    for (const QByteArray &bitmap : bitmaps)
        file.append(bitmap);
    return file;
}

} // namespace skin
