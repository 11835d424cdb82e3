/*
 * Checks block hashes against the active network's fixed table and finds the synchronized
 * checkpoint by walking back from the best block. Each table lookup goes through
 * ActiveHardenedCheckpoints, where a map set for tests wins over the built-in ones. The test
 * network's built-in map is empty, so it rules out no hash.
 */
#include "chain/checkpoints.h"

#include "chain/chainparams.h"
#include "testonly/testresets.h"

#include <atomic>

namespace {

std::atomic<const CheckpointMap*> pcheckpointsForTests{nullptr};

}  // namespace

void SetHardenedCheckpointsForTests(const CheckpointMap* pcheckpoints)
{
    // Only the pointer is kept, so the map must outlive its use; null brings the built-in tables
    // back.
    pcheckpointsForTests = pcheckpoints;
}

const CheckpointMap& ActiveHardenedCheckpoints()
{
    if (const CheckpointMap* pcheckpoints = pcheckpointsForTests.load())
        return *pcheckpoints;
    static const CheckpointMap mapHardenedCheckpoints{
        {0, uint256(EXPECTED_GENESIS_HASH)},
    };
    static const CheckpointMap mapHardenedCheckpointsTest{};
    return GetCurrentParams().GetNetworkKind() == NETWORK_TEST ? mapHardenedCheckpointsTest
                                                               : mapHardenedCheckpoints;
}

bool CheckHardenedCheckpoint(int nHeight, const uint256& hash)
{
    const CheckpointMap& checkpoints = ActiveHardenedCheckpoints();
    const auto it = checkpoints.find(nHeight);
    return it == checkpoints.end() || it->second == hash;
}

int CheckpointHeightEstimate()
{
    const CheckpointMap& checkpoints = ActiveHardenedCheckpoints();
    return checkpoints.empty() ? 0 : checkpoints.rbegin()->first;
}

CBlockIndexEntry* PickSyncCheckpoint()
{
    CBlockIndexEntry* pentry = pentryBest;
    // With the best block at 12000 the walk stops at 7000; a shorter chain ends at its first
    // block.
    while (pentry && pentry->pprev && pentry->nHeight + SYNC_CHECKPOINT_DEPTH > pentryBest->nHeight)
        pentry = pentry->pprev;
    return pentry;
}

bool IsAboveSyncCheckpoint(int nHeight)
{
    const CBlockIndexEntry* pentry = PickSyncCheckpoint();
    return pentry && nHeight > pentry->nHeight;
}
