// A controller's existing volume described as the configuration commands
// name it: a volume to remove or to take over.
#pragma once

#include "configure.h"
#include "records.h"

#include <algorithm>

inline VOLUME_DESC DescribeVolume(const RAID_PORT &raid)
{
    VOLUME_DESC v{};
    v.level = raid.level;
    v.capacity = raid.capacity;
    v.memberCount = std::min<uint8_t>(raid.memberCount, 5);
    for (int m = 0; m < v.memberCount; ++m) {
        v.memberPort[m] = raid.members[m].port;
        v.memberArea[m] = raid.members[m].area;
        v.memberSize[m] = raid.members[m].size;
        v.memberStart[m] = raid.members[m].start;
    }
    return v;
}
