#include "wholefile.h"

#include "unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder of its own, removed with everything in it.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/duovault-wholefile-XXXXXX";
        path_ = ::mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        if (!path_.empty()) {
            ::chmod(path_.c_str(), 0700);
            std::system(("rm -rf '" + path_ + "'").c_str());
        }
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // What the folder holds, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        if (DIR *dir = ::opendir(path_.c_str())) {
            while (const dirent *e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct stat statOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The two ways to write a file: whole or not at all (the sector journal),
// and whole where the folder allows it, else in place (the stamp file).
struct Writer {
    const char *name;
    bool (*write)(const std::string &path, const std::string &text, FileFailure *failure);
};
const Writer kWriters[] = {
    {"whole", [](const std::string &path, const std::string &text, FileFailure *failure) {
         return ReplaceFileWhole(path, text.data(), text.size(), 0600, true, failure);
     }},
    {"in place where need be", [](const std::string &path, const std::string &text, FileFailure *failure) {
         return RewriteFile(path, text.data(), text.size(), 0666, failure);
     }},
};

struct HookGuard {
    ~HookGuard() { SetBeforeRenameHook({}); }
};

}  // namespace

// Two writers of the same file at once (two copies of the program sharing a
// folder): each writes a new file of its own, beside the old one, and both
// put theirs in place; the file is then one of theirs, whole.
TEST(WholeFile, TwoWritersEachHaveANewFileOfTheirOwn)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        Folder folder;
        const std::string path = folder / "RK.cfg";
        put(path, "old\n");
        HookGuard guard;
        std::vector<std::string> newFiles;
        FileFailure secondFailure;
        bool secondWrote = false;
        SetBeforeRenameHook([&](const std::string &temporary) {
            newFiles.push_back(temporary);
            if (newFiles.size() == 1)  // the first writer is about to rename: the second comes in between
                secondWrote = w.write(path, "second\n", &secondFailure);
        });
        FileFailure failure;
        EXPECT_TRUE(w.write(path, "first\n", &failure)) << failure.describe();
        EXPECT_TRUE(secondWrote) << secondFailure.describe();
        ASSERT_EQ(newFiles.size(), 2u);
        EXPECT_NE(newFiles[0], newFiles[1]);
        for (const std::string &temporary : newFiles)
            EXPECT_EQ(temporary.rfind(folder / "RK.cfg.new-", 0), 0u) << temporary << ": beside the file";
        EXPECT_EQ(contentsOf(path), "first\n");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"RK.cfg"});
    }
}

// A writer killed before its rename leaves its new file behind: the next
// write removes it, and the fixed name of earlier versions, but not a new
// file another writer still holds, nor anything else.
TEST(WholeFile, NewFilesOfWritersGoneAreRemoved)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        Folder folder;
        const std::string path = folder / "RKSectors.journal";
        put(path, "old");
        for (const char *leftover : {"RKSectors.journal.new", "RKSectors.journal.new-a1B2c3D4e5F6"})
            put(folder / leftover, "cut short");
        const std::string held = folder / "RKSectors.journal.new-HeldByAWriter";  // 12 letters
        put(held, "being written");
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const std::vector<std::string> others = {"RK.cfg.new-a1B2c3D4e5F6", "RKSectors.journal.new-short",
                                                 "RKSectors.journal.new-link00000000", "RKSectors.journal.old"};
        for (const std::string &other : others)
            put(folder / other, "not ours");
        ASSERT_EQ(::unlink((folder / others[2]).c_str()), 0);
        ASSERT_EQ(::symlink(path.c_str(), (folder / others[2]).c_str()), 0);

        FileFailure failure;
        EXPECT_TRUE(w.write(path, "new", &failure)) << failure.describe();
        ::close(holder);
        std::vector<std::string> expected = others;
        expected.push_back("RKSectors.journal");
        expected.push_back("RKSectors.journal.new-HeldByAWriter");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.names(), expected);
        EXPECT_EQ(contentsOf(path), "new");
        EXPECT_EQ(contentsOf(held), "being written");
    }
}

// The new file goes on every failure, here its rename (a folder was put in
// the file's place meanwhile): nothing but that folder is left.
TEST(WholeFile, AFailedWriteLeavesNoNewFile)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        Folder folder;
        const std::string path = folder / "RK.cfg";
        put(path, "old\n");
        HookGuard guard;
        SetBeforeRenameHook([&](const std::string &) {
            ::unlink(path.c_str());
            ::mkdir(path.c_str(), 0700);
            put(path + "/inside", "x");
        });
        FileFailure failure;
        EXPECT_FALSE(w.write(path, "new\n", &failure));
        EXPECT_STREQ(failure.step, "cannot put it in place");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"RK.cfg"});
    }
}

// The file written again keeps its owner, group and permissions (a new file
// gets the mode asked for, less the umask). Giving a file away needs root:
// without it, only the permissions are checked.
TEST(WholeFile, KeepsItsOwnerAndPermissions)
{
    const bool root = ::geteuid() == 0;
    for (const Writer &w : kWriters)
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0664)}) {
            SCOPED_TRACE(std::string(w.name) + ", mode " + std::to_string(mode));
            Folder folder;
            const std::string path = folder / "RK.cfg";
            put(path, "old\n", mode);
            if (root) {
                ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
            }
            const struct stat was = statOf(path);
            FileFailure failure;
            ASSERT_TRUE(w.write(path, "new\n", &failure)) << failure.describe();
            const struct stat now = statOf(path);
            EXPECT_EQ(contentsOf(path), "new\n");
            EXPECT_EQ(now.st_mode & 07777, mode);
            EXPECT_EQ(now.st_uid, was.st_uid);
            EXPECT_EQ(now.st_gid, was.st_gid);
            EXPECT_NE(now.st_ino, was.st_ino) << "written whole, beside it";
            EXPECT_EQ(folder.names(), std::vector<std::string>{"RK.cfg"});
        }
}

// A file of someone else's, in a folder anyone may write: only root could
// give the new file the old owner. The stamp file is then written in place
// and stays its owner's; the journal, which must be whole, becomes the
// writer's own, with the old permissions.
TEST(WholeFile, AFileOfSomeoneElsesKeepsItsOwnerOrIsWrittenWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of someone else's";
    const struct {
        const Writer &writer;
        bool inPlace;
    } cases[] = {{kWriters[0], false}, {kWriters[1], true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer.name);
        Folder folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
        const std::string path = folder / "RK.cfg";
        put(path, "an old text longer than the new one\n", 0666);
        const struct stat was = statOf(path);
        ASSERT_EQ(was.st_uid, 0u);
        const int result = RunUnprivileged([&] {
            FileFailure failure;
            return c.writer.write(path, "new\n", &failure) ? 0 : failure.error;
        });
        ASSERT_NE(result, -1) << "the write as \"nobody\" did not run to its end";
        EXPECT_EQ(result, 0) << FileProblem(result);
        const struct stat now = statOf(path);
        EXPECT_EQ(contentsOf(path), "new\n");
        EXPECT_EQ(now.st_mode & 07777, 0666u);
        EXPECT_EQ(now.st_ino == was.st_ino, c.inPlace);
        EXPECT_EQ(now.st_uid, c.inPlace ? 0 : kUnprivilegedUser);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"RK.cfg"});
    }
}

// A folder that may not be written, with a file that may: the stamp file is
// written in place, as a plain open for writing would; the journal is not
// written at all. Where the file may not be written either, or is missing,
// nothing is.
TEST(WholeFile, AFolderThatCannotBeWrittenGetsTheFileInPlaceOnlyWhereAllowed)
{
    const struct {
        const char *what;
        const Writer &writer;
        bool exists;
        mode_t mode;
        int error;  // 0: written
    } cases[] = {
        {"a writable file, in place", kWriters[1], true, 0666, 0},
        {"a writable file, whole", kWriters[0], true, 0666, EACCES},
        {"a file that may not be written", kWriters[1], true, 0444, EACCES},
        {"no file", kWriters[1], false, 0, EACCES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const std::string path = folder / "RK.cfg";
        const std::string old = "an old text longer than the new one\n";
        if (c.exists)
            put(path, old, c.mode);
        ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
        const int result = RunUnprivileged([&] {
            FileFailure failure;
            return c.writer.write(path, "new\n", &failure) ? 0 : failure.error;
        });
        ASSERT_NE(result, -1) << "the write as \"nobody\" did not run to its end";
        EXPECT_EQ(result, c.error) << FileProblem(result);
        EXPECT_EQ(contentsOf(path), c.error == 0 ? "new\n" : c.exists ? old : "");
        if (c.exists) {
            EXPECT_EQ(statOf(path).st_mode & 07777, c.mode);
        }
        EXPECT_EQ(folder.names(), c.exists ? std::vector<std::string>{"RK.cfg"} : std::vector<std::string>{});
    }
}
