// A flat push button cut to the shape of a mask bitmap, showing one of three
// images as its icon. It latches: a press shows the click image until the
// owner releases the button with setPressed(false), and every press
// announces the button's id through buttonPressed().
#pragma once

#include <QPushButton>

class QBitmap;
class QPixmap;

class ShapedButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ShapedButton(QWidget *parent = nullptr);
    // The images and the mask are not owned: the owner keeps them alive as long
    // as the button. The button takes the normal image's size and keeps it.
    ShapedButton(QPixmap *normal, QPixmap *click, QPixmap *rollover, QBitmap *mask, int id,
                 QWidget *parent = nullptr);
    ~ShapedButton() override;

    void setImages(QPixmap *normal, QPixmap *click, QPixmap *rollover);
    // Latch (true) or release (false) the button; emits nothing.
    void setPressed(bool on);

    bool isPressed() const { return pressedFlag; }
    int id() const { return buttonId; }

signals:
    void buttonPressed(int);

public slots:
    void slotPressed();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Only the shape that the mask cuts is clickable.
    bool hitButton(const QPoint &pos) const override;

private:
    void setUp();
    void showImage(const QPixmap *image);

    QPixmap *normalImage = nullptr;
    QPixmap *clickImage = nullptr;
    QPixmap *rolloverImage = nullptr;
    QBitmap *maskImage = nullptr;
    int buttonId = -1;
    bool pressedFlag = false;
};
