// duovault-bench: what the controller service costs, against the floors its
// design sets. Not a test: it measures, prints and never fails on a number.
//
//  1. Drive I/O (opens, IDENTIFYs, sectors read and written) of a later scan,
//     an idle monitor cycle and one command, for a few rigs, against the
//     floor the command-sector protocol sets for each.
//  2. System calls of an idle cycle on the Linux backend (a fake /sys/block,
//     /proc/partitions and regular files as the disks), counted with strace,
//     against their floor: an open, a block-size query and a close per opened
//     drive, one call per IDENTIFY sent to the OS, read and write.
//  3. Instructions of an idle cycle on the emulated two-controllers rig,
//     counted with callgrind: in all, and the service's own (the emulator's
//     calls left out).
//  4. An hour of monitor cycles on a simulated clock, on a rig with one
//     controller and a plain disk: scans, wake-up sectors and sectors written,
//     quiet, and with a controller whose record can never be read.
//
// The controllers behind the Linux backend's regular files are the
// emulator's firmware run in this process on top of the real reads and
// writes, so that the system calls counted are exactly the service's.
#include "bytes.h"
#include "crkraidapi.h"
#include "devicelock.h"
#include "devicestate.h"
#include "firmware.h"
#include "guards.h"
#include "linuxdrive.h"
#include "partition.h"
#include "presets.h"
#include "queries.h"
#include "rig.h"
#include "scan.h"
#include "sectorguard.h"
#include "statemonitorthread.h"
#include "transport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kSector = 512;
constexpr int kMeasuredCycles = 3;

// ---- the rigs ----------------------------------------------------------------

struct RigPlan {
    std::string name;
    emu::RigSeed seed;
};

emu::Controller safePairController(int firstDisk)
{
    emu::Controller c = emu::MakeController();
    c.ports[0].disk = emu::CatalogDisk(firstDisk);
    c.ports[1].disk = emu::CatalogDisk(firstDisk + 1);
    c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
    emu::SyncPorts(c);
    return c;
}

// `controllers` Safe pairs after `plain` plain disks; drives alternate MBR and GPT.
emu::RigSeed mixedRig(int controllers, int plain)
{
    emu::RigSeed seed;
    for (int k = 0; k < plain; ++k)
        seed.state.attachments.push_back(emu::PlainDisk{emu::CatalogDisk(100 + k)});
    for (int c = 0; c < controllers; ++c)
        seed.state.attachments.push_back(safePairController(2 * c));
    emu::NameVolumes(seed.state);
    int n = 0;
    for (const auto &d : emu::PresentedDrives(seed.state))
        seed.layouts[d.key] = n++ % 2 ? emu::Layout::gpt(2048) : emu::Layout::mbr(2048);
    return seed;
}

std::vector<RigPlan> rigPlans()
{
    std::vector<RigPlan> plans;
    for (const char *preset : {"safe-pair", "normal-pair", "two-controllers"}) {
        RigPlan p{preset, {}};
        emu::MakePreset(preset, &p.seed);
        plans.push_back(p);
    }
    plans.push_back({"1 controller + 4 plain", mixedRig(1, 4)});
    plans.push_back({"3 controllers + 6 plain", mixedRig(3, 6)});
    plans.push_back({"4 controllers + 12 plain", mixedRig(4, 12)});
    return plans;
}

// ---- a fake machine: /sys/block, /proc/partitions and the disks as files -----

std::string kernelName(int number)
{
    std::string name = "sd";
    if (number >= 26)
        name += static_cast<char>('a' + number / 26 - 1);
    return name + static_cast<char>('a' + number % 26);
}

struct FakeMachine {
    explicit FakeMachine(const emu::RigSeed &seed)
    {
        root = dir.path().toStdString();
        for (const char *d : {"/sys", "/sys/block", "/dev", "/proc"})
            ::mkdir((root + d).c_str(), 0755);
        std::ofstream partitions(root + "/proc/partitions");
        partitions << "major minor  #blocks  name\n\n";
        for (const auto &d : emu::PresentedDrives(seed.state)) {
            const std::string name = kernelName(d.number);
            const std::string sysDisk = root + "/sys/block/" + name;
            for (const std::string &dir : {sysDisk, sysDisk + "/device", sysDisk + "/device/scsi_disk"})
                ::mkdir(dir.c_str(), 0755);  // a disk of the SCSI disk driver
            std::ofstream(sysDisk + "/size") << d.sectors << "\n";
            partitions << "   8" << "      " << d.number * 16 << " " << d.sectors / 2 << " " << name << "\n";
            const std::string disk = root + "/dev/" + name;
            const int fd = ::open(disk.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(d.sectors * kSector)) != 0)
                std::fprintf(stderr, "cannot make %s\n", disk.c_str());
            auto layout = seed.layouts.find(d.key);
            if (layout != seed.layouts.end())
                for (const auto &[lba, sector] : emu::LayoutSectors(layout->second, d.sectors, emu::HashText(d.key)))
                    if (::pwrite(fd, sector.data(), kSector, static_cast<off_t>(lba * kSector)) != kSector)
                        std::fprintf(stderr, "cannot lay out %s\n", disk.c_str());
            if (fd >= 0)
                ::close(fd);
        }
    }
    QTemporaryDir dir;
    std::string root;
};

// ---- counting, and the firmware on top of the Linux backend -----------------

struct IoCount {
    long opens = 0, identifies = 0, reads = 0, writes = 0;  // reads and writes in sectors
    long flushes = 0;                                       // of a drive's writes to the disk
    IoCount operator-(const IoCount &o) const
    {
        return {opens - o.opens, identifies - o.identifies, reads - o.reads, writes - o.writes,
                flushes - o.flushes};
    }
};

// The emulated controllers' firmware behind drives the Linux backend opens:
// a request written to a drive's command sector is answered, the reply shows
// in the next read of that sector. IDENTIFY, which a regular file cannot
// answer, is answered with the emulated drive's data without a system call.
class FirmwareBackend : public osdrive::Backend {
public:
    FirmwareBackend(const emu::RigSeed &seed, const std::string &root)
        : linux_(root + "/sys/block", root + "/dev", root + "/proc"), state_(seed.state),
          drives_(emu::PresentedDrives(seed.state))
    {
        for (const auto &d : drives_) {
            Drive &drive = perDrive_[d.number];
            auto layout = seed.layouts.find(d.key);
            std::map<uint64_t, emu::Sector> sectors;
            if (layout != seed.layouts.end())
                sectors = emu::LayoutSectors(layout->second, d.sectors, emu::HashText(d.key));
            emu::Sector s0{}, s2{};
            if (sectors.count(0))
                s0 = sectors[0];
            if (sectors.count(2))
                s2 = sectors[2];
            drive.commandLba = emu::CommandLba(s0.data(), s2.data());
        }
    }

    void refreshDrives() override { linux_.refreshDrives(); }

    std::unique_ptr<osdrive::Drive> open(int number) override
    {
        auto inner = linux_.open(number);
        if (!inner)
            return nullptr;
        ++count.opens;
        return std::make_unique<Handle>(*this, number, std::move(inner));
    }

    IoCount count;

private:
    struct Drive {
        uint32_t commandLba = 0;
        int stage = 0;
        std::optional<emu::Sector> reply;
    };

    class Handle : public osdrive::Drive {
    public:
        Handle(FirmwareBackend &b, int number, std::unique_ptr<osdrive::Drive> inner)
            : b_(b), number_(number), inner_(std::move(inner))
        {
        }
        bool read(uint64_t offset, void *buffer, size_t length) override
        {
            b_.count.reads += static_cast<long>((length + kSector - 1) / kSector);
            if (!inner_->read(offset, buffer, length))
                return false;
            FirmwareBackend::Drive &d = b_.perDrive_[number_];
            const uint64_t at = uint64_t{d.commandLba} * kSector;
            if (d.reply && offset <= at && at + kSector <= offset + length)
                std::memcpy(static_cast<uint8_t *>(buffer) + (at - offset), d.reply->data(), kSector);
            return true;
        }
        bool write(uint64_t offset, const void *buffer, size_t length) override
        {
            b_.count.writes += static_cast<long>(length / kSector);
            if (!inner_->write(offset, buffer, length))
                return false;
            FirmwareBackend::Drive &d = b_.perDrive_[number_];
            const uint64_t at = uint64_t{d.commandLba} * kSector;
            if (offset <= at && at + kSector <= offset + length)
                b_.firmwareSees(number_, static_cast<const uint8_t *>(buffer) + (at - offset));
            return true;
        }
        bool identify(uint8_t data[osdrive::kIdentifySize]) override
        {
            ++b_.count.identifies;
            if (inner_->identify(data))
                return true;
            const emu::DriveInfo &info = b_.drives_[number_];
            const emu::Sector id = emu::BuildIdentify(info.model, info.serial, info.sectors);
            std::memcpy(data, id.data(), kSector);
            return true;
        }
        bool openForWriting() override { return inner_->openForWriting(); }
        void closeForWriting() override { inner_->closeForWriting(); }
        bool lock() override { return inner_->lock(); }
        void unlock() override { inner_->unlock(); }
        bool tryLock() override { return inner_->tryLock(); }
        bool flush() override
        {
            ++b_.count.flushes;
            return inner_->flush();
        }
        osdrive::DiskContents contents() override { return inner_->contents(); }

    private:
        FirmwareBackend &b_;
        int number_;
        std::unique_ptr<osdrive::Drive> inner_;
    };

    void firmwareSees(int number, const uint8_t *sector)
    {
        Drive &d = perDrive_[number];
        d.reply.reset();
        const emu::DriveInfo &info = drives_[number];
        if (info.kind == emu::DriveKind::Plain)
            return;
        if (d.stage < emu::kWoken) {
            d.stage = emu::NextHandshakeStage(d.stage, sector);
            return;
        }
        if (!emu::IsValidRequest(sector))
            return;
        emu::Sector reply;
        if (emu::RunCommand(state_, info.controller, sector, reply).replied)
            d.reply = reply;
    }

    osdrive::LinuxBackend linux_;
    emu::RigState state_;
    std::vector<emu::DriveInfo> drives_;
    std::map<int, Drive> perDrive_;
};

// ---- the floors ----------------------------------------------------------------

struct Floors {
    IoCount scan, cycle, command;
    long cycleSyscalls = 0;
};

Floors floorsOf(const emu::RigSeed &seed)
{
    Floors f;
    const auto drives = emu::PresentedDrives(seed.state);
    const long controllers = seed.state.controllerCount();
    std::map<int, bool> controllerMet;
    for (const auto &d : drives) {
        auto layout = seed.layouts.find(d.key);
        const bool gpt = layout != seed.layouts.end() && layout->second.kind == emu::Layout::Kind::Gpt;
        const long findReads = gpt ? 3 : 1;  // sector 0, and the GPT's header and entries
        const bool answers = d.kind != emu::DriveKind::Plain;
        const long replyReads = answers ? 1 : 3;  // a reply that never comes is read three times
        // Both passes of a scan wake the drive, opened once: the sector
        // saved, four wake-up sectors, one command, the sector written back.
        f.scan.opens += 1;
        for (int pass = 0; pass < 2; ++pass) {
            f.scan.reads += findReads + 1 + replyReads;
            f.scan.writes += 6;
        }
        // The first drive of a controller gets its ID in the numbering pass.
        if (answers && !controllerMet[d.controller]) {
            controllerMet[d.controller] = true;
            f.scan.writes += 1;
            f.scan.reads += 1;
        }
        // The identity a drive's journal entry and the slots' guard need,
        // once for both passes; the drive's writes flushed once, after both.
        f.scan.identifies += 1;
        f.scan.flushes += 1;
        // The idle change check opens and identifies every drive.
        f.cycle.opens += 1;
        f.cycle.identifies += 1;
    }
    // A later scan reads each controller's record (port table, five volumes,
    // status: seven commands) and asks once more for pending events, through
    // the drive the scan found it on.
    f.scan.writes += 8 * controllers;
    f.scan.reads += 8 * controllers;
    // The idle event poll: one command per controller, through the drive the
    // scan left open.
    f.cycle.writes += controllers;
    f.cycle.reads += controllers;
    // One command (a status query), through the slot's open drive.
    f.command = {0, 0, 1, 1, 0};
    // On regular files an IDENTIFY reaches no system call; each poll locks
    // and unlocks its drive.
    f.cycleSyscalls = 3 * f.cycle.opens + f.cycle.reads + f.cycle.writes + 2 * controllers;
    return f;
}

// ---- running the service ------------------------------------------------------

void prepareService()
{
    ResetDeviceLayer();
    SetRequestSignature(guard::kRequestSignature);
    SetDeviceSleepHook([](int) {});  // the retry pauses of drives that never answer
    raidApi.setShowWindow(true);
}

// The first scan of a start-up, then one idle cycle to settle.
void startUp(StateMonitorThread &monitor)
{
    raidApi.scanControllers();
    raidApi.idleRounds = 0;
    monitor.pollOnce();
}

void idleCycles(StateMonitorThread &monitor, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        raidApi.idleRounds = 0;  // no SMART round in the cycles measured
        monitor.pollOnce();
    }
}

void marker(const char *what)
{
    // An unmistakable line in the strace log.
    ::access((std::string("/duovault-bench-") + what).c_str(), F_OK);
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool haveTool(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- 1 and 2: I/O, and system calls under strace --------------------------------

// A rig's fake machine behind the Linux backend, the service started on it.
struct LinuxRun {
    explicit LinuxRun(const emu::RigSeed &seed)
        : machine(seed), backend(std::make_shared<FirmwareBackend>(seed, machine.root)), monitor(nullptr)
    {
        osdrive::setBackend(backend);
        prepareService();
        SetSectorJournal(machine.root + "/RKSectors.journal");
        startUp(monitor);
    }
    ~LinuxRun()
    {
        SetSectorJournal(std::string());
        osdrive::setBackend(nullptr);
    }

    FakeMachine machine;
    std::shared_ptr<FirmwareBackend> backend;
    StateMonitorThread monitor;
};

int syscallsChild(int planIndex)
{
    LinuxRun run(rigPlans().at(static_cast<size_t>(planIndex)).seed);
    marker("begin");
    idleCycles(run.monitor, kMeasuredCycles);
    marker("end");
    return 0;
}

struct SyscallCount {
    long total = -1;
    std::map<std::string, long> byName;
};

SyscallCount countSyscalls(int planIndex)
{
    SyscallCount out;
    QTemporaryDir dir;
    const std::string log = dir.path().toStdString() + "/strace.log";
    const std::string cmd = "strace -qq -o " + log + " " + selfPath() + " --syscalls-child " +
                            std::to_string(planIndex) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return out;
    std::istringstream lines(fileText(log));
    std::string line;
    bool counting = false;
    out.total = 0;
    while (std::getline(lines, line)) {
        if (line.find("/duovault-bench-begin") != std::string::npos) {
            counting = true;
            continue;
        }
        if (line.find("/duovault-bench-end") != std::string::npos)
            break;
        const size_t paren = line.find('(');
        if (!counting || paren == std::string::npos || line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0)
            continue;
        ++out.total;
        ++out.byName[line.substr(0, paren)];
    }
    return out;
}

void ratio(const char *what, long measured, long floor)
{
    if (floor == 0)
        std::printf("  %-11s %7ld  floor %7ld\n", what, measured, floor);
    else
        std::printf("  %-11s %7ld  floor %7ld  ratio %5.2f\n", what, measured, floor,
                    static_cast<double>(measured) / static_cast<double>(floor));
}

void report(const char *what, const IoCount &m, const IoCount &f)
{
    std::printf(" %s\n", what);
    ratio("opens", m.opens, f.opens);
    ratio("IDENTIFYs", m.identifies, f.identifies);
    ratio("reads", m.reads, f.reads);
    ratio("writes", m.writes, f.writes);
    ratio("flushes", m.flushes, f.flushes);
}

void ioAndSyscalls()
{
    const bool strace = haveTool("strace");
    const auto plans = rigPlans();
    for (size_t i = 0; i < plans.size(); ++i) {
        const RigPlan &plan = plans[i];
        const auto drives = emu::PresentedDrives(plan.seed.state);
        std::printf("\n== %s: %d controller(s), %zu drive(s)\n", plan.name.c_str(),
                    plan.seed.state.controllerCount(), drives.size());
        const Floors floor = floorsOf(plan.seed);

        auto run = std::make_unique<LinuxRun>(plan.seed);
        const auto &backend = run->backend;

        IoCount before = backend->count;
        const long flushesBefore = SectorJournalFlushes();
        CONTROLLER_INFO table[kMaxControllers];
        ScanControllers(table);
        report("a later scan", backend->count - before, floor.scan);
        std::printf("  %-11s %7ld  (goal: at most 2, whatever the number of drives)\n", "journal flushes",
                    SectorJournalFlushes() - flushesBefore);

        before = backend->count;
        idleCycles(run->monitor, kMeasuredCycles);
        IoCount cycle = backend->count - before;
        cycle = {cycle.opens / kMeasuredCycles, cycle.identifies / kMeasuredCycles, cycle.reads / kMeasuredCycles,
                 cycle.writes / kMeasuredCycles, cycle.flushes / kMeasuredCycles};
        report("an idle cycle", cycle, floor.cycle);

        before = backend->count;
        CONTROLLER_STATUS status;
        GetControllerStatus(0, &status);
        report("a command (status query)", backend->count - before, floor.command);
        run.reset();

        if (!strace) {
            std::printf(" system calls of an idle cycle: strace is not installed\n");
            continue;
        }
        const SyscallCount calls = countSyscalls(static_cast<int>(i));
        if (calls.total < 0) {
            std::printf(" system calls of an idle cycle: strace failed\n");
            continue;
        }
        std::printf(" system calls of an idle cycle (Linux backend)\n");
        ratio("all", calls.total / kMeasuredCycles, floor.cycleSyscalls);
        std::string names;
        for (const auto &[name, n] : calls.byName)
            names += " " + name + " " + std::to_string(n / kMeasuredCycles);
        std::printf("  by call:%s\n", names.c_str());
    }
}

// ---- 3: instructions under callgrind ----------------------------------------------

// Whether callgrind collects now (toggled around the cycles measured).
bool collecting = false;

void toggleCollecting()
{
    CALLGRIND_TOGGLE_COLLECT;
    collecting = !collecting;
}

// Passes everything to the rig's backend, counting the wake-up sectors
// written; with `leaveOut`, callgrind does not collect while the emulator works.
class Excluding : public osdrive::Backend {
public:
    Excluding(std::shared_ptr<osdrive::Backend> inner, bool leaveOut) : inner_(std::move(inner)), leaveOut_(leaveOut) {}
    long wakeups = 0;
    std::unique_ptr<osdrive::Drive> open(int number) override
    {
        std::unique_ptr<osdrive::Drive> drive;
        around([&] { drive = inner_->open(number); });
        return drive ? std::make_unique<Handle>(*this, std::move(drive)) : nullptr;
    }
    template <typename F>
    void around(F work)
    {
        const bool pause = leaveOut_ && collecting;
        if (pause)
            toggleCollecting();
        work();
        if (pause)
            toggleCollecting();
    }

private:
    struct Handle : osdrive::Drive {
        Handle(Excluding &b, std::unique_ptr<osdrive::Drive> d) : b(b), d(std::move(d)) {}
        ~Handle() override { b.around([this] { d.reset(); }); }
        bool read(uint64_t o, void *buf, size_t l) override
        {
            bool ok = false;
            b.around([&] { ok = d->read(o, buf, l); });
            return ok;
        }
        bool write(uint64_t o, const void *buf, size_t l) override
        {
            bool ok = false;
            b.around([&] { ok = d->write(o, buf, l); });
            if (ok && l >= kSector && GetLe32(static_cast<const uint8_t *>(buf)) == guard::kWakeupSignature)
                ++b.wakeups;
            return ok;
        }
        bool identify(uint8_t data[osdrive::kIdentifySize]) override
        {
            bool ok = false;
            b.around([&] { ok = d->identify(data); });
            return ok;
        }
        bool openForWriting() override
        {
            bool ok = false;
            b.around([&] { ok = d->openForWriting(); });
            return ok;
        }
        void closeForWriting() override
        {
            b.around([&] { d->closeForWriting(); });
        }
        Excluding &b;
        std::unique_ptr<osdrive::Drive> d;
    };
    std::shared_ptr<osdrive::Backend> inner_;
    bool leaveOut_;
};

int callgrindChild(bool serviceOnly)
{
    QTemporaryDir dir;
    std::string error;
    auto rig = emu::Rig::create(dir.path().toStdString() + "/rig", "two-controllers", &error);
    if (!rig) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    osdrive::setBackend(std::make_shared<Excluding>(rig->backend(), serviceOnly));
    prepareService();
    StateMonitorThread monitor(nullptr);
    startUp(monitor);
    toggleCollecting();
    idleCycles(monitor, kMeasuredCycles);
    toggleCollecting();
    osdrive::setBackend(nullptr);
    return 0;
}

long callgrindTotal(bool serviceOnly)
{
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/callgrind.out";
    const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out + " " +
                            selfPath() + " --callgrind-child " + (serviceOnly ? "service" : "all") +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    std::istringstream lines(fileText(out));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::atol(line.c_str() + line.find(':') + 1);
    return -1;
}

void instructions()
{
    std::printf("\n== instructions of an idle cycle on the emulated two-controllers rig (callgrind)\n");
    if (!haveTool("valgrind")) {
        std::printf(" valgrind is not installed\n");
        return;
    }
    const long all = callgrindTotal(false);
    const long service = callgrindTotal(true);
    if (all < 0 || service <= 0) {
        std::printf(" callgrind failed\n");
        return;
    }
    std::printf("  in all           %10ld\n", all / kMeasuredCycles);
    std::printf("  the service's    %10ld\n", service / kMeasuredCycles);
    std::printf("  the emulator's   %10ld\n", (all - service) / kMeasuredCycles);
    std::printf("  in all / the service's: %.2f (goal: at most 2)\n",
                static_cast<double>(all) / static_cast<double>(service));
}

// ---- 4: an hour of monitor cycles -----------------------------------------------

struct HourCount {
    int scans = 0;
    long wakeups = 0, written = 0, plainWritten = 0;
};

// 600 monitor cycles 6 s apart on the device layer's clock, after the
// start-up scan, on the plain-beside rig; with `unreadable`, the
// controller's record can never be read.
HourCount anHour(bool unreadable)
{
    HourCount out;
    QTemporaryDir dir;
    std::string error;
    auto rig = emu::Rig::create(dir.path().toStdString() + "/rig", "plain-beside", &error);
    if (!rig) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return out;
    }
    if (unreadable) {
        emu::Faults f;
        f.recordUnreadable = true;
        for (const auto &d : rig->drives())
            if (d.controller == 0)
                rig->setFaultsByKey(d.key, f);
    }
    auto relay = std::make_shared<Excluding>(rig->backend(), false);
    osdrive::setBackend(relay);
    prepareService();
    SetSectorJournal(dir.path().toStdString() + "/RKSectors.journal");
    int64_t now = 0;
    SetDeviceClock([&now] { return now; });
    StateMonitorThread monitor(nullptr);
    StateMonitorThread::Timings timings;
    timings.afterRescan = 0;
    monitor.setTimings(timings);
    raidApi.scanControllers();
    const int scansBefore = DeviceState().scansDone;
    rig->resetCounters();
    relay->wakeups = 0;
    for (int cycle = 0; cycle < 600; ++cycle) {
        now += 6000;
        monitor.pollOnce();
    }
    out.scans = DeviceState().scansDone - scansBefore;
    out.wakeups = relay->wakeups;
    for (const auto &d : rig->drives()) {
        out.written += static_cast<long>(rig->counters(d.number).writes);
        if (d.kind == emu::DriveKind::Plain)
            out.plainWritten += static_cast<long>(rig->counters(d.number).writes);
    }
    SetDeviceClock({});
    SetSectorJournal(std::string());
    osdrive::setBackend(nullptr);
    return out;
}

void rescansPerHour()
{
    std::printf("\n== an hour of monitor cycles (600, 6 s apart) on the plain-beside rig\n");
    std::printf("  %-26s %7s %9s %16s %18s\n", "", "scans", "wake-ups", "sectors written", "to the plain disk");
    const HourCount quiet = anHour(false);
    const HourCount failing = anHour(true);
    for (const auto &[what, c] : {std::pair{"quiet", quiet}, std::pair{"record never read", failing}})
        std::printf("  %-26s %7d %9ld %16ld %18ld\n", what, c.scans, c.wakeups, c.written, c.plainWritten);
    std::printf("  (before the rescans were bounded, the record never read made a scan every cycle: 600 an hour)\n");
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--syscalls-child" && argc > 2)
        return syscallsChild(std::atoi(argv[2]));
    if (mode == "--callgrind-child" && argc > 2)
        return callgrindChild(std::string(argv[2]) == "service");
    if (!mode.empty() && mode != "--io" && mode != "--instructions" && mode != "--rescans") {
        std::fprintf(stderr, "usage: duovault-bench [--io | --instructions | --rescans]\n");
        return 2;
    }
    std::printf("duovault-bench: measured against the floors (ratio 1.00 is the floor)\n");
    if (mode.empty() || mode == "--io")
        ioAndSyscalls();
    if (mode.empty() || mode == "--instructions")
        instructions();
    if (mode.empty() || mode == "--rescans")
        rescansPerHour();
    return 0;
}
