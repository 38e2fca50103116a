// The start-up scan on the real Linux backend, on a machine made of files: a
// fake /sys, /proc and /dev whose disks are regular files. As on loop and
// virtual disks, no disk answers IDENTIFY here: the journal knows them by
// the identity the fake sysfs gives.
#include "crkraidapi.h"
#include "devicelock.h"
#include "devicestate.h"
#include "linuxdrive.h"
#include "scan.h"
#include "sectorguard.h"
#include "wholefile.h"

#include "countingbackend.h"
#include "patience.h"
#include "unprivileged.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t kSectors = 4096;

void makeDir(const std::string &path)
{
    ::mkdir(path.c_str(), 0755);
}

void put32(std::string &bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void put64(std::string &bytes, size_t at, uint64_t v)
{
    put32(bytes, at, static_cast<uint32_t>(v));
    put32(bytes, at + 4, static_cast<uint32_t>(v >> 32));
}

// The CRC-32 a GPT carries (reflected 0xEDB88320, inverted).
uint32_t gptCrc(const char *data, size_t length)
{
    uint32_t crc = ~0u;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint8_t>(data[i]);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Every line of `text` that holds `what`: how often it was told.
int timesTold(const std::string &text, const std::string &what)
{
    int times = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++times;
    return times;
}

struct FakeLinux {
    FakeLinux()
    {
        root = dir.path().toStdString();
        for (const char *d : {"/sys", "/sys/block", "/sys/class", "/sys/class/block", "/dev", "/proc", "/proc/self",
                              "/app"})
            makeDir(root + d);
        std::ofstream(root + "/proc/partitions") << "major minor  #blocks  name\n";
        std::ofstream(root + "/proc/swaps") << "Filename Type Size Used Priority\n";
        mounts("");
    }

    // A disk `name` of the SCSI disk driver whose partition table puts its
    // first partition at `tableStart` (0: no table), with the partitions the
    // kernel lists and, unless empty, a WWID. Its bytes are random.
    using Span = std::pair<uint64_t, uint64_t>;  // start, sectors
    void scsiDisk(const std::string &name, uint32_t tableStart, const std::vector<Span> &partitions,
                  const std::string &wwid)
    {
        const std::string sysDisk = root + "/sys/block/" + name;
        for (const std::string &d : {sysDisk, sysDisk + "/device", sysDisk + "/device/scsi_disk"})
            makeDir(d);
        ::symlink(sysDisk.c_str(), (root + "/sys/class/block/" + name).c_str());
        std::ofstream(sysDisk + "/size") << kSectors << "\n";
        if (!wwid.empty())
            std::ofstream(sysDisk + "/device/wwid") << wwid << "\n";
        int index = 1;
        for (const auto &[start, sectors] : partitions) {
            const std::string part = sysDisk + "/" + name + std::to_string(index);
            makeDir(part);
            std::ofstream(part + "/partition") << index++ << "\n";
            std::ofstream(part + "/start") << start << "\n";
            std::ofstream(part + "/size") << sectors << "\n";
        }
        std::string bytes(kSectors * 512, '\0');
        std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(name)));
        for (char &c : bytes)
            c = static_cast<char>(random());
        std::fill(bytes.begin(), bytes.begin() + 512, '\0');
        if (tableStart) {
            bytes[446 + 4] = 0x83;
            for (int i = 0; i < 4; ++i)
                bytes[454 + i] = static_cast<char>(tableStart >> (8 * i));
            bytes[510] = 0x55;
            bytes[511] = static_cast<char>(0xAA);
        }
        std::ofstream(root + "/dev/" + name, std::ios::binary) << bytes;
        names.push_back(name);
    }

    std::string image(const std::string &name) const { return root + "/dev/" + name; }

    // Replaces the start of disk `name`'s image with a protective MBR and a
    // GPT of 128 entries at sector 2 whose one partition starts at `start`.
    void gpt(const std::string &name, uint64_t start)
    {
        std::fstream disk(image(name), std::ios::in | std::ios::out | std::ios::binary);
        std::string head(34 * 512, '\0');
        head[446 + 4] = static_cast<char>(0xEE);
        put32(head, 446 + 8, 1);
        put32(head, 446 + 12, static_cast<uint32_t>(kSectors - 1));
        head[510] = 0x55;
        head[511] = static_cast<char>(0xAA);
        char *entry = &head[2 * 512];
        std::memcpy(entry, "\xAF\x3D\xC6\x0F\x83\x84\x72\x47\x8E\x79\x3D\x69\xD8\x47\x7D\xE4", 16);
        std::memcpy(entry + 16, "0123456789abcdef", 16);
        put64(head, 2 * 512 + 32, start);
        put64(head, 2 * 512 + 40, kSectors - 34);
        std::string h(512, '\0');
        std::memcpy(&h[0], "EFI PART", 8);
        put32(h, 8, 0x00010000);
        put32(h, 12, 92);
        put64(h, 24, 1);
        put64(h, 32, kSectors - 1);
        put64(h, 40, 34);
        put64(h, 48, kSectors - 34);
        std::memcpy(&h[56], "fedcba9876543210", 16);
        put64(h, 72, 2);
        put32(h, 80, 128);
        put32(h, 84, 128);
        put32(h, 88, gptCrc(&head[2 * 512], 128 * 128));
        put32(h, 16, gptCrc(h.data(), 92));
        head.replace(512, 512, h);
        disk.write(head.data(), static_cast<std::streamsize>(head.size()));
    }

    // Runs `command` with the image of disk `name` as its last argument.
    void format(const std::string &name, const std::string &command)
    {
        const std::string line = command + " " + image(name) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    // A disk of another driver: never a drive.
    void virtioDisk(const std::string &name)
    {
        makeDir(root + "/sys/block/" + name);
        makeDir(root + "/sys/block/" + name + "/device");
        std::ofstream(root + "/sys/block/" + name + "/size") << kSectors << "\n";
        std::ofstream(root + "/dev/" + name, std::ios::binary) << std::string(kSectors * 512, 'v');
        names.push_back(name);
    }

    void mounts(const std::string &lines) { std::ofstream(root + "/proc/self/mountinfo") << lines; }

    std::map<std::string, std::string> images() const
    {
        std::map<std::string, std::string> out;
        for (const std::string &name : names) {
            std::ifstream in(root + "/dev/" + name, std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }

    // The disks whose bytes differ from `before` (images() of an earlier
    // moment): a failure names them, without printing megabytes.
    std::vector<std::string> changedSince(const std::map<std::string, std::string> &before) const
    {
        std::vector<std::string> changed;
        const auto now = images();
        for (const auto &[name, bytes] : now)
            if (!before.count(name) || before.at(name) != bytes)
                changed.push_back(name);
        return changed;
    }

    std::shared_ptr<osdrive::LinuxBackend> backend() const
    {
        return std::make_shared<osdrive::LinuxBackend>(root + "/sys/block", root + "/dev", root + "/proc");
    }

    QString app() const { return QString::fromStdString(root + "/app"); }
    std::string journal() const { return root + "/app/RKSectors.journal"; }

    QTemporaryDir dir;
    std::string root;
    std::vector<std::string> names;
};

// Loop devices over disk images: a disk's /dev node becomes a link to the
// loop device, so that the Linux backend opens a real block device.
struct LoopDevices {
    ~LoopDevices()
    {
        for (const std::string &device : attached) {
            const std::string line = "losetup -d " + device + " >/dev/null 2>&1";
            if (std::system(line.c_str()) != 0)
                ADD_FAILURE() << line;
        }
    }
    bool attach(const FakeLinux &fake, const std::string &name)
    {
        if (::geteuid() != 0)
            return false;
        const std::string image = fake.image(name), file = image + ".img";
        if (::rename(image.c_str(), file.c_str()) != 0)
            return false;
        const std::string line = "losetup -f --show " + file + " 2>/dev/null";
        FILE *out = ::popen(line.c_str(), "r");
        char device[64] = {};
        const bool read = out && std::fgets(device, sizeof device, out);
        if (out)
            ::pclose(out);
        std::string node = read ? std::string(device) : std::string();
        while (!node.empty() && (node.back() == '\n' || node.back() == ' '))
            node.pop_back();
        if (node.rfind("/dev/loop", 0) != 0 || ::symlink(node.c_str(), image.c_str()) != 0) {
            ::rename(file.c_str(), image.c_str());
            return false;
        }
        attached.push_back(node);
        struct stat st {};
        return ::stat(image.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    }
    std::vector<std::string> attached;  // the loop devices
};

class LinuxSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sda: a partition table whose first partition starts at 2048 (its
        // command sector 62 lies below it), sdb: a blank disk, sdc: the
        // first partition at 128 (command sector 127): these are woken.
        fake.scsiDisk("sda", 2048, {{2048, 2048}}, "naa.5000000000000a");
        fake.scsiDisk("sdb", 0, {}, "naa.5000000000000b");
        fake.scsiDisk("sdc", 128, {{128, 3000}}, "naa.5000000000000c");
        // sdd: the kernel uses a partition from 34 on, over the command
        // sector that the (blank) table gives; sde: no partitions and
        // mounted as the root; sdf: no identity; vda: not a SCSI disk.
        fake.scsiDisk("sdd", 0, {{34, 2000}}, "naa.5000000000000d");
        fake.scsiDisk("sde", 0, {}, "naa.5000000000000e");
        fake.scsiDisk("sdf", 0, {}, "");
        fake.virtioDisk("vda");
        fake.mounts("30 1 8:64 / / rw - ext4 /dev/sde rw\n");
        ResetDeviceLayer();
        SetDeviceSleepHook([](int) {});
    }

    void TearDown() override
    {
        SetDeviceSleepHook({});
        osdrive::setBackend(nullptr);
        ResetDeviceLayer();
    }

    FakeLinux fake;
};

TEST_F(LinuxSafety, WakesOnlyWhatItCanPutBackAndSaysWhyOnce)
{
    const auto before = fake.images();
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareControllerService(fake.app()), 0);
    EXPECT_EQ(raidApi.scanControllers(), 0);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    // Drives: sda, sdb, sdc, sdd, sde, sdf; vda is none.
    EXPECT_EQ(counting->writes[0], 25);  // twelve writes, then thirteen (the reset pass asks first)
    EXPECT_EQ(counting->writes[1], 25);
    EXPECT_EQ(counting->writes[2], 25);
    for (int n : {3, 4, 5, 6})
        EXPECT_EQ(counting->writes[n], 0) << n;
    for (const char *why :
         {"/dev/sdd (drive 3) is left alone: its command sector 62 lies inside the partition /dev/sdd1 (sectors 34 "
          "to 2033)\n",
          "/dev/sde (drive 4) is left alone: it has no partitions and is in use (/dev/sde is mounted on /)",
          "/dev/sdf (drive 5) is left alone: it answers no IDENTIFY"}) {
        const size_t at = told.find(why);
        EXPECT_NE(at, std::string::npos) << why << "\n" << told;
        EXPECT_EQ(told.find(why, at + 1), std::string::npos) << "said once: " << why;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
}

// Disks a careful tool leaves alone, with nothing mounted from them: a whole
// disk carrying a file system or a swap area, a GPT whose entry array holds
// the command sector, and a disk another program holds with flock. None is
// opened for writing, whichever scan, and each is told once; the held one is
// woken by the first scan after it is let go.
TEST_F(LinuxSafety, DisksThatHoldSomethingOrAreHeldAreNeverOpenedForWriting)
{
    fake.scsiDisk("sdg", 0, {}, "naa.5000000000000g");
    fake.format("sdg", "mkfs.ext4 -q -F");
    fake.scsiDisk("sdh", 0, {{34, 2000}}, "naa.5000000000000h");
    fake.gpt("sdh", 34);
    fake.scsiDisk("sdi", 2048, {{2048, 2048}}, "naa.5000000000000i");
    fake.scsiDisk("sdj", 0, {}, "naa.5000000000000j");
    fake.format("sdj", "mkswap");
    const auto before = fake.images();
    const int held = ::open(fake.image("sdi").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const char *name : {"sdg", "sdh", "sdi", "sdj"})
        ASSERT_GE(::inotify_add_watch(watch, fake.image(name).c_str(), IN_CLOSE_WRITE), 0);
    auto closedAfterWriting = [&] {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = ::read(watch, buffer, sizeof buffer);
        return n > 0 ? n : 0;
    };

    auto counting = std::make_shared<CountingBackend>(fake.backend());
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    raidApi.scanControllers();
    raidApi.scanControllers();
    const std::string told = testing::internal::GetCapturedStderr();
    // Drives: sda .. sdf as in the other tests, then sdg (6) to sdj (9).
    for (int n : {6, 7, 8, 9}) {
        EXPECT_EQ(counting->writes[n], 0) << n;
        EXPECT_EQ(counting->closesAfterWriting[n], 0) << n;
    }
    EXPECT_EQ(closedAfterWriting(), 0) << "the system saw a disk closed after writing";
    EXPECT_EQ(counting->writes[0], 12 + 13 + 13) << "the others are woken by every scan";
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    for (const char *why :
         {"/dev/sdg (drive 6) is left alone: it has no partitions and holds a file system (ext4) on the whole "
          "disk, mounted or not, so its command sector 62 may be part of it\n",
          "/dev/sdh (drive 7) is left alone: its command sector 33 lies inside its GUID partition table (the "
          "partition entries, sectors 2 to 33)\n",
          "/dev/sdi (drive 8) is left alone for now: another program holds a lock on it\n",
          "/dev/sdj (drive 9) is left alone: it has no partitions and holds a swap signature"})
        EXPECT_EQ(timesTold(told, why), 1) << why << "\n" << told;

    // Let go of: the next scan wakes it, and puts its sector back.
    ::close(held);
    testing::internal::CaptureStderr();
    raidApi.scanControllers();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(counting->writes[8], 13);
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    ::close(watch);
}

// Killed at each sector write of a start-up scan, then started again in the
// same folder: every disk is as it was, and the journal is gone. With
// `underNohup`, each start that is killed runs with SIGHUP ignored and gets
// one at its first write, and is killed at each later write.
void killAtEachWriteThenStartAgain(const FakeLinux &fake, bool underNohup = false)
{
    const auto before = fake.images();
    const auto linux = fake.backend();
    int writes = 0;
    {
        auto counting = std::make_shared<CountingBackend>(linux);
        osdrive::setBackend(counting);
        PrepareControllerService(fake.app());
        for (const auto &[n, count] : counting->writes)
            writes += count;
    }
    ASSERT_EQ(writes, 36);
    for (int k = underNohup ? 2 : 1; k <= writes; ++k) {
        SCOPED_TRACE(testing::Message() << (underNohup ? "SIGHUP after write 1, " : "") << "SIGKILL after write "
                                        << k);
        EXPECT_EXIT(
            {
                EndChildAfterPatience();
                if (underNohup)
                    ::signal(SIGHUP, SIG_IGN);
                ResetDeviceLayer();
                auto counting = std::make_shared<CountingBackend>(linux);
                int landed = 0;
                counting->afterWrite = [&](int, uint64_t) {
                    if (++landed == 1 && underNohup)
                        std::raise(SIGHUP);
                    if (landed == k)
                        std::raise(SIGKILL);
                };
                osdrive::setBackend(counting);
                PrepareControllerService(fake.app());
                std::_Exit(0);
            },
            testing::KilledBySignal(SIGKILL), "");
        ResetDeviceLayer();  // a fresh process
        osdrive::setBackend(linux);
        testing::internal::CaptureStderr();
        PrepareControllerService(fake.app());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(KeptSectorCount(), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    }
}

TEST_F(LinuxSafety, AKillAtAnyWriteIsRepairedByTheNextStart)
{
    killAtEachWriteThenStartAgain(fake);
}

// The same on real block devices: the disks that are woken are loop devices
// over their images (root only; skipped where none can be set up), so that
// O_DIRECT, flock and fdatasync are a block device's.
TEST_F(LinuxSafety, OnBlockDevicesAKillAtAnyWriteIsRepairedByTheNextStart)
{
    LoopDevices loops;
    for (const char *name : {"sda", "sdb", "sdc"})
        if (!loops.attach(fake, name))
            GTEST_SKIP() << "no loop device can be set up here (root and /dev/loop-control are needed)";
    killAtEachWriteThenStartAgain(fake);
}

// Started under nohup (SIGHUP ignored), a SIGHUP at the first write is
// dropped once that sector is back, and the scan goes on with its journal and
// locks: a kill at any later write loses nothing, on files and on block devices.
TEST_F(LinuxSafety, UnderNohupASighupThenAKillAtAnyLaterWriteIsRepairedByTheNextStart)
{
    killAtEachWriteThenStartAgain(fake, true);
}

TEST_F(LinuxSafety, OnBlockDevicesUnderNohupASighupThenAKillAtAnyLaterWriteIsRepairedByTheNextStart)
{
    LoopDevices loops;
    for (const char *name : {"sda", "sdb", "sdc"})
        if (!loops.attach(fake, name))
            GTEST_SKIP() << "no loop device can be set up here (root and /dev/loop-control are needed)";
    killAtEachWriteThenStartAgain(fake, true);
}

// A disk set read-only with blockdev --setro opens for writing, but takes no
// write: its sector is never out, so nothing of it is kept or told of, scan
// after scan (root only; skipped where no loop device can be set up).
TEST_F(LinuxSafety, OnBlockDevicesADiskSetReadOnlyHasNothingKeptOrToldOf)
{
    LoopDevices loops;
    for (const char *name : {"sda", "sdb", "sdc"})
        if (!loops.attach(fake, name))
            GTEST_SKIP() << "no loop device can be set up here (root and /dev/loop-control are needed)";
    // A loop device keeps the flag after it is let go: it is cleared first.
    struct ReadOnly {
        ~ReadOnly()
        {
            if (std::system(("blockdev --setrw " + device).c_str()) != 0)
                ADD_FAILURE() << "blockdev --setrw " << device;
        }
        std::string device;
    } readOnly{loops.attached[1]};
    const std::string setro = "blockdev --setro " + readOnly.device;
    ASSERT_EQ(std::system(setro.c_str()), 0) << setro;
    const auto before = fake.images();
    osdrive::setBackend(fake.backend());
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    raidApi.scanControllers();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(timesTold(told, "Cannot restore sector"), 0) << told;
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
}

// A start killed while sdb's command sector was ours, then a start while
// another program holds sdb: the kept sector waits, without sdb being opened
// for writing, and goes back at the first look after sdb is let go.
TEST_F(LinuxSafety, AKeptSectorWaitsForADiskAnotherProgramHolds)
{
    const auto before = fake.images();
    const auto linux = fake.backend();
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            auto counting = std::make_shared<CountingBackend>(linux);
            counting->afterWrite = [](int drive, uint64_t) {
                if (drive == 1)
                    std::raise(SIGKILL);
            };
            osdrive::setBackend(counting);
            PrepareControllerService(fake.app());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(fake.changedSince(before), std::vector<std::string>{"sdb"}) << "sdb's sector is ours";

    const int held = ::open(fake.image("sdb").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ResetDeviceLayer();  // a fresh process
    auto counting = std::make_shared<CountingBackend>(linux);
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    raidApi.scanControllers();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counting->writes[1], 0);
    EXPECT_EQ(counting->closesAfterWriting[1], 0);
    EXPECT_EQ(KeptSectorCount(), 1);
    EXPECT_EQ(timesTold(told, "Sector 62 kept for /dev/sdb (drive 1) is not put back for now: another program "
                              "holds a lock on the disk"),
              1)
        << told;

    ::close(held);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PutBackKeptSectors(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Sector 62 of /dev/sdb (drive 1) "), std::string::npos);
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
}

// A start on `linux` killed while drive `drive`'s command sector is ours,
// with its program folder `app`.
void killedWithASectorOut(const std::shared_ptr<osdrive::Backend> &linux, const QString &app, int drive)
{
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            ResetDeviceLayer();
            auto counting = std::make_shared<CountingBackend>(linux);
            counting->afterWrite = [drive](int n, uint64_t) {
                if (n == drive)
                    std::raise(SIGKILL);
            };
            osdrive::setBackend(counting);
            PrepareControllerService(app);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
}

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A start with sudo is killed with a sector out, so that the journal is
// root's (mode 0600) in a program folder of the user's; then the program is
// started as that user, who cannot read the journal: it is left exactly as
// it is, no disk is woken, and the user is told once to start the program as
// root. The next start as root puts the sector back.
TEST_F(LinuxSafety, AJournalTheUserCannotReadIsLeftForItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to start as root and as another user";
    ASSERT_EQ(::chmod(fake.root.c_str(), 0755), 0);
    ASSERT_EQ(::chown((fake.root + "/app").c_str(), kUnprivilegedUser, kUnprivilegedUser), 0);
    const auto before = fake.images();
    const auto linux = fake.backend();
    killedWithASectorOut(linux, fake.app(), 1);
    ASSERT_EQ(fake.changedSince(before), std::vector<std::string>{"sdb"});
    struct stat was {};
    ASSERT_EQ(::stat(fake.journal().c_str(), &was), 0);
    ASSERT_EQ(was.st_uid, 0u);
    ASSERT_EQ(was.st_mode & 0777, 0600u);
    const std::string journal = contentsOf(fake.journal());
    const auto afterKill = fake.images();

    const int user = RunUnprivileged([&] {
        ResetDeviceLayer();
        osdrive::setBackend(linux);
        testing::internal::CaptureStderr();
        PrepareControllerService(fake.app());
        raidApi.scanControllers();
        const std::string told = testing::internal::GetCapturedStderr();
        return timesTold(told, "The sector journal " + fake.journal() +
                                   " cannot be read (Permission denied): it is left as it is, and no drive is "
                                   "woken. Start the program as root, who owns the journal, so that the sectors it "
                                   "holds are put back\n") == 1 &&
                       timesTold(told, "sector journal") == 1
                   ? 0
                   : 1;
    });
    ASSERT_NE(user, -1) << "the start as \"nobody\" did not run to its end";
    EXPECT_EQ(user, 0) << "told once why, and what to do";
    struct stat now {};
    ASSERT_EQ(::stat(fake.journal().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(contentsOf(fake.journal()), journal);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal() + ".damaged")));
    EXPECT_EQ(fake.changedSince(afterKill), std::vector<std::string>{});

    ResetDeviceLayer();  // a start as root again
    osdrive::setBackend(linux);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
}

// Two copies with disks of their own (two rigs, or two users' machines) and
// one program folder: one is killed with a sector out, the other scans (a
// copy that started before the journal was there, and one that started
// after), and the first starts again: every disk is as it was.
TEST_F(LinuxSafety, CopiesSharingAFolderKeepEachOthersJournalRecords)
{
    for (const bool otherStartsFirst : {true, false}) {
        SCOPED_TRACE(otherStartsFirst ? "the other copy started before the kill" : "the other copy starts after it");
        FakeLinux other;
        other.scsiDisk("sda", 2048, {{2048, 2048}}, "naa.6000000000000a");
        other.scsiDisk("sdb", 0, {}, "naa.6000000000000b");
        const auto before = fake.images();
        const auto otherBefore = other.images();
        auto start = [&](const FakeLinux &machine) {
            ResetDeviceLayer();
            osdrive::setBackend(machine.backend());
            testing::internal::CaptureStderr();
            PrepareControllerService(fake.app());
            testing::internal::GetCapturedStderr();
        };
        if (otherStartsFirst)
            start(other);
        killedWithASectorOut(fake.backend(), fake.app(), 1);
        ASSERT_EQ(fake.changedSince(before), std::vector<std::string>{"sdb"});
        if (!otherStartsFirst)
            start(other);
        testing::internal::CaptureStderr();
        raidApi.scanControllers();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(other.changedSince(otherBefore), std::vector<std::string>{});
        EXPECT_TRUE(QFile::exists(QString::fromStdString(fake.journal()))) << "the first copy's record is kept";

        start(fake);
        EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(KeptSectorCount(), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    }
}

// exit() from another thread while a sector is out (Qt's end when the
// display connection breaks, from the GUI thread, while the first scan runs
// on its own): the process ends with that code once every sector is back
// and flushed, and the journal is gone, without a start to repair anything.
TEST_F(LinuxSafety, AnExitFromAnotherThreadWaitsUntilEverySectorIsBack)
{
    const auto before = fake.images();
    const auto linux = fake.backend();
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            ResetDeviceLayer();
            auto counting = std::make_shared<CountingBackend>(linux);
            counting->afterWrite = [](int n, uint64_t) {
                static bool asked = false;
                if (n != 1 || asked)
                    return;
                asked = true;
                // The exit is under way once the handler registered last
                // (first to run) has run.
                static sem_t exiting;
                ::sem_init(&exiting, 0, 0);
                std::atexit([] { ::sem_post(&exiting); });
                std::thread([] { std::exit(1); }).detach();
                while (::sem_wait(&exiting) != 0) {
                }
            };
            osdrive::setBackend(counting);
            PrepareControllerService(fake.app());
            std::_Exit(0);  // not reached: the ending stops this thread
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
}

// A program folder on a file system kept in memory (tmpfs, as /tmp often is):
// a journal there would be gone after a restart of the machine, so no disk
// is woken, and the error stream says why, once.
TEST_F(LinuxSafety, NothingIsWokenWithAJournalThatARestartEmpties)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/duovault-test-XXXXXX"));
    if (!memory.isValid() || MemoryFileSystemOf(memory.path().toStdString()).empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const auto before = fake.images();
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareControllerService(memory.path()), 0);
    EXPECT_EQ(raidApi.scanControllers(), 0);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(timesTold(told, "The sector journal " + memory.path().toStdString() +
                                  "/RKSectors.journal lies on a file system kept in memory (tmpfs), which a restart "
                                  "of the machine empties: no drive is woken"),
              1)
        << told;
    EXPECT_EQ(timesTold(told, "sector journal"), 1) << told;
    EXPECT_TRUE(counting->writes.empty());
    EXPECT_TRUE(ScanLeftControllersOut()) << "the next change check asks again";
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
}

// udev re-examines a disk that is closed after being opened for writing: an
// idle cycle opens nothing for writing.
TEST_F(LinuxSafety, AnIdleCycleClosesNoDiskOpenedForWriting)
{
    osdrive::setBackend(fake.backend());
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const std::string &name : fake.names)
        ASSERT_GE(::inotify_add_watch(watch, (fake.root + "/dev/" + name).c_str(), IN_CLOSE_WRITE), 0);
    auto closedAfterWriting = [&] {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + n;
                 at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len)
                ++events;
        return events;
    };
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_FALSE(raidApi.checkControllerChange());
    EXPECT_EQ(closedAfterWriting(), 0);
    // What the watch sees: a scan wakes disks.
    raidApi.scanControllers();
    EXPECT_GT(closedAfterWriting(), 0);
    testing::internal::GetCapturedStderr();
    ::close(watch);
}

// Whether another program could take disk `name`'s lock now.
bool lockableByAnother(const FakeLinux &fake, const std::string &name)
{
    const int fd = ::open(fake.image(name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Every disk a scan writes is flushed once, after its last write and before
// the journal goes; an idle cycle flushes nothing. No other program can take
// a disk's lock from the look that allows the writes to the last of them, and
// every lock is given back after the scan.
TEST_F(LinuxSafety, EveryWrittenDiskIsLockedFromItsLookAndFlushedBeforeTheJournalGoes)
{
    const auto before = fake.images();
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    std::map<int, std::vector<std::string>> seen;  // by drive: "w", "f", "f-without-journal"
    std::vector<int> lockableAtWrites;
    counting->afterWrite = [&](int n, uint64_t) {
        seen[n].push_back("w");
        if (lockableByAnother(fake, fake.names[n]))
            lockableAtWrites.push_back(n);
    };
    counting->beforeOpenForWriting = [&](int n) {
        if (lockableByAnother(fake, fake.names[n]))
            lockableAtWrites.push_back(n);
    };
    counting->afterFlush = [&](int n, bool) {
        seen[n].push_back(QFile::exists(QString::fromStdString(fake.journal())) ? "f" : "f-without-journal");
    };
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
    EXPECT_TRUE(lockableAtWrites.empty()) << "another program could take the lock of drive " << lockableAtWrites[0];
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(seen[n].empty());
        EXPECT_EQ(seen[n].back(), "f") << "flushed after the last write, while the journal covered it";
        EXPECT_EQ(std::count(seen[n].begin(), seen[n].end(), "f"), 1);
        EXPECT_TRUE(lockableByAnother(fake, fake.names[n])) << "the lock is given back";
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    for (int cycle = 0; cycle < 3; ++cycle)
        raidApi.checkControllerChange();
    int flushes = 0;
    for (const auto &[n, count] : counting->flushes)
        flushes += count;
    EXPECT_EQ(flushes, 3) << "an idle cycle flushes nothing";
}

// A disk that does not confirm the flush keeps its sector's copy, and the
// journal stays; the copy goes once a flush succeeds.
TEST_F(LinuxSafety, ASectorWhoseFlushFailsIsKeptUntilOneSucceeds)
{
    const auto before = fake.images();
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    bool refuse = true;
    counting->refuseFlush = [&](int n) { return n == 1 && refuse; };
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Cannot flush /dev/sdb (drive 1) after its sector 62 was written back: the sector is kept"),
              std::string::npos)
        << told;
    EXPECT_EQ(KeptSectorCount(), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fake.journal())));
    const int flushes = counting->flushes[1];

    refuse = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PutBackKeptSectors(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(counting->flushes[1], flushes + 1);
    EXPECT_EQ(counting->writes[1], 12) << "the sector was back already: only flushed";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
}

// udev holds a shared lock on a disk while it handles an event (a hot-plug,
// a close after writing). A scan passes such a disk by without opening it
// for writing; once it is let go, a change check within the minute rescans
// and wakes it. The checks come every 6 s on the device clock.
TEST_F(LinuxSafety, ADiskHeldForAFewSecondsIsUsedWithinAMinute)
{
    int64_t now = 1000000;
    SetDeviceClock([&] { return now; });
    const auto before = fake.images();
    const int udev = ::open(fake.image("sdb").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(udev, LOCK_SH | LOCK_NB), 0);
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    osdrive::setBackend(counting);
    testing::internal::CaptureStderr();
    PrepareControllerService(fake.app());
    const int64_t start = now;
    std::vector<int64_t> scans;
    bool held = true;
    while (counting->writes[1] == 0 && now - start < 10 * 60 * 1000) {
        now += 6000;
        if (held && now - start > 8000) {  // let go between the first and the second check
            ::close(udev);
            held = false;
        }
        if (raidApi.checkControllerChange()) {
            raidApi.scanControllers();
            scans.push_back(now - start);
        }
    }
    const std::string told = testing::internal::GetCapturedStderr();
    SetDeviceClock({});
    EXPECT_EQ(timesTold(told, "/dev/sdb (drive 1) is left alone for now: another program holds a lock on it\n"), 1)
        << told;
    EXPECT_EQ(counting->closesAfterWriting[1], 1) << "opened for writing by the scan that woke it only";
    ASSERT_FALSE(scans.empty());
    EXPECT_EQ(scans.front(), 6000) << "the first check after the start rescans";
    EXPECT_LE(scans.back(), 60000) << "used within a minute";
    EXPECT_EQ(counting->writes[1], 13);
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
}

// A journal that cannot be written: nothing is woken, and the error says why.
TEST_F(LinuxSafety, NothingIsWokenWithoutAJournal)
{
    const auto before = fake.images();
    auto counting = std::make_shared<CountingBackend>(fake.backend());
    osdrive::setBackend(counting);
    // The journal's folder is a regular file.
    const std::string notAFolder = fake.root + "/app/file";
    std::ofstream(notAFolder) << "x";
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareControllerService(QString::fromStdString(notAFolder)), 0);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Cannot write the sector journal " + notAFolder +
                        "/RKSectors.journal (cannot open its folder: Not a directory): no drive is woken"),
              std::string::npos)
        << told;
    EXPECT_TRUE(counting->writes.empty());
    EXPECT_TRUE(ScanLeftControllersOut()) << "the next change check asks again";
    EXPECT_EQ(fake.changedSince(before), std::vector<std::string>{});
}

}  // namespace
