#include "skinbutton.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

SkinButton::SkinButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setUp();
}

SkinButton::SkinButton(QPixmap *normal, QPixmap *click, QPixmap *rollover,
                       const QString &caption, QWidget *parent)
    : QAbstractButton(parent)
{
    setUp();
    setImages(normal, click, rollover);
    setCaption(caption);
}

SkinButton::~SkinButton() = default;

void SkinButton::setUp()
{
    // Hover makes Qt repaint the button when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MouseTracking);
    setFont(QFont(QStringLiteral("Verdana"), 9, QFont::Bold, false));
    connect(this, &QAbstractButton::pressed, this, &SkinButton::slotPressed);
    connect(this, &QAbstractButton::released, this, &SkinButton::slotReleased);
}

void SkinButton::setImages(QPixmap *normal, QPixmap *click, QPixmap *rollover)
{
    normalImage = normal;
    clickImage = click;
    rolloverImage = rollover;
    current = normalImage;
}

void SkinButton::setCaption(const QString &text)
{
    captionText = text;
}

// QAbstractButton repaints before it emits pressed() and released(), so the
// image chosen here needs a repaint of its own to reach the screen.
void SkinButton::slotPressed()
{
    current = clickImage;
    update();
}

void SkinButton::slotReleased()
{
    current = normalImage;
    update();
}

void SkinButton::enterEvent(QEnterEvent *)
{
    current = rolloverImage;
}

void SkinButton::leaveEvent(QEvent *)
{
    current = normalImage;
}

void SkinButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawButton(&painter);
}

void SkinButton::drawButton(QPainter *painter)
{
    if (!current)
        return;
    painter->drawPixmap(0, 0, *current);
    if (captionText.isEmpty())
        return;
    painter->drawText(QRect(0, 0, width(), height()), Qt::AlignCenter, captionText);
}
