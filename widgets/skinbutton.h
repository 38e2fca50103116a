// A caption button drawn entirely from three images: normal, click (while
// the mouse button is held on it) and rollover (while the pointer is over it).
#pragma once

#include <QAbstractButton>
#include <QString>

class QPixmap;

class SkinButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SkinButton(QWidget *parent = nullptr);
    // The images are not owned: the owner keeps them alive as long as the button.
    SkinButton(QPixmap *normal, QPixmap *click, QPixmap *rollover, const QString &caption,
               QWidget *parent = nullptr);
    ~SkinButton() override;

    // Store the images and make the normal one current; no repaint is asked for.
    void setImages(QPixmap *normal, QPixmap *click, QPixmap *rollover);
    // Store the caption drawn centred over the image; no repaint is asked for.
    void setCaption(const QString &text);

    QString caption() const { return captionText; }
    const QPixmap *currentImage() const { return current; }

public slots:
    void slotPressed();
    void slotReleased();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawButton(QPainter *painter);

private:
    void setUp();

    QPixmap *normalImage = nullptr;
    QPixmap *clickImage = nullptr;
    QPixmap *rolloverImage = nullptr;
    QPixmap *current = nullptr;
    QString captionText;
};
