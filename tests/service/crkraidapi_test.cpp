/*
 * Checks the state flags, the event log and the stamp file of CRKRaidAPI, together with
 * OpenRegularFile, which opens plain files and refuses other kinds. The flag and configuration
 * tests share the global raidApi, so what one leaves set the next one sees; the others build their
 * own instance. File tests point setAppPath at a fresh QTemporaryDir, call the API, then compare
 * RKRaidEvent.log or RK.cfg byte for byte or field by field. Several put an obstacle in the way
 * first, such as a FIFO, a folder mode or a full disk, and check that the failure is reported and
 * nothing else changes.
 */
#include "crkraidapi.h"
#include "events.h"
#include "recordbuilder.h"
#include "regularfile.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <vector>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison in the caller rather than as an error here.
QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// The time is fixed so that log lines can be compared as whole strings: it is written as
// "2010/03/05 14:07:09". The expected lines show severity 0 as Info, 1 as Warning and 2 as Error.
EventEntry entry(const QString &module, const QString &description, uint8_t severity = 1)
{
    // The struct takes the description before the module, the reverse of this helper's parameters;
    // both are strings, so a swap would compile.
    return EventEntry{QDateTime(QDate(2010, 3, 5), QTime(14, 7, 9)), severity, description, module};
}

TEST(Service, StartsWithTheDocumentedValues)
{
    // This is the global object, so the values hold only while no earlier test in the same process
    // has left it changed.
    const CRKRaidAPI &api = raidApi;
    EXPECT_EQ(api.selectedRaid, 127);
    EXPECT_EQ(api.controllerCount, 0);
    EXPECT_FALSE(api.isConfiguring());
    EXPECT_FALSE(api.isBusy());
    EXPECT_FALSE(api.spareFlag());
    EXPECT_TRUE(api.appPath().isEmpty());
}

TEST(Service, FlagsAreIndependent)
{
    raidApi.setSpareFlag(true);
    EXPECT_TRUE(raidApi.spareFlag());
    EXPECT_FALSE(raidApi.isConfiguring());
    EXPECT_FALSE(raidApi.isBusy());
    raidApi.setConfiguring(true);
    // Clearing one flag while another is set shows that they do not share storage that is reset as
    // a whole.
    raidApi.setSpareFlag(false);
    EXPECT_TRUE(raidApi.isConfiguring());
    // The object is global, so the flag is put back for the tests that follow.
    raidApi.setConfiguring(false);
}

TEST(Service, SmartRefreshIsDueEveryTenthCall)
{
    // A new instance, so that the count starts from nothing.
    CRKRaidAPI api;
    // The second round shows that the count starts over once a refresh was due: calls 10 and 20
    // answer true, calls 1 to 9 and 11 to 19 false.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 9; ++i)
            EXPECT_FALSE(api.smartRefreshDue());
        EXPECT_TRUE(api.smartRefreshDue());
    }
}

// The first news of a configured controller is told in two steps, once:
// only for that controller (by its disks), only over the setup the
// configuration was made over.
TEST(Service, AConfigurationsChangeIsToldApartOnceForItsOwnController)
{
    // Three setups: "free" has disks A and B without an array, "mirror" has the same two disks
    // joined in one, and "other" shares no disk with either.
    RecordBuilder free;
    free.disk(0, "A").disk(1, "B");
    RecordBuilder mirror;
    mirror.disk(0, "A", 29808, DISK_STATE_MEMBER).disk(1, "B", 29808, DISK_STATE_MEMBER);
    mirror.raid(0, "M", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    RecordBuilder other;
    other.disk(0, "C").disk(1, "D");
    CONTROLLER_INFO after{};

    raidApi.noteConfigured(free, mirror);
    // Refusing another controller must not use up the note, since the next call still has to find
    // it.
    EXPECT_FALSE(raidApi.takeConfigured(other, other, &after));  // another controller's news
    EXPECT_TRUE(raidApi.takeConfigured(free, mirror, &after));
    // The output must describe the new setup, not the old one: only the mirror has an array at
    // this level.
    EXPECT_TRUE(SharesDisk(after, mirror) && after.raids[0].level == RAID_LEVEL_SAFE);
    EXPECT_FALSE(raidApi.takeConfigured(free, mirror, &after));  // told once

    // A baseline laid after the commit: compared plainly, and the note is spent.
    raidApi.noteConfigured(free, mirror);
    EXPECT_FALSE(raidApi.takeConfigured(mirror, mirror, &after));
    // The arguments are those that were accepted above, so the refusal can only come from the note
    // being gone.
    EXPECT_FALSE(raidApi.takeConfigured(free, mirror, &after));
}

TEST(EventLog, WritesOneLinePerEventAfterTheOldOnes)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    const QString log = dir.path() + "/RKRaidEvent.log";
    {
        // The inner block closes the file, which puts the old line on disk before the API appends
        // to it.
        QFile old(log);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Controller 0;2009/01/01 00:00:00;Info;Disk Inserted\n");
    }
    api.addEvent(entry("Controller 1", "Disk unplugged"));
    // A semicolon separates the fields, yet one in the description stays as it is: that is the
    // last field, so the text after the third separator still reads as one piece.
    api.addEvent(entry("RAID 0", "Rebuilding; 50% done", 0));
    EXPECT_EQ(readAll(log), "Controller 0;2009/01/01 00:00:00;Info;Disk Inserted\n"
                            "Controller 1;2010/03/05 14:07:09;Warning;Disk unplugged\n"
                            "RAID 0;2010/03/05 14:07:09;Info;Rebuilding; 50% done\n");
    ASSERT_EQ(api.events.size(), 2);
    EXPECT_EQ(api.events[1].description, "Rebuilding; 50% done");
}

TEST(EventLog, TextFromAControllerCannotForgeLines)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    // In the module a semicolon becomes a comma, because a fourth separator would shift the
    // fields. Each line break character becomes one space, in both texts, so "\r\n" leaves two
    // spaces and the whole event stays on one line.
    api.addEvent(entry("Disk;X\nEvil;2010/01/01 00:00:00;Error;fake", "line\r\nbreak", 2));
    EXPECT_EQ(readAll(dir.path() + "/RKRaidEvent.log"),
              "Disk,X Evil,2010/01/01 00:00:00,Error,fake;2010/03/05 14:07:09;Error;line  break\n");
    // The in-memory entry keeps the text as it was reported.
    EXPECT_EQ(api.events[0].description, "line\r\nbreak");
}

TEST(EventLog, KeepsTheEntryWhenTheFileCannotBeWritten)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    // Something that is not a file stands where the log goes (even root
    // cannot append to it, unlike a read-only folder).
    ASSERT_TRUE(QDir(dir.path()).mkdir("RKRaidEvent.log"));
    api.addEvent(entry("Controller 1", "Disk unplugged"));
    // The list in memory does not depend on the file: the event is kept though its line could not
    // be written.
    EXPECT_EQ(api.events.size(), 1);
    // Root is not held back by permission bits, so the read-only folder can only be tried as
    // another user.
    if (::geteuid() != 0) {
        // The directory in the log's place has to go first, or it would be the cause of the
        // failure instead of the folder's mode.
        QDir(dir.path()).rmdir("RKRaidEvent.log");
        ::chmod(dir.path().toLocal8Bit().constData(), 0500);
        api.addEvent(entry("Controller 1", "Disk unplugged"));
        EXPECT_EQ(api.events.size(), 2);
        EXPECT_FALSE(QFile::exists(dir.path() + "/RKRaidEvent.log"));
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
}

TEST(EventLog, KeepsTheEntryWhenThereIsNoFolder)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    // The test never makes "gone", so the log has no folder to go into.
    api.setAppPath(dir.path() + "/gone");
    api.addEvent(entry("Controller 1", "Disk unplugged"));
    EXPECT_EQ(api.events.size(), 1);
}

TEST(EventLog, AnEventAfterAnUnendedLastLineIsALineOfItsOwn)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    const QString log = dir.path() + "/RKRaidEvent.log";
    // Old contents without a final newline: a line cut short, a single character, and a lone
    // carriage return, which does not count as a line end. For "x" the file must become "x", a
    // newline, then the event's line.
    for (const char *old : {"Controller 0;2009/01/01 00:00:00;Info;cut sh", "x", "\r"}) {
        {
            QFile f(log);
            // Truncating drops the event written in the round before, so each round starts from
            // its own text alone.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        api.addEvent(entry("Controller 1", "Disk unplugged"));
        EXPECT_EQ(readAll(log), QString(old) + "\nController 1;2010/03/05 14:07:09;Warning;Disk unplugged\n") << old;
    }
}

// Something other than a plain file where a file of the program goes: each
// write gives up at once (no wait for a FIFO's reader) and says why.
TEST(ProgramFiles, OnlyRegularFilesAreWritten)
{
    // Each maker puts one kind of obstacle at the given path and tells whether that worked. The
    // link counts as an obstacle even where its target is a plain file.
    const struct {
        const char *what;
        std::function<bool(const QByteArray &)> make;
    } kinds[] = {
        {"FIFO", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }},
        {"directory", [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0; }},
        {"link to a file", [](const QByteArray &p) { return ::symlink("/etc/hostname", p.constData()) == 0; }},
    };
    for (const auto &kind : kinds) {
        QTemporaryDir dir;
        CRKRaidAPI api;
        api.setAppPath(dir.path());
        const QByteArray log = QFile::encodeName(dir.path() + "/RKRaidEvent.log");
        const QByteArray stamp = QFile::encodeName(dir.path() + "/RK.cfg");
        ASSERT_TRUE(kind.make(log) && kind.make(stamp)) << kind.what;

        struct stat was {};
        // lstat looks at the link itself; stat would follow it and describe the target, and a
        // replaced link could go unnoticed.
        ASSERT_EQ(::lstat(stamp.constData(), &was), 0);

        testing::internal::CaptureStderr();
        api.addEvent(entry("Controller 1", "Disk unplugged"));
        // Argument 1 writes the stamp and 0 asks whether the stored one is fresh. Both must answer
        // false here, and neither may block on the FIFO.
        EXPECT_FALSE(api.dateTimeStamp(1));
        EXPECT_FALSE(api.dateTimeStamp(0));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(api.events.size(), 1);
        // The message names the full path before the reason, so the user can find the object that
        // is in the way.
        EXPECT_NE(errors.find("event log: " + log.toStdString() + ": "), std::string::npos) << errors;
        EXPECT_NE(errors.find("cannot write the date-time stamp file " + stamp.toStdString() + ": "),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("not a regular file"), std::string::npos) << errors;
        // Left in its place, not replaced by a file of the program's.
        struct stat now {};
        ASSERT_EQ(::lstat(stamp.constData(), &now), 0);
        // The same type and the same inode together show that the object was not removed and made
        // anew.
        EXPECT_EQ(now.st_mode & S_IFMT, was.st_mode & S_IFMT) << kind.what;
        EXPECT_EQ(now.st_ino, was.st_ino) << kind.what;
    }
}

TEST(ProgramFiles, OpenRegularFileSaysWhy)
{
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO with a reader: opening it for writing would succeed, and is still refused.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the reading end open at once; without it the call would wait until somebody
    // opened the FIFO for writing.
    ASSERT_GE(reader, 0);
    // Reading, appending, reading with appending, and truncating must all be refused with the same
    // message, and the QFile must stay closed.
    for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::ReadOnly), QIODevice::WriteOnly | QIODevice::Append,
                                           QIODevice::ReadWrite | QIODevice::Append,
                                           QIODevice::WriteOnly | QIODevice::Truncate}) {
        QFile file;
        QString problem;
        EXPECT_FALSE(OpenRegularFile(file, fifo, mode, &problem));
        EXPECT_EQ(problem, fifo + ": not a regular file");
        EXPECT_FALSE(file.isOpen());
    }
    ::close(reader);

    QFile missing;
    QString problem;
    EXPECT_FALSE(OpenRegularFile(missing, dir.path() + "/none", QIODevice::ReadOnly, &problem));
    // For a missing file the reason after the path is the system's own text, not the one about
    // file kinds.
    EXPECT_EQ(problem, dir.path() + "/none: No such file or directory");

    // A plain file: replaced, appended to, read back.
    const QString path = dir.path() + "/plain";
    // The second truncating write removes "one", and the append keeps "two", which leaves "two"
    // and "three".
    for (const auto &[mode, text] : {std::pair{QIODevice::WriteOnly | QIODevice::Truncate, "one\n"},
                                     std::pair{QIODevice::WriteOnly | QIODevice::Truncate, "two\n"},
                                     std::pair{QIODevice::WriteOnly | QIODevice::Append, "three\n"}}) {
        QFile file;
        ASSERT_TRUE(OpenRegularFile(file, path, mode));
        file.write(text);
    }
    EXPECT_EQ(readAll(path), "two\nthree\n");
}

TEST(StampFile, WritesDateAndTimeAndReadsThemBack)
{
    QTemporaryDir dir;
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    const QString path = dir.path() + "/RK.cfg";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old text is longer than a stamp, so any part of it that survived would add to the
        // lines counted below.
        old.write("something much longer that must go away\nand more\nand more\n");
    }
    ASSERT_TRUE(api.dateTimeStamp(1));
    const QStringList lines = readAll(path).split('\n');
    // Two lines that each end in a newline split into three pieces, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    // Both "CurrentDate=" and "CurrentTime=" are 12 characters long, so mid(12) leaves just the
    // value.
    EXPECT_TRUE(QDate::fromString(lines[0].mid(12), "dd.MM.yyyy").isValid()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith("CurrentDate="));
    EXPECT_TRUE(QTime::fromString(lines[1].mid(12), "HH:mm:ss").isValid()) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());

    // A stamp from long ago, one in the future and a broken file are not fresh.
    for (const char *content : {"CurrentDate=01.01.2010\nCurrentTime=09:05:03\n",
                                "CurrentDate=01.01.2999\nCurrentTime=09:05:03\n", "CurrentDate=garbage\n", ""}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing writes out the buffered text before the API reads the file through its own
        // handle.
        f.close();
        EXPECT_FALSE(api.dateTimeStamp(0)) << content;
    }
    QFile::remove(path);
    EXPECT_FALSE(api.dateTimeStamp(0));

    // In a folder that does not exist the write must report failure.
    api.setAppPath(dir.path() + "/gone");
    EXPECT_FALSE(api.dateTimeStamp(1));
}

// The stamp file is written wherever a plain open for writing would write
// it: keeping its permissions, and in a folder that may not be written (where
// no new file can be made beside it) over the old one in place. A file that
// may not be written keeps its old stamp.
TEST(StampFile, IsWrittenWhereverTheFileMayBe)
{
    const QByteArray old = "CurrentDate=01.01.2010\nCurrentTime=09:05:03\n";
    const struct {
        const char *what;
        mode_t folderMode, fileMode;
        bool written;
    } cases[] = {
        {"a folder that may be written", 0755, 0640, true},
        {"a folder that may not be written", 0555, 0666, true},
        {"a file that may not be written", 0555, 0444, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.path() + "/RK.cfg";
        const QByteArray file = QFile::encodeName(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(old), old.size());
        }
        // The folder and the file belong to whoever writes the stamp.
        if (::geteuid() == 0) {
            for (const QByteArray &p : {QFile::encodeName(dir.path()), file})
                ASSERT_EQ(::chown(p.constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
        }
        // The modes are set by chmod, not at creation, so the umask has no part in them. They come
        // after the old stamp is written, since a 0444 file could not then be opened for writing
        // by an ordinary user.
        ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folderMode), 0);
        // As root the permission bits would not bind, so the write runs without privileges. It
        // returns 1 or 0, which keeps -1 free to mean that it did not finish.
        const int wrote = RunUnprivileged([&] {
            CRKRaidAPI api;
            api.setAppPath(dir.path());
            return api.dateTimeStamp(1) ? 1 : 0;
        });
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        ASSERT_NE(wrote, -1) << "the write as \"nobody\" did not run to its end";
        EXPECT_EQ(wrote, c.written ? 1 : 0);
        const QByteArray now = readAll(path).toUtf8();
        // The old stamp begins with "CurrentDate=" too, so the contents must also differ from it.
        if (c.written)
            EXPECT_TRUE(now.startsWith("CurrentDate=") && now != old) << now.constData();
        else
            EXPECT_EQ(now, old);
        struct stat st {};
        ASSERT_EQ(::stat(file.constData(), &st), 0);
        // The mask 07777 covers the set-id and sticky bits as well as the permissions.
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        // Hidden and system entries are listed too, so a temporary file left beside the stamp
        // would be seen.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"RK.cfg"});
    }
}

// A small file system of its own (a tmpfs), full, then read-only: the stamp
// file keeps its old contents, and the error stream says why in plain words.
class SmallFileSystem : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs; that is why a
    // successful mount is recorded in "mounted".
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        mountPoint = QFile::encodeName(dir.path());
        if (::geteuid() != 0 ||
            std::system(("mount -t tmpfs -o size=64k duovault-test " + mountPoint + " 2>/dev/null").constData()) != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        mounted = true;
    }
    // Unmounting comes before the member "dir" is destroyed, because a folder cannot be removed
    // while something is mounted on it.
    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(std::system(("umount " + mountPoint).constData()), 0);
        }
    }
    // Fills the file system up to its last byte.
    void fill()
    {
        const int fd = ::open((mountPoint + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        // Whole blocks go in until a write fails, then single bytes take up whatever was too small
        // for a block.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    QTemporaryDir dir;
    QByteArray mountPoint;
    bool mounted = false;
};

TEST_F(SmallFileSystem, AStampThatCannotBeWrittenLeavesTheOldOne)
{
    const QString path = dir.path() + "/RK.cfg";
    // The old stamp is written while there is still room; the cases below must leave exactly these
    // bytes.
    const QByteArray old = "CurrentDate=01.01.2010\nCurrentTime=09:05:03\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old), old.size());
    }
    CRKRaidAPI api;
    api.setAppPath(dir.path());
    // The order matters: filling needs a writable file system, so the read-only remount comes
    // last. The filler file stays from the first case into the second.
    const struct {
        const char *what;
        std::function<void()> make;
        const char *told;
    } cases[] = {
        {"full", [this] { fill(); }, "the disk is full"},
        {"read-only",
         [this] { ASSERT_EQ(std::system(("mount -o remount,ro " + mountPoint).constData()), 0); },
         "the file system is read-only"},
    };
    for (const auto &c : cases) {
        c.make();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(api.dateTimeStamp(1)) << c.what;
        const std::string errors = testing::internal::GetCapturedStderr();
        // The whole error output is compared, so a failed write must print this one line and
        // nothing more.
        EXPECT_EQ(errors, "cannot write the date-time stamp file " + path.toStdString() + ": " + c.told + "\n");
        EXPECT_EQ(readAll(path).toUtf8(), old) << c.what;
        // Sorting by name puts "RK.cfg" first, as capitals come before small letters.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
                  (QStringList{"RK.cfg", "filler"}))
            << c.what << ": nothing else is left behind";
    }
}

}  // namespace
