// The firmware's side of CMD_COMMIT_RAID_CONFIG: turning a configuration
// table into the controller's new set of volumes.
//
// A table of the first kind (entry types 0xB5/0xF4, with 0x09/0x48 for the
// second list) replaces the volumes: afterwards the controller has exactly
// the new volumes. The second list names existing volumes that the new
// configuration takes over; they are dissolved, and a new mirror that
// starts on one of their members keeps that volume's data. A table of the
// second kind (0x99/0xD8) dissolves the volumes it names and presents their
// freed disks one by one.
#include "firmware.h"

#include "wire.h"

#include <algorithm>
#include <map>
#include <set>

namespace emu {

namespace {

constexpr int kTableEntries = 20;
constexpr size_t kEntrySize = 16;
constexpr size_t kBlocksAt = 320;
constexpr size_t kBlockSize = 32;

enum class EntryList { Create, TakeOver, Delete };

struct Entry {
    EntryList list;
    uint8_t volume;
    uint8_t member;
    uint8_t port;
    uint8_t area;
    uint32_t start;
    uint32_t size;
};

bool entryList(uint8_t type, EntryList *list)
{
    switch (type) {
    case 0xB5:
    case 0xF4:
        *list = EntryList::Create;
        return true;
    case 0x09:
    case 0x48:
        *list = EntryList::TakeOver;
        return true;
    case 0x99:
    case 0xD8:
        *list = EntryList::Delete;
        return true;
    default:
        return false;
    }
}

bool fail(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
    return false;
}

// The entries of the table grouped by volume number, each group in member order.
bool readEntries(const uint8_t *table, std::map<uint8_t, std::vector<Entry>> *groups, std::string *why)
{
    for (int i = 0; i < kTableEntries; ++i) {
        const uint8_t *e = table + kEntrySize * i;
        if (e[0] == 0)
            continue;
        Entry entry{};
        if (!entryList(e[0], &entry.list))
            return fail(why, "unknown entry type");
        entry.volume = e[1];
        entry.member = e[2];
        entry.port = e[4];
        entry.area = e[5];
        entry.start = Get32(e + 8);
        entry.size = Get32(e + 12);
        if (entry.port >= kPorts || entry.area > 1 || entry.member >= kMaxMembers)
            return fail(why, "entry names no port, area or member");
        auto &group = (*groups)[entry.volume];
        if (!group.empty() && group.front().list != entry.list)
            return fail(why, "one volume number in two lists");
        group.push_back(entry);
    }
    if (groups->empty())
        return fail(why, "no entries");
    std::set<EntryList> lists;
    for (auto &[number, group] : *groups) {
        std::sort(group.begin(), group.end(),
                  [](const Entry &a, const Entry &b) { return a.member < b.member; });
        for (size_t m = 0; m < group.size(); ++m)
            if (group[m].member != m)
                return fail(why, "member indexes are not 0, 1, ...");
        lists.insert(group.front().list);
    }
    if (lists.count(EntryList::Delete) && lists.size() > 1)
        return fail(why, "mode 1 and mode 2 entries mixed");
    if (lists.count(EntryList::TakeOver) && !lists.count(EntryList::Create))
        return fail(why, "volumes taken over by no new volume");
    return true;
}

// The slot of the volume that has a member on this port and area.
int volumeOf(const Controller &c, uint8_t port, uint8_t area)
{
    for (int r = 0; r < kVolumeSlots; ++r) {
        const auto &v = c.volumes[r];
        if (!v || v->valid == 0)
            continue;
        for (const auto &m : v->members)
            if (m.port == port && m.area == area)
                return r;
    }
    return -1;
}

// The slot of the existing volume that a group of the second list or of a
// removal names: every entry must be a member of that one volume.
int namedVolume(const Controller &c, const std::vector<Entry> &group)
{
    const int slot = volumeOf(c, group.front().port, group.front().area);
    for (const Entry &e : group)
        if (volumeOf(c, e.port, e.area) != slot)
            return -1;
    return slot;
}

Volume newVolume(const std::vector<Entry> &group, const uint8_t *block)
{
    Volume v;
    v.level = block[1];
    v.flags = Get16(block + 6);
    v.capacity = Get32(block + 12);
    std::copy(block + 24, block + 32, v.password.begin());
    for (const Entry &e : group)
        v.members.push_back({1, 0, e.area, e.port, e.start, e.size});
    return v;
}

Volume singleDiskVolume(const Disk &disk, uint8_t port)
{
    Volume v;
    v.name = disk.model.empty() ? VolumeName(LevelNormal) : disk.model;
    v.level = LevelNormal;
    v.valid = kValidSingleDisk;
    v.capacity = disk.capacity;
    v.members.push_back({1, 0, 0, port, 0, disk.capacity});
    return v;
}

// Puts `added` into the free slots of `slots`, lowest first.
bool placeVolumes(std::array<std::optional<Volume>, kVolumeSlots> &slots, std::vector<Volume> added)
{
    auto next = added.begin();
    for (auto &slot : slots)
        if (!slot && next != added.end())
            slot = std::move(*next++);
    return next == added.end();
}

}  // namespace

bool ApplyConfiguration(RigState &rig, Controller &c, const uint8_t *table, std::string *why,
                        std::vector<KeptData> *kept)
{
    std::map<uint8_t, std::vector<Entry>> groups;
    if (!readEntries(table, &groups, why))
        return false;
    const bool deleting = groups.begin()->second.front().list == EntryList::Delete;

    std::set<int> named;  // slots named by the second list (mode 1) or to delete (mode 2)
    std::vector<Volume> created;
    std::set<std::pair<uint8_t, uint8_t>> usedAreas;
    for (const auto &[number, group] : groups) {
        if (group.front().list != EntryList::Create) {
            const int slot = namedVolume(c, group);
            if (slot < 0)
                return fail(why, "an entry names no existing volume");
            named.insert(slot);
            continue;
        }
        if (number >= kVolumeSlots)
            return fail(why, "a new volume has no volume block");
        const uint8_t *block = table + kBlocksAt + kBlockSize * number;
        if (block[0] != 1 || block[2] != group.size())
            return fail(why, "a new volume's block does not match its entries");
        for (const Entry &e : group) {
            if (!c.ports[e.port].holdsDisk())
                return fail(why, "a new volume's member port holds no disk");
            if (!usedAreas.insert({e.port, e.area}).second)
                return fail(why, "a disk area is given to two volumes");
        }
        created.push_back(newVolume(group, block));
    }

    std::array<std::optional<Volume>, kVolumeSlots> slots{};
    if (deleting) {
        slots = c.volumes;
        for (int r : named)
            slots[r].reset();
        Controller after = c;
        after.volumes = slots;
        SyncPorts(after);
        for (int r : named)
            for (const Member &m : c.volumes[r]->members) {
                const Port &port = after.ports[m.port];
                const bool freed = port.holdsDisk() && port.state == FreeDisk;
                if (freed && std::none_of(created.begin(), created.end(), [&](const Volume &v) {
                        return v.members.front().port == m.port;
                    }))
                    created.push_back(singleDiskVolume(*port.disk, m.port));
            }
        std::sort(created.begin(), created.end(), [](const Volume &a, const Volume &b) {
            return a.members.front().port < b.members.front().port;
        });
    }
    if (!placeVolumes(slots, created))
        return fail(why, "more than five volumes");

    for (auto &slot : slots)
        if (slot && slot->text.empty()) {
            if (slot->name.empty())
                slot->name = VolumeName(slot->level);
            slot->text = NextVolumeText(rig);
        }
    if (!deleting && kept)
        for (const auto &slot : slots) {
            // A new mirror copies its first member: what that member held
            // as part of a volume taken over is the mirror's data now.
            if (!slot || slot->level != LevelSafe)
                continue;
            const int from = volumeOf(c, slot->members.front().port, slot->members.front().area);
            if (from >= 0 && named.count(from) && c.volumes[from]->presented())
                kept->push_back({VolumeKey(c.volumes[from]->text), VolumeKey(slot->text)});
        }
    c.volumes = slots;
    SyncPorts(c);
    c.events484 |= kEventConfigured;
    return true;
}

}  // namespace emu
