/*
 * Keeps one process-wide backend, chosen on first use, and passes calls to it, first checking a
 * drive number against kMaxDrives. For each open drive it also counts the users of the lock, so
 * that hold() and nested exchanges share one lock, which goes when the last of them ends. Those
 * counts are plain members without a mutex, so calls that change them on one drive must not
 * overlap.
 */
#include "osdrive.h"

#include "linuxdrive.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace osdrive {

namespace {

std::mutex backendMutex;
std::shared_ptr<Backend> current;
RigFactory rigFactory = nullptr;

// A backend without drives.
class NoDrives : public Backend {
public:
    std::unique_ptr<Drive> open(int) override { return nullptr; }
};

std::shared_ptr<Backend> chooseDefault()
{
    const char *rig = std::getenv("DUOVAULT_RIG");
    if (!rig || !*rig)
        return std::make_shared<LinuxBackend>();
    // Asked for a rig: never fall back to the machine's own disks.
    if (rigFactory)
        if (auto b = rigFactory(rig))
            return b;
    std::fprintf(stderr, "DUOVAULT_RIG: cannot use the rig at %s; no drives are served\n", rig);
    return std::make_shared<NoDrives>();
}

// Returns a shared copy, so the caller's backend outlives a setBackend made once backendMutex is
// released. chooseDefault runs under that mutex, so a rig factory must not call functions here
// that take it.
std::shared_ptr<Backend> currentBackend()
{
    std::lock_guard<std::mutex> hold(backendMutex);
    if (!current)
        current = chooseDefault();
    return current;
}

}  // namespace

bool Drive::hold()
{
    if (held_)
        return true;
    // With lockUsers_ above 0 an exchange already has the lock, and the hold is only counted.
    if (lockUsers_ == 0 && !tryLock())
        return false;
    ++lockUsers_;
    held_ = true;
    return true;
}

void Drive::release()
{
    if (!held_)
        return;
    held_ = false;
    letGoOfLock();
}

bool Drive::beginWrites()
{
    if (writers_ == 0) {
        // The lock first, on the reading descriptor: the disk is never open
        // for writing while another program holds it.
        if (lockUsers_ == 0 && !lock())
            return false;
        // Counted before the open, so that a failed open can give it back through letGoOfLock,
        // which unlocks only when no hold() remains.
        ++lockUsers_;
        if (!writeAccess_ && !openForWriting()) {
            letGoOfLock();
            return false;
        }
        writeAccess_ = true;
    }
    ++writers_;
    return true;
}

void Drive::endWrites()
{
    // After hold() and beginWrites(), lockUsers_ is 2; this call makes it 1, so the lock and the
    // write access both stay until release() brings it to 0.
    if (writers_ == 0 || --writers_ > 0)
        return;
    letGoOfLock();
}

void Drive::letGoOfLock()
{
    if (--lockUsers_ > 0)
        return;
    closeUnlessKept();
    unlock();
}

void Drive::closeUnlessKept()
{
    if (writeAccess_ && writers_ == 0 && lockUsers_ == 0 && !keepWriteAccess_) {
        closeForWriting();
        writeAccess_ = false;
    }
}

DiskContents Drive::contents()
{
    // A record with probed set and no type means looked at and found empty; a default record would
    // mean the look failed.
    DiskContents nothing;
    nothing.probed = true;
    return nothing;
}

std::string DiskContents::describe() const
{
    if (type.empty())
        return std::string();
    if (usage == "filesystem")
        return "a file system (" + type + ")";
    if (usage == "raid")
        return "a RAID or volume-manager member (" + type + ")";
    if (usage == "crypto")
        return "an encrypted volume (" + type + ")";
    return "a " + type + " signature";
}

bool Backend::holdsRunningSystem(int)
{
    return false;
}

std::string Backend::useOf(int number)
{
    return holdsRunningSystem(number) ? "it holds the running system" : std::string();
}

DriveFacts Backend::facts(int)
{
    return DriveFacts{};
}

void Backend::refreshDrives() {}

Backend &backend()
{
    return *currentBackend();
}

// A null replacement makes the next use choose the default again.
void setBackend(std::shared_ptr<Backend> replacement)
{
    std::lock_guard<std::mutex> hold(backendMutex);
    current = std::move(replacement);
}

// Matters only to a later choice: a backend already in use stays.
void setRigFactory(RigFactory factory)
{
    std::lock_guard<std::mutex> hold(backendMutex);
    rigFactory = factory;
}

std::unique_ptr<Drive> OpenPhysicalDrive(int number)
{
    if (number < 0 || number >= kMaxDrives)
        return nullptr;
    auto keep = currentBackend();
    return keep->open(number);
}

bool DriveHoldsRunningSystem(int number)
{
    if (number < 0 || number >= kMaxDrives)
        return false;
    auto keep = currentBackend();
    return keep->holdsRunningSystem(number);
}

DriveFacts FactsOfDrive(int number)
{
    if (number < 0 || number >= kMaxDrives)
        return DriveFacts{};
    auto keep = currentBackend();
    return keep->facts(number);
}

std::string UseOfDrive(int number)
{
    if (number < 0 || number >= kMaxDrives)
        return std::string();
    auto keep = currentBackend();
    return keep->useOf(number);
}

std::string DriveLabel(int number)
{
    const std::string drive = "drive " + std::to_string(number);
    const std::string node = FactsOfDrive(number).node;
    return node.empty() ? drive : node + " (" + drive + ")";
}

void RefreshDrives()
{
    auto keep = currentBackend();
    keep->refreshDrives();
}

const std::string &DevicePath(int number)
{
    static const std::array<std::string, kMaxDrives> paths = [] {
        std::array<std::string, kMaxDrives> made;
        for (int n = 0; n < kMaxDrives; ++n)
            made[n] = "\\\\.\\PhysicalDrive" + std::to_string(n);
        return made;
    }();
    // Shared by all numbers out of range; DriveNumberOfPath turns it into -1, as '?' is no digit.
    static const std::string none = "\\\\.\\PhysicalDrive?";
    return number >= 0 && number < kMaxDrives ? paths[number] : none;
}

int DriveNumberOfPath(const char *path)
{
    static const char prefix[] = "\\\\.\\PhysicalDrive";
    const size_t n = sizeof prefix - 1;
    if (!path || std::strncmp(path, prefix, n) != 0)
        return -1;
    const char *digits = path + n;
    // Two digits at most keep the sum from overflowing: "15" gives 1 * 10 + 5 = 15, while "16"
    // passes here and is refused by the final range check.
    if (!*digits || std::strlen(digits) > 2)
        return -1;
    int number = 0;
    for (const char *p = digits; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        number = number * 10 + (*p - '0');
    }
    return number < kMaxDrives ? number : -1;
}

}  // namespace osdrive
