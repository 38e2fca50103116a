// Applying a configuration against the rig: what reaches the controller for
// each mode and answer, the system-disk refusal, the password check, and the
// races of the nested event loops and the thread.

#include "configtest.h"
#include "pagetexts.h"
#include "queries.h"
#include "scan.h"
#include "tables.h"
#include "volumedesc.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

const QString kSystemWarning = QStringLiteral(
    "Mode change might damage the operating system when the operating system is already installed on one of the "
    "SATA_E1 & SATA_E2 hard disks.\nFor your system safety, the Bayline user interface cannot allow you to do mode "
    "change. Please do the mode change in BIOS setup environment if necessary.");
const QString kWrongPassword = QStringLiteral("The password is wrong. Please enter the correct password.");
const QString kPrevious = QStringLiteral("The previous Duovault Configuration has not finished yet.\nPlease do it "
                                         "again when the previous Duovault Configuration has finished.");
const QString kFailed = QStringLiteral("Fail to apply the configuration!");
const QString kChanged = QStringLiteral("The controller has changed while the configuration was being confirmed. "
                                        "Nothing is done!\nPlease check the present setup and do it again.");

// Holds the configuration thread at its first sector until released (the
// GUI thread's own sectors pass).
class ThreadGate
{
public:
    explicit ThreadGate(emu::Rig &rig) : rig(rig)
    {
        QThread *gui = QThread::currentThread();
        rig.setIoHook([this, gui](int, emu::Io, uint64_t) {
            if (QThread::currentThread() != gui && !held.exchange(true))
                gate.acquire();
        });
    }
    // Lets the thread go, so that a test that fails while it is held ends.
    ~ThreadGate()
    {
        rig.setIoHook({});
        gate.release();
    }
    bool holding() const { return held.load(); }
    void release() { gate.release(); }

private:
    emu::Rig &rig;
    QSemaphore gate;
    std::atomic<bool> held{false};
};

bool sentNothing(const emu::Rig &rig, int controller)
{
    return rig.controller(controller).lastConfigTable.empty();
}

// Clicks mode button `mode` and Apply, answers the message boxes that open
// with `answers` in turn, and waits for the thread (when one was started).
void applyMode(PageProbe &page, ModalScript &script, int mode,
               std::initializer_list<QMessageBox::StandardButton> answers)
{
    page.clickMode(mode);
    for (QMessageBox::StandardButton answer : answers)
        script.answer(answer);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
}

}  // namespace

class ApplyTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void applies_data();
    void applies();
    void configuringTheSecondLeavesTheFirst();
    void refusesWithoutAMode();
    void systemDiskStopsOnlyWhenTouched_data();
    void systemDiskStopsOnlyWhenTouched();
    void passwordCheck_data();
    void passwordCheck();
    void rescanDuringTheConfirmationSendsNothing_data();
    void rescanDuringTheConfirmationSendsNothing();
    void systemDiskCheckedAgainAfterTheQuestions();
    void threadChecksTheControllerItself();
    void secondApplyWhileTheThreadRuns();
    void writeFailureIsReported();
    void destroyingThePageWaitsForTheThread();
    void newSetupShownBeforeTheControlsComeBack();
    void waitForTheServiceIsBounded_data();
    void waitForTheServiceIsBounded();
    void refusalReadsTheControllerAgain();
    void waitHoldsOnlyItsController_data();
    void waitHoldsOnlyItsController();
};

void ApplyTest::cleanup()
{
    raidApi.setConfiguring(false);
}

void ApplyTest::applies_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<Raids>("after");
    QTest::addColumn<bool>("sent");

    // The free pair's disks support Backup: Safe names only the SATA_E2 disk.
    QTest::newRow("free pair, Safe, Yes: one mirror on ports 0 and 1")
        << "free-pair" << 2 << QMessageBox::Yes << confirmTexts[2] << Raids{{1, {0, 1}}} << true;
    QTest::newRow("free pair, Performance, Yes")
        << "free-pair" << 1 << QMessageBox::Yes << confirmTexts[1] << Raids{{0, {0, 1}}} << true;
    QTest::newRow("free pair, Big, Yes")
        << "free-pair" << 3 << QMessageBox::Yes << confirmTexts[3] << Raids{{2, {0, 1}}} << true;
    QTest::newRow("free pair, Performance, No: nothing is sent")
        << "free-pair" << 1 << QMessageBox::No << confirmTexts[1] << Raids{} << false;
    QTest::newRow("safe pair, Normal, Yes: the volume is deleted")
        << "safe-pair" << 4 << QMessageBox::Yes << confirmTexts[4] << Raids{} << true;
    QTest::newRow("safe pair, Normal, No")
        << "safe-pair" << 4 << QMessageBox::No << confirmTexts[4] << Raids{{1, {0, 1}}} << false;
    QTest::newRow("safe pair, Performance, Yes: the mirror becomes a stripe")
        << "safe-pair" << 1 << QMessageBox::Yes << confirmTexts[1] << Raids{{0, {0, 1}}} << true;
}

void ApplyTest::applies()
{
    QFETCH(QString, preset);
    QFETCH(int, mode);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, confirmation);
    QFETCH(Raids, after);
    QFETCH(bool, sent);

    RigService service;
    service.use(preset.toStdString());
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(mode);
    ModalScript script;
    script.answer(answer);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, QStringList{confirmation});
    QCOMPARE(script.titles, QStringList{"Duovault Configuration"});
    QCOMPARE(raidsOf(service.rig->controller(0)), after);
    QCOMPARE(!sentNothing(*service.rig, 0), sent);
    QCOMPARE(raidApi.isConfiguring(), sent);
    if (sent) {
        // The thread's end shows the new setup at once, every control still
        // off; the refresh that brings it from the service frees the page.
        QCOMPARE(page.pressedMode, 0);
        QVERIFY(page.tableIsPresentSetup());
        QCOMPARE(page.cellText(0, 1), after.isEmpty() ? QString("No Setup!") : raidLevelNames[after[0].first]);
        QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
        QVERIFY(raidApi.isConfiguring());
        service.rescan();
        page.slotRefreshGUIData(false);
        QVERIFY(!raidApi.isConfiguring());
        QCOMPARE(page.pressedMode, 0);
        QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, !after.isEmpty()}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, !after.isEmpty()}));
    } else {
        // The preview stays.
        QCOMPARE(page.pressedMode, mode);
        QCOMPARE(page.buttonsEnabled(), QList<bool>({true, true, false}));
    }
}

void ApplyTest::configuringTheSecondLeavesTheFirst()
{
    RigService service;
    service.use("two-controllers");
    CONTROLLER_INFO first{};
    QVERIFY(GetControllerInfo(0, &first));

    PageProbe page(pageBackground(), 0, nullptr);
    page.controllerCombo->setCurrentIndex(1);
    page.clickMode(4);
    ModalScript script;
    script.answer(QMessageBox::Yes);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, QStringList{confirmTexts[4]});
    QVERIFY(raidsOf(service.rig->controller(1)).isEmpty());

    CONTROLLER_INFO firstAfter{};
    QVERIFY(GetControllerInfo(0, &firstAfter));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&firstAfter), sizeof firstAfter),
             QByteArray(reinterpret_cast<const char *>(&first), sizeof first));
    QVERIFY(sentNothing(*service.rig, 0));
}

void ApplyTest::refusesWithoutAMode()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    ModalScript script;
    script.answer(QMessageBox::Ok);
    page.slotConfigureRaid();
    QCOMPARE(script.seen, QStringList{"No button is selected. Fail to apply the configuration!"});

    raidApi.setConfiguring(true);
    page.clickMode(1);
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    QCOMPARE(script.seen.last(), kPrevious);
    QVERIFY(sentNothing(*service.rig, 0));
}

void ApplyTest::systemDiskStopsOnlyWhenTouched_data()
{
    QTest::addColumn<int>("systemPort");
    QTest::addColumn<bool>("refused");
    // plain-beside: a plain disk, then a controller with a mirror on ports 0
    // and 1 and a free disk on port 2. Normal mode touches ports 0 and 1.
    QTest::newRow("the mirror's drive holds the system") << 0 << true;
    QTest::newRow("the free disk beside it holds the system") << 2 << false;
}

void ApplyTest::systemDiskStopsOnlyWhenTouched()
{
    QFETCH(int, systemPort);
    QFETCH(bool, refused);
    RigService service;
    service.use("plain-beside");
    const int drive = service.driveOf(0, systemPort);
    QVERIFY(drive >= 0);
    osdrive::setBackend(std::make_shared<SystemMarkingBackend>(service.rig->backend(), drive));

    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(4);
    ModalScript script;
    script.answer(refused ? QMessageBox::Ok : QMessageBox::Yes);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, QStringList{refused ? kSystemWarning : confirmTexts[4]});
    QCOMPARE(sentNothing(*service.rig, 0), refused);
    QCOMPARE(raidsOf(service.rig->controller(0)).isEmpty(), !refused);
}

void ApplyTest::passwordCheck_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<bool>("sent");

    QTest::newRow("right password") << "s3cret" << QStringList{"s3cret"} << true
                                    << QStringList{"dialog", confirmTexts[4]} << true;
    QTest::newRow("a ninth key taken back") << "s3cret12" << QStringList{"s3cret123\b2"} << true
                                            << QStringList{"dialog", confirmTexts[4]} << true;
    QTest::newRow("wrong password") << "s3cret" << QStringList{"secret"} << true
                                    << QStringList{"dialog", kWrongPassword} << false;
    QTest::newRow("dialog left with Escape") << "s3cret" << QStringList{"s3cret"} << false
                                             << QStringList{"dialog", "Fail to get the password!"} << false;
    QTest::newRow("no password: no dialog") << "" << QStringList{} << true << QStringList{confirmTexts[4]} << true;
}

void ApplyTest::passwordCheck()
{
    QFETCH(QString, password);
    QFETCH(QStringList, typed);
    QFETCH(bool, ok);
    QFETCH(QStringList, seen);
    QFETCH(bool, sent);

    RigService service;
    service.use("safe-pair");
    setVolumePassword(*service.rig, 0, 0, password.toLatin1());
    service.rescan();
    // An earlier dialog's result must never stand in for this one's.
    const uint8_t stale[8] = {'s', '3', 'c', 'r', 'e', 't'};
    raidApi.setPasswordFields(1, stale, stale, stale);

    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(4);
    ModalScript script;
    if (!password.isEmpty())
        script.passwords(typed, ok);
    script.answer(seen.last() == confirmTexts[4] ? QMessageBox::Yes : QMessageBox::Ok);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, seen);
    QCOMPARE(!sentNothing(*service.rig, 0), sent);
    if (seen.first() != "dialog")
        return;
    // Once a dialog ran, the stored entries are cleared whatever happened.
    int result = -1;
    uint8_t entries[3][8];
    raidApi.getPasswordFields(&result, entries[0], entries[1], entries[2]);
    QCOMPARE(result, 0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(entries), 24), QByteArray(24, '\0'));
}

void ApplyTest::rescanDuringTheConfirmationSendsNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");  // the setup the page shows afterwards
    QTest::newRow("the controllers swap places") << "swap" << "Performance mode";
    QTest::newRow("the first controller goes, the second takes its slot") << "remove" << "Performance mode";
    QTest::newRow("the information page selects the other controller") << "select" << "Performance mode";
    // No rescan tells the service: the thread reads the controller itself.
    QTest::newRow("a volume's password changes behind the service's back") << "password" << "Safe mode";
}

void ApplyTest::rescanDuringTheConfirmationSendsNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, shown);
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(4);
    ModalScript script;
    script.answer(QMessageBox::Yes, [&] {
        if (change == "select") {
            page.slotUpdateSelectedInfo(controllerKey(1));
            return;
        }
        if (change == "password") {
            setVolumePassword(*service.rig, 0, 0, "other");
            return;
        }
        // The monitor rescans while the question is open.
        service.rig->edit([&](emu::RigState &s) {
            if (change == "swap")
                std::swap(s.attachments[0], s.attachments[1]);
            else
                s.attachments.erase(s.attachments.begin());
        });
        service.rescan();
    });
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.seen[0], confirmTexts[4]);
    QVERIFY(script.seen[1].startsWith("The controller has changed"));
    for (int c = 0; c < service.rig->state().controllerCount(); ++c)
        QVERIFY(sentNothing(*service.rig, c));
    QVERIFY(!raidApi.isConfiguring());
    // The page shows the setup that is there now.
    QCOMPARE(page.pressedMode, 0);
    QCOMPARE(page.cellText(0, 1), shown);
}

void ApplyTest::systemDiskCheckedAgainAfterTheQuestions()
{
    RigService service;
    service.use("plain-beside");
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(4);
    ModalScript script;
    script.answer(QMessageBox::Yes, [&] {
        // The system comes to use the mirror while the question is open.
        osdrive::setBackend(std::make_shared<SystemMarkingBackend>(service.rig->backend(), service.driveOf(0, 0)));
    });
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, QStringList({confirmTexts[4], kSystemWarning}));
    QVERIFY(sentNothing(*service.rig, 0));
    QVERIFY(!raidApi.isConfiguring());
}

void ApplyTest::threadChecksTheControllerItself()
{
    // A rescan between the page's checks and the thread's run: the thread
    // finds another controller in the slot and sends nothing.
    RigService service;
    service.use("two-controllers");
    CONTROLLER_INFO first{};
    QVERIFY(GetControllerInfo(0, &first));
    service.rig->edit([](emu::RigState &s) { std::swap(s.attachments[0], s.attachments[1]); });
    service.rescan();

    RAID_LIST raids;
    raidApi.listRaids(&first, &raids);
    const VOLUME_DESC remove = DescribeVolume(raids.raids[0]);
    ConfigureRaidThread thread;
    QSignalSpy finished(&thread, &ConfigureRaidThread::UpdateFinishForBasicConfigure);
    thread.setParameters(0, &remove, 1, nullptr, 0, 2);
    thread.setExpectedSetup(first);
    thread.start();
    // The spy records on the thread (a direct connection): read it once the thread is done.
    AWAIT_FINISH(thread);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(thread.outcome(), ConfigureRaidThread::Outcome::SetupChanged);
    QVERIFY(sentNothing(*service.rig, 0));
    QVERIFY(sentNothing(*service.rig, 1));
}

void ApplyTest::secondApplyWhileTheThreadRuns()
{
    RigService service;
    service.use("free-pair");
    const uint32_t volumesBefore = service.rig->state().nextVolumeSerial;
    PageProbe page(pageBackground(), 0, nullptr);

    ThreadGate gate(*service.rig);

    page.clickMode(2);
    ModalScript script;
    script.answer(QMessageBox::Yes);
    page.applyButton->click();
    AWAIT_VERIFY(gate.holding());
    QVERIFY(page.configureThread.isRunning());
    QVERIFY(raidApi.isConfiguring());

    // A refresh meanwhile keeps the controls off; a second Apply is refused.
    page.slotRefreshGUIData(false);
    QVERIFY(raidApi.isConfiguring());
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    script.answer(QMessageBox::Ok);
    page.slotConfigureRaid();
    QCOMPARE(script.seen, QStringList({confirmTexts[2], kPrevious}));

    gate.release();
    AWAIT_CONFIGURED(page);
    QCOMPARE(raidsOf(service.rig->controller(0)), (Raids{{1, {0, 1}}}));
    QCOMPARE(service.rig->state().nextVolumeSerial, volumesBefore + 1);  // one commit
}

void ApplyTest::writeFailureIsReported()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    // Writes fail from the moment the thread starts to talk to the controller.
    QThread *gui = QThread::currentThread();
    std::atomic<bool> broken{false};
    emu::Rig &rig = *service.rig;
    rig.setIoHook([&](int, emu::Io, uint64_t) {
        if (QThread::currentThread() != gui && !broken.exchange(true))
            for (const auto &d : rig.drives()) {
                emu::Faults faults;
                faults.failWrites = true;
                rig.setFaultsByKey(d.key, faults);
            }
    });
    ModalScript script;
    applyMode(page, script, 1, {QMessageBox::Yes, QMessageBox::Ok});
    AWAIT_COMPARE(script.seen, QStringList({confirmTexts[1], kFailed}));
    rig.setIoHook({});
    rig.clearFaults();
    QVERIFY(!raidApi.isConfiguring());
    QVERIFY(raidsOf(rig.controller(0)).isEmpty());
    QCOMPARE(page.pressedMode, 0);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, false}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
}

void ApplyTest::destroyingThePageWaitsForTheThread()
{
    RigService service;
    service.use("free-pair");
    ThreadGate gate(*service.rig);
    // Lets the thread go only once the page is being destroyed: this
    // destructor runs first, the page's own after it.
    struct ReleasingPage : PageProbe {
        explicit ReleasingPage(ThreadGate &gate) : PageProbe(pageBackground(), 0, nullptr), gate(gate) {}
        ~ReleasingPage() override { gate.release(); }
        ThreadGate &gate;
    };
    {
        ReleasingPage page(gate);
        page.clickMode(3);
        ModalScript script;
        script.answer(QMessageBox::Yes);
        page.applyButton->click();
        AWAIT_VERIFY(gate.holding());
        QVERIFY(page.configureThread.isRunning());
    }  // destroying a running thread would abort
    QCOMPARE(raidsOf(service.rig->controller(0)), (Raids{{2, {0, 1}}}));
}


static const QStringList kBigRow = {"1.", "Big mode", "3725.94 GB", "D0, D1"};

void ApplyTest::newSetupShownBeforeTheControlsComeBack()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    // Big on the free pair: the pair then shows as one drive, and the
    // service holds the two free disks until it rescans.
    ModalScript script;
    applyMode(page, script, 3, {QMessageBox::Yes});
    QCOMPARE(raidsOf(service.rig->controller(0)), (Raids{{2, {0, 1}}}));

    // At once: the controller's new setup, and nothing to click over it.
    auto showsBigAndWaits = [&] {
        QVERIFY(page.tableIsPresentSetup());
        QCOMPARE(page.row(0), kBigRow);
        QCOMPARE(page.infoText->text(), pageInfoTexts[0]);
        QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
        QVERIFY(raidApi.isConfiguring());
    };
    showsBigAndWaits();

    // A mode click and Apply at once do nothing.
    page.clickMode(1);
    page.applyButton->click();
    QCOMPARE(page.pressedMode, 0);
    showsBigAndWaits();

    // A refresh that brings the old setup (the service has not rescanned
    // yet) changes nothing, nor does a look at the controller again.
    page.slotRefreshGUIData(false);
    showsBigAndWaits();
    page.slotUpdateSelectedInfo(controllerKey(0));
    showsBigAndWaits();

    // The monitor's rescan brings the new setup: the page is free, the
    // drives as the controller presents them now.
    service.rescan();
    page.slotRefreshGUIData(false);
    QVERIFY(!raidApi.isConfiguring());
    QCOMPARE(page.row(0), kBigRow);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));

    // The second Apply goes over the setup shown: Performance over the Big volume.
    applyMode(page, script, 1, {QMessageBox::Yes});
    QCOMPARE(script.seen, QStringList({confirmTexts[3], confirmTexts[1]}));
    QCOMPARE(raidsOf(service.rig->controller(0)), (Raids{{0, {0, 1}}}));
    QCOMPARE(page.cellText(0, 1), QString("Performance mode"));
}

void ApplyTest::waitForTheServiceIsBounded_data()
{
    QTest::addColumn<bool>("freedElsewhere");  // another program frees the pair again before the rescan
    QTest::addColumn<QStringList>("rescanShows");
    QTest::newRow("the rescan finds the Big volume") << false << kBigRow;
    QTest::newRow("the rescan finds the pair freed again") << true << QStringList{"", "No Setup!", "", ""};
}

void ApplyTest::waitForTheServiceIsBounded()
{
    QFETCH(bool, freedElsewhere);
    QFETCH(QStringList, rescanShows);
    // A service that does not move on (no monitor here): the controls come
    // back at the bound, over the record read after the commit, which the
    // page keeps until the service has caught up or its rescan has answered.
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    // Big on the free pair: the pair then shows as one drive, and the
    // service holds the two free disks until it rescans.
    ModalScript script;
    applyMode(page, script, 3, {QMessageBox::Yes});
    QCOMPARE(page.row(0), kBigRow);
    QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
    QVERIFY(!RescanRequested());
    page.refreshWait.start(1);  // the bound comes
    AWAIT_VERIFY(!raidApi.isConfiguring());

    // Never the free pair from before the Apply: the Big volume, with the
    // mode buttons it offers. Its password is changed once the service
    // holds it too: the change is checked against the service.
    auto showsBigAndIsFree = [&] {
        QVERIFY(page.tableIsPresentSetup());
        QCOMPARE(page.row(0), kBigRow);
        QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    };
    showsBigAndIsFree();
    // A refresh from the service that still holds the free pair, a look at
    // the controller again: the same.
    page.slotRefreshGUIData(false);
    showsBigAndIsFree();
    page.slotUpdateSelectedInfo(controllerKey(0));
    showsBigAndIsFree();
    // An Apply over a setup the service (and the device layer's view of the
    // drives) does not hold yet: that configuration has not finished.
    page.clickMode(1);
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    QCOMPARE(script.seen.mid(1), QStringList({kPrevious}));
    QCOMPARE(raidsOf(service.rig->controller(0)), (Raids{{2, {0, 1}}}));
    page.slotCancel();
    showsBigAndIsFree();

    // The service is asked to look again, now that nothing runs: whatever it
    // passed over during the wait reaches the window at the monitor's next
    // check. What that rescan finds is what the page shows.
    QVERIFY(RescanRequested());
    QVERIFY(raidApi.checkControllerChange());
    if (freedElsewhere)
        service.rig->edit([](emu::RigState &s) {
            s.controller(0)->volumes[0].reset();
            emu::SyncPorts(*s.controller(0));
        });
    raidApi.scanControllers();
    page.slotRefreshGUIData(false);
    QCOMPARE(page.row(0), rescanShows);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, !freedElsewhere}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, !freedElsewhere}));
}

// A volume password set by another program raises no event: the service
// still holds the volume without it. The thread's check refuses; the service
// reads the controller again, so that the next Apply asks for the password
// and goes through.
void ApplyTest::refusalReadsTheControllerAgain()
{
    RigService service;
    service.use("safe-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    setVolumePassword(*service.rig, 0, 0, "s3cret");

    ModalScript script;
    applyMode(page, script, 4, {QMessageBox::Yes, QMessageBox::Ok});
    AWAIT_COMPARE(script.seen, QStringList({confirmTexts[4], kChanged}));
    QVERIFY(sentNothing(*service.rig, 0));
    QVERIFY(!raidApi.isConfiguring());
    // The mirror as the controller holds it, password and all, and the
    // controls for it.
    QCOMPARE(page.pressedMode, 0);
    QCOMPARE(page.cellText(0, 1), QString("Safe mode"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(page.blocks[0].info.raids[0].password), 8),
             QByteArray("s3cret\0\0", 8));
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));
    // The rest of the window gets it too: the monitor's next check rescans,
    // and its report refreshes the page.
    QVERIFY(raidApi.checkControllerChange());
    QCOMPARE(raidApi.scanControllers(), 1);
    page.slotRefreshGUIData(false);
    QCOMPARE(page.cellText(0, 1), QString("Safe mode"));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));

    // The next Apply asks for the password, and the volume goes.
    script.passwords({"s3cret"});
    applyMode(page, script, 4, {QMessageBox::Yes});
    QCOMPARE(script.seen.mid(2), QStringList({"dialog", confirmTexts[4]}));
    QVERIFY(raidsOf(service.rig->controller(0)).isEmpty());
}

void ApplyTest::waitHoldsOnlyItsController_data()
{
    QTest::addColumn<bool>("whileSending");  // else while the service catches up after the commit
    QTest::addColumn<bool>("fromInformationPage");  // else the page's own selector
    QTest::newRow("after the commit, the selector") << false << false;
    QTest::newRow("after the commit, the information page") << false << true;
    QTest::newRow("while the thread sends, the selector") << true << false;
}

void ApplyTest::waitHoldsOnlyItsController()
{
    QFETCH(bool, whileSending);
    QFETCH(bool, fromInformationPage);
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 0, nullptr);
    auto show = [&](int c) {
        if (fromInformationPage)
            page.slotUpdateSelectedInfo(controllerKey(c));
        else
            page.controllerCombo->setCurrentIndex(c);
        QCOMPARE(int(page.currentController), c);
    };
    auto heldOnTheFirst = [&] {
        QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    };
    // The second controller's stripe, with its controls as outside a wait.
    auto secondAsEver = [&] {
        QCOMPARE(page.cellText(0, 1), QString("Performance mode"));
        QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));
    };

    // Normal on the first controller: its mirror goes.
    std::optional<ThreadGate> gate;
    if (whileSending)
        gate.emplace(*service.rig);
    page.clickMode(4);
    ModalScript script;
    script.answer(QMessageBox::Yes);
    page.applyButton->click();
    if (whileSending)
        AWAIT_VERIFY(gate->holding());
    else
        AWAIT_CONFIGURED(page);
    heldOnTheFirst();

    show(1);
    secondAsEver();
    // Its preview and Apply work as ever; the Apply meets the running
    // configuration.
    page.clickMode(3);
    QCOMPARE(page.buttonsEnabled(), QList<bool>({true, true, false}));
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    QCOMPARE(script.seen, QStringList({confirmTexts[4], kPrevious}));
    QVERIFY(sentNothing(*service.rig, 1));
    page.slotCancel();
    secondAsEver();

    if (whileSending) {
        gate->release();
        AWAIT_CONFIGURED(page);
        secondAsEver();  // the thread's end holds only the first controller
    }
    QVERIFY(raidsOf(service.rig->controller(0)).isEmpty());
    QVERIFY(raidApi.isConfiguring());

    // Back on the first: the new setup, held until the service has it.
    show(0);
    QCOMPARE(page.cellText(0, 1), QString("No Setup!"));
    heldOnTheFirst();
    page.slotRefreshGUIData(false);
    heldOnTheFirst();
    service.rescan();
    page.slotRefreshGUIData(false);
    QVERIFY(!raidApi.isConfiguring());
    QCOMPARE(page.cellText(0, 1), QString("No Setup!"));
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, false}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    show(1);
    secondAsEver();
}

QTEST_MAIN(ApplyTest)
#include "tst_apply.moc"
