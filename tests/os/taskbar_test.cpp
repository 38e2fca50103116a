#include "taskbar.h"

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
};

QTEST_MAIN(TaskbarTest)
#include "taskbar_test.moc"
