/*
 * Decides whether two controller records describe the same controller, and whether they show the
 * same setup. IdentityOf reduces a record to its ID and disk serials; SameSetup starts from that
 * identity and goes on to disk areas, volumes and members. ControllerStillIs applies the identity
 * test to a fresh read.
 */
#include "controlleridentity.h"

#include "queries.h"

#include <algorithm>
#include <cstring>

ControllerIdentity IdentityOf(const CONTROLLER_INFO &info)
{
    ControllerIdentity identity;
    identity.controllerId = info.controllerId;
    for (int p = 0; p < kPorts; ++p) {
        // Any state but NONE counts, so a disk that is neither free nor a member still belongs to
        // the identity.
        identity.diskPresent[p] = info.ports[p].diskState != DISK_STATE_NONE;
        // Serials of empty ports stay zero, so leftover bytes there cannot upset the memcmp over
        // the whole array in operator==.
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
    // A failed read also gives false, so false does not prove that the controller changed.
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
        // All slots are compared by position, even beyond memberCount, so the same members in
        // another order count as a different setup.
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
    // Works on a copy given b's ID, since SameSetup rejects differing IDs at once: records
    // numbered 3 and 7 are compared as 7 and 7.
    CONTROLLER_INFO renumbered = a;
    renumbered.controllerId = b.controllerId;
    return SameSetup(renumbered, b);
}
