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

#include "countingbackend.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kSectors = 4096;

void makeDir(const std::string &path)
{
    ::mkdir(path.c_str(), 0755);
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
    void scsiDisk(const std::string &name, uint32_t tableStart, const std::vector<osdrive::Extent> &partitions,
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
        for (const osdrive::Extent &p : partitions) {
            const std::string part = sysDisk + "/" + name + std::to_string(index);
            makeDir(part);
            std::ofstream(part + "/partition") << index++ << "\n";
            std::ofstream(part + "/start") << p.start << "\n";
            std::ofstream(part + "/size") << p.sectors << "\n";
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
    EXPECT_EQ(fake.images(), before);
    // Drives: sda, sdb, sdc, sdd, sde, sdf; vda is none.
    EXPECT_EQ(counting->writes[0], 25);  // twelve writes, then thirteen (the reset pass asks first)
    EXPECT_EQ(counting->writes[1], 25);
    EXPECT_EQ(counting->writes[2], 25);
    for (int n : {3, 4, 5, 6})
        EXPECT_EQ(counting->writes[n], 0) << n;
    for (const char *why : {"PhysicalDrive3 is left alone: its command sector 62 lies inside a partition",
                            "PhysicalDrive4 is left alone: it has no partitions and is in use",
                            "PhysicalDrive5 is left alone: it answers no IDENTIFY"}) {
        const size_t at = told.find(why);
        EXPECT_NE(at, std::string::npos) << why << "\n" << told;
        EXPECT_EQ(told.find(why, at + 1), std::string::npos) << "said once: " << why;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
}

// Killed at each sector write of a start-up scan, then started again in the
// same folder: every disk is as it was, and the journal is gone.
TEST_F(LinuxSafety, AKillAtAnyWriteIsRepairedByTheNextStart)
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
    for (int k = 1; k <= writes; ++k) {
        SCOPED_TRACE(testing::Message() << "SIGKILL after write " << k);
        EXPECT_EXIT(
            {
                ResetDeviceLayer();
                auto counting = std::make_shared<CountingBackend>(linux);
                int landed = 0;
                counting->afterWrite = [&](int, uint64_t) {
                    if (++landed == k)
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
        EXPECT_EQ(fake.images(), before);
        EXPECT_EQ(KeptSectorCount(), 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.journal())));
    }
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
                        "/RKSectors.journal (cannot create it: Not a directory): no drive is woken"),
              std::string::npos)
        << told;
    EXPECT_TRUE(counting->writes.empty());
    EXPECT_TRUE(ScanLeftControllersOut()) << "the next change check asks again";
    EXPECT_EQ(fake.images(), before);
}

}  // namespace
