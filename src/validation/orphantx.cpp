/*
 * Keeps each orphan in one main map and mirrors it in the indexes by parent, by age and by sending
 * peer, plus the byte totals. StoreOrphanTx fills them all together and DropOrphanTx undoes them
 * all; eviction, trimming and retries remove through DropOrphanTx, which keeps the indexes and
 * totals in step. The retry methods go from a parent that has arrived to the orphans spending it
 * and offer those to the memory pool. The free functions at the end work on the shared orphanTxs.
 */
#include "validation/orphantx.h"

#include <deque>

#include "util/logging.h"
#include "validation/txadmission.h"

COrphanTxStore orphanTxs;

COrphanTxStore::COrphanTxStore()
    : COrphanTxStore(Bounds{MAX_ORPHAN_TRANSACTIONS, MAX_ORPHAN_BYTES, MAX_ORPHANS_PER_PEER,
                            MAX_ORPHAN_BYTES_PER_PEER})
{
}

COrphanTxStore::COrphanTxStore(const Bounds& boundsIn) : bounds(boundsIn) {}

bool COrphanTxStore::StoreOrphanTx(const CTransaction& tx, int64_t nPeerId)
{
    const uint256 hash = tx.GetHash();
    if (mapOrphanTxs.count(hash))
        return false;

    const unsigned int nSize = tx.SerializedSize();
    // An orphan of exactly 5000 bytes is still kept. This runs before any eviction, so a refused
    // transaction costs no stored one its place.
    if (nSize > MAX_ORPHAN_TX_SIZE) {
        LogPrintWithCategory("mempool", "ignoring large orphan tx (size: %u, hash: %s)\n", nSize,
                             hash.ToString());
        return false;
    }

    // The sender's own oldest make room for its new one, so a flood only churns itself.
    for (;;) {
        // Looked up anew in each round, because DropOrphanTx erases the share together with its
        // last orphan. With the default bounds a peer holding 100 orphans loses its oldest before
        // the next goes in, and one holding 249000 bytes that sends 3000 loses orphans until at
        // most 247000 bytes are left. Orphans stored under ORPHAN_NO_PEER count together as one
        // peer.
        const auto share = mapPeerShares.find(nPeerId);
        if (share == mapPeerShares.end() || share->second.sequences.empty())
            break;
        if (share->second.sequences.size() < bounds.nMaxPerPeer &&
            share->second.nBytes + nSize <= bounds.nMaxBytesPerPeer)
            break;
        DropOrphanTx(mapByAge.at(*share->second.sequences.begin()));
    }
    // Only now can other peers' orphans go. At the default count of 1000 one leaves, so the new
    // one makes 1000 again; the byte bound may take several.
    while (!mapOrphanTxs.empty() &&
           (mapOrphanTxs.size() >= bounds.nMaxCount || nTotalBytes + nSize > bounds.nMaxBytes))
        DropOldest();

    // Numbers are handed out once and Clear does not restart them, so the lowest key in mapByAge
    // is the oldest orphan.
    const uint64_t nSequence = nNextSequence++;
    mapOrphanTxs.emplace(hash, COrphanTx{tx, nPeerId, nSequence, nSize});
    mapByAge.emplace(nSequence, hash);
    PeerShare& share = mapPeerShares[nPeerId];
    share.sequences.insert(nSequence);
    share.nBytes += nSize;
    nTotalBytes += nSize;
    // Two inputs that name the same parent leave a single entry, as the spenders are a set.
    for (const CTxIn& txin : tx.vin)
        mapOrphanSpenders[txin.prevout.hash].insert(hash);

    LogPrintWithCategory("mempool", "stored orphan tx %s (mapsz %u)\n", hash.ToString(),
                         mapOrphanTxs.size());
    return true;
}

void COrphanTxStore::DropOrphanTx(const uint256& hash)
{
    const auto it = mapOrphanTxs.find(hash);
    if (it == mapOrphanTxs.end())
        return;
    const COrphanTx& orphan = it->second;
    for (const CTxIn& txin : orphan.tx.vin) {
        // Already gone when an earlier input of this orphan named the same parent and this orphan
        // was its last spender.
        const auto spenders = mapOrphanSpenders.find(txin.prevout.hash);
        if (spenders == mapOrphanSpenders.end())
            continue;
        spenders->second.erase(hash);
        if (spenders->second.empty())
            mapOrphanSpenders.erase(spenders);
    }
    const auto share = mapPeerShares.find(orphan.nPeerId);
    if (share != mapPeerShares.end()) {
        share->second.sequences.erase(orphan.nSequence);
        // Uses the size recorded at storing, so exactly what was added comes off again.
        share->second.nBytes -= orphan.nSize;
        if (share->second.sequences.empty())
            mapPeerShares.erase(share);
    }
    // The hash argument may refer to the very entry erased here, as it does when eviction calls,
    // so it must not be read from this point on. The main entry goes last because orphan refers
    // into it.
    mapByAge.erase(orphan.nSequence);
    nTotalBytes -= orphan.nSize;
    mapOrphanTxs.erase(it);
}

void COrphanTxStore::DropOldest()
{
    if (!mapByAge.empty())
        DropOrphanTx(mapByAge.begin()->second);
}

unsigned int COrphanTxStore::TrimOrphanTxs(unsigned int nMaxOrphans)
{
    unsigned int nEvicted = 0;
    // Each round removes one orphan, since mapByAge has an entry for each stored one; a limit of 0
    // empties the store.
    while (mapOrphanTxs.size() > nMaxOrphans) {
        DropOldest();
        nEvicted++;
    }
    return nEvicted;
}

unsigned int COrphanTxStore::CountFromPeer(int64_t nPeerId) const
{
    const auto share = mapPeerShares.find(nPeerId);
    return share == mapPeerShares.end() ? 0 : share->second.sequences.size();
}

uint64_t COrphanTxStore::BytesFromPeer(int64_t nPeerId) const
{
    const auto share = mapPeerShares.find(nPeerId);
    return share == mapPeerShares.end() ? 0 : share->second.nBytes;
}

std::vector<uint256> COrphanTxStore::SpendersOf(const uint256& hashParent) const
{
    const auto it = mapOrphanSpenders.find(hashParent);
    if (it == mapOrphanSpenders.end())
        return {};
    return std::vector<uint256>(it->second.begin(), it->second.end());
}

void COrphanTxStore::RetryOrphansSpending(CMemoryPool& pool, const uint256& hashParent,
                                          std::vector<uint256>& vAcceptedRet)
{
    // A queue instead of recursion. If A spends the arrived P and B spends A, then P brings in A,
    // A is queued, and its turn brings in B. An id is queued only as it leaves the store, so the
    // walk ends.
    std::deque<uint256> vWork{hashParent};
    while (!vWork.empty()) {
        const uint256 hashPrev = vWork.front();
        vWork.pop_front();
        // SpendersOf returns a copy, which the loop needs: DropOrphanTx below changes the stored
        // set and may erase it.
        for (const uint256& hashOrphan : SpendersOf(hashPrev)) {
            const auto it = mapOrphanTxs.find(hashOrphan);
            if (it == mapOrphanTxs.end())
                continue;
            const CTransaction tx = it->second.tx;
            bool fMissingInputs = false;
            if (AcceptToMemoryPool(pool, tx, true, &fMissingInputs)) {
                LogPrintWithCategory("mempool", "   accepted orphan tx %s\n",
                                     hashOrphan.ToString());
                vAcceptedRet.push_back(hashOrphan);
                vWork.push_back(hashOrphan);
                DropOrphanTx(hashOrphan);
            } else if (!fMissingInputs) {
                // Refused although no input is missing, so the arrival of another parent would not
                // help it.
                LogPrintWithCategory("mempool", "   removed invalid orphan tx %s\n",
                                     hashOrphan.ToString());
                DropOrphanTx(hashOrphan);
            }
        }
    }
}

void COrphanTxStore::RetryOrphansAfterBlock(CMemoryPool& pool, const CBlock& block,
                                            std::vector<uint256>& vAcceptedRet)
{
    // Goes in block order and appends to the same list, so vAcceptedRet gathers the results of the
    // whole block.
    for (const CTransaction& tx : block.vtx)
        RetryOrphansSpending(pool, tx.GetHash(), vAcceptedRet);
}

void COrphanTxStore::Clear()
{
    mapOrphanTxs.clear();
    mapOrphanSpenders.clear();
    mapByAge.clear();
    mapPeerShares.clear();
    nTotalBytes = 0;
}

bool StoreOrphanTx(const CTransaction& tx, int64_t nPeerId)
{
    return orphanTxs.StoreOrphanTx(tx, nPeerId);
}

void DropOrphanTx(const uint256& hash)
{
    orphanTxs.DropOrphanTx(hash);
}

unsigned int TrimOrphanTxs(unsigned int nMaxOrphans)
{
    return orphanTxs.TrimOrphanTxs(nMaxOrphans);
}
