#include "sectorguard.h"

#include "osdrive.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kNsig = 65;

std::atomic<int> windows{0};
std::atomic<int> heldSignal{0};
struct sigaction previous[kNsig];
std::once_flag installOnce;

// Delivers `sig` as it would have been delivered without us.
void deliver(int sig)
{
    const struct sigaction &prev = previous[sig];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            siginfo_t info{};
            info.si_signo = sig;
            prev.sa_sigaction(sig, &info, nullptr);
        }
        return;
    }
    if (prev.sa_handler == SIG_IGN)
        return;
    if (prev.sa_handler == SIG_DFL) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    prev.sa_handler(sig);
}

void deliverHeld()
{
    if (const int sig = heldSignal.exchange(0))
        deliver(sig);
}

extern "C" void holdSignal(int sig)
{
    heldSignal.store(sig);
    if (windows.load() == 0)
        deliverHeld();
}

void install()
{
    for (int sig : kHeldSignals) {
        struct sigaction act {};
        act.sa_handler = holdSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, &previous[sig]);
    }
}

}  // namespace

SignalHoldWindow::SignalHoldWindow()
{
    std::call_once(installOnce, install);
    windows.fetch_add(1);
}

SignalHoldWindow::~SignalHoldWindow()
{
    if (windows.fetch_sub(1) == 1)
        deliverHeld();
}

SavedCommandSector::SavedCommandSector(DriveHandle drive, int number, uint32_t lba)
    : drive_(drive), number_(number), lba_(lba)
{
    saved_ = ReadSector(drive_, offset(), sector_, sizeof sector_);
}

void SavedCommandSector::wake()
{
    if (!saved_)
        return;
    for (int type : {2, 3, 0, 1})
        WriteWakeupSector(drive_, offset(), type);
}

SavedCommandSector::~SavedCommandSector()
{
    if (!saved_ || offset() < kLowestWritableOffset)
        return;  // nothing was written, nothing to put back
    if (!WriteSector(drive_, offset(), sector_, sizeof sector_))
        std::fprintf(stderr, "Cannot restore sector %u of %s: its previous contents are lost\n", lba_,
                     osdrive::DevicePath(number_).c_str());
}
