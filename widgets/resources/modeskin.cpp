/*
 * Paints the buttons for choosing a disk mode, each in a normal, a rollover and a pressed state,
 * and one mask they share. paintModeButtons() goes through the table of modes and calls
 * modeImage() with the colours of each state. modeImage() paints the button's body, then calls the
 * mode's picture function from the table, then adds the caption. The picture functions build on
 * drawDrive() and block() and take their coordinates from one fixed grid, so the drives stay in
 * place from button to button.
 */
#include "skinparts.h"

#include <QLinearGradient>
#include <QPainter>

namespace skin {
namespace {

constexpr int buttonWidth = 96;
// Also the height from which every button's outline and gradient are computed, including the
// button whose image is 66 pixels high.
constexpr int maskHeight = 67;

// The colours of one button state.
struct ModeLook
{
    QColor top;
    QColor bottom;
    QColor border;
    QColor drive;
    QColor driveEdge;
    QColor caption;
    // Colour of the lightning bolt and the arrows between the drives.
    QColor sign;
};

// Two drives side by side, each with three data blocks, on a grid of the
// button's pixels.
const QRectF leftDrive(20.5, 7.5, 22, 30);
// Mirrors the left drive about x 48, the middle of the 96-pixel button, with a gap from 42.5 to
// 53.5 for the sign. bothDrives has the same outer edges.
const QRectF rightDrive(53.5, 7.5, 22, 30);
const QRectF bothDrives(20.5, 7.5, 55, 30);

QRectF block(const QRectF &drive, int row)
{
    // Rows are 8 pixels apart. For a drive at y 7.5 the blocks start at 12, 20 and 28, and the
    // last ends at 33.5, 4 pixels above the drive's lower edge.
    return QRectF(drive.left() + 4, drive.top() + 4.5 + 8 * row, drive.width() - 8, 5.5);
}

// The blocks are given from top to bottom. As the parameter is a reference to an array of three, a
// longer list does not compile.
void drawDrive(QPainter &painter, const QRectF &drive, const ModeLook &look,
               const QColor (&blocks)[3])
{
    painter.setPen(QPen(look.driveEdge, 1));
    painter.setBrush(look.drive);
    painter.drawRoundedRect(drive, 3.5, 3.5);
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row) {
        painter.setBrush(blocks[row]);
        painter.drawRoundedRect(block(drive, row), 1.5, 1.5);
    }
}

// Performance: data striped across both drives, for speed.
void stripes(QPainter &painter, const ModeLook &look)
{
    const QColor a = colour::accent;
    const QColor b = colour::accentLight;
    // The second drive starts with the other colour, so the two blocks in each row differ as well
    // as those above one another.
    drawDrive(painter, leftDrive, look, {a, b, a});
    drawDrive(painter, rightDrive, look, {b, a, b});
    QPolygonF bolt;
    // The bolt spans x 44.5 to 52 and so stays inside the gap between the drives.
    bolt << QPointF(50, 13) << QPointF(44.5, 24) << QPointF(48.5, 24) << QPointF(46, 33)
         << QPointF(52, 21) << QPointF(48, 21) << QPointF(50, 13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.sign);
    painter.drawPolygon(bolt);
}

void mirrorArrows(QPainter &painter, const ModeLook &look)
{
    // The upper arrow points right and the lower one left, to show copies kept equal in both
    // directions. safe() uses the same arrows.
    painter.setPen(QPen(look.sign, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(45, 18), QPointF(51.5, 18));
    painter.drawPolyline(QPolygonF({QPointF(49.5, 16), QPointF(51.5, 18), QPointF(49.5, 20)}));
    painter.drawLine(QPointF(45, 27), QPointF(51.5, 27));
    painter.drawPolyline(QPolygonF({QPointF(47, 25), QPointF(45, 27), QPointF(47, 29)}));
}

// RAID 1: the same data on both drives.
void mirror(QPainter &painter, const ModeLook &look)
{
    const QColor a = colour::accent;
    drawDrive(painter, leftDrive, look, {a, a, a});
    drawDrive(painter, rightDrive, look, {a, a, a});
    mirrorArrows(painter, look);
}

// Safe: mirrored drives guarded by a shield.
void safe(QPainter &painter, const ModeLook &look)
{
    const QColor g = colour::good;
    drawDrive(painter, leftDrive, look, {g, g, g});
    drawDrive(painter, rightDrive, look, {g, g, g});
    mirrorArrows(painter, look);
    // Drawn last, because it covers the lower inner corners of the drives and part of the lower
    // arrow. It is symmetrical about x 48 and its tip at y 41.5 stays just above the caption's
    // box, which starts at 42.
    QPainterPath shield;
    shield.moveTo(48, 26);
    shield.cubicTo(52, 28, 55, 28, 57, 27.5);
    shield.cubicTo(57, 35, 53.5, 39, 48, 41.5);
    shield.cubicTo(42.5, 39, 39, 35, 39, 27.5);
    shield.cubicTo(41, 28, 44, 28, 48, 26);
    // An outline in the drives' own colour sets the shield off from the blocks behind it.
    painter.setPen(QPen(look.drive, 1.5));
    painter.setBrush(colour::good.darker(115));
    painter.drawPath(shield);
    glyphCheck(painter, QRectF(42, 28.5, 12, 12), Qt::white);
}

// Big: both drives joined into one volume.
void span(QPainter &painter, const ModeLook &look)
{
    painter.setPen(QPen(look.driveEdge, 1));
    painter.setBrush(look.drive);
    painter.drawRoundedRect(bothDrives, 3.5, 3.5);
    painter.setPen(Qt::NoPen);
    const QColor rows[] = {colour::accent, colour::accentLight, colour::accent};
    for (int row = 0; row < 3; ++row) {
        painter.setBrush(rows[row]);
        painter.drawRoundedRect(block(bothDrives, row), 1.5, 1.5);
    }
    // The dotted line marks where the two drives meet. It comes after the blocks so that it stays
    // visible across them.
    painter.setPen(QPen(look.driveEdge, 1, Qt::DotLine));
    painter.drawLine(QPointF(48, bothDrives.top() + 2), QPointF(48, bothDrives.bottom() - 2));
}

// Normal: two independent drives, each with its own data.
void separate(QPainter &painter, const ModeLook &look)
{
    const QColor a = colour::accent;
    const QColor w = colour::warning;
    // A colour for each drive, with none shared, tells this picture from the mirrored one, which
    // has the same layout.
    drawDrive(painter, leftDrive, look, {a, a, a});
    drawDrive(painter, rightDrive, look, {w, w, w});
}

struct Mode
{
    const char *name;
    // Height of the image alone; the body is drawn the same for every mode.
    int height;
    const char *caption;
    void (*picture)(QPainter &, const ModeLook &);
};

// Each name is the first part of three file names, such as "Raid0_normal.bmp". The body's outline
// ends at y 65, so it fits the 66-pixel image as well.
const Mode modes[] = {
    {"Raid0", 67, "Performance", stripes},
    {"Raid1", 67, "RAID 1", mirror},
    {"Backup", 67, "Safe", safe},
    {"JBOD", 67, "Big", span},
    {"NonRaid", 66, "Normal", separate},
};

QPainterPath modeShape()
{
    // Follows the outer edge of the border drawn in modeImage(). That path runs from 1.5 to 94.5
    // across and its 1-pixel pen reaches 1 to 95, hence the rectangle half a pixel larger on each
    // side and the radius 9 instead of 8.5. Change both together.
    return roundedPath(QRectF(1, 1, buttonWidth - 2, maskHeight - 3), 9);
}

QImage modeImage(const Mode &mode, const ModeLook &look)
{
    // The canvas colour stays visible outside the rounded body where no mask is applied.
    QImage image = canvas(buttonWidth, mode.height, colour::surface);
    QPainter painter;
    beginSmooth(painter, &image);
    const QPainterPath shape =
        roundedPath(QRectF(1.5, 1.5, buttonWidth - 3, maskHeight - 4), 8.5);
    const QLinearGradient fill = verticalGradient(0, maskHeight, look.top, look.bottom);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(look.border, 1));
    // The picture goes over the finished body and may leave any pen or brush set, since the
    // caption is given its own colour.
    mode.picture(painter, look);
    const QString caption = QString::fromLatin1(mode.caption);
    // The font is fitted to 84 pixels, 4 less than the caption's box.
    drawText(painter, QRectF(4, 42, buttonWidth - 8, 18), caption,
             fittedFont(uiFont(11), caption, buttonWidth - 12), look.caption);
    return image;
}

} // namespace

void paintModeButtons(SkinImages &out)
{
    // The colours are assigned by position in the order of ModeLook's fields, so reordering the
    // fields would recolour the buttons without a compiler error.
    const ModeLook normal{Qt::white,
                          QColor(0xf3, 0xf5, 0xf8),
                          colour::surfaceEdge,
                          QColor(0xf7, 0xf9, 0xfc),
                          colour::line,
                          colour::textDark,
                          colour::line};
    const ModeLook rollover{QColor(0xf5, 0xf9, 0xff),
                            QColor(0xdf, 0xec, 0xfc),
                            colour::accent,
                            Qt::white,
                            colour::line,
                            colour::accentDark,
                            colour::accentDark};
    // The pressed body is dark, so the caption and the sign turn white, while the drives stay
    // white with a darker edge.
    const ModeLook click{QColor(0x45, 0x93, 0xee),
                         colour::accentDark,
                         colour::accentDark.darker(120),
                         Qt::white,
                         colour::accentDark.darker(130),
                         Qt::white,
                         Qt::white};
    for (const Mode &mode : modes) {
        const QString name = QString::fromLatin1(mode.name);
        out.files[name + "_normal.bmp"] = modeImage(mode, normal);
        out.files[name + "_rollover.bmp"] = modeImage(mode, rollover);
        out.files[name + "_click.bmp"] = modeImage(mode, click);
    }
    // One mask serves all the modes because they share the body's shape.
    out.files["Raid_mask.bmp"] = maskImage(buttonWidth, maskHeight, modeShape());
}

} // namespace skin
