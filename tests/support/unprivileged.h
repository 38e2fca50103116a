// Running part of a test as a user without privileges: in a child process
// as "nobody" when the test runs as root (whom no permission stops), in the
// test's own process otherwise.
#pragma once

#include "patience.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr uid_t kUnprivilegedUser = 65534;  // "nobody"

// What `body` returns (0 to 254), run without privileges: under root, in a
// child that has become "nobody" and may use only system calls and what they
// need (it is the child of a process that may have threads). -1 when the
// child could not be made or could not give up root, and when it had not
// ended within the tests' patience: it is killed then, and the test fails
// saying so.
inline int RunUnprivileged(const std::function<int()> &body)
{
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedUser) != 0 || ::setuid(kUnprivilegedUser) != 0)
            ::_exit(255);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    const QDeadlineTimer patience(kPatienceMs);
    pid_t ended = 0;
    while (ended == 0) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended < 0 && errno == EINTR)
            ended = 0;
        else if (ended == 0 && patience.hasExpired())
            break;
        else if (ended == 0)
            ::usleep(10000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ADD_FAILURE() << PatienceRanOut(QStringLiteral("the part run as \"nobody\" to end (killed)")).toStdString();
        return -1;
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}
