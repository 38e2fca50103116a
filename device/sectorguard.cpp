#include "sectorguard.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "gpt.h"
#include "guards.h"
#include "identify.h"
#include "osdrive.h"
#include "wholefile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr int kHeldSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kNsig = 65;

std::atomic<int> windows{0};
std::atomic<uint32_t> heldSignals{0};  // a bit for each signal held back
struct sigaction previous[kNsig];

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

// Whether delivering `sig` ends the process: its default action (each held
// signal's is to terminate). An ignored signal, or one with a handler, does
// not: the process goes on after it.
bool endsProcess(int sig)
{
    const struct sigaction &prev = previous[sig];
    return !(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_DFL;
}

void deliverHeld()
{
    const uint32_t held = heldSignals.exchange(0);
    for (int sig : kHeldSignals)
        if (held & (1u << sig))
            deliver(sig);
}

extern "C" void holdSignal(int sig)
{
    heldSignals.fetch_or(1u << sig);
    if (windows.load() == 0)
        deliverHeld();
}

// Puts holdSignal in front of what the program has set for each held signal
// now, unless it is there already: a disposition set since the last window
// (a handler, or SIG_IGN) is the one a held signal is delivered by.
void interpose()
{
    for (int sig : kHeldSignals) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == holdSignal))
            continue;
        previous[sig] = now;
        struct sigaction act {};
        act.sa_handler = holdSignal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

}  // namespace

// ---- endings that are not signals ------------------------------------------------------
//
// exit() (Qt's end on a lost display connection, a return from main, any
// other caller's), quick_exit() and std::terminate() on another thread than
// the one waking wait, as an ending signal does, until the wakes under way
// have put their sectors back, flushed and let go; the waking thread then
// stops for good, and the process ends as it was asked to. The waiting is
// hooked in (atexit, at_quick_exit, set_terminate) at the first wake, after
// everything a wake uses exists: exit() runs the hooks and destroys the
// objects made before that in the reverse order, so the wait comes before
// any of them goes. The thread that is waking cannot wait for itself: an
// ending it calls leaves what it has out to the journal, as abort(), a crash,
// _exit() and SIGKILL do.

namespace {

struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;          // a thread is ending the process
    bool wakesUnderWay = false;  // from an operation's first wake to its EndOfWakes
    bool over = false;           // they ended for the ending
};

// Never destroyed: a waking thread stops on it while the process ends.
Ending &ending()
{
    static Ending *e = new Ending;
    return *e;
}

thread_local bool wakingHere = false;  // this thread's operation has wakes under way
thread_local bool endingHere = false;  // this thread is ending the process
std::atomic<std::terminate_handler> previousTerminate{nullptr};

// The waking thread, once the process is ending: nothing of it runs again.
[[noreturn]] void stopForTheEnding(std::unique_lock<std::mutex> &hold)
{
    for (;;)
        ending().changed.wait(hold);
}

void waitForWakes()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    e.begun = true;
    endingHere = true;
    if (!wakingHere)
        e.changed.wait(hold, [&e] { return !e.wakesUnderWay || e.over; });
}

[[noreturn]] void waitForWakesAtTerminate()
{
    waitForWakes();
    if (const std::terminate_handler previous = previousTerminate.load())
        previous();
    std::abort();
}

void hookEndings()
{
    std::atexit(waitForWakes);
    std::at_quick_exit(waitForWakes);
    previousTerminate = std::set_terminate(waitForWakesAtTerminate);
}

// A wake begins on this thread. When the process is ending, the wakes under
// way end (EndOfWakes stops this thread), or, with none, this thread stops
// before anything is written.
void beginWake()
{
    static std::once_flag hooked;
    std::call_once(hooked, hookEndings);
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    if (e.begun && !endingHere) {
        if (!wakingHere)
            stopForTheEnding(hold);
        hold.unlock();
        EndOfWakes();
    }
    e.wakesUnderWay = true;
    wakingHere = true;
}

// A wake's sector is back. When the process is ending, the wakes end here.
void endWake()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    if (e.begun && !endingHere && wakingHere) {
        hold.unlock();
        EndOfWakes();
    }
}

// The wakes under way are over: an ending that waits for them goes on, and
// this thread, when it was waking for that ending, stops.
void wakesOver()
{
    Ending &e = ending();
    std::unique_lock<std::mutex> hold(e.mutex);
    const bool waking = wakingHere;
    wakingHere = false;
    if (!waking)
        return;
    e.wakesUnderWay = false;
    if (e.begun && !endingHere) {
        e.over = true;
        e.changed.notify_all();
        stopForTheEnding(hold);
    }
}

}  // namespace

SignalHoldWindow::SignalHoldWindow()
{
    beginWake();
    if (windows.load() == 0)
        interpose();
    windows.fetch_add(1);
}

SignalHoldWindow::~SignalHoldWindow()
{
    if (windows.fetch_sub(1) != 1)
        return;
    // The sector is back. A signal the process ignores is dropped, and one
    // with a handler is handled: the process goes on, and so do its wakes,
    // with the journal and every lock as they are. Only a signal that ends
    // the process ends the wakes first (every written disk flushed, the
    // locks given back, the journal gone when nothing is kept).
    const uint32_t held = heldSignals.exchange(0);
    int ending = 0;
    for (int sig : kHeldSignals) {
        if (!(held & (1u << sig)))
            continue;
        if (!endsProcess(sig))
            deliver(sig);
        else if (ending == 0)
            ending = sig;
    }
    if (ending != 0) {
        EndOfWakes();
        deliver(ending);
    }
    endWake();
}

// ---- drive keys --------------------------------------------------------------------

bool DriveName::operator==(const DriveName &o) const
{
    return kind == o.kind && sectors == o.sectors && std::memcmp(text, o.text, sizeof text) == 0;
}

namespace {

// The printable characters of `text`, without the spaces around them.
std::string printable(const char *text, size_t n)
{
    std::string t;
    for (size_t i = 0; i < n; ++i)
        if (text[i] >= ' ' && text[i] < 0x7F)
            t += text[i];
    const size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string DriveName::describe() const
{
    std::string t;
    if (kind == kIdentify) {
        // IDENTIFY's serial number keeps the byte order of the ATA words.
        char serial[20];
        for (int i = 0; i < 20; i += 2) {
            serial[i] = text[40 + i + 1];
            serial[i + 1] = text[40 + i];
        }
        const std::string model = printable(text, 40);
        t = (model.empty() ? std::string() : model + ", ") + "serial " + printable(serial, sizeof serial);
    } else {
        t = printable(text, sizeof text);
    }
    return t + ", " + std::to_string(sectors) + " sectors";
}

bool DriveKey::operator==(const DriveKey &o) const
{
    return identify == o.identify && kernel == o.kernel;
}

bool DriveKey::namesSameDrive(const DriveKey &o) const
{
    // IDENTIFY's model and serial come from the disk itself, whatever it is
    // attached through: where both sides know them, they decide. The
    // system's identity changes with the transport (a USB bridge, a SATA
    // port) and is the same for every disk behind some bridges.
    if (identify.kind != 0 && o.identify.kind != 0)
        return identify == o.identify;
    return kernel.kind != 0 && o.kernel.kind != 0 && kernel == o.kernel;
}

bool DriveKey::restsOnSystemIdentity(const DriveKey &o) const
{
    return identify.kind == 0 || o.identify.kind == 0;
}

std::string DriveKey::describe() const
{
    return identify.kind ? identify.describe() : kernel.describe();
}

// ---- the book of kept sectors, and the journal --------------------------------------
//
// Everything below runs under the device-layer lock (every caller is a
// device-layer operation); the lock is taken again here for the functions
// that tests and start-up call directly.

namespace {

struct SectorRecord {
    DriveKey key;
    uint32_t lba;
    uint8_t bytes[kSectorSize];
};

// The record of `t`'s command sector as it was read.
SectorRecord recordOf(const WakeTarget &t)
{
    SectorRecord r{};
    r.key = t.key;
    r.lba = t.lba;
    std::memcpy(r.bytes, t.original, kSectorSize);
    return r;
}

// A drive written by an exchange, whose writes are not known to be on the
// disk yet: the journal covers it until it is flushed.
struct WrittenDrive {
    std::shared_ptr<osdrive::Drive> drive;
    int number;
    SectorRecord record;  // its command sector as it was
    bool journalled;      // the record is the disk's own contents
};

bool sameRecord(const SectorRecord &a, const SectorRecord &b)
{
    return a.key == b.key && a.lba == b.lba && std::memcmp(a.bytes, b.bytes, kSectorSize) == 0;
}

struct SectorBook {
    std::vector<SectorRecord> kept;  // could not be written back yet
    std::string journal;
    bool journalUnusable = false;    // a damaged journal that could not be moved aside
    std::string memoryFileSystem;    // the journal's, when a restart empties it: nothing is woken
    // Records this copy put in the journal for the wakes under way: they go
    // once their sectors are back and flushed.
    std::vector<SectorRecord> added;
    std::set<std::string> told;      // messages already given
    long flushes = 0;
    std::vector<WrittenDrive> unflushed;
    // Drives a look decided may be woken, locked from that look until the
    // operation's wakes are over.
    std::vector<std::shared_ptr<osdrive::Drive>> held;
};

SectorBook &book()
{
    static SectorBook b;
    return b;
}

// Puts `message` on the error stream once per process.
void tellOnce(const std::string &message)
{
    if (book().told.insert(message).second)
        std::fprintf(stderr, "%s\n", message.c_str());
}

// Stands for every "cannot write the journal" message among those told.
constexpr char kJournalFailure[] = "journal failure";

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

// Changes the journal as it is now, under the lock of its folder that every
// copy of the program sharing the folder takes around each change: the
// records in `remove` (ones this copy put back, or let go of for a reason it
// told) go, those in `add` (this copy's) come, and every other copy's stay.
// The file goes when it holds no record of any copy. False with the reason
// in `why`: the journal is then as it was.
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

bool anyKeptFor(const DriveKey &key)
{
    const auto &kept = book().kept;
    return std::any_of(kept.begin(), kept.end(), [&](const SectorRecord &r) { return r.key.namesSameDrive(key); });
}

bool isKept(const SectorRecord &record)
{
    const auto &kept = book().kept;
    return std::any_of(kept.begin(), kept.end(),
                       [&](const SectorRecord &r) { return r.key == record.key && r.lba == record.lba; });
}

// A disk another program holds is passed by; the change check asks for a
// rescan on its bounded schedule, so that the disk is used once let go.
void passedByHeldDisk()
{
    DeviceState().rescanWanted = true;
}

// Flushes every drive written since the last flush, each once. A drive that
// does not confirm it keeps its sector's record: what went back may still be
// only in its cache.
void flushWrittenDrives()
{
    SectorBook &b = book();
    for (WrittenDrive &w : b.unflushed) {
        if (w.drive->flush() || !w.journalled || isKept(w.record))
            continue;
        b.kept.push_back(w.record);
        std::fprintf(stderr,
                     "Cannot flush %s after its sector %u was written back: the sector is kept and will be put "
                     "back when the drive answers again\n",
                     osdrive::DriveLabel(w.number).c_str(), w.record.lba);
    }
    b.unflushed.clear();
}

void releaseHeldDrives()
{
    for (auto &drive : book().held)
        drive->release();
    book().held.clear();
}

// Takes out of the journal this copy's records of the wakes that are over,
// once what they cover is on the disks; those whose sector is kept stay.
// (The file goes when no copy's record is left.) Where the journal cannot be
// changed now, they stay until a later try: a sector that is back is left
// as it is at the next start.
void settleAddedRecords()
{
    SectorBook &b = book();
    std::vector<SectorRecord> done;
    for (const SectorRecord &r : b.added)
        if (std::none_of(b.kept.begin(), b.kept.end(), [&](const SectorRecord &k) { return sameRecord(k, r); }))
            done.push_back(r);
    std::string why;
    if (b.journal.empty() || b.journalUnusable || done.empty() || changeJournal({}, done, &why))
        b.added.clear();
}

// Whether a command sector holds what this program or a controller put
// there: one of our own sectors, or a controller's reply to one of our
// requests (the request's tag and command word, answered).
bool isOurs(const uint8_t *sector)
{
    if (IsOwnSector(sector))
        return true;
    static const uint16_t words[] = {CMD_QUERY_CONTROLLER_INFO, CMD_SET_CONTROLLER_ID, CMD_CLEAR_EVENTS,
                                     CMD_QUERY_PORT_TABLE,      CMD_ATA_PASS_THROUGH,  CMD_WRITE_VOLUME_DATA,
                                     CMD_QUERY_RAID_VOLUME,     CMD_COMMIT_RAID_CONFIG, CMD_PASSWORD,
                                     CMD_VENDOR_BLOCK};
    const uint32_t tag = GetLe32(sector + 4);
    const uint16_t word = static_cast<uint16_t>(sector[9] << 8 | sector[10]);
    return tag >= 1 && tag <= 0xFFFF && sector[8] == 0 && sector[11] == 0 &&
           std::find(std::begin(words), std::end(words), word) != std::end(words);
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

namespace {

// A present drive with an identity, as the put-back of kept sectors meets it.
struct PresentDrive {
    int number;
    osdrive::Drive *drive;
    std::unique_ptr<osdrive::Drive> opened;  // null for the drive being looked at
    DriveKey key;
};

// Every present drive with an identity. `looking` (when given) is the drive
// a look holds locked: it is used as it is, not opened again (a lock taken
// through another descriptor would refuse ours).
std::vector<PresentDrive> presentDrives(const WakeTarget *looking)
{
    std::vector<PresentDrive> present;
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        if (looking && looking->number == n) {
            present.push_back({n, looking->drive.get(), nullptr, looking->key});
            continue;
        }
        auto drive = osdrive::OpenPhysicalDrive(n);
        DriveKey key{};
        if (drive && KeyOfDrive(drive.get(), n, &key)) {
            osdrive::Drive *d = drive.get();
            present.push_back({n, d, std::move(drive), key});
        }
    }
    return present;
}

// Another kept record than `record`, of another drive, that the system's
// identity of `drive` names too; null when there is none.
const SectorRecord *otherRecordWithSystemIdentity(const SectorRecord &record, const DriveKey &drive)
{
    if (drive.kernel.kind == 0)
        return nullptr;
    for (const SectorRecord &r : book().kept)
        if (&r != &record && !(r.key == record.key) && r.key.kernel.kind != 0 && r.key.kernel == drive.kernel)
            return &r;
    return nullptr;
}

// How to let go of the journal's copies, for the messages that tell of one.
std::string howToLetGo()
{
    const std::string &journal = book().journal;
    return "quit the program and delete " + (journal.empty() ? std::string("the sector journal") : journal) +
           " to let the copy go (with every other copy it holds)";
}

int putBackKept(std::vector<PresentDrive> &present)
{
    SectorBook &b = book();
    std::vector<SectorRecord> settledRecords;  // put back, or dropped (and told)
    for (auto it = b.kept.begin(); it != b.kept.end();) {
        std::vector<PresentDrive *> matches;
        for (PresentDrive &p : present)
            if (p.key.namesSameDrive(it->key))
                matches.push_back(&p);
        if (matches.empty()) {
            // Its drive is not here, or answers with another identity (its
            // capacity changed, say): named once at each start, so that a
            // copy nobody can put back does not stay unseen.
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back: no drive present has that identity. It goes back when that drive answers "
                     "again; if it is gone for good, " + howToLetGo());
            ++it;
            continue;
        }
        if (matches.size() > 1) {
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back: " + osdrive::DriveLabel(matches[0]->number) + " and " +
                     osdrive::DriveLabel(matches[1]->number) + " both have that identity, so both are left alone");
            ++it;
            continue;
        }
        osdrive::Drive *drive = matches[0]->drive;
        const DriveKey &key = matches[0]->key;
        const std::string label = osdrive::DriveLabel(matches[0]->number);
        // Matched by the system's identity alone, which a bridge may give to
        // every disk behind it: while another kept copy names a drive with
        // that identity too, the disk may be either one. Both copies wait,
        // and the disk is left alone, until IDENTIFY tells the drives apart.
        if (it->key.restsOnSystemIdentity(key)) {
            if (const SectorRecord *other = otherRecordWithSystemIdentity(*it, key)) {
                tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                         " is not put back, and " + label + " is left alone: " + label +
                         " has only the system's identity in common with that drive, and the copy kept for the "
                         "drive " + other->key.describe() +
                         " has that identity too, so it may be either disk. The copies go back once the disks "
                         "answer IDENTIFY; if one of those drives is gone for good, " + howToLetGo());
                ++it;
                continue;
            }
        }
        // A disk another program is changing keeps its sector until a later
        // look: it is neither opened for writing nor waited on now.
        const bool wasHeld = drive->holding();
        if (!drive->hold()) {
            tellOnce("Sector " + std::to_string(it->lba) + " kept for " + label +
                     " is not put back for now: another program holds a lock on the disk");
            passedByHeldDisk();
            ++it;
            continue;
        }
        const uint64_t offset = static_cast<uint64_t>(it->lba) * kSectorSize;
        uint8_t now[kSectorSize];
        bool settled = false;
        std::string failed;  // what the disk did not do, when it is asked again at the next look
        if (!ReadSector(drive, offset, now, sizeof now)) {
            failed = "its command sector cannot be read";
        } else if (isOurs(now)) {
            // What this program left there: the kept copy goes back, and is
            // let go once it is on the disk.
            if (!drive->beginWrites()) {
                failed = "it cannot be opened for writing";
            } else {
                if (!WriteSector(drive, offset, it->bytes, kSectorSize))
                    failed = "the sector cannot be written";
                else if (!drive->flush())
                    failed = "the disk does not confirm the flush";
                else
                    settled = true;
                drive->endWrites();
                if (settled)
                    std::fprintf(stderr,
                                 "Sector %u of %s (%s) is put back as it was before the drive was woken\n",
                                 it->lba, label.c_str(), it->key.describe().c_str());
            }
        } else if (std::memcmp(now, it->bytes, kSectorSize) == 0) {
            // Back already, maybe only in the disk's cache (a flush that
            // failed): let go of the copy once the disk confirms it.
            settled = drive->flush();
            if (!settled)
                failed = "the disk does not confirm the flush";
        } else if (!it->key.restsOnSystemIdentity(key)) {
            // The disk's own contents again (the disk was replaced or
            // repaired since), which a stale copy must not undo.
            std::fprintf(stderr,
                         "Sector %u kept for %s (%s) is dropped: the disk holds other contents there now, "
                         "which are left as they are\n",
                         it->lba, label.c_str(), it->key.describe().c_str());
            settled = true;
        } else {
            // Known by the system's identity alone, which a bridge may give
            // to more than one disk: this may be another disk. The copy is
            // kept, and the disk is left alone while it is.
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back, and " + label + " is left alone: " + label +
                     " has only the system's identity in common with that drive and holds other contents "
                     "there, so it may be another disk. If that drive is gone for good, or " + label +
                     " is that drive and its sector is as it should be, " + howToLetGo());
        }
        if (!failed.empty())
            tellOnce("Sector " + std::to_string(it->lba) + " kept for " + label + " (" + it->key.describe() +
                     ") is not put back for now: " + failed + "; it is tried again at the next look");
        if (!wasHeld)
            drive->release();
        if (settled)
            settledRecords.push_back(*it);
        it = settled ? b.kept.erase(it) : std::next(it);
    }
    // Out of the journal go these records only: another copy's stay.
    std::string why;
    if (!settledRecords.empty() && !b.journal.empty() && !b.journalUnusable)
        changeJournal({}, settledRecords, &why);
    return static_cast<int>(b.kept.size());
}

}  // namespace

int PutBackKeptSectors()
{
    DeviceLayerLock hold;
    if (book().kept.empty())
        return 0;
    std::vector<PresentDrive> present = presentDrives(nullptr);
    return putBackKept(present);
}

int KeptSectorCount()
{
    DeviceLayerLock hold;
    return static_cast<int>(book().kept.size());
}

long SectorJournalFlushes()
{
    DeviceLayerLock hold;
    return book().flushes;
}

void ForgetKeptSectors()
{
    DeviceLayerLock hold;
    releaseHeldDrives();
    const long flushes = book().flushes;
    book() = SectorBook{};
    book().flushes = flushes;
    std::lock_guard<std::mutex> wakes(ending().mutex);
    ending().wakesUnderWay = false;
    wakingHere = false;
}

// ---- drives to wake ----------------------------------------------------------------

bool KeyOfDrive(DriveHandle drive, int number, DriveKey *key, uint8_t identity[60], bool *identified)
{
    *key = DriveKey{};
    uint8_t id[60] = {};
    uint64_t sectors = 0;
    const bool answered = IdentifyDrive(drive, id, &sectors);
    if (identity)
        std::memcpy(identity, id, sizeof id);
    if (identified)
        *identified = answered;
    if (answered && sectors > 0) {
        key->identify.kind = DriveName::kIdentify;
        std::memcpy(key->identify.text, id, sizeof id);
        key->identify.sectors = sectors;
    }
    const osdrive::DriveFacts facts = osdrive::FactsOfDrive(number);
    if (!facts.identity.empty() && facts.sectors > 0) {
        key->kernel.kind = DriveName::kKernel;
        std::memcpy(key->kernel.text, facts.identity.data(), std::min(facts.identity.size(), sizeof key->kernel.text));
        key->kernel.sectors = facts.sectors;
    }
    return key->known();
}

namespace {

// Why drive `t` must not have its command sector written, in words; empty
// when nothing stands against it. Asked of the drive once its key and its
// command sector are known, the lasting reasons first.
std::string reasonToLeaveAlone(WakeTarget *t)
{
    const osdrive::DriveFacts facts = osdrive::FactsOfDrive(t->number);
    const std::string sector = "its command sector " + std::to_string(t->lba);
    std::vector<GptArea> gpt;
    if (!GptAreas(t->drive.get(), facts.sectors, &gpt))
        return "its partition table cannot be read";
    for (const GptArea &a : gpt)
        if (a.contains(t->lba))
            return sector + " lies inside its GUID partition table (the " + a.what + ", sectors " +
                   std::to_string(a.first) + " to " + std::to_string(a.last) + ")";
    for (const osdrive::Extent &p : facts.partitions)
        if (t->lba >= p.start && t->lba - p.start < p.sectors)
            return sector + " lies inside the partition " + (p.name.empty() ? std::string() : p.name + " ") +
                   "(sectors " + std::to_string(p.start) + " to " + std::to_string(p.start + p.sectors - 1) + ")";
    // A disk without partitions may be one file system, RAID member or
    // volume whole: its command sector would be part of it.
    if (facts.partitions.empty()) {
        if (facts.partitionsKnown) {
            const std::string use = osdrive::UseOfDrive(t->number);
            if (!use.empty())
                return "it has no partitions and is in use (" + use + "), so " + sector +
                       " may be file-system data";
        }
        // (A backend that lists no partitions has the disk probed all the same.)
        const std::string partitionless = facts.partitionsKnown ? "it has no partitions and " : "it ";
        const osdrive::DiskContents contents = t->drive->contents();
        if (!contents.probed)
            return partitionless + "what it holds cannot be looked at, so " + sector + " may be file-system data";
        if (!contents.type.empty())
            return partitionless + "holds " + contents.describe() + " on the whole disk, mounted or not, so " + sector +
                   " may be part of it";
    }
    return std::string();
}

// Takes drive `t`'s lock for its look, before anything of the disk is
// looked at: a partitioning program that holds it may be changing what the
// checks look at. False when another program holds it: the drive is passed
// by without being opened for writing (told once), and the change check asks
// for a rescan on its bounded schedule.
bool lockForLook(WakeTarget *t)
{
    if (t->drive->hold())
        return true;
    tellOnce(osdrive::DriveLabel(t->number) + " is left alone for now: another program holds a lock on it");
    passedByHeldDisk();
    return false;
}

// The look itself, under the drive's lock: where its command sector lies,
// whether that place is free of file systems, whether a sector kept for it
// must go back first, and what the sector holds.
bool lookUnderLock(WakeTarget *t, uint32_t lba)
{
    t->lba = lba;
    if (t->lba == 0 && !LocateCommandSector(t->drive.get(), &t->lba))
        return false;  // where the command sector lies is not known: write nothing
    const std::string why = reasonToLeaveAlone(t);
    if (!why.empty()) {
        tellOnce(osdrive::DriveLabel(t->number) + " is left alone: " + why);
        return false;
    }
    // Sectors kept from an earlier failed restore go back first; while one
    // cannot, what the drive holds is not its own, and it is left alone.
    if (anyKeptFor(t->key)) {
        std::vector<PresentDrive> present = presentDrives(t);
        putBackKept(present);
        if (anyKeptFor(t->key))
            return false;
    }
    if (!ReadSector(t->drive.get(), t->offset(), t->original, sizeof t->original))
        return false;
    // Our own sector, or a controller's reply, is what an earlier exchange
    // left there: it is put back as found, but never kept as the original.
    t->journalled = !isOurs(t->original);
    return true;
}

// The rest of LookAtDrive, once the drive's key is known and its lock taken.
// A drive made ready keeps the lock until the operation's last wake, so that
// nobody can take it between this look and the last write; one left alone
// gives it back at once.
bool makeReady(WakeTarget *t, uint32_t lba)
{
    if (!lookUnderLock(t, lba)) {
        t->drive->release();
        return false;
    }
    book().held.push_back(t->drive);
    return true;
}

bool identifyTarget(int number, std::shared_ptr<osdrive::Drive> drive, WakeTarget *t)
{
    t->number = number;
    t->drive = std::move(drive);
    if (KeyOfDrive(t->drive.get(), number, &t->key, t->identity, &t->identified))
        return true;
    tellOnce(osdrive::DriveLabel(number) +
             " is left alone: it answers no IDENTIFY and the system knows no serial number or world-wide "
             "name for it, so a sector written to it could not be put back after a crash");
    return false;
}

}  // namespace

bool LookAtDrive(int number, std::shared_ptr<osdrive::Drive> drive, WakeTarget *target, uint32_t lba)
{
    DeviceLayerLock hold;
    *target = WakeTarget{};
    return drive && identifyTarget(number, std::move(drive), target) && lockForLook(target) &&
           makeReady(target, lba);
}

std::vector<WakeTarget> DrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives])
{
    DeviceLayerLock hold;
    std::vector<WakeTarget> looked;
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        std::shared_ptr<osdrive::Drive> drive = osdrive::OpenPhysicalDrive(n);
        WakeTarget t;
        const bool known = drive && identifyTarget(n, drive, &t);
        if (identities) {
            DRIVE_IDENTITY &e = identities[n];
            e = DRIVE_IDENTITY{};
            std::strncpy(e.devicePath, osdrive::DevicePath(n).c_str(), sizeof e.devicePath - 1);
            e.valid = drive && t.identified ? 1 : 0;
            if (e.valid)
                std::memcpy(e.identity, t.identity, sizeof e.identity);
        }
        if (known)
            looked.push_back(std::move(t));
    }
    // Each drive's lock comes first, then every check. Two drives with one
    // identity could not be told apart when a sector has to go back: neither
    // is written.
    std::vector<WakeTarget> ready;
    for (WakeTarget &t : looked) {
        if (!lockForLook(&t))
            continue;
        const auto twin = std::find_if(looked.begin(), looked.end(),
                                       [&](const WakeTarget &o) { return &o != &t && o.key.namesSameDrive(t.key); });
        if (twin != looked.end()) {
            const int a = std::min(t.number, twin->number), b = std::max(t.number, twin->number);
            tellOnce(osdrive::DriveLabel(a) + " and " + osdrive::DriveLabel(b) +
                     " are left alone: they have the same identity (" + t.key.describe() +
                     "), so a sector kept for one could not be told from the other's");
            t.drive->release();
            continue;
        }
        if (makeReady(&t, 0))
            ready.push_back(std::move(t));
    }
    return ready;
}

bool JournalTargets(const std::vector<WakeTarget> &targets)
{
    DeviceLayerLock hold;
    SectorBook &b = book();
    if (b.journal.empty())
        return true;  // no journal kept (no application folder): restores only
    std::vector<SectorRecord> fresh;
    for (const WakeTarget &t : targets)
        if (t.journalled)
            fresh.push_back(recordOf(t));
    if (fresh.empty())
        return true;  // nothing of a disk's own would be written over
    std::string why;
    if (b.journalUnusable) {
        why = "a damaged journal is in its place";
    } else if (!b.memoryFileSystem.empty()) {
        why = "its folder is on " + b.memoryFileSystem + ", which a restart empties";
    } else if (changeJournal(fresh, {}, &why)) {
        b.added.insert(b.added.end(), fresh.begin(), fresh.end());
        b.told.erase(kJournalFailure);  // a later failure is told again
        return true;
    }
    const std::string message = "Cannot write the sector journal " + b.journal + " (" + why +
                                "): no drive is woken, since a sector written over could not be put back after a crash";
    if (b.told.insert(kJournalFailure).second)
        std::fprintf(stderr, "%s\n", message.c_str());
    return false;
}

std::vector<WakeTarget> JournalledDrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives], bool *journalled)
{
    DeviceLayerLock hold;
    std::vector<WakeTarget> targets = DrivesToWake(identities);
    const bool written = JournalTargets(targets);
    if (!written)
        targets.clear();
    if (journalled)
        *journalled = written;
    return targets;
}

bool WakeAndRun(WakeTarget &target, const std::function<void(DriveHandle, uint32_t)> &commands)
{
    SavedCommandSector sector(target);
    if (!sector.saved())
        return false;
    sector.wake();
    commands(target.drive.get(), target.lba);
    return true;
}

void EndOfWakes()
{
    {
        DeviceLayerLock hold;
        flushWrittenDrives();  // before the journal lets go of what they cover
        releaseHeldDrives();
        settleAddedRecords();
    }
    wakesOver();
}

// ---- the saved command sector -------------------------------------------------------

SavedCommandSector::SavedCommandSector(WakeTarget &target) : target_(target)
{
    if (!target_.drive)
        return;
    DeviceLayerLock hold;
    if (!target_.drive->beginWrites())
        return;
    writing_ = true;
    // Under the lock, the sector must still be what was journalled: another
    // program may have written there since it was read. Where it held what
    // an exchange left, anything an exchange leaves will do.
    uint8_t now[kSectorSize];
    saved_ = ReadSector(target_.drive.get(), target_.offset(), now, sizeof now) &&
             (std::memcmp(now, target_.original, sizeof now) == 0 || (!target_.journalled && isOurs(now)));
}

bool SavedCommandSector::stillOriginal() const
{
    uint8_t now[kSectorSize];
    return ReadSector(target_.drive.get(), target_.offset(), now, sizeof now) &&
           std::memcmp(now, target_.original, sizeof now) == 0;
}

void SavedCommandSector::wake()
{
    if (!saved_)
        return;
    for (int type : {2, 3, 0, 1})
        WriteWakeupSector(target_.drive.get(), target_.offset(), type);
}

SavedCommandSector::~SavedCommandSector()
{
    DeviceLayerLock hold;
    // A sector that held what an earlier exchange left (our request, or a
    // controller's reply) is not written back: nothing of the disk's is in
    // it, and a request written again would be carried out again.
    if (saved_ && target_.journalled && target_.offset() >= kLowestWritableOffset &&
        !WriteSector(target_.drive.get(), target_.offset(), target_.original, kSectorSize) && !stillOriginal()) {
        book().kept.push_back(recordOf(target_));
        std::fprintf(stderr,
                     "Cannot restore sector %u of %s: it is kept and will be put back when the drive answers again\n",
                     target_.lba, osdrive::DriveLabel(target_.number).c_str());
    }
    // Flushed once, after the operation's last wake of the drive, before
    // the journal lets go of it.
    auto &unflushed = book().unflushed;
    if (saved_ && std::none_of(unflushed.begin(), unflushed.end(),
                               [&](const WrittenDrive &w) { return w.drive == target_.drive; }))
        unflushed.push_back({target_.drive, target_.number, recordOf(target_), target_.journalled});
    if (writing_)
        target_.drive->endWrites();
}
