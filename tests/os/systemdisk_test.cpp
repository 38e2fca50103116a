/*
 * Checks the lookup that names the whole disks under the running system or otherwise in use, by
 * pointing it at a made-up /proc, /sys and /dev in a temporary directory. A FakeMachine starts
 * with four disks; a test adds stacked devices, links, mounts, swaps or boot sectors to it and
 * then asks the lookup. Tables pair such a setup with the disk names expected, and the order of
 * the names counts. Further tests read disk signatures from sector 0 and put the same trees behind
 * the drive backend. The last test uses the real machine's trees, so it can check general rules
 * but no fixed names.
 */
#include "linuxdrive.h"
#include "osdrive.h"
#include "systemdisk.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// Creates the directory with its missing parents. The results of mkdir are ignored, so an existing
// directory is fine, but a real failure shows up only later, when something is linked or written
// inside.
void makePath(const std::string &path)
{
    // Each slash ends one parent. For "/a/b" the loop tries "/" and then "/a", and the call after
    // the loop makes "/a/b" itself.
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

// Replaces the old content of the file. The parent directory must exist, since a failed open is
// not reported.
void writeFile(const std::string &path, const std::string &content)
{
    // The stream is a temporary that closes at the end of this statement, so the content is in the
    // file before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// The target need not exist, but the link's directory must, and its name must be free. A failed
// ASSERT leaves just this function and the caller runs on, so one failed link may be followed by
// further failures.
void link(const std::string &target, const std::string &at)
{
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// A machine's /proc, /sys and /dev as far as the system-disk lookup reads
// them, laid out like the kernel's: devices live under sys/devices (a
// partition inside its disk's directory), sys/class/block, sys/block and
// sys/dev/block link to them; device nodes are plain files.
struct FakeMachine {
    FakeMachine()
    {
        root = dir.path().toStdString();
        proc = root + "/proc";
        sys = root + "/sys";
        dev = root + "/dev";
        // These directories must be there before the first disk() call, because link() and
        // writeFile() do not create parents.
        for (const std::string &d : {proc + "/self", sys + "/class/block", sys + "/block", sys + "/dev/block", dev})
            makePath(d);
        disk("sda", "8:0", {{"sda1", "8:1"}, {"sda2", "8:2"}, {"sda3", "8:3"}});
        disk("sdb", "8:16", {{"sdb1", "8:17"}, {"sdb2", "8:18"}});
        // sdc has no partitions, so it serves the cases where a file system, swap area or array
        // member takes a whole disk.
        disk("sdc", "8:32", {});
        disk("nvme0n1", "259:0", {{"nvme0n1p1", "259:1"}, {"nvme0n1p2", "259:2"}});
    }

    // Registers one block device: a real directory at `path`, the links that lead to it by name
    // and by number, and a node in dev. Name and number must be unused in this machine, or link()
    // fails.
    void device(const std::string &name, const std::string &number, const std::string &path, bool whole)
    {
        makePath(path);
        writeFile(path + "/dev", number + "\n");
        // Later calls look the directory up by name, so a device has to be registered before
        // anything is built on it or inside it.
        paths[name] = path;
        link(path, sys + "/class/block/" + name);
        link(path, sys + "/dev/block/" + number);
        // Partitions are left out of sys/block, as in the kernel's layout, so that directory lists
        // whole devices only.
        if (whole)
            link(path, sys + "/block/" + name);
        // The node starts empty, so a disk has no readable first sector until writeSector0() fills
        // it.
        writeFile(dev + "/" + name, "");
    }

    void disk(const std::string &name, const std::string &number, const std::map<std::string, std::string> &parts)
    {
        device(name, number, sys + "/devices/pci0000:00/host0/block/" + name, true);
        if (name.compare(0, 2, "sd") == 0)
            makePath(paths[name] + "/device/scsi_disk");  // a disk of the SCSI disk driver
        int index = 1;
        // The map yields the parts in name order, and the partition numbers follow that order.
        // This holds for up to nine parts: "sda10" would sort before "sda2" and take number 2.
        for (const auto &[part, partNumber] : parts) {
            device(part, partNumber, paths[name] + "/" + part, false);
            writeFile(paths[part] + "/partition", std::to_string(index++) + "\n");
        }
    }

    // A device-mapper or md device over `slaves`, which need not exist.
    void stacked(const std::string &name, const std::string &number, const Names &slaves)
    {
        // Builds the links in both directions: slaves/ leads down to what the device is made of,
        // and holders/ leads from a known slave up to the device.
        device(name, number, sys + "/devices/virtual/block/" + name, true);
        makePath(paths[name] + "/slaves");
        for (const std::string &s : slaves) {
            // An unknown slave gets a link whose target does not exist. In the cycle cases the
            // first device names a slave that is made afterwards, so that link stays dangling and
            // just its name matches the later device.
            link(paths.count(s) ? paths[s] : sys + "/devices/gone/" + s, paths[name] + "/slaves/" + s);
            if (paths.count(s)) {
                // makePath() accepts a holders directory that is already there, so one device can
                // have several holders.
                makePath(paths[s] + "/holders");
                link(paths[name], paths[s] + "/holders/" + name);
            }
        }
    }

    // A partition of a stacked device (a partitioned md array).
    void partitionOf(const std::string &parent, const std::string &name, const std::string &number)
    {
        // The partition gets no slaves directory of its own. Its place inside the parent's
        // directory is what leads to the parent and from there to the disks below.
        device(name, number, paths[parent] + "/" + name, false);
        writeFile(paths[name] + "/partition", "1\n");
    }

    void devLink(const std::string &at, const std::string &target)
    {
        // `at` must contain a slash: "mapper/vg-root" creates dev/mapper and puts the link vg-root
        // in it. A relative target counts from that directory, so "../dm-0" means dev/dm-0.
        makePath(dev + "/" + at.substr(0, at.find_last_of('/')));
        link(target, dev + "/" + at);
    }

    // A mount line shows one source even if the file system spans several devices; the full set is
    // listed here. The devices must be registered already.
    void btrfs(const std::string &uuid, const Names &devices)
    {
        const std::string base = sys + "/fs/btrfs/" + uuid + "/devices";
        makePath(base);
        // This directory sits beside the uuid directories but has no devices in it, so the lookup
        // must cope with an entry that is not a file system.
        makePath(sys + "/fs/btrfs/features");
        for (const std::string &d : devices)
            link(paths[d], base + "/" + d);
    }

    // mountinfo lines: unrelated mounts around the given ones, as on a real system.
    void mounts(const Names &lines)
    {
        std::string text = "25 30 0:23 / /proc rw,nosuid - proc proc rw\n";
        for (const std::string &l : lines)
            text += l + "\n";
        // This line is there even when `lines` is empty, so a machine with a mountinfo file has
        // sdb in use. The \040 is the octal escape for a space in the mount point.
        text += "41 30 8:17 / /home/my\\040files rw,relatime shared:5 - ext4 /dev/sdb1 rw\n";
        // The file is written anew, so a second mounts() or mountRoot() call replaces the earlier
        // mounts and does not add to them.
        writeFile(proc + "/self/mountinfo", text);
    }

    void mountRoot(const std::string &source, const std::string &fsType, const std::string &number)
    {
        mounts({"30 1 " + number + " / / rw,relatime shared:1 - " + fsType + " " + source + " rw"});
    }

    void writeSector0(const std::string &name, const DiskSignature &signature, size_t size = 512)
    {
        // Bytes 440 to 443 hold the disk signature and the last two bytes of the sector hold the
        // boot mark 55 AA.
        std::string sector(size, '\0');
        // Keeps the writes inside the string. With a size of 300 the signature is dropped and the
        // node holds 300 zero bytes.
        if (size >= 512) {
            std::copy(signature.begin(), signature.end(), sector.begin() + 440);
            sector[510] = '\x55';
            sector[511] = '\xAA';
        }
        writeFile(dev + "/" + name, sector);
    }

    // /proc/swaps with the given "name type" entries.
    void swaps(const Names &entries)
    {
        std::string text = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
        for (const std::string &e : entries)
            text += e + "\t\t1048572\t\t0\t\t-2\n";
        writeFile(proc + "/swaps", text);
    }

    Names systemDisks() const { return SystemWholeDisks(proc, sys, dev); }
    Names inUseDisks() const { return InUseWholeDisks(proc, sys, dev); }

    // Owns the whole tree and deletes it when the machine is destroyed, so the paths below are of
    // no use after that.
    QTemporaryDir dir;
    std::string root, proc, sys, dev;
    // Maps a device name to its real directory under sys/devices. Indexing with an unknown name
    // adds an empty path, which is why stacked() calls count() first.
    std::map<std::string, std::string> paths;
};

struct Case {
    const char *name;
    std::function<void(FakeMachine &)> setup;
    // Compared as a whole vector, so order matters and a disk listed twice would fail.
    Names expected;
};

const Case kResolvedRoots[] = {
    {"partition of a disk", [](FakeMachine &m) { m.mountRoot("/dev/sda2", "ext4", "8:2"); }, {"sda"}},
    {"NVMe partition", [](FakeMachine &m) { m.mountRoot("/dev/nvme0n1p2", "ext4", "259:2"); }, {"nvme0n1"}},
    {"file system on a whole disk", [](FakeMachine &m) { m.mountRoot("/dev/sdc", "xfs", "8:32"); }, {"sdc"}},
    {"LVM on a partition",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"sda3"});
         m.devLink("mapper/vg-root", "../dm-0");
         m.mountRoot("/dev/mapper/vg-root", "ext4", "253:0");
     },
     {"sda"}},
    {"LVM over two disks",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"sda3", "sdb2"});
         m.devLink("mapper/vg-root", "../dm-0");
         m.mountRoot("/dev/mapper/vg-root", "ext4", "253:0");
     },
     {"sda", "sdb"}},
    {"encrypted volume on LVM",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"nvme0n1p2"});
         // Two layers have to be walked: dm-1 lies on dm-0, which lies on nvme0n1p2, a partition
         // of nvme0n1.
         m.stacked("dm-1", "253:1", {"dm-0"});
         m.devLink("mapper/root", "../dm-1");
         m.mountRoot("/dev/mapper/root", "ext4", "253:1");
     },
     {"nvme0n1"}},
    {"md RAID 1 over two partitions",
     [](FakeMachine &m) {
         m.stacked("md0", "9:0", {"sda1", "sdb1"});
         m.mountRoot("/dev/md0", "ext4", "9:0");
     },
     {"sda", "sdb"}},
    {"partitioned md array",
     [](FakeMachine &m) {
         // The members are given as sdb2, sda2 but expected as sda, sdb, so the result does not
         // follow the order in which the links were made.
         m.stacked("md127", "9:127", {"sdb2", "sda2"});
         m.partitionOf("md127", "md127p1", "259:7");
         m.mountRoot("/dev/md127p1", "ext4", "259:7");
     },
     {"sda", "sdb"}},
    {"btrfs, whose device number is virtual",
     [](FakeMachine &m) { m.mountRoot("/dev/sdb2", "btrfs", "0:27"); },
     {"sdb"}},
    {"btrfs over two devices, one shown as source",
     [](FakeMachine &m) {
         // The mount names sdb2 alone, and 0:27 has no entry in sys/dev/block. sdc can be found
         // only through the btrfs device list.
         m.btrfs("0f1e2d3c-aaaa-bbbb-cccc-123456789abc", {"sdb2", "sdc"});
         m.mountRoot("/dev/sdb2", "btrfs", "0:27");
     },
     {"sdb", "sdc"}},
    {"/dev/root, found by the device number",
     [](FakeMachine &m) { m.mountRoot("/dev/root", "ext4", "8:2"); },
     {"sda"}},
    {"by-uuid link",
     [](FakeMachine &m) {
         m.devLink("disk/by-uuid/4d2c-91f0", "../../nvme0n1p2");
         m.mountRoot("/dev/disk/by-uuid/4d2c-91f0", "ext4", "259:2");
     },
     {"nvme0n1"}},
    {"absolute link inside /dev",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"sda3"});
         // Followed by the kernel, this link would lead to the /dev of the host running the test.
         // sda is found by taking the target as a path within the fake dev, or by the number
         // 253:0.
         m.devLink("mapper/vg-root", "/dev/dm-0");
         m.mountRoot("/dev/mapper/vg-root", "ext4", "253:0");
     },
     {"sda"}},
    {"the last mount of / covers the earlier",
     [](FakeMachine &m) {
         m.mounts({"1 1 0:1 / / rw - rootfs rootfs rw", "30 1 8:18 / / rw,relatime shared:1 - ext4 /dev/sdb2 rw"});
     },
     {"sdb"}},
    {"a stack that is partly missing gives what resolves",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"sda3", "sdz9"});
         m.mountRoot("/dev/dm-0", "ext4", "253:0");
     },
     {"sda"}},
    {"a cycle beside a real device",
     [](FakeMachine &m) {
         // The walk has to stop when dm-3 leads back to dm-2 and still go on to the other slave,
         // sdb1.
         m.stacked("dm-2", "253:2", {"dm-3", "sdb1"});
         m.stacked("dm-3", "253:3", {"dm-2"});
         m.mountRoot("/dev/dm-2", "ext4", "253:2");
     },
     {"sdb"}},
};

// Where these cases write a mountinfo file it also mounts sdb1 on /home, so an empty result shows
// that the lookup wants the disk of / and not just a mounted one.
const Case kUnresolvedRoots[] = {
    {"overlay root", [](FakeMachine &m) { m.mountRoot("overlay", "overlay", "0:30"); }, {}},
    {"tmpfs root", [](FakeMachine &m) { m.mountRoot("tmpfs", "tmpfs", "0:31"); }, {}},
    {"network root", [](FakeMachine &m) { m.mountRoot("server:/export/root", "nfs4", "0:52"); }, {}},
    {"no mount of /", [](FakeMachine &m) { m.mounts({}); }, {}},
    {"no mountinfo", [](FakeMachine &) {}, {}},
    {"malformed lines",
     [](FakeMachine &m) {
         // Three of these lines carry 8:2, the number of sda2, so a parser that accepted a line
         // without the separator or the source would answer sda.
         m.mounts({"garbage", "", "30 1 8:2 / / rw shared:1", "30 1 8:2 / / rw - ext4", "30 1 8:2 / /"});
     },
     {}},
    {"device unknown to sysfs", [](FakeMachine &m) { m.mountRoot("/dev/sdx9", "ext4", "8:99"); }, {}},
    {"a cycle of stacked devices",
     [](FakeMachine &m) {
         m.stacked("dm-0", "253:0", {"dm-1"});
         m.stacked("dm-1", "253:1", {"dm-0"});
         m.mountRoot("/dev/dm-0", "ext4", "253:0");
     },
     {}},
    {"a loop of /dev links",
     [](FakeMachine &m) {
         // The two links point at each other, and 0:40 is not in the fake sysfs, so the device
         // number offers no other way to a disk.
         m.devLink("mapper/a", "b");
         m.devLink("mapper/b", "a");
         m.mountRoot("/dev/mapper/a", "ext4", "0:40");
     },
     {}},
    {"a /dev link out of the device tree",
     [](FakeMachine &m) {
         m.devLink("mapper/x", "/etc/passwd");
         m.mountRoot("/dev/mapper/x", "ext4", "0:41");
     },
     {}},
    {"a source of dots", [](FakeMachine &m) { m.mountRoot("/dev/..", "ext4", "0:42"); }, {}},
};

TEST(SystemDisk, FollowsTheRootDownToItsWholeDisks)
{
    for (const Case &c : kResolvedRoots) {
        // A new machine for each case keeps its devices and mounts from reaching the next one.
        FakeMachine m;
        c.setup(m);
        EXPECT_EQ(m.systemDisks(), c.expected) << c.name;
    }
}

TEST(SystemDisk, GivesNothingForWhatIsNoDisk)
{
    for (const Case &c : kUnresolvedRoots) {
        FakeMachine m;
        c.setup(m);
        EXPECT_EQ(m.systemDisks(), c.expected) << c.name;
    }
}

TEST(SystemDisk, MissingTreesGiveNothing)
{
    FakeMachine m;
    // This root resolves to sda when the trees are complete, so the empty results below come from
    // the missing tree alone.
    m.mountRoot("/dev/sda2", "ext4", "8:2");
    EXPECT_TRUE(SystemWholeDisks(m.proc, m.root + "/nosys", m.dev).empty());
    EXPECT_TRUE(SystemWholeDisks(m.root + "/noproc", m.sys, m.dev).empty());
    EXPECT_TRUE(SystemWholeDisks("", "", "").empty());
}

constexpr DiskSignature kSigA{0x12, 0x34, 0x56, 0x78};
// Two bytes are zero although the signature is valid: only four zero bytes together count as no
// signature.
constexpr DiskSignature kSigB{0x9A, 0x00, 0x00, 0x01};
constexpr DiskSignature kZero{0, 0, 0, 0};

TEST(SystemDisk, SignatureOfAnMbrSystemDisk)
{
    FakeMachine m;
    m.mountRoot("/dev/sda2", "ext4", "8:2");
    m.writeSector0("sda", kSigA);
    // sdb is signed too and mounted on /home, so the single result shows that signatures come from
    // the root's disks and not from all disks in use.
    m.writeSector0("sdb", kSigB);

    EXPECT_EQ(SystemDiskSignatures(m.proc, m.sys, m.dev), std::vector<DiskSignature>{kSigA});
    uint8_t signature[4] = {};
    ASSERT_TRUE(GetSystemDriveMountInfo(signature, m.proc, m.sys, m.dev));
    EXPECT_EQ(DiskSignature({signature[0], signature[1], signature[2], signature[3]}), kSigA);
    EXPECT_FALSE(GetSystemDriveMountInfo(nullptr, m.proc, m.sys, m.dev));
}

TEST(SystemDisk, ZeroOrUnreadableSignaturesAreNeverGiven)
{
    // Each case spoils sda, the root's disk, in another way. The FIFO has no writer, so a plain
    // blocking open for reading would hang the test instead of failing it.
    const struct {
        const char *name;
        std::function<void(FakeMachine &)> sector0;
    } cases[] = {
        {"zero signature (GPT)", [](FakeMachine &m) { m.writeSector0("sda", kZero); }},
        {"no device node", [](FakeMachine &m) { ::unlink((m.dev + "/sda").c_str()); }},
        {"device shorter than a sector", [](FakeMachine &m) { m.writeSector0("sda", kSigA, 300); }},
        {"device node is a directory", [](FakeMachine &m) {
             ::unlink((m.dev + "/sda").c_str());
             // The node must be unlinked first, since mkdir fails where a file of that name
             // exists.
             makePath(m.dev + "/sda");
         }},
        {"device node is a FIFO", [](FakeMachine &m) {
             ::unlink((m.dev + "/sda").c_str());
             ::mkfifo((m.dev + "/sda").c_str(), 0600);
         }},
    };
    for (const auto &c : cases) {
        FakeMachine m;
        m.mountRoot("/dev/sda2", "ext4", "8:2");
        m.writeSector0("sdb", kSigB);  // another disk's signature must not stand in
        c.sector0(m);
        EXPECT_TRUE(SystemDiskSignatures(m.proc, m.sys, m.dev).empty()) << c.name;
        // The filler shows whether a failed call leaves the caller's buffer alone; zeros could not
        // be told from a zero signature copied out.
        uint8_t signature[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_FALSE(GetSystemDriveMountInfo(signature, m.proc, m.sys, m.dev)) << c.name;
        EXPECT_EQ(signature[0], 0xEE) << c.name;
    }
}

TEST(SystemDisk, EverySignedDiskOfAnArrayCounts)
{
    FakeMachine m;
    m.stacked("md0", "9:0", {"sda1", "sdb1", "sdc"});
    m.mountRoot("/dev/md0", "ext4", "9:0");
    m.writeSector0("sda", kZero);
    m.writeSector0("sdb", kSigB);
    m.writeSector0("sdc", kSigA);

    // sda's zero signature is skipped and the others follow disk order: sdb gives kSigB, then sdc
    // gives kSigA. The single-signature call below returns the first of them.
    EXPECT_EQ(SystemDiskSignatures(m.proc, m.sys, m.dev), (std::vector<DiskSignature>{kSigB, kSigA}));
    uint8_t signature[4] = {};
    ASSERT_TRUE(GetSystemDriveMountInfo(signature, m.proc, m.sys, m.dev));
    EXPECT_EQ(signature[0], kSigB[0]);
}

// Every mount line of FakeMachine::mounts is followed by /home on sdb1.
const Case kInUse[] = {
    {"root and the /home mount", [](FakeMachine &m) { m.mountRoot("/dev/sda2", "ext4", "8:2"); }, {"sda", "sdb"}},
    {"a swap partition",
     [](FakeMachine &m) {
         m.mountRoot("/dev/sda2", "ext4", "8:2");
         // Swap comes after the mounts in the result: sda for /, sdb for /home, then sdc. The file
         // entry adds no disk.
         m.swaps({"/dev/sdc partition", "/swap\\040file file"});
     },
     {"sda", "sdb", "sdc"}},
    {"a swap file alone adds nothing",
     [](FakeMachine &m) {
         m.mountRoot("/dev/sda2", "ext4", "8:2");
         m.swaps({"/var/swapfile file"});
     },
     {"sda", "sdb"}},
    {"swap on an encrypted partition",
     [](FakeMachine &m) {
         m.mountRoot("/dev/sda2", "ext4", "8:2");
         m.stacked("dm-1", "253:1", {"nvme0n1p1"});
         m.devLink("mapper/cryptswap", "../dm-1");
         m.swaps({"/dev/mapper/cryptswap partition"});
     },
     {"sda", "sdb", "nvme0n1"}},
    {"a mounted volume over an md array",
     [](FakeMachine &m) {
         // The expected order follows the mount lines: sda for /, then the disks under /srv by
         // name, nvme0n1 before sdc, and last sdb for the /home line that mounts() appends.
         m.stacked("md0", "9:0", {"sdc", "nvme0n1p2"});
         m.stacked("dm-0", "253:0", {"md0"});
         m.mounts({"30 1 8:2 / / rw - ext4 /dev/sda2 rw", "35 30 253:0 / /srv rw - xfs /dev/dm-0 rw"});
     },
     {"sda", "nvme0n1", "sdc", "sdb"}},
    {"members of an array that nothing mounts",
     [](FakeMachine &m) {
         m.mountRoot("/dev/sda2", "ext4", "8:2");
         // Neither a mount nor a swap entry leads to these disks. Being a member of an array is
         // enough to be in use, and they come after the mounted ones.
         m.stacked("md1", "9:1", {"sdc", "nvme0n1p2"});
     },
     {"sda", "sdb", "nvme0n1", "sdc"}},
    {"mounts without a device add nothing",
     [](FakeMachine &m) {
         m.mounts({"30 1 0:30 / / rw - overlay overlay rw", "31 30 0:31 / /tmp rw - tmpfs tmpfs rw",
                   "32 30 0:52 / /net rw - nfs4 server:/export rw"});
     },
     {"sdb"}},
    {"a malformed swaps file",
     [](FakeMachine &m) {
         m.mountRoot("/dev/sda2", "ext4", "8:2");
         // The third entry names a real disk but has no type, and the last climbs out of /dev;
         // neither may add a disk.
         m.swaps({"", "garbage", "/dev/sdc", "/dev/../../etc partition"});
     },
     {"sda", "sdb"}},
    {"nothing mounted", [](FakeMachine &) {}, {}},
};

TEST(SystemDisk, InUseDisksAreEveryMountedOrSwappedDisk)
{
    for (const Case &c : kInUse) {
        FakeMachine m;
        c.setup(m);
        EXPECT_EQ(m.inUseDisks(), c.expected) << c.name;
    }
}

// What a message says of a disk in use: the device and where it is mounted,
// the swap area, or the device built on it.
TEST(SystemDisk, EachDiskInUseSaysHow)
{
    FakeMachine m;
    m.mountRoot("/dev/sda2", "ext4", "8:2");
    m.stacked("md1", "9:1", {"sdc", "nvme0n1p2"});
    std::vector<std::pair<std::string, std::string>> uses;
    for (const DiskUse &use : DiskUses(m.proc, m.sys, m.dev))
        uses.emplace_back(use.disk, use.why);
    // The reason names the device actually used, which is the partition for nvme0n1 and the whole
    // disk for sdc. The escaped space in the mount point is decoded.
    EXPECT_EQ(uses, (std::vector<std::pair<std::string, std::string>>{
                        {"sda", "/dev/sda2 is mounted on /"},
                        {"sdb", "/dev/sdb1 is mounted on /home/my files"},
                        {"nvme0n1", "/dev/nvme0n1p2 is a member of md1"},
                        {"sdc", "/dev/sdc is a member of md1"}}));
    // sdc is now both a swap area and a member of md1, and the check below expects the swap area
    // as its reason.
    m.swaps({"/dev/sdc partition"});
    // The backend takes sys/block, dev, proc, while the free functions take proc, sys, dev. All
    // are strings, so a mix-up compiles.
    osdrive::LinuxBackend backend(m.sys + "/block", m.dev, m.proc);
    EXPECT_EQ(backend.useOf(2), "/dev/sdc is an active swap area") << "mounts and swaps come first";
    EXPECT_EQ(backend.useOf(0), "/dev/sda2 is mounted on /");
}

// Drive numbers follow /sys/block: sda, sdb, sdc are drives 0-2; an NVMe
// disk is never a drive.
TEST(SystemDisk, LinuxBackendKnowsTheSystemDrivesEvenWithoutSignature)
{
    const struct {
        const char *source, *number;
        std::vector<bool> expected;
    } cases[] = {
        // sdb also holds the /home mount of every FakeMachine.
        {"/dev/sdb2", "8:18", {false, true, false}},
        {"/dev/nvme0n1p1", "259:1", {false, true, false}},
        {"overlay", "0:30", {false, true, false}},
    };
    for (const auto &c : cases) {
        FakeMachine m;
        m.mountRoot(c.source, "ext4", c.number);
        for (const char *d : {"sda", "sdb", "sdc", "nvme0n1"})
            m.writeSector0(d, kZero);  // GPT disks: no signature to compare
        osdrive::LinuxBackend backend(m.sys + "/block", m.dev, m.proc);
        // With the root on NVMe or on an overlay, drive 1 is still true because of /home on sdb1,
        // and the NVMe disk shifts no drive number.
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(backend.holdsRunningSystem(n), c.expected[n]) << c.source << " drive " << n;
        // Numbers without a fake disk behind them, negative ones included, must give false.
        for (int n : {-1, 3, 15, 16})
            EXPECT_FALSE(backend.holdsRunningSystem(n)) << c.source << " drive " << n;
        uint8_t signature[4];
        EXPECT_FALSE(GetSystemDriveMountInfo(signature, m.proc, m.sys, m.dev)) << c.source;
    }
}

TEST(SystemDisk, DriveHoldsRunningSystemAsksTheBackendInUse)
{
    FakeMachine m;
    m.stacked("md0", "9:0", {"sda1", "sdc"});
    m.mountRoot("/dev/md0", "ext4", "9:0");
    // DriveHoldsRunningSystem() takes no backend argument and asks the one set here, so this
    // setting outlasts the test unless it is changed back.
    osdrive::setBackend(std::make_shared<osdrive::LinuxBackend>(m.sys + "/block", m.dev, m.proc));
    m.swaps({"/dev/nvme0n1p2 partition"});
    // md0 covers drives 0 and 2, and /home makes it drive 1 as well. nvme0n1 is in use as swap but
    // has no drive number, so 3 stays false.
    EXPECT_EQ((std::vector<bool>{osdrive::DriveHoldsRunningSystem(0), osdrive::DriveHoldsRunningSystem(1),
                                 osdrive::DriveHoldsRunningSystem(2), osdrive::DriveHoldsRunningSystem(3)}),
              (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(osdrive::DriveHoldsRunningSystem(-1));
    EXPECT_FALSE(osdrive::DriveHoldsRunningSystem(16));

    // A backend that cannot tell says no drive holds the system.
    struct Silent : osdrive::Backend {
        // Only open() is overridden, so the answer about the running system is the one the base
        // class gives.
        std::unique_ptr<osdrive::Drive> open(int) override { return nullptr; }
    };
    osdrive::setBackend(std::make_shared<Silent>());
    EXPECT_FALSE(osdrive::DriveHoldsRunningSystem(0));
    // Lets go of Silent, so that tests run later in this process do not ask it.
    osdrive::setBackend(nullptr);
}

// The machine's own trees: whatever they hold, the lookup answers with
// names that exist and does not crash.
TEST(SystemDisk, RealMachineSmoke)
{
    // No particular disks can be expected here, and an empty list passes too, as on a machine
    // whose root is not on a disk.
    for (const std::string &name : InUseWholeDisks()) {
        struct stat st {};
        EXPECT_EQ(::stat(("/sys/class/block/" + name).c_str(), &st), 0) << name;
    }
    for (const DiskSignature &s : SystemDiskSignatures())
        EXPECT_NE(s, kZero);
    osdrive::LinuxBackend backend;
    // The answer depends on the machine, so it is dropped; the call just has to return for each
    // drive number.
    for (int n = 0; n < osdrive::kMaxDrives; ++n)
        backend.holdsRunningSystem(n);
}

}  // namespace
