// The wait after an Apply as the whole window lives it, on a rig, one
// monitor cycle at a time: a controller lost during the wait shows at the
// next cycle as it does outside an Apply, and only a scan that could not
// reach the configured controller while its drives settle keeps the table.
#include "shelltest.h"

#include "../pages/config/configtest.h"
#include "pagetexts.h"
#include "patience.h"
#include "raiddiskpage.h"
#include "scan.h"
#include "taskbar.h"

#include <QTreeWidget>
#include <QtTest>

using namespace shelltest;

namespace {

bool trayPresent()
{
    return true;
}

// What the window shows of the controllers.
struct Shown {
    QString selector;  // the configuration page's controller label or combo text
    QString info;      // its Information text
    QString setup;     // the mode column of its setup table's first row
    QList<bool> modes;
    QList<bool> buttons;  // Apply, Cancel, Password
    int controllers;      // controllers on the information page
    int tray;
    QStringList popups;
    QStringList log;  // event-log descriptions

    bool operator==(const Shown &o) const
    {
        return selector == o.selector && info == o.info && setup == o.setup && modes == o.modes &&
               buttons == o.buttons && controllers == o.controllers && tray == o.tray && popups == o.popups &&
               log == o.log;
    }
};

char *toString(const Shown &s)
{
    QStringList modes, buttons;
    for (bool m : s.modes)
        modes << QString::number(m);
    for (bool b : s.buttons)
        buttons << QString::number(b);
    const QString text =
        QStringLiteral("selector '%1', info '%2', setup '%3', modes %4, buttons %5, controllers %6, tray %7, "
                       "pop-ups [%8], log [%9]")
            .arg(s.selector, s.info.left(30), s.setup, modes.join(QString()), buttons.join(QString()))
            .arg(s.controllers)
            .arg(s.tray)
            .arg(s.popups.join(QStringLiteral(" | ")), s.log.join(QStringLiteral(" | ")));
    return qstrdup(text.toUtf8().constData());
}

// Disks, as (controller, port).
using Disks = QList<QPair<int, int>>;

}  // namespace

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Disks)

class ApplyWaitTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lostControllerShowsAsOutsideAnApply_data();
    void lostControllerShowsAsOutsideAnApply();
    void settlingConfiguredControllerKeepsTheTable_data();
    void settlingConfiguredControllerKeepsTheTable();
    void silentConfiguredControllerComesBack_data();
    void silentConfiguredControllerComesBack();
    void otherControllerChangesMeanwhile();
    void diskLostDuringTheWait_data();
    void diskLostDuringTheWait();
    void diskLostDuringTheConfirmation();

private:
    // A shown window on the rig of `preset`, its monitor driven by the test.
    std::unique_ptr<RKRaidMgrDlg> windowOn(const QString &preset);
    ConfigurationPage *page(RKRaidMgrDlg &w) const { return w.findChild<ConfigurationPage *>("configurationPage"); }
    // One monitor cycle, and what it posted.
    void cycle(RKRaidMgrDlg &w);
    // Mode `mode` and Apply on controller `c` of the configuration page,
    // answered Yes; returns once the page shows the setup the controller
    // answered with after the commit.
    void apply(RKRaidMgrDlg &w, int c, int mode, const QString &after);
    Shown shown(RKRaidMgrDlg &w);
    // Gives every drive of controller `c` on the rig `faults`.
    void fault(int c, const emu::Faults &faults);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RigService> service;
    ModalScript script;
};

void ApplyWaitTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    SetTaskbarProbe(trayPresent);
    raidApi.events.clear();
    raidApi.setAppPath(dir->path());
    raidApi.setShowWindow(true);
    raidApi.setConfiguring(false);
    service = std::make_unique<RigService>();
}

void ApplyWaitTest::cleanup()
{
    service.reset();
    SetTaskbarProbe(nullptr);
    raidApi.events.clear();
}

std::unique_ptr<RKRaidMgrDlg> ApplyWaitTest::windowOn(const QString &preset)
{
    service->use(preset.toStdString());
    RKRaidMgrDlg::MonitorStart start;
    start.run = false;
    auto w = std::make_unique<RKRaidMgrDlg>(nullptr, start);
    w->monitor().setTimings({0, 0, 0, 0});
    w->monitor().setTaskbarProbe([] { return true; });
    w->show();
    w->slotShowConfigRaidPage();
    HoldApplyBound(*page(*w));
    return w;
}

void ApplyWaitTest::cycle(RKRaidMgrDlg &w)
{
    w.monitor().pollOnce();
    QCoreApplication::processEvents();
}

void ApplyWaitTest::apply(RKRaidMgrDlg &w, int c, int mode, const QString &after)
{
    ConfigurationPage *p = page(w);
    if (c != 0)
        p->findChild<QComboBox *>("controllerCombo")->setCurrentIndex(c);
    auto *button = p->findChild<ShapedButton *>(QStringLiteral("modeButton%1").arg(mode));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    script.answer(QMessageBox::Yes);
    p->findChild<QPushButton *>("applyButton")->click();
    auto *table = p->findChild<QTableWidget *>("setupTable");
    auto *info = p->findChild<QLabel *>("infoText");
    // The preview shows its mode's description (and a new volume in blue);
    // the setup the controller holds, the help text.
    AWAIT_VERIFY(info->text() == pageInfoTexts[0] && table->item(0, 1) &&
                table->item(0, 1)->foreground().color() == QColor(Qt::black) && table->item(0, 1)->text() == after);
    QVERIFY(raidApi.isConfiguring());
}

void ApplyWaitTest::fault(int c, const emu::Faults &faults)
{
    for (const auto &d : service->rig->drives())
        if (d.controller == c)
            QVERIFY(service->rig->setFaultsByKey(d.key, faults));
}

Shown ApplyWaitTest::shown(RKRaidMgrDlg &w)
{
    ConfigurationPage *p = page(w);
    Shown s;
    auto *label = p->findChild<QLabel *>("controllerLabel");
    auto *combo = p->findChild<QComboBox *>("controllerCombo");
    s.selector = label->isHidden() ? combo->currentText() : label->text();
    s.info = p->findChild<QLabel *>("infoText")->text();
    auto *table = p->findChild<QTableWidget *>("setupTable");
    s.setup = table->rowCount() > 0 && table->item(0, 1) ? table->item(0, 1)->text() : QString();
    for (int k = 1; k <= 4; ++k)
        s.modes << p->findChild<ShapedButton *>(QStringLiteral("modeButton%1").arg(k))->isEnabled();
    for (const char *name : {"applyButton", "cancelButton", "passwordButton"})
        s.buttons << p->findChild<QPushButton *>(name)->isEnabled();
    auto *tree = w.findChild<RaidDiskPage *>()->findChild<QTreeWidget *>("treeWidget");
    s.controllers = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        s.controllers += tree->topLevelItem(i)->text(0).startsWith(QStringLiteral("Controller")) ? 1 : 0;
    s.tray = w.trayIconState();
    for (MessageWindow *m : popups(w))
        s.popups << shownText(m->message());
    for (const QString &line : logLines(dir->path()))
        s.log << line.section(QLatin1Char(';'), 3);
    return s;
}

void ApplyWaitTest::lostControllerShowsAsOutsideAnApply_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("mode");  // applied to controller 0 first; 0 for no Apply
    QTest::addColumn<QString>("after");
    QTest::addColumn<Disks>("unplugged");
    QTest::addColumn<Shown>("expected");
    QTest::addColumn<bool>("rescanAsked");  // the configured controller is gone: looked for once more

    const QString noDisk = QStringLiteral("No disk connected!");
    const Shown nothing{"No Controller", noDisk, "", {false, false, false, false}, {false, false, false}, 0,
                        int(HEALTH_NOTHING), {}, {}};
    const Disks firstPair = {{0, 0}, {0, 1}};
    const Disks secondPair = {{1, 0}, {1, 1}};
    QTest::newRow("free pair, both disks unplugged, no Apply") << "free-pair" << 0 << "" << firstPair << nothing << false;
    QTest::newRow("free pair, both disks unplugged while Big waits for the service")
        << "free-pair" << 3 << "Big mode" << firstPair << nothing << true;

    // The second controller goes: the first stays in its place.
    const Shown mirror{"Controller 1", pageInfoTexts[0], "Safe mode", {true, true, true, true},
                       {false, false, true}, 1, int(HEALTH_GOOD), {}, {}};
    Shown freed = mirror;
    freed.setup = "No Setup!";
    freed.modes = {true, true, true, false};
    freed.buttons = {false, false, false};
    // The cycle also reports what the Normal did, as every cycle after one does.
    freed.popups = freed.log = QStringList{"RAID 1 Volume (PXRV-9E3779B1) is deleted."};
    QTest::newRow("two controllers, the second's disks unplugged, no Apply")
        << "two-controllers" << 0 << "" << secondPair << mirror << false;
    QTest::newRow("two controllers, the second's disks unplugged while Normal on the first waits")
        << "two-controllers" << 4 << "No Setup!" << secondPair << freed << false;

    // The first controller goes: the second takes its slot.
    const Shown stripe{"Controller 1", pageInfoTexts[0], "Performance mode", {true, true, true, true},
                       {false, false, true}, 1, int(HEALTH_GOOD), {}, {}};
    QTest::newRow("two controllers, the first's disks unplugged, no Apply")
        << "two-controllers" << 0 << "" << firstPair << stripe << false;
    QTest::newRow("two controllers, the first's disks unplugged while its own Normal waits")
        << "two-controllers" << 4 << "No Setup!" << firstPair << stripe << true;
}

// Both disks of a controller unplugged: the next monitor cycle's rescan
// finds fewer controllers. During the wait after an Apply the window shows
// it as it does without one (the pages, the tray, the pop-ups and log lines
// of that cycle), and the wait ends. When it is the configured controller
// that is missing, the next check looks for it once more, and only once.
void ApplyWaitTest::lostControllerShowsAsOutsideAnApply()
{
    QFETCH(QString, preset);
    QFETCH(int, mode);
    QFETCH(QString, after);
    QFETCH(Disks, unplugged);
    QFETCH(Shown, expected);
    QFETCH(bool, rescanAsked);

    auto w = windowOn(preset);
    if (mode != 0)
        apply(*w, 0, mode, after);
    for (const auto &[controller, port] : unplugged)
        QVERIFY(service->rig->unplug(controller, port));
    cycle(*w);
    QCOMPARE(shown(*w), expected);
    QVERIFY(!raidApi.isConfiguring());
    QCOMPARE(RescanRequested(), rescanAsked);
    cycle(*w);
    QVERIFY(!RescanRequested());
    QCOMPARE(shown(*w), expected);
}

void ApplyWaitTest::settlingConfiguredControllerKeepsTheTable_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("otherGone");  // the second controller's disks unplugged meanwhile
    QTest::addColumn<QString>("created");
    QTest::newRow("the configured controller cannot be read for a cycle")
        << "free-pair" << false << "JBOD Volume (PXRV-9E3779B1) is created.";
    QTest::newRow("and the other controller is gone meanwhile")
        << "two-controllers" << true << "JBOD Volume (PXRV-DAA66D13) is created.";
}

// Big on the first controller; for one cycle its record cannot be read
// through the drive its new setup presents. That scan left the configured
// controller out: it may be the renumbering the configuration causes, and
// the window keeps its table. A controller missing beside it is gone all
// the same, and shown at once.
void ApplyWaitTest::settlingConfiguredControllerKeepsTheTable()
{
    QFETCH(QString, preset);
    QFETCH(bool, otherGone);
    QFETCH(QString, created);

    auto w = windowOn(preset);
    const int before = shown(*w).controllers;
    const int trayBefore = w->trayIconState();
    apply(*w, 0, 3, "Big mode");
    const Shown waiting = shown(*w);
    QCOMPARE(waiting.modes, QList<bool>({false, false, false, false}));

    emu::Faults unreadable;
    unreadable.recordUnreadable = true;
    fault(0, unreadable);
    if (otherGone) {
        QVERIFY(service->rig->unplug(1, 0));
        QVERIFY(service->rig->unplug(1, 1));
    }
    cycle(*w);
    QVERIFY(raidApi.lastScanMark().leftOut);
    // A wait that ends without the configured controller looks for it again.
    QCOMPARE(RescanRequested(), otherGone);
    if (otherGone) {
        QCOMPARE(shown(*w).controllers, 0);
        QCOMPARE(shown(*w).info, QString("No disk connected!"));
        QCOMPARE(w->trayIconState(), int(HEALTH_NOTHING));
        QVERIFY(!raidApi.isConfiguring());
    } else {
        QCOMPARE(shown(*w), waiting);
        QCOMPARE(shown(*w).controllers, before);
        QCOMPARE(w->trayIconState(), trayBefore);
        QVERIFY(raidApi.isConfiguring());
    }

    // The record can be read again: the next cycle's scan finds the
    // controller with its Big volume, and the page is free.
    QVERIFY(service->rig->clearFaults());
    cycle(*w);
    const Shown now = shown(*w);
    QCOMPARE(now.controllers, 1);
    QCOMPARE(now.setup, QString("Big mode"));
    QCOMPARE(now.modes, QList<bool>({true, true, true, true}));
    QCOMPARE(now.buttons, QList<bool>({false, false, true}));
    QVERIFY(!raidApi.isConfiguring());
    // The one report of the whole sequence: the volume the Apply made.
    QCOMPARE(now.log, QStringList{created});
    QCOMPARE(now.popups.size(), 1);
}

void ApplyWaitTest::silentConfiguredControllerComesBack_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("failingReads");  // else the drives give no reply
    QTest::addColumn<QString>("created");
    const QString onPair = QStringLiteral("JBOD Volume (PXRV-9E3779B1) is created.");
    const QString onFirst = QStringLiteral("JBOD Volume (PXRV-DAA66D13) is created.");
    QTest::newRow("free pair, no reply") << "free-pair" << false << onPair;
    QTest::newRow("free pair, failing reads") << "free-pair" << true << onPair;
    QTest::newRow("two controllers, no reply") << "two-controllers" << false << onFirst;
    QTest::newRow("two controllers, failing reads") << "two-controllers" << true << onFirst;
}

// Big on the first controller; right after the commit its drive does not
// answer for one monitor cycle, as a controller may while it settles. That
// cycle's scan left the configured controller out: the window keeps its
// table and the wait goes on. The next cycle finds it with its Big volume,
// on every page. Through the whole sequence the one report is the volume the
// Apply made; the volume it replaced and the other controller's raise none.
void ApplyWaitTest::silentConfiguredControllerComesBack()
{
    QFETCH(QString, preset);
    QFETCH(bool, failingReads);
    QFETCH(QString, created);

    auto w = windowOn(preset);
    const Shown before = shown(*w);
    apply(*w, 0, 3, "Big mode");
    const Shown waiting = shown(*w);

    emu::Faults silent;
    silent.failReads = failingReads;
    silent.neverReply = !failingReads;
    fault(0, silent);
    cycle(*w);
    QVERIFY(raidApi.lastScanMark().leftOut);
    QCOMPARE(shown(*w), waiting);
    QVERIFY(raidApi.isConfiguring());

    QVERIFY(service->rig->clearFaults());
    cycle(*w);
    Shown back = before;
    back.setup = QStringLiteral("Big mode");
    back.modes = {true, true, true, true};
    back.buttons = {false, false, true};
    back.popups = back.log = QStringList{created};
    QCOMPARE(shown(*w), back);
    QVERIFY(!raidApi.isConfiguring());
    for (int i = 0; i < 10; ++i)
        cycle(*w);
    QCOMPARE(shown(*w), back);
}

// The other controller loses a member disk in the cycle the configured one
// is silent: that is told of the other's own volume, once, and the
// configured controller comes back with the volume the Apply made.
void ApplyWaitTest::otherControllerChangesMeanwhile()
{
    auto w = windowOn("two-controllers");
    apply(*w, 0, 3, "Big mode");
    emu::Faults silent;
    silent.neverReply = true;
    fault(0, silent);
    QVERIFY(service->rig->unplug(1, 1));
    const QString broken = QStringLiteral(
        "A member disk (TOSHIBA DT01ACA200, X7G4P2MAS) is unplugged. RAID 0 Volume (PXRV-3C6EF362) is in BROKEN "
        "state.");
    cycle(*w);
    QCOMPARE(shown(*w).log, QStringList{broken});
    QCOMPARE(shown(*w).popups.size(), 1);

    QVERIFY(service->rig->clearFaults());
    cycle(*w);
    const Shown back = shown(*w);
    QCOMPARE(back.controllers, 2);
    QCOMPARE(back.setup, QString("Big mode"));
    QCOMPARE(back.log, QStringList({broken, "JBOD Volume (PXRV-DAA66D13) is created."}));
    QCOMPARE(back.popups.size(), 2);
    QVERIFY(!raidApi.isConfiguring());
    for (int i = 0; i < 5; ++i)
        cycle(*w);
    QCOMPARE(shown(*w), back);
}

void ApplyWaitTest::diskLostDuringTheWait_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("tray");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("free pair, Safe: the new volume is degraded")
        << "free-pair" << 2 << "Safe mode" << int(HEALTH_DEGRADE_PORT1_MISSING)
        << QStringList{"RAID 1 Volume (PXRV-9E3779B1) is created.",
                       "A member disk (ST2000DM008-2FR102, ZFL2H3QK) is unplugged. RAID 1 Volume (PXRV-9E3779B1) is "
                       "in DEGRADED state."};
    QTest::newRow("two controllers, Performance over the mirror: the new volume is broken")
        << "two-controllers" << 1 << "Performance mode" << int(HEALTH_BROKEN)
        << QStringList{"RAID 0 Volume (PXRV-DAA66D13) is created.",
                       "A member disk (ST1000DM010-2EP102, Z9A4K1QF) is unplugged. RAID 0 Volume (PXRV-DAA66D13) is "
                       "in BROKEN state."};
}

// A member of the new volume unplugged while the page waits for the
// service: the cycle that finds the controller tells what the Apply made,
// then what became of it since the commit, each once.
void ApplyWaitTest::diskLostDuringTheWait()
{
    QFETCH(QString, preset);
    QFETCH(int, mode);
    QFETCH(QString, after);
    QFETCH(int, tray);
    QFETCH(QStringList, log);

    auto w = windowOn(preset);
    apply(*w, 0, mode, after);
    QVERIFY(service->rig->unplug(0, 1));
    cycle(*w);
    Shown now = shown(*w);
    QCOMPARE(now.log, log);
    QCOMPARE(now.popups.size(), log.size());
    QCOMPARE(now.tray, tray);
    QCOMPARE(now.setup, after);
    QVERIFY(!raidApi.isConfiguring());
    for (int i = 0; i < 5; ++i)
        cycle(*w);
    QCOMPARE(shown(*w), now);
}

// A disk unplugged while the confirmation is up: nothing is sent, the page
// says that the controller has changed and shows it as the service holds it;
// the next cycle reports the disk, once.
void ApplyWaitTest::diskLostDuringTheConfirmation()
{
    auto w = windowOn("free-pair");
    ConfigurationPage *p = page(*w);
    auto *button = p->findChild<ShapedButton *>(QStringLiteral("modeButton3"));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    const int earlier = script.seen.size();
    script.answer(QMessageBox::Yes, [&] { QVERIFY(service->rig->unplug(0, 1)); });
    p->findChild<QPushButton *>("applyButton")->click();
    const QStringList seen = script.seen.mid(earlier);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], confirmTexts[3]);
    QVERIFY2(seen[1].startsWith("The controller has changed"), qPrintable(seen[1]));
    QVERIFY(!raidApi.isConfiguring());
    QVERIFY(!service->rig->controller(0).volumes[0]);

    cycle(*w);
    const Shown now = shown(*w);
    QCOMPARE(now.setup, QString("No Setup!"));
    QCOMPARE(now.modes, QList<bool>({false, false, false, false}));
    QCOMPARE(now.log, QStringList{"The disk (ST2000DM008-2FR102, ZFL2H3QK) is unplugged."});
    QCOMPARE(now.popups.size(), 1);
    cycle(*w);
    QCOMPARE(shown(*w), now);
}

QTEST_MAIN(ApplyWaitTest)
#include "tst_applywait.moc"
