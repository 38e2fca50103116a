// Moving a frameless skinned window by dragging its body: the point grabbed
// at the press stays under the cursor. The windows hand it their mouse
// events.
#pragma once

#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

struct WindowDrag {
    bool dragging = false;
    QPoint dragStartPos;  // global mouse position of the press
    QPoint dragOffset;    // global minus window-relative mouse position at the press

    void press(const QMouseEvent *event)
    {
        dragging = true;
        dragStartPos = event->globalPosition().toPoint();
        dragOffset = dragStartPos - event->position().toPoint();
    }

    void move(QWidget *window, const QMouseEvent *event) const
    {
        if (dragging)
            window->move(event->globalPosition().toPoint() + dragOffset - dragStartPos);
    }

    void release() { dragging = false; }
};
