#include "devicelock.h"

#include <chrono>
#include <thread>

std::recursive_mutex &DeviceLayerMutex()
{
    static std::recursive_mutex m;
    return m;
}

namespace {
std::mutex hookMutex;
DeviceSleepHook sleepHook;
}  // namespace

void DeviceSleepMs(int ms)
{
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
