// The Linux backend of the OS drive layer: drive numbers are the machine's
// whole-disk block devices, in a stable order.
#pragma once

#include "osdrive.h"

#include <string>
#include <vector>

namespace osdrive {

// The whole-disk block device names under `sysBlock` (normally /sys/block)
// that can stand behind a controller, in drive-number order: no partitions,
// loop, ram, zram, device-mapper, md, optical or floppy devices.
std::vector<std::string> ListWholeDisks(const std::string &sysBlock = "/sys/block");

class LinuxDrive : public Drive {
public:
    // Opens a block device (or, for tests, a regular file) by path; null when
    // it cannot be opened for reading and writing or its logical block is not
    // 512 bytes.
    static std::unique_ptr<LinuxDrive> openPath(const std::string &path);
    ~LinuxDrive() override;

    bool read(uint64_t offset, void *buffer, size_t length) override;
    bool write(uint64_t offset, const void *buffer, size_t length) override;
    bool identify(uint8_t data[kIdentifySize]) override;

    // Whether reads bypass the page cache with O_DIRECT (else they drop the
    // cached pages before every read).
    bool direct() const { return direct_; }

private:
    LinuxDrive(int fd, bool direct, bool blockDevice);
    bool transfer(bool toDevice, uint64_t offset, void *buffer, size_t length);

    int fd_;
    bool direct_;
    bool blockDevice_;
};

class LinuxBackend : public Backend {
public:
    // sysBlock is the block directory of a sysfs tree (normally /sys/block);
    // its parent is taken as the sysfs root. procDir is the proc tree the
    // running system's mounts are read from.
    explicit LinuxBackend(std::string sysBlock = "/sys/block", std::string devDir = "/dev",
                          std::string procDir = "/proc");
    std::unique_ptr<Drive> open(int number) override;
    // True when the running system uses the disk: it holds the root file
    // system, another mounted file system, an active swap partition, or a
    // member of a device that does.
    bool holdsRunningSystem(int number) override;

private:
    // The /sys/block name of drive `number`; empty when there is none.
    std::string diskName(int number) const;

    std::string sysBlock_;
    std::string devDir_;
    std::string procDir_;
};

}  // namespace osdrive
