// What the instant-lock message fuzz targets share: the masternode fuzz set-up, whose seams route
// "txlreq" and "txlvote" to the node's Swiftlock state; after each input that state stays within
// its caps, every vote it kept counts for a record, and the next input starts from an empty state.
#pragma once

#include "masternodemessage_fuzz.h"
#include "mixing/swiftlock.h"

namespace swiftlockfuzz {

inline void Run(const char* pszCommand, const uint8_t* data, size_t size)
{
    masternodefuzz::Run(pszCommand, data, size);
    const CSwiftlockSizes sizes = swiftlock.Sizes();
    FUZZ_CHECK(sizes.nRequests <= SWIFTLOCK_MAX_REQUESTS);
    FUZZ_CHECK(sizes.nRejectedRequests <= SWIFTLOCK_MAX_REJECTED_REQUESTS);
    FUZZ_CHECK(sizes.nVotes <= SWIFTLOCK_MAX_VOTES);
    FUZZ_CHECK(sizes.nLocks <= SWIFTLOCK_MAX_LOCKS);
    FUZZ_CHECK(sizes.nLockedOutpoints == 0);  // no input completes a lock
    FUZZ_CHECK(sizes.nRefusedVotes <= 1);
    FUZZ_CHECK(sizes.nVotes <= sizes.nLocks);
    swiftlock.Clear();
}

}  // namespace swiftlockfuzz
