// The adjusted clock: the wall clock plus whatever offset the peer clock samples last set.
#include "util/timedata.h"

#include "util/time.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(PeerAdjustedTime, IsTheClockPlusTheLastOffsetSet)
{
    const int64_t nNow = 1700000000;
    OverrideClockTime(nNow);
    for (const int64_t nOffset : {int64_t{0}, int64_t{4199}, int64_t{-4199}, int64_t{1}}) {
        SetPeerTimeOffset(nOffset);
        EXPECT_EQ(GetPeerTimeOffset(), nOffset);
        EXPECT_EQ(GetPeerAdjustedTime(), nNow + nOffset) << nOffset;
    }
    SetPeerTimeOffset(0);
    OverrideClockTime(0);
    EXPECT_EQ(GetPeerTimeOffset(), 0);
}
