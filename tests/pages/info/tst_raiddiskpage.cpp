// The RAID information page over the emulator's rig presets and over
// hand-built records: the tree and its keys, the selection exchange with the
// other pages, the information table, the disk graphics, and records that
// name what does not exist.
//
// With DUOVAULT_PAGE_SHOTS=<dir> the pictures test also saves what the page
// shows for every item of every case (run it under a real display to look
// at them).

#include "crkraidapi.h"
#include "devicelock.h"
#include "devicestate.h"
#include "diskchart.h"
#include "guards.h"
#include "osdrive.h"
#include "patience.h"
#include "presets.h"
#include "raiddiskpage.h"
#include "recordbuilder.h"
#include "rig.h"
#include "servicecontrollers.h"
#include "tables.h"

#include <QDir>
#include <QLabel>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <QScopeGuard>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Lets a whole controller record be a test data column, since QtTest carries row values as
// QVariant. It must stand outside the unnamed namespace and before the first
// addColumn<CONTROLLER_INFO>.
Q_DECLARE_METATYPE(CONTROLLER_INFO)

namespace {

using Records = std::vector<CONTROLLER_INFO>;

// Builds the six bytes that identify a tree item: kind, controller, volume, member, area, port,
// with 127 where a byte does not apply. The kinds are 1 controller, 2 volume, 3 member disk, 4
// disk of a single-disk volume, 5 free disk. For example 3,0,1,0,1,0 is member 0 of volume 1 on
// controller 0, lying in the second area of the disk on port 0.
QByteArray key(int k0, int k1, int k2 = 127, int k3 = 127, int k4 = 127, int k5 = 127)
{
    const char bytes[6] = {char(k0), char(k1), char(k2), char(k3), char(k4), char(k5)};
    // The length is given because keys contain zero bytes, at which a plain C string would end.
    return QByteArray(bytes, 6);
}

// Keys are compared as text so that a failed check prints readable numbers. The cast to unsigned
// keeps 200 from showing as -56 where char is signed.
QString keyText(const QByteArray &key)
{
    QStringList bytes;
    for (char b : key)
        bytes << QString::number(uint8_t(b));
    return bytes.join(QLatin1Char(','));
}

// Stores the texts of a record in the controller's byte order (each 16-bit
// word's bytes exchanged), so that they read back as the builder wrote them.
void toAtaOrder(uint8_t *field, size_t size)
{
    // "ABCD" becomes "BADC", and a second pass restores it. With an odd size the last byte has no
    // partner and stays in place.
    for (size_t i = 0; i + 1 < size; i += 2)
        std::swap(field[i], field[i + 1]);
}

// Works on a copy, so the caller's record keeps its readable order and can be used again.
CONTROLLER_INFO ataOrdered(CONTROLLER_INFO info)
{
    for (DISK_INFO &d : info.ports) {
        toAtaOrder(d.model, sizeof d.model);
        toAtaOrder(d.serial, sizeof d.serial);
    }
    for (RAID_PORT &r : info.raids)
        toAtaOrder(r.name, sizeof r.name);
    return info;
}

// A disk on port 0 and 1 each with two volumes: RAID 0 over their first
// areas, RAID 1 over their second areas starting at `start2`.
CONTROLLER_INFO twoAreaDisks(uint32_t capacity, uint32_t size1, uint32_t start2, uint32_t size2)
{
    // Sizes count 32 units to the GB throughout these tests: 1000 units show as 31.25 GB and 3200
    // as 100.00 GB.
    RecordBuilder b;
    b.disk(0, "A", capacity).disk(1, "B", capacity);
    // The pairs are port and area, in member order: {1, 0} is the first area of the disk on port
    // 1.
    b.raid(0, "First", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    b.raid(1, "Second", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    for (int m = 0; m < 2; ++m) {
        // The builder gives a member 1000 units from 0, so sizes, and the start of the second
        // area, are overwritten here.
        b.record().raids[0].members[m].size = size1;
        b.record().raids[1].members[m].start = start2;
        b.record().raids[1].members[m].size = size2;
    }
    return b.record();
}

}  // namespace

// The tests fill the controller service, build the page and read it back as text. usePreset()
// loads an emulated rig, useRecords() plants hand-built records; one of them has to run before
// makePage(), as the page shows what the service holds. Tests then drive the page through
// select(), which acts like a user, or through its slots, and compare treeLines(), tableRows(),
// visibleBars() and legends() with expected strings. A later change to the rig reaches the page
// after the service has been refreshed and the page's refresh slot called.
class RaidDiskPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeOverPresets_data();
    void treeOverPresets();
    void noControllerLeavesOnlyTheNotice();
    void firstKeyFollowsTheRaidByte_data();
    void firstKeyFollowsTheRaidByte();
    void treeOfHandBuiltRecords();
    void volumeItemsShowTheirState_data();
    void volumeItemsShowTheirState();

    void aSelectionForAnotherPageIsNotPublished();
    void aUsersClickIsPublishedOnce();
    void theCurrentKeyChangesNothing();
    void aMissingMemberSelectsNothing();
    void vanishedSelectionWithADefault_data();
    void vanishedSelectionWithADefault();
    void vanishedControllerWithoutADefault();
    void followsTheControllersChanges();

    void controllerTable_data();
    void controllerTable();
    void anEmptyControllerKeepsTheColumnWidths();
    void raidTable_data();
    void raidTable();
    void diskTable_data();
    void diskTable();
    void rebuildProgressFromTheRig();
    void rebuildProgressOfAVolumeNotShown();
    void rebuildProgressOutsideTheSnapshot();

    void chartBars_data();
    void chartBars();
    void chartLooks();
    void pieSlices_data();
    void pieSlices();

    void recordTextsArePlainText();
    void garbageRecordsRenderSafely();
    void membersLargerThanTheirDisks_data();
    void membersLargerThanTheirDisks();
    void keysOfAnotherShapeChangeNothing();
    void bareConstructorMakesAQuietPage();
    void pictures_data();
    void pictures();

private:
    void usePreset(const char *preset);
    void useRecords(const Records &records);
    void makePage(unsigned char controller = 0, unsigned char raid = 127);
    // The accessors find widgets by object name, so the names are part of what the tests require.
    // findChild() returns null for a name that no longer exists.
    QTreeWidget *tree() const { return page->findChild<QTreeWidget *>(QStringLiteral("treeWidget")); }
    QTableWidget *table() const { return page->findChild<QTableWidget *>(QStringLiteral("infoTable")); }
    QString tableTitle() const
    {
        return page->findChild<QLabel *>(QStringLiteral("tableTitleLabel"))->text();
    }
    // The two digits are port and element. Element 0 is the disk box; 1 to 4 are the pieces beside
    // it, used or unused, where 4 is the gap between two areas.
    DiskChart *bar(int port, int element) const
    {
        return page->findChild<DiskChart *>(QStringLiteral("diskChart%1%2").arg(port).arg(element));
    }
    DiskChart *pie() const { return page->findChild<DiskChart *>(QStringLiteral("pieChart")); }
    DiskChart *legendChart(int i) const
    {
        return page->findChild<DiskChart *>(QStringLiteral("legendChart%1").arg(i));
    }
    QLabel *legendLabel(int i) const { return page->findChild<QLabel *>(QStringLiteral("legendLabel%1").arg(i)); }

    QStringList treeLines() const;
    QList<QTreeWidgetItem *> allItems() const;
    QTreeWidgetItem *itemWithKey(const QByteArray &key) const;
    QByteArray selectedKey() const;
    void select(const QByteArray &key);
    QStringList tableRows() const;
    QColor cellColour(int row, int column) const;
    QStringList visibleBars() const;
    QStringList legends() const;
    int visibleCharts() const;

    QPixmap background;
    // Declared before the rig, whose files lie inside it, so that even default destruction removes
    // the rig first.
    std::unique_ptr<QTemporaryDir> dir;
    std::optional<emu::Rig> rig;
    // Owned by the test and deleted in cleanup(), except in pictures(), where a parent widget owns
    // it.
    RaidDiskPage *page = nullptr;
};

// ---- fixture --------------------------------------------------------------------------

void RaidDiskPageTest::initTestCase()
{
    // Loaded once for all tests. The page takes its size from this picture, and some expected
    // geometry is computed from it.
    background = QPixmap(QStringLiteral(":/Images/subpage_bg.bmp"));
    QVERIFY(!background.isNull());
}

// Runs before each data row, so every row starts with a fresh device layer and its own empty
// directory. The sleep hook does nothing, which lets the device code's waits pass at once.
void RaidDiskPageTest::init()
{
    ResetDeviceLayer();
    SetDeviceSleepHook([](int) {});
    dir = std::make_unique<QTemporaryDir>();
}

// Takes things down in reverse order of use: the page, then the service's records, then the hooks,
// then the rig and last the directory that holds its files.
void RaidDiskPageTest::cleanup()
{
    delete page;
    // Cleared because the next test may not build a page through makePage(), and deleting null is
    // harmless.
    page = nullptr;
    {
        // The count and the records belong together, so both change under one write lock. The
        // inner braces release it before the calls that follow.
        QWriteLocker hold(&blocksLock);
        raidApi.controllerCount = 0;
        std::memset(raidApi.blocks, 0, sizeof raidApi.blocks);
    }
    raidApi.setControllerPresent(false);
    SetDeviceSleepHook({});
    osdrive::setBackend(nullptr);
    rig.reset();
    dir.reset();
}

// Leaves the service holding the preset's controllers, ready for makePage().
void RaidDiskPageTest::usePreset(const char *preset)
{
    std::string error;
    auto made = emu::Rig::create(dir->path().toStdString() + "/rig", preset, &error);
    // The check must come before made is dereferenced, and it prints the reason the rig gave.
    QVERIFY2(made, error.c_str());
    rig.emplace(std::move(*made));
    // The rig has to be installed first, since preparing the service reads the controllers from
    // it.
    rig->install();
    PrepareControllerService(dir->path());
}

// The service holds exactly these records, behind an empty rig (so that the
// few questions the page asks a controller are answered with failures).
void RaidDiskPageTest::useRecords(const Records &records)
{
    std::string error;
    // An empty rig still has to be installed, so that questions about a controller, such as a
    // rebuild percentage, meet a failing emulator and not real drives.
    auto made = emu::Rig::createEmpty(dir->path().toStdString() + "/rig", &error);
    QVERIFY2(made, error.c_str());
    rig.emplace(std::move(*made));
    rig->install();
    Records ordered;
    for (const CONTROLLER_INFO &r : records)
        ordered.push_back(ataOrdered(r));
    // The records are planted directly, without a scan, which allows contents that no rig would
    // report.
    putServiceControllers(ordered);
    raidApi.setControllerPresent(!records.empty());
}

// The two bytes choose what is selected first. With the default raid of 127 no volume is meant,
// and the controller's own item is selected.
void RaidDiskPageTest::makePage(unsigned char controller, unsigned char raid)
{
    page = new RaidDiskPage(background, controller, raid, nullptr);
    // There is no parent to size the page, so it gets the size of its background by hand.
    page->resize(background.size());
}

// ---- reading the page -----------------------------------------------------------------

QList<QTreeWidgetItem *> RaidDiskPageTest::allItems() const
{
    QList<QTreeWidgetItem *> items;
    // The iterator visits a parent before its children, from top to bottom, so expected lists read
    // like the tree on screen.
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
        items << *it;
    return items;
}

// One line per item: indented by depth, its text and its key.
QStringList RaidDiskPageTest::treeLines() const
{
    QStringList lines;
    for (QTreeWidgetItem *item : allItems()) {
        // The depth becomes leading spaces: 0 for a controller, 1 for a volume, 2 for a member.
        int depth = 0;
        for (QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            ++depth;
        lines << QString(depth, QLatin1Char(' ')) + item->text(0) + QStringLiteral(" [") +
                     keyText(item->data(0, Qt::UserRole).toByteArray()) + QLatin1Char(']');
    }
    return lines;
}

// Returns the first match, or null, which several tests use to prove that an item is gone.
QTreeWidgetItem *RaidDiskPageTest::itemWithKey(const QByteArray &key) const
{
    for (QTreeWidgetItem *item : allItems())
        if (item->data(0, Qt::UserRole).toByteArray() == key)
            return item;
    return nullptr;
}

// Asks the tree what is highlighted. page->currentSelection() is the page's own record of it, and
// tests compare the two because they could drift apart.
QByteArray RaidDiskPageTest::selectedKey() const
{
    const auto selected = tree()->selectedItems();
    return selected.isEmpty() ? QByteArray() : selected.first()->data(0, Qt::UserRole).toByteArray();
}

// Selects an item as a user would (through the tree, not the page's slots).
void RaidDiskPageTest::select(const QByteArray &key)
{
    QTreeWidgetItem *item = itemWithKey(key);
    QVERIFY2(item, qPrintable(keyText(key)));
    // This raises the tree's own change signals, so the page handles it as a user's choice and
    // publishes it.
    tree()->setCurrentItem(item);
}

QStringList RaidDiskPageTest::tableRows() const
{
    QStringList rows;
    for (int r = 0; r < table()->rowCount(); ++r) {
        QStringList cells;
        // A cell without an item reads "-", while a cell with empty text reads as nothing, so the
        // two cannot be mixed up.
        for (int c = 0; c < 3; ++c)
            cells << (table()->item(r, c) ? table()->item(r, c)->text() : QStringLiteral("-"));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Returns an invalid QColor for a cell that was given no colour, which is what rows without a
// state colour expect.
QColor RaidDiskPageTest::cellColour(int row, int column) const
{
    const QVariant brush = table()->item(row, column)->data(Qt::ForegroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

// The visible pieces of the disk bars: "port.element left,top width: text".
QStringList RaidDiskPageTest::visibleBars() const
{
    QStringList out;
    // Pieces are listed by element number and not by position, so a gap, element 4, comes last
    // although it lies between elements 1 and 2.
    for (int p = 0; p < kPorts; ++p)
        for (int e = 0; e < 5; ++e) {
            const DiskChart *chart = bar(p, e);
            // isHidden() works although most tests never show the page; isVisible() would be false
            // for all the charts.
            if (chart->isHidden())
                continue;
            const QRect g = chart->geometry();
            // The chart text is inserted last, so a percent sign and digit in a volume's name is
            // not taken for a placeholder.
            out << QStringLiteral("%1.%2 %3,%4 %5: %6")
                       .arg(p)
                       .arg(e)
                       .arg(g.left())
                       .arg(g.top())
                       .arg(g.width())
                       .arg(chart->chartText().replace(QLatin1Char('\n'), QStringLiteral(" / ")));
        }
    return out;
}

QStringList RaidDiskPageTest::legends() const
{
    QStringList out;
    for (int i = 0; i < 3; ++i)
        if (!legendLabel(i)->isHidden())
            out << legendLabel(i)->text();
    return out;
}

// Counts charts and legend labels together, so 0 means that the whole graphics area is clear.
int RaidDiskPageTest::visibleCharts() const
{
    int n = 0;
    for (const DiskChart *chart : page->findChildren<DiskChart *>())
        n += !chart->isHidden();
    for (int i = 0; i < 3; ++i)
        n += !legendLabel(i)->isHidden();
    return n;
}

// ---- tree ---------------------------------------------------------------------------------

void RaidDiskPageTest::treeOverPresets_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("selected");  // after construction with controller 0, RAID 0

    // The page is asked for volume 0, which does not exist here, so the selection falls back to
    // the controller.
    QTest::newRow("free disks") << "free-pair"
                                << QStringList{"Controller 1 [1,0,127,127,127,127]",
                                               " P0 : TOSHIBA DT01ACA200 [5,0,127,127,127,0]",
                                               " P1 : ST2000DM008-2FR102 [5,0,127,127,127,1]"}
                                << key(1, 0);
    QTest::newRow("two-disk volume") << "safe-pair"
                                     << QStringList{"Controller 1 [1,0,127,127,127,127]",
                                                    " RAID 1 Volume [2,0,0,127,127,127]",
                                                    "  M0 : WDC WD10EZEX-08WN4A0 [3,0,0,0,0,0]",
                                                    "  M1 : ST1000DM010-2EP102 [3,0,0,1,0,1]"}
                                     << key(2, 0, 0);
    // A volume on one disk has no item of its own. Its disk appears directly under the controller
    // with kind 4, so the request for volume 0 again ends at the controller.
    QTest::newRow("single-disk volumes") << "normal-pair"
                                         << QStringList{"Controller 1 [1,0,127,127,127,127]",
                                                        " P0 : WDC WD5000AAKX-00ERMA0 [4,0,0,0,0,0]",
                                                        " P1 : ST500DM002-1BD142 [4,0,1,0,0,1]"}
                                         << key(1, 0);
    // Titles count controllers from 1 and keys from 0: "Controller 2" has the key 1,1.
    QTest::newRow("two controllers") << "two-controllers"
                                     << QStringList{"Controller 1 [1,0,127,127,127,127]",
                                                    " RAID 1 Volume [2,0,0,127,127,127]",
                                                    "  M0 : WDC WD10EZEX-08WN4A0 [3,0,0,0,0,0]",
                                                    "  M1 : ST1000DM010-2EP102 [3,0,0,1,0,1]",
                                                    "Controller 2 [1,1,127,127,127,127]",
                                                    " RAID 0 Volume [2,1,0,127,127,127]",
                                                    "  M0 : HGST HUS724020ALA640 [3,1,0,0,0,0]",
                                                    "  M1 : TOSHIBA DT01ACA200 [3,1,0,1,0,1]"}
                                     << key(2, 0, 0);
    // Disks outside any volume follow the volumes and are named by port, P2, not by member.
    QTest::newRow("volume and free disk") << "plain-beside"
                                          << QStringList{"Controller 1 [1,0,127,127,127,127]",
                                                         " RAID 1 Volume [2,0,0,127,127,127]",
                                                         "  M0 : WDC WD10EZEX-08WN4A0 [3,0,0,0,0,0]",
                                                         "  M1 : ST1000DM010-2EP102 [3,0,0,1,0,1]",
                                                         " P2 : ST2000DM008-2FR102 [5,0,127,127,127,2]"}
                                          << key(2, 0, 0);
}

void RaidDiskPageTest::treeOverPresets()
{
    QFETCH(QString, preset);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, selected);
    usePreset(qPrintable(preset));
    makePage(0, 0);
    QCOMPARE(treeLines(), lines);
    QCOMPARE(keyText(selectedKey()), keyText(selected));
    // The highlighted item and the page's own key must agree from the start.
    QCOMPARE(keyText(page->currentSelection()), keyText(selected));
    // Everything is expanded.
    for (QTreeWidgetItem *item : allItems())
        QVERIFY(item->childCount() == 0 || item->isExpanded());
}

void RaidDiskPageTest::noControllerLeavesOnlyTheNotice()
{
    usePreset("empty");
    makePage(0, 0);
    // The spy is attached after construction, so it sees only what the refresh below would
    // publish.
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    QCOMPARE(tree()->topLevelItemCount(), 0);
    // The notice is one ordinary row with its text in the middle cell and empty texts on both
    // sides.
    QCOMPARE(tableRows(), QStringList{"|No disks or RAID!|"});
    QCOMPARE(cellColour(0, 1), QColor(Qt::red));
    for (int c = 0; c < 3; ++c)
        QCOMPARE(table()->item(0, c)->flags(), Qt::NoItemFlags);
    QCOMPARE(tableTitle(), QStringLiteral("Information"));
    QCOMPARE(visibleCharts(), 0);

    // Even when asked to choose a default there is nothing to select, so the notice stays and no
    // key goes out.
    page->slotRefreshGUIData(true);
    QCOMPARE(tree()->topLevelItemCount(), 0);
    QCOMPARE(tableRows(), QStringList{"|No disks or RAID!|"});
    QCOMPARE(published.count(), 0);
}

// Volume indexes run from 0 to 4. 3 and 4 give a volume key; 5, 127 and 200 give the controller's
// key.
void RaidDiskPageTest::firstKeyFollowsTheRaidByte_data()
{
    QTest::addColumn<int>("raid");
    QTest::addColumn<QByteArray>("first");
    QTest::newRow("RAID 3") << 3 << key(2, 1, 3);
    QTest::newRow("RAID 4") << 4 << key(2, 1, 4);
    QTest::newRow("none") << 127 << key(1, 1);
    QTest::newRow("5") << 5 << key(1, 1);
    QTest::newRow("200") << 200 << key(1, 1);
}

void RaidDiskPageTest::firstKeyFollowsTheRaidByte()
{
    QFETCH(int, raid);
    QFETCH(QByteArray, first);
    usePreset("empty");  // nothing to select: the first key stays
    // Controller 1 does not exist either, yet it appears in the key: the first key is built from
    // the arguments alone.
    makePage(1, uint8_t(raid));
    QCOMPARE(keyText(page->currentSelection()), keyText(first));
}

void RaidDiskPageTest::treeOfHandBuiltRecords()
{
    RecordBuilder b;
    b.disk(0, "D0").disk(1, "D1").disk(2, "D2").disk(3, "D3").disk(4, "D4");
    // The item of a single-disk volume carries the volume's name, "P3 : Single", and not the
    // disk's model.
    b.raid(0, "Single", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{3, 0}}, kSingleDiskVolume);
    b.raid(1, "Gone", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{4, 0}}, kSingleDiskVolume);
    b.memberStatus(1, 0, 0);  // a single-disk volume whose disk is missing: no item
    // Three members with member 1 absent: the tree shows M0 and M2, so members keep their index
    // and are not renumbered.
    b.raid(2, "Grow", RAID_LEVEL_PERFORMANCE, RAID_STATE_EXPANSION, {{0, 0}, {1, 0}, {2, 0}});
    b.memberStatus(2, 1, 0);  // members that are not present: no item
    // The final 0 replaces the flags that mark a usable volume. The volume gets no item although
    // both of its disks are present.
    b.raid(3, "Invalid", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}}, 0);
    useRecords({b.record()});
    makePage(0, 127);
    QCOMPARE(treeLines(), (QStringList{"Controller 1 [1,0,127,127,127,127]",
                                       " P3 : Single [4,0,0,0,0,3]",
                                       " Grow [2,0,2,127,127,127]",
                                       "  M0 : MODEL D0 [3,0,2,0,0,0]",
                                       "  M2 : MODEL D2 [3,0,2,2,0,2]"}));
}

// Besides the unknown state 7, Expansion is the one state here without colour and icon.
void RaidDiskPageTest::volumeItemsShowTheirState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("icon");
    QTest::newRow("Broken") << 0 << QColor(Qt::red) << true;
    QTest::newRow("Degrade") << 1 << QColor(Qt::magenta) << true;
    QTest::newRow("Rebuilding") << 2 << QColor(Qt::darkGreen) << true;
    QTest::newRow("Normal") << 3 << QColor(Qt::blue) << true;
    QTest::newRow("Expansion") << 4 << QColor() << false;
    QTest::newRow("Backup") << 5 << QColor(Qt::darkGreen) << true;
    QTest::newRow("unknown 7") << 7 << QColor() << false;
}

void RaidDiskPageTest::volumeItemsShowTheirState()
{
    QFETCH(int, state);
    QFETCH(QColor, colour);
    QFETCH(bool, icon);
    RecordBuilder b;
    b.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_SAFE, uint8_t(state), {{0, 0}, {1, 0}});
    useRecords({b.record()});
    makePage();
    QTreeWidgetItem *item = itemWithKey(key(2, 0, 0));
    QVERIFY(item);
    const QVariant foreground = item->data(0, Qt::ForegroundRole);
    // A colour that was never set reads as an invalid QVariant and is compared as an invalid
    // QColor.
    QCOMPARE(foreground.isValid() ? foreground.value<QBrush>().color() : QColor(), colour);
    QCOMPARE(!item->icon(0).isNull(), icon);
    // The other states are checked for having an icon; Broken is also checked for the right
    // picture, drawn at the same size.
    if (state == RAID_STATE_BROKEN)
        QCOMPARE(item->icon(0).pixmap(32).toImage(),
                 QIcon(QStringLiteral(":/Images/AbnormalRaid.png")).pixmap(32).toImage());
}

// ---- selection --------------------------------------------------------------------------

void RaidDiskPageTest::aSelectionForAnotherPageIsNotPublished()
{
    usePreset("two-controllers");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    // One key of each level on the other controller, then a return to controller 0. Each step
    // really changes the selection, so a published echo would be counted.
    const QByteArray keys[] = {key(1, 1), key(2, 1, 0), key(3, 1, 0, 1, 0, 1), key(1, 0)};
    for (const QByteArray &k : keys) {
        page->slotUpdateSelectedInfo(k);
        QCOMPARE(keyText(selectedKey()), keyText(k));
        QCOMPARE(keyText(page->currentSelection()), keyText(k));
    }
    // slotUpdateSelectedInfo() selects in the tree, which raises the same signal as a click.
    // Publishing that would send the key back to the page it came from.
    QCOMPARE(published.count(), 0);
    // The echo was spent: the next selection of the user is published.
    select(key(2, 1, 0));
    // Had the page still been waiting to swallow an echo, this choice by the user would have been
    // lost.
    QCOMPARE(published.count(), 1);
}

// Uses a real mouse click, so the page must be on screen. The other tests change the current item
// in code.
void RaidDiskPageTest::aUsersClickIsPublishedOnce()
{
    usePreset("two-controllers");
    makePage(0, 0);
    page->show();
    AWAIT_EXPOSED(page);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    QTreeWidgetItem *member = itemWithKey(key(3, 1, 0, 1, 0, 1));
    // The row must lie inside the viewport before its rectangle is taken, or the click would miss
    // it.
    tree()->scrollToItem(member);
    const QRect row = tree()->visualItemRect(member);  // wider than the tree: click near its start
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
    // A click changes both the current item and the selection, and still one key may go out.
    QCOMPARE(published.count(), 1);
    QCOMPARE(keyText(published.at(0).at(0).toByteArray()), keyText(key(3, 1, 0, 1, 0, 1)));
    QCOMPARE(tableRows().at(0), QStringLiteral("1.|Model Name|TOSHIBA DT01ACA200"));
}

void RaidDiskPageTest::theCurrentKeyChangesNothing()
{
    usePreset("safe-pair");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    // The highlight is removed behind the page's back. If the page acted on a key it already
    // holds, the item would be highlighted again.
    tree()->clearSelection();
    page->slotUpdateSelectedInfo(key(2, 0, 0));
    QVERIFY(tree()->selectedItems().isEmpty());
    QCOMPARE(published.count(), 0);
}

// Keys of three kinds that match no item: the selection, the table and the pending echo state must
// stay as they were.
void RaidDiskPageTest::aMissingMemberSelectsNothing()
{
    usePreset("plain-beside");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    const QStringList before = tableRows();
    page->slotUpdateSelectedInfo(key(3, 0, 0, 4, 0, 4));  // no such member
    page->slotUpdateSelectedInfo(key(5, 0, 127, 127, 127, 3));  // no free disk there
    page->slotUpdateSelectedInfo(key(1, 3));  // no such controller
    QCOMPARE(keyText(selectedKey()), keyText(key(2, 0, 0)));
    QCOMPARE(tableRows(), before);
    QCOMPARE(published.count(), 0);
    // No echo was left pending by the misses.
    select(key(5, 0, 127, 127, 127, 2));
    // A miss changes nothing in the tree, so no signal follows it. Had the page prepared to
    // swallow one, it would have swallowed this choice.
    QCOMPARE(published.count(), 1);
}

void RaidDiskPageTest::vanishedSelectionWithADefault_data()
{
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<bool>("removeController");  // else unplug the disk of controller 1's member 0
    QTest::addColumn<QByteArray>("fallback");
    // The old controller index is not below the new count: controller item 0.
    QTest::newRow("controller gone") << key(1, 1) << true << key(1, 0);
    // The old controller is still there: its own item.
    QTest::newRow("member gone") << key(3, 1, 0, 0, 0, 0) << false << key(1, 1);
}

// A refresh that may choose a default publishes its choice, because the other pages would
// otherwise keep a key that no longer exists.
void RaidDiskPageTest::vanishedSelectionWithADefault()
{
    QFETCH(QByteArray, selected);
    QFETCH(bool, removeController);
    QFETCH(QByteArray, fallback);
    usePreset("two-controllers");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    select(selected);
    // The user's selection accounts for the first published key, so the fallback is expected as
    // the second.
    QCOMPARE(published.count(), 1);

    // Removing the last attachment leaves controller 0 in its slot. The other branch unplugs port
    // 0 of controller 1.
    if (removeController)
        QVERIFY(rig->edit([](emu::RigState &s) { s.attachments.pop_back(); }));
    else
        QVERIFY(rig->unplug(1, 0));
    raidApi.scanControllers();
    // The scan updates the service; the page keeps its old tree until this call.
    page->slotRefreshGUIData(true);
    QVERIFY(!itemWithKey(selected));
    QCOMPARE(keyText(selectedKey()), keyText(fallback));
    QCOMPARE(published.count(), 2);
    QCOMPARE(keyText(published.at(1).at(0).toByteArray()), keyText(fallback));
}

// The counterpart with no default allowed: nothing is highlighted, nothing is published, and the
// details stay until another key arrives.
void RaidDiskPageTest::vanishedControllerWithoutADefault()
{
    usePreset("two-controllers");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    select(key(1, 1));
    const QStringList shown = tableRows();
    QVERIFY(rig->edit([](emu::RigState &s) { s.attachments.pop_back(); }));
    raidApi.scanControllers();
    page->slotRefreshGUIData(false);
    QVERIFY(tree()->selectedItems().isEmpty());
    QCOMPARE(tableRows(), shown);  // the details keep what they showed
    QCOMPARE(published.count(), 1);
    // A later key from another page selects normally, without publishing.
    page->slotUpdateSelectedInfo(key(2, 0, 0));
    // Shows that the page recovers from having no selected item.
    QCOMPARE(keyText(selectedKey()), keyText(key(2, 0, 0)));
    QCOMPARE(published.count(), 1);
}

void RaidDiskPageTest::followsTheControllersChanges()
{
    usePreset("safe-pair");
    makePage(0, 0);
    QSignalSpy published(page, &RaidDiskPage::SelectedTreeItemChanged);
    QCOMPARE(tableRows().at(1), QStringLiteral("2.|Status|Normal"));
    // The arguments are controller, volume and member, here the second member of the first volume.
    QVERIFY(rig->fail(0, 0, 1));
    QVERIFY(raidApi.refreshController(0));
    // The refresh rebuilds the tree and selects the same key again; since the key has not changed,
    // it is not published.
    page->slotRefreshGUIData(false);
    // Still selected (silently), now degraded and without its missing member.
    QCOMPARE(keyText(selectedKey()), keyText(key(2, 0, 0)));
    QCOMPARE(tableRows().at(1), QStringLiteral("2.|Status|Degrade"));
    QCOMPARE(cellColour(1, 2), QColor(Qt::magenta));
    // The row lists the indexes of the members present and not their number: "0" means that member
    // 0 is there.
    QCOMPARE(tableRows().at(3), QStringLiteral("4.|Plugged Member(s)|0"));
    QCOMPARE(itemWithKey(key(2, 0, 0))->foreground(0).color(), QColor(Qt::magenta));
    QVERIFY(!itemWithKey(key(3, 0, 0, 1, 0, 1)));
    // One bar: the disk box, its segment and the one unit the volume leaves.
    QCOMPARE(visibleBars(), (QStringList{"0.0 183,130 100: Disk0 / 931.50 GB",
                                         "0.1 288,130 110: RAID 1 Volume / (M0) 931.47 GB",
                                         "0.2 398,130 184: Unused / 0.03 GB"}));
    // The disk is 931.50 GB and the volume's part 931.47 GB; the one unit left is 1/32 GB, shown
    // as 0.03 GB. None of these changes counts as a new selection.
    QCOMPARE(published.count(), 0);
}

// ---- information table ------------------------------------------------------------------

void RaidDiskPageTest::controllerTable_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QStringList>("rows");
    // A volume takes one row for its members together, and free disks follow with their own
    // capacity.
    QTest::newRow("volume and free disk") << "plain-beside"
                                          << QStringList{"1.|RAID 1 Volume|931.47 GB",
                                                         "2.|ST2000DM008-2FR102|1863.00 GB"};
    // Here too single-disk volumes are listed as the disks they lie on.
    QTest::newRow("single-disk volumes are disks")
        << "normal-pair" << QStringList{"1.|WDC WD5000AAKX-00ERMA0|465.75 GB", "2.|ST500DM002-1BD142|465.75 GB"};
    QTest::newRow("free disks") << "free-pair"
                                << QStringList{"1.|TOSHIBA DT01ACA200|1863.00 GB", "2.|ST2000DM008-2FR102|1863.00 GB"};
}

void RaidDiskPageTest::controllerTable()
{
    QFETCH(QString, preset);
    QFETCH(QStringList, rows);
    usePreset(qPrintable(preset));
    makePage(0, 127);
    QCOMPARE(keyText(selectedKey()), keyText(key(1, 0)));
    QCOMPARE(tableTitle(), QStringLiteral("Information"));
    // The title must be bold in addition to having the right text.
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("tableTitleLabel"))->font().bold());
    QCOMPARE(tableRows(), rows);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(cellColour(r, c), QColor(Qt::blue));
            QCOMPARE(table()->item(r, c)->flags(), Qt::NoItemFlags);
            QCOMPARE(table()->rowHeight(r), 15);
        }
    QCOMPARE(table()->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
    // The controller view uses equal columns of 170, while the volume view uses 145 and 220, so
    // each change of view has to set the widths.
    QCOMPARE(table()->columnWidth(1), 170);
    QCOMPARE(table()->columnWidth(2), 170);
}

// The page starts on a volume of controller 1 and moves to a controller without disks. With no
// rows to show, the widths of 145 and 220 from the volume view stay instead of becoming 170.
void RaidDiskPageTest::anEmptyControllerKeepsTheColumnWidths()
{
    RecordBuilder empty;
    RecordBuilder full;
    full.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    useRecords({empty.record(), full.record()});
    makePage(1, 0);
    QCOMPARE(table()->columnWidth(1), 145);
    select(key(1, 0));
    QCOMPARE(tableRows(), QStringList());
    QCOMPARE(tableTitle(), QStringLiteral("Information"));
    QCOMPARE(table()->columnWidth(1), 145);
    QCOMPARE(table()->columnWidth(2), 220);
    QCOMPARE(visibleCharts(), 0);
}

void RaidDiskPageTest::raidTable_data()
{
    QTest::addColumn<CONTROLLER_INFO>("record");
    QTest::addColumn<QStringList>("values");  // column 2 of the four rows
    QTest::addColumn<QColor>("stateColour");

    // Five disks are present whatever the members are, so a row may use any port. The builder
    // itself is returned, which lets a row alter statuses before taking the record.
    auto volume = [](uint8_t level, uint8_t state, std::initializer_list<std::pair<int, int>> members) {
        RecordBuilder b;
        for (int p = 0; p < 5; ++p)
            b.disk(p, "D" + std::to_string(p));
        b.raid(0, "V", level, state, members);
        return b;
    };
    // These volumes come to 31.25 GB a member, in Safe mode as well: 62.50 GB for two, 93.75 for
    // three, 125.00 for four.
    QTest::newRow("Safe, two members") << volume(RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}}).record()
                                       << QStringList{"Safe mode", "Normal", "62.50 GB", "0, 1"} << QColor(Qt::blue);
    QTest::newRow("Safe, four members is RAID 10")
        << volume(RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}).record()
        << QStringList{"RAID 10", "Normal", "125.00 GB", "0, 1, 2, 3"} << QColor(Qt::blue);
    // The records sit behind an empty rig, so the percentage cannot be read and shows as -1.
    QTest::newRow("rebuilding, percentage unreadable")
        << volume(RAID_LEVEL_SAFE, RAID_STATE_REBUILDING, {{0, 0}, {1, 0}}).record()
        << QStringList{"Safe mode", "Rebuilding (-1%)", "62.50 GB", "0, 1"} << QColor(Qt::darkGreen);
    QTest::newRow("backup") << volume(RAID_LEVEL_SAFE, RAID_STATE_BACKUP, {{0, 0}, {1, 0}}).record()
                            << QStringList{"Safe mode", "Backup (-1%)", "62.50 GB", "0, 1"} << QColor(Qt::darkGreen);
    QTest::newRow("broken") << volume(RAID_LEVEL_PERFORMANCE, RAID_STATE_BROKEN, {{0, 0}, {1, 0}}).record()
                            << QStringList{"Performance mode", "Broken", "62.50 GB", "0, 1"} << QColor(Qt::red);
    QTest::newRow("expansion has no colour")
        << volume(RAID_LEVEL_BIG, RAID_STATE_EXPANSION, {{0, 0}, {1, 0}}).record()
        << QStringList{"Big mode", "Expansion", "62.50 GB", "0, 1"} << QColor();
    // The members lie on ports 4, 2 and 3, yet the last row says "0, 1": it lists member indexes,
    // and member 2 with status 2 does not count as plugged.
    QTest::newRow("member indexes, not ports")
        << volume(RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{4, 0}, {2, 0}, {3, 0}}).memberStatus(0, 2, 2).record()
        << QStringList{"Performance mode", "Normal", "93.75 GB", "0, 1"} << QColor(Qt::blue);
    // The capacity stays at 62.50 GB although no member is there.
    QTest::newRow("no member present") << volume(RAID_LEVEL_SAFE, RAID_STATE_BROKEN, {{0, 0}, {1, 0}})
                                              .memberStatus(0, 0, 0)
                                              .memberStatus(0, 1, 0)
                                              .record()
                                       << QStringList{"Safe mode", "Broken", "62.50 GB", ""} << QColor(Qt::red);
    RecordBuilder garbage = volume(9, 7, {{0, 0}, {1, 0}});
    // Nine is more than the record has room for. The page must stop at the stored members and list
    // 0 and 1.
    garbage.record().raids[0].memberCount = 9;
    QTest::newRow("level 9, state 7, nine members")
        << garbage.record() << QStringList{"", "", "62.50 GB", "0, 1"} << QColor();
}

void RaidDiskPageTest::raidTable()
{
    QFETCH(CONTROLLER_INFO, record);
    QFETCH(QStringList, values);
    QFETCH(QColor, stateColour);
    useRecords({record});
    makePage(0, 0);
    QCOMPARE(keyText(selectedKey()), keyText(key(2, 0, 0)));
    QStringList expected;
    for (int k = 0; k < 4; ++k)
        expected << QStringLiteral("%1.|%2|%3").arg(k + 1).arg(raidColumnHeaders[k], values[k]);
    // The expected rows take their captions from the same header table as the program, so this
    // test checks the values and their order and not the wording of the captions.
    QCOMPARE(tableRows(), expected);
    // The state is the one value whose colour varies; the other three stay blue in every row.
    QCOMPARE(cellColour(1, 2), stateColour);
    for (int k : {0, 2, 3})
        QCOMPARE(cellColour(k, 2), QColor(Qt::blue));
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(cellColour(k, 0), QColor(Qt::black));
        QCOMPARE(cellColour(k, 1), QColor(Qt::black));
    }
    QCOMPARE(table()->columnWidth(0), 30);
    QCOMPARE(table()->columnWidth(1), 145);
    QCOMPARE(table()->columnWidth(2), 220);
}

void RaidDiskPageTest::diskTable_data()
{
    QTest::addColumn<CONTROLLER_INFO>("record");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QColor>("capacityColour");

    RecordBuilder member;
    // Disk A has 4000 units and disk B 3200, with 1000 used on each. A leaves 3000, 93.75 GB or
    // 75%. B leaves 2200, 68.75 GB; its 68.75% is shown as 68%, cut and not rounded.
    member.disk(0, "A", 4000).disk(1, "B", 3200).raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // Only disk B has the backup flag, so A's capacity gets the note and the red colour within the
    // same record.
    member.backupDisk(1);
    QTest::newRow("member without backup flag")
        << member.record() << key(3, 0, 0, 0, 0, 0)
        << QStringList{"MODEL A", "A", "125.00 GB (Not support Backup)", "93.75 GB (75%)"} << QColor(Qt::red);
    QTest::newRow("member with backup flag")
        << member.record() << key(3, 0, 0, 1, 0, 1)
        << QStringList{"MODEL B", "B", "100.00 GB", "68.75 GB (68%)"} << QColor(Qt::blue);

    RecordBuilder loose;
    // A free disk is unused as a whole, and its percentage is written with spaces, "( 100% )",
    // unlike a member's "(75%)".
    loose.disk(2, "F", 3200).backupDisk(2);
    loose.disk(3, "S", 1600).raid(0, "S", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{3, 0}}, kSingleDiskVolume);
    QTest::newRow("free disk") << loose.record() << key(5, 0, 127, 127, 127, 2)
                               << QStringList{"MODEL F", "F", "100.00 GB", "100.00 GB ( 100% )"} << QColor(Qt::blue);
    // The disk of a single-disk volume is also reported as entirely unused, 50.00 GB, although the
    // volume lies on it.
    QTest::newRow("single-disk volume's disk")
        << loose.record() << key(4, 0, 0, 0, 0, 3)
        << QStringList{"MODEL S", "S", "50.00 GB (Not support Backup)", "50.00 GB ( 100% )"} << QColor(Qt::red);

    RecordBuilder empty;
    // The disk has no capacity but a member of 1000 units. The unused amount must not go below
    // zero and wrap around, and no percentage is shown, as there is nothing to divide by.
    empty.disk(0, "Z", 0).disk(1, "Y").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    QTest::newRow("member of no capacity") << empty.record() << key(3, 0, 0, 0, 0, 0)
                                           << QStringList{"MODEL Z", "Z", "0.00 GB (Not support Backup)", "0.00 GB"}
                                           << QColor(Qt::red);
}

void RaidDiskPageTest::diskTable()
{
    QFETCH(CONTROLLER_INFO, record);
    QFETCH(QByteArray, item);
    QFETCH(QStringList, values);
    QFETCH(QColor, capacityColour);
    useRecords({record});
    // The page starts on the controller, so the selection that follows really fills the table
    // anew.
    makePage();
    select(item);
    QStringList expected;
    for (int k = 0; k < 4; ++k)
        expected << QStringLiteral("%1.|%2|%3").arg(k + 1).arg(diskColumnHeaders[k], values[k]);
    QCOMPARE(tableRows(), expected);
    QCOMPARE(cellColour(2, 2), capacityColour);
    for (int k : {0, 1, 3})
        QCOMPARE(cellColour(k, 2), QColor(Qt::blue));
    QCOMPARE(tableTitle(), QStringLiteral("Information"));
}

void RaidDiskPageTest::rebuildProgressFromTheRig()
{
    usePreset("safe-pair");
    QVERIFY(rig->fail(0, 0, 1));
    QVERIFY(rig->restore(0, 0, 1));
    // A member has to fail and be restored before the rig can show its volume as rebuilding; the
    // last argument is the percentage.
    QVERIFY(rig->rebuild(0, 0, 30));
    // The page is built afterwards, so it must read the new state from a refreshed service.
    QVERIFY(raidApi.refreshController(0));
    makePage(0, 0);
    QCOMPARE(tableRows().at(1), QStringLiteral("2.|Status|Rebuilding (30%)"));

    // The monitor's progress refresh: the page's copy and the state line follow.
    QVERIFY(rig->rebuild(0, 0, 60));
    // getAllRaidInfo() fills one record per volume, so the array needs kRaids entries.
    RAID_PORT records[kRaids];
    QVERIFY(raidApi.getAllRaidInfo(0, records));
    // The slot works without a refresh of the tree: the record for controller 0, volume 0 is
    // handed over and the state row is rewritten in place.
    page->slotUpdateRebuildProgress(0, 0, &records[0]);
    QCOMPARE(tableRows().at(1), QStringLiteral("2.|Status|Rebuilding (60%)"));
    QCOMPARE(cellColour(1, 2), QColor(Qt::darkGreen));
    // The rewritten cell must be as inert as the one it replaces.
    QCOMPARE(table()->item(1, 2)->flags(), Qt::NoItemFlags);
}

// Progress for a volume that is not selected goes into the page's snapshot and leaves the visible
// controller table alone.
void RaidDiskPageTest::rebuildProgressOfAVolumeNotShown()
{
    usePreset("safe-pair");
    makePage(0, 127);
    const QStringList shown = tableRows();
    CONTROLLER_BLOCK blocks[kMaxControllers];
    raidApi.copyBlocks(blocks);
    // A copy with just the state changed, so that the volume is otherwise still the real one.
    RAID_PORT record = blocks[0].info.raids[0];
    record.state = RAID_STATE_REBUILDING;
    page->slotUpdateRebuildProgress(0, 0, &record);
    QCOMPARE(tableRows(), shown);
    // The snapshot took the record.
    select(key(2, 0, 0));
    // The percentage is left open, because the rig's volume is not rebuilding and the test is
    // about the state.
    QVERIFY(tableRows().at(1).startsWith(QStringLiteral("2.|Status|Rebuilding (")));
}

// Progress for indexes outside the snapshot, or without a record, must be dropped before anything
// is written.
void RaidDiskPageTest::rebuildProgressOutsideTheSnapshot()
{
    usePreset("safe-pair");
    makePage(0, 0);
    const QStringList shown = tableRows();
    RAID_PORT record{};
    record.state = RAID_STATE_REBUILDING;
    page->slotUpdateRebuildProgress(1, 0, &record);    // no controller 1
    page->slotUpdateRebuildProgress(4, 0, &record);
    page->slotUpdateRebuildProgress(255, 0, &record);
    page->slotUpdateRebuildProgress(0, 5, &record);
    page->slotUpdateRebuildProgress(0, 200, &record);
    page->slotUpdateRebuildProgress(0, 0, nullptr);
    QCOMPARE(tableRows(), shown);
    // Leaving the volume and returning fills the table again from the snapshot, which would reveal
    // a record stored without being shown.
    select(key(1, 0));
    select(key(2, 0, 0));
    QCOMPARE(tableRows(), shown);
}

// ---- disk graphics -------------------------------------------------------------------------

void RaidDiskPageTest::chartBars_data()
{
    QTest::addColumn<CONTROLLER_INFO>("record");
    QTest::addColumn<QByteArray>("item");
    // The disk box is 100 wide and starts at 183; its pieces start at 288 and share 294 pixels.
    // One volume takes 110 and leaves 184, two take 220 and leave 74, and a gap of 30 between them
    // leaves 44. Widths depend on which pieces exist and not on their sizes. Disks are 45 pixels
    // apart.
    QTest::addColumn<QStringList>("bars");

    RecordBuilder spread;
    // Port 1 is empty, yet the disk on port 2 is drawn directly below the first, at 175. The
    // element name and the caption keep the port.
    spread.disk(0, "A", 3200).disk(2, "C", 1600);
    QTest::newRow("disks on ports 0 and 2") << spread.record() << key(1, 0)
                                            << QStringList{"0.0 183,130 100: Disk0 / 100.00 GB",
                                                           "0.1 288,130 294: Unused / 100.00 GB",
                                                           "2.0 183,175 100: Disk2 / 50.00 GB",
                                                           "2.1 288,175 294: Unused / 50.00 GB"};

    RecordBuilder full;
    // On disk A the 1000 units are used up, so no unused piece follows and the bar ends early.
    // Disk B keeps 600 units, 18.75 GB.
    full.disk(0, "A", 1000).disk(1, "B", 1600).raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    QTest::newRow("area 1 fills the disk") << full.record() << key(1, 0)
                                           << QStringList{"0.0 183,130 100: Disk0 / 31.25 GB",
                                                          "0.1 288,130 110: V / (M0) 31.25 GB",
                                                          "1.0 183,175 100: Disk1 / 50.00 GB",
                                                          "1.1 288,175 110: V / (M1) 31.25 GB",
                                                          "1.2 398,175 184: Unused / 18.75 GB"};

    // Of 3200 units 2000 are used; the remaining 1200 are 37.50 GB.
    const QStringList noGap{"0.0 183,130 100: Disk0 / 100.00 GB", "0.1 288,130 110: First / (M0) 31.25 GB",
                            "0.2 398,130 110: Second / (M0) 31.25 GB", "0.3 508,130 74: Unused / 37.50 GB"};
    QTest::newRow("two areas, no gap") << twoAreaDisks(3200, 1000, 1000, 1000) << key(1, 0)
                                       << noGap + QStringList{"1.0 183,175 100: Disk1 / 100.00 GB",
                                                              "1.1 288,175 110: First / (M1) 31.25 GB",
                                                              "1.2 398,175 110: Second / (M1) 31.25 GB",
                                                              "1.3 508,175 74: Unused / 37.50 GB"};
    // The second area starts at 1200, 200 units after the first ends: a gap of 6.25 GB. Behind it
    // 3200 - 2200 = 1000 units remain, 31.25 GB.
    QTest::newRow("two areas with a gap") << twoAreaDisks(3200, 1000, 1200, 1000) << key(2, 0, 0)
                                          << QStringList{"0.0 183,130 100: Disk0 / 100.00 GB",
                                                         "0.1 288,130 110: First / (M0) 31.25 GB",
                                                         "0.2 428,130 110: Second / (M0) 31.25 GB",
                                                         "0.3 538,130 44: Unused / 31.25 GB",
                                                         "0.4 398,130 30: Unused / 6.25 GB",
                                                         "1.0 183,175 100: Disk1 / 100.00 GB",
                                                         "1.1 288,175 110: First / (M1) 31.25 GB",
                                                         "1.2 428,175 110: Second / (M1) 31.25 GB",
                                                         "1.3 538,175 44: Unused / 31.25 GB",
                                                         "1.4 398,175 30: Unused / 6.25 GB"};
    // The selected volume lies in the second areas, and the first volume's pieces are still drawn.
    // Both fill the 2000 units, so the bar ends after them.
    QTest::newRow("RAID view of the second areas, no gap, no trail")
        << twoAreaDisks(2000, 1000, 1000, 1000) << key(2, 0, 1)
        << QStringList{"0.0 183,130 100: Disk0 / 62.50 GB", "0.1 288,130 110: First / (M0) 31.25 GB",
                       "0.2 398,130 110: Second / (M0) 31.25 GB", "1.0 183,175 100: Disk1 / 62.50 GB",
                       "1.1 288,175 110: First / (M1) 31.25 GB", "1.2 398,175 110: Second / (M1) 31.25 GB"};

    RecordBuilder late;
    // The volume lies in the second area, starting at 0. The controller view keeps the place of
    // the first area as an unused piece of 0.00 GB, while the volume view leaves it out and moves
    // the rest left by 110.
    late.disk(0, "A", 3200).disk(1, "B", 3200).raid(0, "Late", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    QTest::newRow("area 2 from 0, controller view")
        << late.record() << key(1, 0)
        << QStringList{"0.0 183,130 100: Disk0 / 100.00 GB", "0.1 288,130 110: Unused / 0.00 GB",
                       "0.2 398,130 110: Late / (M0) 31.25 GB", "0.3 508,130 74: Unused / 68.75 GB",
                       "1.0 183,175 100: Disk1 / 100.00 GB", "1.1 288,175 110: Unused / 0.00 GB",
                       "1.2 398,175 110: Late / (M1) 31.25 GB", "1.3 508,175 74: Unused / 68.75 GB"};
    QTest::newRow("area 2 from 0, RAID view")
        << late.record() << key(2, 0, 0)
        << QStringList{"0.0 183,130 100: Disk0 / 100.00 GB", "0.2 288,130 110: Late / (M0) 31.25 GB",
                       "0.3 398,130 74: Unused / 68.75 GB", "1.0 183,175 100: Disk1 / 100.00 GB",
                       "1.2 288,175 110: Late / (M1) 31.25 GB", "1.3 398,175 74: Unused / 68.75 GB"};
    RecordBuilder later = late;
    // With 800 units before the volume, 25.00 GB, the volume view shows the leading piece as well.
    // The end keeps 3200 - 1800 = 1400 units, 43.75 GB.
    for (int m = 0; m < 2; ++m)
        later.record().raids[0].members[m].start = 800;
    QTest::newRow("area 2 from 800, RAID view")
        << later.record() << key(2, 0, 0)
        << QStringList{"0.0 183,130 100: Disk0 / 100.00 GB", "0.1 288,130 110: Unused / 25.00 GB",
                       "0.2 398,130 110: Late / (M0) 31.25 GB", "0.3 508,130 74: Unused / 43.75 GB",
                       "1.0 183,175 100: Disk1 / 100.00 GB", "1.1 288,175 110: Unused / 25.00 GB",
                       "1.2 398,175 110: Late / (M1) 31.25 GB", "1.3 508,175 74: Unused / 43.75 GB"};

    RecordBuilder absent;
    absent.disk(1, "B", 1000).disk(3, "D", 1000);
    // Member 0 is absent, so the volume view skips the disk on port 1 although it is plugged in.
    // Disk 3 moves to the top row and its piece keeps the name M1.
    absent.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_DEGRADE, {{1, 0}, {3, 0}}).memberStatus(0, 0, 0);
    QTest::newRow("RAID view, member 0 absent")
        << absent.record() << key(2, 0, 0)
        << QStringList{"3.0 183,130 100: Disk3 / 31.25 GB", "3.1 288,130 110: V / (M1) 31.25 GB"};

    RecordBuilder none;
    QTest::newRow("controller without disks") << none.record() << key(1, 0) << QStringList{};
}

void RaidDiskPageTest::chartBars()
{
    QFETCH(CONTROLLER_INFO, record);
    QFETCH(QByteArray, item);
    QFETCH(QStringList, bars);
    useRecords({record});
    makePage();
    select(item);
    QCOMPARE(visibleBars(), bars);
    // Bars and pie share the same part of the page, so a view with bars must hide the pie and its
    // legend.
    QVERIFY(pie()->isHidden());
    QCOMPARE(legends(), QStringList());
}

void RaidDiskPageTest::chartLooks()
{
    useRecords({twoAreaDisks(3200, 1000, 1200, 1000)});
    // Starts on the second volume, so that both volumes of one disk can be compared, selected and
    // not selected.
    makePage(0, 1);
    // RAID 1 selected: its own segments are outlined dark red and dash-dotted,
    // the other volume's in dark slate blue.
    QCOMPARE(bar(0, 2)->outlineColor(), QColor("darkred"));
    QCOMPARE(bar(0, 2)->outlineWidth(), 3);
    QCOMPARE(bar(0, 2)->outlineStyle(), int(Qt::DashDotLine));
    QCOMPARE(bar(0, 1)->outlineColor(), QColor("darkslateblue"));
    QCOMPARE(bar(0, 1)->outlineWidth(), 2);
    QCOMPARE(bar(0, 1)->outlineStyle(), int(Qt::SolidLine));
    const QGradient *segment = bar(0, 2)->fillBrush().gradient();
    // gradient() is null for a brush that has none, so this must be checked before its stops are
    // read.
    QVERIFY(segment);
    QCOMPARE(segment->stops().first().second, chartColors[1]);
    QCOMPARE(segment->stops().last().second, QColor("cornsilk"));
    // The disk box: grey gradient, white outline, the disk icon and text.
    QCOMPARE(bar(0, 0)->outlineColor(), QColor(Qt::white));
    QCOMPARE(bar(0, 0)->textKind(), int(DiskChart::IconAndText));
    QCOMPARE(bar(0, 0)->fillBrush().gradient()->stops().first().second, QColor("#616161"));
    // Unused pieces: a yellow-green pattern.
    QCOMPARE(bar(0, 4)->fillBrush().color(), QColor("yellowgreen"));
    QCOMPARE(bar(0, 4)->fillBrush().style(), Qt::Dense3Pattern);
    // The rectangle is relative to the chart and not to the page: the last piece is 44 wide with a
    // gap present, and 40 high.
    QCOMPARE(bar(0, 3)->shapeRect(), QRect(0, 0, 44, 40));
}

void RaidDiskPageTest::pieSlices_data()
{
    QTest::addColumn<CONTROLLER_INFO>("record");
    QTest::addColumn<QByteArray>("item");
    // Angles are in degrees from the first slice's start, in proportion to the disk: 3000 of 4000
    // units give 0+270 and the unused rest 270+90.
    QTest::addColumn<QStringList>("slices");  // "start+span"
    QTest::addColumn<QStringList>("legend");

    RecordBuilder threeQuarters;
    threeQuarters.disk(0, "A", 4000).disk(1, "B", 4000);
    threeQuarters.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    for (int m = 0; m < 2; ++m)
        threeQuarters.record().raids[0].members[m].size = 3000;
    QTest::newRow("three quarters in a volume")
        << threeQuarters.record() << key(3, 0, 0, 0, 0, 0) << QStringList{"0+270", "270+90"}
        << QStringList{"Safe mode - 93.75 GB", "Disk(Unused) - 31.25 GB"};

    RecordBuilder whole;
    // A member as large as its disk gives a full circle, with no empty slice and no legend entry
    // for unused space.
    whole.disk(0, "A", 1000).disk(1, "B", 1000).raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    QTest::newRow("the whole disk") << whole.record() << key(3, 0, 0, 1, 0, 1) << QStringList{"0+360"}
                                    << QStringList{"Safe mode - 31.25 GB"};

    RecordBuilder ten;
    for (int p = 0; p < 4; ++p)
        ten.disk(p, "D" + std::to_string(p), 1000);
    // The legend names the level by the same rule as the table: Safe with four members reads RAID
    // 10.
    ten.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    QTest::newRow("four-member Safe is RAID 10") << ten.record() << key(3, 0, 0, 2, 0, 2) << QStringList{"0+360"}
                                                 << QStringList{"RAID 10 - 31.25 GB"};

    // 1500 and 500 of 2000 units give 270 and 90 degrees. The 46.875 and 15.625 GB are rounded up
    // to 46.88 and 15.63.
    QTest::newRow("two areas filling the disk")
        << twoAreaDisks(2000, 1500, 1500, 500) << key(3, 0, 1, 0, 1, 0) << QStringList{"0+270", "270+90"}
        << QStringList{"Safe mode - 46.88 GB", "Performance mode - 15.63 GB"};
    // 1000, 2000 and 1000 of 4000 units give 90, 180 and 90 degrees, with the unused part last.
    QTest::newRow("two areas and unused space")
        << twoAreaDisks(4000, 1000, 1000, 2000) << key(3, 0, 0, 0, 0, 0)
        << QStringList{"0+90", "90+180", "270+90"}
        << QStringList{"Safe mode - 31.25 GB", "Performance mode - 62.50 GB", "Disk(Unused) - 31.25 GB"};

    RecordBuilder second;
    second.disk(0, "A", 4000).disk(1, "B", 4000);
    // The volume lies in the second area with nothing in the first. The pie must not show an empty
    // first slice: 1000 of 4000 units are 90 degrees and the rest is one slice of 270.
    second.raid(0, "V", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    QTest::newRow("only area 2") << second.record() << key(3, 0, 0, 0, 1, 0) << QStringList{"0+90", "90+270"}
                                 << QStringList{"Performance mode - 31.25 GB", "Disk(Unused) - 93.75 GB"};

    RecordBuilder empty;
    // The share of a disk with capacity 0 cannot be computed, so neither pie nor legend is shown.
    empty.disk(0, "Z", 0).disk(1, "Y").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    QTest::newRow("a disk of no capacity has no pie")
        << empty.record() << key(3, 0, 0, 0, 0, 0) << QStringList{} << QStringList{};
}

void RaidDiskPageTest::pieSlices()
{
    QFETCH(CONTROLLER_INFO, record);
    QFETCH(QByteArray, item);
    QFETCH(QStringList, slices);
    QFETCH(QStringList, legend);
    useRecords({record});
    makePage();
    select(item);
    QCOMPARE(visibleBars(), QStringList());
    QCOMPARE(legends(), legend);
    // With no slices expected, the hidden pie is the whole result; its geometry and angles need
    // not be set.
    if (slices.isEmpty()) {
        QVERIFY(pie()->isHidden());
        return;
    }
    QVERIFY(!pie()->isHidden());
    QCOMPARE(pie()->geometry(), QRect(190, 150, 190, 190));
    QCOMPARE(pie()->shape(), int(DiskChart::Pies));
    // A QRect made from two points includes both, so the circle is 184 - 5 + 1 = 180 pixels wide.
    QCOMPARE(pie()->shapeRect(), QRect(QPoint(5, 5), QPoint(184, 184)));
    QStringList actual;
    for (int i = 0; i < pie()->pieCount(); ++i)
        actual << QStringLiteral("%1+%2").arg(pie()->pieStartAngle(i)).arg(pie()->pieSpanAngle(i));
    QCOMPARE(actual, slices);
    // Each legend square wears its slice's brush.
    for (int i = 0; i < legend.size(); ++i) {
        QVERIFY(!legendChart(i)->isHidden());
        // The shared brush is what ties a legend entry to its slice, so index i must mean the same
        // in both.
        QCOMPARE(legendChart(i)->fillBrush(), pie()->pieFill(i));
        QCOMPARE(legendChart(i)->geometry(), QRect(400, 155 + 20 * i, 15, 15));
        // The label starts at 418 and is the page's width less 422, which ends it 4 pixels before
        // the right edge. Entries are 20 pixels apart.
        QCOMPARE(legendLabel(i)->geometry(), QRect(418, 153 + 20 * i, background.width() - 422, 20));
    }
}

// ---- what records may hold ---------------------------------------------------------------

void RaidDiskPageTest::recordTextsArePlainText()
{
    // Names come from the disks and may look like markup. Each must appear letter for letter in
    // the tree, the bar and the table.
    RecordBuilder b;
    b.disk(0, "<b>x</b>").disk(1, "&amp;").disk(2, "<i>free</i>");
    // The %2 and %3 would be replaced if the name were inserted into a text before later arguments
    // are filled in.
    b.raid(0, "%2 %3 <font color=red>", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    useRecords({b.record()});
    makePage(0, 0);
    QCOMPARE(treeLines(), (QStringList{"Controller 1 [1,0,127,127,127,127]",
                                       " %2 %3 <font color=red> [2,0,0,127,127,127]",
                                       "  M0 : MODEL <b>x</b> [3,0,0,0,0,0]",
                                       "  M1 : MODEL &amp; [3,0,0,1,0,1]",
                                       " P2 : MODEL <i>free</i> [5,0,127,127,127,2]"}));
    QCOMPARE(bar(0, 1)->chartText(), QStringLiteral("%2 %3 <font color=red>\n(M0) 31.25 GB"));
    select(key(3, 0, 0, 0, 0, 0));
    QCOMPARE(tableRows().at(0), QStringLiteral("1.|Model Name|MODEL <b>x</b>"));
    QCOMPARE(tableRows().at(1), QStringLiteral("2.|Serial Number|<b>x</b>"));
    // A QLabel guesses the format by default and would render such names as rich text, so the
    // format has to be set to plain.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(legendLabel(i)->textFormat(), Qt::PlainText);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("tableTitleLabel"))->textFormat(), Qt::PlainText);
}

// Records that contradict themselves must be shown without a crash or a read outside the arrays.
// What appears for them is not fixed; it must merely be the same after a refresh.
void RaidDiskPageTest::garbageRecordsRenderSafely()
{
    RecordBuilder b;
    b.disk(0, "A", 0).disk(1, "B", 4000).disk(2, "C", 3000).disk(3, "D", 100);
    b.raid(0, "Garbage", 9, 7, {{0, 0}, {1, 0}});
    // Far more members than the record can store, so the count cannot serve as a loop limit by
    // itself.
    b.record().raids[0].memberCount = 200;
    b.record().raids[0].members[2] = RAID_MEMBER{1, 0, 0, 7, 0, 50};   // a port the controller lacks
    b.record().raids[0].members[3] = RAID_MEMBER{1, 0, 5, 2, 0, 50};   // an area that is neither
    b.record().raids[0].members[4] = RAID_MEMBER{1, 0, 1, 3, 90, 500};  // beyond its disk's end
    // A reference into the builder's record: the disk names a volume and a member that do not
    // exist, the opposite direction to the bad members above.
    DISK_INFO &c = b.record().ports[2];
    c.diskState = DISK_STATE_MEMBER;
    c.area1InUse = 1;
    c.area1RaidIndex = 6;  // no such volume
    c.area2InUse = 1;
    c.area2RaidIndex = 0;
    c.area2MemberIndex = 9;  // no such member
    b.raid(1, "Single", RAID_LEVEL_NORMAL, 200, {{4, 0}}, kSingleDiskVolume);
    b.record().raids[1].members[0].port = 9;
    b.disk(4, "E", 100, 2).record().ports[4].area1InUse = 1;
    b.record().ports[4].area1RaidIndex = 250;
    b.raid(2, "Lone", 255, 255, {{0, 1}, {1, 1}}, 0x42);
    // The count is smaller than the two members given, so disks 0 and 1 both point at the volume
    // while it admits to one member.
    b.record().raids[2].memberCount = 1;
    RecordBuilder other;
    other.disk(0, "X", 0xFFFFFFFF).raid(0, "Huge", RAID_LEVEL_BIG, RAID_STATE_REBUILDING, {{0, 0}, {0, 1}});
    // Close to the 32-bit limit: adding the other member's 1000 units passes 2^32 and would wrap
    // around to 984 in 32-bit arithmetic. The two members also overlap on the same disk.
    other.record().raids[0].members[0].size = 0xFFFFFFF0;
    other.record().raids[0].members[1].start = 0x10;
    useRecords({b.record(), other.record()});
    makePage(0, 0);

    const QStringList lines = treeLines();
    QVERIFY(!lines.isEmpty());
    for (QTreeWidgetItem *item : allItems()) {
        tree()->setCurrentItem(item);
        // grab() paints at once, so the drawing code runs for each item although the page is never
        // shown.
        QVERIFY(!page->grab().isNull());
    }
    // Keys from elsewhere that name nothing, and progress for nothing.
    for (const QByteArray &k : {key(1, 200), key(3, 0, 9, 9, 9, 9), key(2, 0, 200), key(5, 0, 127, 127, 127, 200),
                                key(4, 250, 0, 0, 0, 0), QByteArray("\x03", 1), QByteArray()})
        page->slotUpdateSelectedInfo(k);
    RAID_PORT record = b.record().raids[0];
    // The indexes are valid here but the record holds level 9, state 7 and 200 members, so the
    // slot takes in the same garbage as the construction did.
    page->slotUpdateRebuildProgress(0, 0, &record);
    page->slotRefreshGUIData(true);
    // The keys and the progress did not disturb the tree, and the refresh rebuilt it line for
    // line.
    QCOMPARE(treeLines(), lines);
    QVERIFY(!page->grab().isNull());
}

// A record that gives members more than their disks hold: the bars and the
// pie show no piece, used or unused, larger than the disk it lies on.
void RaidDiskPageTest::membersLargerThanTheirDisks_data()
{
    QTest::addColumn<QByteArray>("selection");
    // The selections cover the three ways of drawing: the controller's bars, a volume's bars and a
    // member's pie.
    QTest::newRow("controller") << key(1, 0);
    QTest::newRow("volume in area 1") << key(2, 0, 0);
    QTest::newRow("volume in area 2") << key(2, 0, 1);
    QTest::newRow("disk too small for its member") << key(3, 0, 0, 0, 0, 0);
    QTest::newRow("disk with a member past its end") << key(3, 0, 0, 1, 0, 1);
}

void RaidDiskPageTest::membersLargerThanTheirDisks()
{
    QFETCH(QByteArray, selection);
    // In units, indexed by port: 800 are 25 GB and 4000 are 125 GB, the limits for each line
    // below.
    const uint32_t capacities[] = {800, 4000};
    RecordBuilder b;
    b.disk(0, "A", capacities[0]).disk(1, "B", capacities[1]);
    b.raid(0, "Mirror", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});  // 1000 units each
    // The member order is reversed: member 0 lies on port 1 and member 1 on port 0.
    b.raid(1, "Tail", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{1, 1}, {0, 1}});
    // 3500 plus 1000 is 4500 on a disk of 4000, so 500 units at most can be shown.
    b.record().raids[1].members[0].start = 3500;  // ends 500 units past the disk
    // Disk 0 ends at 800, before this member starts, so a plain subtraction for the space left
    // would go below zero.
    b.record().raids[1].members[1].start = 1000;  // starts past the disk
    useRecords({b.record()});
    makePage(0, 0);
    select(selection);

    const QRegularExpression amount(QStringLiteral("(\\d+\\.\\d\\d) GB"));
    // Finds the largest amount in a text. A chart may name several, and the limit must hold for
    // each of them; a text without an amount gives 0.
    auto largest = [&](const QString &text) {
        double most = 0;
        for (auto it = amount.globalMatch(text); it.hasNext();)
            most = std::max(most, it.next().captured(1).toDouble());
        return most;
    };
    const QStringList bars = visibleBars();
    // Without this check a page that draws nothing would pass both loops.
    QVERIFY(!bars.isEmpty() || !legends().isEmpty());
    for (const QString &line : bars) {
        // A bar line begins with "port.element", so the number before the first point selects the
        // capacity.
        const int port = line.section(QLatin1Char('.'), 0, 0).toInt();
        QVERIFY2(largest(line) <= capacities[port] / 32.0, qPrintable(line));
    }
    // In a member's key the last byte is the port. Other selections give -1, which makes an
    // unexpected legend fail before the array is indexed.
    const int port = uint8_t(selection[0]) == 3 ? uint8_t(selection[5]) : -1;
    for (const QString &legend : legends())
        QVERIFY2(port >= 0 && largest(legend) <= capacities[port] / 32.0, qPrintable(legend));
}

void RaidDiskPageTest::keysOfAnotherShapeChangeNothing()
{
    usePreset("plain-beside");
    makePage(0, 127);
    const QStringList rows = tableRows();
    const QStringList bars = visibleBars();
    // One byte short, two unknown kinds, and one byte too long. The page has to check both length
    // and kind before it reads a key.
    const QByteArray keys[] = {key(1, 0).left(5), key(6, 0), key(255, 0, 0, 0, 0, 0), key(1, 0) + "x"};
    for (const QByteArray &k : keys) {
        // Items with such keys are added to the tree itself, since the page also reads keys from
        // the items it finds selected. The tree owns them.
        auto *stranger = new QTreeWidgetItem(QStringList{QStringLiteral("stranger")});
        stranger->setData(0, Qt::UserRole, k);
        tree()->addTopLevelItem(stranger);
        tree()->setCurrentItem(stranger);
        // The page ignores the strange item and keeps the details of the controller selected
        // before.
        QCOMPARE(tableRows(), rows);
        QCOMPARE(tableTitle(), QStringLiteral("Information"));
        QCOMPARE(visibleBars(), bars);
    }
}

// The constructor without a background gives a page with no widgets. Each slot called here must
// notice that before it touches the tree, the table or a chart.
void RaidDiskPageTest::bareConstructorMakesAQuietPage()
{
    usePreset("safe-pair");
    // Lives on the stack, so the page member stays null and cleanup() has nothing to delete.
    RaidDiskPage bare(nullptr);
    QSignalSpy published(&bare, &RaidDiskPage::SelectedTreeItemChanged);
    QVERIFY(bare.currentSelection().isEmpty());
    bare.slotRefreshGUIData(true);
    bare.slotUpdateSelectedInfo(key(1, 0));
    bare.slotUpdateData();
    RAID_PORT record{};
    bare.slotUpdateRebuildProgress(0, 0, &record);
    QCOMPARE(published.count(), 0);
    // Checked after the slots have run, so it also shows that none of them created widgets.
    QVERIFY(bare.findChildren<QWidget *>().isEmpty());
}

void RaidDiskPageTest::pictures_data()
{
    QTest::addColumn<QString>("setup");
    // The rows come from the emulator's list, so a new preset is drawn here without a change to
    // this test.
    for (const std::string &preset : emu::PresetNames())
        QTest::newRow(preset.c_str()) << QString::fromStdString(preset);
    QTest::newRow("rebuilding") << QStringLiteral("rebuilding");
    QTest::newRow("two-areas") << QStringLiteral("two-areas");
}

// Every item of every preset (and of a rebuilding volume and of disks with
// two areas), drawn: nothing the page shows leaves it, the legend stays clear
// of the pie, and the bars stay clear of the table.
void RaidDiskPageTest::pictures()
{
    QFETCH(QString, setup);
    if (setup == QLatin1String("two-areas")) {
        // The sizes in units leave a gap of 2000 between the areas and 7616 at the end, so that
        // each kind of bar piece is drawn.
        useRecords({twoAreaDisks(59616, 20000, 22000, 30000)});
    } else if (setup == QLatin1String("rebuilding")) {
        usePreset("safe-pair");
        QVERIFY(rig->fail(0, 0, 1));
        QVERIFY(rig->restore(0, 0, 1));
        QVERIFY(rig->rebuild(0, 0, 40));
        QVERIFY(raidApi.refreshController(0));
    } else {
        usePreset(qPrintable(setup));
    }
    QWidget holder;
    QPalette palette = holder.palette();
    // The background is painted by the holder, so a saved picture shows the page's widgets on the
    // picture they were placed for.
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(background));
    holder.setPalette(palette);
    holder.resize(background.size());
    page = new RaidDiskPage(background, 0, 0, &holder);
    // The guard also runs when a failed check leaves the function early. It is declared after
    // holder and therefore runs before holder deletes the page; otherwise cleanup() would delete
    // it a second time.
    const auto forget = qScopeGuard([this] { page = nullptr; });  // the holder owns it
    page->resize(background.size());
    holder.show();
    AWAIT_EXPOSED(&holder);

    const QString shots = qEnvironmentVariable("DUOVAULT_PAGE_SHOTS");
    // Collected once for the whole loop, which relies on a selection not rebuilding the tree.
    const QList<QTreeWidgetItem *> items = allItems();
    // One round more than there are items: round 0 takes the page as it was built, and round i
    // selects item i - 1.
    for (int i = 0; i <= items.size(); ++i) {
        if (i > 0)
            tree()->setCurrentItem(items[i - 1]);
        const QRect area = page->rect();
        // Direct children only, because a widget's geometry is relative to its parent and could
        // not be compared with the page's rectangle further down.
        for (const QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                QVERIFY2(area.contains(w->geometry()), qPrintable(w->objectName()));
        // Legend entries share one left edge and are stacked downwards, so the first one is tested
        // for the distance to the pie.
        if (!pie()->isHidden())
            QVERIFY(!legendLabel(0)->geometry().intersects(pie()->geometry()));
        for (int p = 0; p < kPorts; ++p)
            QVERIFY(bar(p, 0)->isHidden() || !bar(p, 0)->geometry().intersects(table()->geometry()));
        // Grabbed even when nothing is saved, so that the painting itself is exercised in every
        // round.
        const QImage picture = holder.grab().toImage();
        // Without the environment variable no file is written. The round number in the name keeps
        // pictures of one setup apart.
        if (!shots.isEmpty())
            QVERIFY(picture.save(QStringLiteral("%1/%2-%3.png").arg(shots, setup).arg(i)));
    }
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(RaidDiskPageTest)
#include "tst_raiddiskpage.moc"
