// The process-wide device-layer lock, the device layer's sleeps and its clock.
//
// Every public device-layer operation holds the lock for its whole run. The
// lock is recursive, so an operation that calls another one (an event check
// reading the controller's record, say) runs the inner one under the same
// hold: it is effectively taken once, by the outermost operation.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

std::recursive_mutex &DeviceLayerMutex();

class DeviceLayerLock {
public:
    DeviceLayerLock() : hold_(DeviceLayerMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

// Sleeps `ms` milliseconds: the retry pauses of the transport and the
// configuration commands. Tests may observe (and skip) them with a hook.
void DeviceSleepMs(int ms);
using DeviceSleepHook = std::function<void(int ms)>;
// Installs a hook called instead of sleeping; an empty hook restores sleeping.
void SetDeviceSleepHook(DeviceSleepHook hook);

// A monotonic clock in milliseconds: what the pauses between rescans are
// measured with. Tests may set their own to run hours of cycles at once.
int64_t DeviceClockMs();
using DeviceClock = std::function<int64_t()>;
// Installs a clock read instead of the system's; an empty one restores it.
void SetDeviceClock(DeviceClock clock);
