/*
 * Paints the small pictures with transparency, 16 or 32 pixels square, and the set of sizes that
 * goes into the icon file. paintIcons() is the entry point: for each picture it hands a painting
 * function to icon(), which prepares a transparent canvas, runs the function on it and returns the
 * image. Finished pictures are stored in the caller's SkinImages under their file names, the icon
 * file's in a separate ordered list. Some painting functions scale with the box they are given,
 * while others use fixed coordinates and suit one size.
 */
#include "skinimagelist.h"
#include "skinparts.h"

#include <QLinearGradient>
#include <QPainter>

namespace skin {
namespace {

// A picture drawn by `paint` on a transparent square of `size` pixels.
template <typename Paint>
QImage icon(int size, Paint paint)
{
    // Declared before the painter so that it is destroyed after it; a paint device must outlive
    // the painter working on it.
    QImage image = transparentCanvas(size, size);
    QPainter painter;
    beginSmooth(painter, &image);
    paint(painter, QRectF(0, 0, size, size));
    return image;
}

// The tray picture of a controller: a dark tile with one light per port.
QImage trayState(const QColor &port0, const QColor &port1, bool disabled = false)
{
    // The captures by reference are good for the length of the call, because icon() runs the
    // function before it returns.
    return icon(16, [&](QPainter &painter, const QRectF &) {
        // `disabled` changes the tile alone, to a paler grey with a fainter border. The lights
        // keep the colours the caller passes.
        const QLinearGradient body =
            disabled ? verticalGradient(0, 16, QColor(0xa4, 0xac, 0xb5), QColor(0x7c, 0x86, 0x90))
                     : verticalGradient(0, 16, QColor(0x44, 0x50, 0x5e), QColor(0x1d, 0x24, 0x2c));
        // The half-pixel offset centres the 1-pixel outline on the outermost pixels: the path runs
        // from 0.5 to 15.5 and its stroke covers 0 to 16.
        const QPainterPath tile = roundedPath(QRectF(0.5, 0.5, 15, 15), 3);
        painter.fillPath(tile, body);
        painter.strokePath(tile, QPen(QColor(0x10, 0x14, 0x19, disabled ? 110 : 200), 1));
        // Port 0 is on the left. Across the tile the widths add up to 3 + 4 + 2 + 4 + 3 = 16.
        const QRectF lights[] = {QRectF(3, 3, 4, 10), QRectF(9, 3, 4, 10)};
        const QColor colours[] = {port0, port1};
        for (int i = 0; i < 2; ++i) {
            // The gradient spans the lights' own height, y 3 to 13, so its full range shows inside
            // them.
            const QLinearGradient shade =
                verticalGradient(3, 13, colours[i].lighter(125), colours[i]);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(lights[i], 1.3, 1.3);
        }
    });
}

// A small application window; `title` colours its title bar.
void windowGlyph(QPainter &painter, const QRectF &box, const QColor &title)
{
    // The shape is laid out on a 16-unit grid and scaled by the box's width alone, so the box
    // should be square. At 16 pixels s is 1 and the frame is 13 x 11.
    const qreal s = box.width() / 16;
    const QRectF frame(box.left() + 1.5 * s, box.top() + 2.5 * s, 13 * s, 11 * s);
    painter.setPen(QPen(colour::line, 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, 1.5 * s, 1.5 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(title);
    // Inset by half a pixel, so that the title bar does not cover the frame's outline.
    painter.drawRect(QRectF(frame.left() + 0.5, frame.top() + 0.5, frame.width() - 1, 3 * s));
}

void glyphPower(QPainter &painter, const QRectF &box, const QColor &colour)
{
    QPainterPath ring;
    // Qt measures angles anticlockwise from three o'clock. The arc runs from 125 to 415 degrees,
    // which is 55, and leaves a 70-degree gap centred on the top, where the upright line goes.
    ring.arcMoveTo(QRectF(0.2, 0.22, 0.6, 0.6), 125);
    ring.arcTo(QRectF(0.2, 0.22, 0.6, 0.6), 125, 290);
    strokeGlyph(painter, box, ring, 0.12, colour);
    strokeGlyph(painter, box, unitLine(0.5, 0.14, 0.5, 0.48), 0.12, colour);
}

void trashCan(QPainter &painter, const QRectF &)
{
    const QColor edge(0x4f, 0x5a, 0x66);
    // The coordinates are fixed for a 32-pixel canvas. The gradient runs across x 8 to 24, the
    // can's width at its rim.
    QLinearGradient metal(8, 0, 24, 0);
    metal.setColorAt(0, QColor(0xd5, 0xdb, 0xe2));
    metal.setColorAt(1, QColor(0xa6, 0xb0, 0xbb));
    QPainterPath can;
    can.moveTo(8, 9.5);
    can.lineTo(24, 9.5);
    can.lineTo(22.5, 28.5);
    can.quadTo(22.3, 30, 21, 30);
    can.lineTo(11, 30);
    can.quadTo(9.7, 30, 9.5, 28.5);
    can.closeSubpath();
    painter.setPen(QPen(edge, 1.2));
    painter.setBrush(metal);
    painter.drawPath(can);
    painter.setPen(QPen(edge, 1.4, Qt::SolidLine, Qt::RoundCap));
    for (qreal x : {13.0, 16.0, 19.0})
        painter.drawLine(QPointF(x, 13), QPointF(x, 26.5));
    // The lid follows the can and its ribs: its lower edge at y 9.5 lies on the can's rim and
    // covers that line.
    painter.setPen(QPen(edge, 1.2));
    painter.setBrush(colour::bad);
    painter.drawRoundedRect(QRectF(5.5, 5.5, 21, 4), 1.5, 1.5);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(12.5, 2.5, 7, 3), 1.2, 1.2);
}

void controllerChip(QPainter &painter, const QRectF &)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xaa, 0xb4, 0xbf));
    // Four pins a side, at 9, 13.6, 18.2 and 22.8, the last ending at 25. They go in before the
    // body, which starts at 6.5 and hides the inner pixel of pins that reach to 7.5.
    for (int i = 0; i < 4; ++i) {
        const qreal along = 9 + 4.6 * i;
        painter.drawRoundedRect(QRectF(along, 2.5, 2.2, 5), 0.6, 0.6);
        painter.drawRoundedRect(QRectF(along, 24.5, 2.2, 5), 0.6, 0.6);
        painter.drawRoundedRect(QRectF(2.5, along, 5, 2.2), 0.6, 0.6);
        painter.drawRoundedRect(QRectF(24.5, along, 5, 2.2), 0.6, 0.6);
    }
    const QLinearGradient body =
        verticalGradient(6, 26, QColor(0x47, 0x53, 0x61), QColor(0x1e, 0x25, 0x2d));
    painter.setPen(QPen(QColor(0x12, 0x17, 0x1c), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(6.5, 6.5, 19, 19), 3, 3);
    const QLinearGradient die = verticalGradient(11, 21, colour::accentLight, colour::accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(die);
    painter.drawRoundedRect(QRectF(11, 11, 10, 10), 2, 2);
    painter.setBrush(QColor(255, 255, 255, 200));
    // A small light mark in the corner between the body's edge at 6.5 and the die at 11.
    painter.drawEllipse(QPointF(9.5, 9.5), 1, 1);
}

// Two disks of a RAID volume with a state badge.
QImage raidIcon(const QColor &state, Glyph glyph)
{
    return icon(32, [&](QPainter &painter, const QRectF &) {
        drawDisk(painter, QRectF(0, 0, 24, 24));
        drawDisk(painter, QRectF(7, 6, 24, 24));
        // A white ring keeps the badge apart from the disks behind it. It has to be drawn before
        // the badge, and with its pen it reaches exactly to the canvas edge: 18.25 + 13 + 0.75 =
        // 32.
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(18.25, 18.25, 13, 13));
        badge(painter, QRectF(19, 19, 12, 12), state, glyph);
    });
}

} // namespace

// The names used as keys must agree with the image list, or the generator stops. Calling this
// twice on one SkinImages would append the icon file's pictures a second time.
void paintIcons(SkinImages &out)
{
    out.files["port_ready.png"] = trayState(colour::good, colour::good);
    out.files["port01_error.png"] = trayState(colour::bad, colour::bad);
    // The first colour is the left light, port 0, so a fault on port 0 alone shows red on the left
    // and green on the right.
    out.files["port0_error.png"] = trayState(colour::bad, colour::good);
    out.files["port1_error.png"] = trayState(colour::good, colour::bad);
    out.files["rebuild.png"] = trayState(colour::warning, colour::warning);
    out.files["port_disable.png"] =
        trayState(QColor(0x5c, 0x65, 0x6f), QColor(0x5c, 0x65, 0x6f), true);

    out.files["tray_about.png"] = icon(16, [](QPainter &painter, const QRectF &box) {
        badge(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), colour::accent, glyphInfo);
    });
    out.files["tray_show.png"] = icon(16, [](QPainter &painter, const QRectF &box) {
        windowGlyph(painter, box, colour::accent);
    });
    out.files["tray_close.png"] = icon(16, [](QPainter &painter, const QRectF &box) {
        windowGlyph(painter, box, colour::idle);
        // Drawn after the window so that it lies over its lower right corner, from 7.5 to 15.5.
        badge(painter, QRectF(7.5, 7.5, 8, 8), colour::bad, glyphCross);
    });
    out.files["Exit.png"] = icon(32, [](QPainter &painter, const QRectF &box) {
        badge(painter, box.adjusted(1, 1, -1, -1), colour::bad, glyphPower);
    });

    out.files["Info.png"] = icon(32, [](QPainter &painter, const QRectF &box) {
        badge(painter, box.adjusted(1, 1, -1, -1), colour::accent, glyphInfo);
    });
    out.files["Warning.png"] = icon(32, [](QPainter &painter, const QRectF &box) {
        warningTriangle(painter, box.adjusted(0, 1, 0, -1));
    });
    out.files["Error.png"] = icon(32, [](QPainter &painter, const QRectF &box) {
        badge(painter, box.adjusted(1, 1, -1, -1), colour::bad, glyphCross);
    });
    // trashCan has the signature icon() calls, so it is passed directly without a lambda.
    out.files["Delete.png"] = icon(32, trashCan);

    out.files["Controller.png"] = icon(32, controllerChip);
    out.files["NormalDisk.png"] = icon(32, drawDisk);
    out.files["NormalRaid.png"] = raidIcon(colour::good, glyphCheck);
    out.files["AbnormalRaid.png"] = raidIcon(colour::bad, glyphExclamation);

    out.files["Raidlogo.png"] = icon(16, drawLogo);
    // The order of the sizes is the order in the icon file, and the generator compares the first
    // with the listed size. Each size is painted afresh instead of being scaled from another.
    for (int size : iconFileSizes)
        out.iconPictures.append(icon(size, drawLogo));
}

} // namespace skin
