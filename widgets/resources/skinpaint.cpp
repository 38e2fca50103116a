/*
 * Provides the drawing steps that the skin painters combine: blank images, rounded outlines,
 * gradients, fitted text, and signs that scale to a box. The functions share no state; they work
 * on the painter or image handed to them. Signs are described in unit coordinates and pass through
 * strokeGlyph, while the logo and the disk scale the painter to a small grid instead. A painter
 * has to be active on an image, usually through beginSmooth, before it reaches a drawing function.
 */
#include "skinpaint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>

namespace skin {

// Walks clockwise from the top left, making each corner an arc or a sharp point. The radius is not
// clamped: where two rounded corners share a side, it must be at most half that side or the edges
// run backwards.
QPainterPath roundedPath(const QRectF &r, qreal radius, int corners)
{
    // arcTo takes the box of the whole circle, so a radius of 14 needs a 28 by 28 box.
    const qreal d = 2 * radius;
    auto rounded = [corners](int corner) { return (corners & corner) != 0; };
    QPainterPath path;
    // Starts where the top-left arc will end, so that the outline meets itself: with radius 14 and
    // a rectangle at the origin, that is (14, 0).
    path.moveTo(r.left() + (rounded(TopLeft) ? radius : 0), r.top());
    if (rounded(TopRight)) {
        path.lineTo(r.right() - radius, r.top());
        // Qt measures angles counterclockwise from three o'clock. Starting at 90 with a sweep of
        // -90 therefore runs clockwise from the top of the circle to its right side.
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    } else {
        path.lineTo(r.topRight());
    }
    if (rounded(BottomRight)) {
        path.lineTo(r.right(), r.bottom() - radius);
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    } else {
        path.lineTo(r.bottomRight());
    }
    if (rounded(BottomLeft)) {
        path.lineTo(r.left() + radius, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    } else {
        path.lineTo(r.bottomLeft());
    }
    if (rounded(TopLeft)) {
        path.lineTo(r.left(), r.top() + radius);
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    } else {
        path.lineTo(r.topLeft());
    }
    path.closeSubpath();
    return path;
}

QImage canvas(int width, int height, const QColor &fill)
{
    // A new QImage has uninitialised pixels, so it must be filled before anything is blended onto
    // it.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QImage transparentCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Both ends have the same x, so the colour changes with y alone. Above `top` and below `bottom`
// the end colours continue. The values are in the painter's current coordinates, which is why
// scaled drawings pass grid units.
QLinearGradient verticalGradient(qreal top, qreal bottom, const QColor &from, const QColor &to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

void beginSmooth(QPainter &painter, QImage *image)
{
    // begin() resets the painter's settings, so the hints have to be set after it. The image must
    // outlive the painting.
    painter.begin(image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
}

QImage maskImage(int width, int height, const QPainterPath &shape)
{
    QImage mask = canvas(width, height, Qt::white);
    // A plain painter without antialiasing, because smoothing would leave grey pixels along the
    // edge of the mask.
    QPainter painter(&mask);
    painter.fillPath(shape, Qt::black);
    return mask;
}

QPainterPath windowShape(const QImage &image, qreal radius)
{
    return roundedPath(QRectF(image.rect()), radius);
}

QImage framedWindow(int width, int height, qreal radius)
{
    // The corners outside the shape keep this dark colour, and the smoothed rim blends into it, so
    // no bright fringe shows next to the mask's cut.
    QImage image = canvas(width, height, colour::frameBottom);
    const QPainterPath shape = windowShape(image, radius);
    QPainter painter;
    beginSmooth(painter, &image);

    const QLinearGradient fill =
        verticalGradient(0, height, colour::frameTop, colour::frameBottom);
    painter.fillPath(shape, fill);

    // The highlight fades downwards: opaque at the top, alpha 60 at six tenths of the height (y
    // 316 of 527), gone at the bottom.
    QLinearGradient edge(0, 0, 0, height);
    edge.setColorAt(0, colour::frameEdge);
    edge.setColorAt(0.6, QColor(colour::frameEdge.red(), colour::frameEdge.green(),
                                colour::frameEdge.blue(), 60));
    edge.setColorAt(1, Qt::transparent);
    // Moving the outline in by 1 and reducing the radius by 1 keeps the arcs concentric with the
    // window's corners.
    painter.strokePath(roundedPath(QRectF(image.rect()).adjusted(1, 1, -1, -1), radius - 1),
                       QPen(QBrush(edge), 1));

    QLinearGradient strip(0, 0, width, 0);
    strip.setColorAt(0, colour::accentDark);
    strip.setColorAt(0.5, colour::accent);
    strip.setColorAt(1, colour::accentDark);
    // Clipping makes the straight 3-pixel strip follow the rounded top corners. It is set last,
    // since it would also cut later drawing.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, width, 3), strip);
    return image;
}

QFont uiFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Sizes are whole pixels, not points, so the text keeps its proportion to the images whatever
    // the screen resolution.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QFont fittedFont(QFont font, const QString &text, qreal width)
{
    // Goes down one pixel at a time and stops at 6 even if the text is still too wide. A font
    // sized in points reports -1 here and comes back unchanged.
    while (font.pixelSize() > 6 && textWidth(font, text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment align)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, int(align), text);
    painter.restore();
}

// Turns the line into a filled outline while still in unit space, so its thickness scales with the
// sign: a width of 0.15 in a 13-pixel box becomes 1.95 pixels. Filling leaves the painter's pen
// and brush alone, so no save is needed.
void strokeGlyph(QPainter &painter, const QRectF &box, const QPainterPath &unitPath,
                    qreal unitWidth, const QColor &colour)
{
    QPainterPathStroker stroker;
    stroker.setWidth(unitWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const qreal side = std::min(box.width(), box.height());
    QTransform toBox;
    // Points are scaled first and then moved, although the calls read the other way round. The
    // unit point (0.5, 0.5) lands on the centre of the box.
    toBox.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    toBox.scale(side, side);
    painter.fillPath(toBox.map(stroker.createStroke(unitPath)), colour);
}

namespace {

// The tiny length gives the round caps a line to sit on; stroked, it becomes a disc as wide as the
// stroke.
QPainterPath unitDot(qreal x, qreal y)
{
    QPainterPath dot;
    dot.moveTo(x, y);
    dot.lineTo(x, y + 0.001);
    return dot;
}

} // namespace

QPainterPath unitLine(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QPainterPath line;
    line.moveTo(x1, y1);
    line.lineTo(x2, y2);
    return line;
}

void glyphInfo(QPainter &painter, const QRectF &box, const QColor &colour)
{
    strokeGlyph(painter, box, unitDot(0.5, 0.2), 0.2, colour);
    strokeGlyph(painter, box, unitLine(0.5, 0.45, 0.5, 0.8), 0.17, colour);
}

void glyphExclamation(QPainter &painter, const QRectF &box, const QColor &colour)
{
    strokeGlyph(painter, box, unitLine(0.5, 0.18, 0.5, 0.56), 0.17, colour);
    strokeGlyph(painter, box, unitDot(0.5, 0.8), 0.2, colour);
}

void glyphCross(QPainter &painter, const QRectF &box, const QColor &colour)
{
    QPainterPath cross = unitLine(0.24, 0.24, 0.76, 0.76);
    // Both diagonals are filled as one path, so a translucent colour does not get denser where
    // they cross.
    cross.addPath(unitLine(0.76, 0.24, 0.24, 0.76));
    strokeGlyph(painter, box, cross, 0.15, colour);
}

void glyphCheck(QPainter &painter, const QRectF &box, const QColor &colour)
{
    QPainterPath check;
    check.moveTo(0.2, 0.52);
    check.lineTo(0.42, 0.74);
    check.lineTo(0.8, 0.3);
    strokeGlyph(painter, box, check, 0.15, colour);
}

void glyphMinus(QPainter &painter, const QRectF &box, const QColor &colour)
{
    strokeGlyph(painter, box, unitLine(0.24, 0.5, 0.76, 0.5), 0.15, colour);
}

void badge(QPainter &painter, const QRectF &box, const QColor &fill, Glyph glyph)
{
    const QLinearGradient shade =
        verticalGradient(box.top(), box.bottom(), fill.lighter(115), fill.darker(112));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(box);
    painter.restore();
    // The sign gets the middle 60 percent: a 32-pixel box loses 6.4 on each side and leaves 19.2.
    // The inset comes from the width for both directions, so the box should be square.
    const qreal inset = box.width() * 0.2;
    glyph(painter, box.adjusted(inset, inset, -inset, -inset), Qt::white);
}

void warningTriangle(QPainter &painter, const QRectF &box)
{
    // The corners are pulled in by `r`, and a stroke of width 2r adds it back as rounding. In a
    // 32-pixel box `r` is 2.56, and the rounded shape reaches the box edges again.
    const qreal r = box.width() * 0.08;
    QPolygonF corners;
    corners << QPointF(box.center().x(), box.top() + r)
            << QPointF(box.right() - r, box.bottom() - r)
            << QPointF(box.left() + r, box.bottom() - r);
    QPainterPath triangle;
    triangle.addPolygon(corners);
    triangle.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(2 * r);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroke covers just a band along the outline, so the triangle itself is added to fill the
    // middle.
    const QPainterPath shape = (stroker.createStroke(triangle) + triangle).simplified();
    const QLinearGradient shade = verticalGradient(
        box.top(), box.bottom(), colour::warning.lighter(112), colour::warning.darker(108));
    painter.fillPath(shape, shade);
    const qreal side = box.width() * 0.5;
    glyphExclamation(painter,
                     QRectF(box.center().x() - side / 2, box.bottom() - side - box.height() * 0.13,
                            side, side),
                     QColor(0x2b, 0x24, 0x16));
}

void drawLogo(QPainter &painter, const QRectF &box)
{
    // Drawn on a grid of 16 units so that the smallest size falls on whole pixels.
    painter.save();
    // From here on, lengths are grid units, gradients included. The axes scale separately, so a
    // box that is not square stretches the logo.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 16, box.height() / 16);
    painter.setPen(Qt::NoPen);
    const QLinearGradient tile =
        verticalGradient(0, 16, QColor(0x4a, 0x97, 0xf0), colour::accentDark);
    painter.fillPath(roundedPath(QRectF(0, 0, 16, 16), 3.5), tile);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(4, 3, 3, 8), 1, 1);
    painter.drawRoundedRect(QRectF(9, 3, 3, 8), 1, 1);
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawRoundedRect(QRectF(3, 12, 10, 1.6), 0.8, 0.8);
    painter.restore();
}

void drawDisk(QPainter &painter, const QRectF &box)
{
    // Drawn on a grid of 32 units.
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 32, box.height() / 32);

    const QLinearGradient metal =
        verticalGradient(2, 30, QColor(0xe6, 0xea, 0xef), QColor(0xa9, 0xb3, 0xbe));
    painter.setPen(QPen(QColor(0x5e, 0x69, 0x75), 1));
    painter.setBrush(metal);
    // The half-unit offset centres the 1-unit outline on whole units, which are whole pixels at
    // size 32.
    painter.drawRoundedRect(QRectF(5.5, 1.5, 21, 29), 3, 3);

    // The light is centred up and to the left of the platter's own centre at (16, 13), which makes
    // the disc look lit from that side.
    QRadialGradient platter(QPointF(14, 11), 10);
    platter.setColorAt(0, QColor(0xfd, 0xfe, 0xff));
    platter.setColorAt(1, QColor(0xbc, 0xc5, 0xcf));
    painter.setPen(QPen(QColor(0x86, 0x91, 0x9d), 0.8));
    painter.setBrush(platter);
    painter.drawEllipse(QPointF(16, 13), 8.5, 8.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9a, 0xa5, 0xb1));
    painter.drawEllipse(QPointF(16, 13), 3, 3);
    painter.setBrush(QColor(0x4f, 0x5a, 0x66));
    painter.drawEllipse(QPointF(16, 13), 1.3, 1.3);

    painter.setPen(QPen(QColor(0x45, 0x4f, 0x5b), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(23, 25), QPointF(18.2, 16.2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x45, 0x4f, 0x5b));
    // Drawn after the arm so that the pivot covers its lower end.
    painter.drawEllipse(QPointF(23, 25), 2.2, 2.2);
    painter.setBrush(colour::accent);
    painter.drawEllipse(QPointF(9, 27), 1, 1);
    painter.restore();
}

} // namespace skin
