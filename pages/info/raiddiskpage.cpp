/*
 * Builds a page with a tree of controllers, volumes and disks on the left and, on the right, a
 * table and charts for the selected item. Tree items carry a six-byte key; when the selection
 * changes, slotUpdateData stores that key in currentKey and hands it to updateInfoTable and
 * updateDiskChart, which use its bytes as indexes into the controllerBlocks snapshot.
 * slotRefreshGUIData must refill the snapshot before it rebuilds the tree from it. selectionEcho
 * marks a selection made by the code itself, so that the next change is displayed but not emitted
 * as SelectedTreeItemChanged.
 */
#include "raiddiskpage.h"

#include "diskchart.h"
#include "diskpiece.h"
#include "events.h"
#include "skinpixmaps.h"
#include "tables.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPixmap>
#include <QRadialGradient>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

const QString raidColumnHeaders[4] = {
    QStringLiteral("Mode"),
    QStringLiteral("Status"),
    QStringLiteral("Capacity"),
    QStringLiteral("Plugged Member(s)"),
};

const QString diskColumnHeaders[4] = {
    QStringLiteral("Model Name"),
    QStringLiteral("Serial Number"),
    QStringLiteral("Capacity"),
    QStringLiteral("Unused Space"),
};

namespace {

// The key bytes are, in order: kind, controller, volume, member, area, port. buildTree,
// selectTreeItem and the table and chart code all rely on this order.
constexpr int kKeySize = 6;
constexpr char kNone = kSelectNone;
constexpr int kRowHeight = 15;
constexpr int kLegendEntries = 3;

// Elements of a disk bar: the disk box, then the pieces.
constexpr int kBox = 0;
constexpr int kFirst = 1;
constexpr int kSecond = 2;
constexpr int kTrail = 3;
constexpr int kGap = 4;
constexpr int kElements = 5;

// Columns of a disk bar.
constexpr int kBoxLeft = 183;
constexpr int kFirstLeft = 288;
constexpr int kSecondLeft = 398;
constexpr int kSecondLeftAfterGap = 428;
constexpr int kBarHeight = 40;
constexpr int kSegmentWidth = 110;

// The position is the row on screen, not the port. Rows are 45 pixels apart and bars 40 high,
// which leaves 5 pixels between them; position 2 starts at y = 220.
int barTop(int position) { return 130 + 45 * position; }

// QRect built from two points includes both corners, so this is 180 by 180 pixels and leaves a
// margin of 5 on each side of the 190-pixel chart.
const QRect kPieRect(QPoint(5, 5), QPoint(184, 184));

// Fields that do not apply to a kind keep kNone. Two keys name the same item only if all six bytes
// agree, so callers must fill the same fields for the same kind.
QByteArray makeKey(int kind, int c, int b2 = kNone, int b3 = kNone, int b4 = kNone, int b5 = kNone)
{
    const char bytes[kKeySize] = {char(kind), char(c), char(b2), char(b3), char(b4), char(b5)};
    // The explicit length keeps zero bytes, such as controller 0 or volume 0, which would
    // otherwise end the array early.
    return QByteArray(bytes, kKeySize);
}

QByteArray keyOf(const QTreeWidgetItem *item)
{
    return item->data(0, Qt::UserRole).toByteArray();
}

// Byte i of a tree item's key, as the unsigned byte it carries.
int keyByte(const QTreeWidgetItem *item, int i)
{
    // The unsigned reading makes values of 128 and above compare equal to the uint8_t values used
    // elsewhere. A missing byte gives -1, which equals no byte value.
    const QByteArray key = keyOf(item);
    return i < key.size() ? uint8_t(key[i]) : -1;
}

QString ataText(const uint8_t *bytes, unsigned char length)
{
    QString text;
    raidApi.ataStringToQString(reinterpret_cast<const char *>(bytes), &text, length);
    return text;
}

QString capacity(uint32_t units)
{
    QString text;
    raidApi.capacityText(false, units, &text);
    return text;
}

QFont tableFont(bool bold)
{
    return QFont(QStringLiteral("Verdana"), 8, bold ? QFont::Bold : QFont::Normal, false);
}

// Display names of the codes a volume record carries; codes outside the
// tables name nothing.
QString levelName(const RAID_PORT &raid)
{
    // A volume of level RAID_LEVEL_SAFE is named by its size: with two or three members it keeps
    // its own name, with four or more it is shown as RAID_LEVEL_10.
    if (raid.level == RAID_LEVEL_SAFE && raid.memberCount > 3)
        return raidLevelNames[RAID_LEVEL_10];
    return raid.level < std::size(raidLevelNames) ? raidLevelNames[raid.level] : QString();
}

QString stateName(uint8_t state)
{
    return state < std::size(raidStateNames) ? raidStateNames[state] : QString();
}

// The text colour of a volume's state; invalid for the default colour.
QColor stateColour(uint8_t state)
{
    switch (state) {
    case RAID_STATE_BROKEN:
        return Qt::red;
    case RAID_STATE_DEGRADE:
        return Qt::magenta;
    case RAID_STATE_REBUILDING:
    case RAID_STATE_BACKUP:
        return Qt::darkGreen;
    case RAID_STATE_NORMAL:
        return Qt::blue;
    default:
        return QColor();
    }
}

QString stateIcon(uint8_t state)
{
    switch (state) {
    case RAID_STATE_BROKEN:
        return QStringLiteral(":/Images/AbnormalRaid.png");
    case RAID_STATE_DEGRADE:
    case RAID_STATE_REBUILDING:
    case RAID_STATE_NORMAL:
    case RAID_STATE_BACKUP:
        return QStringLiteral(":/Images/NormalRaid.png");
    default:
        return QString();
    }
}

bool isRebuildingState(uint8_t state)
{
    return state == RAID_STATE_REBUILDING || state == RAID_STATE_BACKUP;
}

// The members a volume record can name: its member count, at most five.
int memberCount(const RAID_PORT &raid)
{
    return std::min<int>(raid.memberCount, kMembers);
}

// Area 1 or 2 of the disk on a port, when it lies in a RAID volume: which
// volume and member hold it, and where.
struct AreaSpan {
    // The defaults describe an area outside any volume. Its size of 0 lets areasOf and the drawing
    // code do their sums without a special case.
    bool inRaid = false;
    int raid = 0;
    int member = 0;
    uint32_t start = 0;
    uint32_t size = 0;
};

AreaSpan areaOf(const CONTROLLER_INFO &info, int port, int area)
{
    AreaSpan span;
    // AreaInRaid vouches for the port, RAID and member indexes.
    if (!AreaInRaid(info, port, area))
        return span;
    const DISK_INFO &disk = info.ports[port];
    span.inRaid = true;
    // Areas are numbered 1 and 2 here, while the area field of a RAID_MEMBER is tested as 0 and 1
    // in drawRaidBars. Do not pass one where the other is expected.
    span.raid = area == 1 ? disk.area1RaidIndex : disk.area2RaidIndex;
    span.member = area == 1 ? disk.area1MemberIndex : disk.area2MemberIndex;
    const RAID_MEMBER &entry = info.raids[span.raid].members[span.member];
    span.start = entry.start;
    span.size = entry.size;
    return span;
}

struct DiskAreas {
    AreaSpan first;
    AreaSpan second;
};

// Both areas of the disk on `port`, cut to the disk.
DiskAreas areasOf(const CONTROLLER_INFO &info, int port)
{
    DiskAreas areas{areaOf(info, port, 1), areaOf(info, port, 2)};
    const uint32_t whole = info.ports[port].capacity;
    // The first area is taken to start at 0 and is cut before the second, because its resulting
    // size goes into the cut of the second. Reversing the two would pass on the uncut size.
    areas.first.size = pieceOnDisk(whole, 0, areas.first.size).size;
    const DiskPiece second = pieceOnDisk(whole, areas.second.start, areas.second.size,
                                         areas.first.inRaid ? areas.first.size : 0);
    areas.second.start = second.start;
    areas.second.size = second.size;
    return areas;
}

QBrush sliceBrush(int raid)
{
    // The bright spot lies about 20 pixels above the centre of kPieRect, in the same chart
    // coordinates. The volume index selects the colour, so it must be a valid index into
    // chartColors.
    QRadialGradient gradient(QPointF(95, 75), 90, QPointF(95, 75));
    gradient.setColorAt(0, QColor(QStringLiteral("cornsilk")));
    gradient.setColorAt(1, chartColors[raid]);
    return QBrush(gradient);
}

QBrush unusedBrush()
{
    return QBrush(QColor(QStringLiteral("yellowgreen")), Qt::Dense3Pattern);
}

// 170 pixels, or up to the page's right edge where that is wider: the longest
// legend ("Performance mode - " and a capacity of four digits or more) needs
// more than 170 pixels in most fonts.
int legendLabelWidth(int pageWidth)
{
    // 418 is the left edge of the labels and 4 the margin at the right. A page 700 wide gives 278;
    // one 580 wide would give 158 and so falls back to 170.
    return std::max(170, pageWidth - 418 - 4);
}

void showAt(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    widget->setVisible(true);
}

}  // namespace

// ---- construction ---------------------------------------------------------------

RaidDiskPage::RaidDiskPage(const QPixmap &background, unsigned char controller, unsigned char raid,
                           QWidget *parent)
    : QWidget(parent),
      background(&background),
      selectionEcho(true)
{
    // The page keeps a pointer to the caller's pixmap, not a copy, so the pixmap has to stay alive
    // for as long as that pointer is used.
    const int w = background.width();
    const int h = background.height();
    // The program's texts are Verdana; the charts' and the tree's inherit it.
    setFont(tableFont(false));

    // The clamp keeps the count within the controllerBlocks array, since snapshotOf and buildTree
    // use it as their only bound when indexing.
    if (raidApi.controllerPresent())
        controllerCount = std::clamp(raidApi.copyBlocks(controllerBlocks), 0, kMaxControllers);

    titleLabel = new QLabel(
        tr("<h3><font face=Verdana color=blue>%1 Information</font></h3>").arg(QStringLiteral("Duovault")),
        this);
    titleLabel->setGeometry(35, 8, 300, 24);
    titleLabel->setVisible(true);

    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setHeaderHidden(true);
    treeWidget->setColumnWidth(0, 290);
    treeWidget->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));
    treeWidget->setAnimated(true);
    // Connected before the tree is filled, so the first selection made by buildTree already fills
    // the table and the charts.
    connect(treeWidget, &QTreeWidget::itemSelectionChanged, this, &RaidDiskPage::slotUpdateData);

    splitterLabel = new QLabel(this);
    splitterLabel->setPixmap(skin::pixmap(QStringLiteral(":/Images/splitter.bmp")));
    splitterLabel->setGeometry(171, 34, 9, h - 58);

    tableTitleLabel = new QLabel(this);
    tableTitleLabel->setObjectName(QStringLiteral("tableTitleLabel"));
    tableTitleLabel->setTextFormat(Qt::PlainText);
    tableTitleLabel->setStyleSheet(QStringLiteral(
        "border: 2px solid white;border-radius: 4px;padding: 2px;color: white;background-color: "
        "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, stop: 0.5 #505050, stop: 0.6 #434343, "
        "stop:1 #656565);"));
    tableTitleLabel->setAlignment(Qt::AlignCenter);
    tableTitleLabel->setGeometry(183, 34, w - 210, 25);
    tableTitleLabel->setVisible(true);

    infoTable = new QTableWidget(0, 3, this);
    infoTable->setObjectName(QStringLiteral("infoTable"));
    infoTable->setShowGrid(false);
    infoTable->horizontalHeader()->setVisible(false);
    infoTable->verticalHeader()->setVisible(false);
    // Rows are 15 pixels high, below the style's usual minimum.
    infoTable->verticalHeader()->setMinimumSectionSize(kRowHeight);
    infoTable->setColumnWidth(0, 30);
    infoTable->setColumnWidth(1, 150);
    infoTable->setColumnWidth(2, 215);
    infoTable->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));

    // These are only starting places. The charts belong to a port, and the drawing methods move
    // them to the row and column needed each time; the object name joins both indexes, so port 2,
    // element 0 is "diskChart20".
    const int lefts[kElements] = {183, 288, 398, 508, 552};
    const int widths[kElements] = {100, 110, 110, 44, 30};
    for (int port = 0; port < kPorts; ++port)
        for (int e = 0; e < kElements; ++e) {
            DiskChart *chart = new DiskChart(unusedSpaceColor, this);
            chart->setObjectName(QStringLiteral("diskChart%1%2").arg(port).arg(e));
            chart->setGeometry(lefts[e], barTop(port), widths[e], kBarHeight);
            chart->setVisible(false);
            diskCharts[port][e] = chart;
        }

    pieChart = new DiskChart(unusedSpaceColor, this);
    pieChart->setObjectName(QStringLiteral("pieChart"));
    pieChart->setShape(DiskChart::Ellipse, kPieRect, false);
    pieChart->setBrush(unusedBrush(), false);
    pieChart->setGeometry(190, 150, 190, 190);
    pieChart->setVisible(false);

    for (int i = 0; i < kLegendEntries; ++i) {
        legendCharts[i] = new DiskChart(unusedSpaceColor, this);
        legendCharts[i]->setObjectName(QStringLiteral("legendChart%1").arg(i));
        // Corner points 0 and 14 are both included, which gives the 15 by 15 square that the
        // geometry below expects.
        legendCharts[i]->setShape(DiskChart::Rectangle, QRect(QPoint(0, 0), QPoint(14, 14)), false);
        legendCharts[i]->setBrush(unusedBrush(), false);
        legendCharts[i]->setGeometry(400, 155 + 20 * i, 15, 15);
        legendCharts[i]->setVisible(false);
        legendLabels[i] = new QLabel(this);
        legendLabels[i]->setObjectName(QStringLiteral("legendLabel%1").arg(i));
        legendLabels[i]->setTextFormat(Qt::PlainText);
        legendLabels[i]->setGeometry(418, 153 + 20 * i, legendLabelWidth(w), 20);
        legendLabels[i]->setVisible(false);
    }

    // A volume index outside the range means that no volume was asked for, and the controller
    // itself is selected instead.
    currentKey = raid < kRaids ? makeKey(SELECT_RAID, controller, raid) : makeKey(SELECT_CONTROLLER, controller);
    // buildTree takes the key by reference, and selecting an item makes slotUpdateData overwrite
    // currentKey during the call. The copy keeps the wanted key unchanged until the tree is
    // complete. The table and the charts must exist by now, because that slot fills them. As
    // selectionEcho starts out true, this first selection is not emitted.
    buildTree(QByteArray(currentKey), true, true);

    treeWidget->setGeometry(0, 34, 171, h - 58);
    treeWidget->setVisible(true);
    infoTable->setGeometry(183, 59, w - 210, 65);
    infoTable->setVisible(true);
}

// Creates no tree, table or charts, so the slots test treeWidget before they touch the page.
RaidDiskPage::RaidDiskPage(QWidget *parent)
    : QWidget(parent)
{
}

// The child widgets were given this page as their parent, so Qt deletes them together with it.
RaidDiskPage::~RaidDiskPage() = default;

// The result points into controllerBlocks, so the next refresh changes what it refers to; do not
// keep it across calls. A null result means that the index names no controller in the snapshot.
const CONTROLLER_INFO *RaidDiskPage::snapshotOf(int c) const
{
    if (c < 0 || c >= controllerCount)
        return nullptr;
    return &controllerBlocks[c].info;
}

// ---- tree and selection -------------------------------------------------------

void RaidDiskPage::buildTree(const QByteArray &key, bool announce, bool selectDefault)
{
    // With announce false, an item found again by its key is selected silently. The fallback
    // further down does not set selectionEcho, so a different item chosen because the old one is
    // gone is emitted, unless the flag was already set.
    treeWidget->clear();
    if (!raidApi.controllerPresent()) {
        showNoController();
        return;
    }

    bool found = false;
    for (int c = 0; c < controllerCount; ++c)
        addControllerItems(c, key, announce, &found);
    // found is true once an item with the full key has been selected. The rest applies only if
    // none was and the caller wants a default.
    treeWidget->expandAll();

    const int n = treeWidget->topLevelItemCount();
    if (!selectDefault || found || n == 0)
        return;
    // The old controller index, as the signed byte the key carries.
    const int wanted = key.size() > 1 ? static_cast<signed char>(key[1]) : 0;
    // An index past the end, or a single controller, leads to the first item: with n = 2, an old
    // index of 2 selects item 0. Otherwise the controller with the same index is sought, and
    // nothing is selected if there is none.
    if (wanted >= n || n == 1) {
        treeWidget->setCurrentItem(treeWidget->topLevelItem(0));
        return;
    }
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *item = treeWidget->topLevelItem(i);
        if (keyByte(item, 1) == uint8_t(key[1])) {
            treeWidget->setCurrentItem(item);
            return;
        }
    }
}

void RaidDiskPage::addControllerItems(int c, const QByteArray &key, bool announce, bool *found)
{
    const CONTROLLER_INFO &info = controllerBlocks[c].info;
    // A key of the wrong length becomes an empty one, which matches no item because item keys have
    // six bytes.
    const QByteArray wanted = key.size() == kKeySize ? key : QByteArray();

    // Makes an item; selects it when it is the first that carries the key.
    auto add = [&](QTreeWidgetItem *parent, const QString &text, const QString &icon, const QByteArray &itemKey) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, text);
        if (!icon.isEmpty())
            item->setIcon(0, QIcon(skin::pixmap(icon)));
        // The key has to be stored before setCurrentItem is called, because slotUpdateData runs
        // inside that call and reads it from the item.
        item->setData(0, Qt::UserRole, itemKey);
        if (parent)
            parent->addChild(item);
        else
            treeWidget->addTopLevelItem(item);
        // The item is already attached at this point, as setCurrentItem needs an item that belongs
        // to the tree. The flag must be set before the call, since the selection signal is handled
        // before it returns.
        if (!*found && itemKey == wanted) {
            if (!announce)
                selectionEcho = true;
            treeWidget->setCurrentItem(item);
            *found = true;
        }
        return item;
    };

    const QString disk = QStringLiteral(":/Images/NormalDisk.png");
    // Controllers are shown from 1 but keyed from 0, so "Controller 1" has controller byte 0.
    QTreeWidgetItem *controllerItem = add(nullptr, tr("Controller %1").arg(c + 1),
                                          QStringLiteral(":/Images/Controller.png"), makeKey(SELECT_CONTROLLER, c));

    for (int r = 0; r < kRaids; ++r) {
        const RAID_PORT &raid = info.raids[r];
        const QString name = ataText(raid.name, 40);
        // A volume that merely wraps one disk is shown as a disk directly under the controller.
        // Its key still holds the volume index, with member and area 0, so that it differs from
        // the key of a free disk on the same port.
        if (raid.valid == kSingleDiskVolume && raid.memberCount == 1) {
            const RAID_MEMBER &only = raid.members[0];
            // A member on a port the controller does not have names no disk.
            if (only.status != 0 && only.port < kPorts)
                add(controllerItem, tr("P%1 : %2").arg(QString::number(only.port), name), disk,
                    makeKey(SELECT_SINGLE_DISK, c, r, 0, 0, only.port));
            // Skips even when no item was added, so a single-disk volume never shows up as a
            // volume.
            continue;
        }
        if (raid.valid == 0)
            continue;

        QTreeWidgetItem *raidItem = add(controllerItem, tr("%1").arg(name), stateIcon(raid.state),
                                        makeKey(SELECT_RAID, c, r));
        const QColor colour = stateColour(raid.state);
        if (colour.isValid())
            raidItem->setForeground(0, colour);

        for (int m = 0; m < memberCount(raid); ++m) {
            const RAID_MEMBER &member = raid.members[m];
            // Absent members are left out without renumbering the rest: if member 1 of three is
            // missing, the tree shows M0 and M2. The port check also protects the lookup in
            // info.ports below.
            if (member.status == 0 || member.port >= kPorts)
                continue;
            add(raidItem, tr("M%1 : %2").arg(QString::number(m), ataText(info.ports[member.port].model, 40)),
                disk, makeKey(SELECT_MEMBER, c, r, m, member.area, member.port));
        }
    }

    // Free disks belong to no volume, so the volume, member and area bytes are all kNone and only
    // the port tells their keys apart.
    for (int p = 0; p < kPorts; ++p)
        if (info.ports[p].diskState == DISK_STATE_FREE)
            add(controllerItem, tr("P%1 : %2").arg(QString::number(p), ataText(info.ports[p].model, 40)), disk,
                makeKey(SELECT_FREE_DISK, c, kNone, kNone, kNone, p));
}

// Leaves currentKey as it is, so a later refresh can select the same item again once a controller
// is back.
void RaidDiskPage::showNoController()
{
    clearInfoTable();
    tableTitleLabel->setText(tr("Information"));
    tableTitleLabel->setFont(tableFont(true));
    infoTable->insertRow(0);
    infoTable->setRowHeight(0, kRowHeight);
    const QString texts[3] = {QString(), tr("No disks or RAID!"), QString()};
    for (int column = 0; column < 3; ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        if (column == 1)
            item->setForeground(QBrush(Qt::red));
        item->setFlags(Qt::NoItemFlags);
        infoTable->setItem(0, column, item);
    }
    hideCharts();
}

// Selects the item with this key without emitting SelectedTreeItemChanged. If no item matches, the
// selection and selectionEcho stay as they were.
void RaidDiskPage::selectTreeItem(const QByteArray &key)
{
    if (key.size() < kKeySize)
        return;
    const auto k = [&key](int i) { return int(uint8_t(key[i])); };
    auto choose = [this](QTreeWidgetItem *item) {
        selectionEcho = true;
        treeWidget->setCurrentItem(item);
    };
    // Compares member, area and port. The controller and volume bytes are checked on the way down
    // the tree, so a match here completes the search.
    auto tailMatches = [&](const QTreeWidgetItem *item) {
        return keyByte(item, 3) == k(3) && keyByte(item, 4) == k(4) && keyByte(item, 5) == k(5);
    };

    QTreeWidgetItem *controllerItem = nullptr;
    for (int i = 0; i < treeWidget->topLevelItemCount() && !controllerItem; ++i)
        if (keyByte(treeWidget->topLevelItem(i), 1) == k(1))
            controllerItem = treeWidget->topLevelItem(i);
    if (!controllerItem)
        return;
    if (k(0) == SELECT_CONTROLLER) {
        choose(controllerItem);
        return;
    }

    // Volumes, single disks and free disks sit directly below the controller, while members sit
    // one level deeper, below their volume.
    const bool directChild = k(0) == SELECT_RAID || k(0) == SELECT_SINGLE_DISK || k(0) == SELECT_FREE_DISK;
    for (int i = 0; i < controllerItem->childCount(); ++i) {
        QTreeWidgetItem *child = controllerItem->child(i);
        // The volume byte narrows the search: a member is sought only under its own volume, and a
        // free disk only among items whose volume byte is kNone.
        if (keyByte(child, 2) != k(2))
            continue;
        if (directChild) {
            if (tailMatches(child)) {
                choose(child);
                return;
            }
            continue;
        }
        for (int j = 0; j < child->childCount(); ++j)
            if (tailMatches(child->child(j))) {
                choose(child->child(j));
                return;
            }
    }
}

// Reacts to every change of selection, whether made by the user or by the code, and is the one
// place where currentKey follows the tree.
void RaidDiskPage::slotUpdateData()
{
    if (!treeWidget)
        return;
    const QList<QTreeWidgetItem *> selected = treeWidget->selectedItems();
    // Clearing the tree can also report a change, with nothing selected. Returning here keeps
    // currentKey and selectionEcho intact for the rebuild that follows.
    if (selected.isEmpty())
        return;
    const QByteArray key = keyOf(selected.first());
    currentKey = key.left(kKeySize);
    updateInfoTable(key);
    updateDiskChart(key);
    // The flag covers a single change: it is used up here, and the next selection is emitted again
    // unless the code sets it anew. This keeps a selection received from outside from being sent
    // straight back.
    if (selectionEcho)
        selectionEcho = false;
    else
        emit SelectedTreeItemChanged(currentKey);
}

void RaidDiskPage::slotRefreshGUIData(bool bNeedDefaultController)
{
    if (!treeWidget)
        return;
    // The snapshot has to be renewed first, because the tree, the table and the charts are all
    // filled from it.
    controllerCount = std::clamp(raidApi.copyBlocks(controllerBlocks), 0, kMaxControllers);
    buildTree(QByteArray(currentKey), false, bNeedDefaultController);
}

void RaidDiskPage::slotUpdateSelectedInfo(QByteArray currentItem)
{
    // The lock is held while selectTreeItem runs, including the slotUpdateData call that it
    // triggers. Code on that path must not lock pageMutex again unless the mutex is recursive.
    QMutexLocker hold(&pageMutex);
    if (!treeWidget || currentItem.size() < kKeySize)
        return;
    // A key that is already current must not go further. Selecting the current item again causes
    // no signal, so selectionEcho would stay set and swallow the user's next selection.
    if (currentKey.left(kKeySize) != currentItem.left(kKeySize))
        selectTreeItem(currentItem);
}

// ---- information table ----------------------------------------------------------

void RaidDiskPage::clearInfoTable()
{
    // clear() empties the cells but keeps the rows, so these are removed separately, from the last
    // to the first so that the remaining indexes stay valid.
    infoTable->clear();
    for (int row = infoTable->rowCount() - 1; row >= 0; --row)
        infoTable->removeRow(row);
}

namespace {

// A cell of the information table: normal font, the colour when valid, not
// selectable or enabled; column 0 centred.
void setCell(QTableWidget *table, int row, int column, const QString &text, const QColor &colour)
{
    auto *item = new QTableWidgetItem(text);
    if (column == 0)
        item->setTextAlignment(Qt::AlignCenter);
    item->setFont(tableFont(false));
    if (colour.isValid())
        item->setForeground(QBrush(colour));
    item->setFlags(Qt::NoItemFlags);
    // The table takes ownership of the item and deletes the one it replaces, so a cell can be set
    // repeatedly, as slotUpdateRebuildProgress does with the status.
    table->setItem(row, column, item);
}

int appendRow(QTableWidget *table)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, kRowHeight);
    return row;
}

}  // namespace

void RaidDiskPage::updateInfoTable(const QByteArray &key)
{
    // The unsigned cast turns negative kind bytes into large numbers, so one comparison rejects
    // them too. It relies on SELECT_FREE_DISK being the highest kind. A rejected key leaves the
    // table as it was.
    if (key.size() != kKeySize || uint8_t(key[0]) > SELECT_FREE_DISK)
        return;
    clearInfoTable();
    if (key[0] == SELECT_CONTROLLER)
        fillControllerTable(snapshotOf(uint8_t(key[1])));
    else
        fillItemTable(key);
}

void RaidDiskPage::fillControllerTable(const CONTROLLER_INFO *info)
{
    tableTitleLabel->setText(tr("Information"));
    tableTitleLabel->setFont(tableFont(true));
    if (!info)
        return;

    int n = 0;
    auto addLine = [&](const QString &name, uint32_t units) {
        const int row = appendRow(infoTable);
        setCell(infoTable, row, 0, tr("%1.").arg(n + 1), Qt::blue);
        setCell(infoTable, row, 1, name, Qt::blue);
        setCell(infoTable, row, 2, capacity(units), Qt::blue);
        ++n;
    };
    // Only volumes marked 1 are listed here. Disks that form a single-disk volume are added by the
    // next loop, under their model name and with the capacity of the disk.
    for (const RAID_PORT &raid : info->raids)
        if (raid.valid == 1)
            addLine(ataText(raid.name, 40), raid.capacity);
    for (const DISK_INFO &disk : info->ports) {
        // The order of the tests matters: the volume index is read only for a member disk whose
        // first area is in use, and is checked against kRaids before it is used as an index.
        const bool singleDisk = disk.diskState == DISK_STATE_MEMBER && disk.area1InUse != 0 &&
                                disk.area1RaidIndex < kRaids &&
                                info->raids[disk.area1RaidIndex].valid == kSingleDiskVolume;
        if (disk.diskState == DISK_STATE_FREE || singleDisk)
            addLine(ataText(disk.model, 40), disk.capacity);
    }
    if (n > 0) {
        infoTable->setColumnWidth(0, 30);
        infoTable->setColumnWidth(1, 170);
        infoTable->setColumnWidth(2, 170);
    }
}

void RaidDiskPage::fillItemTable(const QByteArray &key)
{
    const int kind = uint8_t(key[0]);
    const int c = uint8_t(key[1]);
    const int r = uint8_t(key[2]);
    const int p = uint8_t(key[5]);

    infoTable->setColumnWidth(0, 30);
    infoTable->setColumnWidth(1, 145);
    infoTable->setColumnWidth(2, 220);
    // The four numbered rows are made before any index is checked, so the table keeps its form
    // even when the values stay empty.
    for (int k = 0; k < 4; ++k) {
        appendRow(infoTable);
        setCell(infoTable, k, 0, tr("%1.").arg(k + 1), Qt::black);
    }
    if (kind == SELECT_NOTHING)
        return;

    tableTitleLabel->setText(tr("Information"));
    tableTitleLabel->setFont(tableFont(true));
    // Both header arrays have four entries in the order of the rows, so the values set below must
    // keep that order as well.
    const QString *headers = kind == SELECT_RAID ? raidColumnHeaders : diskColumnHeaders;
    for (int k = 0; k < 4; ++k)
        setCell(infoTable, k, 1, headers[k], Qt::black);

    // Indexes that name nothing in the snapshot leave the values empty.
    const CONTROLLER_INFO *info = snapshotOf(c);
    if (!info)
        return;

    if (kind == SELECT_RAID) {
        if (r >= kRaids)
            return;
        const RAID_PORT &raid = info->raids[r];
        QString state = stateName(raid.state);
        // The percentage is asked for at this moment rather than taken from the snapshot; a value
        // of 37 adds " (37%)" to the state name.
        if (isRebuildingState(raid.state))
            state += tr(" (%1%)").arg(raidApi.getRebuildPercent(c, uint8_t(r)));
        QStringList members;
        // Only members with status 1 are named, by their index in the volume: if members 0 and 2
        // of three qualify, the cell reads "0, 2".
        for (int m = 0; m < memberCount(raid); ++m)
            if (raid.members[m].status == 1)
                members << tr("%1").arg(m);
        setCell(infoTable, 0, 2, levelName(raid), Qt::blue);
        setCell(infoTable, 1, 2, state, stateColour(raid.state));
        setCell(infoTable, 2, 2, capacity(raid.capacity), Qt::blue);
        setCell(infoTable, 3, 2, members.join(QStringLiteral(", ")), Qt::blue);
        return;
    }

    if (p >= kPorts)
        return;
    const DISK_INFO &disk = info->ports[p];
    const uint32_t whole = disk.capacity;
    const bool backup = disk.backupFlag != 0;
    QString unused;
    if (kind == SELECT_MEMBER) {
        const uint32_t free = raidApi.freeSpaceOfDisk(info, uint8_t(p), nullptr, nullptr, nullptr, nullptr, nullptr);
        // The share is computed in 64 bits, because free times 100 exceeds 32 bits from 42,949,673
        // units upwards. It is rounded down: 250 free of 999 gives 25%.
        unused = capacity(free);
        // A disk of no capacity has no share to show.
        if (whole != 0)
            unused += tr(" (%1%)").arg(uint64_t(free) * 100 / whole);
    } else {
        // Free disks and single-disk volumes are both presented as entirely unused, in agreement
        // with drawFreeDiskPie.
        unused = capacity(whole) + QStringLiteral(" ( 100% )");
    }
    setCell(infoTable, 0, 2, ataText(disk.model, 40), Qt::blue);
    setCell(infoTable, 1, 2, ataText(disk.serial, 20), Qt::blue);
    setCell(infoTable, 2, 2, capacity(whole) + (backup ? QString() : QStringLiteral(" (Not support Backup)")),
            backup ? Qt::blue : Qt::red);
    setCell(infoTable, 3, 2, unused, Qt::blue);
}

void RaidDiskPage::slotUpdateRebuildProgress(unsigned char nControllerID, unsigned char nRaidPort,
                                             RAID_PORT *raidPortInfo)
{
    if (!raidPortInfo || nControllerID >= controllerCount || nRaidPort >= kRaids)
        return;
    RAID_PORT &raid = controllerBlocks[nControllerID].info.raids[nRaidPort];
    // The snapshot is updated even if another item is selected, so the new state appears when this
    // volume is next chosen.
    raid = *raidPortInfo;

    // The cell is changed only if this very volume is on display and still rebuilding or backing
    // up. The row count is checked because the status belongs in row 1, which must exist.
    if (!infoTable || currentKey.size() < 3 || currentKey[0] != SELECT_RAID ||
        uint8_t(currentKey[1]) != nControllerID || uint8_t(currentKey[2]) != nRaidPort ||
        !isRebuildingState(raid.state) || infoTable->rowCount() < 2)
        return;
    const QString text = tr("%1 (%2%)").arg(stateName(raid.state),
                                            QString::number(raidApi.getRebuildPercent(nControllerID, nRaidPort)));
    setCell(infoTable, 1, 2, text, Qt::darkGreen);
}

// ---- disk chart -------------------------------------------------------------------

void RaidDiskPage::hideCharts()
{
    // Charts are hidden and used again, never deleted, so they keep their earlier shape, brush and
    // pen. The drawing methods have to set whatever may differ from the previous use.
    for (auto &bar : diskCharts)
        for (DiskChart *chart : bar)
            chart->setVisible(false);
    pieChart->setVisible(false);
    for (int i = 0; i < kLegendEntries; ++i) {
        legendCharts[i]->setVisible(false);
        legendLabels[i]->setVisible(false);
    }
}

void RaidDiskPage::updateDiskChart(const QByteArray &key)
{
    if (key.size() != kKeySize || uint8_t(key[0]) > SELECT_FREE_DISK)
        return;
    // Everything is hidden before the indexes are checked, so a key that names nothing leaves an
    // empty area instead of the previous item's charts.
    hideCharts();
    const CONTROLLER_INFO *info = snapshotOf(uint8_t(key[1]));
    if (!info)
        return;
    const int r = uint8_t(key[2]);
    const int p = uint8_t(key[5]);
    switch (key[0]) {
    case SELECT_CONTROLLER:
        drawControllerBars(*info);
        break;
    case SELECT_RAID:
        if (r < kRaids)
            drawRaidBars(*info, r);
        break;
    case SELECT_MEMBER:
        if (p < kPorts)
            drawDiskPie(*info, p);
        break;
    case SELECT_SINGLE_DISK:
    case SELECT_FREE_DISK:
        if (p < kPorts)
            drawFreeDiskPie(*info, p);
        break;
    default:
        break;
    }
}

void RaidDiskPage::drawDiskBox(const CONTROLLER_INFO &info, int port, int position)
{
    DiskChart *chart = diskCharts[port][kBox];
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, 100, kBarHeight), false);
    chart->setBrush(diskBoxBrush(), false);
    chart->setPenColor(Qt::white, false);
    chart->setIconText(skin::pixmap(QStringLiteral(":/Images/NormalDisk.png")),
                       tr("Disk%1\n%2").arg(QString::number(port), capacity(info.ports[port].capacity)), false);
    showAt(chart, kBoxLeft, barTop(position), 100, kBarHeight);
}

// Draws one area in the colour of its volume, which is the colour the pie uses for it too. A thick
// dash-dotted red outline marks the volume selected in the tree.
void RaidDiskPage::drawSegment(const CONTROLLER_INFO &info, int port, int element, int left, int position,
                               int raid, int member, uint32_t size, bool selected)
{
    DiskChart *chart = diskCharts[port][element];
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, kSegmentWidth, kBarHeight), false);
    chart->setBrush(volumeBrush(chartColors[raid]), false);
    if (selected) {
        chart->setPenColor(QColor(QStringLiteral("darkred")), false);
        chart->setPen(3, Qt::DashDotLine, false);
    } else {
        chart->setPenColor(QColor(QStringLiteral("darkslateblue")), false);
        chart->setPen(2, Qt::SolidLine, false);
    }
    // Passing the three strings in one arg call fills the places in a single pass, so a percent
    // sign followed by a digit in a volume name is not taken for a placeholder.
    chart->setText(tr("%1\n(M%2) %3").arg(ataText(info.raids[raid].name, 40), QString::number(member), capacity(size)),
                   false);
    showAt(chart, left, barTop(position), kSegmentWidth, kBarHeight);
}

void RaidDiskPage::drawUnused(int port, int element, int left, int width, int position, uint32_t amount,
                              bool outlined)
{
    DiskChart *chart = diskCharts[port][element];
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, width, kBarHeight), false);
    chart->setBrush(unusedBrush(), false);
    // Pieces in kFirst and kSecond ask for an outline because the same chart may still have the
    // red pen of a selected segment. kGap and kTrail are never drawn as segments, so they have no
    // such pen to replace.
    if (outlined) {
        chart->setPenColor(QColor(QStringLiteral("darkslateblue")), false);
        chart->setPen(2, Qt::SolidLine, false);
    }
    chart->setText(tr("Unused\n%1").arg(capacity(amount)), false);
    showAt(chart, left, barTop(position), width, kBarHeight);
}

// After a first-area segment of size1 at 288, the second area starts at
// start2: a gap between them gets its own narrow piece. Returns where the
// second segment stands and how wide the trailing piece may be.
int RaidDiskPage::drawAfterFirstArea(int port, int position, uint32_t size1, uint32_t start2, int *trailWidth)
{
    // start2 must not be below size1, as the subtraction is unsigned and would wrap. With size1 =
    // 400 and start2 = 500 the gap is 100: it takes 30 pixels at 398, the second segment moves to
    // 428 and the trailing piece narrows to 44.
    const uint32_t gap = start2 - size1;
    if (gap == 0) {
        *trailWidth = 74;
        return kSecondLeft;
    }
    drawUnused(port, kGap, kSecondLeft, 30, position, gap, false);
    *trailWidth = 44;
    return kSecondLeftAfterGap;
}

void RaidDiskPage::drawTrail(int port, int position, int left, int width, uint32_t trail)
{
    if (trail != 0)
        drawUnused(port, kTrail, left, width, position, trail, false);
}

void RaidDiskPage::drawControllerBars(const CONTROLLER_INFO &info)
{
    DISK_LIST list;
    const int n = raidApi.listDisks(&info, &list);
    for (int position = 0; position < n; ++position) {
        // Charts are chosen by port but placed by position, so disks on ports 0 and 3 stand
        // directly below each other, at y = 130 and y = 175.
        const int q = list.portIndex[position];
        const DISK_INFO &disk = info.ports[q];
        const uint32_t whole = disk.capacity;
        const bool member = disk.diskState == DISK_STATE_MEMBER;
        const auto [first, second] = areasOf(info, q);

        drawDiskBox(info, q, position);
        if (member && first.inRaid && second.inRaid) {
            drawSegment(info, q, kFirst, kFirstLeft, position, first.raid, first.member, first.size, false);
            int trailWidth = 0;
            const int left = drawAfterFirstArea(q, position, first.size, second.start, &trailWidth);
            drawSegment(info, q, kSecond, left, position, second.raid, second.member, second.size, false);
            // What remains behind the second area: a disk of 1000 units whose second area starts
            // at 500 and takes 300 leaves 200. The sum relies on areasOf having cut both areas to
            // the disk.
            drawTrail(q, position, left + kSegmentWidth, trailWidth, whole - second.start - second.size);
        } else if (member && first.inRaid) {
            drawSegment(info, q, kFirst, kFirstLeft, position, first.raid, first.member, first.size, false);
            if (whole - first.size != 0)
                drawUnused(q, kSecond, kSecondLeft, 184, position, whole - first.size, true);
        } else if (member && second.inRaid) {
            // With only the second area in a volume, everything before it is free, so its start is
            // also the amount of unused space shown.
            drawUnused(q, kFirst, kFirstLeft, kSegmentWidth, position, second.start, true);
            drawSegment(info, q, kSecond, kSecondLeft, position, second.raid, second.member, second.size, false);
            drawTrail(q, position, 508, 74, whole - second.start - second.size);
        } else {
            drawUnused(q, kFirst, kFirstLeft, 294, position, whole, true);
        }
    }
}

// Draws one bar for each present member of the volume, and fills in the other volume that may
// share the disk so that the whole disk is accounted for.
void RaidDiskPage::drawRaidBars(const CONTROLLER_INFO &info, int raidIndex)
{
    const RAID_PORT &raid = info.raids[raidIndex];
    int position = 0;
    for (int k = 0; k < memberCount(raid); ++k) {
        const RAID_MEMBER &member = raid.members[k];
        const int q = member.port;
        // An absent member, or one on a port the controller does not have,
        // gets no bar and no position.
        if (member.status == 0 || q >= kPorts)
            continue;
        const uint32_t whole = info.ports[q].capacity;
        const auto [first, second] = areasOf(info, q);
        // A member in the second area is cut with the size of the first area in mind, just as
        // areasOf does, so both methods draw the same disk alike.
        const DiskPiece piece =
            pieceOnDisk(whole, member.start, member.size, member.area == 1 && first.inRaid ? first.size : 0);
        const uint32_t start = piece.start;
        const uint32_t size = piece.size;

        drawDiskBox(info, q, position);
        if (member.area == 0) {
            if (second.inRaid) {
                int trailWidth = 0;
                const int left = drawAfterFirstArea(q, position, size, second.start, &trailWidth);
                drawSegment(info, q, kSecond, left, position, second.raid, second.member, second.size, false);
                drawTrail(q, position, left + kSegmentWidth, trailWidth, whole - second.start - second.size);
            } else if (whole - size != 0) {
                drawUnused(q, kSecond, kSecondLeft, 184, position, whole - size, true);
            }
            drawSegment(info, q, kFirst, kFirstLeft, position, raidIndex, k, size, true);
        } else if (member.area == 1) {
            // Defaults for a member in the second area with nothing before it: it then stands in
            // the first column. The branches below move it right when another volume or free space
            // comes first.
            int left = kFirstLeft;
            int trailWidth = 74;
            if (first.inRaid) {
                drawSegment(info, q, kFirst, kFirstLeft, position, first.raid, first.member, first.size, false);
                // The start of the selected piece decides whether there is a gap, and the call
                // also replaces the default width of the trailing piece.
                left = drawAfterFirstArea(q, position, first.size, start, &trailWidth);
            } else if (start != 0) {
                drawUnused(q, kFirst, kFirstLeft, kSegmentWidth, position, start, true);
                left = kSecondLeft;
            }
            drawTrail(q, position, left + kSegmentWidth, trailWidth, whole - start - size);
            drawSegment(info, q, kSecond, left, position, raidIndex, k, size, true);
        }
        // Only drawn members advance the row, so absent ones leave no hole between the bars.
        ++position;
    }
}

// i must be below kLegendEntries. The label keeps the width it was given by the constructor, which
// depends on the width of the page.
void RaidDiskPage::showLegend(int i, const QBrush &brush, const QString &text)
{
    legendCharts[i]->setShape(DiskChart::Rectangle, QRect(0, 0, 15, 15), false);
    legendCharts[i]->setBrush(brush, false);
    showAt(legendCharts[i], 400, 155 + 20 * i, 15, 15);
    legendLabels[i]->setText(text);
    showAt(legendLabels[i], 418, 153 + 20 * i, legendLabels[i]->width(), 20);
}

void RaidDiskPage::drawDiskPie(const CONTROLLER_INFO &info, int port)
{
    const uint32_t whole = info.ports[port].capacity;
    const auto [first, second] = areasOf(info, port);
    // A disk of no capacity cannot be divided: no pie for it.
    if ((!first.inRaid && !second.inRaid) || whole == 0)
        return;

    // Whole degrees of the disk, rounded down.
    auto angle = [whole](uint32_t size) { return int(std::min<uint64_t>(uint64_t(size) * 360 / whole, 360)); };
    // Legends use the level name, not the volume's own name, so two volumes of the same level
    // differ only by colour and capacity.
    auto volumeText = [&](const AreaSpan &area) {
        return tr("%1 - %2").arg(levelName(info.raids[area.raid]), capacity(area.size));
    };
    auto unusedText = [this](uint32_t amount) { return tr("Disk(Unused) - %1").arg(capacity(amount)); };

    // Three slices are the most a disk can need: two areas and the unused rest. There are just as
    // many legend entries.
    int starts[3] = {};
    int spans[3] = {};
    QBrush brushes[3];
    QString legends[3];
    int count = 0;
    auto slice = [&](int start, int span, const QBrush &brush, const QString &legend) {
        starts[count] = start;
        spans[count] = span;
        brushes[count] = brush;
        legends[count] = legend;
        ++count;
    };

    // The check above ensures that at least one area lies in a volume. The pie starts with that
    // area whatever its place on the disk, and free space before, between or behind the areas is
    // added up into one slice.
    const AreaSpan &lead = first.inRaid ? first : second;
    const AreaSpan *next = first.inRaid && second.inRaid ? &second : nullptr;
    const uint32_t used = lead.size + (next ? next->size : 0);
    // Both areas together must fit on the disk, or this unsigned difference would wrap.
    const uint32_t rest = whole - used;
    const int a = angle(lead.size);
    if (!next) {
        // A full disk gets a single slice, so no empty unused slice or legend appears.
        if (whole == lead.size) {
            slice(0, 360, sliceBrush(lead.raid), volumeText(lead));
        } else {
            slice(0, a, sliceBrush(lead.raid), volumeText(lead));
            slice(a, 360 - a, unusedBrush(), unusedText(whole - lead.size));
        }
    } else if (rest == 0) {
        slice(0, a, sliceBrush(lead.raid), volumeText(lead));
        // The last slice takes what is left of the circle rather than its own rounded angle, so
        // rounding leaves no open wedge.
        slice(a, 360 - a, sliceBrush(next->raid), volumeText(*next));
    } else {
        const int b = angle(next->size);
        slice(0, a, sliceBrush(lead.raid), volumeText(lead));
        slice(a, b, sliceBrush(next->raid), volumeText(*next));
        // For 1000 units split into 333, 333 and 334, the first two slices get 119 degrees each
        // and the rest gets 122, which makes 360.
        slice(a + b, 360 - a - b, unusedBrush(), unusedText(rest));
    }

    pieChart->setShape(DiskChart::Pies, kPieRect, false);
    pieChart->setPies(starts, spans, brushes, count, false);
    showAt(pieChart, 190, 150, 190, 190);
    for (int i = 0; i < count; ++i)
        showLegend(i, brushes[i], legends[i]);
}

void RaidDiskPage::drawFreeDiskPie(const CONTROLLER_INFO &info, int port)
{
    // The same chart also serves drawDiskPie, which sets it to Pies, so the plain ellipse has to
    // be chosen again here.
    pieChart->setShape(DiskChart::Ellipse, kPieRect, false);
    pieChart->setBrush(unusedBrush(), false);
    showAt(pieChart, 190, 150, 190, 190);
    showLegend(0, unusedBrush(), tr("Disk(Unused) - %1").arg(capacity(info.ports[port].capacity)));
}
