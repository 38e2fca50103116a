/*
 * Paints the message window: its background, its mask, the title images and the push buttons in
 * three states. paintMessageSkin() paints the background first and then cuts the places of the
 * title and the OK button out of it as the base for those pictures. Their edges therefore continue
 * the window's pixels when they are shown at the same places. A change to the background, or to
 * the areas below, carries over into the cut pictures, but the window has to place its parts to
 * match.
 */
#include "skinparts.h"

#include <QPainter>

namespace skin {
namespace {

// Where a message window places its parts, in window pixels.
constexpr int messageWidth = 448;
constexpr int messageHeight = 299;
constexpr qreal messageRadius = 12;
const QRect titleArea(130, 0, 195, 27);
const QRect okButtonArea(195, 236, 59, 20);
// Leaves 16 pixels at the left, right and bottom: 16 + 416 = 432 of 448, and 42 + 241 = 283 of
// 299. The OK button's area lies inside it.
const QRectF cardArea(16, 42, 416, 241);

struct Title
{
    const char *name;
    const char *text;
    QColor colour;
    Glyph glyph; // null for the product mark
};

// The title colours are deep enough for white text on their lightest part.
const Title titles[] = {
    {"title_info.bmp", "Information", colour::accentDark, glyphInfo},
    {"title_warning.bmp", "Warning", QColor(0x9a, 0x55, 0x00), glyphExclamation},
    {"title_error.bmp", "Error", QColor(0xb3, 0x2d, 0x26), glyphCross},
    // Shared by the about box and the setup dialog: it names the product only.
    {"title_about.bmp", "Duovault", QColor(0x4a, 0x58, 0x69), nullptr},
};

// The colours of one push-button state: gradient top and bottom, border.
struct ButtonLook
{
    QColor top;
    QColor bottom;
    QColor border;
};

QImage messageBackground()
{
    QImage image = framedWindow(messageWidth, messageHeight, messageRadius);
    QPainter painter;
    beginSmooth(painter, &image);
    painter.fillPath(roundedPath(cardArea, 8), colour::surface);
    drawLogo(painter, QRectF(20, 13, 18, 18));
    // The box ends at x 129, one pixel before titleArea, which is copied into every title image.
    drawText(painter, QRectF(45, 6, 84, 32), QStringLiteral("Duovault"), uiFont(13),
             colour::textOnDark, Qt::AlignLeft | Qt::AlignVCenter);
    // A separator from x 40 to 408, 8 pixels above the OK button at y 236.
    painter.fillRect(QRectF(40, 228, messageWidth - 80, 1), colour::surfaceEdge);
    return image;
}

QImage titleImage(const QImage &window, const Title &title)
{
    // A copy of the background, so the pixels beside and below the tab blend into the window.
    QImage image = window.copy(titleArea);
    QPainter painter;
    beginSmooth(painter, &image);
    const QLinearGradient fill = verticalGradient(0, image.height(), title.colour.lighter(112),
                                                  title.colour.darker(108));
    // The tab hangs from the window's top edge: it starts 10 pixels above the image and ends at y
    // 26, leaving the last of the 27 rows as background.
    painter.fillPath(roundedPath(QRectF(4, -10, image.width() - 8, image.height() - 1 + 10), 8,
                                 BottomCorners),
                     fill);

    const QString text = QString::fromLatin1(title.text);
    const QFont font = uiFont(12);
    const qreal mark = 15;
    const qreal gap = 7;
    // Centres mark, gap and text as one group. With a text 70 pixels wide, left is (195 - 92) / 2
    // = 51.5.
    const qreal left = (image.width() - (mark + gap + textWidth(font, text))) / 2;
    const QRectF markBox(left, (image.height() - 1 - mark) / 2, mark, mark);
    // A glyph is drawn in the title's colour on a white disc, 3 pixels in from its edge, which
    // leaves it 9 x 9 pixels.
    if (title.glyph) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(markBox);
        const qreal inset = 3;
        title.glyph(painter, markBox.adjusted(inset, inset, -inset, -inset), title.colour);
    } else {
        drawLogo(painter, markBox);
    }
    // The box runs past the right edge of the image, which does no harm because the text is
    // aligned left.
    drawText(painter, QRectF(markBox.right() + gap, 0, image.width(), image.height() - 1), text,
             font, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

// Takes the image by value: painting detaches the copy, so the caller's base stays clean for the
// next state.
QImage pushButton(QImage image, const ButtonLook &look)
{
    QPainter painter;
    beginSmooth(painter, &image);
    const QPainterPath shape = roundedPath(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5);
    const QLinearGradient fill = verticalGradient(0, image.height(), look.top, look.bottom);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(look.border, 1));
    return image;
}

void paintPushButtons(const QString &prefix, const QImage &base, SkinImages &out)
{
    const ButtonLook normal{Qt::white, QColor(0xe3, 0xe8, 0xee), QColor(0xa3, 0xaf, 0xbd)};
    const ButtonLook rollover{QColor(0xf4, 0xf9, 0xff), QColor(0xd3, 0xe5, 0xfb), colour::accent};
    // The pressed state has its darker colour at the top, the reverse of the other two, so the
    // button looks pushed in.
    const ButtonLook click{QColor(0xc4, 0xda, 0xf6), QColor(0xd9, 0xe8, 0xfa), colour::accentDark};
    out.files[prefix + "_normal.bmp"] = pushButton(base, normal);
    out.files[prefix + "_rollover.bmp"] = pushButton(base, rollover);
    out.files[prefix + "_click.bmp"] = pushButton(base, click);
}

} // namespace

void paintMessageSkin(SkinImages &out)
{
    const QImage window = messageBackground();
    out.files["message.bmp"] = window;
    // Uses the background's own size and corner radius, so that the cut follows the painted frame.
    out.files["message_mask.bmp"] =
        maskImage(messageWidth, messageHeight, windowShape(window, messageRadius));
    for (const Title &title : titles)
        out.files[QString::fromLatin1(title.name)] = titleImage(window, title);
    paintPushButtons(QStringLiteral("button"), window.copy(okButtonArea), out);
    // These wider buttons have no fixed place in this window, so their corners are filled with the
    // plain surface colour.
    paintPushButtons(QStringLiteral("Lbutton"), canvas(144, 20, colour::surface), out);
}

} // namespace skin
