/*
 * Answers from a latch before anything else, so once a tip has passed the age test, later calls
 * need neither the import flag nor cs_main until the latch is dropped.
 */
#include "masternode/chainsync.h"

#include <atomic>

#include "chain/blockindex.h"
#include "chain/importing.h"
#include "testonly/testresets.h"
#include "util/sync.h"
#include "util/time.h"

namespace {

std::atomic<bool> fChainSynced{false};

// A tip this recent means the node caught up with the network.
constexpr int64_t SYNCED_TIP_AGE = 3600;

}  // namespace

bool IsChainSynced()
{
    if (fChainSynced)
        return true;
    if (fImporting)
        return false;
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain || !pentryBest)
        return false;
    // A tip stamped 10000 passes until 13600 and fails from 13601.
    if (pentryBest->GetBlockTime() + SYNCED_TIP_AGE < GetUnixTime())
        return false;
    fChainSynced = true;
    return true;
}

void ForgetChainSynced()
{
    fChainSynced = false;
}

void ResetChainSyncedForTests()
{
    ForgetChainSynced();
}
