// The Status box: the setup table and the bar of each disk, for the present
// setup or for a preview.
#include "configurationpage.h"

#include "diskchart.h"
#include "diskpiece.h"
#include "skinpixmaps.h"
#include "tables.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPixmap>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cstring>

namespace {

constexpr int kRowHeight = 29;
// The disk box starts at 180 and is 100 wide, so the pieces begin 5 to the right of its end.
constexpr int kBarLeft = 180;
constexpr int kPiecesLeft = 285;

QString capacityOf(uint32_t units)
{
    QString text;
    raidApi.capacityText(false, units, &text);
    return text;
}

// The display name of a level code; codes the tables do not know show as empty.
QString levelName(unsigned level)
{
    return level < 8 ? raidLevelNames[level] : QString();
}

// Enabled is the sole flag set, so a cell can be neither selected nor edited. The table takes
// ownership of the item when setItem is called.
QTableWidgetItem *cell(const QString &text, const QColor &colour)
{
    auto *item = new QTableWidgetItem(text);
    item->setFont(QFont(QStringLiteral("Verdana"), 8, QFont::Normal, false));
    item->setTextAlignment(Qt::AlignCenter);
    item->setForeground(colour);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// Column 0 keeps its 40; the callers' widths bring the total to 396 for a single row and to 378
// for two or more.
void setWidths(QTableWidget *table, int w1, int w2, int w3)
{
    table->setColumnWidth(0, 40);
    table->setColumnWidth(1, w1);
    table->setColumnWidth(2, w2);
    table->setColumnWidth(3, w3);
}

// `a` - `b`, 0 when a record contradicts itself and b is the larger.
// What is left of a disk of `capacity` after a piece at `start` of `size`.
uint32_t unitsAfter(uint32_t capacity, uint32_t start, uint32_t size)
{
    // Added in 64 bits, since a large start plus size could wrap in 32 and look small. Capacity
    // 100 with a piece at 60 of 50 gives 110 used, hence 0 left.
    const uint64_t used = uint64_t(start) + size;
    return capacity > used ? static_cast<uint32_t>(capacity - used) : 0;
}

QBrush unusedBrush()
{
    return QBrush(QColor(QStringLiteral("yellowgreen")), Qt::Dense3Pattern);
}

QBrush newVolumeBrush()
{
    return QBrush(Qt::red, Qt::Dense5Pattern);
}

// The RAID and member that area `area` (0 first, 1 second) of the disk on
// `port` belongs to: the RAID valid with more than one member, its member
// naming this port and area. Null when the area is in no such RAID.
const RAID_MEMBER *areaMember(const CONTROLLER_INFO &info, int port, int area, int *raidIndex)
{
    const DISK_INFO &disk = info.ports[port];
    const uint8_t inUse = area == 0 ? disk.area1InUse : disk.area2InUse;
    const uint8_t raid = area == 0 ? disk.area1RaidIndex : disk.area2RaidIndex;
    const uint8_t member = area == 0 ? disk.area1MemberIndex : disk.area2MemberIndex;
    // Both indices come from the disk's own record and are checked against the array limits before
    // they are used to look up the RAID and the member.
    if (disk.diskState != DISK_STATE_MEMBER || !inUse || raid >= kRaids || member >= kMembers)
        return nullptr;
    const RAID_PORT &r = info.raids[raid];
    if (r.valid != 1 || r.memberCount <= 1)
        return nullptr;
    const RAID_MEMBER &m = r.members[member];
    // The link must hold both ways: if the disk on port 1 claims member 0 but that member names
    // port 0, the area counts as in no RAID. The caller's index is written only past this point.
    if (m.port != port || m.area != area)
        return nullptr;
    *raidIndex = raid;
    return &m;
}

QString volumeName(const RAID_PORT &raid)
{
    QString name;
    raidApi.ataStringToQString(reinterpret_cast<const char *>(raid.name), &name, sizeof raid.name);
    return name;
}

}  // namespace

// Lists the present volumes, or builds newVolume for `level` and shows it as a single row. In a
// preview this must run before updateDiskCharts(), which draws from the newVolume left here.
// `level` plays no part for the present setup, and `normalMode` none in a preview.
void ConfigurationPage::fillSetupTable(bool currentSetup, unsigned char controller, int level, bool normalMode)
{
    // Removed from the last row up, so the numbers of the rows still to go do not shift.
    for (int row = setupTable->rowCount() - 1; row >= 0; --row)
        setupTable->removeRow(row);
    // Tested before `blocks` is indexed; the table is then left empty.
    if (controller >= kMaxControllers)
        return;
    const CONTROLLER_INFO &info = blocks[controller].info;

    if (currentSetup) {
        int i = 0;
        // Normal mode skips every record and so ends at the "No Setup!" row below.
        for (int j = 0; j < kRaids && !normalMode; ++j) {
            const RAID_PORT &raid = info.raids[j];
            // Passed-over records take no row number: if slot 0 is skipped, the volume in slot 1
            // is listed as "1.".
            if (raid.valid != 1 || raid.memberCount == 1)
                continue;
            const int members = std::min<int>(raid.memberCount, kMembers);
            QStringList disks;
            // Names just the members whose status is 1, so a two-disk volume with one other status
            // lists a single disk.
            for (int k = 0; k < members; ++k)
                if (raid.members[k].status == 1)
                    disks << tr("D%1").arg(raid.members[k].port);
            // The Safe level with more than three members is shown under the level 10 name: 4
            // members get that name, 2 keep the Safe one.
            const QString mode =
                raid.level == RAID_LEVEL_SAFE && raid.memberCount > 3 ? raidLevelNames[RAID_LEVEL_10] : levelName(raid.level);
            setupTable->insertRow(i);
            setupTable->setRowHeight(i, kRowHeight);
            setupTable->setItem(i, 0, cell(tr("%1.").arg(i + 1), Qt::black));
            setupTable->setItem(i, 1, cell(mode, Qt::black));
            setupTable->setItem(i, 2, cell(capacityOf(raid.capacity), Qt::black));
            setupTable->setItem(i, 3, cell(disks.join(QStringLiteral(", ")), Qt::black));
            ++i;
        }
        if (i == 1)
            setWidths(setupTable, 120, 118, 118);
        else if (i >= 2)
            setWidths(setupTable, 113, 113, 112);
        // Reached with no volume to list as well as in normal mode; the text goes into the mode
        // column and the other cells stay blank.
        if (i == 0) {
            setWidths(setupTable, 120, 118, 118);
            setupTable->insertRow(0);
            setupTable->setRowHeight(0, kRowHeight);
            setupTable->setItem(0, 0, cell(QString(), Qt::black));
            setupTable->setItem(0, 1, cell(tr("No Setup!"), Qt::black));
            setupTable->setItem(0, 2, cell(QString(), Qt::black));
            setupTable->setItem(0, 3, cell(QString(), Qt::black));
        }
        return;
    }

    // Cleared first, so a negative level, for which nothing is built, leaves a member count of 0
    // and updateDiskCharts() draws each disk as unused.
    std::memset(&newVolume, 0, sizeof newVolume);
    if (level < 0 || !raidApi.buildVolumeFromDisks(&info, static_cast<unsigned>(level), &newVolume, backupSupported))
        return;
    QStringList disks;
    // Disks are named in member order, the same index the bar shows as M0, M1 and so on.
    for (int k = 0; k < std::min<int>(newVolume.memberCount, kMembers); ++k)
        disks << tr("D%1").arg(newVolume.memberPort[k]);
    setWidths(setupTable, 120, 118, 118);
    setupTable->insertRow(0);
    setupTable->setRowHeight(0, kRowHeight);
    // Blue marks a preview row, black the present setup.
    setupTable->setItem(0, 0, cell(tr("%1.").arg(1), Qt::blue));
    setupTable->setItem(0, 1, cell(levelName(newVolume.level), Qt::blue));
    setupTable->setItem(0, 2, cell(capacityOf(newVolume.capacity), Qt::blue));
    setupTable->setItem(0, 3, cell(disks.join(QStringLiteral(", ")), Qt::blue));
}

// `row` picks the chart by port while `place` sets the height on the page: a lone disk on port 1
// uses chart row 1 but is drawn in the top place.
void ConfigurationPage::drawDiskBox(int row, int place, unsigned char port, uint32_t capacity)
{
    DiskChart *chart = diskCharts[row][0];
    // Places are 45 apart, a 40-high box and a gap of 5. With a page height of 475 the first top
    // is 200 + 102 = 302 and the second 347. drawPiece() uses the same formula, which keeps pieces
    // level with their disk box.
    const int top = (pageHeight - 75) / 2 + 102 + 45 * place;
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, 99, 39), false);
    chart->setBrush(diskBoxBrush(), false);
    chart->setPenColor(Qt::white, false);
    chart->setIconText(skin::pixmap(QStringLiteral(":/Images/NormalDisk.png")),
                       tr("Disk%1\n%2").arg(port).arg(capacityOf(capacity)), false);
    chart->setGeometry(kBarLeft, top, 100, 40);
    chart->show();
}

// Draws one piece at *x and moves *x on by its width, so calls must come in left-to-right order.
// `column` merely picks which chart object is used, not where it lands.
void ConfigurationPage::drawPiece(int row, int column, int place, int *x, int width, const QBrush &brush,
                                  const QString &text)
{
    DiskChart *chart = diskCharts[row][column];
    const int top = (pageHeight - 75) / 2 + 102 + 45 * place;
    chart->setShape(DiskChart::Rectangle, QRect(0, 0, width - 1, 39), false);
    chart->setBrush(brush, false);
    chart->setText(text, false);
    chart->setGeometry(*x, top, width, 40);
    chart->show();
    *x += width;
}

// Draws a box and a bar of pieces for each listed disk on port 0 or 1. Piece widths are fixed
// rather than to scale: they show the order, the labels give the sizes, and a bar filled to its
// end adds up to 294, as in 110 + 184 or 110 + 110 + 74.
void ConfigurationPage::updateDiskCharts(bool currentSetup, unsigned char controller, int, bool normalMode)
{
    // The number of pieces varies between calls, so all charts are hidden first; one left from the
    // last drawing would otherwise stay on the page.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            diskCharts[row][column]->hide();

    if (controller < kMaxControllers) {
        const CONTROLLER_INFO &info = blocks[controller].info;
        DISK_LIST list;
        const int n = std::min(raidApi.listDisks(&info, &list), 2);
        for (int p = 0; p < n; ++p) {
            const DISK_INFO &disk = list.disks[p];
            const uint8_t port = list.portIndex[p];
            if (port > 1)
                continue;  // only ports 0 and 1 have a chart row
            const int row = port;
            const uint32_t capacity = disk.capacity;
            drawDiskBox(row, p, port, capacity);
            int x = kPiecesLeft;
            auto volumeText = [&](const RAID_PORT &raid, int memberIndex, uint32_t size) {
                return tr("%1\n(M%2) %3").arg(volumeName(raid)).arg(memberIndex).arg(capacityOf(size));
            };
            auto unusedText = [&](uint32_t units) { return tr("Unused\n%1").arg(capacityOf(units)); };

            if (!currentSetup) {
                // Stays -1 when the new volume does not take this disk; otherwise it is the member
                // number shown after the M.
                int found = -1;
                for (int i = 0; i < std::min<int>(newVolume.memberCount, kMembers); ++i)
                    if (newVolume.memberPort[i] == port)
                        found = i;
                if (found < 0 || newVolume.memberArea[found] != 0) {
                    drawPiece(row, 1, p, &x, 294, unusedBrush(), unusedText(capacity));
                    continue;
                }
                const uint32_t size = pieceOnDisk(capacity, 0, newVolume.memberSize[found]).size;
                drawPiece(row, 1, p, &x, 110, newVolumeBrush(),
                          tr("%1\n(M%2) %3").arg(tr("New Volume")).arg(found).arg(capacityOf(size)));
                // With nothing left over no second piece is drawn, and the bar ends after the
                // volume.
                if (const uint32_t end = unitsLeft(capacity, size))
                    drawPiece(row, 2, p, &x, 184, unusedBrush(), unusedText(end));
                continue;
            }

            int r1 = 0, r2 = 0;
            // Normal mode leaves both null, so the whole disk is drawn as one unused piece. r1 and
            // r2 mean something only when the matching pointer is set.
            const RAID_MEMBER *m1 = normalMode ? nullptr : areaMember(info, port, 0, &r1);
            const RAID_MEMBER *m2 = normalMode ? nullptr : areaMember(info, port, 1, &r2);
            if (m1) {
                const uint32_t size1 = pieceOnDisk(capacity, 0, m1->size).size;
                drawPiece(row, 1, p, &x, 110, volumeBrush(chartColors[r1]),
                          volumeText(info.raids[r1], info.ports[port].area1MemberIndex, size1));
                if (m2) {
                    const DiskPiece second = pieceOnDisk(capacity, m2->start, m2->size, size1);
                    const uint32_t start2 = second.start;
                    const uint32_t size2 = second.size;
                    // The unused units between the end of the first piece and the start of the
                    // second: a first piece of 100 and a second starting at 120 leave 20.
                    const uint32_t gap = unitsLeft(start2, size1);
                    // The gap uses chart 4 though it lies between charts 1 and 2, as its position
                    // comes from x. Its 30 is taken from the last piece, 44 instead of 74, so 110
                    // + 30 + 110 + 44 is still 294.
                    if (gap != 0)
                        drawPiece(row, 4, p, &x, 30, unusedBrush(), unusedText(gap));
                    drawPiece(row, 2, p, &x, 110, volumeBrush(chartColors[r2]),
                              volumeText(info.raids[r2], info.ports[port].area2MemberIndex, size2));
                    if (const uint32_t end = unitsAfter(capacity, start2, size2))
                        drawPiece(row, 3, p, &x, gap != 0 ? 44 : 74, unusedBrush(), unusedText(end));
                } else if (const uint32_t end = unitsLeft(capacity, size1)) {
                    drawPiece(row, 2, p, &x, 184, unusedBrush(), unusedText(end));
                }
            } else if (m2) {
                const DiskPiece second = pieceOnDisk(capacity, m2->start, m2->size);
                const uint32_t start2 = second.start;
                const uint32_t size2 = second.size;
                // With the first area in no volume, everything before the second piece counts as
                // unused.
                drawPiece(row, 1, p, &x, 110, unusedBrush(), unusedText(start2));
                drawPiece(row, 2, p, &x, 110, volumeBrush(chartColors[r2]),
                          volumeText(info.raids[r2], info.ports[port].area2MemberIndex, size2));
                if (const uint32_t end = unitsAfter(capacity, start2, size2))
                    drawPiece(row, 3, p, &x, 74, unusedBrush(), unusedText(end));
            } else {
                drawPiece(row, 1, p, &x, 294, unusedBrush(), unusedText(capacity));
            }
        }
    }

    // The first call with the flag set just clears it and skips the repaint; later calls repaint
    // at once.
    if (initializing)
        initializing = 0;
    else
        repaint();
}
