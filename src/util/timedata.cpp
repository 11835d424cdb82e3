/*
 * Holds the peer offset in an atomic; the adjusted time also follows an override of GetUnixTime.
 */
#include "util/timedata.h"

#include "util/time.h"

#include <atomic>

namespace {

std::atomic<int64_t> nTimeOffset{0};

}  // namespace

int64_t GetPeerTimeOffset()
{
    return nTimeOffset.load();
}

int64_t GetPeerAdjustedTime()
{
    return GetUnixTime() + GetPeerTimeOffset();
}

void SetPeerTimeOffset(int64_t nOffset)
{
    nTimeOffset.store(nOffset);
}
