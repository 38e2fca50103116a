/*
 * Applies plugging, dropping out, returning and rebuild progress to a rig and raises the matching
 * event bits. Each public function first looks up its controller, then the port, volume or member;
 * a failed lookup puts the reason in `error` and the function returns before it changes anything.
 * Disks that leave or rejoin a volume go through setMembersOnPort, which updates member statuses,
 * derives the volume states and ends in SyncPorts. A port's `present` flag has to be set before
 * that call where it changes, as SyncPorts works on the whole controller.
 */
#include "verbs.h"

namespace emu {

namespace {

// Gives back false, so that a caller can refuse in one statement; with a null `error` the text is
// dropped.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

Controller *findController(RigState &rig, int index, std::string *error)
{
    if (Controller *c = rig.controller(index))
        return c;
    fail(error, "no controller " + std::to_string(index) + " (the rig has " +
                    std::to_string(rig.controllerCount()) + ")");
    return nullptr;
}

bool checkPort(int controller, int port, std::string *error)
{
    if (port >= 0 && port < kPorts)
        return true;
    return fail(error, "controller " + std::to_string(controller) + " has no port " +
                           std::to_string(port) + " (ports are 0-4)");
}

// An empty slot and a volume whose `valid` is 0 are refused like a slot number out of range. The
// pointer leads into the controller's own slot and is dead once that slot is reset.
Volume *findVolume(Controller &c, int controller, int raid, std::string *error)
{
    if (raid >= 0 && raid < kVolumeSlots && c.volumes[raid] && c.volumes[raid]->valid != 0)
        return &*c.volumes[raid];
    fail(error, "controller " + std::to_string(controller) + " has no volume in slot " + std::to_string(raid));
    return nullptr;
}

Member *findMember(Volume &v, int controller, int raid, int member, std::string *error)
{
    if (member >= 0 && static_cast<size_t>(member) < v.members.size())
        return &v.members[member];
    fail(error, "volume slot " + std::to_string(raid) + " of controller " + std::to_string(controller) +
                    " has no member " + std::to_string(member) + " (it has " +
                    std::to_string(v.members.size()) + ")");
    return nullptr;
}

// Every member on `port` goes (or comes back); the volumes concerned take
// their new states. A returning member of a redundant volume that still has
// a good copy becomes the rebuild target.
void setMembersOnPort(Controller &c, int port, bool present)
{
    for (auto &v : c.volumes) {
        if (!v || v->valid == 0)
            continue;
        bool touched = false;
        for (size_t m = 0; m < v->members.size(); ++m) {
            Member &member = v->members[m];
            // Members already in the wanted status are passed over, so a volume without a change
            // keeps its state and its rebuild target.
            if (member.port != port || member.status == (present ? 1 : 0))
                continue;
            touched = true;
            member.status = present ? 1 : 0;
            // The state tested here is the one from before this change, since DeriveVolumeState
            // runs after the loop. A volume rebuilds onto one member at a time: a target already
            // set stays.
            if (present && v->members.size() > 1 && IsRedundantLevel(v->level) && v->state != StateBroken &&
                v->rebuildTarget == kNoRebuildTarget) {
                v->rebuildTarget = static_cast<uint8_t>(m);
                v->rebuildProgress = 0;
            }
        }
        if (touched)
            DeriveVolumeState(*v);
    }
    SyncPorts(c);
}

// Member `member` of RAID `raid` on controller `controller`, with its controller.
Member *findMember(RigState &rig, int controller, int raid, int member, Controller **owner,
                   std::string *error)
{
    // `*owner` is filled even when the volume or member lookup fails, and is null only when there
    // is no such controller.
    Controller *c = findController(rig, controller, error);
    Volume *v = c ? findVolume(*c, controller, raid, error) : nullptr;
    *owner = c;
    return v ? findMember(*v, controller, raid, member, error) : nullptr;
}

// Indexes the ports directly, so the port number must have passed checkPort.
bool isMemberPort(const Controller &c, int port)
{
    return c.ports[port].holdsDisk() && c.ports[port].state == MemberDisk;
}

}  // namespace

bool Plug(RigState &rig, int controller, int port, const Disk &disk, std::string *error)
{
    Controller *c = findController(rig, controller, error);
    if (!c || !checkPort(controller, port, error))
        return false;
    Port &p = c->ports[port];
    // Tests the disk itself and not `present`: FailMember leaves the disk in the port with
    // `present` false, and such a port is still taken.
    if (p.disk)
        return fail(error, "port " + std::to_string(port) + " of controller " +
                               std::to_string(controller) +
                               (p.present ? " already holds a disk"
                                          : " holds a disk that dropped out of its volume; restore or unplug it first"));
    p.disk = disk;
    p.present = true;
    SyncPorts(*c);
    c->events488 |= PortEventBit(port);
    return true;
}

bool Unplug(RigState &rig, int controller, int port, std::string *error)
{
    Controller *c = findController(rig, controller, error);
    if (!c || !checkPort(controller, port, error))
        return false;
    Port &p = c->ports[port];
    if (!p.disk)
        return fail(error, "port " + std::to_string(port) + " of controller " +
                               std::to_string(controller) + " holds no disk");
    if (p.present) {
        // Read before setMembersOnPort, whose SyncPorts may give the port another state.
        const bool member = isMemberPort(*c, port);
        setMembersOnPort(*c, port, false);
        // A disk the controller showed on its own takes its volume along.
        for (auto &v : c->volumes)
            if (v && v->isSingleDisk() && v->members.front().port == port)
                v.reset();
        c->events488 |= PortEventBit(port);
        if (member)
            c->events484 |= kEventMemberLost;
    }
    // A disk that had already dropped out comes straight here: its loss was signalled when it
    // failed, so no event bit is raised again. Ports are synchronised once more because the
    // earlier pass still saw the disk in its slot.
    p = Port{};
    SyncPorts(*c);
    return true;
}

bool FailMember(RigState &rig, int controller, int raid, int member, std::string *error)
{
    Controller *c = nullptr;
    Member *m = findMember(rig, controller, raid, member, &c, error);
    if (!m)
        return false;
    if (m->status != 1 || !c->ports[m->port].holdsDisk())
        return fail(error, "member " + std::to_string(member) + " of volume slot " + std::to_string(raid) +
                               " is not present");
    const int port = m->port;
    // Only the flag is cleared. The disk stays in the port, which is how RestoreMember recognises
    // it as the dropped-out one.
    c->ports[port].present = false;
    setMembersOnPort(*c, port, false);
    c->events488 |= PortEventBit(port);
    c->events484 |= kEventMemberLost;
    return true;
}

bool RestoreMember(RigState &rig, int controller, int raid, int member, std::string *error)
{
    Controller *c = nullptr;
    Member *m = findMember(rig, controller, raid, member, &c, error);
    if (!m)
        return false;
    const std::string what = "member " + std::to_string(member) + " of volume slot " + std::to_string(raid);
    if (m->status == 1)
        return fail(error, what + " is present");
    const int port = m->port;
    Port &p = c->ports[port];
    // Two disks may take the member's place: the one FailMember left here, or one plugged in after
    // the old one was pulled, provided its port counts as FreeDisk.
    const bool droppedOut = p.disk && !p.present;
    const bool freeDisk = p.holdsDisk() && p.state == FreeDisk;
    if (!droppedOut && !freeDisk)
        return fail(error, what + ": port " + std::to_string(port) +
                               (p.disk ? " holds a disk of another volume" : " holds no disk"));
    p.present = true;
    setMembersOnPort(*c, port, true);
    c->events488 |= PortEventBit(port);
    c->events484 |= kEventMemberRestored;
    return true;
}

bool SetRebuildPercent(RigState &rig, int controller, int raid, int percent, std::string *error)
{
    Controller *c = findController(rig, controller, error);
    Volume *v = c ? findVolume(*c, controller, raid, error) : nullptr;
    if (!v)
        return false;
    if (percent < 0 || percent > 100)
        return fail(error, "the percentage " + std::to_string(percent) + " is not 0-100");
    if (v->state != StateRebuilding || v->rebuildTarget == kNoRebuildTarget)
        return fail(error, "volume slot " + std::to_string(raid) + " of controller " +
                               std::to_string(controller) + " is not rebuilding");
    // The target is cleared first, so the new state is derived without a rebuild under way.
    // Finishing raises a bit in events484, while mere progress raises one in events489.
    if (percent == 100) {
        v->rebuildTarget = kNoRebuildTarget;
        DeriveVolumeState(*v);
        c->events484 |= kEventRebuildFinished;
        return true;
    }
    // Progress counts against half the capacity for a four-member mirror.
    uint64_t divisor = v->capacity;
    if (v->level == LevelSafe && v->members.size() == 4)
        divisor /= 2;
    // Rounds up, so a small percentage of a non-empty volume does not become 0: a two-member
    // volume of capacity 1001 at 50 gives (50050 + 99) / 100 = 501.
    v->rebuildProgress = static_cast<uint32_t>((divisor * percent + 99) / 100);
    c->events489 |= RebuildEventBit(raid);
    return true;
}

}  // namespace emu
