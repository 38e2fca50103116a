#include "linuxdrive.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const std::string &path, const std::string &content = "")
{
    std::ofstream(path) << content;
}

void makeDir(const std::string &path)
{
    ::mkdir(path.c_str(), 0755);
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
        for (const char *name : {"sdb", "sda", "sdaa", "sdz", "nvme0n1", "vda", "loop0", "ram0",
                                 "zram0", "dm-0", "md127", "sr0", "fd0", "sdc", "sdd1"})
            makeDir(sys + "/" + name);
        makeDir(sys + "/sdc/device");
        touch(sys + "/sdc/device/type", "5\n");  // an optical drive behind a SCSI name
        touch(sys + "/sdd1/partition", "1\n");
    }
    QTemporaryDir dir;
    std::string root, sys, dev;
};

TEST(LinuxDrives, ListsWholeDisksInKernelOrder)
{
    FakeSys fake;
    EXPECT_EQ(osdrive::ListWholeDisks(fake.sys),
              (std::vector<std::string>{"sda", "sdb", "sdz", "vda", "sdaa", "nvme0n1"}));
    EXPECT_TRUE(osdrive::ListWholeDisks(fake.root + "/missing").empty());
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
    EXPECT_FALSE(backend.open(6));   // beyond the list
    EXPECT_FALSE(backend.open(-1));
    EXPECT_FALSE(backend.open(16));

    uint8_t out[512], in[512];
    for (int i = 0; i < 512; ++i)
        out[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(drive->write(62 * 512, out, 512));
    ASSERT_TRUE(drive->read(62 * 512, in, 512));
    EXPECT_EQ(0, std::memcmp(in, out, 512));

    // Unaligned reads are served from the covering sectors; writes must be whole sectors.
    uint8_t part[10];
    ASSERT_TRUE(drive->read(62 * 512 + 3, part, sizeof part));
    EXPECT_EQ(0, std::memcmp(part, out + 3, sizeof part));
    EXPECT_FALSE(drive->write(62 * 512 + 3, out, 512));
    EXPECT_FALSE(drive->read(64 * 512, in, 512));  // past the end

    // A regular file has no IDENTIFY data.
    uint8_t id[512];
    EXPECT_FALSE(drive->identify(id));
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
        makeDir(root + "/block/" + name);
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
        ASSERT_TRUE(drive->write(62 * 512, out, 512));
        ASSERT_TRUE(drive->read(62 * 512, in, 512));
        EXPECT_EQ(0, std::memcmp(in, out, 512));
        uint8_t id[512];
        EXPECT_FALSE(drive->identify(id));  // a loop device answers no ATA command
    }
    std::system(("/sbin/losetup -d " + loop).c_str());
}

}  // namespace
