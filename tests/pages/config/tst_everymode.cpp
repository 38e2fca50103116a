// Every setup mode from every starting state, applied on the page as the user
// does it against the rig: each preset's controller, a first mode answered
// Yes, the monitor's refresh, then a second mode on top of the first.

#include "configtest.h"
#include "pagetexts.h"

#include <QtTest>

namespace {

const char *const kModeNames[5] = {"", "Performance", "Safe", "Big", "Normal"};

QStringList textsOf(const emu::Controller &c)
{
    QStringList texts;
    for (const auto &v : c.volumes)
        if (v && v->isRaid())
            texts << QString::fromStdString(v->text);
    return texts;
}

int confirmationOf(int mode, unsigned char backupSupported)
{
    return mode == 2 && backupSupported != 1 ? 5 : mode;
}

}  // namespace

class EveryModeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void modeOnMode_data();
    void modeOnMode();
    void aRefusedCommitIsAFailureAndGivesTheControlsBack();
    void aSuccessTheRefreshContradictsShowsThePresentSetup();
    void theDialogOpensOverThePageWhereverTheWindowIs();

private:
    // Applies `mode` on the page's controller as the user would, and checks
    // what the rig and the page show afterwards, through the monitor's refresh.
    void apply(RigService &service, PageProbe &page, int controller, int mode);
};

void EveryModeTest::cleanup()
{
    raidApi.setConfiguring(false);
}

void EveryModeTest::modeOnMode_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("controller");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    const QList<QPair<QString, int>> starts = {{"free-pair", 0},    {"safe-pair", 0},       {"normal-pair", 0},
                                               {"plain-beside", 0}, {"two-controllers", 0}, {"two-controllers", 1}};
    for (const auto &[preset, controller] : starts)
        for (int first = 1; first <= 4; ++first)
            for (int second = 1; second <= 4; ++second)
                QTest::addRow("%s, controller %d: %s, then %s", qPrintable(preset), controller + 1,
                              kModeNames[first], kModeNames[second])
                    << preset << controller << first << second;
}

void EveryModeTest::apply(RigService &service, PageProbe &page, int controller, int mode)
{
    const emu::Controller before = service.rig->controller(controller);
    const QStringList textsBefore = textsOf(before);
    const int other = 1 - controller;
    const bool twoControllers = service.rig->state().controllerCount() == 2;
    const QStringList otherBefore = twoControllers ? textsOf(service.rig->controller(other)) : QStringList{};

    // Normal is offered only where a RAID stands; the pairs always allow the others.
    const bool offered = mode != 4 || !textsBefore.isEmpty();
    QCOMPARE(page.modeButtons[mode - 1]->isEnabled(), offered);
    if (offered) {
        page.clickMode(mode);
        QCOMPARE(page.pressedMode, mode);
        const unsigned char backup = raidApi.isBackupSupported(&page.blocks[controller].info) ? 1 : 0;
        ModalScript script;
        script.answer(QMessageBox::Yes);
        page.applyButton->click();
        AWAIT_CONFIGURED(page);
        // A success: no message but the question; the page shows the new
        // setup at once and waits, every control off, for the refresh.
        QCOMPARE(script.seen, QStringList{confirmTexts[confirmationOf(mode, backup)]});
        QVERIFY(raidApi.isConfiguring());
        QCOMPARE(page.pressedMode, 0);
        QVERIFY(page.tableIsPresentSetup());
        QCOMPARE(page.cellText(0, 1), mode == 4 ? QString("No Setup!") : QString("%1 mode").arg(kModeNames[mode]));
        QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
        QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
    }

    const emu::Controller now = service.rig->controller(controller);
    if (mode == 4) {
        QVERIFY(raidsOf(now).isEmpty());
    } else {
        QCOMPARE(raidsOf(now), (Raids{{mode - 1, {0, 1}}}));
        QVERIFY(!textsBefore.contains(textsOf(now).first()));  // a new volume, not the old one left standing
        QVERIFY(now.volumes[0]);
        // Every preset's disks support Backup: Safe makes a Backup mirror.
        QCOMPARE((now.volumes[0]->flags & emu::kBackupFlags) == emu::kBackupFlags, mode == 2);
    }
    if (twoControllers)
        QCOMPARE(textsOf(service.rig->controller(other)), otherBefore);

    // The monitor notices and refreshes the page: it shows the rig's setup.
    service.rescan();
    page.slotRefreshGUIData(false);
    QVERIFY(!raidApi.isConfiguring());
    QCOMPARE(int(page.currentController), controller);
    QCOMPARE(page.pressedMode, 0);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, mode != 4}));
    PageProbe fresh(pageBackground(), static_cast<unsigned char>(controller), nullptr);
    QCOMPARE(page.setupTable->rowCount(), fresh.setupTable->rowCount());
    for (int row = 0; row < fresh.setupTable->rowCount(); ++row)
        QCOMPARE(page.row(row), fresh.row(row));
    if (mode != 4)
        QCOMPARE(page.cellText(0, 1), QString("%1 mode").arg(kModeNames[mode]));
}

void EveryModeTest::modeOnMode()
{
    QFETCH(QString, preset);
    QFETCH(int, controller);
    QFETCH(int, first);
    QFETCH(int, second);
    RigService service;
    service.use(preset.toStdString());
    PageProbe page(pageBackground(), 0, nullptr);
    if (controller != 0)
        page.controllerCombo->setCurrentIndex(controller);
    QCOMPARE(int(page.currentController), controller);

    apply(service, page, controller, first);
    if (QTest::currentTestFailed())
        return;
    apply(service, page, controller, second);
}

void EveryModeTest::aRefusedCommitIsAFailureAndGivesTheControlsBack()
{
    RigService service;
    service.use("safe-pair");
    const emu::Controller before = service.rig->controller(0);
    emu::Faults refusing;
    refusing.refuseConfiguration = true;
    for (const auto &d : service.rig->drives())
        service.rig->setFaultsByKey(d.key, refusing);

    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(2);
    ModalScript script;
    script.answer(QMessageBox::Yes);
    script.answer(QMessageBox::Ok);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    AWAIT_COMPARE(script.seen, QStringList({confirmTexts[2], "Fail to apply the configuration!"}));
    QVERIFY(!service.rig->controller(0).lastConfigTable.empty());  // sent, and not taken
    QCOMPARE(raidsOf(service.rig->controller(0)), raidsOf(before));
    QVERIFY(!raidApi.isConfiguring());
    QCOMPARE(page.pressedMode, 0);
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, true}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, true}));
    QCOMPARE(page.cellText(0, 1), QString("Safe mode"));  // the present setup
}

void EveryModeTest::aSuccessTheRefreshContradictsShowsThePresentSetup()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    page.clickMode(3);
    ModalScript script;
    script.answer(QMessageBox::Yes);
    page.applyButton->click();
    AWAIT_CONFIGURED(page);
    QCOMPARE(script.seen, QStringList{confirmTexts[3]});
    // The setup just applied, waiting for the refresh.
    QVERIFY(raidApi.isConfiguring());
    QCOMPARE(page.modesEnabled(), QList<bool>({false, false, false, false}));
    QCOMPARE(page.cellText(0, 1), QString("Big mode"));

    // Before the monitor looks, the volume is gone again (another tool, the
    // BIOS): the refresh shows the present setup and frees the page.
    service.rig->edit([](emu::RigState &s) { s.controller(0)->volumes = {}; });
    service.rescan();
    page.slotRefreshGUIData(false);
    QVERIFY(!raidApi.isConfiguring());
    PageProbe fresh(pageBackground(), 0, nullptr);
    QCOMPARE(page.row(0), fresh.row(0));
    QVERIFY(page.cellText(0, 1) != QString("Big mode"));
    QCOMPARE(page.modesEnabled(), QList<bool>({true, true, true, false}));
    QCOMPARE(page.buttonsEnabled(), QList<bool>({false, false, false}));
}

void EveryModeTest::theDialogOpensOverThePageWhereverTheWindowIs()
{
    RigService service;
    service.use("safe-pair");
    setVolumePassword(*service.rig, 0, 0, "pw");
    service.rescan();

    // The main window's frame: the page sits in a stack at (136, 60) in it.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(800, 600);
    auto *stack = new QWidget(&window);
    stack->setGeometry(136, 60, 600, 450);
    auto *page = new PageProbe(pageBackground(), 0, stack);
    window.show();
    AWAIT_EXPOSED(&window);

    for (const QPoint at : {QPoint(0, 0), QPoint(310, 170)}) {
        window.move(at);
        AWAIT_COMPARE(window.pos(), at);
        QPoint opened(-1, -1);
        ModalScript script;
        script.then([&](QWidget *dialog) {
            opened = dialog->pos();
            qobject_cast<QDialog *>(dialog)->reject();
        });
        script.answer(QMessageBox::Ok);
        page->clickMode(4);
        page->applyButton->click();
        AWAIT_VERIFY(script.done());
        QCOMPARE(script.seen.first(), QString("dialog"));
        QCOMPARE(opened, at + QPoint(136, 60));
    }
}

QTEST_MAIN(EveryModeTest)
#include "tst_everymode.moc"
