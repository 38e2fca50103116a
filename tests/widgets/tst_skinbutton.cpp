// SkinButton: which of its three images it shows as the mouse comes and
// goes, and what it paints.

#include "patience.h"
#include "skinbutton.h"
#include "widgettest.h"

#include <QtTest>

class SkinButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void imageFollowsTheMouse_data();
    void imageFollowsTheMouse();
    void paintsImageAndCaption();
    void paintsNothingWithoutImages();
    void settersDoNotRepaint();
    void screenShowsTheImageOfTheMoment_data();
    void screenShowsTheImageOfTheMoment();

private:
    bool play(const QStringList &steps);

    const QSize size{60, 24};
    QPixmap normal = solidPixmap(size, Qt::red);
    QPixmap click = solidPixmap(size, Qt::green);
    QPixmap rollover = solidPixmap(size, Qt::blue);
    PressRecorder *window = nullptr;
    SkinButton *button = nullptr;
};

void SkinButtonTest::init()
{
    window = new PressRecorder;
    window->resize(200, 100);
    button = new SkinButton(window);
    button->setImages(&normal, &click, &rollover);
    button->setGeometry(QRect(QPoint(20, 20), size));
    window->show();
    AWAIT_EXPOSED(window);
}

void SkinButtonTest::cleanup()
{
    delete window;
}

// Plays the steps of the pointer on the button: those of playPointerStep, and
// "off" (dragged off while down) and "on" (dragged back while down). Whether
// the mouse button is still held at the end.
bool SkinButtonTest::play(const QStringList &steps)
{
    const QPoint inside(10, 10);
    const QPoint outside(size.width() + 30, 10);
    QPoint at = inside;
    bool held = false;
    for (const QString &step : steps) {
        if (step == "off")
            QTest::mouseMove(button, at = outside);
        else if (step == "on")
            QTest::mouseMove(button, at = inside);
        else if (!playPointerStep(button, step, at))
            qFatal("no such pointer step: %s", qPrintable(step));
        held = (held || step == "press") && step != "release";
        QCoreApplication::processEvents();
    }
    return held;
}

void SkinButtonTest::imageFollowsTheMouse_data()
{
    // Steps: enter, leave, press (mouse button down on the button), release
    // (up on it), off (dragged off while down), on (dragged back while down).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("clicks");

    QTest::newRow("at rest") << QStringList{} << "normal" << 0;
    QTest::newRow("pointer over") << QStringList{"enter"} << "rollover" << 0;
    QTest::newRow("pointer gone") << QStringList{"enter", "leave"} << "normal" << 0;
    QTest::newRow("held down") << QStringList{"enter", "press"} << "click" << 0;
    QTest::newRow("clicked: normal, not rollover")
        << QStringList{"enter", "press", "release"} << "normal" << 1;
    QTest::newRow("rollover again after leaving and entering")
        << QStringList{"enter", "press", "release", "leave", "enter"} << "rollover" << 1;
    QTest::newRow("dragged off while down") << QStringList{"press", "off"} << "normal" << 0;
    QTest::newRow("dragged back while down") << QStringList{"press", "off", "on"} << "click" << 0;
    QTest::newRow("let go outside") << QStringList{"press", "off", "release"} << "normal" << 0;
}

void SkinButtonTest::imageFollowsTheMouse()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    QFETCH(int, clicks);

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    const bool held = play(steps);

    const QMap<QString, QPixmap *> images{{"normal", &normal}, {"click", &click},
                                          {"rollover", &rollover}};
    QCOMPARE(button->currentImage(), images.value(shown));
    QCOMPARE(renderedAt(button, QPoint(2, 2)), images.value(shown)->toImage().pixelColor(0, 0));
    QCOMPARE(clicked.count(), clicks);
    if (held) // leave no mouse button held for the next row
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(190, 90));
}

void SkinButtonTest::paintsImageAndCaption()
{
    // Without a caption every pixel is the image's.
    QImage painted = button->grab().toImage();
    QCOMPARE(boundsOf(painted, [](const QColor &c) { return c != QColor(Qt::red); }), QRect());

    // The caption is drawn centred over the image, in the foreground colour.
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::white);
    button->setPalette(colours);
    button->setCaption(QStringLiteral("OK"));
    painted = button->grab().toImage();
    const QRect text =
        boundsOf(painted, [](const QColor &c) { return c.green() > 128 && c.blue() > 128; });
    QVERIFY(!text.isNull());
    QVERIFY(qAbs(text.center().x() - size.width() / 2) <= 2);
    QVERIFY(qAbs(text.center().y() - size.height() / 2) <= 2);
    QCOMPARE(painted.pixelColor(0, 0), QColor(Qt::red));
}

void SkinButtonTest::paintsNothingWithoutImages()
{
    SkinButton bare(window);
    bare.setCaption(QStringLiteral("OK"));
    bare.setGeometry(100, 20, 60, 24);
    bare.show();
    // Only the window shows through: one colour, no caption.
    const QImage painted = window->grab(bare.geometry()).toImage();
    const QColor background = painted.pixelColor(0, 0);
    QCOMPARE(boundsOf(painted, [&](const QColor &c) { return c != background; }), QRect());
}

void SkinButtonTest::settersDoNotRepaint()
{
    QCoreApplication::processEvents();
    PaintCounter paints(button);
    QPixmap other = solidPixmap(size, Qt::yellow);
    button->setImages(&other, &other, &other);
    button->setCaption(QStringLiteral("Later"));
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);

    // The next repaint, whatever its cause, shows them.
    button->update();
    AWAIT_VERIFY(paints.count > 0);
    QCOMPARE(renderedAt(button, QPoint(2, 2)), QColor(Qt::yellow));
}

// Records the image that the button holds at each paint event it receives,
// i.e. what the screen shows, not what a fresh grab() would draw.
class PaintedImages : public QObject
{
public:
    explicit PaintedImages(SkinButton *button) : button(button) { button->installEventFilter(this); }
    const QPixmap *last = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            last = button->currentImage();
        return false;
    }

private:
    SkinButton *button;
};

void SkinButtonTest::screenShowsTheImageOfTheMoment_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");

    QTest::newRow("held down") << QStringList{"enter", "press"} << "click";
    QTest::newRow("clicked") << QStringList{"enter", "press", "release"} << "normal";
    QTest::newRow("dragged off while down") << QStringList{"enter", "press", "off"} << "normal";
    QTest::newRow("dragged back while down") << QStringList{"enter", "press", "off", "on"} << "click";
}

void SkinButtonTest::screenShowsTheImageOfTheMoment()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);

    PaintedImages painted(button);
    const bool held = play(steps);

    const QMap<const QPixmap *, QString> names{{&normal, "normal"}, {&click, "click"},
                                               {&rollover, "rollover"}};
    AWAIT_COMPARE(names.value(painted.last), shown);
    if (held)
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(190, 90));
}

QTEST_MAIN(SkinButtonTest)
#include "tst_skinbutton.moc"
