// Renders the widget kit with the compiled-in skin to PNG files, so that the
// look can be reviewed without the rest of the program:
//
//   duovault-skin-preview OUTDIR
//
// It writes mock-ups of the main window on its information and configuration
// pages, a message window of each type, the buttons in all their states, a
// sheet of disk charts and a sheet of the icons.

#include "diskchart.h"
#include "messagewindow.h"
#include "shapedbutton.h"
#include "skinbutton.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Prefix for the skin's pictures in the compiled-in resources. A name that is not there loads as a
// null pixmap or image, and nothing here reports it.
const QString images = QStringLiteral(":/Images/");
const QColor unusedSpace(217, 217, 217);
const QColor darkPaper(0x20, 0x28, 0x31);
const QColor lightPaper(0xf1, 0xf3, 0xf6);
// One colour per volume, found by number in volumeBrush() and by slice in the pie of chartSheet().
// Valid indices are 0 to 2, and neither place checks them.
const QColor chartColours[] = {QColor("orange"), QColor("lightpink"), QColor("mediumslateblue")};
// Shared by the "Controller 1" labels of both pages. diskBoxBrush() and the table header in
// configurationPage() repeat the same four grey stops, so a change of shade has to be made in all
// three.
const QString headerStyle = QStringLiteral(
    "border: 2px solid white;border-radius: 4px;padding: 2px;color: white;"
    "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, "
    "stop: 0.5 #505050, stop: 0.6 #434343, stop:1 #656565);");

// Keeps the pixmaps that the buttons point to alive for the whole run.
class PixmapStore
{
public:
    // Loads the file again on each call, with no lookup by name. The pixmaps are held through
    // unique_ptr, so a pointer handed out earlier stays valid when the vector grows.
    QPixmap *get(const QString &name)
    {
        store.push_back(std::make_unique<QPixmap>(images + name));
        return store.back().get();
    }
    // Same ownership as get(), but the picture is reduced to one bit per pixel for use as a mask.
    QBitmap *mask(const QString &name)
    {
        masks.push_back(std::make_unique<QBitmap>(QBitmap::fromPixmap(QPixmap(images + name))));
        return masks.back().get();
    }
    // Pixmaps must go before the application object.
    void clear()
    {
        // Pointers from get() and mask() dangle from here on, so no widget that uses them may
        // still exist.
        store.clear();
        masks.clear();
    }

private:
    std::vector<std::unique_ptr<QPixmap>> store;
    std::vector<std::unique_ptr<QBitmap>> masks;
};

// A global is destroyed after main() returns, when the application object has already gone. That
// is why main() calls clear() itself instead of leaving it to the destructor.
PixmapStore pixmaps;

// Puts a button into its rollover state with no real pointer. sendEvent() delivers before it
// returns, so no event loop is needed and the event can live on the stack.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &enter);
}

// A grab of `widget` in which what its mask cuts away is transparent.
QImage grabShaped(QWidget *widget)
{
    // grab() paints the widget and its children even though the window was not shown. The
    // conversion guarantees an alpha channel, without which the transparent pixels written below
    // would be lost.
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = widget->mask();
    // An empty region means that no mask was set, so the picture stays whole instead of being
    // erased entirely.
    if (shape.isEmpty())
        return image;
    // Image pixels are compared directly with widget coordinates, which match at a device pixel
    // ratio of 1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(x, y)))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

// A backdrop like a desktop, so that the cut shapes show.
QImage onDesktop(const QImage &picture, int margin = 24)
{
    // The margin is added on both sides: a picture of 100 by 50 with the default margin gives a
    // sheet of 148 by 98.
    QImage sheet(picture.width() + 2 * margin, picture.height() + 2 * margin,
                 QImage::Format_ARGB32);
    QPainter painter(&sheet);
    QLinearGradient desk(0, 0, sheet.width(), sheet.height());
    desk.setColorAt(0, QColor(0x6d, 0x8a, 0xa8));
    desk.setColorAt(1, QColor(0xb7, 0xc6, 0xd6));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole sheet before the
    // picture is drawn.
    painter.fillRect(sheet.rect(), desk);
    // Drawing blends by alpha, so the gradient shows through wherever grabShaped() made the
    // picture transparent.
    painter.drawImage(margin, margin, picture);
    return sheet;
}

// Prints the path of a written file on stdout and a failure on stderr. The result drives the chain
// in main(), which stops at the first false.
bool save(const QDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "duovault-skin-preview: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QLabel *pageTitle(const QString &title, QWidget *page)
{
    // The title goes into rich text unescaped, so characters such as < or & in it would be read as
    // markup. The page owns the label.
    auto *label = new QLabel(
        QStringLiteral("<h3><font face=Verdana color=blue>%1</font></h3>").arg(title), page);
    label->setGeometry(35, 8, 300, 24);
    return label;
}

QLinearGradient diskBoxBrush()
{
    // The ramp is 100 units long in the painter's coordinates and is not fitted to the shape. A
    // box 40 high, painted unscaled from y 0, shows just the first 40% of it and so ends before
    // the stop at 0.5.
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, QColor("#616161"));
    fill.setColorAt(0.5, QColor("#505050"));
    fill.setColorAt(0.6, QColor("#434343"));
    fill.setColorAt(1, QColor("#656565"));
    return fill;
}

// `volume` must be 0 to 2. The -1 that marks unused space in diskBar() has to be sorted out before
// this is called.
QLinearGradient volumeBrush(int volume)
{
    QLinearGradient fill(0, 0, 0, 100);
    // As in diskBoxBrush(), the fade runs over 100 units, so a bar 40 high painted unscaled stays
    // well short of full cornsilk.
    fill.setColorAt(0, chartColours[volume]);
    fill.setColorAt(1, QColor("cornsilk"));
    return fill;
}

DiskChart *chart(QWidget *parent, const QRect &geometry)
{
    auto *item = new DiskChart(unusedSpace, parent);
    // The shape is given in the chart's own coordinates and therefore starts at 0, 0. Only
    // setGeometry() uses the position within the parent.
    item->setShape(DiskChart::Rectangle, QRect(0, 0, geometry.width(), geometry.height()), false);
    item->setGeometry(geometry);
    return item;
}

// One disk bar as the pages draw it: the disk box and its pieces.
void diskBar(QWidget *page, int x, int y, int port, const QString &capacity,
             const QList<QPair<int, QString>> &pieces)
{
    // x and y are the top left corner of the whole bar, in page coordinates. The page owns the
    // charts made here.
    DiskChart *box = chart(page, QRect(x, y, 100, 40));
    box->setBrush(diskBoxBrush(), false);
    box->setPenColor(Qt::white, false);
    box->setIconText(QPixmap(images + "NormalDisk.png"),
                     QStringLiteral("Disk%1\n%2").arg(port).arg(capacity), false);
    // The box is 100 wide, so this leaves a gap of 5. With x = 183 the first piece starts at 288,
    // a volume of 110 ends at 398 and an unused piece of 74 after it ends at 472.
    x += 105;
    for (const auto &piece : pieces) {
        // A negative number marks unused space, which gets a narrower, hatched piece. Other
        // numbers choose the volume's colour. The widths are fixed and do not follow the
        // capacities.
        const int width = piece.first < 0 ? 74 : 110;
        DiskChart *part = chart(page, QRect(x, y, width, 40));
        if (piece.first < 0)
            part->setBrush(QBrush(QColor("yellowgreen"), Qt::Dense3Pattern), false);
        else
            part->setBrush(volumeBrush(piece.first), false);
        part->setText(piece.second, false);
        x += width;
    }
}

// The main window's frame with its title, caption buttons and tabs.
std::unique_ptr<QWidget> mainWindowMock(int latchedTab)
{
    // The window owns the widgets made below, so the caller has to keep the returned pointer until
    // it has taken its grab.
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPixmap *background = pixmaps.get("RaidGUI.bmp");
    window->setMask(QBitmap::fromPixmap(*pixmaps.get("RaidGUI_mask.bmp")));
    QPalette colours = window->palette();
    // The background is painted as a palette brush, which repeats like a tile. The resize below to
    // the picture's exact size is what makes it appear once.
    colours.setBrush(QPalette::All, window->backgroundRole(), QBrush(*background));
    window->setPalette(colours);
    window->resize(background->size());

    auto *title = new QLabel(window.get());
    title->setPixmap(QPixmap(images + "RaidAPTitle.bmp"));
    title->setGeometry(200, 0, 370, 45);

    // Each name is the stem of three files, for example mini_normal.bmp, mini_click.bmp and
    // mini_rollover.bmp.
    const struct {
        const char *name;
        int x;
    } caption[] = {{"mini", 651}, {"close", 682}, {"about", 716}};
    for (const auto &button : caption) {
        const QString name = QString::fromLatin1(button.name);
        auto *skin = new SkinButton(window.get());
        skin->setImages(pixmaps.get(name + "_normal.bmp"), pixmaps.get(name + "_click.bmp"),
                        pixmaps.get(name + "_rollover.bmp"));
        // The size comes from the current picture, so setImages() has to be called first.
        skin->setGeometry(QRect(QPoint(button.x, 0), skin->currentImage()->size()));
    }

    // The three tabs share this one mask through a pointer, and the store keeps it alive for them.
    QBitmap *tabMask = pixmaps.mask("TabButton_mask.bmp");
    const char *tabNames[] = {"RaidST", "Config", "Event"};
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::fromLatin1(tabNames[i]);
        auto *tab = new ShapedButton(pixmaps.get(name + "_normal.bmp"),
                                     pixmaps.get(name + "_click.bmp"),
                                     pixmaps.get(name + "_rollover.bmp"), tabMask, 10 + i,
                                     window.get());
        // The tabs stand 66 apart, at y 90, 156 and 222.
        tab->move(33, 90 + 66 * i);
        // An index outside 0 to 2 would simply leave no tab latched.
        if (i == latchedTab)
            tab->setPressed(true);
    }
    return window;
}

QWidget *pageOf(QWidget *window)
{
    auto *page = new QWidget(window);
    // Everything on a page is placed relative to this corner: a child at 183, 34 lies at 319, 94
    // in the window.
    page->setGeometry(136, 60, 609, 391);
    return page;
}

QImage informationPage()
{
    // Has to live until the grab at the end, because the page and all its contents are destroyed
    // with it.
    auto window = mainWindowMock(0);
    QWidget *page = pageOf(window.get());
    pageTitle(QStringLiteral("Duovault Information"), page);

    auto *tree = new QTreeWidget(page);
    tree->setHeaderHidden(true);
    tree->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));
    tree->setGeometry(0, 34, 171, 333);
    // Giving the parent to the constructor both inserts the item and hands over its ownership,
    // here and for the items below.
    auto *controller = new QTreeWidgetItem(tree, {QStringLiteral("Controller 1")});
    controller->setIcon(0, QIcon(images + "Controller.png"));
    auto *raid = new QTreeWidgetItem(controller, {QStringLiteral("Safe mode")});
    raid->setIcon(0, QIcon(images + "NormalRaid.png"));
    raid->setForeground(0, Qt::blue);
    auto *broken = new QTreeWidgetItem(controller, {QStringLiteral("Performance mode")});
    broken->setIcon(0, QIcon(images + "AbnormalRaid.png"));
    broken->setForeground(0, Qt::red);
    for (int port = 0; port < 2; ++port) {
        auto *disk = new QTreeWidgetItem(raid, {QStringLiteral("M%1 : ST1000DM010").arg(port)});
        disk->setIcon(0, QIcon(images + "NormalDisk.png"));
    }
    // Comes after the last item is added, since items start collapsed and the RAIDs and disks
    // would be missing from the picture.
    tree->expandAll();

    auto *splitter = new QLabel(page);
    splitter->setPixmap(QPixmap(images + "splitter.bmp"));
    splitter->setGeometry(171, 34, 9, 333);

    auto *header = new QLabel(QStringLiteral("Controller 1"), page);
    header->setStyleSheet(headerStyle);
    header->setAlignment(Qt::AlignCenter);
    header->setGeometry(183, 34, 399, 25);

    auto *table = new QTableWidget(3, 3, page);
    table->setShowGrid(false);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));
    table->setGeometry(183, 59, 399, 65);
    const char *rows[][2] = {{"Mode", "Safe mode"}, {"Capacity", "931.50 GB"}, {"State", "Normal"}};
    // Column 0 stays empty and acts as a left margin, so the two texts go to columns 1 and 2.
    for (int r = 0; r < 3; ++r) {
        table->setRowHeight(r, 15);
        table->setItem(r, 1, new QTableWidgetItem(QString::fromLatin1(rows[r][0])));
        table->setItem(r, 2, new QTableWidgetItem(QString::fromLatin1(rows[r][1])));
    }
    // The widths add up to 395, which fits the table's 399 with room for its frame.
    table->setColumnWidth(0, 30);
    table->setColumnWidth(1, 150);
    table->setColumnWidth(2, 215);

    // The bars are 40 high and 45 apart, which leaves 5 between them. The number in each piece is
    // the volume, so disks 0 and 1 share a colour and disk 2 gets the next one.
    diskBar(page, 183, 130, 0, QStringLiteral("931.51 GB"),
            {{0, QStringLiteral("Safe mode\n931.50 GB")}, {-1, QStringLiteral("Unused")}});
    diskBar(page, 183, 175, 1, QStringLiteral("931.51 GB"),
            {{0, QStringLiteral("Safe mode\n931.50 GB")}, {-1, QStringLiteral("Unused")}});
    diskBar(page, 183, 220, 2, QStringLiteral("465.76 GB"),
            {{1, QStringLiteral("Performance\n465.75 GB")}});
    return grabShaped(window.get());
}

QImage configurationPage()
{
    auto window = mainWindowMock(1);
    QWidget *page = pageOf(window.get());
    pageTitle(QStringLiteral("Duovault Configuration"), page);
    const QFont boldFont(QStringLiteral("Verdana"), 9, QFont::Bold);
    const QFont smallFont(QStringLiteral("Verdana"), 8);

    auto *controller = new QLabel(QStringLiteral("Controller 1"), page);
    controller->setStyleSheet(headerStyle);
    controller->setAlignment(Qt::AlignCenter);
    controller->setFont(boldFont);
    controller->setGeometry(10, 38, 150, 25);

    // The boxes are mere frames. What appears inside them is a sibling on the page, not a child,
    // so the boxes must be made first for later widgets to stack above them.
    auto group = [page](const QString &title, const QRect &geometry) {
        auto *box = new QGroupBox(title, page);
        box->setAlignment(Qt::AlignHCenter);
        box->setGeometry(geometry);
    };
    group(QStringLiteral("Configure"), QRect(10, 68, 150, 288));
    group(QStringLiteral("Information"), QRect(175, 38, 408, 133));
    group(QStringLiteral("Status"), QRect(175, 174, 408, 182));

    QBitmap *modeMask = pixmaps.mask("Raid_mask.bmp");
    const char *modes[] = {"Raid0", "Backup", "JBOD", "NonRaid"};
    for (int k = 0; k < 4; ++k) {
        const QString name = QString::fromLatin1(modes[k]);
        auto *button = new ShapedButton(pixmaps.get(name + "_normal.bmp"),
                                        pixmaps.get(name + "_click.bmp"),
                                        pixmaps.get(name + "_rollover.bmp"), modeMask, k + 1, page);
        // The buttons stand 68 apart, at y 82, 150, 218 and 286, inside the "Configure" box that
        // spans 68 to 356.
        button->move(37, 82 + 68 * k);
        // Backup is shown pressed and JBOD hovered, so one picture covers three looks. The picture
        // and text in the "Information" box belong to the pressed mode and have to change with it.
        if (k == 1)
            button->setPressed(true);
        if (k == 2)
            hover(button);
    }

    auto *picture = new QLabel(page);
    picture->setPixmap(QPixmap(images + "Backup_normal.bmp"));
    picture->setGeometry(180, 71, 96, 67);
    auto *info = new QLabel(
        QStringLiteral("Safe mode allows one hard disk to back up the other hard disk "
                       "automatically. The special design can save your vital data even if one "
                       "hard disk damaged."),
        page);
    info->setFont(smallFont);
    info->setWordWrap(true);
    info->setGeometry(281, 43, 300, 123);

    auto *table = new QTableWidget(1, 4, page);
    table->verticalHeader()->hide();
    table->setHorizontalHeaderLabels({"No.", "Mode", "Capacity", "Disk No."});
    table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section {background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #616161, stop: 0.5 #505050, stop: 0.6 #434343, stop:1 #656565); color: white; "
        "border: 1px solid #6c6c6c; font-family: Verdana; font-size: 8pt;}"));
    table->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));
    // The sum is 396, just inside the table's width of 398.
    const int widths[] = {40, 120, 118, 118};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, widths[c]);
    const char *cells[] = {"1", "Safe mode", "931.50 GB", "0, 1"};
    for (int c = 0; c < 4; ++c)
        table->setItem(0, c, new QTableWidgetItem(QString::fromLatin1(cells[c])));
    table->setGeometry(180, 192, 398, 57);

    // The null text leaves the hatched piece blank, unlike on the information page.
    diskBar(page, 180, 260, 0, QStringLiteral("931.51 GB"),
            {{0, QStringLiteral("Safe mode\n931.50 GB")}, {-1, QString()}});
    diskBar(page, 180, 305, 1, QStringLiteral("931.51 GB"),
            {{0, QStringLiteral("Safe mode\n931.50 GB")}, {-1, QString()}});

    // An ampersand marks the shortcut letter and is not drawn as such. The buttons have gaps of 10
    // (311 + 144 = 455, then 465), and their lower edge, 369 + 22 = 391, is the page's height.
    const struct { const char *text; int x; int width; } buttons[] = {
        {"&Password", 311, 144}, {"&Apply", 465, 59}, {"&Cancel", 534, 59}};
    for (const auto &button : buttons) {
        auto *push = new QPushButton(QString::fromLatin1(button.text), page);
        push->setFont(boldFont);
        push->setGeometry(button.x, 369, button.width, 22);
    }
    return grabShaped(window.get());
}

QImage messageWindow(int type, const QString &text, bool centred)
{
    // `type` is one of the MessageWindow constants used in main(). The window has no parent and is
    // destroyed on return, after the grab has made its own copy.
    MessageWindow message(text, type, nullptr, true, centred);
    return onDesktop(grabShaped(&message));
}

// A row of pictures side by side on a light sheet, each with a caption.
QImage sheetOf(const QList<QPair<QString, QImage>> &pictures, const QColor &paper)
{
    // Starts with the left margin; each picture then adds its width, at least 80 to give the
    // caption room, and a gap of 16. Pictures 16 and 100 wide give 16 + 96 + 116 = 228.
    int width = 16;
    int height = 0;
    for (const auto &picture : pictures) {
        width += std::max(picture.second.width(), 80) + 16;
        height = std::max(height, picture.second.height());
    }
    // The extra 48 hold 12 above the pictures and the captions below, which run from height + 18
    // to height + 42.
    QImage sheet(width, height + 48, QImage::Format_ARGB32);
    sheet.fill(paper);
    QPainter painter(&sheet);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    // Chooses a caption colour that stands out: black on white or lightPaper, white on darkPaper.
    painter.setPen(paper.lightness() > 128 ? Qt::black : Qt::white);
    int x = 16;
    for (const auto &picture : pictures) {
        painter.drawImage(x, 12, picture.second);
        // The caption reaches 8 into the gap on either side, so neighbouring captions touch but do
        // not overlap. A picture narrower than 80 stays at the left of its slot while its caption
        // is centred on the slot.
        painter.drawText(QRect(x - 8, height + 18, std::max(picture.second.width(), 80) + 16, 24),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, picture.first);
        // Must be the same step as in the measuring loop above, or the last pictures would run off
        // the sheet.
        x += std::max(picture.second.width(), 80) + 16;
    }
    return sheet;
}

// Sheets one below the other.
QImage stacked(const QList<QImage> &rows)
{
    // The first pass measures, the second draws. Rows narrower than the widest are filled up with
    // white on the right.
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
    // The fast transformation repeats whole pixels instead of smoothing, so single pixels of the
    // artwork stay visible when enlarged.
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Each state of a skin button, as the button paints it.
QList<QPair<QString, QImage>> skinButtonStates(const QString &name, const QString &caption)
{
    QList<QPair<QString, QImage>> states;
    for (const char *state : {"normal", "rollover", "click"}) {
        // A new button for each state, so that a hover or press cannot carry over into the next
        // picture. "normal" matches neither test below and leaves the button as it was made.
        SkinButton button(pixmaps.get(name + "_normal.bmp"), pixmaps.get(name + "_click.bmp"),
                          pixmaps.get(name + "_rollover.bmp"), caption);
        button.resize(button.currentImage()->size());
        if (QLatin1String(state) == QLatin1String("rollover"))
            hover(&button);
        else if (QLatin1String(state) == QLatin1String("click"))
            button.slotPressed();
        states.append({name + " " + state, scaled(button.grab().toImage(), 2)});
    }
    return states;
}

QList<QPair<QString, QImage>> shapedButtonStates(const QString &name, const QString &mask)
{
    QList<QPair<QString, QImage>> states;
    for (const char *state : {"normal", "rollover", "click"}) {
        ShapedButton button(pixmaps.get(name + "_normal.bmp"), pixmaps.get(name + "_click.bmp"),
                            pixmaps.get(name + "_rollover.bmp"), pixmaps.mask(mask), 1, nullptr);
        if (QLatin1String(state) == QLatin1String("rollover"))
            hover(&button);
        else if (QLatin1String(state) == QLatin1String("click"))
            button.setPressed(true);
        // grabShaped() lets the sheet's paper show around the cut shape. Unlike in
        // skinButtonStates(), the picture keeps its real size.
        states.append({name + " " + state, grabShaped(&button)});
    }
    return states;
}

QImage buttonSheet()
{
    QList<QPair<QString, QImage>> row1;
    for (const char *name : {"mini", "close", "about"})
        row1 += skinButtonStates(QString::fromLatin1(name), QString());
    // These two buttons have blank artwork plus a caption, whereas the ones in the first row get
    // an empty caption.
    QList<QPair<QString, QImage>> row2 = skinButtonStates("button", "OK");
    row2 += skinButtonStates("Lbutton", "Password");
    QList<QPair<QString, QImage>> row3;
    for (const char *name : {"RaidST", "Config", "Event"})
        row3 += shapedButtonStates(QString::fromLatin1(name), "TabButton_mask.bmp");
    QList<QPair<QString, QImage>> row4;
    for (const char *name : {"Raid0", "Backup", "Raid1", "JBOD", "NonRaid"})
        row4 += shapedButtonStates(QString::fromLatin1(name), "Raid_mask.bmp");

    return stacked({sheetOf(row1, darkPaper), sheetOf(row2, Qt::white), sheetOf(row3, darkPaper),
                    sheetOf(row4, lightPaper)});
}

QImage chartSheet()
{
    // Lives on the stack, and the charts and labels made with new are its children, so they are
    // deleted with it on return.
    QWidget sheet;
    sheet.resize(760, 320);
    QPalette paper = sheet.palette();
    paper.setColor(QPalette::Window, lightPaper);
    sheet.setPalette(paper);
    // Smaller by 10 each way than the 130 by 70 that place() gives a chart, which leaves room for
    // the outline.
    const QRect box(0, 0, 120, 60);

    // Sets position and size, so the charts placed with it need no setGeometry() of their own. The
    // caption starts 2 below the chart.
    auto place = [&sheet](DiskChart *chart, int x, int y, const QString &caption) {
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
    rounded->setBrush(volumeBrush(0), false);
    rounded->setText("Rounded", false);
    place(rounded, 160, 10, "rounded rectangle, text");

    auto *ellipse = new DiskChart(unusedSpace, &sheet);
    ellipse->setShape(DiskChart::Ellipse, box, false);
    ellipse->setBrush(QBrush(QColor("yellowgreen"), Qt::Dense3Pattern), false);
    place(ellipse, 310, 10, "ellipse");

    auto *path = new DiskChart(unusedSpace, &sheet);
    QPainterPath arrow;
    // An arrow pointing right: the shaft lies between y 30 and 40, the head between 10 and 60,
    // with its tip at 115, 35. closeSubpath() draws the last edge back to the start.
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
    path->setBrush(volumeBrush(2), false);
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
    // Each start is the sum of the spans before it, and the spans make a full turn of 360. They
    // follow the legend: 465.75 of 931.51 GB is half, and 232.88 is a quarter.
    const int starts[] = {0, 180, 270};
    const int spans[] = {180, 90, 90};
    QBrush brushes[3];
    for (int i = 0; i < 3; ++i) {
        // The pie's centre is 95, 95, so the pale spot sits 20 above it. Beyond the radius of 90
        // the slice keeps its plain colour.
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
        // The gradient's centre stays at 95, 75 although this square is only 15 wide. Painted
        // unscaled, even its nearest corner is 100 away, past the radius of 90, so the square
        // shows the plain slice colour.
        legend->setBrush(brushes[i], false);
        legend->setGeometry(220, 175 + 20 * i, 15, 15);
        // The texts are picked by the same index as the brushes, so their order has to follow the
        // slices.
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
        // A missing icon gives a null image of width 0, which shows up on the sheet as a caption
        // with nothing above it.
        const QImage icon(images + name);
        actual.append({QString::fromLatin1(name), icon});
        // Icons 16 wide are enlarged to 64, the others to twice their size.
        large.append({QString::fromLatin1(name), scaled(icon, icon.width() == 16 ? 4 : 2)});
    }
    // The same icons appear on white and on dark paper, which shows how their transparent edges
    // blend with each.
    return stacked({sheetOf(actual, Qt::white), sheetOf(actual, darkPaper),
                    sheetOf(large, lightPaper)});
}

} // namespace

// Returns 0 when all pictures were written, 1 when the directory or a file could not be, and 2 for
// wrong usage.
int main(int argc, char **argv)
{
    // Has to precede the application object, which loads the platform plugin as it is made.
    // "offscreen" needs no display; a value already set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Read after the application is made, when Qt has taken out the options meant for itself, so
    // those do not count against the single argument allowed.
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: duovault-skin-preview OUTDIR\n");
        return 2;
    }
    QDir dir(args.at(1));
    // Creates missing parent directories too, and succeeds when the directory already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "duovault-skin-preview: cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }

    const QString report = QStringLiteral(
        "Disk unplugged!<br>The disk on the <font color=blue>SATA_E2 (port 1)</font> connector "
        "of Controller 1 has been removed.");
    // Each picture is made only when its turn comes, and the first failed save skips the rest.
    // Files written before it stay in place.
    bool ok = save(dir, "window-information.png", onDesktop(informationPage()))
              && save(dir, "window-configuration.png", onDesktop(configurationPage()))
              && save(dir, "message-information.png",
                      messageWindow(MessageWindow::Information,
                                    "<font color=blue>A new RAID is created.<br>Safe mode, "
                                    "931.50 GB on Controller 1.</font>",
                                    false))
              && save(dir, "message-warning.png",
                      messageWindow(MessageWindow::Warning,
                                    "<font color=#ff1493>" + report + "</font>", false))
              && save(dir, "message-error.png",
                      messageWindow(MessageWindow::Error,
                                    "<font color=red>RAID in broken mode!<br>Performance mode "
                                    "on Controller 1 has lost a disk.</font>",
                                    false))
              && save(dir, "message-about.png",
                      messageWindow(MessageWindow::About,
                                    "Duovault<br>Version 1.0<br><br>Management of PXR58N "
                                    "two-port SATA RAID controllers.",
                                    true))
              && save(dir, "buttons.png", buttonSheet())
              && save(dir, "disk-charts.png", chartSheet())
              && save(dir, "icons.png", iconSheet());
    // The functions above have destroyed their widgets by now and `app` still exists, which is the
    // only stretch in which the pixmaps can go.
    pixmaps.clear();
    return ok ? 0 : 1;
}
