/*
 * Provides the device layer's shared mutex, plus sleep and clock functions whose behaviour can be
 * replaced by hooks.
 */
#include "devicelock.h"

#include <chrono>
#include <thread>

std::recursive_mutex &DeviceLayerMutex()
{
    // Recursive, so a thread already holding it can lock it again in a nested call.
    static std::recursive_mutex m;
    return m;
}

namespace {
std::mutex hookMutex;
DeviceSleepHook sleepHook;
DeviceClock clockHook;
}  // namespace

void DeviceSleepMs(int ms)
{
    // Copied under the lock but called outside it, so a hook may itself replace the hook without
    // deadlock.
    DeviceSleepHook hook;
    {
        std::lock_guard<std::mutex> hold(hookMutex);
        hook = sleepHook;
    }
    if (hook)
        hook(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetDeviceSleepHook(DeviceSleepHook hook)
{
    std::lock_guard<std::mutex> hold(hookMutex);
    sleepHook = std::move(hook);
}

int64_t DeviceClockMs()
{
    DeviceClock clock;
    {
        std::lock_guard<std::mutex> hold(hookMutex);
        clock = clockHook;
    }
    if (clock)
        return clock();
    // Steady time suits measuring intervals, not dates.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetDeviceClock(DeviceClock clock)
{
    std::lock_guard<std::mutex> hold(hookMutex);
    clockHook = std::move(clock);
}
