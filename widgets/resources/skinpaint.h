// Colours, shapes, glyphs and text helpers shared by the painters of the skin.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace skin {

// The drawn images by file name; icon pictures of the icon file by size.
struct SkinImages
{
    QMap<QString, QImage> files;
    QList<QImage> iconPictures;
};

namespace colour {
inline const QColor frameTop{0x2a, 0x34, 0x40};
inline const QColor frameBottom{0x15, 0x1b, 0x22};
inline const QColor frameEdge{0x45, 0x52, 0x61};
inline const QColor raised{0x31, 0x3d, 0x4b};
inline const QColor raisedHover{0x3b, 0x48, 0x58};
inline const QColor sunken{0x1b, 0x22, 0x2a};
inline const QColor accent{0x2f, 0x7f, 0xe0};
inline const QColor accentDark{0x1c, 0x5d, 0xb0};
inline const QColor accentLight{0x7d, 0xb4, 0xf5};
inline const QColor surface{0xf1, 0xf3, 0xf6};
inline const QColor surfaceEdge{0xc8, 0xd0, 0xda};
inline const QColor card{0xff, 0xff, 0xff};
inline const QColor textOnDark{0xe8, 0xed, 0xf3};
inline const QColor textMuted{0x93, 0x9f, 0xad};
inline const QColor textDark{0x1e, 0x26, 0x30};
inline const QColor line{0x5b, 0x67, 0x75};
inline const QColor good{0x2f, 0xb4, 0x62};
inline const QColor warning{0xf0, 0xa0, 0x1e};
inline const QColor bad{0xe0, 0x44, 0x3c};
inline const QColor idle{0x7d, 0x88, 0x93};
} // namespace colour

// Which corners of a rectangle are rounded.
enum Corners { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8,
               AllCorners = 15, LeftCorners = TopLeft | BottomLeft,
               BottomCorners = BottomLeft | BottomRight };

QPainterPath roundedPath(const QRectF &rect, qreal radius, int corners = AllCorners);

// A blank picture: RGB32 filled with `fill`, or transparent ARGB32.
QImage canvas(int width, int height, const QColor &fill);
QImage transparentCanvas(int width, int height);
// A gradient from `from` at `top` to `to` at `bottom`.
QLinearGradient verticalGradient(qreal top, qreal bottom, const QColor &from, const QColor &to);
// A painter with antialiasing on.
void beginSmooth(QPainter &painter, QImage *image);

// The 1-bit cut of a window or button: black where a pixel centre lies in
// `shape`, white elsewhere (black is the visible part of a mask).
QImage maskImage(int width, int height, const QPainterPath &shape);

// The outline of a whole window picture: its rectangle with rounded corners.
QPainterPath windowShape(const QImage &image, qreal radius);
// A window picture: the dark frame gradient inside the window shape, a thin
// highlight along its edge and an accent strip along its top.
QImage framedWindow(int width, int height, qreal radius);

QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Bold);
// Shrinks `font` until `text` fits in `width`.
QFont fittedFont(QFont font, const QString &text, qreal width);
void drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment align = Qt::AlignCenter);
qreal textWidth(const QFont &font, const QString &text);

// Fills the stroke of `unitPath` (coordinates 0 to 1, stroke width
// `unitWidth`, round caps and joins) scaled into the largest square centred
// in `box`.
void strokeGlyph(QPainter &painter, const QRectF &box, const QPainterPath &unitPath,
                 qreal unitWidth, const QColor &colour);
QPainterPath unitLine(qreal x1, qreal y1, qreal x2, qreal y2);

// A glyph function draws its sign centred in `box`, scaled to it.
using Glyph = void (*)(QPainter &painter, const QRectF &box, const QColor &colour);
void glyphInfo(QPainter &painter, const QRectF &box, const QColor &colour);
void glyphExclamation(QPainter &painter, const QRectF &box, const QColor &colour);
void glyphCross(QPainter &painter, const QRectF &box, const QColor &colour);
void glyphCheck(QPainter &painter, const QRectF &box, const QColor &colour);
void glyphMinus(QPainter &painter, const QRectF &box, const QColor &colour);
// Round badges: a filled disc with a white glyph, and a rounded warning triangle.
void badge(QPainter &painter, const QRectF &box, const QColor &fill, Glyph glyph);
void warningTriangle(QPainter &painter, const QRectF &box);

// The product mark: two drives side by side on an accent tile.
void drawLogo(QPainter &painter, const QRectF &box);
// A hard disk seen from above.
void drawDisk(QPainter &painter, const QRectF &box);

} // namespace skin
