// Small helpers shared by the widget tests.
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>

// Counts the paint events that a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A plain widget that records the mouse presses reaching it.
class PressRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

inline QPixmap solidPixmap(const QSize &size, const QColor &colour)
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

inline bool similar(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour that `widget` paints at `point`, as rendered.
inline QColor renderedAt(QWidget *widget, const QPoint &point)
{
    return widget->grab().toImage().pixelColor(point);
}

inline void hoverEnter(QWidget *widget)
{
    const QPointF inside(1, 1);
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
}

inline void hoverLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// Plays one step of the pointer on `widget`: "enter", "leave", or "press" and
// "release" of the left button at `at`. False for any other step.
inline bool playPointerStep(QWidget *widget, const QString &step, const QPoint &at)
{
    if (step == QLatin1String("enter"))
        hoverEnter(widget);
    else if (step == QLatin1String("leave"))
        hoverLeave(widget);
    else if (step == QLatin1String("press"))
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
    else if (step == QLatin1String("release"))
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    else
        return false;
    return true;
}

// Sends a mouse event with a chosen global position straight to `widget`.
inline void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local,
                      const QPoint &global, Qt::MouseButtons held = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The smallest rectangle holding every pixel of `image` that `match` accepts;
// null when there is none.
template <typename Match>
QRect boundsOf(const QImage &image, Match match)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}
