// ConfigureRaidThread against the rig: the device-layer mode and the signal
// for each configuration type, and what a second set of parameters leaves.

#include "configtest.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A new volume over the first areas of the disks on ports 0 and 1.
VOLUME_DESC pairVolume(uint8_t level, uint32_t size)
{
    VOLUME_DESC v{};
    v.level = level;
    v.memberCount = 2;
    for (int m = 0; m < 2; ++m) {
        v.memberPort[m] = static_cast<uint8_t>(m);
        v.memberSize[m] = size;
    }
    // The capacity comes last because ComputeVolumeCapacity takes the whole descriptor: level,
    // member count and both sizes have to be in place by then.
    v.capacity = ComputeVolumeCapacity(&v);
    return v;
}

// An entry is 16 bytes long with its type in the first, so entry 2 is read at offset 32. at()
// throws on a table too short for the entry, such as an empty one.
uint8_t entryType(const std::vector<uint8_t> &table, int entry)
{
    return table.at(16 * entry);
}

}  // namespace

class ConfigureThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void typesPickModeAndSignal_data();
    void typesPickModeAndSignal();
    void writeFailureGivesFalse();
    void secondParametersLeaveNothingBehind();
};

// The four rows cross two modes with two signals: odd types write 0xF4 entries and even ones 0xD8,
// while types 3 and 4 report through the advanced signal.
void ConfigureThreadTest::typesPickModeAndSignal_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<int>("firstEntryType");  // 0xF4 mode 1, 0xD8 mode 2
    QTest::newRow("type 1: mode 1, basic") << 1 << false << 0xF4;
    QTest::newRow("type 2: mode 2, basic") << 2 << false << 0xD8;
    QTest::newRow("type 3: mode 1, advanced") << 3 << true << 0xF4;
    QTest::newRow("type 4: mode 2, advanced") << 4 << true << 0xD8;
}

void ConfigureThreadTest::typesPickModeAndSignal()
{
    QFETCH(int, type);
    QFETCH(bool, advanced);
    QFETCH(int, firstEntryType);
    RigService service;
    // The expected entry type also picks the start: types 2 and 4 need a standing RAID to remove,
    // types 1 and 3 need free disks to build one on.
    const bool removing = firstEntryType == 0xD8;
    service.use(removing ? "safe-pair" : "free-pair");
    CONTROLLER_BLOCK blocks[kMaxControllers];
    // This copy is the setup before the commit. It is handed to the thread as the expected setup
    // and compared at the end with the record read afterwards.
    raidApi.copyBlocks(blocks);
    VOLUME_DESC volume{};
    if (removing) {
        RAID_LIST raids;
        raidApi.listRaids(&blocks[0].info, &raids);
        // The volume to remove is described from the record itself, so its level and member size
        // match the RAID that stands on ports 0 and 1.
        volume = pairVolume(raids.raids[0].level, raids.raids[0].members[0].size);
    } else {
        raidApi.buildVolumeFromDisks(&blocks[0].info, RAID_LEVEL_SAFE, &volume, 0);
    }

    ConfigureRaidThread thread;
    QSignalSpy basic(&thread, &ConfigureRaidThread::UpdateFinishForBasicConfigure);
    QSignalSpy extended(&thread, &ConfigureRaidThread::UpdateFinishForAdvancedConfigure);
    thread.setParameters(0, &volume, 1, nullptr, 0, type);
    thread.setExpectedSetup(blocks[0].info);
    thread.start();
    AWAIT_FINISH(thread);
    QCoreApplication::processEvents();
    QSignalSpy &fired = advanced ? extended : basic;
    // The conditional is the reverse of the one above: it picks the signal that must stay silent
    // for this type.
    QCOMPARE((advanced ? basic : extended).size(), 0);
    QCOMPARE(fired.size(), 1);
    QCOMPARE(fired[0][0].toBool(), true);
    QCOMPARE(fired[0][1].toInt(), type);
    QVERIFY(raidApi.isConfiguring());  // the page's next refresh ends it
    raidApi.setConfiguring(false);
    // The record read after the commit holds the new setup.
    QCOMPARE(thread.outcome(), ConfigureRaidThread::Outcome::Applied);
    QCOMPARE(raidApi.listRaids(&thread.recordAfter(), nullptr), removing ? 0 : 1);
    QVERIFY(!SameSetup(thread.recordAfter(), blocks[0].info));
    // One volume of two members fills exactly two entries, so the third must still be zero.
    const auto table = service.rig->controller(0).lastConfigTable;
    QCOMPARE(int(entryType(table, 0)), firstEntryType);
    QCOMPARE(int(entryType(table, 1)), firstEntryType);
    QCOMPARE(int(entryType(table, 2)), 0);
}

// With writes failing on every drive the thread must still report, once, with false and the type
// it was given. Type 2 reports through the basic signal.
void ConfigureThreadTest::writeFailureGivesFalse()
{
    RigService service;
    service.use("free-pair");
    emu::Faults faults;
    faults.failWrites = true;
    for (const auto &d : service.rig->drives())
        service.rig->setFaultsByKey(d.key, faults);
    const VOLUME_DESC volume = pairVolume(RAID_LEVEL_PERFORMANCE, 100);
    ConfigureRaidThread thread;
    QSignalSpy basic(&thread, &ConfigureRaidThread::UpdateFinishForBasicConfigure);
    thread.setParameters(0, &volume, 1, nullptr, 0, 2);
    thread.start();
    // The spy records on the thread (a direct connection): read it once the thread is done.
    AWAIT_FINISH(thread);
    QCOMPARE(basic.size(), 1);
    QCOMPARE(basic[0][0].toBool(), false);
    QCOMPARE(basic[0][1].toInt(), 2);
    raidApi.setConfiguring(false);
}

void ConfigureThreadTest::secondParametersLeaveNothingBehind()
{
    RigService service;
    service.use("free-pair");
    const VOLUME_DESC stripe = pairVolume(RAID_LEVEL_PERFORMANCE, 100);
    VOLUME_DESC first[3] = {stripe, stripe, stripe};
    ConfigureRaidThread thread;
    // The first call hands over three volumes and a second list of two, and the thread is not
    // started in between. Whatever survives the next call would show up in the table as extra
    // entries.
    thread.setParameters(0, first, 3, first, 2, 1);
    // Counts beyond the lists' room are cut, absent lists count as empty.
    thread.setParameters(0, first, 1, nullptr, 4, 1);
    thread.start();
    AWAIT_FINISH(thread);
    raidApi.setConfiguring(false);
    const auto table = service.rig->controller(0).lastConfigTable;
    QCOMPARE(int(entryType(table, 0)), 0xF4);
    QCOMPARE(int(entryType(table, 1)), 0xF4);
    // Entries 2 to 19 cover bytes 32 to 319. The volume blocks follow at 320, so the byte at 352
    // checked below belongs to the second one.
    for (int e = 2; e < 20; ++e)
        QCOMPARE(int(entryType(table, e)), 0);
    QCOMPARE(int(table.at(320 + 32)), 0);  // no second volume block
}

QTEST_MAIN(ConfigureThreadTest)
#include "tst_configurethread.moc"
