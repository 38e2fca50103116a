#include "configureraidthread.h"

#include "crkraidapi.h"
#include "devicelock.h"
#include "queries.h"

#include <cstring>

ConfigureRaidThread::ConfigureRaidThread(QObject *parent)
    : QThread(parent)
{
}

ConfigureRaidThread::~ConfigureRaidThread()
{
    wait();
}

void ConfigureRaidThread::setParameters(unsigned char controllerIndex, const VOLUME_DESC *volumes, int count,
                                        const VOLUME_DESC *secondVolumes, int secondCount, int configureType)
{
    this->controllerIndex = controllerIndex;
    std::memset(this->volumes, 0, sizeof this->volumes);
    volumeCount = volumes ? std::clamp(count, 0, kMaxVolumes) : 0;
    std::copy(volumes, volumes + volumeCount, this->volumes);
    std::memset(this->secondVolumes, 0, sizeof this->secondVolumes);
    this->secondCount = secondVolumes ? std::clamp(secondCount, 0, kMaxVolumes) : 0;
    if (this->secondCount > 0)
        std::copy(secondVolumes, secondVolumes + this->secondCount, this->secondVolumes);
    this->configureType = configureType;
    setupExpected = false;
}

void ConfigureRaidThread::setExpectedSetup(const CONTROLLER_INFO &shown)
{
    expected = shown;
    setupExpected = true;
}

void ConfigureRaidThread::run()
{
    const int mode = configureType == 1 || configureType == 3 ? 1 : 2;
    raidApi.setConfiguring(true);
    bool success = false;
    result = Outcome::NotApplied;
    {
        // One hold over the check and the commands: no rescan can renumber
        // the controllers in between, and nothing else can configure them.
        DeviceLayerLock hold;
        // A controller that cannot be read is not sent to: that is a failure.
        CONTROLLER_INFO now{};
        const bool read = !setupExpected || GetControllerInfo(controllerIndex, &now);
        if (read && setupExpected && !SameSetup(now, expected)) {
            // What the page showed, and the service holds, is older than the
            // controller (a password set by another program raises no
            // event): the service reads it again, so that the page shows
            // what it holds and the next Apply starts from there.
            result = Outcome::SetupChanged;
            raidApi.refreshController(controllerIndex);
        } else if (read && raidApi.configureRaid(controllerIndex, volumeCount, volumes, secondCount,
                                                 secondCount > 0 ? secondVolumes : nullptr, mode, &after)) {
            result = Outcome::Applied;
            success = true;
            if (setupExpected)
                raidApi.noteConfigured(now, after);
        }
    }
    if (configureType > 2)
        emit UpdateFinishForAdvancedConfigure(success, configureType);
    else
        emit UpdateFinishForBasicConfigure(success, configureType);
}
