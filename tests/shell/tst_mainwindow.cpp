// The main window: construction, tabs, the drag, the tray icon and menu,
// showing and hiding, the about box.
#include "shelltest.h"

#include "configurationpage.h"
#include "osdrive.h"
#include "patience.h"
#include "raiddiskpage.h"
#include "shapedbutton.h"
#include "skinbutton.h"
#include "taskbar.h"
#include "widgettest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <thread>

using namespace shelltest;

namespace {

bool trayUp = false;
bool probeTray()
{
    return trayUp;
}

CONTROLLER_INFO degradedController()
{
    RecordBuilder b;
    b.disk(0, "a").raid(0, "v", RAID_LEVEL_SAFE, RAID_STATE_DEGRADE, {{0, 0}, {1, 0}});
    b.memberStatus(0, 1, 0);
    return b.record();
}

// Runs the event loop until something quits it; false when nothing did
// while `action` and the events it posted ran.
bool quitsOn(const std::function<void()> &action)
{
    bool quit = false;
    QTimer::singleShot(0, [&] {
        action();
        // Reached only when the action did not end the loop.
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    quit = QCoreApplication::exec() == 0;
    return quit;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        tempDir = std::make_unique<QTemporaryDir>();
        trayUp = false;
        SetTaskbarProbe(probeTray);
        resetService(tempDir->path(), {degradedController()});
    }
    void cleanup() { SetTaskbarProbe(nullptr); }

    void builtFromTheSkin()
    {
        auto w = quietWindow();
        QCOMPARE(w->windowTitle(), QString("Duovault"));
        QCOMPARE(w->size(), QSize(788, 527));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!w->mask().isEmpty());
        QCOMPARE(w->findChild<QLabel *>("titleLabel")->geometry(), QRect(200, 0, 370, 45));
        const struct {
            const char *name;
            QRect geometry;
            QString tip;
        } buttons[] = {
            {"minimizeButton", {651, 0, 28, 37}, "Minimize window"},
            {"closeButton", {682, 0, 29, 37}, "Close window"},
            {"aboutButton", {716, 0, 29, 37}, "About Duovault ..."},
            {"raidInfoTab", {33, 90, 101, 66}, "Duovault information"},
            {"configTab", {33, 156, 101, 66}, "Duovault configuration..."},
            {"eventLogTab", {33, 222, 101, 66}, "Event log viewer"},
        };
        for (const auto &b : buttons) {
            auto *button = w->findChild<QAbstractButton *>(b.name);
            QVERIFY2(button, b.name);
            QCOMPARE(button->geometry(), b.geometry);
            QCOMPARE(button->toolTip(), b.tip);
        }
        auto *stack = w->findChild<QStackedWidget *>("pageStack");
        QCOMPARE(stack->geometry(), QRect(136, 60, 609, 391));
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->widget(0)->objectName(), QString("raidDiskPage"));
        QVERIFY(w->findChild<ShapedButton *>("raidInfoTab")->isPressed());
        // The default selection: controller 0 (its volume is degraded, still a volume).
        QCOMPARE(w->selection(), QByteArray("\x02\x00\x00\x7f\x7f\x7f", 6));
        QVERIFY(!w->monitor().isRunning());
    }

    // The window comes up with the information page; the configuration and
    // event log pages follow its first paint, or come at once when a tab,
    // the monitor's news or a hidden start needs them.
    void laterPagesComeWhenNeeded_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("first paint") << "paint";
        QTest::newRow("configuration tab") << "config";
        QTest::newRow("event log tab") << "log";
        QTest::newRow("news") << "news";
        QTest::newRow("hidden start") << "hidden";
    }
    void laterPagesComeWhenNeeded()
    {
        QFETCH(QString, trigger);
        const QByteArray earlier = "Controller 0;2026/12/01 10:00:00;Info;Plug in a new PXR58N controller.\n"
                                   "Controller 1;2026/12/01 10:00:05;Info;Plug in a new PXR58N controller.\n";
        QFile log(tempDir->filePath("RKRaidEvent.log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(earlier);
        log.close();
        if (trigger == "hidden")
            raidApi.setShowWindow(false);
        auto w = quietWindow();
        auto *stack = w->findChild<QStackedWidget *>("pageStack");
        QCOMPARE(stack->count(), trigger == "hidden" ? 3 : 1);

        if (trigger == "paint") {
            w->show();
            AWAIT_EXPOSED(w.get());
            AWAIT_COMPARE(stack->count(), 3);
            QCOMPARE(stack->currentIndex(), 0);
        } else if (trigger == "config") {
            QTest::mouseClick(w->findChild<ShapedButton *>("configTab"), Qt::LeftButton, {}, QPoint(50, 33));
            QCOMPARE(stack->currentIndex(), 1);
        } else if (trigger == "log") {
            QTest::mouseClick(w->findChild<ShapedButton *>("eventLogTab"), Qt::LeftButton, {}, QPoint(50, 33));
            QCOMPARE(stack->currentIndex(), 2);
        } else if (trigger == "news") {
            // The log page reads the file before the news is added to it:
            // the new event is in the table once, after the file's lines.
            Batch batch;
            batch.record(0);
            batch.event(0, EVT_DISK_UNPLUGGED, 0, 0, 1);
            batch.deliver(*w);
            const QList<EventEntry> shown = pageEvents(*w);
            QCOMPARE(shown.size(), 3);
            QCOMPARE(shown[0].module, QString("Controller 0"));
            QCOMPARE(shown[1].module, QString("Controller 1"));
            QVERIFY(shown[2].description.contains("unplugged"));
        }
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->widget(1)->objectName(), QString("configurationPage"));
        QCOMPARE(stack->widget(2)->objectName(), QString("eventLogPage"));
        // Made once, whatever asks again.
        w->slotShowConfigRaidPage();
        w->slotShowEventLogPage();
        QCOMPARE(stack->count(), 3);
    }

    void startedMonitorWithTestTimings()
    {
        RKRaidMgrDlg::MonitorStart start;
        start.timings.cycle = 3600 * 1000;
        auto w = std::make_unique<RKRaidMgrDlg>(nullptr, start);
        QVERIFY(w->monitor().isRunning());
        w.reset();  // stops and waits for the monitor
    }

    void tabsLatchAndShowTheirPages()
    {
        auto w = quietWindow();
        w->show();
        auto *stack = w->findChild<QStackedWidget *>("pageStack");
        auto *info = w->findChild<ShapedButton *>("raidInfoTab");
        auto *config = w->findChild<ShapedButton *>("configTab");
        auto *log = w->findChild<ShapedButton *>("eventLogTab");
        const QPoint inside(50, 33);

        QTest::mouseClick(config, Qt::LeftButton, {}, inside);
        QCOMPARE(stack->currentIndex(), 1);
        QVERIFY(config->isPressed());
        QVERIFY(!info->isPressed());

        QTest::mouseClick(log, Qt::LeftButton, {}, inside);
        QCOMPARE(stack->currentIndex(), 2);
        QVERIFY(log->isPressed());
        QVERIFY(!config->isPressed());

        QTest::mouseClick(log, Qt::LeftButton, {}, inside);
        QCOMPARE(stack->currentIndex(), 2);
        QVERIFY(log->isPressed());

        QTest::mouseClick(info, Qt::LeftButton, {}, inside);
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(info->isPressed());
        QVERIFY(!log->isPressed() && !config->isPressed());
    }

    void dragKeepsTheGrabbedPointUnderTheCursor()
    {
        auto w = quietWindow();
        w->move(100, 100);
        w->show();
        auto *title = w->findChild<QLabel *>("titleLabel");
        // A press on the title image reaches the window.
        sendMouse(title, QEvent::MouseButtonPress, {10, 10}, {310, 110});
        sendMouse(w.get(), QEvent::MouseMove, {210, 10}, {350, 160});
        QCOMPARE(w->pos(), QPoint(140, 150));
        sendMouse(w.get(), QEvent::MouseButtonRelease, {250, 60}, {350, 160});
        sendMouse(w.get(), QEvent::MouseMove, {250, 60}, {500, 500}, Qt::NoButton);
        QCOMPARE(w->pos(), QPoint(140, 150));

        // A press on a button does not start a drag.
        auto *about = w->findChild<SkinButton *>("aboutButton");
        sendMouse(about, QEvent::MouseButtonPress, {5, 5}, {861, 155});
        sendMouse(w.get(), QEvent::MouseMove, {20, 20}, {900, 300}, Qt::LeftButton);
        QCOMPARE(w->pos(), QPoint(140, 150));
    }

    void trayMenuFollowsTheWindow()
    {
        trayUp = true;
        auto w = quietWindow();
        QVERIFY(w->systemTrayIcon());
        QCOMPARE(w->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));
        QCOMPARE(w->systemTrayIcon()->toolTip(), QString("Duovault"));
        auto *menu = w->findChild<QMenu *>("trayMenu");
        QCOMPARE(w->systemTrayIcon()->contextMenu(), menu);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(texts, QStringList({"&About Duovault", "&Open window", "&Close window", "-", "&Quit"}));
        QAction *open = menu->actions()[1];
        QAction *close = menu->actions()[2];

        w->setVisible(true);
        QVERIFY(close->isEnabled() && !open->isEnabled());
        QCOMPARE(menu->defaultAction(), close);
        close->trigger();
        QVERIFY(!w->isVisible());
        QVERIFY(open->isEnabled() && !close->isEnabled());
        QCOMPARE(menu->defaultAction(), open);
        open->trigger();
        QVERIFY(w->isVisible());
        QCOMPARE(menu->defaultAction(), close);
        QVERIFY(quitsOn([&] { menu->actions()[4]->trigger(); }));
    }

    void trayStatesShowTheirIcons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("icon");
        const char *icons[] = {"port_ready", "port01_error", "port0_error", "port1_error", "rebuild", "port_disable"};
        for (int s = 0; s < 6; ++s)
            QTest::addRow("state %d", s) << s << QString(icons[s]);
        QTest::newRow("state 9") << 9 << QString("port_ready");
    }

    void trayStatesShowTheirIcons()
    {
        QFETCH(int, state);
        QFETCH(QString, icon);
        trayUp = true;
        RecordBuilder b;
        b.disk(0, "a").disk(1, "b").raid(0, "v", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
        switch (state) {
        case 1: b.state(0, RAID_STATE_BROKEN); break;
        case 2: b.state(0, RAID_STATE_DEGRADE).memberStatus(0, 0, 0); break;
        case 3: b.state(0, RAID_STATE_DEGRADE).memberStatus(0, 1, 0); break;
        case 4: b.rebuilding(0, 1); break;
        default: break;
        }
        if (state == 5)
            resetService(tempDir->path(), {});
        else
            resetService(tempDir->path(), {b.record()});
        auto w = quietWindow();
        const int expected = state == 9 ? 0 : state;
        QCOMPARE(w->trayIconState(), expected);
        const QImage shown = w->systemTrayIcon()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage wanted = QImage(":/Images/" + icon + ".png").convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown, wanted);
    }

    void noTrayMeansCloseQuits()
    {
        auto w = quietWindow();
        QVERIFY(!w->systemTrayIcon());
        w->setVisible(true);
        w->setVisible(false);  // no menu to set: nothing breaks
        w->show();
        QVERIFY(quitsOn([&] { w->findChild<SkinButton *>("closeButton")->click(); }));
    }

    void hiddenStartMakesTheIconWhenTheTrayAppears()
    {
        raidApi.setShowWindow(false);
        auto w = quietWindow();
        w->setVisible(false);
        QVERIFY(!w->systemTrayIcon());
        emit w->monitor().createSystemTrayIcon();  // no tray yet
        QVERIFY(!w->systemTrayIcon());

        trayUp = true;
        emit w->monitor().createSystemTrayIcon();
        QVERIFY(w->systemTrayIcon());
        QVERIFY(w->systemTrayIcon()->isVisible());
        QCOMPARE(w->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));
        auto *menu = w->findChild<QMenu *>("trayMenu");
        QCOMPARE(menu->defaultAction()->text(), QString("&Open window"));
        emit w->monitor().createSystemTrayIcon();  // at most once
        QCOMPARE(w->findChildren<QSystemTrayIcon *>().size(), 1);

        // The close button decides when it is clicked: there is an icon now.
        w->slotTrayIconShowWnd();
        QVERIFY(w->isVisible());
        QCOMPARE(menu->defaultAction()->text(), QString("&Close window"));
        w->findChild<SkinButton *>("closeButton")->click();
        QVERIFY(!w->isVisible());
    }

    // A hidden start shown by a second start before the monitor's first
    // cycle has no icon yet: with a tray on the desktop, the close button
    // makes the icon and hides the window into it; the monitor's notice then
    // makes no second one.
    void closeBeforeTheIconMakesItAndHides()
    {
        raidApi.setShowWindow(false);
        auto w = quietWindow();
        w->setVisible(false);
        w->slotTrayIconShowWnd();
        trayUp = true;
        QVERIFY(!w->systemTrayIcon());
        QVERIFY(!quitsOn([&] { w->findChild<SkinButton *>("closeButton")->click(); }));
        QVERIFY(!w->isVisible());
        QVERIFY(w->systemTrayIcon() && w->systemTrayIcon()->isVisible());
        QCOMPARE(w->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));
        QCOMPARE(w->findChild<QMenu *>("trayMenu")->defaultAction()->text(), QString("&Open window"));

        emit w->monitor().createSystemTrayIcon();
        QCOMPARE(w->findChildren<QSystemTrayIcon *>().size(), 1);
    }

    // A shown start on a desktop without a tray: the close button quits
    // until a tray comes; the monitor's notice of it makes the icon (the
    // health state, the menu as for a shown window), and from then on the
    // close button hides the window into it, to come back from the menu.
    void shownStartMakesTheIconWhenATrayComesLater()
    {
        auto w = quietWindow();
        w->setVisible(true);
        QVERIFY(!w->systemTrayIcon());
        QVERIFY(quitsOn([&] { w->findChild<SkinButton *>("closeButton")->click(); }));
        w->setVisible(true);  // quitting closed it; a new start, as it were
        emit w->monitor().createSystemTrayIcon();  // no tray yet: nothing
        QVERIFY(!w->systemTrayIcon());

        trayUp = true;
        emit w->monitor().createSystemTrayIcon();
        QVERIFY(w->systemTrayIcon() && w->systemTrayIcon()->isVisible());
        QCOMPARE(w->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));
        auto *menu = w->findChild<QMenu *>("trayMenu");
        QCOMPARE(menu->defaultAction()->text(), QString("&Close window"));
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(entries, QStringList({"&About Duovault", "&Open window", "&Close window", "-", "&Quit"}));

        QVERIFY(!quitsOn([&] { w->findChild<SkinButton *>("closeButton")->click(); }));
        QVERIFY(!w->isVisible());
        QCOMPARE(menu->defaultAction()->text(), QString("&Open window"));
        menu->defaultAction()->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(quitsOn([&] { menu->actions().last()->trigger(); }));
    }

    // A shown start, and a tray that comes between two monitor cycles: the
    // next cycle, run on a thread of its own as the monitor's are, makes
    // the icon. (Off the GUI thread the tray test answers with the GUI
    // thread's last look, which that cycle must not take for its answer.)
    void trayThatComesGetsItsIconAtTheNextCycle()
    {
        struct NoDrives : osdrive::Backend {
            std::unique_ptr<osdrive::Drive> open(int) override { return nullptr; }
        };
        osdrive::setBackend(std::make_shared<NoDrives>());  // never the machine's disks
        auto w = quietWindow();
        w->setVisible(true);
        QCoreApplication::processEvents();  // drawn: the GUI thread is free to look
        // Never the last look: the cycle waits for the GUI thread's longer
        // than the test waits for the cycle.
        StateMonitorThread::Timings timings{0, 0, 0, 0};
        timings.trayLook = 2 * kPatienceMs;
        w->monitor().setTimings(timings);
        // One cycle; false when it had not ended within the tests' patience
        // (it is stopped then).
        auto cycle = [&w] {
            std::atomic<bool> done{false};
            std::thread monitor([&] {
                w->monitor().pollOnce();
                done = true;
            });
            const bool ended = AwaitPatiently([&] { return done.load(); });
            if (!ended)
                w->monitor().stop();
            monitor.join();
            QCoreApplication::processEvents();
            return ended;
        };
        const QByteArray cycleHung = PatienceRanOut(QStringLiteral("a monitor cycle to end (stopped)"));
        QVERIFY2(cycle(), cycleHung.constData());
        QVERIFY(!w->systemTrayIcon());
        trayUp = true;
        QVERIFY2(cycle(), cycleHung.constData());
        osdrive::setBackend(nullptr);
        QVERIFY(w->systemTrayIcon() && w->systemTrayIcon()->isVisible());
        QCOMPARE(w->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));
        QCOMPARE(w->monitor().trayNoticeCount, 2);
    }

    void closeQuitsWhenTheTrayHasGone()
    {
        trayUp = true;
        auto w = quietWindow();
        w->show();
        QVERIFY(w->systemTrayIcon());
        trayUp = false;
        QVERIFY(quitsOn([&] { w->findChild<SkinButton *>("closeButton")->click(); }));
    }

    // A hidden start looks for a tray when the monitor's first cycle is due.
    // Without one it shows the window; a tray that comes later gets the icon,
    // and the window stays as the user has it. With one, the icon is made
    // and the window stays hidden; the monitor's notice makes no second icon.
    void hiddenStartWithoutATrayShowsTheWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("a tray") << true;
    }

    void hiddenStartWithoutATrayShowsTheWindow()
    {
        QFETCH(bool, tray);
        raidApi.setShowWindow(false);
        auto w = quietWindow();
        w->setVisible(false);
        trayUp = tray;
        w->slotShowWithoutTray();
        QCOMPARE(w->isVisible(), !tray);
        QCOMPARE(w->systemTrayIcon() != nullptr, tray);

        trayUp = true;
        emit w->monitor().createSystemTrayIcon();
        QCOMPARE(w->findChildren<QSystemTrayIcon *>().size(), 1);
        QCOMPARE(w->isVisible(), !tray);
        QCOMPARE(w->findChild<QMenu *>("trayMenu")->defaultAction()->text(),
                 QString(tray ? "&Open window" : "&Close window"));
        w->slotShowWithoutTray();  // a late look changes nothing
        QCOMPARE(w->isVisible(), !tray);
        QCOMPARE(w->findChildren<QSystemTrayIcon *>().size(), 1);
    }

    void secondStartBeforeTheIconShowsTheWindow()
    {
        raidApi.setShowWindow(false);
        auto w = quietWindow();
        w->setVisible(false);
        w->slotTrayIconShowWnd();  // what a hand-over does
        QVERIFY(w->isVisible());
        trayUp = true;
        emit w->monitor().createSystemTrayIcon();
        QCOMPARE(w->findChild<QMenu *>("trayMenu")->defaultAction()->text(), QString("&Close window"));
    }

    void showBringsBackAMinimisedWindowAtItsOwnSize()
    {
        auto w = quietWindow();
        w->show();
        w->showMinimized();
        w->slotTrayIconShowWnd();
        QVERIFY(!w->isMinimized());
        QVERIFY(w->isVisible());
        QCOMPARE(w->size(), QSize(788, 527));
        w->slotTrayIconShowWnd();
        QVERIFY(!w->isMaximized());
        QCOMPARE(w->size(), QSize(788, 527));
    }

    void doubleClickTogglesTheWindowAndAnOpenAboutBox()
    {
        trayUp = true;
        auto w = quietWindow();
        w->show();
        w->slotShowAboutDlg();
        auto *about = w->findChild<MessageWindow *>("aboutWindow");
        QVERIFY(about && about->isVisible());

        w->slotHandleTrayEvent(QSystemTrayIcon::Trigger);
        w->slotHandleTrayEvent(QSystemTrayIcon::Context);
        QVERIFY(w->isVisible() && about->isVisible());

        w->slotHandleTrayEvent(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w->isVisible());
        QVERIFY(!about->isVisible());
        QVERIFY(about->isOpen());
        w->slotHandleTrayEvent(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->isVisible());
        QVERIFY(about->isVisible());
    }

    void aboutBoxIsMadeOnceAndStaysClosed()
    {
        auto w = quietWindow();
        w->move(-40, 10);
        w->show();
        auto *button = w->findChild<SkinButton *>("aboutButton");
        button->click();
        button->click();
        const auto boxes = w->findChildren<MessageWindow *>("aboutWindow");
        QCOMPARE(boxes.size(), 1);
        MessageWindow *about = boxes[0];
        QCOMPARE(about->pos(), QPoint(0, 10 + (527 - 343) / 2));
        QCOMPARE(about->messageType(), int(MessageWindow::About));
        QVERIFY(about->message().contains("Duovault"));
        QVERIFY(about->message().contains("Version " DUOVAULT_VERSION));

        about->close();
        QVERIFY(!about->isVisible());
        QVERIFY(!about->isOpen());
        w->slotTrayIconHideWnd();
        w->slotTrayIconShowWnd();
        QVERIFY(!about->isVisible());

        w->move(300, 300);
        w->slotShowAboutDlg();
        QVERIFY(about->isVisible());
        QCOMPARE(about->pos(), QPoint(0, 10 + (527 - 343) / 2));  // stays where it was
    }

    // The program lives on in the tray: closing a pop-up or the about box
    // while the main window is hidden does not end it.
    void closingAPopupWhileHiddenDoesNotQuit()
    {
        trayUp = true;
        auto w = quietWindow();
        w->show();
        w->slotShowAboutDlg();
        shelltest::Batch batch;
        batch.record(0, degradedController());
        batch.event(0, EVT_DISK_UNPLUGGED, 0, 0, 0);
        batch.deliver(*w);
        QCOMPARE(popups(*w).size(), 1);
        w->findChild<SkinButton *>("closeButton")->click();
        QVERIFY(!w->isVisible());
        MessageWindow *popup = popups(*w).first();
        popup->show();
        QVERIFY(!quitsOn([&] {
            popup->findChild<SkinButton *>("okButton")->click();
            w->findChild<MessageWindow *>("aboutWindow")->close();
        }));
        QVERIFY(popups(*w).isEmpty());  // a closed pop-up goes
    }

    // The information page and the window tell each other the selection,
    // and the page follows the window's news.
    void informationPageIsWired()
    {
        auto w = quietWindow();
        auto *stack = w->findChild<QStackedWidget *>("pageStack");
        auto *page = qobject_cast<RaidDiskPage *>(stack->widget(0));
        QVERIFY(page);
        QCOMPARE(page->currentSelection(), w->selection());

        emit page->SelectedTreeItemChanged(QByteArray("\x01\x00\x00\x00\x00\x00", 6));
        QCOMPARE(w->selection(), QByteArray("\x01\x00\x7f\x7f\x7f\x7f", 6));

        auto countItems = [](QTreeWidget *tree) {
            int n = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                ++n;
            return n;
        };
        auto *tree = page->findChild<QTreeWidget *>();
        QVERIFY(tree);
        const int before = countItems(tree);
        setServiceControllers({degradedController(), degradedController()});
        shelltest::Batch rescan;
        rescan.record(0);
        rescan.event(0, EVT_RESCAN, 0, 0, 0);
        rescan.deliver(*w);
        QVERIFY(countItems(tree) > before);
        QCOMPARE(page->currentSelection(), w->selection());
    }

    // The configuration page, the information page and the window keep one
    // selected controller; the page follows the window's news.
    void configurationPageIsWired()
    {
        auto w = quietWindow();
        auto *stack = w->findChild<QStackedWidget *>("pageStack");
        w->slotShowConfigRaidPage();
        auto *config = qobject_cast<ConfigurationPage *>(stack->widget(1));
        auto *info = qobject_cast<RaidDiskPage *>(stack->widget(0));
        QVERIFY(config && info);
        auto *combo = config->findChild<QComboBox *>();
        QVERIFY(combo);

        // Two controllers after a rescan: the page lists both.
        setServiceControllers({degradedController(), degradedController()});
        shelltest::Batch rescan;
        rescan.record(0);
        rescan.event(0, EVT_RESCAN, 0, 0, 0);
        rescan.deliver(*w);
        QCOMPARE(combo->count(), 2);

        // The information page's choice reaches the configuration page.
        emit info->SelectedTreeItemChanged(QByteArray("\x01\x01\x7f\x7f\x7f\x7f", 6));
        QCOMPARE(combo->currentIndex(), 1);

        // The configuration page's choice reaches the window and the information page.
        const QByteArray first("\x01\x00\x7f\x7f\x7f\x7f", 6);
        emit config->ControllerChanged(first);
        QCOMPARE(w->selection(), first);
        QCOMPARE(info->currentSelection(), first);

        // A rescan that loses controller 1 tells the pages the window's selection.
        emit info->SelectedTreeItemChanged(QByteArray("\x01\x01\x7f\x7f\x7f\x7f", 6));
        QCOMPARE(combo->currentIndex(), 1);
        setServiceControllers({degradedController()});
        rescan.deliver(*w);
        QCOMPARE(w->selection(), first);
        QCOMPARE(info->currentSelection(), first);
        QVERIFY(combo->isHidden() || combo->currentIndex() == 0);  // one controller: no choice to offer
    }

    void selectionFromAPageIsNormalised()
    {
        auto w = quietWindow();
        w->slotUpdateSelectedInfo(QByteArray("\x01\x03\x00\x00\x00\x00", 6));  // a controller that is not there
        QCOMPARE(w->selection(), QByteArray("\x01\x00\x7f\x7f\x7f\x7f", 6));
        w->slotUpdateSelectedInfo(QByteArray("\x02\x00\x00\x00\x00\x00", 6));
        QCOMPARE(w->selection(), QByteArray("\x02\x00\x00\x7f\x7f\x7f", 6));
    }

private:
    std::unique_ptr<QTemporaryDir> tempDir;
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
