// Renders the widget kit with the compiled-in skin to PNG files, so that the
// look can be reviewed without the rest of the program:
//
//   duovault-skin-preview OUTDIR
//
// It writes the buttons in all their states, a sheet of disk charts and a
// sheet of the icons. Pictures of the program's windows are taken of the
// real windows (scripts/demo.sh).

#include "diskchart.h"
#include "shapedbutton.h"
#include "skinbutton.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString images = QStringLiteral(":/Images/");
const QColor unusedSpace(217, 217, 217);
const QColor darkPaper(0x20, 0x28, 0x31);
const QColor lightPaper(0xf1, 0xf3, 0xf6);
// One colour for each pie slice in chartSheet(); the first and last also colour volumes there.
const QColor chartColours[] = {QColor("orange"), QColor("lightpink"), QColor("mediumslateblue")};

// Keeps the pixmaps that the buttons point to alive for the whole run.
class PixmapStore
{
public:
    // Loads a new pixmap on each call, even for a repeated name. Each one sits in its own heap
    // object, so the returned address stays valid when the vector grows.
    QPixmap *get(const QString &name)
    {
        store.push_back(std::make_unique<QPixmap>(images + name));
        return store.back().get();
    }
    QBitmap *mask(const QString &name)
    {
        masks.push_back(std::make_unique<QBitmap>(QBitmap::fromPixmap(QPixmap(images + name))));
        return masks.back().get();
    }
    // Pixmaps must go before the application object.
    void clear()
    {
        store.clear();
        masks.clear();
    }

private:
    std::vector<std::unique_ptr<QPixmap>> store;
    std::vector<std::unique_ptr<QBitmap>> masks;
};

// Lives at namespace scope and so outlasts the application object in main(), which is why main()
// empties it by hand.
PixmapStore pixmaps;

void hover(QWidget *widget)
{
    // sendEvent() delivers at once, so the button has switched to its rollover image when this
    // returns. The buttons' handlers ignore the position.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &enter);
}

// A grab of `widget` in which what its mask cuts away is transparent.
QImage grabShaped(QWidget *widget)
{
    // ARGB32 gives each pixel the alpha value that the clearing below needs.
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = widget->mask();
    // An empty region means no mask; without this return every pixel would count as outside and be
    // wiped.
    if (shape.isEmpty())
        return image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(x, y)))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

bool save(const QDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    // The format is given outright, so it doesn't depend on the file name's suffix.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "duovault-skin-preview: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A row of pictures side by side on a light sheet, each with a caption.
QImage sheetOf(const QList<QPair<QString, QImage>> &pictures, const QColor &paper)
{
    // A left margin of 16, then for each picture a column at least 80 wide and a gap of 16.
    // Pictures 40 and 100 wide give 16 + 96 + 116 = 228. The drawing loop below must advance x by
    // the same sums.
    int width = 16;
    int height = 0;
    for (const auto &picture : pictures) {
        width += std::max(picture.second.width(), 80) + 16;
        height = std::max(height, picture.second.height());
    }
    // The extra 48 pixels are 12 above the pictures, 6 between the tallest one and the captions,
    // 24 for the captions and 6 below them.
    QImage sheet(width, height + 48, QImage::Format_ARGB32);
    sheet.fill(paper);
    QPainter painter(&sheet);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    // Caption ink follows the paper: darkPaper has a lightness of about 40 and gets white,
    // lightPaper about 243 and gets black.
    painter.setPen(paper.lightness() > 128 ? Qt::black : Qt::white);
    int x = 16;
    for (const auto &picture : pictures) {
        painter.drawImage(x, 12, picture.second);
        // The caption reaches 8 pixels, half a gap, past its column on both sides, so neighbouring
        // captions touch but don't overlap.
        painter.drawText(QRect(x - 8, height + 18, std::max(picture.second.width(), 80) + 16, 24),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, picture.first);
        x += std::max(picture.second.width(), 80) + 16;
    }
    return sheet;
}

// Sheets one below the other.
QImage stacked(const QList<QImage> &rows)
{
    // As wide as the widest row; narrower rows sit at the left with white beside them.
    int width = 0;
    int height = 0;
    for (const QImage &row : rows) {
        width = std::max(width, row.width());
        height += row.height();
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage &row : rows) {
        painter.drawImage(0, y, row);
        y += row.height();
    }
    return sheet;
}

QImage scaled(const QImage &image, int factor)
{
    // The fast transformation repeats pixels instead of blending them, so enlarged pictures keep
    // hard edges for inspection.
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Each state of a skin button, as the button paints it.
QList<QPair<QString, QImage>> skinButtonStates(const QString &name, const QString &caption)
{
    QList<QPair<QString, QImage>> states;
    for (const char *state : {"normal", "rollover", "click"}) {
        // A fresh button for each state, so that nothing carries over from the one before.
        SkinButton button(pixmaps.get(name + "_normal.bmp"), pixmaps.get(name + "_click.bmp"),
                          pixmaps.get(name + "_rollover.bmp"), caption);
        // Unlike ShapedButton, this button doesn't take its size from its images. The normal image
        // is still current here.
        button.resize(button.currentImage()->size());
        if (QLatin1String(state) == QLatin1String("rollover"))
            hover(&button);
        else if (QLatin1String(state) == QLatin1String("click"))
            button.slotPressed();
        // grab() paints the button anew, which matters for the rollover state: enterEvent()
        // changes the image without asking for a repaint.
        states.append({name + " " + state, scaled(button.grab().toImage(), 2)});
    }
    return states;
}

QList<QPair<QString, QImage>> shapedButtonStates(const QString &name, const QString &mask)
{
    QList<QPair<QString, QImage>> states;
    for (const char *state : {"normal", "rollover", "click"}) {
        // The constructor sets both size and mask, so no resize is needed. Nothing listens for the
        // id.
        ShapedButton button(pixmaps.get(name + "_normal.bmp"), pixmaps.get(name + "_click.bmp"),
                            pixmaps.get(name + "_rollover.bmp"), pixmaps.mask(mask), 1, nullptr);
        if (QLatin1String(state) == QLatin1String("rollover"))
            hover(&button);
        else if (QLatin1String(state) == QLatin1String("click"))
            button.setPressed(true);
        // Kept at actual size; the sheet's paper shows through where the mask cuts.
        states.append({name + " " + state, grabShaped(&button)});
    }
    return states;
}

QImage buttonSheet()
{
    QList<QPair<QString, QImage>> row1;
    for (const char *name : {"mini", "close", "about"})
        row1 += skinButtonStates(QString::fromLatin1(name), QString());
    QList<QPair<QString, QImage>> row2 = skinButtonStates("button", "OK");
    row2 += skinButtonStates("Lbutton", "Password");
    QList<QPair<QString, QImage>> row3;
    for (const char *name : {"RaidST", "Config", "Event"})
        row3 += shapedButtonStates(QString::fromLatin1(name), "TabButton_mask.bmp");
    QList<QPair<QString, QImage>> row4;
    // Five names in three states make 15 pictures in this row.
    for (const char *name : {"Raid0", "Backup", "Raid1", "JBOD", "NonRaid"})
        row4 += shapedButtonStates(QString::fromLatin1(name), "Raid_mask.bmp");

    return stacked({sheetOf(row1, darkPaper), sheetOf(row2, Qt::white), sheetOf(row3, darkPaper),
                    sheetOf(row4, lightPaper)});
}

QImage chartSheet()
{
    // The sheet is never shown, only grabbed. It is the parent of the charts and labels created
    // below and deletes them when the function returns.
    QWidget sheet;
    sheet.resize(760, 320);
    QPalette paper = sheet.palette();
    paper.setColor(QPalette::Window, lightPaper);
    sheet.setPalette(paper);
    const QRect box(0, 0, 120, 60);

    auto place = [&sheet](DiskChart *chart, int x, int y, const QString &caption) {
        // The chart is 10 pixels larger than `box` each way. Columns start 150 apart, so captions
        // 140 wide leave a gap of 10, and they begin 2 pixels under the chart.
        chart->setGeometry(x, y, 130, 70);
        auto *label = new QLabel(caption, &sheet);
        label->setWordWrap(true);
        label->setGeometry(x, y + 72, 140, 30);
    };

    auto *rect = new DiskChart(unusedSpace, &sheet);
    rect->setShape(DiskChart::Rectangle, box, false);
    place(rect, 10, 10, "rectangle (default brush)");

    auto *rounded = new DiskChart(unusedSpace, &sheet);
    rounded->setShape(DiskChart::RoundedRectangle, box, false);
    rounded->setBrush(volumeBrush(chartColours[0]), false);
    rounded->setText("Rounded", false);
    place(rounded, 160, 10, "rounded rectangle, text");

    auto *ellipse = new DiskChart(unusedSpace, &sheet);
    ellipse->setShape(DiskChart::Ellipse, box, false);
    ellipse->setBrush(QBrush(QColor("yellowgreen"), Qt::Dense3Pattern), false);
    place(ellipse, 310, 10, "ellipse");

    auto *path = new DiskChart(unusedSpace, &sheet);
    // An arrow pointing right: a shaft from y 30 to 40, and a head from y 10 to 60 with its tip at
    // (115, 35), all within `box`.
    QPainterPath arrow;
    arrow.moveTo(10, 30);
    arrow.lineTo(80, 30);
    arrow.lineTo(80, 10);
    arrow.lineTo(115, 35);
    arrow.lineTo(80, 60);
    arrow.lineTo(80, 40);
    arrow.lineTo(10, 40);
    arrow.closeSubpath();
    path->setShape(DiskChart::Path, box, false);
    path->setPath(arrow, false);
    path->setBrush(volumeBrush(chartColours[2]), false);
    path->setPen(2, Qt::DashDotLine, false);
    path->setPenColor(QColor("darkred"), false);
    place(path, 460, 10, "path, dash-dot pen");

    auto *disk = new DiskChart(unusedSpace, &sheet);
    disk->setShape(DiskChart::Rectangle, QRect(0, 0, 100, 40), false);
    disk->setBrush(diskBoxBrush(), false);
    disk->setPenColor(Qt::white, false);
    disk->setIconText(QPixmap(images + "NormalDisk.png"), "Disk0\n931.51 GB", false);
    place(disk, 610, 10, "disk box, icon and text");

    auto *pie = new DiskChart(unusedSpace, &sheet);
    pie->setShape(DiskChart::Pies, QRect(5, 5, 180, 180), false);
    // Each slice starts where the previous one ends: 0 + 180 = 180, 180 + 90 = 270, 270 + 90 =
    // 360, so together they close the circle.
    const int starts[] = {0, 180, 270};
    const int spans[] = {180, 90, 90};
    QBrush brushes[3];
    for (int i = 0; i < 3; ++i) {
        // The light spot lies about 20 pixels above the middle of the pie, whose rectangle is
        // centred on (95, 95).
        QRadialGradient slice(95, 75, 90, 95, 75);
        slice.setColorAt(0, QColor("cornsilk"));
        slice.setColorAt(1, chartColours[i]);
        brushes[i] = slice;
    }
    pie->setPies(starts, spans, brushes, 3, false);
    pie->setGeometry(10, 120, 190, 190);
    for (int i = 0; i < 3; ++i) {
        auto *legend = new DiskChart(unusedSpace, &sheet);
        legend->setShape(DiskChart::Rectangle, QRect(0, 0, 15, 15), false);
        // In the swatch's own coordinates its nearest corner, (15, 15), is 100 from the gradient's
        // centre at (95, 75). That is past the radius of 90, where a gradient keeps its end
        // colour.
        legend->setBrush(brushes[i], false);
        legend->setGeometry(220, 175 + 20 * i, 15, 15);
        // Fixed sample texts, in the order of the slices: half, a quarter and a quarter of 931.51
        // GB, like the spans 180, 90 and 90.
        auto *label = new QLabel(QStringList{"Safe mode - 465.75 GB", "Performance - 232.88 GB",
                                             "Disk(Unused) - 232.88 GB"}[i],
                                 &sheet);
        label->setGeometry(238, 173 + 20 * i, 200, 20);
    }
    return sheet.grab().toImage();
}

QImage iconSheet()
{
    const char *names[] = {"port_ready.png", "port01_error.png", "port0_error.png",
                           "port1_error.png", "rebuild.png", "port_disable.png",
                           "tray_about.png", "tray_show.png", "tray_close.png", "Raidlogo.png",
                           "Exit.png", "Info.png", "Warning.png", "Error.png", "Delete.png",
                           "Controller.png", "NormalDisk.png", "NormalRaid.png",
                           "AbnormalRaid.png"};
    QList<QPair<QString, QImage>> actual;
    QList<QPair<QString, QImage>> large;
    for (const char *name : names) {
        const QImage icon(images + name);
        actual.append({QString::fromLatin1(name), icon});
        // Icons 16 pixels wide grow four times to 64; the others only double.
        large.append({QString::fromLatin1(name), scaled(icon, icon.width() == 16 ? 4 : 2)});
    }
    // The actual-size icons appear on white and on dark paper, to show how their edges blend with
    // each.
    return stacked({sheetOf(actual, Qt::white), sheetOf(actual, darkPaper),
                    sheetOf(large, lightPaper)});
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // "offscreen" needs no display; a value already set in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has removed the options it handles itself, so two entries remain: the program
    // name and OUTDIR.
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: duovault-skin-preview OUTDIR\n");
        return 2;
    }
    QDir dir(args.at(1));
    // mkpath(".") creates the directory itself with any missing parents, and succeeds if it
    // already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "duovault-skin-preview: cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }

    // The first failed save ends the chain: later sheets are neither rendered nor written, and the
    // exit code is 1. Wrong usage returns 2.
    bool ok = save(dir, "buttons.png", buttonSheet())
              && save(dir, "disk-charts.png", chartSheet())
              && save(dir, "icons.png", iconSheet());
    pixmaps.clear();
    return ok ? 0 : 1;
}
