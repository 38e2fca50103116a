#include "configureraidthread.h"

#include "crkraidapi.h"
#include "devicelock.h"
#include "queries.h"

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

bool SameSetup(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b)
{
    if (IdentityOf(a) != IdentityOf(b))
        return false;
    for (int p = 0; p < kPorts; ++p) {
        const DISK_INFO &x = a.ports[p];
        const DISK_INFO &y = b.ports[p];
        if (x.diskState != y.diskState || x.capacity != y.capacity || x.capacityRemainder != y.capacityRemainder ||
            x.backupFlag != y.backupFlag || x.area1InUse != y.area1InUse || x.area1RaidIndex != y.area1RaidIndex ||
            x.area1MemberIndex != y.area1MemberIndex || x.area2InUse != y.area2InUse ||
            x.area2RaidIndex != y.area2RaidIndex || x.area2MemberIndex != y.area2MemberIndex)
            return false;
    }
    for (int r = 0; r < kRaids; ++r) {
        const RAID_PORT &x = a.raids[r];
        const RAID_PORT &y = b.raids[r];
        if (x.valid != y.valid || x.level != y.level || x.memberCount != y.memberCount ||
            x.volumeFlag != y.volumeFlag || x.capacity != y.capacity ||
            std::memcmp(x.name, y.name, sizeof x.name) != 0 || std::memcmp(x.text, y.text, sizeof x.text) != 0 ||
            std::memcmp(x.password, y.password, sizeof x.password) != 0)
            return false;
        for (int k = 0; k < kMembers; ++k) {
            const RAID_MEMBER &m = x.members[k];
            const RAID_MEMBER &n = y.members[k];
            if (m.status != n.status || m.area != n.area || m.port != n.port || m.start != n.start ||
                m.size != n.size)
                return false;
        }
    }
    return true;
}

bool SameSetupAnyId(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b)
{
    CONTROLLER_INFO renumbered = a;
    renumbered.controllerId = b.controllerId;
    return SameSetup(renumbered, b);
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
        }
    }
    if (configureType > 2)
        emit UpdateFinishForAdvancedConfigure(success, configureType);
    else
        emit UpdateFinishForBasicConfigure(success, configureType);
}
