// The service's views of the controller records: disk and RAID lists, free
// space, display texts, the tree selection, the health state, the volumes a
// setup mode makes, the volumes' setup passwords and the system disk test.
#include "crkraidapi.h"

#include "drivemap.h"
#include "systemdisk.h"

#include <QReadLocker>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kMaxTextLength = 40;
constexpr uint32_t kSectorsPerGiB = 2097152;
constexpr uint32_t kUnitsPerGiB = 32;
constexpr uint32_t kMinFreeUnits = 32;  // one GiB
constexpr int kPasswordSize = 8;
constexpr int kSelectionKeySize = 6;
constexpr int kMbrSignatureOffset = 440;
const uint8_t kNoPassword[kPasswordSize] = {};

// A RAID volume in the lists' sense: valid, and more than one member.
bool isRaidVolume(const RAID_PORT &raid)
{
    return raid.valid == 1 && raid.memberCount > 1;
}

// The text of an ATA or plain byte string: at most 40 bytes, an even count,
// ended by the first zero byte, trimmed of white space at both ends.
QString byteText(const char *text, unsigned char length, bool swapWords)
{
    if (!text)
        return QString();
    const int n = std::min<int>(length, kMaxTextLength) & ~1;
    char bytes[kMaxTextLength];
    for (int i = 0; i < n; i += 2) {
        bytes[i] = swapWords ? text[i + 1] : text[i];
        bytes[i + 1] = swapWords ? text[i] : text[i + 1];
    }
    const auto end = std::find(bytes, bytes + n, '\0');
    return QString::fromLatin1(bytes, static_cast<int>(end - bytes)).trimmed();
}

// The records of `info` that `count` lists, copied in list order to `to`
// with their indexes to `toIndexes` (when given); their number.
template <typename Record>
int copyListed(const CONTROLLER_INFO *info, int (*count)(const CONTROLLER_INFO *, uint8_t *),
               const Record (CONTROLLER_INFO::*records)[5], Record *to, uint8_t *toIndexes)
{
    if (!info)
        return 0;
    uint8_t indexes[5];
    const int n = count(info, indexes);
    for (int i = 0; to && i < n; ++i) {
        to[i] = (info->*records)[indexes[i]];
        toIndexes[i] = indexes[i];
    }
    return n;
}

// A size one unit short of `units`, never below zero.
uint32_t oneUnitLess(uint32_t units)
{
    return units > 0 ? units - 1 : 0;
}

// `a` - `b`, never below zero: member sizes that exceed the disk's capacity
// (a record that contradicts itself) leave no free space, not a wrapped-around one.
uint32_t unitsLeft(uint32_t a, uint32_t b)
{
    return a > b ? a - b : 0;
}

// Disk a is at most as large as disk b: on the capacity first, then on the remainder.
bool notLarger(const DISK_INFO &a, const DISK_INFO &b)
{
    return a.capacity < b.capacity || (a.capacity == b.capacity && a.capacityRemainder <= b.capacityRemainder);
}

// The health state that one listed volume decides, or -1 when it decides nothing.
int healthOfVolume(const RAID_PORT &raid)
{
    switch (raid.state) {
    case RAID_STATE_NORMAL:
        return HEALTH_GOOD;
    case RAID_STATE_REBUILDING:
    case RAID_STATE_BACKUP:
        return HEALTH_REBUILDING;
    case RAID_STATE_BROKEN:
        return HEALTH_BROKEN;
    default:
        break;
    }
    if (raid.level != RAID_LEVEL_SAFE || raid.state != RAID_STATE_DEGRADE || raid.memberCount != 2)
        return -1;
    // The side that is still present tells which side is missing.
    for (int m = 0; m < 2; ++m) {
        const RAID_MEMBER &member = raid.members[m];
        if (member.status != 1)
            continue;
        if (member.port == 0)
            return HEALTH_DEGRADE_PORT1_MISSING;
        if (member.port == 1)
            return HEALTH_DEGRADE_PORT0_MISSING;
        return -1;
    }
    return -1;
}

// A selection: the adjusted key and the service's selection members.
struct Selection {
    QByteArray key;
    uint8_t controller;
    uint8_t raid;
};

QByteArray keyOf(char kind, uint8_t controller, char raid = kSelectNone)
{
    const char bytes[kSelectionKeySize] = {kind, static_cast<char>(controller), raid,
                                           kSelectNone, kSelectNone, kSelectNone};
    return QByteArray(bytes, kSelectionKeySize);
}

// A key of kind 0 (nothing chosen yet) or an empty key.
bool choosesNothing(const QByteArray &key)
{
    return key.isEmpty() || key[0] == SELECT_NOTHING;
}

// The controller a key names; 0 for a key that chooses nothing.
int controllerOfKey(const QByteArray &key)
{
    return choosesNothing(key) ? 0 : static_cast<uint8_t>(key[1]);
}

// A short key reads as if padded with zero bytes, and comes back whole.
QByteArray wholeKey(QByteArray key)
{
    if (!key.isEmpty() && key.size() < kSelectionKeySize)
        key.append(QByteArray(kSelectionKeySize - key.size(), '\0'));
    return key;
}

// The first RAID volume of controller 0, else controller 0 itself.
Selection defaultSelection(const CONTROLLER_INFO *record)
{
    for (uint8_t r = 0; record && r < kRaids; ++r)
        if (isRaidVolume(record->raids[r]))
            return {keyOf(SELECT_RAID, 0, static_cast<char>(r)), 0, r};
    return {keyOf(SELECT_CONTROLLER, 0), 0, kNoRaidSelected};
}

// Whether a key of kind 2, 3 or 4 still names an item of `record`; a kind 2
// key is completed.
bool namesRaidItem(QByteArray &key, const CONTROLLER_INFO &record)
{
    const auto kind = static_cast<uint8_t>(key[0]);
    const auto r = static_cast<uint8_t>(key[2]);
    const auto member = static_cast<uint8_t>(key[3]);
    const auto port = static_cast<uint8_t>(key[5]);
    if (r >= kRaids)
        return false;
    const RAID_PORT &raid = record.raids[r];
    if (isRaidVolume(raid)) {
        if (kind == SELECT_RAID) {
            key[3] = key[4] = key[5] = kSelectNone;
            return true;
        }
        return kind == SELECT_MEMBER && member < kMembers && raid.members[member].status == 1 &&
               raid.members[member].area == static_cast<uint8_t>(key[4]);
    }
    return raid.valid == kSingleDiskVolume && kind == SELECT_SINGLE_DISK && member < kMembers &&
           raid.members[member].status == 1 && port < kPorts && record.ports[port].diskState == DISK_STATE_MEMBER;
}

// The selection that a whole key makes after the data changed. `record` is
// the record of the key's controller (controller 0 for a key that chooses
// nothing); null when that controller is not there.
Selection normalized(QByteArray key, const CONTROLLER_INFO *record)
{
    if (choosesNothing(key))
        return defaultSelection(record);
    if (!record)
        return {keyOf(SELECT_CONTROLLER, 0), 0, kNoRaidSelected};

    const auto c = static_cast<uint8_t>(key[1]);
    const auto kind = static_cast<uint8_t>(key[0]);
    if (kind == SELECT_CONTROLLER) {
        key[2] = key[3] = key[4] = key[5] = kSelectNone;
        return {key, c, kNoRaidSelected};
    }
    if (kind == SELECT_FREE_DISK) {
        const auto port = static_cast<uint8_t>(key[5]);
        if (port < kPorts && record->ports[port].diskState == DISK_STATE_FREE) {
            key[2] = key[3] = key[4] = kSelectNone;
            return {key, c, kNoRaidSelected};
        }
    } else if (namesRaidItem(key, *record)) {
        return {key, c, static_cast<uint8_t>(key[2])};
    }
    return {keyOf(SELECT_CONTROLLER, c), c, kNoRaidSelected};
}

// The service's controller count, within 0 to 4; the caller holds the blocks lock.
int knownControllers(const CRKRaidAPI &api)
{
    return std::clamp<int>(api.controllerCount, 0, kMaxControllers);
}

void copyPassword(unsigned char *to, const unsigned char *from)
{
    std::memcpy(to, from ? from : kNoPassword, kPasswordSize);
}

}  // namespace

void CRKRaidAPI::ataStringToQString(const char *text, QString *out, unsigned char length)
{
    if (out)
        *out = byteText(text, length, true);
}

void CRKRaidAPI::bytesToQString(const char *text, QString *out, unsigned char length)
{
    if (out)
        *out = byteText(text, length, false);
}

int CRKRaidAPI::capacityText(bool sectors, uint32_t value, QString *out)
{
    const double gib = static_cast<double>(value) / (sectors ? kSectorsPerGiB : kUnitsPerGiB);
    const QString text = QString::asprintf("%.2f GB", gib);
    if (out)
        *out = text;
    return static_cast<int>(text.size());
}

int CRKRaidAPI::listDisks(const CONTROLLER_INFO *info, DISK_LIST *out)
{
    return copyListed(info, CountDisks, &CONTROLLER_INFO::ports, out ? out->disks : nullptr,
                      out ? out->portIndex : nullptr);
}

int CRKRaidAPI::listRaids(const CONTROLLER_INFO *info, RAID_LIST *out)
{
    return copyListed(info, CountRaids, &CONTROLLER_INFO::raids, out ? out->raids : nullptr,
                      out ? out->raidIndex : nullptr);
}

uint32_t CRKRaidAPI::freeSpaceOfDisk(const CONTROLLER_INFO *info, unsigned char port, unsigned char *bits,
                                     uint32_t *sizes, uint32_t *starts, unsigned char *raids,
                                     unsigned char *members)
{
    unsigned char areaBits = 0;
    uint32_t areaSizes[2] = {}, areaStarts[2] = {};
    unsigned char areaRaids[2] = {}, areaMembers[2] = {};
    uint32_t free = 0;

    if (info && port < kPorts) {
        const DISK_INFO &disk = info->ports[port];
        if (disk.diskState == DISK_STATE_FREE) {
            free = disk.capacity;
        } else if (disk.diskState == DISK_STATE_MEMBER) {
            free = disk.capacity;
            const uint8_t raidOfArea[2] = {disk.area1RaidIndex, disk.area2RaidIndex};
            const uint8_t memberOfArea[2] = {disk.area1MemberIndex, disk.area2MemberIndex};
            for (int a = 0; a < 2; ++a) {
                // AreaInRaid vouches for the indexes naming a RAID and a member.
                if (!AreaInRaid(*info, port, a + 1))
                    continue;
                const RAID_MEMBER &entry = info->raids[raidOfArea[a]].members[memberOfArea[a]];
                areaBits |= static_cast<unsigned char>(1 << a);
                areaSizes[a] = entry.size;
                areaStarts[a] = entry.start;
                areaRaids[a] = raidOfArea[a];
                areaMembers[a] = memberOfArea[a];
                free = unitsLeft(free, entry.size);
            }
        }
    }

    if (bits)
        *bits = areaBits;
    if (sizes)
        std::copy(areaSizes, areaSizes + 2, sizes);
    if (starts)
        std::copy(areaStarts, areaStarts + 2, starts);
    if (raids)
        std::copy(areaRaids, areaRaids + 2, raids);
    if (members)
        std::copy(areaMembers, areaMembers + 2, members);
    return free;
}

void CRKRaidAPI::diskSlotMembership(const CONTROLLER_INFO *info, unsigned char port, unsigned char *bits)
{
    freeSpaceOfDisk(info, port, bits, nullptr, nullptr, nullptr, nullptr);
}

void CRKRaidAPI::normalizeSelection(QByteArray &key)
{
    const QByteArray whole = wholeKey(key);
    const int c = controllerOfKey(whole);
    CONTROLLER_INFO record;
    bool present = false;
    {
        QReadLocker hold(&blocksLock);
        present = c < knownControllers(*this);
        if (present)
            record = blocks[c].info;
    }
    const Selection s = normalized(whole, present ? &record : nullptr);
    key = s.key;
    selectedController = s.controller;
    selectedRaid = s.raid;
}

bool CRKRaidAPI::isSelectedRaidRebuilding()
{
    if (selectedRaid >= kRaids || selectedController >= kMaxControllers)
        return false;
    QReadLocker hold(&blocksLock);
    const RAID_PORT &raid = blocks[selectedController].info.raids[selectedRaid];
    return (raid.state == RAID_STATE_REBUILDING || raid.state == RAID_STATE_BACKUP) &&
           raid.rebuildTarget != kNoRebuildTarget;
}

int CRKRaidAPI::getRebuildPercent(int controller, unsigned char raid)
{
    return GetRebuildPercent(controller, raid);
}

int CRKRaidAPI::raidHealthState(const CONTROLLER_INFO *info)
{
    RAID_LIST list;
    const int n = listRaids(info, &list);
    if (n == 0)
        return listDisks(info, nullptr) > 0 ? HEALTH_GOOD : HEALTH_NOTHING;
    for (int i = 0; i < n; ++i) {
        const int health = healthOfVolume(list.raids[i]);
        if (health >= 0)
            return health;
    }
    return HEALTH_NOTHING;
}

bool CRKRaidAPI::isBackupSupported(const CONTROLLER_INFO *info)
{
    DISK_LIST list;
    const int n = listDisks(info, &list);
    if (n == 0)
        return true;
    const DISK_INFO &first = list.disks[0];
    if (n == 1)
        return list.portIndex[0] <= 1 && first.backupFlag != 0;
    const DISK_INFO &second = list.disks[1];
    return list.portIndex[0] == 0 && list.portIndex[1] == 1 && first.backupFlag != 0 && second.backupFlag != 0 &&
           notLarger(first, second);
}

bool CRKRaidAPI::buildVolumeFromDisks(const CONTROLLER_INFO *info, unsigned level, VOLUME_DESC *out,
                                      unsigned char backupSupported)
{
    if (level > RAID_LEVEL_BIG || !out)
        return false;
    DISK_LIST list;
    const int n = std::min(listDisks(info, &list), 2);
    uint32_t smallest = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t capacity = list.disks[i].capacity;  // by value: the record is packed
        smallest = i == 0 ? capacity : std::min(smallest, capacity);
    }

    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < n; ++i) {
        out->memberPort[i] = list.portIndex[i];
        switch (level) {
        case RAID_LEVEL_PERFORMANCE:
            out->memberSize[i] = oneUnitLess(smallest);
            break;
        case RAID_LEVEL_SAFE:
            out->memberSize[i] = backupSupported ? smallest : oneUnitLess(smallest);
            break;
        default:
            out->memberSize[i] = oneUnitLess(list.disks[i].capacity);
            break;
        }
    }
    out->memberCount = static_cast<uint8_t>(n);
    out->level = static_cast<uint8_t>(level);
    out->capacity = computeVolumeCapacity(out);
    return true;
}

bool CRKRaidAPI::buildVolumeFromFreeSpace(const CONTROLLER_INFO *info, unsigned level, VOLUME_DESC *out)
{
    if (level > RAID_LEVEL_10 || !info || !out)
        return false;
    FREE_SPACE_LIST freeSpace;
    const int listed = std::min(listFreeSpace(info, &freeSpace), kPorts);
    if (listed < 2)
        return false;

    std::memset(out, 0, sizeof *out);
    int n = 0;
    uint32_t smallest = 0;
    uint8_t smallestPort = 0;
    for (int i = 0; i < listed; ++i) {
        const uint8_t port = freeSpace.port[i];
        unsigned char bits = 0;
        uint32_t sizes[2], starts[2];
        uint32_t free = freeSpaceOfDisk(info, port, &bits, sizes, starts, nullptr, nullptr);
        if (free <= kMinFreeUnits || bits == 3)
            continue;
        uint8_t area = 0;
        uint32_t start = 0;
        if (bits == 1) {  // the free space follows area 1
            area = 1;
            start = sizes[0];
        } else if (bits == 2) {  // the free space ends where area 2 begins
            free = starts[1];
        }
        out->memberPort[n] = port;
        out->memberArea[n] = area;
        out->memberStart[n] = start;
        out->memberSize[n] = free;
        if (n == 0 || free < smallest) {
            smallest = free;
            smallestPort = port;
        }
        ++n;
    }
    out->memberCount = static_cast<uint8_t>(n);
    if (n < 2)
        return false;

    const bool paired = level == RAID_LEVEL_SAFE || level == RAID_LEVEL_10;
    if (n % 2 == 1 && paired) {
        // Drop the member with the least space; the others share the next least.
        int kept = 0;
        uint32_t keptSmallest = 0;
        for (int i = 0; i < n; ++i) {
            if (out->memberPort[i] == smallestPort)
                continue;
            out->memberPort[kept] = out->memberPort[i];
            out->memberArea[kept] = out->memberArea[i];
            out->memberStart[kept] = out->memberStart[i];
            const uint32_t size = out->memberSize[i];
            out->memberSize[kept] = size;
            keptSmallest = kept == 0 ? size : std::min(keptSmallest, size);
            ++kept;
        }
        for (int i = kept; i < n; ++i) {
            out->memberPort[i] = out->memberArea[i] = 0;
            out->memberStart[i] = out->memberSize[i] = 0;
        }
        n = kept;
        out->memberCount = static_cast<uint8_t>(n);
        smallest = keptSmallest;
    }
    for (int i = 0; i < n && level != RAID_LEVEL_BIG; ++i)
        out->memberSize[i] = smallest;

    if ((level == RAID_LEVEL_SAFE && n != 2) || (level == RAID_LEVEL_10 && (n < 4 || n % 2 != 0)))
        return false;
    out->level = static_cast<uint8_t>(level);
    out->capacity = computeVolumeCapacity(out);
    return true;
}

bool CRKRaidAPI::getCommonPassword(const CONTROLLER_INFO *info, const int *raidIndexes, int count,
                                   unsigned char *hasPassword, unsigned char *password)
{
    if (!info)
        return false;
    // Without a list of indexes every RAID is looked at.
    static const int allRaids[kRaids] = {0, 1, 2, 3, 4};
    if (!raidIndexes || count <= 0) {
        raidIndexes = allRaids;
        count = kRaids;
    }
    const uint8_t *common = nullptr;
    for (int i = 0; i < count; ++i) {
        const int r = raidIndexes[i];
        if (r < 0 || r >= kRaids || !isRaidVolume(info->raids[r]))
            continue;
        const uint8_t *own = info->raids[r].password;
        if (!common)
            common = own;
        else if (std::memcmp(common, own, kPasswordSize) != 0)
            return false;
    }
    const bool set = common && common[0] != 0;
    if (hasPassword)
        *hasPassword = set ? 1 : 0;
    if (set && password)
        std::memcpy(password, common, kPasswordSize);
    return true;
}

int CRKRaidAPI::getDistinctPasswords(const CONTROLLER_INFO *info, unsigned char *first, unsigned char *second)
{
    const uint8_t *found[2] = {kNoPassword, kNoPassword};
    int n = 0;
    for (int r = 0; info && r < kRaids && n < 2; ++r) {
        const RAID_PORT &raid = info->raids[r];
        if (!isRaidVolume(raid) || raid.password[0] == 0)
            continue;
        if (n == 1 && std::memcmp(found[0], raid.password, kPasswordSize) == 0)
            continue;
        found[n++] = raid.password;
    }
    if (first)
        std::memcpy(first, found[0], kPasswordSize);
    if (second && n == 2)
        std::memcpy(second, found[1], kPasswordSize);
    return n;
}

int CRKRaidAPI::availableLevels(int controller, unsigned char *levels)
{
    uint8_t capabilities = 0;
    {
        QReadLocker hold(&blocksLock);
        if (controller < 0 || controller >= knownControllers(*this))
            return 0;
        capabilities = blocks[controller].status.capabilityFlags;
    }
    if ((capabilities & 0x07) == 0)
        return 0;
    constexpr int kRaidLevels = RAID_LEVEL_10 + 1;
    for (int level = 0; levels && level < kRaidLevels; ++level)
        levels[level] = static_cast<unsigned char>(level);
    return kRaidLevels;
}

void CRKRaidAPI::setPasswordFields(int result, const unsigned char *oldPw, const unsigned char *newPw,
                                   const unsigned char *confirmPw)
{
    passwordResult = result;
    copyPassword(oldPassword, oldPw);
    copyPassword(newPassword, newPw);
    copyPassword(confirmPassword, confirmPw);
}

void CRKRaidAPI::getPasswordFields(int *result, unsigned char *oldPw, unsigned char *newPw, unsigned char *confirmPw)
{
    if (result)
        *result = passwordResult;
    if (oldPw)
        copyPassword(oldPw, oldPassword);
    if (newPw)
        copyPassword(newPw, newPassword);
    if (confirmPw)
        copyPassword(confirmPw, confirmPassword);
}

bool CRKRaidAPI::isSystemDisk(const unsigned char *sector)
{
    if (!sector)
        return false;
    std::array<uint8_t, 4> signature;
    std::memcpy(signature.data(), sector + kMbrSignatureOffset, signature.size());
    if (signature == std::array<uint8_t, 4>{})
        return false;  // a disk without a signature is nobody's system disk
    for (const auto &system : SystemDiskSignatures())
        if (system == signature)
            return true;
    return false;
}

bool CRKRaidAPI::isSystemOnController(int controller, int count, const unsigned char *ports)
{
    if (controller < 0 || controller >= kMaxControllers || count <= 0 || !ports)
        return false;
    DRIVE_MAP_ENTRY map[kMaxDriveMapEntries] = {};
    bool allProbed = false;
    const int entries = std::clamp(MapControllerDisks(controller, map, &allProbed), 0, kMaxDriveMapEntries);
    if (!allProbed)
        return true;  // a disk that could not be looked at may hold the system: refuse
    const unsigned char *portsEnd = ports + count;
    for (int i = 0; i < entries; ++i) {
        const DRIVE_MAP_ENTRY &entry = map[i];
        if (std::find(ports, portsEnd, entry.port) == portsEnd)
            continue;
        if ((entry.sectorFlags & DRIVE_MAP_RUNNING_SYSTEM) ||
            ((entry.sectorFlags & DRIVE_MAP_FIRST_SECTOR) && isSystemDisk(entry.firstSector)) ||
            ((entry.sectorFlags & DRIVE_MAP_SECOND_SECTOR) && isSystemDisk(entry.secondSector)))
            return true;
    }
    return false;
}
