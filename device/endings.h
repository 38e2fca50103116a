// The endings of the process while drives are woken: the termination and
// interrupt signals held back until the command sectors are back, and the
// endings that are not signals (exit(), quick_exit() and std::terminate() on
// another thread), which wait for the wakes under way as a held signal does.
#pragma once

#include <condition_variable>
#include <mutex>

// While one exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT are held back; the
// last one to end delivers each held signal as it would have been delivered
// without it (by what the program has set for the signal, looked at again
// whenever the outermost one begins). Only one that ends the process (its
// default action) ends the wakes first (EndOfWakes): one the process
// ignores is dropped and one with a handler is handled, and the operation
// goes on with its journal and locks. From an operation's first one to its
// EndOfWakes, an exit(), quick_exit() or std::terminate() on another thread
// waits the same way: the wakes end at the end of this one (or at the
// beginning of the next), and the waking thread then stops for good. One
// that would begin once the process is ending stops its thread instead.
class SignalHoldWindow {
public:
    SignalHoldWindow();
    ~SignalHoldWindow();
    SignalHoldWindow(const SignalHoldWindow &) = delete;
    SignalHoldWindow &operator=(const SignalHoldWindow &) = delete;
};

// Shared by the sector guard's own files.
namespace sectorguard {

// What an ending and the waking threads tell one another, under `mutex`.
struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;          // a thread is ending the process
    bool wakesUnderWay = false;  // from an operation's first wake to its EndOfWakes
    bool over = false;           // they ended for the ending
};

// Never destroyed: a waking thread stops on it while the process ends.
Ending &ending();

extern thread_local bool wakingHere;  // this thread's operation has wakes under way

// The wakes under way are over: an ending that waits for them goes on, and
// this thread, when it was waking for that ending, stops.
void wakesOver();

}  // namespace sectorguard
