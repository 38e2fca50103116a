// The Linux backend of the OS drive layer: drive numbers are the machine's
// whole-disk block devices, in a stable order.
#pragma once

#include "osdrive.h"

#include <mutex>
#include <string>
#include <vector>

namespace osdrive {

// The whole-disk block device names under `sysBlock` (normally /sys/block)
// that can stand behind a controller, in drive-number order: the disks of the
// SCSI disk driver ("sd*" with a SCSI device behind them), which is how the
// kernel presents the ATA disks of a SATA controller. Nothing else can be a
// PXR58N's drive: virtio, NVMe, MMC, loop, zram, md, device-mapper, nbd, Xen
// disks, partitions and optical drives are never listed.
std::vector<std::string> ListWholeDisks(const std::string &sysBlock = "/sys/block");

// What sysfs tells of the whole disk in directory `diskDir`
// (/sys/block/NAME): its serial number or world-wide name, its capacity and
// its partitions.
DriveFacts SysfsFacts(const std::string &diskDir);

// What libblkid, the library udev and mount use, finds written on the disk
// or image open as `fd` (`size` bytes; 0: all of it): a file system, RAID or
// volume-manager member, encrypted volume or swap area on the disk itself.
DiskContents ProbeContents(int fd, uint64_t size);

class LinuxDrive : public Drive {
public:
    // Opens a block device (or, for tests, a regular file) by path for
    // reading; null when it cannot be opened or its logical block is not 512
    // bytes. Write access opens the path again for writing and takes an
    // exclusive flock on it, the convention for programs that change a block
    // device (udev leaves a locked disk alone). `blockDevice`, when given, says what the path was when it was
    // last opened, so that the check that fits is made first (one system call
    // when it still is), and is set to what it is now.
    static std::unique_ptr<LinuxDrive> openPath(const std::string &path, bool *blockDevice = nullptr);
    ~LinuxDrive() override;

    bool read(uint64_t offset, void *buffer, size_t length) override;
    bool write(uint64_t offset, const void *buffer, size_t length) override;
    bool identify(uint8_t data[kIdentifySize]) override;

    // Whether reads bypass the page cache with O_DIRECT (else they drop the
    // cached pages before every read).
    bool direct() const { return direct_; }

    bool openForWriting() override;
    void closeForWriting() override;
    // The lock is an exclusive flock on the reading descriptor: it needs no
    // write access, so a look can take it before anything is opened for writing.
    bool lock() override;
    bool tryLock() override;
    void unlock() override;
    // fdatasync on the writing descriptor (the reading one when none is
    // open), which has the kernel send the disk a cache flush.
    bool flush() override;
    // Probed with libblkid on a read-only descriptor of its own.
    DiskContents contents() override;

private:
    LinuxDrive(std::string path, int fd, bool direct, bool blockDevice);
    bool transfer(bool toDevice, uint64_t offset, void *buffer, size_t length);

    std::string path_;
    int fd_;        // for reading
    int writeFd_ = -1;
    bool direct_;
    bool blockDevice_;
};

// Drive numbers are the whole disks of the last look, in kernel name order.
// A look (refreshDrives, or the first open) reads procDir/partitions, one
// system call, and walks sysBlock again only when that has changed since the
// last look (or cannot be read), so that the opens between two looks cost
// nothing beyond the open itself.
class LinuxBackend : public Backend {
public:
    // sysBlock is the block directory of a sysfs tree (normally /sys/block);
    // its parent is taken as the sysfs root. procDir is the proc tree the
    // running system's mounts and partitions are read from.
    explicit LinuxBackend(std::string sysBlock = "/sys/block", std::string devDir = "/dev",
                          std::string procDir = "/proc");
    ~LinuxBackend() override;
    LinuxBackend(const LinuxBackend &) = delete;
    LinuxBackend &operator=(const LinuxBackend &) = delete;

    std::unique_ptr<Drive> open(int number) override;
    // True when the running system uses the disk: it holds the root file
    // system, another mounted file system, an active swap partition, or a
    // member of a device that does.
    bool holdsRunningSystem(int number) override;
    std::string useOf(int number) override;
    void refreshDrives() override;
    DriveFacts facts(int number) override;

private:
    struct Disk {
        std::string name;         // as in /sys/block
        std::string path;         // its device node
        bool blockDevice = true;  // what the node was when last opened
    };

    // The /sys/block name of drive `number`; empty when there is none.
    std::string diskName(int number) const;
    // The look itself; the caller holds mutex_.
    void look() const;
    bool partitionsChanged() const;
    // The sysfs root: the parent of sysBlock_.
    std::string sysRoot() const;

    std::string sysBlock_;
    std::string devDir_;
    std::string procDir_;

    mutable std::mutex mutex_;
    mutable bool looked_ = false;
    mutable std::vector<Disk> disks_;
    mutable int partitionsFd_ = -1;
    mutable std::string partitions_;  // procDir/partitions at the last look
};

}  // namespace osdrive
