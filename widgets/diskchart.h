// A small painting widget that draws exactly one shape (rectangle, rounded
// rectangle, ellipse, up to three pie slices or a path) with one pen and one
// brush, optionally with an icon and a centred text. The RAID pages build
// their disk bars, pie charts and legend squares out of these.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

// The fills the pages' disk graphics share: the grey box of a disk, and a
// volume's piece running from its chart colour down to cornsilk.
QBrush diskBoxBrush();
QBrush volumeBrush(const QColor &chartColor);

class DiskChart : public QWidget
{
    Q_OBJECT

public:
    enum Shape { Rectangle = 0, RoundedRectangle = 1, Ellipse = 2, Pies = 3, Path = 4 };
    enum TextKind { NoText = 0, IconAndText = 1, TextOnly = 2 };
    static constexpr int MaxPies = 3;

    // The whole widget area is filled with `background` before the shape is painted.
    explicit DiskChart(const QColor &background, QWidget *parent = nullptr);
    ~DiskChart() override;

    // Each setter stores its values and repaints only when `update` is true.
    void setShape(int shape, QRect rect, bool update);
    void setBrush(const QBrush &brush, bool update);
    void setIconText(const QPixmap &icon, const QString &text, bool update);
    void setText(const QString &text, bool update);
    void setPen(int width, int style, bool update);
    void setPenColor(const QColor &color, bool update);
    // Angles are whole degrees, 0 at three o'clock, counter-clockwise. A count
    // above 3 is cut to 3; zero or a negative count leaves no slice.
    void setPies(const int *startAngles, const int *spanAngles, const QBrush *brushes, int count,
                 bool update);
    void setPath(const QPainterPath &path, bool update);
    // A clickable chart reports every mouse press through MouseDoubleClicked.
    void setClickable(bool clickable, int nDiskPortID);

    int shape() const { return shapeCode; }
    QRect shapeRect() const { return rect; }
    int textKind() const { return kind; }
    int pieCount() const { return pies; }
    bool isClickable() const { return clickable; }
    int portId() const { return port; }
    QString chartText() const { return text; }
    QBrush fillBrush() const { return brush; }
    QColor outlineColor() const { return penColor; }
    int outlineWidth() const { return penWidth; }
    int outlineStyle() const { return penStyle; }
    // Slice i (0 to pieCount() - 1): start and span in degrees, and its fill.
    int pieStartAngle(int i) const { return i >= 0 && i < MaxPies ? pieStart[i] : 0; }
    int pieSpanAngle(int i) const { return i >= 0 && i < MaxPies ? pieSpan[i] : 0; }
    QBrush pieFill(int i) const { return i >= 0 && i < MaxPies ? pieBrush[i] : QBrush(); }

signals:
    void MouseDoubleClicked(int nDiskPortID);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintIf(bool update);
    void drawShape(QPainter &painter) const;
    void drawLabel(QPainter &painter) const;

    QPainterPath path;
    int shapeCode = Rectangle;
    QBrush brush{Qt::blue, Qt::Dense5Pattern};
    QRect rect{0, 0, 100, 40};
    QPixmap icon;
    QString text;
    int penWidth = 3;
    int penStyle = Qt::SolidLine;
    QColor penColor{QStringLiteral("darkslateblue")};
    int kind = NoText;
    int pieStart[MaxPies] = {};
    int pieSpan[MaxPies] = {};
    QBrush pieBrush[MaxPies];
    int pies = 0;
    bool clickable = false;
    int port = -1;
};
