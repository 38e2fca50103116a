#include "sectorjournal.h"

#include "bytes.h"
#include "devicelock.h"
#include "drivekeys.h"
#include "transport.h"
#include "wholefile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace sectorguard;

namespace {

// The journal: a magic, the record count, the records, and a checksum of
// all before it. A record is the drive's two identities (IDENTIFY's, the
// system's; either may be unknown), the command LBA and the sector as it was.
// Journals of the earlier format (magic ...L2) have one identity a record,
// and are still read, so that an upgrade puts back what they hold.
constexpr char kJournalMagic[8] = {'D', 'V', 'S', 'J', 'R', 'N', 'L', '3'};
constexpr char kSingleNameJournalMagic[8] = {'D', 'V', 'S', 'J', 'R', 'N', 'L', '2'};
constexpr size_t kNameSize = sizeof(DriveName);
constexpr size_t kRecordSize = 2 * kNameSize + 4 + kSectorSize;
constexpr size_t kSingleNameRecordSize = kNameSize + 4 + kSectorSize;
static_assert(kNameSize == 256, "the journal's identity field");

uint32_t fnv1a(const uint8_t *bytes, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// Writes `records` as the journal: a new file, flushed, renamed over the old
// one, and its folder flushed so that the rename survives a power loss.
// False with the reason in `why`.
bool writeJournal(const std::vector<SectorRecord> &records, std::string *why)
{
    SectorBook &b = book();
    std::vector<uint8_t> file(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
    uint8_t word[4];
    PutLe32(word, static_cast<uint32_t>(records.size()));
    file.insert(file.end(), word, word + 4);
    for (const SectorRecord &r : records) {
        for (const DriveName *name : {&r.key.identify, &r.key.kernel}) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(name);
            file.insert(file.end(), bytes, bytes + kNameSize);
        }
        PutLe32(word, r.lba);
        file.insert(file.end(), word, word + 4);
        file.insert(file.end(), r.bytes, r.bytes + kSectorSize);
    }
    PutLe32(word, fnv1a(file.data(), file.size()));
    file.insert(file.end(), word, word + 4);

    FileFailure failure;
    if (ReplaceFileWhole(b.journal, file.data(), file.size(), 0600, true, &failure, &b.flushes))
        return true;
    *why = failure.describe();
    return false;
}

enum class JournalState {
    Read,        // its records are read (none when there is no journal)
    Damaged,     // it was read, and is no journal of ours
    Unreadable,  // it cannot be opened or read (permissions, an I/O error)
};

// The records of the journal file at `path`; with Unreadable, why in `error`.
JournalState readJournal(const std::string &path, std::vector<SectorRecord> *records, int *error)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return JournalState::Read;  // none there
    if (fd < 0) {
        *error = errno;
        return JournalState::Unreadable;
    }
    std::vector<uint8_t> file;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        ::close(fd);
        return JournalState::Unreadable;
    }
    bool regular = S_ISREG(st.st_mode);
    uint8_t chunk[4096];
    for (ssize_t n; regular && (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            ::close(fd);
            return JournalState::Unreadable;
        }
        if (file.size() > (1u << 20)) {
            regular = false;
            break;
        }
        file.insert(file.end(), chunk, chunk + n);
    }
    ::close(fd);
    const size_t fixed = sizeof kJournalMagic + 4 + 4;
    if (!regular || file.size() < fixed ||
        GetLe32(file.data() + file.size() - 4) != fnv1a(file.data(), file.size() - 4))
        return JournalState::Damaged;
    const bool single = std::memcmp(file.data(), kSingleNameJournalMagic, sizeof kJournalMagic) == 0;
    if (!single && std::memcmp(file.data(), kJournalMagic, sizeof kJournalMagic) != 0)
        return JournalState::Damaged;
    const size_t recordSize = single ? kSingleNameRecordSize : kRecordSize;
    const uint32_t count = GetLe32(file.data() + sizeof kJournalMagic);
    if (file.size() != fixed + static_cast<uint64_t>(count) * recordSize)
        return JournalState::Damaged;
    const uint8_t *at = file.data() + sizeof kJournalMagic + 4;
    for (uint32_t i = 0; i < count; ++i, at += recordSize) {
        SectorRecord r{};
        DriveName first{};
        std::memcpy(&first, at, kNameSize);
        if (!single)
            std::memcpy(&r.key.kernel, at + kNameSize, kNameSize);
        else if (first.kind == DriveName::kKernel)
            std::swap(first, r.key.kernel);
        r.key.identify = first;
        // An identity of a kind this program does not know names no drive.
        if (r.key.identify.kind != 0 && r.key.identify.kind != DriveName::kIdentify)
            r.key.identify = DriveName{};
        if (r.key.kernel.kind != 0 && r.key.kernel.kind != DriveName::kKernel)
            r.key.kernel = DriveName{};
        r.lba = GetLe32(at + recordSize - kSectorSize - 4);
        std::memcpy(r.bytes, at + recordSize - kSectorSize, kSectorSize);
        records->push_back(r);
    }
    return JournalState::Read;
}

}  // namespace

namespace sectorguard {

bool changeJournal(const std::vector<SectorRecord> &add, const std::vector<SectorRecord> &remove, std::string *why)
{
    const std::string &path = book().journal;
    const FolderLock lock(path);
    if (!lock.held()) {
        *why = lock.failure().describe();
        return false;
    }
    std::vector<SectorRecord> records;
    int error = 0;
    switch (readJournal(path, &records, &error)) {
    case JournalState::Damaged:
        *why = "it is damaged";
        return false;
    case JournalState::Unreadable:
        *why = "cannot read it: " + FileProblem(error);
        return false;
    case JournalState::Read:
        break;
    }
    const size_t before = records.size();
    for (const SectorRecord &gone : remove)
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const SectorRecord &r) { return sameRecord(r, gone); }),
                      records.end());
    bool changed = records.size() != before;
    for (const SectorRecord &r : add)
        if (std::none_of(records.begin(), records.end(), [&](const SectorRecord &o) { return sameRecord(o, r); })) {
            records.push_back(r);
            changed = true;
        }
    if (!changed)
        return true;
    if (!records.empty())
        return writeJournal(records, why);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    *why = "cannot remove it: " + FileProblem(errno);
    return false;
}

}  // namespace sectorguard

namespace {

// The name of the user with id `uid`, as the password database has it.
std::string userName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "the user with id " + std::to_string(uid);
}

// What a journal that cannot be read stops, and what to do about it.
std::string unreadableJournal(const std::string &path, int error)
{
    std::string text = "The sector journal " + path + " cannot be read (" + FileProblem(error) +
                       "): it is left as it is, and no drive is woken";
    struct stat st {};
    if ((error == EACCES || error == EPERM) && ::stat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        return text + ". Start the program as " + userName(st.st_uid) +
               ", who owns the journal, so that the sectors it holds are put back";
    return text + " while it cannot be read";
}

// Takes over the records of the journal there is: they are kept until
// written back.
void takeOver(const std::vector<SectorRecord> &records)
{
    SectorBook &b = book();
    for (const SectorRecord &r : records) {
        const bool known = std::any_of(b.kept.begin(), b.kept.end(), [&](const SectorRecord &k) {
            return k.key == r.key && k.lba == r.lba;
        });
        if (!known)
            b.kept.push_back(r);
    }
}

}  // namespace

void SetSectorJournal(const std::string &path)
{
    DeviceLayerLock hold;
    SectorBook &b = book();
    b.journal = path;
    b.journalUnusable = false;
    b.memoryFileSystem.clear();
    b.added.clear();
    if (path.empty())
        return;
    std::vector<SectorRecord> records;
    int error = 0;
    JournalState state = readJournal(path, &records, &error);
    if (state == JournalState::Damaged) {
        // Moved aside under the lock every copy takes around a change,
        // when it is still damaged then.
        const FolderLock lock(path);
        records.clear();
        state = lock.held() ? readJournal(path, &records, &error) : JournalState::Damaged;
        if (state == JournalState::Damaged) {
            // Kept for whoever wants to look at it; a fresh journal takes its place.
            const std::string aside = path + ".damaged";
            const bool moved =
                lock.held() && ::access(aside.c_str(), F_OK) != 0 && ::rename(path.c_str(), aside.c_str()) == 0;
            b.journalUnusable = !moved;
            std::fprintf(stderr, "The sector journal %s is damaged; %s\n", path.c_str(),
                         moved ? ("it is kept as " + aside + " and nothing in it is put back").c_str()
                               : "it is left as it is, and no drive is woken until it is moved away");
        }
    }
    if (state == JournalState::Unreadable) {
        // Another user's (root's, after a start with sudo), or one the disk
        // cannot give back now: what it holds is not this copy's to judge.
        // Nothing is woken while it cannot be read, so that nothing is
        // written over that only it could put back.
        std::fprintf(stderr, "%s\n", unreadableJournal(path, error).c_str());
        b.told.insert(kJournalFailure);
    }
    if (state == JournalState::Read)
        takeOver(records);
    // A journal kept in memory is gone after a restart of the machine, and
    // with it what it covers: its records are put back, but no new one is made.
    b.memoryFileSystem = MemoryFileSystemOf(FolderOf(path));
    if (!b.memoryFileSystem.empty()) {
        std::fprintf(stderr,
                     "The sector journal %s lies on a file system kept in memory (%s), which a restart of the "
                     "machine empties: no drive is woken, since a sector written over could not be put back after "
                     "a crash. Run the program from a folder on a disk\n",
                     path.c_str(), b.memoryFileSystem.c_str());
        b.told.insert(kJournalFailure);
    }
}

long SectorJournalFlushes()
{
    DeviceLayerLock hold;
    return book().flushes;
}

