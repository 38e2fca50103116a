#include "linuxdrive.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void touch(const std::string &path, const std::string &content = "")
{
    std::ofstream(path) << content;
}

void makeDir(const std::string &path)
{
    ::mkdir(path.c_str(), 0755);
}

// A disk of the SCSI disk driver in a fake /sys/block: its SCSI device,
// bound to the driver "sd" by a link as the kernel makes it.
void scsiDisk(const std::string &sys, const std::string &name)
{
    makeDir(sys + "/" + name);
    makeDir(sys + "/" + name + "/device");
    ASSERT_EQ(::symlink("../../../bus/scsi/drivers/sd", (sys + "/" + name + "/device/driver").c_str()), 0);
}

// A fake /sys/block with the kinds of entries a real one holds.
struct FakeSys {
    FakeSys()
    {
        root = dir.path().toStdString();
        sys = root + "/block";
        dev = root + "/dev";
        makeDir(sys);
        makeDir(dev);
        for (const char *name : {"sdb", "sda", "sdaa", "sdz"})
            scsiDisk(sys, name);
        // Disks of other drivers, with a device behind them or none.
        for (const char *name : {"nvme0n1", "vda", "xvda", "mmcblk0", "loop0", "ram0", "zram0", "dm-0", "md127",
                                 "nbd0", "sr0", "fd0", "sdc", "sdd1", "sde", "sdf", "sdg"})
            makeDir(sys + "/" + name);
        for (const char *name : {"nvme0n1", "vda", "mmcblk0", "sdc", "sdf", "sdg"})
            makeDir(sys + "/" + name + "/device");
        EXPECT_EQ(::symlink("../../../bus/virtio/drivers/virtio_blk", (sys + "/vda/device/driver").c_str()), 0);
        makeDir(sys + "/sdg/device/scsi_disk");  // a SCSI disk whose driver link is missing
        makeDir(sys + "/sdc/device/scsi_disk");
        touch(sys + "/sdc/device/type", "5\n");  // an optical drive behind a SCSI name
        touch(sys + "/sdd1/partition", "1\n");
        // sde: no device at all; sdf: a device bound to no SCSI disk driver.
    }
    QTemporaryDir dir;
    std::string root, sys, dev;
};

TEST(LinuxDrives, ListsOnlyDisksOfTheScsiDiskDriverInKernelOrder)
{
    FakeSys fake;
    EXPECT_EQ(osdrive::ListWholeDisks(fake.sys), (std::vector<std::string>{"sda", "sdb", "sdg", "sdz", "sdaa"}));
    EXPECT_TRUE(osdrive::ListWholeDisks(fake.root + "/missing").empty());
}

// What sysfs tells of a disk: its identity by the first source that has
// one, its capacity and the partitions the kernel uses.
TEST(LinuxDrives, FactsComeFromSysfs)
{
    FakeSys fake;
    const std::string sda = fake.sys + "/sda";
    touch(sda + "/size", "2097152\n");
    makeDir(sda + "/sda1");
    touch(sda + "/sda1/partition", "1\n");
    touch(sda + "/sda1/start", "2048\n");
    touch(sda + "/sda1/size", "4096\n");
    makeDir(sda + "/holders");  // not a partition
    osdrive::DriveFacts f = osdrive::SysfsFacts(sda);
    EXPECT_EQ(f.identity, "");
    EXPECT_EQ(f.sectors, 2097152u);
    EXPECT_TRUE(f.partitionsKnown);
    ASSERT_EQ(f.partitions.size(), 1u);
    EXPECT_EQ(f.partitions[0].start, 2048u);
    EXPECT_EQ(f.partitions[0].sectors, 4096u);

    touch(sda + "/device/serial", "  QM000 01\n");
    EXPECT_EQ(osdrive::SysfsFacts(sda).identity, "serial QM000 01");
    // The unit serial number page: a 4-byte header, then the serial.
    touch(sda + "/device/vpd_pg80", std::string("\0\x80\0\x08 WD-1234", 12));
    EXPECT_EQ(osdrive::SysfsFacts(sda).identity, "serial WD-1234");
    touch(sda + "/device/wwid", "naa.5000c500a1b2c3d4\n");
    EXPECT_EQ(osdrive::SysfsFacts(sda).identity, "wwid naa.5000c500a1b2c3d4");
    EXPECT_FALSE(osdrive::SysfsFacts(fake.sys + "/none").partitionsKnown);
}

TEST(LinuxDrives, BackendOpensByNumberAndFailsCleanly)
{
    FakeSys fake;
    // Only sda has a device node here; the others fail to open.
    const std::string sda = fake.dev + "/sda";
    ASSERT_EQ(::truncate((touch(sda), sda.c_str()), 64 * 512), 0);

    osdrive::LinuxBackend backend(fake.sys, fake.dev);
    auto drive = backend.open(0);
    ASSERT_TRUE(drive);
    EXPECT_FALSE(backend.open(1));   // sdb: no device node
    EXPECT_FALSE(backend.open(5));   // beyond the list
    EXPECT_FALSE(backend.open(-1));
    EXPECT_FALSE(backend.open(16));

    uint8_t out[512], in[512];
    for (int i = 0; i < 512; ++i)
        out[i] = static_cast<uint8_t>(i * 7);
    EXPECT_FALSE(drive->write(62 * 512, out, 512)) << "opened for reading only";
    ASSERT_TRUE(drive->beginWrites());
    ASSERT_TRUE(drive->write(62 * 512, out, 512));
    ASSERT_TRUE(drive->read(62 * 512, in, 512));
    EXPECT_EQ(0, std::memcmp(in, out, 512));

    // Unaligned reads are served from the covering sectors; writes must be whole sectors.
    uint8_t part[10];
    ASSERT_TRUE(drive->read(62 * 512 + 3, part, sizeof part));
    EXPECT_EQ(0, std::memcmp(part, out + 3, sizeof part));
    EXPECT_FALSE(drive->write(62 * 512 + 3, out, 512));
    EXPECT_FALSE(drive->read(64 * 512, in, 512));  // past the end
    drive->endWrites();
    EXPECT_FALSE(drive->write(62 * 512, out, 512)) << "write access given back";

    // A regular file has no IDENTIFY data.
    uint8_t id[512];
    EXPECT_FALSE(drive->identify(id));
}

// Write access locks the disk (flock, exclusive) until it is given back, so
// that udev and other programs leave it alone meanwhile.
TEST(LinuxDrives, WriteAccessHoldsTheLock)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/disk";
    ASSERT_EQ(::truncate((touch(file), file.c_str()), 8 * 512), 0);
    auto drive = osdrive::LinuxDrive::openPath(file);
    ASSERT_TRUE(drive);
    const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    auto lockedByUs = [&] {
        if (::flock(other, LOCK_EX | LOCK_NB) != 0)
            return true;
        ::flock(other, LOCK_UN);
        return false;
    };
    EXPECT_FALSE(lockedByUs());
    ASSERT_TRUE(drive->beginWrites());
    ASSERT_TRUE(drive->beginWrites());  // nested
    EXPECT_TRUE(lockedByUs());
    drive->endWrites();
    EXPECT_TRUE(lockedByUs()) << "until the outer one ends";
    drive->endWrites();
    EXPECT_FALSE(lockedByUs());
    ::close(other);
}

// A drive that logs what its backend is asked to do, and refuses what it is told to.
struct LoggedDrive : osdrive::Drive {
    bool read(uint64_t, void *, size_t) override { return true; }
    bool write(uint64_t, const void *, size_t) override { return true; }
    bool identify(uint8_t *) override { return false; }
    bool openForWriting() override { return log("open for writing", refuseOpen); }
    void closeForWriting() override { log("close", false); }
    bool lock() override { return log("lock", refuseLock); }
    bool tryLock() override { return log("try lock", refuseLock); }
    void unlock() override { log("unlock", false); }
    bool log(const char *what, bool refused)
    {
        calls.push_back(what);
        return !refused;
    }
    std::vector<std::string> calls;
    bool refuseLock = false, refuseOpen = false;
};

// Write access comes after the lock and goes before it: no other program
// finds the disk open for writing without its lock, and a disk whose lock is
// refused is never opened for writing.
TEST(DriveLocks, WriteAccessIsTakenUnderTheLockOnly)
{
    using Calls = std::vector<std::string>;
    {
        LoggedDrive d;
        ASSERT_TRUE(d.beginWrites());
        d.endWrites();
        EXPECT_EQ(d.calls, (Calls{"lock", "open for writing", "close", "unlock"}));
    }
    {
        LoggedDrive d;
        d.refuseLock = true;
        EXPECT_FALSE(d.beginWrites());
        EXPECT_EQ(d.calls, (Calls{"lock"}));
    }
    {
        LoggedDrive d;
        d.refuseOpen = true;
        EXPECT_FALSE(d.beginWrites());
        EXPECT_EQ(d.calls, (Calls{"lock", "open for writing", "unlock"}));
        EXPECT_FALSE(d.writing());
    }
    {
        // A drive kept open for writing between exchanges takes the lock for each.
        LoggedDrive d;
        d.keepWriteAccess();
        ASSERT_TRUE(d.beginWrites());
        d.endWrites();
        ASSERT_TRUE(d.beginWrites());
        d.endWrites();
        EXPECT_EQ(d.calls, (Calls{"lock", "open for writing", "unlock", "lock", "unlock"}));
    }
}

// Drive numbers name what the last look found. A look reads
// /proc/partitions and walks /sys/block again only when that changed; without
// a partitions file every look walks.
TEST(LinuxDrives, NumbersFollowTheLastLook)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    for (const char *d : {"/block", "/dev", "/proc", "/noproc"})
        makeDir(root + d);
    auto addDisk = [&](const std::string &name) {
        scsiDisk(root + "/block", name);
        touch(root + "/dev/" + name, name);  // each disk's first bytes are its name
        ASSERT_EQ(::truncate((root + "/dev/" + name).c_str(), 8 * 512), 0);
    };
    auto nameOf = [](osdrive::Backend &b, int n) {
        auto drive = b.open(n);
        char text[4] = {};
        return drive && drive->read(0, text, 3) ? std::string(text) : std::string("none");
    };
    addDisk("sda");
    addDisk("sdc");
    touch(root + "/proc/partitions", "8 0 4 sda\n8 32 4 sdc\n");

    osdrive::LinuxBackend watched(root + "/block", root + "/dev", root + "/proc");
    osdrive::LinuxBackend unwatched(root + "/block", root + "/dev", root + "/noproc");
    EXPECT_EQ(nameOf(watched, 1), "sdc");  // the first open makes the first look
    EXPECT_EQ(nameOf(unwatched, 1), "sdc");

    addDisk("sdb");
    EXPECT_EQ(nameOf(watched, 1), "sdc") << "no look since";
    EXPECT_EQ(nameOf(unwatched, 1), "sdc") << "no look since";
    watched.refreshDrives();
    unwatched.refreshDrives();
    EXPECT_EQ(nameOf(watched, 1), "sdc") << "the partitions did not change";
    EXPECT_EQ(nameOf(unwatched, 1), "sdb") << "nothing to tell a change by: walked";

    touch(root + "/proc/partitions", "8 0 4 sda\n8 16 4 sdb\n8 32 4 sdc\n");
    watched.refreshDrives();
    EXPECT_EQ(nameOf(watched, 1), "sdb");
    EXPECT_EQ(nameOf(watched, 2), "sdc");
    EXPECT_EQ(nameOf(watched, 3), "none");
}

// A path that was a regular file and is one again, or the other way round,
// opens either way: the remembered kind only chooses which check comes first.
TEST(LinuxDrives, TheRememberedKindOnlyOrdersTheChecks)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/disk";
    ASSERT_EQ(::truncate((touch(file), file.c_str()), 8 * 512), 0);
    for (bool hint : {true, false}) {
        bool block = hint;
        EXPECT_TRUE(osdrive::LinuxDrive::openPath(file, &block)) << hint;
        EXPECT_FALSE(block) << hint;
    }
    bool block = true;
    EXPECT_FALSE(osdrive::LinuxDrive::openPath("/dev/null", &block));
}

TEST(LinuxDrives, RefusesWhatIsNotADisk)
{
    QTemporaryDir dir;
    EXPECT_FALSE(osdrive::LinuxDrive::openPath(dir.path().toStdString()));
    EXPECT_FALSE(osdrive::LinuxDrive::openPath(dir.path().toStdString() + "/none"));
    EXPECT_FALSE(osdrive::LinuxDrive::openPath("/dev/null"));
}

// A real block device, where the machine lets us make one: a loop device is
// opened with O_DIRECT, checked for 512-byte blocks, and a write is read back
// from the device rather than the page cache.
TEST(LinuxDrives, RealBlockDeviceWhereAllowed)
{
    if (::geteuid() != 0 || ::access("/sbin/losetup", X_OK) != 0)
        GTEST_SKIP() << "needs root and losetup";
    QTemporaryDir dir;
    const std::string image = dir.path().toStdString() + "/disk.img";
    touch(image);
    ASSERT_EQ(::truncate(image.c_str(), 1 << 20), 0);
    const std::string cmd = "/sbin/losetup --find --show --sector-size 512 " + image + " 2>/dev/null";
    FILE *p = ::popen(cmd.c_str(), "r");
    char buf[128] = {};
    const bool got = p && std::fgets(buf, sizeof buf, p);
    if (p)
        ::pclose(p);
    std::string loop = got ? std::string(buf) : std::string();
    while (!loop.empty() && (loop.back() == '\n'))
        loop.pop_back();
    if (loop.empty())
        GTEST_SKIP() << "no loop device available";
    {
        auto drive = osdrive::LinuxDrive::openPath(loop);
        ASSERT_TRUE(drive);
        EXPECT_TRUE(drive->direct());
        uint8_t out[512], in[512];
        std::memset(out, 0x5C, sizeof out);
        ASSERT_TRUE(drive->beginWrites());
        ASSERT_TRUE(drive->write(62 * 512, out, 512));
        ASSERT_TRUE(drive->read(62 * 512, in, 512));
        EXPECT_EQ(0, std::memcmp(in, out, 512));
        uint8_t id[512];
        EXPECT_FALSE(drive->identify(id));  // a loop device answers no ATA command
    }
    std::system(("/sbin/losetup -d " + loop).c_str());
}

}  // namespace
