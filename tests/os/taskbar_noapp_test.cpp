#include "taskbar.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <thread>

namespace {

bool trayAlwaysThere()
{
    return true;
}

bool askFromAnotherThread()
{
    bool answer = true;
    std::thread([&answer] { answer = IsTaskbarPresent(); }).join();
    return answer;
}

// Plain programs and tests have no GUI: there is no tray to ask about, and
// the platform is never asked (the probe that would say yes is not used).
TEST(Taskbar, AbsentWithoutAnyApplication)
{
    SetTaskbarProbe(trayAlwaysThere);
    EXPECT_FALSE(IsTaskbarPresent());
    EXPECT_FALSE(askFromAnotherThread());
    SetTaskbarProbe(nullptr);
    EXPECT_FALSE(IsTaskbarPresent());
}

TEST(Taskbar, AbsentWithACoreApplicationOnly)
{
    int argc = 1;
    char name[] = "taskbar_noapp_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SetTaskbarProbe(trayAlwaysThere);
    EXPECT_FALSE(IsTaskbarPresent());
    EXPECT_FALSE(askFromAnotherThread());
    QCoreApplication::processEvents();
    EXPECT_FALSE(askFromAnotherThread());
    SetTaskbarProbe(nullptr);
}

}  // namespace
