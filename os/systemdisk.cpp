#include "systemdisk.h"

#include "pathnames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkHops = 40;
constexpr size_t kSectorSize = 512;
constexpr size_t kSignatureAt = 440;

struct Mount {
    std::string fsType;
    std::string source;
    std::string devNumber;  // "MAJ:MIN" as the kernel reports it for the mount
    std::string mountPoint;
};

using ospath::BaseName;
using ospath::Exists;
using ospath::StartsWith;

std::string dirName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string realPath(const std::string &path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mounts that this process sees, in the order listed; malformed lines
// are passed over.
std::vector<Mount> readMounts(const std::string &mountinfo)
{
    std::ifstream in(mountinfo);
    std::vector<Mount> mounts;
    for (std::string line; std::getline(in, line);) {
        // id parent maj:min root mount-point options [optional...] - fstype source super-options
        std::istringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;)
            f.push_back(w);
        size_t sep = 6;
        while (sep < f.size() && f[sep] != "-")
            ++sep;
        if (sep + 2 >= f.size())
            continue;
        mounts.push_back({f[sep + 1], unescape(f[sep + 2]), f[2], unescape(f[4])});
    }
    return mounts;
}

// The mount of "/" that this process sees: the last one listed, as later
// mounts cover earlier ones.
bool findRootMount(const std::string &mountinfo, Mount *out)
{
    bool found = false;
    for (const Mount &m : readMounts(mountinfo))
        if (m.mountPoint == "/") {
            *out = m;
            found = true;
        }
    return found;
}

// The devices of the active swap areas, as /proc/swaps names them (swap
// files are skipped: the file system that holds them is mounted).
std::vector<std::string> readSwapDevices(const std::string &swaps)
{
    std::ifstream in(swaps);
    std::vector<std::string> devices;
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        // Filename Type Size Used Priority
        std::istringstream words(line);
        std::string name, type;
        if (words >> name >> type && type == "partition")
            devices.push_back(unescape(name));
    }
    return devices;
}

// Follows the symbolic links of a device path inside devRoot (so a prepared
// tree resolves like the real /dev). Empty when a link leaves the device
// tree or the links loop.
std::string followDevLinks(std::string path, const std::string &devRoot)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return std::string();
        const std::string link(target, static_cast<size_t>(n));
        if (link[0] != '/')
            path = dirName(path) + "/" + link;
        else if (StartsWith(link, "/dev/"))
            path = devRoot + link.substr(4);
        else if (devRoot == "/dev")
            path = link;
        else
            return std::string();
    }
    return std::string();
}

class BlockTree {
public:
    explicit BlockTree(const std::string &sysRoot) : sysRoot_(sysRoot) {}

    std::string entry(const std::string &name) const { return sysRoot_ + "/class/block/" + name; }

    bool known(const std::string &name) const
    {
        return !name.empty() && name != "." && name != ".." && Exists(entry(name));
    }

    // The kernel name of the block device numbered "MAJ:MIN"; empty when none.
    std::string nameOfNumber(const std::string &devNumber) const
    {
        if (devNumber.empty() || devNumber.find('/') != std::string::npos)
            return std::string();
        const std::string name = BaseName(realPath(sysRoot_ + "/dev/block/" + devNumber));
        return known(name) ? name : std::string();
    }

    // The block device named by a device path ("/dev/sda2", "/dev/mapper/x");
    // empty when it names none.
    std::string nameOfPath(const std::string &source, const std::string &devRoot) const
    {
        if (!StartsWith(source, "/dev/"))
            return std::string();
        const std::string node = followDevLinks(devRoot + source.substr(4), devRoot);
        if (known(BaseName(node)))
            return BaseName(node);
        struct stat st {};
        if (!node.empty() && ::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return nameOfNumber(std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        return std::string();
    }

    // The block device a file system is mounted from, by its mount source;
    // the device number is the last resort, for sources such as "/dev/root"
    // that name no node. (A file system without a device of its own, btrfs
    // or overlay, reports a number that names no block device.)
    std::string nameOfMount(const Mount &mount, const std::string &devRoot) const
    {
        const std::string name = nameOfPath(mount.source, devRoot);
        return name.empty() ? nameOfNumber(mount.devNumber) : name;
    }

    // The whole disks beneath a mounted file system, added to `disks`.
    void descendMount(const Mount &mount, const std::string &devRoot, std::set<std::string> &seen,
                      std::vector<std::string> &disks) const
    {
        const std::string name = nameOfMount(mount, devRoot);
        if (name.empty())
            return;
        const auto top = mount.fsType == "btrfs" ? btrfsDevices(name) : std::vector<std::string>{name};
        for (const std::string &device : top)
            descend(device, seen, disks);
    }

    // A multi-device btrfs file system shows one of its devices as the mount
    // source; all of them hold the system.
    std::vector<std::string> btrfsDevices(const std::string &name) const
    {
        const std::string base = sysRoot_ + "/fs/btrfs";
        for (const std::string &fs : DirectoryEntries(base)) {
            const auto devices = DirectoryEntries(base + "/" + fs + "/devices");
            if (std::find(devices.begin(), devices.end(), name) != devices.end())
                return devices;
        }
        return {name};
    }

    // Walks from `name` down to the whole disks beneath it: a partition to
    // its disk, a stacked device (dm, md) through its slaves.
    void descend(const std::string &name, std::set<std::string> &seen, std::vector<std::string> &disks) const
    {
        if (!known(name) || !seen.insert(name).second)
            return;  // unknown, or met before (a cycle or a shared lower device)
        const std::string self = entry(name);
        if (Exists(self + "/partition")) {
            // sysfs keeps a partition inside its disk's directory.
            descend(BaseName(dirName(realPath(self))), seen, disks);
            return;
        }
        const auto lower = DirectoryEntries(self + "/slaves");
        if (lower.empty()) {
            disks.push_back(name);
            return;
        }
        for (const std::string &slave : lower)
            descend(slave, seen, disks);
    }

private:
    std::string sysRoot_;
};

// The nonzero MBR disk signature of the disk at `path`.
bool readSignature(const std::string &path, DiskSignature *out)
{
    // Non-blocking so that a FIFO planted in the tree cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    uint8_t sector[kSectorSize];
    struct stat st {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        do
            n = ::pread(fd, sector, sizeof sector, 0);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof sector))
        return false;
    std::copy(sector + kSignatureAt, sector + kSignatureAt + out->size(), out->begin());
    return std::any_of(out->begin(), out->end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SystemWholeDisks(const std::string &procRoot, const std::string &sysRoot,
                                          const std::string &devRoot)
{
    Mount root;
    if (!findRootMount(procRoot + "/self/mountinfo", &root))
        return {};
    const BlockTree tree(sysRoot);
    std::set<std::string> seen;
    std::vector<std::string> disks;
    tree.descendMount(root, devRoot, seen, disks);
    return disks;
}

std::vector<DiskUse> DiskUses(const std::string &procRoot, const std::string &sysRoot, const std::string &devRoot)
{
    std::vector<DiskUse> uses;
    std::set<std::string> listed;
    // The whole disks beneath `found` (new since `from`) get `why`.
    auto note = [&](const std::vector<std::string> &found, size_t from, const std::string &why) {
        for (size_t k = from; k < found.size(); ++k)
            if (listed.insert(found[k]).second)
                uses.push_back({found[k], why});
    };
    auto mountedWhy = [&](const Mount &m, const BlockTree &tree) {
        const std::string source = StartsWith(m.source, "/dev/") ? m.source : "/dev/" + tree.nameOfMount(m, devRoot);
        return source + " is mounted on " + m.mountPoint;
    };
    const BlockTree tree(sysRoot);
    std::vector<std::string> found;
    // The root's disks first, then those of every other mount and swap area.
    Mount root;
    if (findRootMount(procRoot + "/self/mountinfo", &root)) {
        std::set<std::string> seen;
        tree.descendMount(root, devRoot, seen, found);
        note(found, 0, mountedWhy(root, tree));
    }
    std::set<std::string> seen;
    for (const Mount &mount : readMounts(procRoot + "/self/mountinfo")) {
        const size_t from = found.size();
        tree.descendMount(mount, devRoot, seen, found);
        note(found, from, mountedWhy(mount, tree));
    }
    for (const std::string &swap : readSwapDevices(procRoot + "/swaps")) {
        const size_t from = found.size();
        tree.descend(tree.nameOfPath(swap, devRoot), seen, found);
        note(found, from, swap + " is an active swap area");
    }
    // Devices that another one is built on (md, device-mapper, bcache),
    // whatever becomes of the upper one: the disk, or one of its partitions.
    const std::string block = sysRoot + "/block";
    for (const std::string &name : DirectoryEntries(block)) {
        std::string member = name;
        auto holders = DirectoryEntries(block + "/" + name + "/holders");
        for (const std::string &part : DirectoryEntries(block + "/" + name)) {
            if (!holders.empty())
                break;
            if (part.compare(0, name.size(), name) == 0) {
                holders = DirectoryEntries(block + "/" + name + "/" + part + "/holders");
                member = part;
            }
        }
        if (holders.empty())
            continue;
        const size_t from = found.size();
        tree.descend(name, seen, found);
        note(found, from, "/dev/" + member + " is a member of " + holders.front());
    }
    return uses;
}

std::vector<std::string> InUseWholeDisks(const std::string &procRoot, const std::string &sysRoot,
                                         const std::string &devRoot)
{
    std::vector<std::string> disks;
    for (const DiskUse &use : DiskUses(procRoot, sysRoot, devRoot))
        disks.push_back(use.disk);
    return disks;
}

std::vector<DiskSignature> SystemDiskSignatures(const std::string &procRoot, const std::string &sysRoot,
                                                const std::string &devRoot)
{
    std::vector<DiskSignature> signatures;
    for (const std::string &disk : SystemWholeDisks(procRoot, sysRoot, devRoot)) {
        DiskSignature signature{};
        if (readSignature(devRoot + "/" + disk, &signature))
            signatures.push_back(signature);
    }
    return signatures;
}

bool GetSystemDriveMountInfo(uint8_t signature[4], const std::string &procRoot, const std::string &sysRoot,
                             const std::string &devRoot)
{
    if (!signature)
        return false;
    const auto signatures = SystemDiskSignatures(procRoot, sysRoot, devRoot);
    if (signatures.empty())
        return false;
    std::copy(signatures.front().begin(), signatures.front().end(), signature);
    return true;
}
