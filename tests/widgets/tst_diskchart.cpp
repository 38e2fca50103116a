// DiskChart: the shape, slices, text and icon it paints (checked on the
// rendered pixels), its repaint flags and its clickable flag.

#include "diskchart.h"
#include "patience.h"
#include "widgettest.h"

#include <QPainterPath>
#include <QtTest>

#include <functional>

// Puts a chart widget in a parent window, changes it through its setters and judges the result
// from outside: by the colours of single pixels in a grabbed image, by counted paint events and by
// recorded signals. init() builds a new window and chart for each test function and data row, and
// cleanup() deletes the window, which takes its child chart along. The painting tests pass false
// for the repaint flag, because painted() renders the chart's current state anyway. Pixel
// positions are in the chart's coordinates, while presses played on the window handle use the
// window's.
class DiskChartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaults();
    void paintsItsShape_data();
    void paintsItsShape();
    void paintsPieSlices();
    void pieCountIsCut_data();
    void pieCountIsCut();
    void textTakesThePenColour();
    void iconGoesWithTextOnly();
    void settersRepaintOnlyWhenAsked();
    void clickableChartReportsPresses();
    void pressesNeverReachTheParent();

private:
    QImage painted() const { return chart->grab().toImage(); }
    int pixelsLike(const QColor &colour, const QRect &area) const;

    // Handed to the chart in init() and expected wherever no shape is painted.
    // paintsItsShape_data() repeats the value in a local of its own, so the two have to stay
    // equal.
    const QColor background{217, 217, 217};
    PressRecorder *window = nullptr;
    DiskChart *chart = nullptr;
};

void DiskChartTest::init()
{
    window = new PressRecorder;
    window->resize(240, 160);
    chart = new DiskChart(background, window);
    // The chart covers x 10 to 149 and y 10 to 129 of the 240 x 160 window. That leaves a free
    // strip at the right and below, where pressesNeverReachTheParent() can press beside it.
    chart->setGeometry(10, 10, 140, 120);
    window->show();
    AWAIT_EXPOSED(window);
}

void DiskChartTest::cleanup()
{
    delete window;
}

int DiskChartTest::pixelsLike(const QColor &colour, const QRect &area) const
{
    // Grabbed once per call, before the loops, since a grab renders the whole chart. Positions in
    // `area` serve directly as pixel indexes, which holds at a device pixel ratio of 1.
    const QImage image = painted();
    int count = 0;
    // Both bounds are inclusive: bottom() of a QRect is top + height - 1, so a height of 20 from y
    // = 10 covers rows 10 to 29.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += similar(image.pixelColor(x, y), colour, 40);
    return count;
}

void DiskChartTest::defaults()
{
    QCOMPARE(chart->shape(), int(DiskChart::Rectangle));
    QCOMPARE(chart->shapeRect(), QRect(0, 0, 100, 40));
    QCOMPARE(chart->pieCount(), 0);
    QVERIFY(!chart->isClickable());
    QCOMPARE(chart->portId(), -1);

    const QImage image = painted();
    // Outside the default 100 x 40 rectangle: the background colour.
    QCOMPARE(image.pixelColor(120, 60), background);
    QCOMPARE(image.pixelColor(50, 100), background);
    // Its outline in dark slate blue, 3 pixels wide, and a blue pattern inside.
    QCOMPARE(image.pixelColor(50, 0), QColor("darkslateblue"));
    QCOMPARE(image.pixelColor(0, 20), QColor("darkslateblue"));
    // Ten pixels in from each side of the 100 x 40 rectangle, so the outline cannot be counted.
    // Both colours must turn up in it: a solid fill, in blue or in the background colour, would
    // fail one of the two checks.
    const QRect inside(10, 10, 80, 20);
    QVERIFY(pixelsLike(Qt::blue, inside) > 0);
    QVERIFY(pixelsLike(background, inside) > 0);
}

void DiskChartTest::paintsItsShape_data()
{
    QTest::addColumn<int>("shape");
    // A pixel close to the upper left corner of the shape's rectangle, which paintsItsShape()
    // places at (10, 10) with a size of 100 x 60.
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QColor>("cornerColour");
    QTest::addColumn<QColor>("middleColour");

    const QColor fill = Qt::red;
    const QColor background(217, 217, 217);
    // The pixel (14, 14) tells a full rectangle from the shapes that leave their corners free. For
    // the ellipse around (60, 40) with radii 50 and 30 it gives (46/50)² + (26/30)² = 1.6, more
    // than 1 and so outside.
    QTest::newRow("rectangle") << int(DiskChart::Rectangle) << QPoint(14, 14) << fill << fill;
    QTest::newRow("rounded rectangle")
        << int(DiskChart::RoundedRectangle) << QPoint(11, 11) << background << fill;
    // The rounded rectangle above is probed at (11, 11) instead, nearer to the corner, because
    // rounding cuts away less of it than an ellipse does.
    QTest::newRow("ellipse") << int(DiskChart::Ellipse) << QPoint(14, 14) << background << fill;
    QTest::newRow("pies, none set") << int(DiskChart::Pies) << QPoint(14, 14) << background
                                    << background;
    QTest::newRow("path: a triangle") << int(DiskChart::Path) << QPoint(14, 14) << background
                                      << fill;
    // A number outside the known shapes must paint nothing, so both probes expect the background.
    QTest::newRow("no such shape") << 9 << QPoint(14, 14) << background << background;
}

void DiskChartTest::paintsItsShape()
{
    QFETCH(int, shape);
    QFETCH(QPoint, corner);
    QFETCH(QColor, cornerColour);
    QFETCH(QColor, middleColour);

    const QRect area(10, 10, 100, 60);
    QPainterPath triangle;
    triangle.moveTo(60, 10);
    triangle.lineTo(110, 70);
    triangle.lineTo(10, 70);
    triangle.closeSubpath();
    chart->setShape(shape, area, false);
    // Set for each row, though just the Path row may draw it; the other shapes must ignore it. At
    // y = 50 the triangle spans about x 27 to 93, so the middle probe (60, 50) is inside, while at
    // y = 14 it is under 7 pixels wide and misses the corner probe.
    chart->setPath(triangle, false);
    chart->setBrush(QBrush(Qt::red), false);
    // A thin outline stays clear of the probed pixels, which therefore show either the brush or
    // the background.
    chart->setPen(1, Qt::SolidLine, false);
    chart->setPenColor(Qt::black, false);

    const QImage image = painted();
    QCOMPARE(image.pixelColor(corner), cornerColour);
    QCOMPARE(image.pixelColor(60, 50), middleColour);
    QCOMPARE(image.pixelColor(130, 100), background);
}

void DiskChartTest::paintsPieSlices()
{
    // Angles are in degrees, counted counterclockwise from the three o'clock position. The circle
    // has its centre at (60, 60) and a radius of 50, so (85, 35), up and to the right at a
    // distance of about 35, lies in the slice from 0 to 90.
    const int starts[] = {0, 90, 180};
    const int spans[] = {90, 90, 180};
    const QBrush brushes[] = {QBrush(Qt::red), QBrush(Qt::green), QBrush(Qt::blue)};
    chart->setShape(DiskChart::Pies, QRect(10, 10, 100, 100), false);
    chart->setPies(starts, spans, brushes, 3, false);

    const QImage image = painted();
    QCOMPARE(image.pixelColor(85, 35), QColor(Qt::red));   // upper right: 0 to 90 degrees
    QCOMPARE(image.pixelColor(35, 35), QColor(Qt::green)); // upper left: 90 to 180
    QCOMPARE(image.pixelColor(60, 90), QColor(Qt::blue));  // lower half: 180 to 360
    QCOMPARE(image.pixelColor(12, 12), background);        // outside the circle
    // The pen outlines every slice: the radius between red and green.
    QVERIFY(similar(image.pixelColor(60, 30), QColor("darkslateblue")));
}

void DiskChartTest::pieCountIsCut_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stored");
    QTest::newRow("five: three kept") << 5 << 3;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative") << -4 << 0;
}

void DiskChartTest::pieCountIsCut()
{
    QFETCH(int, count);
    QFETCH(int, stored);

    // Five entries in each array, enough for the largest count in the data. Slices four and five
    // would fill the lower right quarter, 270 to 360 degrees, which is why the pixel (85, 85)
    // shows whether they were dropped.
    const int starts[] = {0, 90, 180, 270, 300};
    const int spans[] = {90, 90, 90, 30, 60};
    const QBrush brushes[] = {QBrush(Qt::red), QBrush(Qt::green), QBrush(Qt::blue),
                              QBrush(Qt::yellow), QBrush(Qt::cyan)};
    chart->setShape(DiskChart::Pies, QRect(10, 10, 100, 100), false);
    chart->setPies(starts, spans, brushes, count, false);
    QCOMPARE(chart->pieCount(), stored);

    const QImage image = painted();
    // With a count of 2 the red slice is there but the third, blue one is missing, so the lower
    // left quarter keeps the background.
    QCOMPARE(image.pixelColor(85, 35), stored > 0 ? QColor(Qt::red) : background);
    QCOMPARE(image.pixelColor(35, 85), stored > 2 ? QColor(Qt::blue) : background);
    // The fourth and fifth slices are never drawn.
    QCOMPARE(image.pixelColor(85, 85), background);

    // Slices without their arrays are refused rather than read.
    QTest::ignoreMessage(QtWarningMsg,
                         "DiskChart::setPies: 2 slices without their angles or brushes");
    // The test also fails if this call does not print the warning announced above. The count must
    // drop to 0 even in the rows that had stored slices before.
    chart->setPies(nullptr, nullptr, nullptr, 2, false);
    QCOMPARE(chart->pieCount(), 0);
}

void DiskChartTest::textTakesThePenColour()
{
    const QRect area(0, 0, 140, 60);
    chart->setShape(DiskChart::Rectangle, area, false);
    chart->setBrush(QBrush(Qt::white), false);
    chart->setPenColor(Qt::red, false);
    chart->setPen(1, Qt::SolidLine, false);
    // Leaves out the outline, which is red as well. The count of 0 before any text is set proves
    // that red found in here later comes from the text.
    const QRect inner = area.adjusted(3, 3, -3, -3);
    QCOMPARE(pixelsLike(Qt::red, inner), 0);

    chart->setText(QStringLiteral("Disk0\n931.51 GB"), false);
    QCOMPARE(chart->textKind(), int(DiskChart::TextOnly));
    const QImage image = painted();
    // The limits are wider than pure red because smoothed glyph edges mix with the white fill. The
    // bounds are found in the cropped copy and then moved back to the chart's coordinates.
    const QRect text = boundsOf(image.copy(inner), [](const QColor &c) {
                           return c.red() > 150 && c.green() < 110 && c.blue() < 110;
                       }).translated(inner.topLeft());
    QVERIFY(!text.isNull());
    // Centred in the shape's rectangle, on two lines.
    QVERIFY(qAbs(text.center().x() - area.center().x()) <= 3);
    QVERIFY(qAbs(text.center().y() - area.center().y()) <= 3);
    QVERIFY(text.height() > QFontMetrics(chart->font()).height());
}

void DiskChartTest::iconGoesWithTextOnly()
{
    const QPixmap icon = solidPixmap(QSize(12, 12), Qt::green);
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, 140, 60), false);
    chart->setBrush(QBrush(Qt::white), false);
    // With 12 x 12 pixels from (3, 3) on, the icon covers 3 to 14 both ways, so (8, 8) is well
    // inside.
    const QPoint onIcon(8, 8); // the icon sits at (3, 3)

    chart->setIconText(icon, QString(), false);
    QCOMPARE(chart->textKind(), int(DiskChart::IconAndText));
    // The kind already says icon and text, but with an empty text the icon is not painted.
    QCOMPARE(painted().pixelColor(onIcon), QColor(Qt::white));

    chart->setIconText(icon, QStringLiteral("Disk1"), false);
    QCOMPARE(painted().pixelColor(onIcon), QColor(Qt::green));

    // Same text as before, so the vanished icon is due to setText() alone.
    chart->setText(QStringLiteral("Disk1"), false);
    QCOMPARE(painted().pixelColor(onIcon), QColor(Qt::white));
}

void DiskChartTest::settersRepaintOnlyWhenAsked()
{
    // Serves as both start and span. A slice of no width will do, since this test counts paint
    // events and looks at no pixels.
    const int angles[] = {0};
    const QBrush brushes[] = {QBrush(Qt::red)};
    const std::function<void(bool)> setters[] = {
        [&](bool u) { chart->setShape(DiskChart::Ellipse, QRect(0, 0, 50, 50), u); },
        [&](bool u) { chart->setBrush(QBrush(Qt::yellow), u); },
        [&](bool u) { chart->setIconText(QPixmap(), QStringLiteral("a"), u); },
        [&](bool u) { chart->setText(QStringLiteral("b"), u); },
        [&](bool u) { chart->setPen(2, Qt::DashLine, u); },
        [&](bool u) { chart->setPenColor(Qt::cyan, u); },
        [&](bool u) { chart->setPies(angles, angles, brushes, 1, u); },
        [&](bool u) { chart->setPath(QPainterPath(QPointF(1, 1)), u); },
    };
    // Each setter runs first with false, then with true and the same values, so the repaint has to
    // come even when nothing changed in between.
    for (const auto &set : setters) {
        // Handles paint events still pending from the show or from the previous setter, which the
        // new counter would otherwise see.
        QCoreApplication::processEvents();
        PaintCounter paints(chart);
        set(false);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
        set(true);
        AWAIT_VERIFY(paints.count > 0);
    }
}

void DiskChartTest::clickableChartReportsPresses()
{
    // Despite its name the signal is expected on a single press, with either mouse button. It
    // carries the port number given to setClickable().
    QSignalSpy clicked(chart, &DiskChart::MouseDoubleClicked);
    QTest::mousePress(chart, Qt::LeftButton);
    QTest::mouseRelease(chart, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(chart->cursor().shape(), Qt::ArrowCursor);

    chart->setClickable(true, 4);
    QCOMPARE(chart->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(chart->portId(), 4);
    // A single press suffices, every press reports.
    QTest::mousePress(chart, Qt::LeftButton);
    QTest::mouseRelease(chart, Qt::LeftButton);
    QTest::mousePress(chart, Qt::RightButton);
    QTest::mouseRelease(chart, Qt::RightButton);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(0).at(0).toInt(), 4);

    // Switching clicks off still stores the new port number, and takes back the hand cursor that
    // the chart had set.
    chart->setClickable(false, 2);
    QVERIFY(!chart->isClickable());
    QCOMPARE(chart->portId(), 2);
    QCOMPARE(chart->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(chart, Qt::LeftButton);
    QTest::mouseRelease(chart, Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);

    // A cursor that the chart did not set survives.
    chart->setCursor(Qt::CrossCursor);
    chart->setClickable(false, 1);
    QCOMPARE(chart->cursor().shape(), Qt::CrossCursor);
}

void DiskChartTest::pressesNeverReachTheParent()
{
    // Pressing on the window handle lets Qt pick the child under the point, and a press that the
    // child ignores goes on to its parent. That is the path this test has to cover.
    QWindow *screenWindow = window->windowHandle();
    const QPoint onChart = chart->geometry().center();
    for (bool clickable : {false, true}) {
        chart->setClickable(clickable, 0);
        QTest::mousePress(screenWindow, Qt::LeftButton, {}, onChart);
        QTest::mouseRelease(screenWindow, Qt::LeftButton, {}, onChart);
        QCOMPARE(window->presses, 0);
    }
    // Beside the chart the parent gets its press.
    QTest::mousePress(screenWindow, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseRelease(screenWindow, Qt::LeftButton, {}, QPoint(200, 150));
    QCOMPARE(window->presses, 1);
}

QTEST_MAIN(DiskChartTest)
#include "tst_diskchart.moc"
