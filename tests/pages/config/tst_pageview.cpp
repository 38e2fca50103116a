// The configuration page's construction, layout, selector, setup table and
// disk bars, and how the mode buttons follow the controller's disks.

#include "configtest.h"
#include "pagetexts.h"
#include "recordbuilder.h"
#include "tables.h"

#include <QGroupBox>
#include <QSignalSpy>
#include <QtTest>

// Lets a whole controller record travel through a test data column, which stores its values as
// QVariant. It has to stand at global scope and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(CONTROLLER_INFO)

class PageViewTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void layoutFollowsTheBackground();
    void textsAndTooltips();
    void noController();
    void freePair();
    void safePair();
    void previewsAndCancel();
    void tableShapes_data();
    void tableShapes();
    void barsOfTwoVolumesOnOneDisk_data();
    void barsOfTwoVolumesOnOneDisk();
    void singleDiskOnPortOneUsesTheFirstPlace();
    void hostileRecordsAreDrawnWithoutHarm();
    void twoControllersInTheCombo();
    void selectionFromElsewhereEmitsNothing();
    void buildingEmitsNothing();
    void refreshKeepsTheLatchedModeAndEmitsNothing();
    void refreshReleasesALostMode();
    void firstRefreshAfterAConfigurationEndsIt();
};

// QtTest runs this after each test function and each data row, failed ones included. The service's
// records and the configuring flag outlive a single test, so without it the next page would be
// built on what the last test left.
void PageViewTest::cleanup()
{
    serviceHolds({});
    raidApi.setConfiguring(false);
}

void PageViewTest::layoutFollowsTheBackground()
{
    serviceHolds({RecordBuilder().disk(0, "A").disk(1, "B")});
    QPixmap background(600, 400);
    PageProbe page(background, 0, nullptr);
    // q = (400 - 75) / 2 = 162
    QCOMPARE(page.setupTable->geometry(), QRect(180, 196, 389, 57));
    // The bars hang on q: 162 + 102 = 264 for the first, and the second sits 45 lower at 309.
    // Other tests use the same sum with the 391 high background, where q is 158 and the first bar
    // is at 260.
    QCOMPARE(page.bar(0).first(), QRect(180, 264, 100, 40));
    QCOMPARE(page.bar(1).first(), QRect(180, 309, 100, 40));
    QCOMPARE(page.titleLabel->geometry(), QRect(35, 8, 300, 24));
    QCOMPARE(page.controllerLabel->geometry(), QRect(10, 38, 150, 25));
    // The mode buttons: one column of 96 x 67 images one pixel apart, each
    // button the size of its own image (Normal's is 66 high).
    for (int k = 0; k < 4; ++k)
        QCOMPARE(page.modeButtons[k]->geometry(), QRect(37, 82 + k * 68, 96, k == 3 ? 66 : 67));
    // Password (144 wide), Apply and Cancel (59 wide) along the bottom.
    QCOMPARE(page.passwordButton->geometry(), QRect(600 - 59 - 144 - 95, 378, 144, 22));
    // The three buttons stand 10 pixels apart: Password runs from 302 to 446, Apply from 456 to
    // 515, and Cancel starts at 525.
    QCOMPARE(page.applyButton->geometry(), QRect(600 - 59 - 85, 378, 59, 22));
    QCOMPARE(page.cancelButton->geometry(), QRect(525, 378, 59, 22));
    // The group boxes are found by their titles. A title that is not there gives a null rectangle
    // from value(), so the comparison fails instead of the test crashing.
    QMap<QString, QRect> boxes;
    for (QGroupBox *box : page.findChildren<QGroupBox *>())
        boxes[box->title()] = box->geometry();
    QCOMPARE(boxes.value("Configure"), QRect(10, 68, 150, 297));
    QCOMPARE(boxes.value("Information"), QRect(175, 38, 399, 137));
    QCOMPARE(boxes.value("Status"), QRect(175, 178, 399, 186));
    // The help text alone fills the Information box.
    QCOMPARE(page.infoText->geometry(), QRect(185, 43, 379, 127));
    // A pressed mode brings up its picture, and the text has to make room. The picture is centred
    // at (162 - 67 - 25) / 2 + 38 = 73 and ends at x 276; the text starts 5 pixels further, at
    // 281.
    page.clickMode(2);
    QCOMPARE(page.modePicture->geometry(), QRect(180, (162 - 67 - 25) / 2 + 38, 96, 67));
    QCOMPARE(page.infoText->geometry(), QRect(96 + 185, 43, 600 - 96 - 213, 127));

    // A background too small for the layout gives empty boxes, not negative ones.
    QPixmap tiny(50, 40);
    // With a height of 40 the formula for q gives (40 - 75) / 2 = -17, and sizes derived from it
    // would fall below zero. findChildren goes through children at every depth, so the contents of
    // the boxes are checked too.
    PageProbe small(tiny, 0, nullptr);
    for (QWidget *child : small.findChildren<QWidget *>())
        QVERIFY(child->width() >= 0 && child->height() >= 0);
}

void PageViewTest::textsAndTooltips()
{
    // The record holds a RAID because the test presses Normal further down, and that button is off
    // while no RAID stands.
    serviceHolds({RecordBuilder().disk(0, "A").disk(1, "B").raid(0, "Vol", RAID_LEVEL_SAFE, RAID_STATE_NORMAL,
                                                                 {{0, 0}, {1, 0}})});
    PageProbe page(pageBackground(), 0, nullptr);
    QCOMPARE(page.titleLabel->text(), QString("<h3><font face=Verdana color=blue>Duovault Configuration</font></h3>"));
    const QStringList tips = {"Performance mode", "Safe mode", "Big mode", "Normal mode"};
    // Button ids start at 1 while the array starts at 0. The ids also index pageInfoTexts, whose
    // entry 0 is the text shown while no mode is pressed.
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(page.modeButtons[k]->toolTip(), tips[k]);
        QCOMPARE(page.modeButtons[k]->id(), k + 1);
    }
    QCOMPARE(page.passwordButton->text(), QString("&Password"));
    QCOMPARE(page.applyButton->text(), QString("&Apply"));
    QCOMPARE(page.cancelButton->text(), QString("&Cancel"));
    QCOMPARE(page.passwordButton->toolTip(), QString("Set the password for the current setup..."));
    QCOMPARE(page.applyButton->toolTip(), QString("Apply the specified configuration..."));
    QCOMPARE(page.cancelButton->toolTip(), QString("Cancel the specified configuration..."));
    QCOMPARE(page.infoText->text(), pageInfoTexts[0]);
    QVERIFY(page.modePicture->isHidden());
    QCOMPARE(page.controllerLabel->text(), QString("Controller 1"));
    QVERIFY(page.controllerCombo->isHidden());

    // Safe shows the Backup picture and its description.
    page.clickMode(2);
    // Pixmaps cannot be compared directly, so both sides are turned into images and compared by
    // their pixels.
    QCOMPARE(page.modePicture->pixmap().toImage(), QPixmap(":/Images/Backup_normal.bmp").toImage());
    QCOMPARE(page.infoText->text(), pageInfoTexts[2]);
    page.clickMode(4);
    QCOMPARE(page.modePicture->pixmap().toImage(), QPixmap(":/Images/NonRaid_normal.bmp").toImage());
    QCOMPARE(page.infoText->text(), pageInfoTexts[4]);
}

void PageViewTest::noController()
{
    // No record is set up here: the page finds no controller because cleanup() emptied the service
    // after the test before.
    PageProbe page(pageBackground(), 0, nullptr);
    QCOMPARE(page.controllerLabel->text(), QString("No Controller"));
    QCOMPARE(page.infoText->text(), QString("No disk connected!"));
    // For the 609 x 391 background this is a box 388 wide and 143 high. It starts at y 45, two
    // pixels lower than the help text does when a controller is present.
    QCOMPARE(page.infoText->geometry(), QRect(185, 45, 609 - 221, (391 - 75) / 2 - 15));
    QCOMPARE(page.setupTable->rowCount(), 0);
    QVERIFY(page.bar(0).isEmpty() && page.bar(1).isEmpty());
    QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));

    // Controllers that come later are shown, and the user can pick them.
    serviceHolds({RecordBuilder().id(12).disk(0, "A").disk(1, "B"), RecordBuilder().id(13).disk(0, "C")});
    page.slotRefreshGUIData(false);
    QVERIFY(!page.controllerCombo->isHidden());
    // The spy is attached after the refresh, so it counts the pick alone and nothing from the
    // filling of the selector.
    QSignalSpy changed(&page, &ConfigurationPage::ControllerChanged);
    page.controllerCombo->setCurrentIndex(1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(page.currentController, 1);
}

void PageViewTest::freePair()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    // The flags follow the button order Performance, Safe, Big, Normal. Two free disks allow the
    // first three; Normal needs a RAID to take away.
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, false}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    QCOMPARE(page.setupTable->rowCount(), 1);
    QCOMPARE(page.row(0), QStringList({"", "No Setup!", "", ""}));
    // Each disk: its box and one unused piece of its whole capacity.
    const int y = (391 - 75) / 2 + 102;
    // The box ends at 280, and after a gap of 5 the pieces start at 285. A single unused piece
    // runs to 579, which is 30 short of the right edge of the background.
    QCOMPARE(page.bar(0), QList<QRect>({QRect(180, y, 100, 40), QRect(285, y, 294, 40)}));
    QCOMPARE(page.bar(1), QList<QRect>({QRect(180, y + 45, 100, 40), QRect(285, y + 45, 294, 40)}));
    // Being enabled is the only flag, so a cell can be neither selected nor edited.
    QCOMPARE(page.setupTable->item(0, 1)->flags(), Qt::ItemIsEnabled);
}

void PageViewTest::safePair()
{
    RigService service;
    service.use("safe-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
    // Password is the last flag: it is on while a RAID stands and no mode is pressed. Apply and
    // Cancel, the first two, work the other way and need a pressed mode.
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));
    const RAID_PORT &raid = page.blocks[0].info.raids[0];
    QString capacity;
    // The expected text is made from the page's own record with the same call, so the test does
    // not depend on the size of the rig's disks.
    raidApi.capacityText(false, raid.capacity, &capacity);
    QCOMPARE(page.row(0), QStringList({"1.", "Safe mode", capacity, "D0, D1"}));
    QCOMPARE(page.setupTable->item(0, 1)->foreground().color(), QColor(Qt::black));
    QCOMPARE(page.setupTable->rowHeight(0), 29);
    QCOMPARE(page.setupTable->columnWidth(1), 120);
    // Each member gives all but one unit of its disk: a volume piece and a
    // small unused end.
    const int y = (391 - 75) / 2 + 102;
    // The pieces are not to scale: the volume takes 110 pixels although it covers nearly the whole
    // disk, and the small end gets the remaining 294 - 110 = 184.
    QCOMPARE(page.bar(0), QList<QRect>({QRect(180, y, 100, 40), QRect(285, y, 110, 40), QRect(395, y, 184, 40)}));
}

void PageViewTest::previewsAndCancel()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    const struct {
        int id;
        QString mode;
    } previews[] = {{1, "Performance mode"}, {2, "Safe mode"}, {3, "Big mode"}};
    // The modes are pressed one after another without Cancel between them, so each preview has to
    // replace the one before. Previewed rows are blue, while a setup that stands is black.
    for (const auto &p : previews) {
        page.clickMode(p.id);
        QCOMPARE(page.pressedMode, p.id);
        QVERIFY(page.modeButtons[p.id - 1]->isPressed());
        QCOMPARE(page.cellText(0, 1), p.mode);
        QCOMPARE(page.cellText(0, 3), QString("D0, D1"));
        QCOMPARE(page.setupTable->item(0, 1)->foreground().color(), QColor(Qt::blue));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({true, true, false}));
        // The disk, the new volume, and the rest of the disk if any: a
        // Backup-style Safe volume (both disks support it) takes the whole
        // smaller disk, the others leave one unit.
        QCOMPARE(page.bar(0).size(), p.id == 2 ? 2 : 3);
        QCOMPARE(page.bar(0)[1].width(), 110);
    }
    // Only the latched button stays pressed.
    QCOMPARE(page.modeButtons[0]->isPressed(), false);
    QCOMPARE(page.modeButtons[1]->isPressed(), false);

    // Pressing the latched button again changes nothing and previews again.
    page.clickMode(3);
    QCOMPARE(page.pressedMode, 3);
    QVERIFY(page.modeButtons[2]->isPressed());

    // Cancel drops the preview and goes back to the controller's record, which still has no RAID
    // because nothing was applied.
    page.cancelButton->click();
    QCOMPARE(page.pressedMode, 0);
    QVERIFY(!page.modeButtons[2]->isPressed());
    QCOMPARE(page.row(0), QStringList({"", "No Setup!", "", ""}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
}

void PageViewTest::tableShapes_data()
{
    QTest::addColumn<CONTROLLER_INFO>("record");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("widths");

    // The name depends on the member count as well as the level: the same level that reads "Safe
    // mode" with two members reads "RAID 10" with four.
    RecordBuilder raid10;
    raid10.disk(0, "A").disk(1, "B").disk(2, "C").disk(3, "D");
    raid10.raid(0, "Big10", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    QTest::newRow("a four-member mirror is RAID 10")
        << CONTROLLER_INFO(raid10) << QList<QStringList>{{"1.", "RAID 10", "125.00 GB", "D0, D1, D2, D3"}}
        << QList<int>{40, 120, 118, 118};

    RecordBuilder missing;
    missing.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_PERFORMANCE, RAID_STATE_BROKEN, {{0, 0}, {1, 0}});
    // Member 0 of RAID 0 gets status 0. The row keeps its name and capacity, and only D0 drops out
    // of the disk list.
    missing.memberStatus(0, 0, 0);
    QTest::newRow("a missing member is left out of the disks")
        << CONTROLLER_INFO(missing) << QList<QStringList>{{"1.", "Performance mode", "62.50 GB", "D1"}}
        << QList<int>{40, 120, 118, 118};

    RecordBuilder two;
    two.disk(0, "A").disk(1, "B");
    two.raid(0, "V0", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // The second volume sits in slot 2 with slot 1 left empty, yet its row is numbered "2.": rows
    // count the volumes shown, not their slots.
    two.raid(2, "V2", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    QTest::newRow("two volumes")
        << CONTROLLER_INFO(two)
        << QList<QStringList>{{"1.", "Performance mode", "62.50 GB", "D0, D1"}, {"2.", "Safe mode", "62.50 GB", "D0, D1"}}
        << QList<int>{40, 113, 113, 112};

    RecordBuilder single;
    single.disk(0, "A").disk(1, "B");
    single.raid(0, "A", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{0, 0}}, kSingleDiskVolume);
    QTest::newRow("single-disk volumes are no setup")
        << CONTROLLER_INFO(single) << QList<QStringList>{{"", "No Setup!", "", ""}} << QList<int>{40, 120, 118, 118};

    RecordBuilder odd;
    odd.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // The level is overwritten after the builder has finished, so members and capacity remain
    // those of an ordinary pair and only the name goes blank.
    odd.record().raids[0].level = 99;
    QTest::newRow("an unknown level shows no name")
        << CONTROLLER_INFO(odd) << QList<QStringList>{{"1.", "", "62.50 GB", "D0, D1"}} << QList<int>{40, 120, 118, 118};
}

void PageViewTest::tableShapes()
{
    QFETCH(CONTROLLER_INFO, record);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, widths);
    serviceHolds({record});
    PageProbe page(pageBackground(), 0, nullptr);
    // A wrong row count ends the test here, before the loop asks for rows that the table does not
    // have.
    QCOMPARE(page.setupTable->rowCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(page.row(r), rows[r]);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(page.setupTable->columnWidth(c), widths[c]);
}

void PageViewTest::barsOfTwoVolumesOnOneDisk_data()
{
    QTest::addColumn<uint32_t>("secondStart");
    // The widths start with the disk's own box, 100 wide; the pieces after it share the 294 pixels
    // to its right.
    QTest::addColumn<QList<int>>("widths");
    // Area 1 is 1000 units; the disk 3000.
    QTest::newRow("area 2 right after area 1") << uint32_t(1000) << QList<int>{100, 110, 110, 74};
    // Area 1 ends at 1000, so a start at 1500 leaves a gap, drawn 30 wide. The unused end gets
    // what remains: 294 - 110 - 30 - 110 = 44.
    QTest::newRow("a gap between the areas") << uint32_t(1500) << QList<int>{100, 110, 30, 110, 44};
    // The second area runs from 2000 to 3000, the end of the disk, so there is no unused piece
    // after it. The bar then stops at 285 + 250 = 535 instead of reaching 579.
    QTest::newRow("area 2 to the end of the disk") << uint32_t(2000) << QList<int>{100, 110, 30, 110};
}

void PageViewTest::barsOfTwoVolumesOnOneDisk()
{
    QFETCH(uint32_t, secondStart);
    QFETCH(QList<int>, widths);
    RecordBuilder b;
    b.disk(0, "A", 3000).disk(1, "B", 3000);
    b.raid(0, "V0", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    b.raid(1, "V1", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    // Both members get the same start, in place of the one the builder chose, although only the
    // bar of disk 0 is measured.
    for (int m = 0; m < 2; ++m)
        b.record().raids[1].members[m].start = secondStart;
    serviceHolds({b});
    PageProbe page(pageBackground(), 0, nullptr);
    QList<int> shown;
    // Follows the left edge each piece should have. Only the box, the piece at 180, is followed by
    // a gap of 5: 180 + 100 + 5 = 285, then 285 + 110 = 395 with no gap.
    int x = 180;
    for (const QRect &piece : page.bar(0)) {
        QCOMPARE(piece.x(), x);
        x = piece.x() + piece.width() + (piece.x() == 180 ? 5 : 0);
        shown << piece.width();
    }
    QCOMPARE(shown, widths);
}

void PageViewTest::singleDiskOnPortOneUsesTheFirstPlace()
{
    serviceHolds({RecordBuilder().disk(1, "B")});
    PageProbe page(pageBackground(), 0, nullptr);
    QVERIFY(page.bar(0).isEmpty());
    // This is the y of the first bar: the lone disk moves up instead of leaving an empty place
    // above it, but it is still reached as bar 1, by its port. One disk is too few for any mode.
    const int y = (391 - 75) / 2 + 102;
    QCOMPARE(page.bar(1), QList<QRect>({QRect(180, y, 100, 40), QRect(285, y, 294, 40)}));
    QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
}

void PageViewTest::hostileRecordsAreDrawnWithoutHarm()
{
    // Indexes that point outside the records, sizes beyond the disk, a
    // member count above five: drawn as far as they make sense, never read
    // outside the records.
    RecordBuilder b;
    b.disk(0, "A", 100).disk(1, "B", 100);
    b.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // A reference to the builder's own record, so the edits below set values directly and are all
    // in place when the record is handed to the service.
    CONTROLLER_INFO &r = b.record();
    r.raids[0].memberCount = 200;
    r.raids[0].members[0].size = 5000;  // larger than the disk
    r.raids[0].members[1].port = 77;
    r.ports[1].area1RaidIndex = 9;
    // Area 2 is marked as in use and names a RAID that exists; only its member index is out of
    // range. A check of the RAID index alone would let it through.
    r.ports[1].area2InUse = 1;
    r.ports[1].area2RaidIndex = 0;
    r.ports[1].area2MemberIndex = 250;
    serviceHolds({r});
    PageProbe page(pageBackground(), 0, nullptr);
    QCOMPARE(page.bar(0).size(), 2);  // no unused end: the member claims more than the disk
    QCOMPARE(page.bar(1).size(), 2);  // no valid area: the whole disk unused
    page.clickMode(4);
    QCOMPARE(page.pressedMode, 4);
    page.slotUpdateSelectedInfo(QByteArray("\x01", 1));   // too short
    page.slotUpdateSelectedInfo(controllerKey(200));       // no such controller
    // Neither key changes the selection: the page stays on the controller it showed before.
    QCOMPARE(page.currentController, 0);
}

void PageViewTest::twoControllersInTheCombo()
{
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 0, nullptr);
    QVERIFY(!page.controllerCombo->isHidden());
    QVERIFY(page.controllerLabel->isHidden());
    QCOMPARE(page.controllerCombo->count(), 2);
    QCOMPARE(page.controllerCombo->itemText(0), QString("Controller 1"));
    QCOMPARE(page.controllerCombo->itemText(1), QString("Controller 2"));
    QVERIFY(!page.controllerCombo->itemIcon(1).isNull());
    QCOMPARE(page.controllerCombo->currentIndex(), 0);

    QSignalSpy changed(&page, &ConfigurationPage::ControllerChanged);
    page.controllerCombo->setCurrentIndex(1);
    QCOMPARE(changed.size(), 1);
    // The signal carries the key of the controller just picked, the same form that
    // slotUpdateSelectedInfo takes.
    QCOMPARE(changed[0][0].toByteArray(), controllerKey(1));
    QCOMPARE(page.currentController, 1);
    QCOMPARE(page.cellText(0, 1), QString("Performance mode"));

    // Picking the item already shown emits nothing.
    page.slotControllerChanged(1);
    QCOMPARE(changed.size(), 1);
}

void PageViewTest::selectionFromElsewhereEmitsNothing()
{
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 0, nullptr);
    QSignalSpy changed(&page, &ConfigurationPage::ControllerChanged);
    // Moving the selector from code makes a combo box report a new index just as a user's pick
    // does. The page must keep that from becoming ControllerChanged, or a selection made elsewhere
    // would be announced again from here.
    page.slotUpdateSelectedInfo(controllerKey(1));
    QCOMPARE(page.currentController, 1);
    QCOMPARE(page.controllerCombo->currentIndex(), 1);
    QCOMPARE(page.cellText(0, 1), QString("Performance mode"));
    page.slotUpdateSelectedInfo(controllerKey(0));
    QCOMPARE(page.controllerCombo->currentIndex(), 0);
    QCOMPARE(changed.size(), 0);
    // A user's pick right after still counts.
    page.controllerCombo->setCurrentIndex(1);
    QCOMPARE(changed.size(), 1);
}

void PageViewTest::buildingEmitsNothing()
{
    RigService service;
    service.use("two-controllers");
    // The second argument is the index of the controller to open on, counted from 0. Record,
    // selector and table must all agree on it from the start, without a pick or a refresh.
    PageProbe page(pageBackground(), 1, nullptr);
    QCOMPARE(page.currentController, 1);
    QCOMPARE(page.controllerCombo->currentIndex(), 1);
    QCOMPARE(page.cellText(0, 1), QString("Performance mode"));
}

void PageViewTest::refreshKeepsTheLatchedModeAndEmitsNothing()
{
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 1, nullptr);
    QSignalSpy changed(&page, &ConfigurationPage::ControllerChanged);
    page.clickMode(3);
    QCOMPARE(page.cellText(0, 1), QString("Big mode"));
    // With no configuration under way a refresh leaves the user's choice alone: after three in a
    // row the mode is still pressed, its preview shown, and Apply and Cancel enabled.
    for (int i = 0; i < 3; ++i)
        page.slotRefreshGUIData(false);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(page.currentController, 1);
    QCOMPARE(page.controllerCombo->currentIndex(), 1);
    QCOMPARE(page.pressedMode, 3);
    QVERIFY(page.modeButtons[2]->isPressed());
    QCOMPARE(page.cellText(0, 1), QString("Big mode"));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({true, true, false}));
}

void PageViewTest::refreshReleasesALostMode()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(3);
    QVERIFY(service.rig->unplug(0, 1));
    // The page learns of the pulled disk only through the service, so the rescan has to come
    // before the refresh. With one disk left Big is no longer offered, and the refresh releases
    // the button and drops its preview.
    service.rescan();
    page.slotRefreshGUIData(false);
    QCOMPARE(page.pressedMode, 0);
    QVERIFY(!page.modeButtons[2]->isPressed());
    QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
    QCOMPARE(page.row(0), QStringList({"", "No Setup!", "", ""}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
}

void PageViewTest::firstRefreshAfterAConfigurationEndsIt()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(2);
    // Sets up by hand the state that a successful Apply leaves, controls off and the configuring
    // flag on, without running the thread.
    page.disableControls();
    raidApi.setConfiguring(true);
    page.slotRefreshGUIData(false);
    QVERIFY(!raidApi.isConfiguring());
    // Safe could still be offered on these disks, yet it is released: unlike an ordinary refresh,
    // the one that ends a configuration clears the pressed mode. The rig was never changed, so
    // Normal stays off.
    QCOMPARE(page.pressedMode, 0);
    QVERIFY(!page.modeButtons[1]->isPressed());
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, false}));
}

QTEST_MAIN(PageViewTest)
#include "tst_pageview.moc"
