// Orphan transactions: transactions whose inputs name a previous transaction that is neither
// confirmed nor in the memory pool, kept until their parent arrives. The store is bounded by
// count and by bytes, overall and per sending peer, and evicts the oldest first, so no peer can
// make it grow past the bounds or push out more than its share of the others'. Guarded by
// cs_main, which callers hold.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CMemoryPool;

// The largest orphan kept, serialized.
static constexpr unsigned int MAX_ORPHAN_TX_SIZE = 5000;
// Bounds of the whole store.
static constexpr unsigned int MAX_ORPHAN_TRANSACTIONS = 1000;
static constexpr uint64_t MAX_ORPHAN_BYTES = 2500000;
// Bounds of what one peer's orphans may take of it.
static constexpr unsigned int MAX_ORPHANS_PER_PEER = 100;
static constexpr uint64_t MAX_ORPHAN_BYTES_PER_PEER = 250000;

// The sender of an orphan that came from no peer.
static constexpr int64_t ORPHAN_NO_PEER = -1;

struct COrphanTx
{
    CTransaction tx;
    int64_t nPeerId;
    // Order of arrival: lower is older.
    uint64_t nSequence;
    unsigned int nSize;
};

class COrphanTxStore
{
public:
    struct Bounds
    {
        unsigned int nMaxCount;
        uint64_t nMaxBytes;
        unsigned int nMaxPerPeer;
        uint64_t nMaxBytesPerPeer;
    };

    COrphanTxStore();
    explicit COrphanTxStore(const Bounds& bounds);

    // Orphans by id, and by the previous transaction they wait on.
    std::map<uint256, COrphanTx> mapOrphanTxs;
    std::map<uint256, std::set<uint256>> mapOrphanSpenders;

    // Keeps a copy unless it is known or too large; makes room by dropping the peer's own oldest
    // orphan when the peer's share is full, then the oldest of all while the store is.
    bool StoreOrphanTx(const CTransaction& tx, int64_t nPeerId = ORPHAN_NO_PEER);
    void DropOrphanTx(const uint256& hash);
    // Drops the oldest until at most nMaxOrphans are left; gives how many went.
    unsigned int TrimOrphanTxs(unsigned int nMaxOrphans);

    [[nodiscard]] bool Contains(const uint256& hash) const { return mapOrphanTxs.count(hash); }
    [[nodiscard]] size_t Count() const { return mapOrphanTxs.size(); }
    [[nodiscard]] uint64_t TotalBytes() const { return nTotalBytes; }
    [[nodiscard]] unsigned int CountFromPeer(int64_t nPeerId) const;
    [[nodiscard]] uint64_t BytesFromPeer(int64_t nPeerId) const;
    // The orphans waiting on the transaction, in id order.
    [[nodiscard]] std::vector<uint256> SpendersOf(const uint256& hashParent) const;

    // Tries the orphans that wait on hashParent, then those waiting on each one admitted, with
    // pool admission (limit-free on). Admitted and invalid ones leave the store; those still
    // missing an input stay. vAcceptedRet gets the admitted ids in admission order.
    void RetryOrphansSpending(CMemoryPool& pool, const uint256& hashParent,
                              std::vector<uint256>& vAcceptedRet);
    // The same for every transaction of a connected block.
    void RetryOrphansAfterBlock(CMemoryPool& pool, const CBlock& block,
                                std::vector<uint256>& vAcceptedRet);

    void Clear();

private:
    struct PeerShare
    {
        std::set<uint64_t> sequences;
        uint64_t nBytes = 0;
    };

    Bounds bounds;
    uint64_t nNextSequence = 0;
    uint64_t nTotalBytes = 0;
    // Arrival order -> id, oldest first.
    std::map<uint64_t, uint256> mapByAge;
    std::map<int64_t, PeerShare> mapPeerShares;

    void DropOldest();
};

// The node's one store.
extern COrphanTxStore orphanTxs GUARDED_BY(cs_main);

// The node-wide forms of the store's operations.
bool StoreOrphanTx(const CTransaction& tx, int64_t nPeerId = ORPHAN_NO_PEER)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void DropOrphanTx(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
unsigned int TrimOrphanTxs(unsigned int nMaxOrphans) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
