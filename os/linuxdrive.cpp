#include "linuxdrive.h"

#include "pathnames.h"
#include "systemdisk.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osdrive {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kAlign = 4096;  // safe for every O_DIRECT device

using ospath::BaseName;
using ospath::Exists;
using ospath::StartsWith;

std::string readFirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string linkName(const std::string &path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    return BaseName(std::string(target, static_cast<size_t>(n)));
}

std::string trimmed(std::string text)
{
    const char *space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A small sysfs attribute, whole (binary ones included); empty when missing.
std::string readAttribute(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char chunk[512];
    while (in && text.size() < 4096) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    return text;
}

uint64_t readNumber(const std::string &path)
{
    const std::string text = trimmed(readFirstLine(path));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Printable text only, so that a serial number compares as the kernel showed it.
std::string printable(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c > ' ' && c < 0x7F)
            out += c;
        else if (c == ' ' && !out.empty() && out.back() != ' ')
            out += ' ';
    return trimmed(out);
}

// The disk's serial number or world-wide name: the SCSI device's WWID, else
// its unit serial number page (VPD 0x80), else the serial attribute some
// drivers give.
std::string kernelIdentity(const std::string &diskDir)
{
    const std::string device = diskDir + "/device";
    std::string id = printable(readAttribute(device + "/wwid"));
    if (!id.empty())
        return "wwid " + id;
    const std::string page = readAttribute(device + "/vpd_pg80");
    if (page.size() > 4 && static_cast<uint8_t>(page[1]) == 0x80) {
        const size_t length = (static_cast<uint8_t>(page[2]) << 8) | static_cast<uint8_t>(page[3]);
        id = printable(page.substr(4, length));
        if (!id.empty())
            return "serial " + id;
    }
    id = printable(readAttribute(device + "/serial"));
    return id.empty() ? std::string() : "serial " + id;
}

struct AlignedBuffer {
    explicit AlignedBuffer(size_t size)
    {
        if (posix_memalign(&data, kAlign, size) != 0)
            data = nullptr;
    }
    ~AlignedBuffer() { std::free(data); }
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;
    void *data = nullptr;
};

bool fullIo(int fd, bool toDevice, void *buf, size_t len, uint64_t off)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        const ssize_t n = toDevice ? ::pwrite(fd, p, len, static_cast<off_t>(off))
                                   : ::pread(fd, p, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        off += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

// ATA PASS-THROUGH (16), PIO data-in, IDENTIFY DEVICE.
bool identifySgIo(int fd, uint8_t *data)
{
    uint8_t cdb[16] = {};
    cdb[0] = 0x85;        // ATA PASS-THROUGH (16)
    cdb[1] = 4 << 1;      // protocol: PIO data-in
    cdb[2] = 0x0E;        // t_dir from device, byte_block, t_length in sector count
    cdb[6] = 1;           // sector count
    cdb[13] = 0xA0;       // device
    cdb[14] = 0xEC;       // IDENTIFY DEVICE
    uint8_t sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.mx_sb_len = sizeof sense;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = kIdentifySize;
    io.dxferp = data;
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = 5000;
    if (::ioctl(fd, SG_IO, &io) != 0)
        return false;
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
        // With CK_COND clear, a descriptor sense of "ATA information available"
        // still means success; anything else is a failure.
        const bool ataInfo = io.sb_len_wr >= 8 && (sense[0] & 0x7F) == 0x72 && sense[1] == 0x01 &&
                             sense[2] == 0x00 && sense[3] == 0x1D;
        if (!ataInfo)
            return false;
    }
    return io.resid == 0;
}

bool identifyHdio(int fd, uint8_t *data)
{
    uint8_t args[4 + kIdentifySize] = {};
    args[0] = 0xEC;  // IDENTIFY DEVICE
    args[3] = 1;
    if (::ioctl(fd, HDIO_DRIVE_CMD, args) != 0)
        return false;
    std::memcpy(data, args + 4, kIdentifySize);
    return true;
}

// Whether two descriptors are open on the same file or device.
bool sameFile(int a, int b)
{
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           sa.st_rdev == sb.st_rdev;
}

std::string probeValue(blkid_probe probe, const char *name)
{
    const char *data = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data)
        return std::string();
    return std::string(data, ::strnlen(data, length));
}

}  // namespace

DiskContents ProbeContents(int fd, uint64_t size)
{
    DiskContents found;
    blkid_probe probe = blkid_new_probe();
    if (!probe)
        return found;
    if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size)) == 0) {
        // As udev probes a disk: superblocks and partition tables both, so
        // that a superblock left inside a partition's space is not taken for
        // the disk's own.
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
        blkid_probe_enable_partitions(probe, 1);
        const int result = blkid_do_safeprobe(probe);
        if (result == 0) {
            found.probed = true;
            found.type = probeValue(probe, "TYPE");
            found.usage = probeValue(probe, "USAGE");
        } else if (result == 1) {
            found.probed = true;  // nothing there
        } else if (result == -2) {
            // Signatures that contradict each other: something is there.
            found.probed = true;
            found.type = "more than one signature";
            found.usage = "other";
        }
    }
    blkid_free_probe(probe);
    return found;
}

std::vector<std::string> ListWholeDisks(const std::string &sysBlock)
{
    std::vector<std::string> names;
    for (const std::string &name : DirectoryEntries(sysBlock)) {
        if (!StartsWith(name, "sd") || name.size() < 3)
            continue;
        const std::string base = sysBlock + "/" + name;
        if (Exists(base + "/partition"))
            continue;  // a partition listed on its own
        // A SCSI device behind it, bound to the SCSI disk driver.
        const std::string device = base + "/device";
        if (!Exists(device) || (linkName(device + "/driver") != "sd" && !Exists(device + "/scsi_disk")))
            continue;
        // SCSI peripheral type 5 is an optical drive, whatever its name.
        if (readFirstLine(device + "/type") == "5")
            continue;
        names.push_back(name);
    }
    // Kernel names order by length, then by text: sda .. sdz, sdaa, ...
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

DriveFacts SysfsFacts(const std::string &diskDir)
{
    DriveFacts facts;
    facts.identity = kernelIdentity(diskDir);
    facts.sectors = readNumber(diskDir + "/size");
    facts.partitionsKnown = Exists(diskDir);
    const std::string name = BaseName(diskDir);
    for (const std::string &entry : DirectoryEntries(diskDir)) {
        const std::string part = diskDir + "/" + entry;
        if (!StartsWith(entry, name.c_str()) || !Exists(part + "/partition"))
            continue;
        Extent e;
        e.start = readNumber(part + "/start");
        e.sectors = readNumber(part + "/size");
        e.name = "/dev/" + entry;
        facts.partitions.push_back(e);
    }
    return facts;
}

LinuxDrive::LinuxDrive(std::string path, int fd, bool direct, bool blockDevice)
    : path_(std::move(path)), fd_(fd), direct_(direct), blockDevice_(blockDevice)
{
}

LinuxDrive::~LinuxDrive()
{
    if (writeFd_ >= 0)
        ::close(writeFd_);
    ::close(fd_);
}

std::unique_ptr<LinuxDrive> LinuxDrive::openPath(const std::string &path, bool *blockDevice)
{
    bool direct = true;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {
        // Some file systems refuse O_DIRECT; fall back to dropping the cache.
        direct = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return nullptr;
    auto refuse = [fd] {
        ::close(fd);
        return nullptr;
    };
    bool block = false;
    int logical = 0;
    if (blockDevice && *blockDevice && ::ioctl(fd, BLKSSZGET, &logical) == 0) {
        // Only a block device answers the block-size query: no fstat needed.
        block = true;
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
            return refuse();
        block = S_ISBLK(st.st_mode);
        if (block && ::ioctl(fd, BLKSSZGET, &logical) != 0)
            return refuse();
    }
    if (block && logical != static_cast<int>(kBlock))
        return refuse();
    if (blockDevice)
        *blockDevice = block;
    return std::unique_ptr<LinuxDrive>(new LinuxDrive(path, fd, direct, block));
}

bool LinuxDrive::openForWriting()
{
    if (writeFd_ >= 0)
        return true;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | (direct_ ? O_DIRECT : 0));
    if (fd < 0)
        return false;
    // The path must still name what was opened for reading.
    if (!sameFile(fd_, fd)) {
        ::close(fd);
        return false;
    }
    writeFd_ = fd;
    return true;
}

void LinuxDrive::closeForWriting()
{
    if (writeFd_ >= 0)
        ::close(writeFd_);
    writeFd_ = -1;
}

bool LinuxDrive::lock()
{
    // Another program's exchange takes milliseconds; one that keeps the disk
    // locked for seconds is left alone.
    constexpr int kTries = 300;
    for (int i = 0; i < kTries; ++i) {
        if (tryLock())
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        ::usleep(10000);
    }
    return false;
}

bool LinuxDrive::tryLock()
{
    int result;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void LinuxDrive::unlock()
{
    ::flock(fd_, LOCK_UN);
}

bool LinuxDrive::flush()
{
    int result;
    do
        result = ::fdatasync(writeFd_ >= 0 ? writeFd_ : fd_);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

DiskContents LinuxDrive::contents()
{
    // A descriptor of its own: libblkid's reads need not be aligned as the
    // reading descriptor's direct I/O wants them. Read-only, so that closing
    // it makes nobody look at the disk again.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return DiskContents{};
    DiskContents found;
    if (sameFile(fd_, fd))
        found = ProbeContents(fd, 0);
    ::close(fd);
    return found;
}

bool LinuxDrive::transfer(bool toDevice, uint64_t offset, void *buffer, size_t length)
{
    if (length == 0)
        return true;
    const uint64_t first = offset / kBlock * kBlock;
    const uint64_t end = (offset + length + kBlock - 1) / kBlock * kBlock;
    const size_t span = static_cast<size_t>(end - first);
    const bool aligned = first == offset && span == length;
    if (toDevice && !aligned)
        return false;  // the device layer writes whole sectors only
    AlignedBuffer bounce(span);
    if (!bounce.data)
        return false;
    if (toDevice) {
        if (writeFd_ < 0)
            return false;  // no write access: nothing is written
        std::memcpy(bounce.data, buffer, length);
        if (!fullIo(writeFd_, true, bounce.data, span, first))
            return false;
        if (!direct_ && ::fdatasync(writeFd_) != 0)
            return false;
        return true;
    }
    if (!direct_)
        ::posix_fadvise(fd_, static_cast<off_t>(first), static_cast<off_t>(span), POSIX_FADV_DONTNEED);
    if (!fullIo(fd_, false, bounce.data, span, first))
        return false;
    std::memcpy(buffer, static_cast<uint8_t *>(bounce.data) + (offset - first), length);
    return true;
}

bool LinuxDrive::read(uint64_t offset, void *buffer, size_t length)
{
    return transfer(false, offset, buffer, length);
}

bool LinuxDrive::write(uint64_t offset, const void *buffer, size_t length)
{
    return transfer(true, offset, const_cast<void *>(buffer), length);
}

bool LinuxDrive::identify(uint8_t data[kIdentifySize])
{
    if (!blockDevice_)
        return false;
    uint8_t out[kIdentifySize] = {};
    if (!identifySgIo(fd_, out) && !identifyHdio(fd_, out))
        return false;
    std::memcpy(data, out, kIdentifySize);
    return true;
}

LinuxBackend::LinuxBackend(std::string sysBlock, std::string devDir, std::string procDir)
    : sysBlock_(std::move(sysBlock)), devDir_(std::move(devDir)), procDir_(std::move(procDir))
{
}

LinuxBackend::~LinuxBackend()
{
    if (partitionsFd_ >= 0)
        ::close(partitionsFd_);
}

bool LinuxBackend::partitionsChanged() const
{
    if (partitionsFd_ < 0)
        partitionsFd_ = ::open((procDir_ + "/partitions").c_str(), O_RDONLY | O_CLOEXEC);
    if (partitionsFd_ < 0)
        return true;  // nothing to tell a change by: walk every time
    // procfs hands out at most a page of lines per read, so a read that
    // returns less than half a page has come to the end of the file.
    constexpr size_t kEndBelow = 2048;
    std::string now;
    char chunk[16384];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(partitionsFd_, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(partitionsFd_);
            partitionsFd_ = -1;
            return true;
        }
        now.append(chunk, static_cast<size_t>(n));
        at += n;
        if (static_cast<size_t>(n) < kEndBelow)
            break;
    }
    if (looked_ && now == partitions_)
        return false;
    partitions_.swap(now);
    return true;
}

void LinuxBackend::look() const
{
    if (!partitionsChanged() && looked_)
        return;
    std::vector<Disk> disks;
    for (std::string &name : ListWholeDisks(sysBlock_)) {
        if (disks.size() == static_cast<size_t>(kMaxDrives))
            break;
        Disk d;
        d.path = devDir_ + "/" + name;
        for (const Disk &old : disks_)
            if (old.name == name)
                d.blockDevice = old.blockDevice;
        d.name = std::move(name);
        disks.push_back(std::move(d));
    }
    disks_.swap(disks);
    looked_ = true;
}

DriveFacts LinuxBackend::facts(int number)
{
    const std::string name = diskName(number);
    if (name.empty())
        return DriveFacts{};
    DriveFacts facts = SysfsFacts(sysBlock_ + "/" + name);
    facts.node = "/dev/" + name;
    return facts;
}

void LinuxBackend::refreshDrives()
{
    std::lock_guard<std::mutex> hold(mutex_);
    look();
}

std::string LinuxBackend::diskName(int number) const
{
    if (number < 0 || number >= kMaxDrives)
        return std::string();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!looked_)
        look();
    return static_cast<size_t>(number) < disks_.size() ? disks_[number].name : std::string();
}

std::unique_ptr<Drive> LinuxBackend::open(int number)
{
    if (number < 0 || number >= kMaxDrives)
        return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!looked_)
        look();
    if (static_cast<size_t>(number) >= disks_.size())
        return nullptr;
    Disk &disk = disks_[number];
    return LinuxDrive::openPath(disk.path, &disk.blockDevice);
}

std::string LinuxBackend::sysRoot() const
{
    std::string root = sysBlock_;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const size_t slash = root.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : root.substr(0, slash);
}

bool LinuxBackend::holdsRunningSystem(int number)
{
    return !useOf(number).empty();
}

std::string LinuxBackend::useOf(int number)
{
    const std::string name = diskName(number);
    if (name.empty())
        return std::string();
    for (const DiskUse &use : DiskUses(procDir_, sysRoot(), devDir_))
        if (use.disk == name)
            return use.why;
    return std::string();
}

}  // namespace osdrive
