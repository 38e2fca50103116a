/*
 * Answers from the platform on the GUI thread and from the cached value on other threads, which
 * queue a call of the same function to refresh it. The shared state is atomic, so no mutex is
 * needed.
 */
#include "taskbar.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool> lastSeen{false};
// The application a refresh is queued to (one at a time).
std::atomic<QGuiApplication *> refreshQueuedTo{nullptr};
std::atomic<TaskbarProbe> probeOverride{nullptr};

bool askPlatform()
{
    const TaskbarProbe probe = probeOverride.load();
    return probe ? probe() : QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace

bool IsTaskbarPresent()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        const bool present = askPlatform();
        lastSeen.store(present);
        return present;
    }
    // exchange() returns the previous value: if that is already `app`, a refresh is pending and no
    // second one is queued.
    if (refreshQueuedTo.exchange(app) != app) {
        QMetaObject::invokeMethod(
            app,
            [] {
                // Cleared before the check, so a call arriving during it can queue another.
                refreshQueuedTo.store(nullptr);
                IsTaskbarPresent();
            },
            Qt::QueuedConnection);
    }
    return lastSeen.load();
}

void SetTaskbarProbe(TaskbarProbe probe)
{
    probeOverride.store(probe);
}
