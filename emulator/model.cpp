/*
 * Works out what follows from the rig's stored values: the drives the OS sees, port states, volume
 * states, capacities and names. Volumes and disk presence are the source; SyncPorts and
 * DeriveVolumeState compute fields from them and need another run when members or disks change.
 * PresentedDrives does not use those computed fields, but it builds its keys from disk serials and
 * volume texts. NameVolumes therefore has to fill empty texts first, and CheckRig insists that
 * serials and texts are present and unique across the rig.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace emu {

namespace {

// A present member on `port` of a volume the controller holds.
bool portInVolume(const Controller &c, int port)
{
    // Absent members do not claim their port. If the port still holds a disk, that disk can then
    // show up as a drive of its own.
    for (const auto &v : c.volumes) {
        if (!v || v->valid == 0)
            continue;
        for (const auto &m : v->members)
            if (m.port == port && m.status == 1)
                return true;
    }
    return false;
}

bool printable(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

// Writes through `error` without testing it, so the caller must pass a real pointer. An empty text
// passes when it is not required.
bool checkText(const std::string &text, size_t width, bool required, const std::string &what,
               std::string *error)
{
    if (required && text.empty())
        *error = what + " is empty";
    else if (text.size() > width)
        *error = what + " \"" + text + "\" is longer than " + std::to_string(width) + " characters";
    else if (!printable(text))
        *error = what + " holds characters that are not printable ASCII";
    else
        return true;
    return false;
}

bool checkDisk(const Disk &d, const std::string &where, std::set<std::string> &serials,
               std::string *error)
{
    if (!checkText(d.model, kModelWidth, false, where + " model", error) ||
        !checkText(d.serial, kSerialWidth, true, where + " serial", error))
        return false;
    // The remainder does not count: a disk with capacity 0 and remainder 5000 is refused although
    // it has sectors.
    if (d.capacity == 0) {
        *error = where + " has no capacity (at least one 32 MiB unit)";
        return false;
    }
    if (d.smart.size() > kMaxSmartAttributes) {
        *error = where + " has more than 30 SMART attributes";
        return false;
    }
    // One insert both tests and records the serial. The set is shared by the whole rig, so a plain
    // disk and a controller's disk cannot have the same one.
    if (!serials.insert(d.serial).second) {
        *error = where + ": serial \"" + d.serial + "\" is used by another disk";
        return false;
    }
    return true;
}

}  // namespace

bool IsRedundantLevel(uint8_t level)
{
    return level == LevelSafe || level == LevelClone || level == LevelRaid3 || level == LevelRaid5 ||
           level == LevelRaid10;
}

// Ignores `state`: even a broken volume stays visible to the OS while one member is present.
bool Volume::presented() const
{
    if (!isRaid() && !isSingleDisk())
        return false;
    return std::any_of(members.begin(), members.end(), [](const Member &m) { return m.status == 1; });
}

bool Faults::any() const
{
    // The write countdown counts as a fault from 0 upwards, because 0 means the very next write
    // fails; only a negative value turns it off.
    return replyAfterReads || neverReply || wrongTag || markerUnset || failReads ||
           !failReadLbas.empty() || failWrites || writesBeforeFailure >= 0 || vanish || refuseConfiguration ||
           recordUnreadable;
}

int RigState::controllerCount() const
{
    return static_cast<int>(std::count_if(attachments.begin(), attachments.end(), [](const Attachment &a) {
        return std::holds_alternative<Controller>(a);
    }));
}

// Counts controllers only: with a plain disk, a controller, a plain disk and a controller
// attached, index 1 gives the fourth attachment. An index out of range, negative ones included,
// gives null. The pointer leads into `attachments` and does not outlive a reallocation of that
// vector.
Controller *RigState::controller(int index)
{
    for (auto &a : attachments)
        if (auto *c = std::get_if<Controller>(&a))
            if (index-- == 0)
                return c;
    return nullptr;
}

const Controller *RigState::controller(int index) const
{
    // The cast is sound because the other overload modifies nothing, and the result goes back to
    // const.
    return const_cast<RigState *>(this)->controller(index);
}

uint32_t HashText(const std::string &text)
{
    uint32_t h = 2166136261u;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended, which would
    // give other hashes where char is signed.
    for (unsigned char ch : text)
        h = (h ^ ch) * 16777619u;
    return h;
}

// The differing prefixes keep a disk and a volume apart even if the serial and the text are the
// same.
std::string DiskKey(const std::string &serial)
{
    return "disk-" + serial;
}

std::string VolumeKey(const std::string &text)
{
    return "vol-" + text;
}

std::vector<DriveInfo> PresentedDrives(const RigState &rig)
{
    std::vector<DriveInfo> out;
    auto add = [&out](DriveInfo d) {
        // Drives past the sixteenth are left out. Numbers come from the list's length, so they
        // have no gaps, and the 0 passed in by the callers is overwritten.
        if (out.size() >= kMaxDrives)
            return;
        d.number = static_cast<int>(out.size());
        out.push_back(std::move(d));
    };
    int controllerIndex = 0;
    for (size_t a = 0; a < rig.attachments.size(); ++a) {
        const int at = static_cast<int>(a);
        if (const auto *plain = std::get_if<PlainDisk>(&rig.attachments[a])) {
            const Disk &d = plain->disk;
            add({0, DiskKey(d.serial), DriveKind::Plain, at, -1, -1, -1, d.sectors(), d.model, d.serial});
            continue;
        }
        const auto &c = std::get<Controller>(rig.attachments[a]);
        for (int r = 0; r < kVolumeSlots; ++r) {
            const auto &v = c.volumes[r];
            if (v && v->presented())
                add({0, VolumeKey(v->text), DriveKind::Volume, at, controllerIndex, r, -1,
                     v->capacity * kSectorsPerUnit, v->name, v->text});
        }
        // Runs after the volumes so that free disks get the higher numbers. With disks on ports
        // 0-2 and a volume on ports 0 and 1, the controller yields the volume and then the disk on
        // port 2.
        for (int p = 0; p < kPorts; ++p) {
            const Port &port = c.ports[p];
            if (port.holdsDisk() && !portInVolume(c, p))
                add({0, DiskKey(port.disk->serial), DriveKind::Disk, at, controllerIndex, -1, p,
                     port.disk->sectors(), port.disk->model, port.disk->serial});
        }
        // Advances for controllers only, to match the index RigState::controller takes.
        ++controllerIndex;
    }
    return out;
}

// The result points into `drives` and is valid only while that vector lives unchanged.
const DriveInfo *FindDrive(const std::vector<DriveInfo> &drives, const std::string &key)
{
    for (const auto &d : drives)
        if (d.key == key)
            return &d;
    return nullptr;
}

void SyncPorts(Controller &c)
{
    // Every port is reset before any volume is looked at; otherwise areas of a volume that is gone
    // would linger.
    for (int p = 0; p < kPorts; ++p) {
        Port &port = c.ports[p];
        port.areas = {};
        port.state = port.holdsDisk() ? FreeDisk : NoDisk;
    }
    for (int r = 0; r < kVolumeSlots; ++r) {
        const auto &v = c.volumes[r];
        if (!v || v->valid == 0)
            continue;
        for (size_t m = 0; m < v->members.size(); ++m) {
            const Member &member = v->members[m];
            // The range checks must precede the indexing below. Members that fail them, or are
            // absent, leave their port as it was.
            if (member.port >= kPorts || member.area > 1 || member.status != 1)
                continue;
            Port &port = c.ports[member.port];
            // A member may be marked present while its port holds no disk; the port then stays
            // NoDisk.
            if (!port.holdsDisk())
                continue;
            port.areas[member.area] = {1, static_cast<uint8_t>(r), static_cast<uint8_t>(m)};
            port.state = MemberDisk;
        }
    }
}

// Overwrites any earlier state, StateExpansion included. A volume without members comes out
// broken.
void DeriveVolumeState(Volume &v)
{
    const int n = static_cast<int>(v.members.size());
    const int present = static_cast<int>(
        std::count_if(v.members.begin(), v.members.end(), [](const Member &m) { return m.status == 1; }));
    const bool redundant = n > 1 && IsRedundantLevel(v.level);
    // kNoRebuildTarget is 15, above any index in a list of at most five members, so it fails the
    // range test and the array is not read.
    const bool rebuilding = redundant && v.rebuildTarget < n && v.members[v.rebuildTarget].status == 1;
    // A member being rebuilt is present but does not hold all its data yet, so it counts as lost.
    const int good = present - (rebuilding ? 1 : 0);
    const int lost = n - good;
    // Mirrors survive as long as one good member is left, so three members tolerate two losses.
    // Other redundant levels tolerate one, and RAID 10 is treated the same way.
    int tolerated = 0;
    if (redundant)
        tolerated = (v.level == LevelSafe || v.level == LevelClone) ? n - 1 : 1;

    // Tested before the rebuild. RAID 5 with three members, one absent and another rebuilding, has
    // one good and two lost against one tolerated: broken. With all present and one rebuilding,
    // one is lost and the state is StateRebuilding.
    if (good == 0 || lost > tolerated)
        v.state = StateBroken;
    else if (rebuilding)
        v.state = StateRebuilding;
    else if (lost > 0)
        v.state = StateDegrade;
    else
        v.state = StateNormal;
    // Clearing the target stops a rebuild that was cut short from resuming by itself when the
    // member returns.
    if (v.state != StateRebuilding) {
        v.rebuildTarget = kNoRebuildTarget;
        v.rebuildProgress = 0;
    }
}

// Returns 0 when the level cannot be built from that many members.
uint32_t VolumeCapacity(uint8_t level, const std::vector<Member> &members)
{
    const uint32_t n = static_cast<uint32_t>(members.size());
    if (n == 0)
        return 0;
    // Except for LevelBig, the first member's size stands for all, so the members are expected to
    // be equal.
    const uint32_t s = members[0].size;
    if (level == LevelNormal)
        return n == 1 ? s : 0;
    if (n == 1)
        return 0;
    switch (level) {
    case LevelPerformance:
        return n * s;
    case LevelSafe:
    case LevelClone:
        return s;
    case LevelBig: {
        uint32_t sum = 0;
        for (const auto &m : members)
            sum += m.size;
        return sum;
    }
    case LevelRaid3:
    case LevelRaid5:
        // One member's worth goes to parity: three members of 100 units give 200.
        return n >= 3 ? (n - 1) * s : 0;
    case LevelRaid10:
        // Integer division drops an odd member: four or five members of 100 units both give 200.
        return n >= 4 ? (n / 2) * s : 0;
    default:
        return 0;
    }
}

std::string VolumeName(uint8_t level)
{
    // Indexed by the numeric Level values, so the order must follow that enum.
    static const char *const names[] = {"RAID 0 Volume", "RAID 1 Volume", "JBOD Volume",
                                        "RAID 3 Volume", "CLONE Volume", "RAID 5 Volume",
                                        "RAID 10 Volume", "Normal Disk"};
    return level < 8 ? names[level] : "Volume";
}

std::string NextVolumeText(RigState &rig)
{
    // Multiplying by an odd constant is a bijection on 32 bits: every counter
    // value gives another serial-looking text.
    const uint32_t scrambled = rig.nextVolumeSerial++ * 2654435761u;
    // The text is 13 characters plus the terminator, which also stays within kTextWidth.
    char text[24];
    // Counter value 1 gives PXRV-9E3779B1.
    std::snprintf(text, sizeof text, "PXRV-%08X", scrambled);
    return text;
}

// Fills only what is empty, so a second call changes nothing and uses up no serial numbers.
void NameVolumes(RigState &rig)
{
    for (auto &a : rig.attachments) {
        auto *c = std::get_if<Controller>(&a);
        if (!c)
            continue;
        for (auto &v : c->volumes) {
            if (!v)
                continue;
            if (v->name.empty())
                v->name = VolumeName(v->level);
            if (v->text.empty())
                v->text = NextVolumeText(rig);
        }
    }
}

bool CheckRig(const RigState &rig, std::string *error)
{
    std::string ignored;
    // The helpers write messages without a null check, so a caller who wants none gets a local
    // string instead.
    if (!error)
        error = &ignored;
    if (rig.attachments.size() > kMaxAttachments) {
        *error = "more than 16 attachments";
        return false;
    }
    if (rig.controllerCount() > kMaxControllers) {
        *error = "more than 5 controllers";
        return false;
    }
    std::set<std::string> serials;
    std::set<std::string> texts;
    int controllerIndex = 0;
    for (size_t a = 0; a < rig.attachments.size(); ++a) {
        if (const auto *plain = std::get_if<PlainDisk>(&rig.attachments[a])) {
            if (!checkDisk(plain->disk, "plain disk " + std::to_string(a), serials, error))
                return false;
            continue;
        }
        const auto &c = std::get<Controller>(rig.attachments[a]);
        const std::string where = "controller " + std::to_string(controllerIndex++);
        // Tests the disk itself, not holdsDisk, so a disk that has dropped out must still be well
        // formed and keep its serial unique.
        for (int p = 0; p < kPorts; ++p)
            if (c.ports[p].disk &&
                !checkDisk(*c.ports[p].disk, where + " port " + std::to_string(p), serials, error))
                return false;
        for (int r = 0; r < kVolumeSlots; ++r) {
            const auto &v = c.volumes[r];
            if (!v)
                continue;
            const std::string vw = where + " RAID " + std::to_string(r);
            // The name may be empty but the text may not, so NameVolumes has to run before this
            // check can pass on new volumes.
            if (!checkText(v->name, kNameWidth, false, vw + " name", error) ||
                !checkText(v->text, kTextWidth, true, vw + " text", error))
                return false;
            if (!texts.insert(v->text).second) {
                *error = vw + ": text \"" + v->text + "\" is used by another volume";
                return false;
            }
            if (v->members.size() > kMaxMembers) {
                *error = vw + " has more than 5 members";
                return false;
            }
            // Only the ranges are checked: a member on a port without a disk is accepted.
            for (const auto &m : v->members)
                if (m.port >= kPorts || m.area > 1) {
                    *error = vw + " has a member on port " + std::to_string(m.port) + " area " +
                             std::to_string(m.area) + " (ports are 0-4, areas 0-1)";
                    return false;
                }
        }
    }
    return true;
}

}  // namespace emu
