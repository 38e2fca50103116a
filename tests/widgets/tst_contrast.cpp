// Every text drawn on the program's pictures can be read: its colour against
// every pixel under it has a contrast of at least 4.5:1 (the WCAG ratio of
// relative luminances). The pictures are the compiled-in skin (or a window
// built from it, with its text left empty); the text colours are the ones
// the windows and pages use. Texts that the skin itself carries (tab and
// mode-button labels, title images) are measured from their own ink.
//
// The pages also put coloured text on grounds that are not pictures (the
// grey of the tree and tables, the chart fills); those pairs are listed, so
// that the ones below 4.5:1 are known.

#include "diskchart.h"
#include "messagewindow.h"
#include "skinbutton.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

constexpr double kLeast = 4.5;

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb)
{
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast of `text` against the pixels of `rect` in `ground`.
double worstContrast(const QImage &ground, const QRect &rect, QRgb text)
{
    double worst = 21;
    const QRect area = rect & ground.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            worst = std::min(worst, contrast(text, ground.pixel(x, y)));
    return area.isEmpty() ? 0 : worst;
}

// A text that a picture carries: its ink is the pixel of `rect` that stands
// out most from the pixels along the rectangle's edge (which the text does
// not reach); the contrast is that ink's against the worst of those.
double bakedTextContrast(const QImage &picture, const QRect &rect)
{
    QList<QRgb> edge;
    for (int x = rect.left(); x <= rect.right(); ++x)
        edge << picture.pixel(x, rect.top()) << picture.pixel(x, rect.bottom());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        edge << picture.pixel(rect.left(), y) << picture.pixel(rect.right(), y);
    double edgeLuminance = 0;
    for (QRgb p : edge)
        edgeLuminance += luminance(p);
    edgeLuminance /= edge.size();

    QRgb ink = edge.first();
    double farthest = 0;
    for (int y = rect.top() + 1; y < rect.bottom(); ++y)
        for (int x = rect.left() + 1; x < rect.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const double distance = std::abs(luminance(p) - edgeLuminance);
            if (distance > farthest) {
                farthest = distance;
                ink = p;
            }
        }
    double worst = 21;
    for (QRgb p : edge)
        worst = std::min(worst, contrast(ink, p));
    return worst;
}

QImage skinImage(const QString &name)
{
    return QImage(QStringLiteral(":/Images/") + name).convertToFormat(QImage::Format_RGB32);
}

// A message window of `type` without a message: the pixels under its text.
QImage messageGround(int type)
{
    MessageWindow window(QString(), type, nullptr, false, false);
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What a widget writes its text in when no colour is given.
QRgb defaultTextColour()
{
    QLabel label;
    return label.palette().color(label.foregroundRole()).rgb();
}

QRect captionRect(const SkinButton &button, const QString &caption)
{
    return QFontMetrics(button.font()).boundingRect(QRect(QPoint(0, 0), button.size()), Qt::AlignCenter, caption);
}

QImage filled(const QSize &size, const QBrush &brush, const QColor &ground)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.fillRect(image.rect(), brush);
    return image;
}

// The gradient of the pages' title bars, table headers and disk boxes.
QLinearGradient greyBar()
{
    QLinearGradient gradient(0, 0, 0, 100);
    gradient.setColorAt(0, QColor("#616161"));
    gradient.setColorAt(0.5, QColor("#505050"));
    gradient.setColorAt(0.6, QColor("#434343"));
    gradient.setColorAt(1, QColor("#656565"));
    return gradient;
}

QLinearGradient volumeFill(const QColor &colour)
{
    QLinearGradient gradient(0, 0, 0, 100);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, QColor("cornsilk"));
    return gradient;
}

const QColor tableGrey("#D9D9D9");
const QColor unusedSpace(217, 217, 217);

}  // namespace

class ContrastTest : public QObject
{
    Q_OBJECT

private slots:
    void textsOnThePictures_data();
    void textsOnThePictures();
    void textsThePicturesCarry_data();
    void textsThePicturesCarry();
    void textsOnThePagesOwnColours();
};

void ContrastTest::textsOnThePictures_data()
{
    QTest::addColumn<QImage>("ground");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QColor>("colour");

    const QRect messageText(65, 85, 318, 139);
    QTest::newRow("information pop-up, blue") << messageGround(0) << messageText << QColor("blue");
    QTest::newRow("warning pop-up, pink") << messageGround(1) << messageText << QColor("pink");
    QTest::newRow("error pop-up, red") << messageGround(2) << messageText << QColor("red");
    QTest::newRow("about box") << messageGround(3) << messageText << QColor(defaultTextColour());

    SkinButton button;
    button.resize(59, 20);
    const QRgb caption = button.palette().color(button.foregroundRole()).rgb();
    for (const char *state : {"normal", "click", "rollover"})
        QTest::addRow("OK button, %s", state)
            << skinImage(QStringLiteral("button_%1.bmp").arg(QLatin1String(state))) << captionRect(button, "OK")
            << QColor(caption);

    // The setup dialog's caption, prompt and three field names.
    const QImage dialog = skinImage("message.bmp");
    const QColor text(defaultTextColour());
    QTest::newRow("setup dialog caption") << dialog << QRect(65, 75, 150, 25) << text;
    QTest::newRow("setup dialog prompt") << dialog << QRect(65, 102, 312, 43) << text;
    for (int i = 0; i < 3; ++i)
        QTest::addRow("setup dialog field name %d", i + 1) << dialog << QRect(68, 147 + 28 * i, 122, 23) << text;

    // The pages: their blue titles and the legend of the disk chart.
    const QImage page = skinImage("subpage_bg.bmp");
    QTest::newRow("page title") << page << QRect(35, 8, 300, 24) << QColor("blue");
    for (int i = 0; i < 3; ++i)
        QTest::addRow("legend %d", i) << page << QRect(418, 153 + 20 * i, 170, 20) << text;
}

void ContrastTest::textsOnThePictures()
{
    QFETCH(QImage, ground);
    QFETCH(QRect, rect);
    QFETCH(QColor, colour);
    const double ratio = worstContrast(ground, rect, colour.rgb());
    QVERIFY2(ratio >= kLeast, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

void ContrastTest::textsThePicturesCarry_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QRect>("rect");

    for (const char *tab : {"RaidST", "Config", "Event"})
        for (const char *state : {"normal", "rollover", "click"})
            QTest::addRow("tab %s, %s", tab, state)
                << QStringLiteral("%1_%2.bmp").arg(QLatin1String(tab), QLatin1String(state)) << QRect(6, 39, 93, 18);
    for (const char *mode : {"Raid0", "Raid1", "Backup", "JBOD", "NonRaid"})
        for (const char *state : {"normal", "rollover", "click"})
            QTest::addRow("mode %s, %s", mode, state)
                << QStringLiteral("%1_%2.bmp").arg(QLatin1String(mode), QLatin1String(state)) << QRect(4, 44, 88, 16);
    for (const char *title : {"info", "warning", "error", "about"})
        QTest::addRow("title %s", title) << QStringLiteral("title_%1.bmp").arg(QLatin1String(title))
                                         << QRect(8, 3, 179, 21);
    QTest::newRow("window footer") << QStringLiteral("RaidGUI.bmp") << QRect(132, 470, 617, 24);
}

void ContrastTest::textsThePicturesCarry()
{
    QFETCH(QString, image);
    QFETCH(QRect, rect);
    const double ratio = bakedTextContrast(skinImage(image), rect);
    QVERIFY2(ratio >= kLeast, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

// The tree, the tables and the disk charts colour their texts and their
// grounds themselves. Listed here: the pairs below 4.5:1.
void ContrastTest::textsOnThePagesOwnColours()
{
    struct Pair {
        QString what;
        QImage ground;
        QColor colour;
    };
    QList<Pair> pairs;
    const QImage grey = filled({40, 15}, tableGrey, tableGrey);
    for (const auto &[name, colour] : std::initializer_list<std::pair<const char *, QColor>>{
             {"black", Qt::black}, {"blue", Qt::blue}, {"red", Qt::red},
             {"magenta", Qt::magenta}, {"darkGreen", Qt::darkGreen}})
        pairs.append({QStringLiteral("tree and tables, %1 on #D9D9D9").arg(QLatin1String(name)), grey, colour});
    const QImage bar = filled({100, 25}, greyBar(), Qt::black);
    pairs.append({QStringLiteral("title bars and table headers, white"), bar, Qt::white});

    auto chartGround = [](const QBrush &brush) {
        DiskChart chart(unusedSpace, nullptr);
        chart.resize(110, 40);
        chart.setShape(DiskChart::Rectangle, QRect(0, 0, 109, 39), false);
        chart.setBrush(brush, false);
        chart.setPen(0, Qt::NoPen, false);
        return chart.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(4, 4, 102, 32);
    };
    pairs.append({QStringLiteral("disk box, white"), chartGround(greyBar()), Qt::white});
    pairs.append({QStringLiteral("unused piece, darkslateblue"),
                  chartGround(QBrush(QColor("yellowgreen"), Qt::Dense3Pattern)), QColor("darkslateblue")});
    for (const char *fill : {"orange", "lightpink", "mediumslateblue", "lightskyblue", "orchid"})
        for (const char *pen : {"darkslateblue", "darkred"})
            pairs.append({QStringLiteral("volume piece on %1, %2").arg(QLatin1String(fill), QLatin1String(pen)),
                          chartGround(volumeFill(QColor(fill))), QColor(pen)});

    QStringList short_;
    for (const Pair &pair : pairs) {
        const double ratio = worstContrast(pair.ground, pair.ground.rect(), pair.colour.rgb());
        if (ratio < kLeast)
            short_ << QStringLiteral("%1: %2:1").arg(pair.what).arg(ratio, 0, 'f', 2);
    }
    for (const QString &line : short_)
        qInfo("below 4.5:1: %s", qPrintable(line));
    const QStringList known = {
        "tree and tables, red on #D9D9D9: 2.83:1",
        "tree and tables, magenta on #D9D9D9: 2.22:1",
        "tree and tables, darkGreen on #D9D9D9: 3.64:1",
        "volume piece on mediumslateblue, darkslateblue: 2.33:1",
        "volume piece on mediumslateblue, darkred: 2.57:1",
        "volume piece on orchid, darkslateblue: 3.28:1",
        "volume piece on orchid, darkred: 3.63:1",
    };
    QCOMPARE(short_, known);
}

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
