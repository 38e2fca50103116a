/*
 * Draws the whole main window once and then cuts the title, the page background and the backdrops
 * of the buttons out of that picture, so the pieces match it when laid on top. paintWindowSkin
 * therefore builds the background first and passes it to the caption and tab painters, which paint
 * each button state over a fresh copy of its area. The splitter and the company mark are drawn on
 * canvases of their own. Finished images go into `out.files` by name, and an existing entry of the
 * same name is replaced.
 */
#include "skinparts.h"

#include <QLinearGradient>
#include <QPainter>

namespace skin {
namespace {

// Where the main window places its parts, in window pixels.
constexpr int windowWidth = 788;
constexpr int windowHeight = 527;
// Used for both the picture and its mask; different values would cut into the frame or leave its
// corners visible.
constexpr qreal windowRadius = 14;
// Cut out as an image of its own, so text painted outside this rectangle is missing from
// "RaidAPTitle.bmp".
const QRect titleArea(200, 0, 370, 45);
const QRect pageArea(136, 60, 609, 391);
constexpr int tabLeft = 33;
constexpr int tabWidth = 101;
constexpr int tabHeight = 66;

// The light page panel, a little larger than the page stack it carries.
const QRectF panelArea(134, 58, 614, 396);

struct CaptionButton
{
    // Stem of the file names; the state suffix, such as "_normal.bmp", is appended to it.
    const char *name;
    // Left edge of the area copied from the window. It has to equal the button's place on screen,
    // or the copied backdrop will not line up.
    int x;
    int width;
    Glyph glyph;
    // Selects the red looks for rollover and click; the normal state is the same for all the
    // buttons.
    bool closes;
};

const CaptionButton captionButtons[] = {
    {"mini", 651, 28, glyphMinus, false},
    {"close", 682, 29, glyphCross, true},
    {"about", 716, 29, glyphInfo, false},
};
constexpr int captionHeight = 37;

using TabIcon = void (*)(QPainter &, const QRectF &, const QColor &);

struct Tab
{
    const char *name;
    // Top of the tab in the window, and so the row where its backdrop is copied.
    int top;
    const char *label;
    TabIcon icon;
};

// A look of one button state.
struct Look
{
    QColor fill;
    QColor ink;
};

// Line icons of the tabs, drawn on a grid of 24 units.
void beginIcon(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // The matching restore() is left to the icon function that calls this; without it, the scale
    // and pen would carry over to the label drawn next.
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24, box.height() / 24);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

void iconDrives(QPainter &painter, const QRectF &box, const QColor &colour)
{
    beginIcon(painter, box, colour);
    painter.drawRoundedRect(QRectF(3, 4, 18, 7), 2, 2);
    painter.drawRoundedRect(QRectF(3, 13, 18, 7), 2, 2);
    // Without a pen the lights keep their radius of 1.4; the 2-unit pen would add a unit all
    // round.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(16.5, 7.5), 1.4, 1.4);
    painter.drawEllipse(QPointF(16.5, 16.5), 1.4, 1.4);
    painter.restore();
}

void iconSliders(QPainter &painter, const QRectF &box, const QColor &colour)
{
    beginIcon(painter, box, colour);
    const qreal rows[] = {5, 12, 19};
    const qreal knobs[] = {8, 16, 11};
    for (int i = 0; i < 3; ++i)
        painter.drawLine(QPointF(3, rows[i]), QPointF(21, rows[i]));
    // The pen stays on here, so the knobs grow from 2.4 to 3.4 units in radius. They come after
    // the lines in order to cover them.
    painter.setBrush(colour);
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(knobs[i], rows[i]), 2.4, 2.4);
    painter.restore();
}

void iconLog(QPainter &painter, const QRectF &box, const QColor &colour)
{
    beginIcon(painter, box, colour);
    painter.drawRoundedRect(QRectF(4, 2.5, 16, 19), 2.5, 2.5);
    painter.drawLine(QPointF(8, 8), QPointF(16, 8));
    painter.drawLine(QPointF(8, 12), QPointF(16, 12));
    painter.drawLine(QPointF(8, 16), QPointF(13, 16));
    painter.restore();
}

// The tops are 66 apart, exactly tabHeight, so the images touch without overlapping. The gap seen
// between tabs comes from the 3 pixels tabShape leaves free above and below.
const Tab tabs[] = {
    {"RaidST", 90, "Information", iconDrives},
    {"Config", 156, "Configure", iconSliders},
    {"Event", 222, "Event Log", iconLog},
};

// The tab outline: rounded on the left, open to the page on the right.
QPainterPath tabShape()
{
    // The shape is 113 wide on an image of 101, so its right edge falls outside and no border is
    // drawn towards the page. Vertically it covers 3 to 63 of the 66 rows.
    return roundedPath(QRectF(0, 3, tabWidth + 12, tabHeight - 6), 10, LeftCorners);
}

// Measures logo, name and tagline first to centre them as one group, then places them from left to
// right by advancing `x`.
void paintTitle(QPainter &painter)
{
    const QString name = QStringLiteral("Duovault");
    const QString tagline = QStringLiteral("RAID MANAGER");
    const QFont nameFont = uiFont(24);
    QFont tagFont = uiFont(10);
    // Must be set before measuring, because the spacing counts in the text width: 12 characters at
    // 1.5 add 18 pixels.
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const qreal logo = 28;
    const qreal gap = 10;
    const qreal total = logo + gap + textWidth(nameFont, name) + gap + textWidth(tagFont, tagline);
    // The rectangle's integer centre is 384, so a group 300 wide would start at 234.
    qreal x = titleArea.center().x() - total / 2;
    const qreal middle = 24;
    drawLogo(painter, QRectF(x, middle - logo / 2, logo, logo));
    x += logo + gap;
    const qreal nameWidth = textWidth(nameFont, name);
    // The 2 extra pixels keep rounding from clipping the last letter; the advance below uses the
    // measured width without them.
    drawText(painter, QRectF(x, middle - 20, nameWidth + 2, 40), name, nameFont,
             colour::textOnDark, Qt::AlignLeft | Qt::AlignVCenter);
    x += nameWidth + gap;
    drawText(painter, QRectF(x, middle - 10 + 3, 200, 20), tagline, tagFont, colour::accentLight,
             Qt::AlignLeft | Qt::AlignVCenter);
}

void paintFooter(QPainter &painter)
{
    // Both texts share this line, one aligned left and one right, so they end flush with the page.
    // Its top is 58 + 396 + 18 = 472.
    const QRectF line(pageArea.left(), panelArea.bottom() + 18, pageArea.width(), 20);
    drawText(painter, line, QStringLiteral("Two-port SATA RAID management"),
             uiFont(11, QFont::Normal), colour::textMuted, Qt::AlignLeft | Qt::AlignVCenter);
    QFont company = uiFont(10);
    company.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    drawText(painter, line, QStringLiteral("CORVANE TECHNOLOGY"), company, colour::textMuted,
             Qt::AlignRight | Qt::AlignVCenter);
}

QImage windowBackground()
{
    QImage image = framedWindow(windowWidth, windowHeight, windowRadius);
    QPainter painter;
    beginSmooth(painter, &image);
    painter.fillPath(roundedPath(panelArea, 10), colour::surface);
    paintTitle(painter);
    paintFooter(painter);
    return image;
}

QImage captionButton(const QImage &window, const CaptionButton &button, const Look &look,
                     int shift)
{
    // Copying starts at the window's top edge, so the uncovered margin around the button shows the
    // real frame and accent strip.
    QImage image = window.copy(button.x, 0, button.width, captionHeight);
    QPainter painter;
    beginSmooth(painter, &image);
    // The shape begins 8 pixels above the image, which makes the button appear to hang from the
    // window's edge. It is 42 high and so ends at 34, leaving 3 rows of frame below.
    painter.fillPath(roundedPath(QRectF(1, -8, button.width - 2, captionHeight - 3 + 8), 7,
                                 BottomCorners),
                     look.fill);
    const qreal side = 13;
    // A `shift` of 1 lowers the sign by a pixel, which makes the clicked state look pressed. At a
    // width of 29 the sign starts at x 8.
    button.glyph(painter,
                 QRectF((button.width - side) / 2, 11 + shift, side, side), look.ink);
    return image;
}

void paintCaptionButtons(const QImage &window, SkinImages &out)
{
    const Look normal{colour::raised, QColor(0xb4, 0xbf, 0xcb)};
    const Look rollover{colour::raisedHover, Qt::white};
    const Look click{colour::sunken, QColor(0xd0, 0xd8, 0xe0)};
    const Look closeRollover{colour::bad, Qt::white};
    const Look closeClick{colour::bad.darker(125), Qt::white};
    for (const CaptionButton &button : captionButtons) {
        const QString name = QString::fromLatin1(button.name);
        out.files[name + "_normal.bmp"] = captionButton(window, button, normal, 0);
        out.files[name + "_rollover.bmp"] =
            captionButton(window, button, button.closes ? closeRollover : rollover, 0);
        out.files[name + "_click.bmp"] =
            captionButton(window, button, button.closes ? closeClick : click, 1);
    }
}

QImage tabImage(const QImage &window, const Tab &tab, const Look &look, bool latched)
{
    QImage image = window.copy(tabLeft, tab.top, tabWidth, tabHeight);
    const QPainterPath shape = tabShape();
    QPainter painter;
    beginSmooth(painter, &image);
    // A latched tab is filled flat in the page's colour. Its image ends at 33 + 101 = 134, where
    // the panel begins, so tab and page look like one surface.
    if (latched) {
        painter.fillPath(shape, look.fill);
        // The clip keeps the accent bar inside the rounded left corners, and is lifted again
        // before the icon and label are drawn.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, 4, tabHeight), colour::accent);
        painter.setClipping(false);
    } else {
        const QLinearGradient fill =
            verticalGradient(3, tabHeight - 3, look.fill.lighter(108), look.fill);
        painter.fillPath(shape, fill);
    }
    // The icon starts at 40.5 and is 24 wide, so its centre is 52.5, the same as that of the
    // label's rectangle below (6 plus half of 93).
    tab.icon(painter, QRectF((tabWidth - 24) / 2.0 + 2, 11, 24, 24), look.ink);
    const QString label = QString::fromLatin1(tab.label);
    // The label is fitted to 89 pixels but drawn in 93, which leaves some room against clipping.
    drawText(painter, QRectF(6, 39, tabWidth - 8, 18), label,
             fittedFont(uiFont(11), label, tabWidth - 12), look.ink);
    return image;
}

void paintTabs(const QImage &window, SkinImages &out)
{
    const Look normal{colour::raised, QColor(0xb4, 0xbf, 0xcb)};
    const Look rollover{colour::raisedHover, Qt::white};
    const Look click{colour::surface, colour::accentDark};
    for (const Tab &tab : tabs) {
        const QString name = QString::fromLatin1(tab.name);
        out.files[name + "_normal.bmp"] = tabImage(window, tab, normal, false);
        out.files[name + "_rollover.bmp"] = tabImage(window, tab, rollover, false);
        out.files[name + "_click.bmp"] = tabImage(window, tab, click, true);
    }
    // One mask serves all the tabs and states, because they are painted with this same outline.
    out.files["TabButton_mask.bmp"] = maskImage(tabWidth, tabHeight, tabShape());
}

QImage splitter()
{
    QImage image = canvas(9, 334, colour::surface);
    QPainter painter;
    beginSmooth(painter, &image);
    painter.fillRect(QRectF(4, 6, 1, image.height() - 12), colour::surfaceEdge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::textMuted);
    // Three grip dots 7 pixels apart around the middle, at y 160, 167 and 174, centred on the
    // 1-pixel line in column 4.
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(4.5, image.height() / 2.0 + 7 * i), 1.5, 1.5);
    return image;
}

QImage companyMark()
{
    QImage image = canvas(200, 32, colour::frameTop);
    QPainter painter;
    beginSmooth(painter, &image);
    const QLinearGradient fill = verticalGradient(0, 32, colour::frameTop, colour::frameBottom);
    painter.fillRect(image.rect(), fill);
    painter.setPen(QPen(colour::accent, 3, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree. The arc starts at 40 degrees and runs 280
    // counterclockwise, leaving an 80-degree opening on the right.
    painter.drawArc(QRectF(8, 7, 18, 18), 40 * 16, 280 * 16);
    QFont name = uiFont(14);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    const QString company = QStringLiteral("CORVANE");
    drawText(painter, QRectF(34, 0, 120, 32), company, name, colour::textOnDark,
             Qt::AlignLeft | Qt::AlignVCenter);
    QFont rest = uiFont(8, QFont::Normal);
    rest.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    // Placed after the measured width of the first word, letter spacing included, plus a gap of 6.
    drawText(painter, QRectF(34 + textWidth(name, company) + 6, 1, 80, 32),
             QStringLiteral("TECHNOLOGY"), rest, colour::textMuted,
             Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

} // namespace

void paintWindowSkin(SkinImages &out)
{
    const QImage window = windowBackground();
    out.files["RaidGUI.bmp"] = window;
    out.files["RaidGUI_mask.bmp"] =
        maskImage(windowWidth, windowHeight, windowShape(window, windowRadius));
    // Cropped rather than filled with the panel colour, so it keeps whatever the window shows
    // there, including the edge of the panel's rounded top-left corner.
    out.files["subpage_bg.bmp"] = window.copy(pageArea);
    out.files["RaidAPTitle.bmp"] = window.copy(titleArea);
    paintCaptionButtons(window, out);
    paintTabs(window, out);
    out.files["splitter.bmp"] = splitter();
    out.files["Company.bmp"] = companyMark();
}

} // namespace skin
