/*
 * Paints one shape with an optional label from values stored beforehand. The setters only record
 * state and, on request, schedule a repaint; paintEvent then draws the shape and the label over
 * it. Several setters can therefore run in any order with `update` false and the last with true.
 * The two text setters share the text and its kind, so the later call decides how the label looks.
 */
#include "diskchart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

DiskChart::DiskChart(const QColor &background, QWidget *parent)
    : QWidget(parent)
{
    QPalette colours = palette();
    // QPalette::All sets the colour for the disabled and inactive states too. Qt fills the widget
    // with this role before paintEvent because of autoFillBackground.
    colours.setBrush(QPalette::All, backgroundRole(), QBrush(background));
    setPalette(colours);
    setAutoFillBackground(true);
}

DiskChart::~DiskChart() = default;

void DiskChart::repaintIf(bool update)
{
    // The parameter hides the method of the same name, hence the qualified call.
    if (update)
        QWidget::update();
}

void DiskChart::setShape(int shape, QRect rect, bool update)
{
    shapeCode = shape;
    this->rect = rect;
    repaintIf(update);
}

void DiskChart::setBrush(const QBrush &brush, bool update)
{
    this->brush = brush;
    repaintIf(update);
}

void DiskChart::setIconText(const QPixmap &icon, const QString &text, bool update)
{
    this->icon = icon;
    this->text = text;
    kind = IconAndText;
    repaintIf(update);
}

void DiskChart::setText(const QString &text, bool update)
{
    this->text = text;
    kind = TextOnly;
    repaintIf(update);
}

void DiskChart::setPen(int width, int style, bool update)
{
    penWidth = width;
    penStyle = style;
    repaintIf(update);
}

void DiskChart::setPenColor(const QColor &color, bool update)
{
    penColor = color;
    repaintIf(update);
}

void DiskChart::setPies(const int *startAngles, const int *spanAngles, const QBrush *brushes,
                        int count, bool update)
{
    pies = std::clamp(count, 0, int(MaxPies));
    // Null arrays are accepted when no slice is asked for.
    if (pies > 0 && !(startAngles && spanAngles && brushes)) {
        qWarning("DiskChart::setPies: %d slices without their angles or brushes", pies);
        pies = 0;
    }
    // The values are copied, so the caller's arrays need not outlive the call.
    for (int i = 0; i < pies; ++i) {
        pieStart[i] = startAngles[i];
        pieSpan[i] = spanAngles[i];
        pieBrush[i] = brushes[i];
    }
    repaintIf(update);
}

void DiskChart::setPath(const QPainterPath &path, bool update)
{
    this->path = path;
    repaintIf(update);
}

void DiskChart::setClickable(bool clickable, int nDiskPortID)
{
    this->clickable = clickable;
    // Only the hand cursor is taken back, so a different cursor set by other code stays.
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else if (cursor().shape() == Qt::PointingHandCursor)
        unsetCursor();
    port = nDiskPortID;
}

void DiskChart::mousePressEvent(QMouseEvent *)
{
    // The press stays accepted here and never reaches the parent.
    if (clickable)
        emit MouseDoubleClicked(port);
}

void DiskChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(penColor), qreal(penWidth), Qt::PenStyle(penStyle), Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(brush);
    drawShape(painter);
    drawLabel(painter);
}

void DiskChart::drawShape(QPainter &painter) const
{
    switch (shapeCode) {
    case Rectangle:
        painter.drawRect(rect);
        break;
    case RoundedRectangle:
        // The radii are percentages of half the sides: a 100 by 40 rectangle gets corners of 12.5
        // by 5 pixels.
        painter.drawRoundedRect(QRectF(rect), 25, 25, Qt::RelativeSize);
        break;
    case Ellipse:
        painter.drawEllipse(rect);
        break;
    case Pies:
        for (int i = 0; i < pies; ++i) {
            painter.setBrush(pieBrush[i]);
            // QPainter counts in sixteenths of a degree, so 90 becomes 1440.
            painter.drawPie(QRectF(rect), pieStart[i] * 16, pieSpan[i] * 16);
        }
        break;
    case Path:
        painter.drawPath(path);
        break;
    default:
        break;
    }
}

void DiskChart::drawLabel(QPainter &painter) const
{
    // An empty text suppresses the icon as well.
    if (text.isEmpty())
        return;
    if (kind == IconAndText) {
        painter.drawPixmap(3, 3, icon);
        // For the default rectangle, 100 wide from 0, the text runs from x = 33 to 96. The icon
        // stays at 3,3 of the widget wherever the rectangle is.
        const QRect textArea(QPoint(rect.left() + 33, rect.top()),
                             QPoint(rect.right() - 3, rect.bottom()));
        painter.drawText(textArea, Qt::AlignCenter, text);
    } else if (kind == TextOnly) {
        painter.drawText(rect, Qt::AlignCenter, text);
    }
}

QBrush diskBoxBrush()
{
    // The gradient spans rows 0 to 100 of the widget and is not stretched to the shape: a bar 40
    // pixels high at the top shows only its first 40 percent.
    QLinearGradient gradient(0, 0, 0, 100);
    gradient.setColorAt(0, QColor(QStringLiteral("#616161")));
    gradient.setColorAt(0.5, QColor(QStringLiteral("#505050")));
    gradient.setColorAt(0.6, QColor(QStringLiteral("#434343")));
    gradient.setColorAt(1, QColor(QStringLiteral("#656565")));
    return QBrush(gradient);
}

QBrush volumeBrush(const QColor &chartColor)
{
    QLinearGradient gradient(0, 0, 0, 100);
    gradient.setColorAt(0, chartColor);
    gradient.setColorAt(1, QColor(QStringLiteral("cornsilk")));
    return QBrush(gradient);
}
