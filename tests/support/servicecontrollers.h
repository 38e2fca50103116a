// Puts controller records into the global service for tests, as a scan
// leaves them: the blocks (empty past the records) and the count, written
// under the blocks' lock.
#pragma once

#include "crkraidapi.h"

#include <QWriteLocker>

#include <cstring>

template <typename Records>
inline void putServiceControllers(const Records &records)
{
    QWriteLocker hold(&blocksLock);
    std::memset(raidApi.blocks, 0, sizeof raidApi.blocks);
    int c = 0;
    for (const CONTROLLER_INFO &info : records)
        raidApi.blocks[c++].info = info;
    raidApi.controllerCount = c;
}
