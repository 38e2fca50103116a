#include "configureraidthread.h"

#include "crkraidapi.h"
#include "devicelock.h"
#include "queries.h"

#include <algorithm>
#include <cstring>

ControllerIdentity IdentityOf(const CONTROLLER_INFO &info)
{
    ControllerIdentity identity;
    identity.controllerId = info.controllerId;
    for (int p = 0; p < kPorts; ++p) {
        identity.diskPresent[p] = info.ports[p].diskState != DISK_STATE_NONE;
        if (identity.diskPresent[p])
            std::memcpy(identity.serials[p], info.ports[p].serial, sizeof identity.serials[p]);
    }
    return identity;
}

bool operator==(const ControllerIdentity &a, const ControllerIdentity &b)
{
    return a.controllerId == b.controllerId &&
           std::equal(a.diskPresent, a.diskPresent + kPorts, b.diskPresent) &&
           std::memcmp(a.serials, b.serials, sizeof a.serials) == 0;
}

bool ControllerStillIs(int controllerIndex, const ControllerIdentity &expected)
{
    CONTROLLER_INFO now{};
    return GetControllerInfo(controllerIndex, &now) && IdentityOf(now) == expected;
}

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
    identityExpected = false;
}

void ConfigureRaidThread::setExpectedController(const ControllerIdentity &identity)
{
    expected = identity;
    identityExpected = true;
}

void ConfigureRaidThread::run()
{
    const int mode = configureType == 1 || configureType == 3 ? 1 : 2;
    raidApi.setConfiguring(true);
    bool success = false;
    {
        // One hold over the check and the commands: no rescan can renumber
        // the controllers in between.
        DeviceLayerLock hold;
        if (!identityExpected || ControllerStillIs(controllerIndex, expected))
            success = raidApi.configureRaid(controllerIndex, volumeCount, volumes, secondCount,
                                            secondCount > 0 ? secondVolumes : nullptr, mode);
    }
    if (configureType > 2)
        emit UpdateFinishForAdvancedConfigure(success, configureType);
    else
        emit UpdateFinishForBasicConfigure(success, configureType);
}
