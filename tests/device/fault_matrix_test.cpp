// The fault matrix: every fault the emulator can inject, before an operation
// and at points spread over its sector I/O, against every device-layer and
// service operation, on rigs with a plain disk beside the controller.
//
// Each cell asserts three things:
//   - no byte lost: every plain disk, and every controller drive outside its
//     command sector, is as it was (an operation that changes the volumes
//     changes the controller's drives: then only the plain disks count);
//   - an honest result: an operation that answers success has done or read
//     what the controller shows;
//   - no event lost: the faulty operation and the clean cycles after it
//     report the same events as the same operation and cycles without fault.
#include "configure.h"
#include "crkraidapi.h"
#include "drivemap.h"
#include "events.h"
#include "password.h"
#include "queries.h"
#include "scan.h"
#include "sectorguard.h"

#include "devicelock.h"
#include "devicestate.h"
#include "guards.h"
#include "patience.h"
#include "presets.h"
#include "rig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

namespace {

using Events = std::vector<std::vector<int>>;  // sorted {code, raidOrArea, port}

// ---- the rigs ----------------------------------------------------------------------------

struct RigKind {
    const char *name;
    bool plainFirst;
    emu::Layout plainLayout;
    emu::Layout controllerLayout;
};

const RigKind kRigs[] = {
    {"controller first, MBR plain disk", false, emu::Layout::mbr(63), emu::Layout::gpt(34)},
    {"plain disk first, GPT at 34", true, emu::Layout::gpt(34), emu::Layout::mbr(2048)},
    {"controller first, GPT plain disk at 34", false, emu::Layout::gpt(34), emu::Layout::mbr(63)},
    {"plain disk first, MBR", true, emu::Layout::mbr(63), emu::Layout::gpt(2048)},
};

// ---- the faults ----------------------------------------------------------------------------

enum class Fault {
    NoReply,
    LateReply,
    WrongTag,
    MarkerUnset,
    ReadFailure,
    WriteFailure,
    WritesFailAfterTwo,
    Vanished,
    UnreadableSectorZero,
    Renumbered,  // the free disk on port 2 is unplugged: the drives after it move up
};

const Fault kFaults[] = {Fault::NoReply,     Fault::LateReply,    Fault::WrongTag,
                         Fault::MarkerUnset, Fault::ReadFailure,  Fault::WriteFailure,
                         Fault::WritesFailAfterTwo, Fault::Vanished, Fault::UnreadableSectorZero,
                         Fault::Renumbered};

const char *faultName(Fault f)
{
    switch (f) {
    case Fault::NoReply: return "no reply";
    case Fault::LateReply: return "late reply";
    case Fault::WrongTag: return "wrong tag";
    case Fault::MarkerUnset: return "marker unset";
    case Fault::ReadFailure: return "read failure";
    case Fault::WriteFailure: return "write failure";
    case Fault::WritesFailAfterTwo: return "writes fail after two";
    case Fault::Vanished: return "vanished drive";
    case Fault::UnreadableSectorZero: return "unreadable sector 0";
    case Fault::Renumbered: return "drives renumbered";
    }
    return "?";
}

emu::Faults faultsFor(Fault f)
{
    emu::Faults out;
    switch (f) {
    case Fault::NoReply: out.neverReply = true; break;
    case Fault::LateReply: out.replyAfterReads = 3; break;
    case Fault::WrongTag: out.wrongTag = true; break;
    case Fault::MarkerUnset: out.markerUnset = true; break;
    case Fault::ReadFailure: out.failReads = true; break;
    case Fault::WriteFailure: out.failWrites = true; break;
    case Fault::WritesFailAfterTwo: out.writesBeforeFailure = 2; break;
    case Fault::Vanished: out.vanish = true; break;
    case Fault::UnreadableSectorZero: out.failReadLbas = {0}; break;
    case Fault::Renumbered: break;
    }
    return out;
}

// ---- one cell ------------------------------------------------------------------------------

const uint8_t kNewPassword[8] = {'s', 'e', 'c', 'r', 'e', 't'};

struct Cell {
    QTemporaryDir dir;
    std::optional<emu::Rig> rig;
    CONTROLLER_INFO truthBefore{};  // the controller's record just before the operation
    CONTROLLER_BLOCK blockBefore{};
    Events events;                   // everything reported, by the operation and the cycles
    std::ostringstream dishonest;    // what a result claimed that is not so

    Cell(const RigKind &kind)
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        SetDeviceSleepHook([](int) {});
        auto made = emu::Rig::createEmpty(dir.path().toStdString() + "/rig");
        rig.emplace(std::move(*made));
        rig->install();
        emu::Controller c = emu::MakeController();
        for (int p = 0; p < 3; ++p)
            c.ports[p].disk = emu::CatalogDisk(p == 2 ? 3 : p);
        c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
        if (kind.plainFirst)
            rig->addPlainDisk(emu::CatalogDisk(13), kind.plainLayout);
        rig->addController(c, kind.controllerLayout);
        if (!kind.plainFirst)
            rig->addPlainDisk(emu::CatalogDisk(13), kind.plainLayout);
    }

    ~Cell()
    {
        rig->setIoHook({});
        SetDeviceSleepHook({});
        osdrive::setBackend(nullptr);
    }

    uint16_t controllerId() const { return rig->controller(0).id; }

    // The controller's record as it is, read without fault and without
    // touching a slot or a baseline.
    CONTROLLER_INFO truth() const
    {
        CONTROLLER_INFO record{};
        FindControllerRecord(controllerId(), &record);
        return record;
    }

    bool matchesTruth(const CONTROLLER_INFO &record, const CONTROLLER_INFO &after) const
    {
        auto same = [&](const CONTROLLER_INFO &t) {
            return std::memcmp(record.ports, t.ports, sizeof t.ports) == 0 &&
                   std::memcmp(record.raids, t.raids, sizeof t.raids) == 0 && record.recordFlag == t.recordFlag;
        };
        return same(truthBefore) || same(after);
    }

    void claim(bool honest, const char *what)
    {
        if (!honest)
            dishonest << what << "; ";
    }

    // One monitor cycle over the device layer: change check, rescan when
    // asked, then poll and compare every controller.
    void cycle()
    {
        if (CheckControllerChange()) {
            CONTROLLER_INFO table[kMaxControllers];
            ScanControllers(table);
        }
        for (int c = 0; c < DeviceState().controllerCount; ++c)
            pollAndCompare(c);
    }

    void pollAndCompare(int c)
    {
        int kind = -1;
        if (!GetControllerEventStatus(c, &kind))
            return;
        CONTROLLER_INFO previous{};
        EVENT_ITEM items[kMaxEventItems] = {};
        int count = 0;
        if (ControllerEvent(c, &previous, items, &count) < 0)
            return;
        for (int i = 0; i < count; ++i)
            events.push_back({items[i].code, items[i].raidOrArea, items[i].port});
    }

    // The images to compare: plain disks whole, controller drives without
    // their command sector (the controller's mailbox).
    std::map<std::string, QByteArray> images(bool withControllerDrives) const
    {
        std::map<std::string, QByteArray> out;
        const auto all = rig->images();
        std::map<std::string, bool> plain;
        for (const auto &d : rig->drives())
            plain[d.key] = d.kind == emu::DriveKind::Plain;
        for (auto [key, bytes] : all) {
            const bool isPlain = plain.count(key) ? plain[key] : false;
            if (!isPlain && !withControllerDrives)
                continue;
            if (!isPlain) {
                QByteArray padded = bytes;
                if (padded.size() < 3 * 512)
                    padded.resize(3 * 512, '\0');
                const uint32_t lba = emu::CommandLba(reinterpret_cast<const uint8_t *>(padded.constData()),
                                                     reinterpret_cast<const uint8_t *>(padded.constData()) + 1024);
                if (bytes.size() > static_cast<qsizetype>(lba) * 512) {
                    const qsizetype end = std::min<qsizetype>(bytes.size(), (lba + 1) * 512);
                    std::fill(bytes.begin() + lba * 512, bytes.begin() + end, '\0');
                }
                while (!bytes.isEmpty() && bytes.back() == '\0')
                    bytes.chop(1);
            }
            out[key] = bytes;
        }
        return out;
    }
};

// ---- the operations ----------------------------------------------------------------------

struct Operation {
    const char *name;
    bool changesVolumes;  // the controller's drives change: only plain disks are compared
    std::function<void(Cell &)> run;  // runs it and judges its result
};

void judgeRecord(Cell &cell, bool ok, const CONTROLLER_INFO &record, const char *what)
{
    if (ok)
        cell.claim(cell.matchesTruth(record, cell.truth()), what);
}

// The same for one part of the record (a port, a volume), which `pick` takes.
template <typename Part, typename Pick>
void judgePart(Cell &cell, bool ok, const Part &part, Pick pick, const char *what)
{
    if (!ok)
        return;
    const Part before = pick(cell.truthBefore);
    const Part after = pick(cell.truth());
    cell.claim(std::memcmp(&part, &before, sizeof part) == 0 || std::memcmp(&part, &after, sizeof part) == 0, what);
}

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = {
        {"start-up scan", false,
         [](Cell &cell) {
             const int count = PrepareControllerService(cell.dir.path());
             CONTROLLER_BLOCK blocks[kMaxControllers];
             raidApi.copyBlocks(blocks);
             for (int i = 0; i < count; ++i)
                 judgeRecord(cell, true, blocks[i].info, "start-up scan record");
         }},
        {"rescan", false,
         [](Cell &cell) {
             bool complete = false;
             const int count = raidApi.scanControllers(&complete);
             CONTROLLER_BLOCK blocks[kMaxControllers];
             raidApi.copyBlocks(blocks);
             for (int i = 0; i < count; ++i)
                 judgeRecord(cell, true, blocks[i].info, "rescan record");
         }},
        {"change check", false, [](Cell &) { CheckControllerChange(); }},
        {"event poll and comparison", false, [](Cell &cell) { cell.pollAndCompare(0); }},
        {"GetControllerInfo", false,
         [](Cell &cell) {
             CONTROLLER_INFO record{};
             const bool ok = GetControllerInfo(0, &record);
             judgeRecord(cell, ok, record, "GetControllerInfo");
         }},
        {"GetPortInfo", false,
         [](Cell &cell) {
             DISK_INFO disk{};
             const bool ok = GetPortInfo(0, 2, &disk);
             judgePart(cell, ok, disk, [](const CONTROLLER_INFO &r) { return r.ports[2]; }, "GetPortInfo");
         }},
        {"GetRaidInfo", false,
         [](Cell &cell) {
             RAID_PORT raid{};
             const bool ok = GetRaidInfo(0, 0, &raid);
             judgePart(cell, ok, raid, [](const CONTROLLER_INFO &r) { return r.raids[0]; }, "GetRaidInfo");
         }},
        {"GetSmartData", false,
         [](Cell &cell) {
             SMART_ATTRIBUTE smart[kSmartAttributes] = {};
             if (GetSmartData(0, 0, smart))
                 cell.claim(std::memcmp(smart, cell.blockBefore.smart[0], sizeof smart) == 0, "GetSmartData");
         }},
        {"GetControllerStatus", false,
         [](Cell &cell) {
             CONTROLLER_STATUS status{};
             if (GetControllerStatus(0, &status))
                 cell.claim(status.capabilityFlags == cell.blockBefore.status.capabilityFlags &&
                                std::memcmp(status.statusBlock, cell.blockBefore.status.statusBlock,
                                            sizeof status.statusBlock) == 0,
                            "GetControllerStatus");
         }},
        {"refreshController", false,
         [](Cell &cell) {
             const bool ok = raidApi.refreshController(0);
             CONTROLLER_BLOCK blocks[kMaxControllers];
             raidApi.copyBlocks(blocks);
             if (ok)
                 judgeRecord(cell, true, blocks[0].info, "refreshController");
             else
                 cell.claim(std::memcmp(&blocks[0].info, &cell.blockBefore.info, sizeof blocks[0].info) == 0 &&
                                std::memcmp(&blocks[0].status, &cell.blockBefore.status,
                                            sizeof blocks[0].status) == 0,
                            "a failed refresh changed the block");
         }},
        {"MapControllerDisks", false,
         [](Cell &cell) {
             DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
             bool allProbed = false;
             const int count = MapControllerDisks(0, map, &allProbed);
             if (!allProbed)
                 return;
             auto portsOf = [](const CONTROLLER_INFO &r) {
                 std::vector<int> ports;
                 for (int p = 0; p < kPorts; ++p)
                     if (r.ports[p].diskState == DISK_STATE_FREE || r.ports[p].diskState == DISK_STATE_MEMBER)
                         ports.push_back(p);
                 return ports;
             };
             std::vector<int> mapped;
             for (int e = 0; e < count; ++e)
                 mapped.push_back(map[e].port);
             std::sort(mapped.begin(), mapped.end());
             mapped.erase(std::unique(mapped.begin(), mapped.end()), mapped.end());
             cell.claim(mapped == portsOf(cell.truthBefore) || mapped == portsOf(cell.truth()),
                        "MapControllerDisks said every drive was probed");
         }},
        {"ConfigureRaid", true,
         [](Cell &cell) {
             VOLUME_DESC removed{};
             const RAID_PORT &raid = cell.truthBefore.raids[0];
             removed.level = raid.level;
             removed.memberCount = raid.memberCount;
             for (int m = 0; m < raid.memberCount && m < kMembers; ++m) {
                 removed.memberPort[m] = raid.members[m].port;
                 removed.memberArea[m] = raid.members[m].area;
                 removed.memberSize[m] = raid.members[m].size;
             }
             if (ConfigureRaid(0, 1, &removed, 0, nullptr, 2)) {
                 const emu::Controller after = cell.rig->controller(0);
                 cell.claim(!(after.volumes[0] && after.volumes[0]->isRaid()), "ConfigureRaid");
             }
         }},
        {"SetPassword", true,
         [](Cell &cell) {
             if (SetPassword(0, 0, kNewPassword)) {
                 const emu::Controller after = cell.rig->controller(0);
                 const auto &volume = after.volumes[0];
                 cell.claim(volume && std::equal(volume->password.begin(), volume->password.end(), kNewPassword),
                            "SetPassword");
             }
         }},
        {"WriteVendorBlock", true,
         [](Cell &cell) {
             VENDOR_RESULT block{};
             block.kind = 1;
             std::memcpy(block.data, "matrix vendor data", 18);
             if (WriteVendorBlock(0, &block)) {
                 const auto blocks = cell.rig->controller(0).vendorBlocks;
                 bool both = blocks.size() == 2;
                 for (const auto &[index, stored] : blocks)
                     both = both && std::memcmp(stored.data() + 32, block.data, 32) == 0;
                 cell.claim(both, "WriteVendorBlock");
             }
         }},
    };
    return ops;
}

// ---- running a cell --------------------------------------------------------------------------

constexpr int kCleanCycles = 3;

// What a cell ends with.
struct Outcome {
    Events events;
    std::string dishonest;
    bool bytesKept = true;
    int keptSectors = 0;
    int ioCount = 0;  // sector I/Os of the operation
    bool injected = false;
};

// When a run without fault unplugs the free disk on port 2: the truth that a
// renumbering fault ends with.
enum class Unplug { Never, BeforeTheOperation, AfterIt };

// `point` 0: the fault comes before the operation, on the drive through which
// controller 0 is reached; k > 0: from the k-th sector I/O of the operation on,
// on the drive that I/O goes to. No fault when `fault` is empty.
Outcome runCell(const RigKind &kind, const Operation &op, std::optional<Fault> fault, int point,
                Unplug unplug = Unplug::Never)
{
    Cell cell(kind);
    Outcome out;
    testing::internal::CaptureStderr();  // failed restores are told there
    const bool startUp = std::string(op.name) == "start-up scan";
    // What happens before: the first scan (but for the start-up scan itself),
    // then a RAID member drops out, so that there is news to report.
    if (!startUp) {
        // Start-up without the sector journal, whose flushes cost time: the
        // start-up cells run with it.
        raidApi.setAppPath(cell.dir.path());
        raidApi.scanControllers();
    }
    cell.rig->fail(0, 0, 1);
    raidApi.refreshController(0);  // the service shows the rig as it is; the news stays pending
    cell.truthBefore = cell.truth();
    {
        CONTROLLER_BLOCK blocks[kMaxControllers];
        raidApi.copyBlocks(blocks);
        cell.blockBefore = blocks[0];
    }
    const auto imagesBefore = cell.images(!op.changesVolumes);

    auto injected = std::make_shared<bool>(false);
    auto inject = [&cell, fault, injected](int drive) {
        *injected = true;
        if (*fault == Fault::Renumbered)
            cell.rig->unplug(0, 2);
        else
            cell.rig->setFaults(drive, faultsFor(*fault));
    };
    if (fault && point == 0) {
        int slotDrive = osdrive::DriveNumberOfPath(DeviceState().paths[0].devicePath);
        if (DeviceState().controllerCount == 0)
            for (const auto &d : cell.rig->drives())
                if (d.controller == 0)
                    slotDrive = d.number;  // the controller's last drive, as a scan records it
        inject(slotDrive);
    }
    if (!fault && unplug == Unplug::BeforeTheOperation)
        cell.rig->unplug(0, 2);
    auto count = std::make_shared<int>(0);
    cell.rig->setIoHook([count, point, fault, inject](int drive, emu::Io, uint64_t) {
        if (++*count == point && fault)
            inject(drive);
    });

    op.run(cell);

    cell.rig->setIoHook({});
    out.ioCount = *count;
    out.injected = *injected;
    cell.rig->clearFaults();
    if (!fault && unplug == Unplug::AfterIt)
        cell.rig->unplug(0, 2);
    for (int c = 0; c < kCleanCycles; ++c)
        cell.cycle();

    out.events = cell.events;
    std::sort(out.events.begin(), out.events.end());
    out.dishonest = cell.dishonest.str();
    auto imagesAfter = cell.images(!op.changesVolumes);
    for (auto it = imagesAfter.begin(); it != imagesAfter.end();)
        it = imagesBefore.count(it->first) ? std::next(it) : imagesAfter.erase(it);
    auto before = imagesBefore;
    for (auto it = before.begin(); it != before.end();)
        it = imagesAfter.count(it->first) ? std::next(it) : before.erase(it);
    out.bytesKept = before == imagesAfter;
    // A sector of the disk that was unplugged in the middle of waking it can
    // only go back when that disk is there again.
    if (fault == Fault::Renumbered && !cell.rig->controller(0).ports[2].disk) {
        cell.rig->plug(0, 2, emu::CatalogDisk(3), kind.controllerLayout);
        CheckControllerChange();
    }
    out.keptSectors = KeptSectorCount();
    testing::internal::GetCapturedStderr();
    return out;
}

// The points at which a fault comes: before the operation, then at most
// `spread` I/Os spread evenly over the operation's `ioCount`.
std::vector<int> faultPoints(int ioCount, int spread)
{
    std::vector<int> points = {0};
    if (ioCount <= 0)
        return points;
    const int n = std::min(spread, ioCount);
    for (int i = 0; i < n; ++i) {
        const int k = n == 1 ? 1 : 1 + static_cast<int>(static_cast<long long>(i) * (ioCount - 1) / (n - 1));
        if (points.back() != k)
            points.push_back(k);
    }
    return points;
}

class FaultMatrix : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { ResetDeviceLayer(); }
};

TEST_P(FaultMatrix, NoByteLostNoEventLostNoFailureReportedAsSuccess)
{
    const Operation &op = operations()[GetParam()];
    constexpr int kSpread = 4;
    // A reference run without fault per rig and per truth, made when a cell
    // first needs it. A disk unplugged during the operation may have been
    // seen before it went or not: the events of either truth are right.
    std::map<std::pair<int, Unplug>, Events> reference;
    auto expected = [&](int rigIndex, Unplug unplug) -> const Events & {
        const auto key = std::make_pair(rigIndex, unplug);
        if (!reference.count(key))
            reference[key] = runCell(kRigs[rigIndex], op, std::nullopt, 0, unplug).events;
        return reference[key];
    };
    // The operation's sector I/O on each rig, without fault.
    std::vector<int> ioCount;
    for (const RigKind &kind : kRigs)
        ioCount.push_back(runCell(kind, op, std::nullopt, 0).ioCount);

    int cells = 0;
    for (size_t f = 0; f < std::size(kFaults); ++f) {
        const Fault fault = kFaults[f];
        // Before the operation on every rig; then the rigs take turns over
        // the points spread across the operation's I/O.
        std::vector<std::pair<int, int>> runs;  // {rig, point}
        for (int r = 0; r < static_cast<int>(std::size(kRigs)); ++r)
            runs.push_back({r, 0});
        for (int p = 1; p <= kSpread; ++p) {
            const int r = static_cast<int>((f + p) % std::size(kRigs));
            const std::vector<int> points = faultPoints(ioCount[r], kSpread);
            if (p < static_cast<int>(points.size()))
                runs.push_back({r, points[p]});
        }
        for (const auto &[rigIndex, point] : runs) {
            SCOPED_TRACE(testing::Message() << op.name << " / " << faultName(fault) << " at I/O " << point << " of "
                                            << ioCount[rigIndex] << " / " << kRigs[rigIndex].name);
            const Outcome got = runCell(kRigs[rigIndex], op, fault, point);
            ++cells;
            EXPECT_TRUE(got.injected);
            EXPECT_TRUE(got.bytesKept);
            EXPECT_EQ(got.keptSectors, 0);
            EXPECT_EQ(got.dishonest, "");
            if (!op.changesVolumes) {
                if (fault != Fault::Renumbered) {
                    EXPECT_EQ(got.events, expected(rigIndex, Unplug::Never));
                } else if (got.events != expected(rigIndex, Unplug::AfterIt)) {
                    EXPECT_EQ(got.events, expected(rigIndex, Unplug::BeforeTheOperation));
                }
            }
        }
    }
    RecordProperty("cells", cells);
}

// SIGTERM at points spread over the start-up scan, on every rig: the process
// ends only once the sector it had out is back, so no disk is left changed
// and the journal is gone.
TEST(FaultMatrixTermination, EndsOnlyWithEveryDiskAsItWas)
{
    // A start-up on a rig whose RAID lost a member; `raiseAt` > 0 raises
    // SIGTERM before that sector I/O. Returns the number of I/Os.
    auto startUp = [](Cell &cell, int raiseAt) {
        auto count = std::make_shared<int>(0);
        cell.rig->setIoHook([count, raiseAt](int, emu::Io, uint64_t) {
            if (++*count == raiseAt)
                std::raise(SIGTERM);
        });
        PrepareControllerService(cell.dir.path());
        return *count;
    };
    for (const RigKind &kind : kRigs) {
        int ioCount = 0;
        {
            Cell dryRun(kind);
            dryRun.rig->fail(0, 0, 1);
            ioCount = startUp(dryRun, 0);
        }
        for (int point : faultPoints(ioCount, 6)) {
            if (point == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "SIGTERM at I/O " << point << " of " << ioCount << " / " << kind.name);
            Cell cell(kind);
            cell.rig->fail(0, 0, 1);
            const auto before = cell.images(true);
            EXPECT_EXIT(
                {
                    EndChildAfterPatience();
                    startUp(cell, point);
                    std::_Exit(0);  // not reached: the held signal ends the process
                },
                testing::KilledBySignal(SIGTERM), "");
            EXPECT_EQ(cell.images(true), before);
            EXPECT_FALSE(QFile::exists(cell.dir.path() + "/RKSectors.journal"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultMatrix,
                         ::testing::Range(0, static_cast<int>(operations().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name = operations()[info.param].name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
