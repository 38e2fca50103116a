#include "taskbar.h"

#include "crkraidapi.h"
#include "osdrive.h"
#include "statemonitorthread.h"

#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> trayUp{false};
std::atomic<int> probeCalls{0};
std::atomic<bool> probedOffGuiThread{false};

bool fakeTray()
{
    ++probeCalls;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        probedOffGuiThread = true;
    return trayUp.load();
}

// Asks from a worker while the GUI thread does nothing but wait for it, as
// when the main window stops the monitor: waiting on the GUI thread here
// would never end.
bool askFromWorker()
{
    bool answer = false;
    std::thread([&answer] { answer = IsTaskbarPresent(); }).join();
    return answer;
}

}  // namespace

class TaskbarTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        SetTaskbarProbe(nullptr);
        QCoreApplication::processEvents();
    }

    void guiThreadAsksThePlatform()
    {
        QCOMPARE(IsTaskbarPresent(), QSystemTrayIcon::isSystemTrayAvailable());
    }

    void workerGetsWhatTheGuiThreadSawLast()
    {
        SetTaskbarProbe(fakeTray);
        trayUp = false;
        QVERIFY(!IsTaskbarPresent());
        const int asked = probeCalls;

        // The tray comes up: a worker is not kept waiting and answers from
        // what the GUI thread last saw; its questions have the GUI thread
        // look again, once, when the event loop runs.
        trayUp = true;
        QVERIFY(!askFromWorker());
        QVERIFY(!askFromWorker());
        QCOMPARE(probeCalls.load(), asked);
        QCoreApplication::processEvents();
        QCOMPARE(probeCalls.load(), asked + 1);
        QVERIFY(askFromWorker());

        // And goes away again.
        trayUp = false;
        QVERIFY(askFromWorker());
        QCoreApplication::processEvents();
        QVERIFY(!askFromWorker());
        QVERIFY(!probedOffGuiThread);
    }

    void guiThreadAnswerIsSharedAtOnce()
    {
        SetTaskbarProbe(fakeTray);
        trayUp = true;
        QVERIFY(IsTaskbarPresent());
        QVERIFY(askFromWorker());
        trayUp = false;
        QVERIFY(!IsTaskbarPresent());
        QVERIFY(!askFromWorker());
    }
    // A hidden start: the monitor's first cycle, on its own thread, already
    // knows the taskbar is there, through the same test the program uses.
    void hiddenStartGetsItsTrayNoticeInTheFirstCycle()
    {
        SetTaskbarProbe(fakeTray);
        trayUp = false;
        QVERIFY(!IsTaskbarPresent());  // the GUI thread's last look: no taskbar
        trayUp = true;

        osdrive::setBackend(std::make_shared<NoDrives>());  // never the machine's disks
        raidApi.setShowWindow(false);
        StateMonitorThread monitor(nullptr);
        std::atomic<int> notices{0};
        QObject::connect(&monitor, &StateMonitorThread::createSystemTrayIcon, [&notices] { ++notices; });
        std::thread([&monitor] { monitor.pollOnce(); }).join();
        raidApi.setShowWindow(true);
        osdrive::setBackend(nullptr);

        QCOMPARE(notices.load(), 1);
        QCOMPARE(monitor.trayNoticeCount, 2);
        QVERIFY(!probedOffGuiThread);
    }

private:
    struct NoDrives : osdrive::Backend {
        std::unique_ptr<osdrive::Drive> open(int) override { return nullptr; }
    };
};

QTEST_MAIN(TaskbarTest)
#include "taskbar_test.moc"
