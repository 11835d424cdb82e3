// The peers as block handling sees them: the little it asks of a connection (its id and starting
// height, the last "getblocks" it was sent, sending one, queueing or requesting a block's
// inventory item), which the peer protocol implements over its nodes; the per-peer misbehaviour
// record; and the "getblocks" request. The records and the registered peer list are guarded by
// cs_main, which every caller holds (CopyPeerState and GetBestChainHeight take it themselves).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "util/installedservice.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

// One connected peer.
class CBlockPeer
{
public:
    virtual ~CBlockPeer() = default;

    [[nodiscard]] virtual int GetId() const = 0;
    // The best height the peer announced in its "version", -1 before.
    [[nodiscard]] virtual int GetStartingHeight() const = 0;
    // The start entry and stop hash of the last "getblocks" sent to the peer.
    virtual CBlockIndexEntry*& LastGetBlocksStart() = 0;
    virtual uint256& LastGetBlocksStop() = 0;
    // Sends "getblocks" with the locator and the stop hash.
    virtual void PushGetBlocks(const CBlockLocator& locator, const uint256& hashStop) = 0;
    // Queues the block's inventory item for the next announcement to the peer.
    virtual void QueueInventory(const uint256& hashBlock) = 0;
    // Asks the peer for the block now (a request time of zero).
    virtual void RequestLater(const uint256& hashBlock) = 0;
};

// The connected peers, visited under the node list's lock.
class CBlockPeerList
{
public:
    virtual ~CBlockPeerList() = default;
    virtual void ForEachPeer(const std::function<void(CBlockPeer&)>& fn) = 0;
};

// The peer protocol's list, installed at start-up; the default has no peers.
extern CInstalledService<CBlockPeerList> g_blockPeerList;

// The chain code's record of one connected peer.
struct CNodeChainState
{
    int32_t nMisbehaviourScore = 0;
    bool fBanRequested = false;
    std::string strPeerName;
};

struct CNodeChainStats
{
    int32_t nMisbehaviourScore = 0;
};

extern std::map<int, CNodeChainState> mapNodeChainState GUARDED_BY(cs_main);

// Made when a connection starts and dropped when it ends.
void InitNodeChainState(int nodeId, const std::string& strPeerName)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void DropNodeChainState(int nodeId) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Adds the points to the peer's score and marks it for banning once the score reaches
// "-banscore" (default 100).
void Misbehaving(int nodeId, int nPoints) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// False when no record exists for the node id. Takes cs_main.
[[nodiscard]] bool CopyPeerState(int nodeId, CNodeChainStats& stats);

// Sends "getblocks" from the locator of pentryStart (null: the genesis hash alone), unless the
// same start and stop went to this peer last.
void AskPeerForBlocks(CBlockPeer& peer, CBlockIndexEntry* pentryStart, const uint256& hashStop)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The best height, taking cs_main by trying every 50 ms.
[[nodiscard]] int GetBestChainHeight();
