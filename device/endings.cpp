#include "endings.h"

#include "drivewake.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace sectorguard;

namespace {

constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kNsig = 65;

std::atomic<int> windows{0};
std::atomic<uint32_t> heldSignals{0};  // a bit for each signal held back
struct sigaction previous[kNsig];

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

// Whether delivering `sig` ends the process: its default action (each held
// signal's is to terminate). An ignored signal, or one with a handler, does
// not: the process goes on after it.
bool endsProcess(int sig)
{
    const struct sigaction &prev = previous[sig];
    return !(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_DFL;
}

void deliverHeld()
{
    const uint32_t held = heldSignals.exchange(0);
    for (int sig : kHeldSignals)
        if (held & (1u << sig))
            deliver(sig);
}

extern "C" void holdSignal(int sig)
{
    heldSignals.fetch_or(1u << sig);
    if (windows.load() == 0)
        deliverHeld();
}

// Puts holdSignal in front of what the program has set for each held signal
// now, unless it is there already: a disposition set since the last window
// (a handler, or SIG_IGN) is the one a held signal is delivered by.
void interpose()
{
    for (int sig : kHeldSignals) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == holdSignal))
            continue;
        previous[sig] = now;
        struct sigaction act {};
        act.sa_handler = holdSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

}  // namespace

// ---- endings that are not signals ------------------------------------------------------
//
// exit() (Qt's end on a lost display connection, a return from main, any
// other caller's), quick_exit() and std::terminate() on another thread than
// the one waking wait, as an ending signal does, until the wakes under way
// have put their sectors back, flushed and let go; the waking thread then
// stops for good, and the process ends as it was asked to. The waiting is
// hooked in (atexit, at_quick_exit, set_terminate) at the first wake, after
// everything a wake uses exists: exit() runs the hooks and destroys the
// objects made before that in the reverse order, so the wait comes before
// any of them goes. The thread that is waking cannot wait for itself: an
// ending it calls leaves what it has out to the journal, as abort(), a crash,
// _exit() and SIGKILL do.

namespace sectorguard {

Ending &ending()
{
    static Ending *e = new Ending;
    return *e;
}

thread_local bool wakingHere = false;

}  // namespace sectorguard

namespace {

thread_local bool endingHere = false;  // this thread is ending the process
std::atomic<std::terminate_handler> previousTerminate{nullptr};

// The waking thread, once the process is ending: nothing of it runs again.
[[noreturn]] void stopForTheEnding(std::unique_lock<std::mutex> &hold)
{
    for (;;)
        ending().changed.wait(hold);
}

void waitForWakes()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    e.begun = true;
    endingHere = true;
    if (!wakingHere)
        e.changed.wait(hold, [&e] { return !e.wakesUnderWay || e.over; });
}

[[noreturn]] void waitForWakesAtTerminate()
{
    waitForWakes();
    if (const std::terminate_handler previous = previousTerminate.load())
        previous();
    std::abort();
}

void hookEndings()
{
    std::atexit(waitForWakes);
    std::at_quick_exit(waitForWakes);
    previousTerminate = std::set_terminate(waitForWakesAtTerminate);
}

// A wake begins on this thread. When the process is ending, the wakes under
// way end (EndOfWakes stops this thread), or, with none, this thread stops
// before anything is written.
void beginWake()
{
    static std::once_flag hooked;
    std::call_once(hooked, hookEndings);
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    if (e.begun && !endingHere) {
        if (!wakingHere)
            stopForTheEnding(hold);
        hold.unlock();
        EndOfWakes();
    }
    e.wakesUnderWay = true;
    wakingHere = true;
}

// A wake's sector is back. When the process is ending, the wakes end here.
void endWake()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    if (e.begun && !endingHere && wakingHere) {
        hold.unlock();
        EndOfWakes();
    }
}

}  // namespace

namespace sectorguard {

void wakesOver()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    const bool waking = wakingHere;
    wakingHere = false;
    if (!waking)
        return;
    e.wakesUnderWay = false;
    if (e.begun && !endingHere) {
        e.over = true;
        e.changed.notify_all();
        stopForTheEnding(hold);
    }
}

}  // namespace sectorguard

SignalHoldWindow::SignalHoldWindow()
{
    beginWake();
    if (windows.load() == 0)
        interpose();
    windows.fetch_add(1);
}

SignalHoldWindow::~SignalHoldWindow()
{
    if (windows.fetch_sub(1) != 1)
        return;
    // The sector is back. A signal the process ignores is dropped, and one
    // with a handler is handled: the process goes on, and so do its wakes,
    // with the journal and every lock as they are. Only a signal that ends
    // the process ends the wakes first (every written disk flushed, the
    // locks given back, the journal gone when nothing is kept).
    const uint32_t held = heldSignals.exchange(0);
    int ending = 0;
    for (int sig : kHeldSignals) {
        if (!(held & (1u << sig)))
            continue;
        if (!endsProcess(sig))
            deliver(sig);
        else if (ending == 0)
            ending = sig;
    }
    if (ending != 0) {
        EndOfWakes();
        deliver(ending);
    }
    endWake();
}
