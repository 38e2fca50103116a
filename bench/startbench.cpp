// duovault-startbench: how long DuovaultSetup takes from its launch to its
// mapped window and how much memory it holds at its peak, beside a bare
// frameless Qt window of the same size (duovault-bare-window); with an empty
// event log and with logs of 10 000 and 30 000 lines. Not a test: it
// measures, prints and never fails on a number.
//
//   duovault-startbench [--rounds N]
//
// Everything runs on a private Xvfb, one process at a time, DuovaultSetup on
// a fresh two-controllers rig of the emulator. A round starts each of the
// four programs once, in an order that turns by one from round to round, so
// that a drift of the machine falls on all of them alike; a ratio is the
// median over the rounds of the ratio within each round. The time ends at
// the X server's MapNotify of the program's 788 x 527 window; the memory is
// the process's peak resident set, read when it has run for another half
// second (its first paint done) and is stopped.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 788;
constexpr int kWindowHeight = 527;
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kMapTimeout = std::chrono::seconds(60);

[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "duovault-startbench: %s\n", message.c_str());
    std::exit(1);
}

// ---- processes ---------------------------------------------------------------

// Starts `argv` with `env` added to this process's environment; its output
// goes to /dev/null unless `keepStderr`.
pid_t launch(const std::vector<std::string> &argv, const std::vector<std::string> &env, bool keepStderr = false)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        die("fork failed");
    if (pid > 0)
        return pid;
    for (const std::string &e : env)
        ::putenv(const_cast<char *>(e.c_str()));
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (!keepStderr)
        ::dup2(null, STDERR_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "duovault-startbench: cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
}

int runToEnd(const std::vector<std::string> &argv)
{
    const pid_t pid = launch(argv, {}, true);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stops `pid` and returns its peak resident set in kB.
long stopAndMeasure(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    struct rusage usage {};
    int status = 0;
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            return usage.ru_maxrss;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return usage.ru_maxrss;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- the private X server ----------------------------------------------------

struct XServer {
    pid_t pid = -1;
    std::string display;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;

    void start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            die("pipe failed");
        pid = launch({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                      "tcp", "-noreset"},
                     {});
        ::close(fds[1]);
        std::string number;
        char ch;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (number.empty())
            die("Xvfb did not start (is it installed?)");
        display = ":" + number;
        connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection))
            die("cannot connect to " + display);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // Told of every window mapped on the root: with no window manager,
        // the programs' top-level windows.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }

    void stop()
    {
        if (connection)
            xcb_disconnect(connection);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
    }

    bool isMainWindowSized(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const bool sized = geometry && geometry->width == kWindowWidth && geometry->height == kWindowHeight;
        std::free(geometry);
        return sized;
    }

    // Waits for a window of the main window's size to be mapped; returns when.
    std::optional<Clock::time_point> waitForWindow(Clock::time_point deadline)
    {
        const int fd = xcb_get_file_descriptor(connection);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                const auto when = Clock::now();
                bool found = false;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    found = !map->override_redirect && isMainWindowSized(map->window);
                }
                std::free(event);
                if (found)
                    return when;
            }
            if (xcb_connection_has_error(connection))
                die("lost the X server");
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            ::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count())));
        }
        return std::nullopt;
    }
};

// ---- the programs ------------------------------------------------------------

// An event log of `lines` lines as the program writes them, with the mix of
// events a machine collects over the years.
std::string eventLog(int lines)
{
    static const char *const kinds[] = {
        "Controller %d;%s;Info;Plug in a new PXR58N controller.",
        "ST3500418AS (5VM1%04d);%s;Warning;A member disk (ST3500418AS, 5VM1%04d) is unplugged. Mirror (Safe) is "
        "in DEGRADED state.",
        "ST3500418AS (5VM1%04d);%s;Info;A member disk (ST3500418AS, 5VM1%04d) is plugged in. Mirror (Safe) is in "
        "REBUILDING state.",
        "Mirror (Safe);%s;Info;Mirror (Safe) has been rebuilt successfully.",
        "DISK (WDC WD10EZEX, WCC3F%04d);%s;Warning;The disk (WDC WD10EZEX, WCC3F%04d) is unplugged.",
        "Stripe (Fast);%s;Error;A member disk (WDC WD10EZEX, WCC3F%04d) is unplugged. Stripe (Fast) is in BROKEN "
        "state.",
    };
    std::string log;
    char time[32];
    char line[512];
    for (int i = 0; i < lines; ++i) {
        const int minutes = i * 37;
        std::snprintf(time, sizeof time, "%04d/%02d/%02d %02d:%02d:%02d", 2009 + i / 20000, 1 + i / 1700 % 12,
                      1 + i / 60 % 28, minutes / 60 % 24, minutes % 60, i % 60);
        const int serial = i % 10000;
        switch (i % 6) {
        case 0: std::snprintf(line, sizeof line, kinds[0], i % 2, time); break;
        case 1: std::snprintf(line, sizeof line, kinds[1], serial, time, serial); break;
        case 2: std::snprintf(line, sizeof line, kinds[2], serial, time, serial); break;
        case 3: std::snprintf(line, sizeof line, kinds[3], time); break;
        case 4: std::snprintf(line, sizeof line, kinds[4], serial, time, serial); break;
        default: std::snprintf(line, sizeof line, kinds[5], time, serial); break;
        }
        log += line;
        log += '\n';
    }
    return log;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string logPath;  // empty for the bare window
    std::string log;
    std::vector<double> milliseconds;
    std::vector<double> megabytes;
};

struct Run {
    double milliseconds;
    double megabytes;
};

Run runOnce(XServer &x, Program &program, const std::vector<std::string> &env)
{
    if (!program.logPath.empty()) {
        // Each start finds the same log: a start that adds lines to it must
        // not grow the next one's.
        std::ofstream(program.logPath, std::ios::binary | std::ios::trunc) << program.log;
    }
    x.drainEvents();
    const auto start = Clock::now();
    const pid_t pid = launch(program.argv, env);
    const auto mapped = x.waitForWindow(start + kMapTimeout);
    if (!mapped) {
        stopAndMeasure(pid);
        die(program.name + ": no window within a minute");
    }
    std::this_thread::sleep_for(kSettle);
    const long peakKb = stopAndMeasure(pid);
    return {std::chrono::duration<double, std::milli>(*mapped - start).count(), peakKb / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the rounds of a[i] / b[i].
double medianRatio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return median(ratios);
}

std::vector<double> differences(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> d;
    for (size_t i = 0; i < a.size(); ++i)
        d.push_back(a[i] - b[i]);
    return d;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: duovault-startbench [--rounds N]\n");
            return 2;
        }
    }
    if (rounds < 1)
        die("--rounds needs a positive number");

    char dirTemplate[] = "/tmp/duovault-startbench.XXXXXX";
    if (!::mkdtemp(dirTemplate))
        die("cannot make a private directory");
    const fs::path work = dirTemplate;
    const fs::path rig = work / "rig";
    const fs::path runtime = work / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    if (runToEnd({DUOVAULT_RIG_TOOL, "create", rig.string(), "two-controllers"}) != 0)
        die("cannot make the rig");

    // The program keeps its event log beside itself: one copy per log.
    std::vector<Program> programs;
    programs.push_back({"bare window", {DUOVAULT_BARE_WINDOW}, {}, {}, {}, {}});
    for (int lines : {0, 10000, 30000}) {
        const fs::path dir = work / ("log-" + std::to_string(lines));
        fs::create_directory(dir);
        const fs::path copy = dir / "DuovaultSetup";
        fs::copy_file(DUOVAULT_SETUP, copy);
        Program p;
        p.name = lines ? "DuovaultSetup, " + std::to_string(lines) + "-line log" : "DuovaultSetup, empty log";
        p.argv = {copy.string()};
        p.logPath = (dir / "RKRaidEvent.log").string();
        p.log = eventLog(lines);
        programs.push_back(p);
    }

    XServer x;
    x.start();
    const std::vector<std::string> env = {
        "DISPLAY=" + x.display,     "QT_QPA_PLATFORM=xcb",
        "DUOVAULT_RIG=" + rig.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
    };

    std::printf("Start-up on a private Xvfb (%s), DuovaultSetup on the two-controllers rig, %d rounds\n",
                x.display.c_str(), rounds);
    std::fflush(stdout);
    // A first round that is not counted fills the caches of the system and
    // of fontconfig, and lets the program write its files beside itself.
    for (Program &p : programs)
        runOnce(x, p, env);
    const size_t n = programs.size();
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < n; ++k) {
            Program &p = programs[(r + k) % n];
            const Run run = runOnce(x, p, env);
            p.milliseconds.push_back(run.milliseconds);
            p.megabytes.push_back(run.megabytes);
        }
        std::fprintf(stderr, "\r  round %d of %d", r + 1, rounds);
    }
    std::fprintf(stderr, "\n");
    x.stop();
    fs::remove_all(work);

    const Program &bare = programs[0];
    const Program &empty = programs[1];
    std::printf("\n%-30s %12s %9s %12s %9s\n", "", "to window", "x bare", "peak memory", "x bare");
    for (const Program &p : programs)
        std::printf("%-30s %9.1f ms %8.2fx %9.1f MB %8.2fx\n", p.name.c_str(), median(p.milliseconds),
                    medianRatio(p.milliseconds, bare.milliseconds), median(p.megabytes),
                    medianRatio(p.megabytes, bare.megabytes));
    std::printf("\nWhat a log adds to the start with an empty log:\n");
    for (size_t k = 2; k < n; ++k) {
        const Program &p = programs[k];
        std::printf("%-30s %+8.1f %% time (%.2fx)  %+7.1f MB\n", p.name.c_str(),
                    (medianRatio(p.milliseconds, empty.milliseconds) - 1) * 100,
                    medianRatio(p.milliseconds, empty.milliseconds), median(differences(p.megabytes, empty.megabytes)));
    }
    std::printf("\nGoals: at most 1.5x the bare window in time and in memory; a 10 000-line log adds at most 25 %% "
                "time and 10 MB; a 30 000-line log stays under 2x the empty-log start.\n");
    return 0;
}
