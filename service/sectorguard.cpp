#include "sectorguard.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "guards.h"
#include "osdrive.h"
#include "queries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kNsig = 65;

std::atomic<int> windows{0};
std::atomic<int> heldSignal{0};
struct sigaction previous[kNsig];
std::once_flag installOnce;

// Delivers `sig` as it would have been delivered without us.
void deliver(int sig)
{
    const struct sigaction &prev = previous[sig];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            siginfo_t info{};
            info.si_signo = sig;
            prev.sa_sigaction(sig, &info, nullptr);
        }
        return;
    }
    if (prev.sa_handler == SIG_IGN)
        return;
    if (prev.sa_handler == SIG_DFL) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    prev.sa_handler(sig);
}

void deliverHeld()
{
    if (const int sig = heldSignal.exchange(0))
        deliver(sig);
}

extern "C" void holdSignal(int sig)
{
    heldSignal.store(sig);
    if (windows.load() == 0)
        deliverHeld();
}

void install()
{
    for (int sig : kHeldSignals) {
        struct sigaction act {};
        act.sa_handler = holdSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, &previous[sig]);
    }
}

}  // namespace

SignalHoldWindow::SignalHoldWindow()
{
    std::call_once(installOnce, install);
    windows.fetch_add(1);
}

SignalHoldWindow::~SignalHoldWindow()
{
    if (windows.fetch_sub(1) == 1)
        deliverHeld();
}

// ---- sectors out and kept ---------------------------------------------------------
//
// Everything below runs under the device-layer lock (every caller is a
// device-layer operation); the lock is taken again here for the functions
// that tests and start-up call directly.

namespace {

struct SectorRecord {
    uint8_t identity[60];  // the drive's IDENTIFY model and serial
    uint32_t lba;
    uint8_t bytes[kSectorSize];
};

struct SectorBook {
    std::map<int, SectorRecord> out;  // saved by a live SavedCommandSector, by its entry number
    std::vector<SectorRecord> kept;   // could not be written back yet
    int nextEntry = 0;
    std::string journal;
};

SectorBook &book()
{
    static SectorBook b;
    return b;
}

constexpr char kJournalMagic[8] = {'D', 'V', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kRecordSize = 60 + 4 + kSectorSize;

uint32_t fnv1a(const uint8_t *bytes, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

bool writeAll(int fd, const uint8_t *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0)
            return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Brings the journal file in line with the book: every sector out or kept,
// written to a new file that is flushed to the disk and then renamed over the
// old one; no file when there is nothing to put back.
void writeJournal()
{
    SectorBook &b = book();
    if (b.journal.empty())
        return;
    std::vector<const SectorRecord *> records;
    for (const auto &entry : b.out)
        records.push_back(&entry.second);
    for (const SectorRecord &r : b.kept)
        records.push_back(&r);
    if (records.empty()) {
        if (::unlink(b.journal.c_str()) != 0 && errno != ENOENT)
            std::fprintf(stderr, "Cannot remove the sector journal %s\n", b.journal.c_str());
        return;
    }
    std::vector<uint8_t> file(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
    uint8_t word[4];
    PutLe32(word, static_cast<uint32_t>(records.size()));
    file.insert(file.end(), word, word + 4);
    for (const SectorRecord *r : records) {
        file.insert(file.end(), r->identity, r->identity + 60);
        PutLe32(word, r->lba);
        file.insert(file.end(), word, word + 4);
        file.insert(file.end(), r->bytes, r->bytes + kSectorSize);
    }
    PutLe32(word, fnv1a(file.data(), file.size()));
    file.insert(file.end(), word, word + 4);

    const std::string temporary = b.journal + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && writeAll(fd, file.data(), file.size()) && ::fsync(fd) == 0;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), b.journal.c_str()) != 0) {
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "Cannot write the sector journal %s\n", b.journal.c_str());
    }
}

// The records of a journal file; none when it is missing or damaged.
std::vector<SectorRecord> readJournal(const std::string &path)
{
    std::vector<SectorRecord> records;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return records;
    std::vector<uint8_t> file;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && file.size() < (1u << 20))
        file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);
    const size_t fixed = sizeof kJournalMagic + 4 + 4;
    if (file.size() < fixed || std::memcmp(file.data(), kJournalMagic, sizeof kJournalMagic) != 0 ||
        GetLe32(file.data() + file.size() - 4) != fnv1a(file.data(), file.size() - 4)) {
        std::fprintf(stderr, "The sector journal %s is damaged; it is left as it is\n", path.c_str());
        return records;
    }
    const uint32_t count = GetLe32(file.data() + sizeof kJournalMagic);
    if (file.size() != fixed + static_cast<uint64_t>(count) * kRecordSize) {
        std::fprintf(stderr, "The sector journal %s is damaged; it is left as it is\n", path.c_str());
        return records;
    }
    const uint8_t *at = file.data() + sizeof kJournalMagic + 4;
    for (uint32_t i = 0; i < count; ++i, at += kRecordSize) {
        SectorRecord r{};
        std::memcpy(r.identity, at, 60);
        r.lba = GetLe32(at + 60);
        std::memcpy(r.bytes, at + 64, kSectorSize);
        records.push_back(r);
    }
    return records;
}

// Writes the kept sectors of the drive with `identity` back through `drive`.
// False when one of them could not be written (it stays kept).
bool putBack(DriveHandle drive, const uint8_t identity[60], bool *changed)
{
    std::vector<SectorRecord> &kept = book().kept;
    bool all = true;
    for (auto it = kept.begin(); it != kept.end();) {
        if (std::memcmp(it->identity, identity, 60) != 0) {
            ++it;
            continue;
        }
        if (WriteSector(drive, static_cast<uint64_t>(it->lba) * kSectorSize, it->bytes, kSectorSize)) {
            it = kept.erase(it);
            *changed = true;
        } else {
            all = false;
            ++it;
        }
    }
    return all;
}

}  // namespace

bool IsOwnSector(const uint8_t *sector)
{
    const uint32_t signature = GetLe32(sector);
    if (signature != guard::kWakeupSignature && signature != guard::kRequestSignature &&
        signature != RequestSignature())
        return false;
    BuildChecksumTable();
    return GetLe32(sector + 508) == ComputeCrc32(sector, 127);
}

void SetSectorJournal(const std::string &path)
{
    DeviceLayerLock hold;
    SectorBook &b = book();
    b.journal = path;
    if (path.empty())
        return;
    for (const SectorRecord &r : readJournal(path)) {
        const bool known = std::any_of(b.kept.begin(), b.kept.end(), [&](const SectorRecord &k) {
            return std::memcmp(k.identity, r.identity, 60) == 0 && k.lba == r.lba;
        });
        if (!known)
            b.kept.push_back(r);
    }
}

int PutBackKeptSectors()
{
    DeviceLayerLock hold;
    SectorBook &b = book();
    bool changed = false;
    for (int n = 0; n < osdrive::kMaxDrives && !b.kept.empty(); ++n) {
        auto drive = osdrive::OpenPhysicalDrive(n);
        uint8_t identity[60];
        if (drive && IdentifyDrive(drive.get(), identity))
            putBack(drive.get(), identity, &changed);
    }
    if (changed)
        writeJournal();
    return static_cast<int>(b.kept.size());
}

int KeptSectorCount()
{
    DeviceLayerLock hold;
    return static_cast<int>(book().kept.size());
}

void ForgetKeptSectors()
{
    DeviceLayerLock hold;
    book() = SectorBook{};
}

// ---- the saved command sector -------------------------------------------------------

SavedCommandSector::SavedCommandSector(DriveHandle drive, int number, uint32_t lba)
    : drive_(drive), number_(number), lba_(lba)
{
    if (!drive_)
        return;
    DeviceLayerLock hold;
    uint8_t identity[60] = {};
    const bool identified = IdentifyDrive(drive_, identity);
    bool changed = false;
    if (identified && !putBack(drive_, identity, &changed)) {
        // What the sector holds now is not the disk's own: leave it alone.
        if (changed)
            writeJournal();
        return;
    }
    saved_ = ReadSector(drive_, offset(), sector_, sizeof sector_);
    // A sector that holds one of our own sectors is what an earlier exchange
    // left there, not the disk's contents: it is put back, but never taken
    // for an original to keep.
    if (saved_ && identified && !IsOwnSector(sector_)) {
        SectorRecord r{};
        std::memcpy(r.identity, identity, 60);
        r.lba = lba_;
        std::memcpy(r.bytes, sector_, kSectorSize);
        entry_ = book().nextEntry++;
        book().out[entry_] = r;
        changed = true;
    }
    if (changed)
        writeJournal();
}

void SavedCommandSector::wake()
{
    if (!saved_)
        return;
    for (int type : {2, 3, 0, 1})
        WriteWakeupSector(drive_, offset(), type);
}

SavedCommandSector::~SavedCommandSector()
{
    if (!saved_)
        return;
    DeviceLayerLock hold;
    SectorBook &b = book();
    const auto out = b.out.find(entry_);
    if (offset() < kLowestWritableOffset || WriteSector(drive_, offset(), sector_, sizeof sector_)) {
        if (out != b.out.end()) {
            b.out.erase(out);
            writeJournal();
        }
        return;
    }
    const std::string path = osdrive::DevicePath(number_);
    if (out == b.out.end()) {
        if (!IsOwnSector(sector_))
            std::fprintf(stderr, "Cannot restore sector %u of %s: its previous contents are lost\n", lba_,
                         path.c_str());
        return;
    }
    b.kept.push_back(out->second);
    b.out.erase(out);
    writeJournal();
    std::fprintf(stderr,
                 "Cannot restore sector %u of %s: it is kept and will be put back when the drive answers again\n",
                 lba_, path.c_str());
}
