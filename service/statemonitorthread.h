// The threads of the controller service: the monitor that watches the
// controllers while the program runs, and the stamp thread.
#pragma once

#include "events.h"
#include "records.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#pragma pack(push, 1)
// One controller's news for the main window.
struct PXR58N_EVENTINFO {
    CONTROLLER_INFO previousInfo;  // the record before the events; zero when none was supplied
    EVENT_ITEM items[kMaxEventItems];
    int32_t itemCount;
};
#pragma pack(pop)
static_assert(sizeof(PXR58N_EVENTINFO) == 1232 + 70 + 4, "PXR58N_EVENTINFO is 1306 bytes");

// A thread body that can be asked to stop: its sleeps end early then.
class StoppableThread : public QThread {
    Q_OBJECT
public:
    explicit StoppableThread(QObject *parent) : QThread(parent) {}
    // Asks the thread to end after its current step and waits for it.
    void stop();

protected:
    // Sleeps `ms`; false when a stop was requested (before or during the sleep).
    bool pause(int ms);
    // Sleeps `ms` at most, ending early once `done` holds; `done` is asked
    // under the sleep's lock, at the start and after each wakeUp. False
    // when a stop was requested.
    bool pauseUntil(int ms, const std::function<bool()> &done);
    // Runs `change` under the sleep's lock, then wakes a pauseUntil.
    void wakeUp(const std::function<void()> &change);
    bool stopRequested() const { return stopping_.load(); }

private:
    // The standard library's waits, which ThreadSanitizer follows (it cannot
    // see a QWaitCondition give up and take back its mutex inside Qt).
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
};

class StateMonitorThread : public StoppableThread {
    Q_OBJECT
public:
    // The pauses of a cycle, in milliseconds.
    struct Timings {
        int cycle = 6000;        // between polls
        int configuring = 2000;  // between polls while a configuration is applied
        int busyRetry = 1000;    // while another cycle is marked busy
        int afterRescan = 2000;  // between a rescan's announcement and the poll
        // How long a cycle waits for the GUI thread's look at the tray
        // before it takes the last look the GUI thread made (a GUI thread
        // busy drawing, or waiting for something itself).
        int trayLook = 5000;
    };

    explicit StateMonitorThread(QObject *parent);
    ~StateMonitorThread() override;

    void setTimings(const Timings &timings) { timings_ = timings; }
    // One cycle after its opening sleep: tray notice, change check (and
    // rescan), poll, report. The thread runs it in a loop; tests call it.
    void pollOnce();
    // How the monitor learns that a system tray exists (replaceable for
    // tests). Without one, each cycle has the GUI thread look at once.
    void setTaskbarProbe(std::function<bool()> probe) { taskbarProbe_ = std::move(probe); }

    // 1 until the monitor has told (createSystemTrayIcon) that a tray exists, then 2.
    int trayNoticeCount = 1;

signals:
    void controllerStateChanged(bool bUpdate, PXR58N_EVENTINFO *eventInfo, int nEvent);
    void RebuildProgressChanged(unsigned char nControllerID, unsigned char nRaidPort);
    void createSystemTrayIcon();

protected:
    void run() override;

private:
    void report(bool update, const PXR58N_EVENTINFO *records, int count);
    // Whether a system tray exists now.
    bool trayPresent();

    Timings timings_;
    std::function<bool()> taskbarProbe_;
    // The GUI thread's answers to the tray looks asked for, under the sleep's lock.
    uint64_t trayLooksAsked_ = 0;
    uint64_t trayLookAnswered_ = 0;
    bool trayLookSaw_ = false;
};

class ValidateAPThread : public StoppableThread {
    Q_OBJECT
public:
    explicit ValidateAPThread(QObject *parent);
    ~ValidateAPThread() override;

protected:
    void run() override;
};

Q_DECLARE_METATYPE(PXR58N_EVENTINFO *)
