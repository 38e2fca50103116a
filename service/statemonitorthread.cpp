#include "statemonitorthread.h"

#include "crkraidapi.h"
#include "queries.h"
#include "taskbar.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QReadLocker>

#include <chrono>
#include <cstring>
#include <vector>

void StoppableThread::stop()
{
    {
        std::lock_guard<std::mutex> hold(sleepMutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    wait();
}

bool StoppableThread::pause(int ms)
{
    return pauseUntil(ms, [] { return false; });
}

bool StoppableThread::pauseUntil(int ms, const std::function<bool()> &done)
{
    std::unique_lock<std::mutex> hold(sleepMutex_);
    if (ms > 0)
        wake_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return stopping_.load() || done(); });
    return !stopping_.load();
}

void StoppableThread::wakeUp(const std::function<void()> &change)
{
    {
        std::lock_guard<std::mutex> hold(sleepMutex_);
        change();
    }
    wake_.notify_all();
}

StateMonitorThread::StateMonitorThread(QObject *parent)
    : StoppableThread(parent)
{
    qRegisterMetaType<PXR58N_EVENTINFO *>("PXR58N_EVENTINFO*");
    // The monitor is made on the GUI thread: a look now is what a cycle
    // takes when the GUI thread cannot look for it in time.
    if (!raidApi.showWindow())
        IsTaskbarPresent();
}

StateMonitorThread::~StateMonitorThread()
{
    stop();
}

void StateMonitorThread::run()
{
    while (pause(raidApi.isConfiguring() ? timings_.configuring : timings_.cycle))
        pollOnce();
}

void StateMonitorThread::report(bool update, const PXR58N_EVENTINFO *records, int count)
{
    // Each emission hands the receiver an array of its own, which the
    // receiver releases. With no receiver there is nobody to release it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&StateMonitorThread::controllerStateChanged)))
        return;
    auto *handed = new PXR58N_EVENTINFO[count];
    std::memcpy(handed, records, sizeof(PXR58N_EVENTINFO) * count);
    emit controllerStateChanged(update, handed, count);
}

bool StateMonitorThread::trayPresent()
{
    if (taskbarProbe_)
        return taskbarProbe_();
    // Only the GUI thread may ask the platform, and off it the tray test
    // answers with the GUI thread's last look, which may be a cycle old: a
    // tray that came since would wait another cycle for its icon. So the
    // GUI thread looks now, and the cycle waits for its answer (a stop ends
    // the wait; a GUI thread that is itself waiting leaves the last look).
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return IsTaskbarPresent();
    const uint64_t asked = ++trayLooksAsked_;
    QMetaObject::invokeMethod(
        this,
        [this, asked] {
            const bool present = IsTaskbarPresent();
            wakeUp([&] {
                trayLookAnswered_ = asked;
                trayLookSaw_ = present;
            });
        },
        Qt::QueuedConnection);
    bool answered = false;
    bool present = false;
    pauseUntil(timings_.trayLook, [&] {
        answered = trayLookAnswered_ == asked;
        present = trayLookSaw_;
        return answered;
    });
    return answered ? present : IsTaskbarPresent();
}

void StateMonitorThread::pollOnce()
{
    // Once a tray is there, told once, whether the program started hidden or
    // shown: a shown start on a desktop whose tray comes later needs its icon
    // as much as a hidden one.
    if (trayNoticeCount <= 1 && trayPresent()) {
        emit createSystemTrayIcon();
        ++trayNoticeCount;
    }
    if (stopRequested())
        return;

    while (raidApi.isBusy())
        if (!pause(timings_.busyRetry))
            return;
    raidApi.setBusy(true);

    if (raidApi.checkControllerChange()) {
        const int count = raidApi.scanControllers();
        PXR58N_EVENTINFO announcement{};
        announcement.itemCount = 1;
        announcement.items[0].code = EVT_RESCAN;
        report(count != 0, &announcement, 1);
        if (!pause(timings_.afterRescan)) {
            raidApi.setBusy(false);
            return;
        }
    }

    std::vector<PXR58N_EVENTINFO> news;
    std::vector<PXR58N_EVENTINFO> configured;
    for (int i = 0; i < kMaxControllers; ++i) {
        {
            QReadLocker hold(&blocksLock);
            if (i >= raidApi.controllerCount)
                break;
        }
        int kind = 0;
        if (!raidApi.getControllerEventStatus(i, &kind))
            continue;
        PXR58N_EVENTINFO record{};
        int count = 0;
        CONTROLLER_INFO current{};
        raidApi.controllerEvent(i, &record.previousInfo, record.items, &count, &current);
        record.itemCount = count < 0 ? 0 : (count > kMaxEventItems ? kMaxEventItems : count);

        // The first news of a controller since a configuration of it: what
        // the configuration made (from the setup it was made over to the
        // record read right after the commit) is told first, on its own;
        // what changed since is judged against that record.
        CONTROLLER_INFO after{};
        const bool split = raidApi.takeConfigured(record.previousInfo, current, &after);
        if (split) {
            PXR58N_EVENTINFO made{};
            made.previousInfo = record.previousInfo;
            made.itemCount = CompareControllerRecords(i, after, record.previousInfo, made.items);
            configured.push_back(made);
            record = PXR58N_EVENTINFO{};
            record.previousInfo = after;
            record.itemCount = CompareControllerRecords(i, current, after, record.items);
        }

        bool refresh = kind != 1 || split;
        for (int k = 0; k < record.itemCount && !refresh; ++k) {
            const EVENT_ITEM &item = record.items[k];
            RAID_PORT raid{};
            if (item.code != EVT_REBUILD_PROGRESS || !GetRaidInfo(i, item.raidOrArea, &raid))
                refresh = true;
            else
                raidApi.updateRaidRecord(i, item.raidOrArea, raid);
        }
        if (refresh)
            raidApi.refreshController(i);
        news.push_back(record);
    }

    if (!configured.empty())
        report(true, configured.data(), static_cast<int>(configured.size()));
    if (news.empty()) {
        if (raidApi.smartRefreshDue()) {
            int count;
            {
                QReadLocker hold(&blocksLock);
                count = raidApi.controllerCount;
            }
            for (int i = 0; i < count; ++i)
                raidApi.getSmartData(i, raidApi.blocks[i].smart);
        }
    } else if (news.size() == 1 && news[0].itemCount == 1 && news[0].items[0].code == EVT_REBUILD_PROGRESS) {
        emit RebuildProgressChanged(news[0].items[0].controllerIndex, news[0].items[0].raidOrArea);
    } else {
        report(true, news.data(), static_cast<int>(news.size()));
    }
    raidApi.setBusy(false);
}

ValidateAPThread::ValidateAPThread(QObject *parent) : StoppableThread(parent) {}

ValidateAPThread::~ValidateAPThread()
{
    stop();
}

void ValidateAPThread::run()
{
    while (pause(1000))
        raidApi.dateTimeStamp(1);
}
