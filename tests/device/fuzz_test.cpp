// Malformed controller answers (random bytes behind valid reply headers) fed
// through the record filling, the scan, the poll and the event detection.
// Built with AddressSanitizer and UndefinedBehaviorSanitizer: any read or
// write past a record, or any undefined arithmetic, fails the run.
#include "bytes.h"
#include "configure.h"
#include "devicestate.h"
#include "drivemap.h"
#include "events.h"
#include "membackend.h"
#include "queries.h"
#include "scan.h"

#include <gtest/gtest.h>
#include <random>

namespace {

constexpr uint64_t kCommandOffset = 62 * 512;

// Answers every request on the command sector with random payload bytes.
void answerWithNoise(MemDrive &d, std::mt19937 &rng, bool smallIds)
{
    d.afterWrite = [&d, &rng, smallIds](uint64_t offset) {
        if (offset != kCommandOffset)
            return;
        uint8_t *s = d.sector(62);
        if (GetLe32(s) == 0)
            return;
        for (int k = 12; k < 508; ++k)
            s[k] = static_cast<uint8_t>(rng());
        if (smallIds)
            PutLe16(s + 12 + kControllerIdAt, static_cast<uint16_t>(rng() % 6));
        s[0] = static_cast<uint8_t>(rng());
        s[8] = 0;
        s[11] = 0;
    };
}

TEST(Fuzz, RandomRecordsNeverBreakTheDeviceLayer)
{
    std::mt19937 rng(20261216);
    for (int round = 0; round < 40; ++round) {
        ResetDeviceLayer();
        auto backend = std::make_shared<MemBackend>();
        const int drives = 1 + static_cast<int>(rng() % 6);
        for (int n = 0; n < drives; ++n)
            answerWithNoise(backend->add(n, std::make_shared<MemDrive>(128)), rng, round % 2 == 0);
        osdrive::setBackend(backend);

        CONTROLLER_INFO table[kMaxControllers];
        const int count = ScanControllers(table);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, kMaxControllers);
        for (int poll = 0; poll < 10; ++poll) {
            for (int c = -1; c <= count; ++c) {
                int kind = -1;
                GetControllerEventStatus(c, &kind);
                CONTROLLER_INFO previous{};
                EVENT_ITEM events[kMaxEventItems] = {};
                int n = -1;
                const int result = ControllerEvent(c, &previous, events, &n);
                ASSERT_LE(result, kMaxEventItems);
                DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
                ASSERT_LE(MapControllerDisks(c, map), kMaxDriveMapEntries);
                ASSERT_GE(GetRebuildPercent(c, poll % 7), -1);
            }
            CheckControllerChange();
        }
    }
    osdrive::setBackend(nullptr);
}

TEST(Fuzz, RandomRecordsThroughTheListFunctions)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        CONTROLLER_INFO a, b;
        auto *pa = reinterpret_cast<uint8_t *>(&a);
        auto *pb = reinterpret_cast<uint8_t *>(&b);
        for (size_t i = 0; i < sizeof a; ++i) {
            // Mostly small values, so that states and indexes hit their meaningful ranges too.
            pa[i] = static_cast<uint8_t>(rng() % 4 ? rng() % 7 : rng());
            pb[i] = static_cast<uint8_t>(rng() % 4 ? rng() % 7 : rng());
        }
        if (round % 3 == 0)
            b = a;  // near-identical records exercise the matching paths
        EVENT_ITEM events[kMaxEventItems];
        ASSERT_LE(CompareControllerRecords(round % 4, a, b, events), kMaxEventItems);
        uint8_t indexes[5];
        ASSERT_LE(CountDisks(&a, indexes), 5);
        ASSERT_LE(CountRaids(&a, indexes), 5);
        FREE_SPACE_LIST list;
        ASSERT_LE(ListFreeSpace(&a, &list), 5);
        VOLUME_DESC v[kMaxVolumes];
        std::memcpy(v, pa, sizeof v);
        ComputeVolumeCapacity(&v[0]);
        uint8_t table[kConfigTableSize];
        BuildConfigTable(a, static_cast<int>(rng() % 7), v, static_cast<int>(rng() % 7), v,
                         1 + static_cast<int>(rng() % 2), table);
    }
}

}  // namespace
