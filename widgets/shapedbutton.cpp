/*
 * Keeps the icon in step with a latch flag. Hovering swaps the normal and rollover images only
 * while the flag is clear; a press sets the flag and shows the click image until setPressed(false)
 * clears it. Qt's own press handling reaches slotPressed() through the connection that setUp()
 * makes, while painting stays with QPushButton.
 */
#include "shapedbutton.h"

#include <QBitmap>
#include <QIcon>
#include <QPixmap>

ShapedButton::ShapedButton(QWidget *parent)
    : QPushButton(parent)
{
    setUp();
}

ShapedButton::ShapedButton(QPixmap *normal, QPixmap *click, QPixmap *rollover, QBitmap *mask,
                           int id, QWidget *parent)
    : QPushButton(parent),
      normalImage(normal),
      clickImage(click),
      rolloverImage(rollover),
      maskImage(mask),
      buttonId(id)
{
    setUp();
    setFlat(true);
    showImage(normalImage);
    if (normalImage) {
        setIconSize(normalImage->size());
        setFixedSize(normalImage->size());
    }
    if (maskImage)
        setMask(QBitmap(*maskImage));
}

ShapedButton::~ShapedButton() = default;

void ShapedButton::setUp()
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MouseTracking);
    connect(this, &QAbstractButton::pressed, this, &ShapedButton::slotPressed);
    pressedFlag = false;
}

void ShapedButton::showImage(const QPixmap *image)
{
    // A null image clears the icon instead of leaving the previous one up.
    setIcon(image ? QIcon(*image) : QIcon());
}

void ShapedButton::setImages(QPixmap *normal, QPixmap *click, QPixmap *rollover)
{
    normalImage = normal;
    clickImage = click;
    rolloverImage = rollover;
    showImage(normalImage);
}

void ShapedButton::setPressed(bool on)
{
    if (on) {
        pressedFlag = true;
        showImage(clickImage);
        update();
    } else if (pressedFlag) {
        // Releasing a button that is not latched changes nothing, so a rollover image on show
        // stays.
        pressedFlag = false;
        showImage(normalImage);
        update();
    }
}

void ShapedButton::slotPressed()
{
    pressedFlag = true;
    showImage(clickImage);
    emit buttonPressed(buttonId);
}

void ShapedButton::enterEvent(QEnterEvent *)
{
    if (!pressedFlag)
        showImage(rolloverImage);
}

void ShapedButton::leaveEvent(QEvent *)
{
    if (!pressedFlag)
        showImage(normalImage);
}

void ShapedButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
}

bool ShapedButton::hitButton(const QPoint &pos) const
{
    // mask() is empty when no mask was set; the whole button is clickable then.
    const QRegion shape = mask();
    return QPushButton::hitButton(pos) && (shape.isEmpty() || shape.contains(pos));
}
