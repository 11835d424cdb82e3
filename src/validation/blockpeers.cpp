/*
 * Keeps a score record for each node id from InitNodeChainState to DropNodeChainState and turns
 * penalty points into a ban request, which is only flagged here and not carried out.
 * AskPeerForBlocks drops a repeated request by comparing it with the start and stop remembered on
 * the peer itself. Until a real list is installed, visiting the peers does nothing.
 */
#include "validation/blockpeers.h"

#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/time.h"

std::map<int, CNodeChainState> mapNodeChainState;

namespace {

class CNoBlockPeers final : public CBlockPeerList
{
public:
    void ForEachPeer(const std::function<void(CBlockPeer&)>&) override {}
};

// Defined above g_blockPeerList, which is built from it: objects in one source file are
// initialised from top to bottom.
CNoBlockPeers noPeers;

}  // namespace

CInstalledService<CBlockPeerList> g_blockPeerList{noPeers};

void InitNodeChainState(int nodeId, const std::string& strPeerName)
{
    CNodeChainState& state = mapNodeChainState[nodeId];
    // A record left under the same id is reset, so the score restarts at 0 and no ban request
    // carries over.
    state = CNodeChainState();
    state.strPeerName = strPeerName;
}

void DropNodeChainState(int nodeId)
{
    mapNodeChainState.erase(nodeId);
}

void Misbehaving(int nodeId, int nPoints)
{
    if (nPoints == 0)
        return;
    const auto it = mapNodeChainState.find(nodeId);
    // Points for a node without a record are dropped; find, unlike operator[], creates none.
    if (it == mapNodeChainState.end())
        return;
    CNodeChainState& state = it->second;
    const int32_t nOld = state.nMisbehaviourScore;
    state.nMisbehaviourScore += nPoints;
    // Reaching the threshold is enough: with the default 100, a score of 99 plus 1 point sets the
    // flag.
    if (static_cast<int64_t>(state.nMisbehaviourScore) >= GetOptionInt64("-banscore", 100)) {
        LogFormatted("Misbehaving: %s (%d -> %d) BAN THRESHOLD EXCEEDED\n", state.strPeerName, nOld,
                     state.nMisbehaviourScore);
        state.fBanRequested = true;
    } else {
        LogFormatted("Misbehaving: %s (%d -> %d)\n", state.strPeerName, nOld,
                     state.nMisbehaviourScore);
    }
}

bool CopyPeerState(int nodeId, CNodeChainStats& stats)
{
    LOCK(cs_main);
    const auto it = mapNodeChainState.find(nodeId);
    if (it == mapNodeChainState.end())
        return false;
    stats.nMisbehaviourScore = it->second.nMisbehaviourScore;
    return true;
}

void AskPeerForBlocks(CBlockPeer& peer, CBlockIndexEntry* pentryStart, const uint256& hashStop)
{
    if (pentryStart == peer.LastGetBlocksStart() && hashStop == peer.LastGetBlocksStop())
        return;
    // Remembered before sending, so the next call with the same pair returns early.
    peer.LastGetBlocksStart() = pentryStart;
    peer.LastGetBlocksStop() = hashStop;
    // A null start gives the genesis hash alone.
    CBlockLocator locator;
    locator.Set(pentryStart);
    peer.PushGetBlocks(locator, hashStop);
}

int GetBestChainHeight()
{
    while (true) {
        {
            // A failed try leaves the inner scope before the sleep, so nothing is held while
            // waiting. The result is -1 while there is no best entry.
            TRY_LOCK(cs_main, lockMain);
            if (lockMain)
                return pentryBest ? pentryBest->nHeight : -1;
        }
        SleepMilliseconds(50);
    }
}
