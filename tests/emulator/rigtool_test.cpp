// duovault-rig, run as scripts and the demo run it.
#include "patience.h"
#include "rigtest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Runs the rig tool as a separate process and checks its exit code, its two output streams and
// what it did to the rig in the test's temporary directory. The test and the tool share that
// directory, so a test changes the rig with one run and learns the result from a later run of show
// with JSON output, or by comparing the bytes of rig.json. Exit code 1 is expected when the rig
// stands in the way of a request and 2 when the command line itself is wrong. The last two tests
// also keep the rig open in this process while the tool changes it.
struct ToolRun {
    int code = -1;
    QByteArray out;
    QString err;
};

// Starts the tool and waits for its end before collecting the output. A tool that does not start
// or end in time is recorded as a non-fatal failure, so the caller still gets a result and goes on
// to its own checks.
ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(DUOVAULT_RIG_TOOL, args);
    const QByteArray problem = AwaitEnd(p);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    // A crash gives -1, which cannot be mistaken for one of the expected codes 0, 1 and 2.
    return ToolRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The directory is the one make() of the base class uses, so the tool and an in-process rig can
// work on the same files. Tests that create the rig with the tool leave the base class's `rig`
// unset.
class RigToolTest : public RigTest {
protected:
    QString rigDir() const { return QString::fromStdString(rigPath()); }
    QString rigFile() const { return rigDir() + "/rig.json"; }

    // Starts a new process at each call, so the answer reflects the rig as it is stored at that
    // moment. Output that is not a JSON object becomes an empty object, and lookups in it then
    // give empty or default values.
    QJsonObject show()
    {
        const ToolRun r = tool({"show", rigDir(), "--json"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).object();
    }

    // Finds a controller by its place among the controllers, not among all attachments. With a
    // plain drive followed by a controller, index 0 gives the second attachment.
    static QJsonObject controller(const QJsonObject &shown, int index)
    {
        int seen = 0;
        // The type is tested first, so `seen` does not advance on other attachments: a plain drive
        // leaves it at 0, and the controller after it then matches index 0.
        for (const auto &a : shown["attachments"].toArray())
            if (a.toObject().value("type") == "controller" && seen++ == index)
                return a.toObject();
        return {};
    }

    // The kinds keep the order of the drives array, so a comparison checks the drive numbering as
    // well as the kinds.
    static QStringList driveKinds(const QJsonObject &shown)
    {
        QStringList kinds;
        for (const auto &d : shown["drives"].toArray())
            kinds << d.toObject().value("kind").toString();
        return kinds;
    }

    // Puts the bytes in place without the tool, which allows contents the tool would refuse. The
    // file is closed when the function returns, so the data is written out before a tool run reads
    // it. A failed ASSERT here leaves this helper but not the calling test.
    void writeRig(const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(rigDir()));
        QFile f(rigFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// ---- create and show ---------------------------------------------------------------

struct PresetCase {
    const char *preset;
    QStringList kinds;
    int controllers;
};

// GoogleTest finds this by argument-dependent lookup and prints the preset's name for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const PresetCase &c, std::ostream *os)
{
    *os << c.preset;
}

class PresetTest : public RigToolTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, CreatesTheRigThatShowDescribes)
{
    const ToolRun created = tool({"create", rigDir(), GetParam().preset});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const QJsonObject shown = show();
    // The tool reports the canonical path, which differs from rigDir() where the temporary
    // directory is reached through a symbolic link.
    EXPECT_EQ(shown["path"].toString(), QDir(rigDir()).canonicalPath());
    EXPECT_EQ(driveKinds(shown), GetParam().kinds);
    int controllers = 0;
    for (const auto &a : shown["attachments"].toArray())
        controllers += a.toObject().value("type") == "controller";
    EXPECT_EQ(controllers, GetParam().controllers);

    const ToolRun text = tool({"show", rigDir()});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.contains("Drive 0: ")) << text.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetTest,
    ::testing::Values(PresetCase{"empty", {"plain"}, 0}, PresetCase{"free-pair", {"disk", "disk"}, 1},
                      PresetCase{"safe-pair", {"volume"}, 1}, PresetCase{"normal-pair", {"volume", "volume"}, 1},
                      PresetCase{"two-controllers", {"volume", "volume"}, 2},
                      PresetCase{"plain-beside", {"plain", "volume", "disk"}, 1}),
    [](const auto &info) {
        // GoogleTest accepts letters, digits and underscores in these names, so the hyphens are
        // dropped: "free-pair" becomes "freepair". Two presets that differ by hyphens alone would
        // collide.
        std::string name = info.param.preset;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// The mirrored volume and the free disk are separate drives of one controller: the volume is
// identified by its slot, the free disk by its port.
TEST_F(RigToolTest, PlainBesideShowsTheSafeVolumeAndTheFreeDiskBehindOneController)
{
    ASSERT_EQ(tool({"create", rigDir(), "plain-beside"}).code, 0);
    const QJsonArray drives = show()["drives"].toArray();
    ASSERT_EQ(drives.size(), 3);
    EXPECT_EQ(drives[1].toObject().value("controller").toInt(), 0);
    EXPECT_EQ(drives[1].toObject().value("raid").toInt(), 0);
    EXPECT_EQ(drives[2].toObject().value("controller").toInt(), 0);
    EXPECT_EQ(drives[2].toObject().value("port").toInt(), 2);
    const QJsonObject volume = controller(show(), 0)["volumes"].toArray()[0].toObject();
    EXPECT_EQ(volume["level"].toInt(), 1);
    EXPECT_EQ(volume["members"].toArray().size(), 2);
}

// The text counts every index from 0, as the verbs take them, and calls a
// volume's index its slot so that it is not read as a RAID level.
TEST_F(RigToolTest, ShowNumbersAreasSlotsAndMembersFromZero)
{
    ASSERT_EQ(tool({"create", rigDir(), "plain-beside"}).code, 0);
    const QString text = QString::fromUtf8(tool({"show", rigDir()}).out);
    EXPECT_TRUE(text.contains("Drive 1: controller 0 volume slot 0 ")) << text.toStdString();
    EXPECT_TRUE(text.contains("  Port 0: ")) << text.toStdString();
    EXPECT_TRUE(text.contains(", area 0 in volume slot 0 (member 0)")) << text.toStdString();
    EXPECT_TRUE(text.contains(", area 0 in volume slot 0 (member 1)")) << text.toStdString();
    EXPECT_TRUE(text.contains("  Volume slot 0: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("    member 0: port 0 area 0, present")) << text.toStdString();
    // These two absences catch numbering from 1 and a slot printed like a RAID level, which the
    // checks above would miss if both forms appeared.
    EXPECT_FALSE(text.contains("area 1 in")) << text.toStdString();
    EXPECT_FALSE(text.contains("RAID 0:")) << text.toStdString();
}

// An existing rig is refused with code 1 and its file stays byte for byte the same, even though
// another preset was asked for. An unknown preset is a usage error, code 2; it is tried on a fresh
// path so that the existing rig cannot be the reason.
TEST_F(RigToolTest, CreateRefusesAnExistingRigAndUnknownPresets)
{
    ASSERT_EQ(tool({"create", rigDir(), "safe-pair"}).code, 0);
    const QByteArray before = fileBytes(rigFile());
    const ToolRun again = tool({"create", rigDir(), "empty"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(rigDir()) && again.err.contains("already holds a rig")) << again.err.toStdString();
    EXPECT_EQ(fileBytes(rigFile()), before);

    const ToolRun unknown = tool({"create", rigDir() + "2", "raid-six"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains("unknown preset"));
}

// Needs no rig, hence a plain TEST. Help that was asked for goes to standard output with code 0,
// while a missing verb is an error on standard error with code 2.
TEST(RigToolHelp, HelpPrintsTheUsageOnStandardOutput)
{
    for (const char *ask : {"--help", "-h", "help"}) {
        const ToolRun r = tool({ask});
        EXPECT_EQ(r.code, 0) << ask;
        EXPECT_TRUE(r.out.startsWith("usage: duovault-rig create RIG PRESET\n")) << ask;
        EXPECT_TRUE(r.out.contains("unplug RIG CONTROLLER PORT")) << ask;
        EXPECT_TRUE(r.err.isEmpty()) << ask;
    }
    const ToolRun none = tool({});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("no verb given"));
}

// ---- the verbs ------------------------------------------------------------------

TEST_F(RigToolTest, VerbsChangeTheRigAsShowReports)
{
    ASSERT_EQ(tool({"create", rigDir(), "safe-pair"}).code, 0);
    // Runs show again at each call, so the checks below see the rig after the latest verb and not
    // a snapshot.
    auto volume = [this] { return controller(show(), 0)["volumes"].toArray()[0].toObject(); };

    // The numbers are controller, volume slot and member. The steps build on each other: the
    // member must fail before it can be restored, and the restore starts the rebuild that the
    // later steps advance.
    ASSERT_EQ(tool({"fail", rigDir(), "0", "0", "1"}).code, 0);
    EXPECT_EQ(volume()["state"].toInt(), emu::StateDegrade);
    EXPECT_EQ(volume()["members"].toArray()[1].toObject().value("status").toInt(), 0);

    ASSERT_EQ(tool({"restore", rigDir(), "0", "0", "1"}).code, 0);
    EXPECT_EQ(volume()["state"].toInt(), emu::StateRebuilding);
    EXPECT_EQ(volume()["rebuildTarget"].toInt(), 1);

    ASSERT_EQ(tool({"rebuild", rigDir(), "0", "0", "25"}).code, 0);
    const double capacity = volume()["capacity"].toDouble();
    // The verb takes a percentage while the rig reports progress in the unit of the capacity,
    // rounded up: 25 percent of 1001 would be 250.25, reported as 251.
    EXPECT_EQ(volume()["rebuildProgress"].toDouble(), std::ceil(capacity / 4));

    ASSERT_EQ(tool({"rebuild", rigDir(), "0", "0", "100"}).code, 0);
    EXPECT_EQ(volume()["state"].toInt(), emu::StateNormal);

    ASSERT_EQ(tool({"plug", rigDir(), "0", "3", "--model", "TEST DISK 1", "--serial", "T-0001", "--capacity", "1000"}).code, 0);
    const QJsonObject port = controller(show(), 0)["ports"].toArray()[3].toObject()["disk"].toObject();
    EXPECT_EQ(port["model"].toString(), "TEST DISK 1");
    EXPECT_EQ(port["serial"].toString(), "T-0001");
    EXPECT_EQ(port["capacity"].toInt(), 1000);
    // The plugged disk belongs to no volume, so it shows up as a drive of its own after the
    // volume.
    EXPECT_EQ(driveKinds(show()), (QStringList{"volume", "disk"}));

    ASSERT_EQ(tool({"plug", rigDir(), "0", "4"}).code, 0) << "a realistic disk by default";
    EXPECT_FALSE(controller(show(), 0)["ports"].toArray()[4].toObject().value("disk").toObject().value("serial").toString().isEmpty());

    ASSERT_EQ(tool({"unplug", rigDir(), "0", "3"}).code, 0);
    // The port stays in the list with an explicit null. A missing key would be undefined, for
    // which isNull() is false.
    EXPECT_TRUE(controller(show(), 0)["ports"].toArray()[3].toObject().value("disk").isNull());
}

// One failing command line, run against a fresh safe-pair rig, with the exit code and a part of
// the message it must give.
struct ToolErrorCase {
    const char *name;
    QStringList args;  // RIG stands for the rig's path
    int code;
    const char *message;
};

void PrintTo(const ToolErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolErrorTest : public RigToolTest, public ::testing::WithParamInterface<ToolErrorCase> {};

TEST_P(ToolErrorTest, FailsClearlyAndLeavesTheRigAlone)
{
    ASSERT_EQ(tool({"create", rigDir(), "safe-pair"}).code, 0);
    const QByteArray before = fileBytes(rigFile());
    QStringList args = GetParam().args;
    // Replaces inside the strings too, so "RIG/nothing" becomes a path below the rig. That path
    // still contains rigDir(), as the check on code 1 requires.
    args.replaceInStrings("RIG", rigDir());
    const ToolRun r = tool(args);
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_TRUE(r.err.contains(GetParam().message)) << r.err.toStdString();
    if (GetParam().code == 1) {
        EXPECT_TRUE(r.err.contains(rigDir())) << "the message names the rig";
    }
    EXPECT_EQ(fileBytes(rigFile()), before);
}

// The numbers fit the safe-pair preset. Port 2 is empty there, as the emptyPort case shows, so in
// duplicateSerial the serial is what causes the refusal and not an occupied port.
INSTANTIATE_TEST_SUITE_P(
    Errors, ToolErrorTest,
    ::testing::Values(ToolErrorCase{"noController", {"unplug", "RIG", "2", "0"}, 1, "no controller 2"},
                      ToolErrorCase{"noPort", {"plug", "RIG", "0", "7"}, 1, "no port 7"},
                      ToolErrorCase{"noRaid", {"fail", "RIG", "0", "4", "0"}, 1, "no volume in slot 4"},
                      ToolErrorCase{"noMember", {"restore", "RIG", "0", "0", "3"}, 1, "no member 3"},
                      ToolErrorCase{"emptyPort", {"unplug", "RIG", "0", "2"}, 1, "holds no disk"},
                      ToolErrorCase{"notRebuilding", {"rebuild", "RIG", "0", "0", "10"}, 1, "is not rebuilding"},
                      ToolErrorCase{"duplicateSerial", {"plug", "RIG", "0", "2", "--serial", "Z9A4K1QF"}, 1, "Z9A4K1QF"},
                      ToolErrorCase{"noRigThere", {"show", "RIG/nothing"}, 1, "no rig here"},
                      ToolErrorCase{"notANumber", {"fail", "RIG", "0", "x", "0"}, 2, "is not a number"},
                      ToolErrorCase{"missingArgument", {"unplug", "RIG", "0"}, 2, "takes 3 arguments"},
                      ToolErrorCase{"unknownOption", {"plug", "RIG", "0", "2", "--size", "5"}, 2, "unknown option"},
                      ToolErrorCase{"unknownVerb", {"explode", "RIG"}, 2, "unknown verb"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- malformed rigs ------------------------------------------------------------------

const QByteArray kMinimalRig =
    R"({"format": "duovault-rig", "version": 1, "attachments": [
        {"type": "plain", "disk": {"model": "M", "serial": "S1", "capacity": 100}},
        {"type": "controller", "ports": [{"disk": {"serial": "S2", "capacity": 200}}]}]})";

// The second disk has no model, the controller lists a single port and no volumes, and no port
// state is given. The tool must fill these in, taking a disk outside any volume as free.
TEST_F(RigToolTest, AHandWrittenRigNeedsOnlyTheEssentials)
{
    writeRig(kMinimalRig);
    const QJsonObject shown = show();
    EXPECT_EQ(driveKinds(shown), (QStringList{"plain", "disk"}));
    EXPECT_EQ(controller(shown, 0)["ports"].toArray()[0].toObject().value("state").toInt(), emu::FreeDisk);
}

// A rig.json that must be refused, and a part of the message that says why.
struct MalformedCase {
    const char *name;
    QByteArray content;
    const char *problem;
};

void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}

class MalformedRigTest : public RigToolTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRigTest, IsReportedAndNeverOverwritten)
{
    writeRig(GetParam().content);
    // One verb that reads and two that would write the file back: both kinds must stop at the
    // malformed content, and the bytes must survive all three runs.
    for (const QStringList &args : {QStringList{"show", rigDir()}, QStringList{"unplug", rigDir(), "0", "0"},
                                    QStringList{"plug", rigDir(), "0", "1"}}) {
        const ToolRun r = tool(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(rigDir()) && r.err.contains(GetParam().problem)) << r.err.toStdString();
    }
    EXPECT_EQ(fileBytes(rigFile()), GetParam().content);
}

// Makes a variant of the minimal rig by replacing every occurrence of `from` in a copy. The text
// must match exactly, spaces included: if it is not found, the result is the valid rig. Including
// the value picks one disk, as "capacity": 100 leaves the other disk's 200 alone.
QByteArray minimalWith(const char *from, const char *to)
{
    QByteArray bytes = kMinimalRig;
    return bytes.replace(from, to);
}

// Most cases change one detail of the valid minimal rig, so that detail alone can be the cause of
// the refusal. The long serial has 22 characters, two over the limit of 20.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedRigTest,
    ::testing::Values(MalformedCase{"notJson", "{\"format\": ", "not valid JSON"},
                      MalformedCase{"notAnObject", "[1, 2]", "no JSON object"},
                      MalformedCase{"otherFormat", minimalWith("duovault-rig", "other"), "format"},
                      MalformedCase{"laterVersion", minimalWith("\"version\": 1", "\"version\": 2"), "version"},
                      MalformedCase{"noSerial", minimalWith("\"serial\": \"S1\", ", ""), "disk.serial: is missing"},
                      MalformedCase{"negativeCapacity", minimalWith("\"capacity\": 100", "\"capacity\": -1"),
                                    "capacity: must be a whole number"},
                      MalformedCase{"sameSerialTwice", minimalWith("\"S2\"", "\"S1\""), "used by another disk"},
                      MalformedCase{"unknownType", minimalWith("\"plain\"", "\"tape\""), "attachments[0].type"},
                      MalformedCase{"memberOnPortSeven",
                                    minimalWith("\"ports\":", "\"volumes\": [{\"level\": 1, \"text\": \"V\", "
                                                              "\"members\": [{\"port\": 7}]}], \"ports\":"),
                                    "members[0].port"},
                      MalformedCase{"longSerial", minimalWith("\"S1\"", "\"S123456789012345678901\""),
                                    "longer than 20"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a running program and the tool -----------------------------------------------------

TEST_F(RigToolTest, AnOpenBackendSeesTheToolsChangesAtItsNextAccess)
{
    make("plain-beside");
    // Drive 0 is the plain one, so drive 1, the volume, is the way to the controller. The link
    // stays open through all the tool's changes below.
    Link link = WokenLink(1);
    ASSERT_EQ((*link.info())[488], 0);

    ASSERT_EQ(tool({"unplug", rigDir(), "0", "2"}).code, 0);
    // The already open handle must report the event for port 2, and the drive number of the
    // removed disk must no longer open.
    EXPECT_EQ((*link.info())[488], emu::PortEventBit(2));
    EXPECT_FALSE(osdrive::OpenPhysicalDrive(2));

    ASSERT_EQ(tool({"plug", rigDir(), "0", "3"}).code, 0);
    EXPECT_TRUE(osdrive::OpenPhysicalDrive(2)) << "the new disk is drive 2";
    Reply ports{};
    ASSERT_TRUE(link.send({2, 1}, &ports));
    // Each port's record takes 80 bytes, with the state at byte 72, so port 3's state is at 3 * 80
    // + 72 = 312.
    EXPECT_EQ(ports[3 * 80 + 72], emu::FreeDisk);
}

TEST_F(RigToolTest, TheToolAndARunningProgramTakeTurns)
{
    make("plain-beside");
    Link link = WokenLink(1);
    // Waking the link has already written to the drive. The counters start from zero here so that
    // they can be compared with the number of queries.
    rig->resetCounters();
    // The flag is atomic because both threads use it while running. The two counts can be plain
    // integers: the program thread alone changes them, and they are read after join().
    std::atomic<bool> toolsDone{false};
    int queries = 0;
    int answered = 0;
    std::thread program([&] {
        while (!toolsDone) {
            ++queries;
            answered += link.info().has_value();
        }
    });
    // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
    // which ends the whole test process. Each round refills the port it emptied, so the next
    // unplug finds a disk there.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tool({"unplug", rigDir(), "0", "2"}).code, 0);
        EXPECT_EQ(tool({"plug", rigDir(), "0", "2"}).code, 0);
    }
    toolsDone = true;
    program.join();

    EXPECT_EQ(answered, queries);
    // One command written and one reply read for each query. A retry after a collision with the
    // tool would push these counts above the number of queries, even if the query was answered in
    // the end.
    EXPECT_EQ(rig->counters(1).writes, static_cast<uint64_t>(queries));
    EXPECT_EQ(rig->counters(1).reads, static_cast<uint64_t>(queries));
    EXPECT_EQ(driveKinds(show()), (QStringList{"plain", "volume", "disk"}));
}

}  // namespace
