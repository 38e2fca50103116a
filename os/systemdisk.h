// Which disks the running system lives on.
//
// The root file system is followed from its mount source down through
// partitions, device-mapper (LVM, dm-crypt, multipath) and md RAID to the
// whole disks beneath it. The roots are parameters so that the lookup can be
// run against a prepared tree instead of the machine's own /proc, /sys, /dev.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The names in a directory but "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string &dir);

// The whole-disk block device names ("sda", "nvme0n1") that hold the root
// file system, in the order found, without repeats. Empty when the root is
// not on a block device (overlay, tmpfs, network) or cannot be resolved; what
// could be resolved when part of the stack is missing.
std::vector<std::string> SystemWholeDisks(const std::string &procRoot = "/proc",
                                          const std::string &sysRoot = "/sys",
                                          const std::string &devRoot = "/dev");

// The whole-disk block device names that the running system uses: those
// beneath the root file system (first, as SystemWholeDisks gives them), any
// other mounted file system and any active swap partition, followed through
// partitions and stacked devices as for the root, and any disk that another
// device is built on (its own or a partition's "holders": md, device-mapper).
// Rewriting any of them under the running kernel would corrupt what it holds.
std::vector<std::string> InUseWholeDisks(const std::string &procRoot = "/proc",
                                         const std::string &sysRoot = "/sys",
                                         const std::string &devRoot = "/dev");

// A whole disk the running system uses, and how, in words: the first use
// found ("/dev/sdb1 is mounted on /home", "/dev/sdb2 is an active swap
// area", "/dev/sdc is a member of md0").
struct DiskUse {
    std::string disk;
    std::string why;
};

// The disks of InUseWholeDisks, in the same order, each with how it is used.
std::vector<DiskUse> DiskUses(const std::string &procRoot = "/proc", const std::string &sysRoot = "/sys",
                              const std::string &devRoot = "/dev");

using DiskSignature = std::array<uint8_t, 4>;

// The MBR disk signatures (bytes 440-443 of sector 0) of the system's whole
// disks, read from devRoot/NAME. Disks whose signature is zero (GPT disks,
// usually) or whose sector 0 cannot be read give none: a zero signature
// would match every disk that has none.
std::vector<DiskSignature> SystemDiskSignatures(const std::string &procRoot = "/proc",
                                                const std::string &sysRoot = "/sys",
                                                const std::string &devRoot = "/dev");

// True with the first of SystemDiskSignatures in `signature`; false, and
// `signature` untouched, when there is none.
bool GetSystemDriveMountInfo(uint8_t signature[4], const std::string &procRoot = "/proc",
                             const std::string &sysRoot = "/sys", const std::string &devRoot = "/dev");
