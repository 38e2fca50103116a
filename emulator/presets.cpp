/*
 * Builds starting data for rigs: catalogue disks with SMART values, volumes sized from their
 * members, controllers, and the named presets that combine them. A preset fills a controller's
 * ports first, because the volume builders read the disks' capacities from there. It then attaches
 * the controller, and calls layOut last, since that asks the finished state which drives it
 * presents.
 */
#include "presets.h"

#include <algorithm>

namespace emu {

namespace {

struct CatalogEntry {
    const char *model;
    const char *serial;
    uint64_t sectors;
};

constexpr uint64_t k500GB = 976773168;
constexpr uint64_t k1TB = 1953525168;
constexpr uint64_t k2TB = 3907029168;

const CatalogEntry kCatalog[] = {
    {"WDC WD10EZEX-08WN4A0", "WD-WCC6Y7KS2L8N", k1TB},
    {"ST1000DM010-2EP102", "Z9A4K1QF", k1TB},
    {"TOSHIBA DT01ACA200", "X7G4P2MAS", k2TB},
    {"ST2000DM008-2FR102", "ZFL2H3QK", k2TB},
    {"Samsung SSD 860 EVO 500GB", "S3Z2NB0KA12345T", k500GB},
    {"WDC WD5000AAKX-00ERMA0", "WD-WCC2EZ4P9Y31", k500GB},
    {"HGST HUS724020ALA640", "PN2134P8G3KXYZ", k2TB},
    {"ST500DM002-1BD142", "Z3T8R5LM", k500GB},
};
constexpr int kCatalogSize = sizeof kCatalog / sizeof kCatalog[0];

std::vector<SmartAttribute> smartFor(const std::string &serial)
{
    // The values come from a hash of the serial, so a disk gets the same SMART data each time it
    // is made. Hours run from 1200 to 31199, which puts the normalised value of attribute 9
    // between 99 and 69. For 18321 hours it is 100 - 18 = 82.
    const uint32_t h = HashText(serial);
    const uint64_t hours = 1200 + h % 30000;
    const uint64_t cycles = 150 + (h >> 8) % 2000;
    const uint8_t temperature = static_cast<uint8_t>(28 + (h >> 16) % 14);
    return {
        {1, 0x002F, 200, 200, 51, 0},
        {3, 0x0027, 176, 172, 21, 4166 + (h & 0xFF)},
        {4, 0x0032, 100, 100, 0, cycles + 12},
        {5, 0x0033, 200, 200, 140, 0},
        {7, 0x002E, 200, 200, 0, 0},
        {9, 0x0032, static_cast<uint8_t>(100 - hours / 1000), static_cast<uint8_t>(100 - hours / 1000), 0, hours},
        {10, 0x0032, 100, 100, 0, 0},
        {11, 0x0032, 100, 100, 0, 0},
        {12, 0x0032, 100, 100, 0, cycles},
        {192, 0x0032, 200, 200, 0, 37 + (h >> 4) % 60},
        {193, 0x0032, 199, 199, 0, cycles * 7},
        {194, 0x0022, static_cast<uint8_t>(150 - temperature), static_cast<uint8_t>(140 - temperature), 0, temperature},
        {196, 0x0032, 200, 200, 0, 0},
        {197, 0x0032, 200, 200, 0, 0},
        {198, 0x0030, 100, 253, 0, 0},
        {199, 0x0032, 200, 200, 0, 0},
        {200, 0x0008, 200, 200, 0, 0},
    };
}

int addController(RigSeed &seed, Controller c)
{
    SyncPorts(c);
    seed.state.attachments.push_back(std::move(c));
    // Takes the whole state, so the controller has to be attached before this call.
    NameVolumes(seed.state);
    return seed.state.controllerCount() - 1;
}

void addPlain(RigSeed &seed, const Disk &disk, Layout layout)
{
    // A plain disk's key follows from its serial, so its layout can be recorded at once.
    // Controller drives have to wait for layOut.
    seed.layouts[DiskKey(disk.serial)] = layout;
    seed.state.attachments.push_back(PlainDisk{disk});
}

Controller withDisks(const std::vector<int> &catalog)
{
    // List position becomes port number: {2, 3} puts catalogue disk 2 on port 0 and disk 3 on port
    // 1. The list must not be longer than the ports.
    Controller c = MakeController();
    for (size_t p = 0; p < catalog.size(); ++p)
        c.ports[p].disk = CatalogDisk(catalog[p]);
    return c;
}

// Lays out every drive the seed presents that has no layout yet, cycling
// through the given layouts.
void layOut(RigSeed &seed, const std::vector<Layout> &layouts)
{
    // Advances only for drives that still need a layout, so a plain disk with its own does not use
    // one up. With two layouts the third such drive gets the first again. The list must not be
    // empty.
    size_t next = 0;
    for (const auto &d : PresentedDrives(seed.state))
        if (!seed.layouts.count(d.key))
            seed.layouts[d.key] = layouts[next++ % layouts.size()];
}

}  // namespace

Disk MakeDisk(const std::string &model, const std::string &serial, uint64_t sectors)
{
    Disk d;
    d.model = model;
    d.serial = serial;
    // Whole units and leftover sectors are stored apart; capacity * kSectorsPerUnit + remainder
    // gives back the exact sector count.
    d.capacity = static_cast<uint32_t>(sectors / kSectorsPerUnit);
    d.remainder = static_cast<uint16_t>(sectors % kSectorsPerUnit);
    d.backup = true;
    d.smart = smartFor(serial);
    return d;
}

Disk CatalogDisk(int index)
{
    const CatalogEntry &e = kCatalog[static_cast<unsigned>(index) % kCatalogSize];
    std::string serial = e.serial;
    // Index 8 reuses entry 0 with "1" added to its serial, index 16 with "2". Cutting the serial
    // first leaves three characters for the suffix within kSerialWidth.
    if (index >= kCatalogSize)
        serial = serial.substr(0, kSerialWidth - 3) + std::to_string(index / kCatalogSize);
    return MakeDisk(e.model, serial, e.sectors);
}

Volume MakeVolume(const Controller &c, uint8_t level, const std::vector<int> &ports)
{
    uint32_t smallest = UINT32_MAX;
    for (int p : ports)
        if (c.ports[p].disk)
            smallest = std::min(smallest, c.ports[p].disk->capacity);
    Volume v;
    v.level = level;
    for (int p : ports) {
        const uint32_t whole = c.ports[p].disk ? c.ports[p].disk->capacity : 0;
        // LevelBig members keep their own size and other levels cut each member to the smallest
        // disk, less one unit. Capacities 100 and 80 give 99 and 79 for LevelBig, otherwise 79 and
        // 79.
        const uint32_t size = (level == LevelBig ? whole : smallest) - 1;
        v.members.push_back({1, 0, 0, static_cast<uint8_t>(p), 0, size});
    }
    v.capacity = VolumeCapacity(level, v.members);
    return v;
}

// The port must hold a disk. Unlike MakeVolume, the member spans the full capacity with no unit
// held back.
Volume MakeSingleDiskVolume(const Controller &c, int port)
{
    const Disk &d = *c.ports[port].disk;
    Volume v;
    v.name = d.model;
    v.level = LevelNormal;
    v.valid = kValidSingleDisk;
    v.capacity = d.capacity;
    v.members.push_back({1, 0, 0, static_cast<uint8_t>(port), 0, d.capacity});
    return v;
}

Controller MakeController()
{
    Controller c;
    c.status.capabilities = 0x00000070;  // levels 0-6
    const char firmware[] = "PXR58N FW 1.07";
    std::copy(firmware, firmware + sizeof firmware - 1, c.status.block.begin());
    return c;
}

const std::vector<std::string> &PresetNames()
{
    // These must match the names compared in MakePreset; a new preset needs both.
    static const std::vector<std::string> names = {"empty",       "free-pair",       "safe-pair",
                                                   "normal-pair", "two-controllers", "plain-beside"};
    return names;
}

bool MakePreset(const std::string &name, RigSeed *seed)
{
    // Built aside and moved out at the end, so an unknown name leaves *seed as it was.
    RigSeed s;
    if (name == "empty") {
        addPlain(s, CatalogDisk(4), Layout::mbr(2048));
    } else if (name == "free-pair") {
        addController(s, withDisks({2, 3}));
        layOut(s, {Layout::gpt(2048), Layout::mbr(63)});
    } else if (name == "safe-pair") {
        Controller c = withDisks({0, 1});
        c.volumes[0] = MakeVolume(c, LevelSafe, {0, 1});
        addController(s, c);
        layOut(s, {Layout::mbr(2048)});
    } else if (name == "normal-pair") {
        Controller c = withDisks({5, 7});
        c.volumes[0] = MakeSingleDiskVolume(c, 0);
        c.volumes[1] = MakeSingleDiskVolume(c, 1);
        addController(s, c);
        layOut(s, {Layout::mbr(2048), Layout::gpt(2048)});
    } else if (name == "two-controllers") {
        Controller a = withDisks({0, 1});
        a.volumes[0] = MakeVolume(a, LevelSafe, {0, 1});
        addController(s, a);
        Controller b = withDisks({6, 2});
        b.volumes[0] = MakeVolume(b, LevelPerformance, {0, 1});
        addController(s, b);
        // Runs once after both controllers are attached, so the cycle of layouts goes on from the
        // first controller's drives to the second's.
        layOut(s, {Layout::mbr(2048), Layout::gpt(2048)});
    } else if (name == "plain-beside") {
        addPlain(s, CatalogDisk(4), Layout::mbr(2048));
        Controller c = withDisks({0, 1, 3});
        c.volumes[0] = MakeVolume(c, LevelSafe, {0, 1});
        addController(s, c);
        layOut(s, {Layout::mbr(2048), Layout::mbr(63)});
    } else {
        return false;
    }
    *seed = std::move(s);
    return true;
}

}  // namespace emu
