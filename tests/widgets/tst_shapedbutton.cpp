// ShapedButton: latching, the images it shows, and its mask.

#include "patience.h"
#include "shapedbutton.h"
#include "widgettest.h"

#include <QBitmap>
#include <QPainter>
#include <QtTest>

// Drives a latching image button with pointer steps and setPressed(), and reads off the result
// from the colour in its middle, its pressed state and the signals it emitted. The normal, click
// and rollover images are plain red, green and blue, so one pixel tells which of them is shown.
// init() makes an elliptical mask and puts the button into a black window that counts its own
// presses; this lets the tests see both what the mask cuts away and who receives a press there.
// cleanup() deletes the window together with the button.
class ShapedButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void takesTheNormalImageAndItsSize();
    void latches_data();
    void latches();
    void releasingAReleasedButtonDoesNothing();
    void pressOutsideTheMaskDoesNotReachIt();
    void paintedOnlyInsideTheMask();

private:
    QColor shown() const;

    // Has to stay above the pixmaps: members are initialised in the order of their declaration,
    // and the pixmaps are built with this size.
    const QSize size{80, 50};
    const int id = 11;
    // The button gets the addresses of these pixmaps and of the mask. As members of the test
    // object they outlive the button, which is made anew for each test.
    QPixmap normal = solidPixmap(size, Qt::red);
    QPixmap click = solidPixmap(size, Qt::green);
    QPixmap rollover = solidPixmap(size, Qt::blue);
    QBitmap mask;
    PressRecorder *window = nullptr;
    ShapedButton *button = nullptr;
};

void ShapedButtonTest::init()
{
    // An ellipse: the corners of the button's rectangle lie outside it.
    mask = QBitmap(size);
    // A new bitmap has undefined contents, so it is cleared first. Pixels in color1 belong to the
    // button's shape, those in color0 do not.
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setBrush(Qt::color1);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(QPoint(0, 0), size));
    // Painting must be over before the button receives the mask; left to its destructor, the
    // painter would stay active until the end of init().
    painter.end();

    window = new PressRecorder;
    QPalette black = window->palette();
    // Black differs from all three image colours, so a black pixel means that the window beneath
    // shows through.
    black.setColor(QPalette::Window, Qt::black);
    window->setPalette(black);
    window->setAutoFillBackground(true);
    window->resize(200, 120);
    button = new ShapedButton(&normal, &click, &rollover, &mask, id, window);
    button->move(20, 20);
    window->show();
    AWAIT_EXPOSED(window);
}

void ShapedButtonTest::cleanup()
{
    delete window;
}

// The colour of the image the button paints in its middle.
QColor ShapedButtonTest::shown() const
{
    // The middle, (39, 24) of 80 x 50, is inside the ellipse, so the mask does not hide it.
    return renderedAt(button, QRect(QPoint(0, 0), size).center());
}

void ShapedButtonTest::takesTheNormalImageAndItsSize()
{
    QCOMPARE(button->size(), size);
    QCOMPARE(button->iconSize(), size);
    QVERIFY(button->isFlat());
    QVERIFY(!button->isPressed());
    QCOMPARE(button->id(), id);
    QCOMPARE(shown(), QColor(Qt::red));

    // Owners can move it but not resize it.
    button->resize(200, 100);
    QCOMPARE(button->size(), size);
    button->move(40, 30);
    QCOMPARE(button->pos(), QPoint(40, 30));

    // Built with just a parent, the button has no id, image or mask. It is destroyed at the end of
    // this function, which removes it from the window before cleanup() deletes that.
    ShapedButton plain(window);
    QCOMPARE(plain.id(), -1);
    QVERIFY(!plain.isFlat());
    QVERIFY(plain.icon().isNull());
    QVERIFY(plain.mask().isEmpty());
}

void ShapedButtonTest::latches_data()
{
    // Steps: enter, leave, press and release (mouse on the button), latch
    // (setPressed(true)), unlatch (setPressed(false)).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("latched");
    // How many times buttonPressed is expected over all the steps. A press with the mouse adds
    // one, even on a latched button; setPressed() adds none.
    QTest::addColumn<int>("announced");

    const QColor normal = Qt::red;
    const QColor click = Qt::green;
    const QColor rollover = Qt::blue;
    QTest::newRow("at rest") << QStringList{} << normal << false << 0;
    QTest::newRow("pointer over") << QStringList{"enter"} << rollover << false << 0;
    QTest::newRow("pointer gone") << QStringList{"enter", "leave"} << normal << false << 0;
    QTest::newRow("pressed") << QStringList{"enter", "press"} << click << true << 1;
    QTest::newRow("letting go does not release")
        << QStringList{"enter", "press", "release"} << click << true << 1;
    QTest::newRow("leaving a latched button keeps the click image")
        << QStringList{"enter", "press", "release", "leave"} << click << true << 1;
    QTest::newRow("entering a latched button keeps the click image")
        << QStringList{"latch", "enter"} << click << true << 0;
    QTest::newRow("pressing a latched button announces again")
        << QStringList{"press", "release", "press", "release"} << click << true << 2;
    QTest::newRow("latching by the owner announces nothing")
        << QStringList{"latch"} << click << true << 0;
    // Unlatching returns to the normal image although the pointer is still over the button; the
    // rollover image comes back with the next enter, as the following row shows.
    QTest::newRow("released by the owner under the pointer: normal image")
        << QStringList{"enter", "press", "release", "unlatch"} << normal << false << 1;
    QTest::newRow("follows the pointer again once released")
        << QStringList{"press", "release", "unlatch", "enter"} << rollover << false << 1;
}

void ShapedButtonTest::latches()
{
    QFETCH(QStringList, steps);
    QFETCH(QColor, colour);
    QFETCH(bool, latched);
    QFETCH(int, announced);

    QSignalSpy pressed(button, &ShapedButton::buttonPressed);
    const QPoint middle = QRect(QPoint(0, 0), size).center();
    for (const QString &step : steps) {
        if (step == "latch")
            button->setPressed(true);
        else if (step == "unlatch")
            button->setPressed(false);
        else
            QVERIFY(playPointerStep(button, step, middle));
    }
    // A row that ends on a press still holds the mouse button. It is let go here so that the next
    // row starts without it, and as letting go does not unlatch, the expected values stay the
    // same.
    if (steps.endsWith("press"))
        QTest::mouseRelease(button, Qt::LeftButton, {}, middle);

    QCOMPARE(shown(), colour);
    QCOMPARE(button->isPressed(), latched);
    QCOMPARE(pressed.count(), announced);
    for (const QList<QVariant> &signal : pressed)
        QCOMPARE(signal.at(0).toInt(), id);
}

void ShapedButtonTest::releasingAReleasedButtonDoesNothing()
{
    // Brings up the rollover image first. If setPressed(false) did its work here, as it does on a
    // latched button, the image would fall back to red and the last check would notice.
    hoverEnter(button);
    // Handles the repaint caused by the hover, so that the counter starts from zero.
    QCoreApplication::processEvents();
    PaintCounter paints(button);
    QSignalSpy pressed(button, &ShapedButton::buttonPressed);
    button->setPressed(false);
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(shown(), QColor(Qt::blue));
}

void ShapedButtonTest::pressOutsideTheMaskDoesNotReachIt()
{
    QSignalSpy pressed(button, &ShapedButton::buttonPressed);
    QWindow *screenWindow = window->windowHandle();

    // A corner of the button's rectangle, outside the ellipse: the window
    // beneath takes the press.
    const QPoint corner = button->mapTo(window, QPoint(2, 2));
    QTest::mousePress(screenWindow, Qt::LeftButton, {}, corner);
    QTest::mouseRelease(screenWindow, Qt::LeftButton, {}, corner);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(window->presses, 1);
    QVERIFY(!button->isPressed());

    // Inside the shape the button takes it.
    const QPoint middle = button->geometry().center();
    QTest::mousePress(screenWindow, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(screenWindow, Qt::LeftButton, {}, middle);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(window->presses, 1);

    // Even a press handed to the button itself counts only inside the shape.
    button->setPressed(false);
    // Sent to the widget directly, the press is not routed by the window's choice of child, so the
    // button itself has to turn it down.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(pressed.count(), 1);
    QVERIFY(!button->isPressed());
}

void ShapedButtonTest::paintedOnlyInsideTheMask()
{
    // The window is grabbed, not the button, because just there the colour beneath the cut-away
    // corners can be seen.
    const QImage painted = window->grab().toImage();
    const QPoint origin = button->pos();
    QCOMPARE(painted.pixelColor(origin + QPoint(1, 1)), QColor(Qt::black));
    QCOMPARE(painted.pixelColor(origin + QPoint(size.width() - 2, size.height() - 2)),
             QColor(Qt::black));
    // Three pixels in from the top and left tips of the ellipse, close to its edge but inside, so
    // a mask that is too small would show black here.
    QCOMPARE(painted.pixelColor(origin + QPoint(size.width() / 2, 3)), QColor(Qt::red));
    QCOMPARE(painted.pixelColor(origin + QPoint(3, size.height() / 2)), QColor(Qt::red));
}

QTEST_MAIN(ShapedButtonTest)
#include "tst_shapedbutton.moc"
