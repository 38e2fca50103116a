// How long a test waits for what is on its way: a process or a thread to
// end, a window to be exposed, the event loop to bring a change. A clock in
// a test is there to catch a hang, never slowness: the patience is minutes,
// far more than a machine several times slower than a quiet one, under a
// full load, takes for anything the tests wait for, and still well under
// each test's ctest timeout (tests/CMakeLists.txt), so that a hang is caught
// here, with a message, rather than by ctest. A wait that runs out of
// patience fails saying so and what it was still waiting for; nothing after
// it blames the program for what the clock cut short.
//
// The Qt Test macros below use QTest only where they are used: the header
// itself needs no more than Qt Core, for the GoogleTest programs too.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtCore/qtestsupport_core.h>

#include <csignal>
#include <unistd.h>

constexpr int kPatienceSeconds = 120;
constexpr int kPatienceMs = kPatienceSeconds * 1000;

// The failure text of a wait that ran out of patience.
inline QByteArray PatienceRanOut(const QString &awaited)
{
    return QStringLiteral("gave up after %1 s (the tests' patience) waiting for %2")
        .arg(kPatienceSeconds)
        .arg(awaited)
        .toUtf8();
}

// The text of a value as QTest::toString gives it (taken over, and released).
inline QString TakeText(char *text)
{
    const QString out = text ? QString::fromUtf8(text) : QStringLiteral("(a value Qt Test cannot print)");
    delete[] text;
    return out;
}

// Runs the event loop until `done()` holds; false when it still did not
// after the tests' patience.
template <typename Done>
bool AwaitPatiently(Done done)
{
    return QTest::qWaitFor(done, kPatienceMs);
}

// A process as a failure names it: its program's file name and arguments.
inline QString ProcessName(const QProcess &process)
{
    return (QStringList(QFileInfo(process.program()).fileName()) + process.arguments()).join(QLatin1Char(' '));
}

// Kills `process`, which the tests' patience ran out on waiting for it
// `awaited` ("to start", "to end"); what the failure says.
inline QByteArray KilledAfterPatience(QProcess &process, const QString &awaited)
{
    process.kill();
    process.waitForFinished(kPatienceMs);
    return PatienceRanOut(ProcessName(process) + QLatin1Char(' ') + awaited + QStringLiteral(" (killed)"));
}

// What kept `process` from starting; empty when it started.
inline QByteArray NotStarted(const QProcess &process)
{
    if (process.error() != QProcess::FailedToStart)
        return {};
    return (ProcessName(process) + QStringLiteral(" did not start: ") + process.errorString()).toUtf8();
}

// Waits with patience for `process` to start; empty once it runs (or has
// run), else what kept it from starting.
inline QByteArray AwaitStart(QProcess &process)
{
    process.waitForStarted(kPatienceMs);
    return process.state() == QProcess::Starting ? KilledAfterPatience(process, QStringLiteral("to start"))
                                                 : NotStarted(process);
}

// Waits with patience for `process` to end; empty once it has, else what
// kept it from ending.
inline QByteArray AwaitEnd(QProcess &process)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(kPatienceMs);
    return process.state() != QProcess::NotRunning ? KilledAfterPatience(process, QStringLiteral("to end"))
                                                   : NotStarted(process);
}

// Waits with patience for `thread` to finish; false when it still runs.
inline bool AwaitFinish(QThread &thread)
{
    return thread.wait(QDeadlineTimer(kPatienceMs));
}

// For a child process that the test waits for without a bound of its own
// (a death test's): a child still running after the tests' patience ends,
// saying so on the error stream, with exit status 124 (as timeout(1) does).
inline void EndChildAfterPatience()
{
    static const QByteArray said = PatienceRanOut(QStringLiteral("this child process to end (ended)")) + '\n';
    std::signal(SIGALRM, [](int) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, said.constData(), size_t(said.size()));
        ::_exit(124);
    });
    ::alarm(kPatienceSeconds);
}

// Fails the test, saying that the tests' patience ran out waiting for
// `awaited` (a QString), unless `done` (a wait with that patience) holds.
#define AWAIT_DONE(done, awaited)                                                         \
    do {                                                                                  \
        if (!(done))                                                                      \
            QFAIL(PatienceRanOut(awaited).constData());                                   \
    } while (false)

// QTRY_VERIFY with the tests' patience; the failure says what was awaited.
#define AWAIT_VERIFY(expr) AWAIT_DONE(AwaitPatiently([&] { return bool(expr); }), QString::fromUtf8(#expr))

// QTRY_COMPARE with the tests' patience; the failure says what was awaited,
// what it is, and what it was to be.
#define AWAIT_COMPARE(actual, expected)                                                   \
    do {                                                                                  \
        if (!AwaitPatiently([&] { return bool((actual) == (expected)); })) {              \
            using QTest::toString;                                                        \
            QFAIL(PatienceRanOut(QStringLiteral("%1 to be %2 (it is %3)")                 \
                                     .arg(QString::fromUtf8(#actual),                     \
                                          TakeText(toString(expected)),                   \
                                          TakeText(toString(actual))))                    \
                      .constData());                                                      \
        }                                                                                 \
    } while (false)

// QTest::qWaitForWindowExposed with the tests' patience.
#define AWAIT_EXPOSED(window)                                                             \
    AWAIT_DONE(QTest::qWaitForWindowExposed(window, kPatienceMs), QString::fromUtf8(#window " to be exposed"))

// The end of a QThread, waited for with patience.
#define AWAIT_FINISH(thread) AWAIT_DONE(AwaitFinish(thread), QString::fromUtf8(#thread " to finish"))

// Fails the test saying `problem` (a QByteArray), unless it is empty.
#define FAIL_ON(problem)                                                                  \
    do {                                                                                  \
        const QByteArray failOnProblem = (problem);                                       \
        if (!failOnProblem.isEmpty())                                                     \
            QFAIL(failOnProblem.constData());                                             \
    } while (false)

// The start and the end of a QProcess, waited for with patience: the test
// fails naming the process when it did not start or end in time (it is
// killed then), or could not be started.
#define AWAIT_START(process) FAIL_ON(AwaitStart(process))
#define AWAIT_END(process) FAIL_ON(AwaitEnd(process))
