/*
 * Rebuilds the block tree in memory from the index database at start-up, verifies the newest
 * blocks and moves the best chain back below any damage. The order in LoadBlockIndexFromDb is
 * fixed: the records give heights and links, the trust sums need both, the tip's trust needs the
 * sums, and the verification walks down from the tip. Results go into the shared chain state, such
 * as mapBlockIndex and pentryBest, under cs_main. LoadBlockIndex wraps this and, when the tree is
 * still empty, writes the genesis block and adds it.
 */
#include "validation/blockload.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/bestchain.h"
#include "validation/blockcheck.h"
#include "validation/blockconnect.h"
#include "validation/txcheck.h"

namespace {

// Records of blocks older than this may reuse their stored hash under "-fastindex".
constexpr int64_t FAST_INDEX_AGE = 86400;

using BlockPosition = std::pair<uint32_t, uint32_t>;

// Marks damage at pentry: the best chain must move below it.
void MoveBelow(const CBlockIndexEntry* pentry, CBlockIndexEntry*& pfork)
{
    // Each call overwrites the last. The walk runs from the tip down, so the lowest damage wins:
    // faults at 98 and then 95 leave pfork at 97 and then 94. The walk stops at a block without a
    // parent, so pfork is not set to null here, and a non-null pfork means damage.
    pfork = pentry->pprev;
}

// The checks of levels 2 to 6 on one transaction of a block being verified.
void VerifyTransactionIndex(CTxDB& txdb, const CBlock& block, const CTransaction& tx,
                            const CBlockIndexEntry* pentry, int nCheckLevel,
                            const std::map<BlockPosition, const CBlockIndexEntry*>& mapPositions,
                            CBlockIndexEntry*& pfork)
{
    const uint256 hashTx = tx.GetHash();
    CTxIndexRecord txindex;
    // The tests up to the closing brace need the transaction's own record; without one, only the
    // level 5 test below applies.
    if (txdb.ReadTxIndex(hashTx, txindex)) {
        // At level 2 the transaction is read back only when its record points into some other
        // block; from level 3 on it is read back in any case.
        if (nCheckLevel >= 3 || txindex.pos.nFile != pentry->nFile ||
            txindex.pos.nBlockPos != pentry->nBlockPos) {
            CTransaction txFound;
            if (!ReadTxFromDisk(txFound, txindex.pos)) {
                LogFormatted("LoadBlockIndex() : *** cannot read mislocated transaction %s\n",
                             hashTx.ToString());
                MoveBelow(pentry, pfork);
            } else if (txFound.GetHash() != hashTx) {
                LogFormatted("LoadBlockIndex(): *** invalid tx position for %s\n",
                             hashTx.ToString());
                MoveBelow(pentry, pfork);
            }
        }
        if (nCheckLevel >= 4) {
            for (uint32_t n = 0; n < txindex.vSpent.size(); n++) {
                const CDiskTxPos& posSpent = txindex.vSpent[n];
                if (posSpent.IsNull())
                    continue;
                // The map holds the blocks walked so far, meaning this one and those above it,
                // which is where a spender of this output has to lie.
                if (!mapPositions.count(BlockPosition(posSpent.nFile, posSpent.nBlockPos))) {
                    LogFormatted(
                        "LoadBlockIndex(): *** found bad spend at %d, hashBlock=%s, hashTx=%s\n",
                        pentry->nHeight, block.GetHash().ToString(), hashTx.ToString());
                    MoveBelow(pentry, pfork);
                }
                if (nCheckLevel >= 6) {
                    CTransaction txSpend;
                    if (!ReadTxFromDisk(txSpend, posSpent)) {
                        LogFormatted(
                            "LoadBlockIndex(): *** cannot read spending transaction of "
                            "%s:%i from disk\n",
                            hashTx.ToString(), n);
                        MoveBelow(pentry, pfork);
                    } else if (!CheckTransaction(txSpend)) {
                        LogFormatted(
                            "LoadBlockIndex(): *** spending transaction of %s:%i is invalid\n",
                            hashTx.ToString(), n);
                        MoveBelow(pentry, pfork);
                    } else {
                        bool fFound = false;
                        for (const CTxIn& txin : txSpend.vin) {
                            // Slot n of vSpent belongs to output n, so the spender must name both
                            // this hash and this index.
                            if (txin.prevout.hash == hashTx && txin.prevout.n == n)
                                fFound = true;
                        }
                        if (!fFound) {
                            LogFormatted(
                                "LoadBlockIndex(): *** spending transaction of %s:%i "
                                "does not spend it\n",
                                hashTx.ToString(), n);
                            MoveBelow(pentry, pfork);
                        }
                    }
                }
            }
        }
    }
    // The reverse of level 4: an output this transaction spends must be marked as spent in its own
    // record. An input whose previous record is not found, such as a coinbase's, is passed over.
    // The range test has to come before the vSpent lookup.
    if (nCheckLevel >= 5) {
        for (const CTxIn& txin : tx.vin) {
            CTxIndexRecord txindexPrev;
            if (txdb.ReadTxIndex(txin.prevout.hash, txindexPrev) &&
                (txin.prevout.n >= txindexPrev.vSpent.size() ||
                 txindexPrev.vSpent[txin.prevout.n].IsNull())) {
                LogFormatted("LoadBlockIndex(): *** found unspent prevout %s:%i in %s\n",
                             txin.prevout.hash.ToString(), txin.prevout.n, hashTx.ToString());
                MoveBelow(pentry, pfork);
            }
        }
    }
}

// Drops the entry of a block whose record was cut short, unless another entry builds on it.
void ForgetCutShortBlock(CTxDB& txdb, CBlockIndexEntry* pentry) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Deleting an entry that is another's parent would leave that one's pprev dangling. The
    // callers' list runs from the tip down, so with 100 and 99 both cut short, 100 is already gone
    // when 99 is tested.
    for (const auto& item : mapBlockIndex) {
        if (item.second->pprev == pentry)
            return;
    }
    // A copy, because the entry's own hash pointer refers to the map's key, which is gone after
    // the erase below.
    const uint256 hash = pentry->GetBlockHash();
    // The database goes first: if this fails, the entry stays in memory too and the two still
    // agree.
    if (!txdb.Erase(std::make_pair(std::string("blockindex"), hash))) {
        LogFormatted("LoadBlockIndex() : could not forget the cut-short block %s\n",
                     hash.ToString());
        return;
    }
    // Must be the same pair that ReadBlockIndexRecords put in, or the proof would remain in the
    // set after its block is gone.
    if (pentry->IsProofOfStake())
        setStakeProofsSeen.erase(StakeProof(pentry->prevoutStake, pentry->nStakeTime));
    // Cleared before the entry is deleted, so the parent does not keep a pointer to freed memory.
    if (pentry->pprev && pentry->pprev->pnextMain == pentry)
        pentry->pprev->pnextMain = nullptr;
    mapBlockIndex.erase(hash);
    delete pentry;
    LogFormatted("LoadBlockIndex() : forgot block %s, which was cut short\n", hash.ToString());
}

// The stored fields of one block-index record on its entry.
void FillEntryFromRecord(CBlockIndexEntry* pentry, const CBlockIndexRecord& record)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The neighbours may not have been visited yet. They then get an empty entry here, which is
    // filled when the scan reaches their own record. A null hash, as at either end of the chain,
    // gives a null pointer.
    pentry->pprev = FindOrInsertBlockIndex(record.hashPrev);
    pentry->pnextMain = FindOrInsertBlockIndex(record.hashNext);
    pentry->nFile = record.nFile;
    pentry->nBlockPos = record.nBlockPos;
    pentry->nHeight = record.nHeight;
    pentry->nMinted = record.nMinted;
    pentry->nSupplyTotal = record.nSupplyTotal;
    pentry->nEntryFlags = record.nEntryFlags;
    pentry->nModifier64 = record.nModifier64;
    pentry->hashModifierV2 = record.hashModifierV2;
    pentry->prevoutStake = record.prevoutStake;
    pentry->nStakeTime = record.nStakeTime;
    pentry->hashProof = record.hashProof;
    pentry->nVersion = record.nVersion;
    pentry->hashMerkleRoot = record.hashMerkleRoot;
    pentry->nTime = record.nTime;
    pentry->nBits = record.nBits;
    pentry->nNonce = record.nNonce;
}

// Every record of the index database as an entry of the block tree. Throws when the records
// cannot be read, and at the interruption point when a shutdown is asked meanwhile.
void ReadBlockIndexRecords(CTxDB& txdb) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const uint256& hashGenesis = GetCurrentParams().HashGenesisBlock();
    const int64_t nNow = GetPeerAdjustedTime();
    bool fInterrupted = false;
    // The visitor runs inside this function, which holds cs_main; the analysis cannot follow
    // the lock into the scan's callback.
    const bool fRead = txdb.ForEachBlockIndexRecord(
        [&](const uint256&, const CBlockIndexRecord& record) NO_THREAD_SAFETY_ANALYSIS {
            // Only asks for the interruption and does not throw, so that no exception passes
            // through the database scan; it is raised after the scan has returned.
            if (boost::this_thread::interruption_requested()) {
                fInterrupted = true;
                return false;
            }
            // The stored hash needs "-fastindex", a record older than a day and a value that is
            // not null; otherwise the hash is computed. With nNow at 1000000 the limit is 913600:
            // a record of 913599 may use its stored hash, one of 913600 is computed.
            const uint256 hash =
                fFastIndex && static_cast<int64_t>(record.nTime) < nNow - FAST_INDEX_AGE &&
                        record.blockHash != uint256()
                    ? record.blockHash
                    : record.ComputeBlockHash();
            CBlockIndexEntry* pentry = FindOrInsertBlockIndex(hash);
            FillEntryFromRecord(pentry, record);
            if (!pentryGenesis && hash == hashGenesis)
                pentryGenesis = pentry;
            // Reads the entry's fields, so it has to follow FillEntryFromRecord.
            if (pentry->IsProofOfStake())
                setStakeProofsSeen.emplace(pentry->prevoutStake, pentry->nStakeTime);
            return true;
        });
    // Tested before fRead, so that a scan stopped by a shutdown is not reported as a failed read.
    if (fInterrupted)
        boost::this_thread::interruption_point();
    if (!fRead)
        throw std::runtime_error("CTxDB::LoadBlockIndex() : reading the block index failed");
    boost::this_thread::interruption_point();
}

// Each entry's chain trust, predecessors first.
void SumChainTrust() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<std::pair<int, CBlockIndexEntry*>> vSortedByHeight;
    vSortedByHeight.reserve(mapBlockIndex.size());
    for (const auto& item : mapBlockIndex)
        vSortedByHeight.emplace_back(item.second->nHeight, item.second);
    // Sorting by height puts a parent before its children, so its sum is ready when they add to
    // it: trusts of 5 and then 7 give sums of 5 and 12. Entries of equal height fall in pointer
    // order, which does not matter because neither builds on the other.
    std::sort(vSortedByHeight.begin(), vSortedByHeight.end());
    for (const auto& item : vSortedByHeight) {
        CBlockIndexEntry* pentry = item.second;
        pentry->nTrustSum =
            (pentry->pprev ? pentry->pprev->nTrustSum : uint256()) + BlockTrustOf(pentry);
    }
}

// Three outcomes and not a bool, because a fresh index must end the load with success and a broken
// one with failure.
enum class BestChainRead
{
    FOUND,
    NONE_STORED,  // a fresh index: nothing to verify
    FAILED,       // reported
};

// The stored best chain's tip and trust, and the best invalid trust seen.
BestChainRead ReadBestChain(CTxDB& txdb) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (!txdb.ReadHashBestChain(hashBestChain)) {
        // Without a stored tip the index is fresh only if no genesis record was read either; with
        // one, the tip's hash is missing and the load fails.
        if (!pentryGenesis)
            return BestChainRead::NONE_STORED;
        (void)ReportError("CTxDB::LoadBlockIndex() : hashBestChain not loaded");
        return BestChainRead::FAILED;
    }
    const auto itBest = mapBlockIndex.find(hashBestChain);
    if (itBest == mapBlockIndex.end()) {
        (void)ReportError("CTxDB::LoadBlockIndex() : hashBestChain not found in the block index");
        return BestChainRead::FAILED;
    }
    pentryBest = itBest->second;
    SetBestHeight(pentryBest->nHeight);
    // Takes the sum computed by SumChainTrust, which therefore has to run first.
    nTipTrust = pentryBest->nTrustSum;
    LogFormatted("LoadBlockIndex(): hashBestChain=%s  height=%d  trust=%s  date=%s\n",
                 hashBestChain.ToString(), nBestHeight, nTipTrust.ToString(),
                 FormatTimestamp("%x %H:%M:%S", pentryBest->GetBlockTime()));

    uint256 nStoredInvalidTrust;
    // A missing value is no error and counts as zero.
    nInvalidTipTrust =
        txdb.ReadBestInvalidTrust(nStoredInvalidTrust) ? nStoredInvalidTrust : uint256();
    return BestChainRead::FOUND;
}

// What verifying the last blocks found: the block the best chain must move back to (null:
// none) and the blocks whose records a crash cut short.
struct RecentBlockDamage
{
    // Set only through MoveBelow, so it ends up as the parent of the lowest damaged block.
    CBlockIndexEntry* pfork = nullptr;
    // Pointers to entries of mapBlockIndex, from the tip down; ForgetCutShortBlock relies on that
    // order.
    std::vector<CBlockIndexEntry*> vCutShort;
};

// The "-checkblocks" last blocks at "-checklevel"; false (reported) when a block cannot be
// read and was not cut short.
bool VerifyRecentBlocks(CTxDB& txdb, RecentBlockDamage& damage) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nCheckLevel = static_cast<int>(GetOptionInt64("-checklevel", DEFAULT_CHECKLEVEL));
    int64_t nCheckDepth = GetOptionInt64("-checkblocks", DEFAULT_CHECKBLOCKS);
    // Zero means the whole chain. With a best height of 500, a depth of 0 becomes 1000000000 and
    // is then cut to 500, so the walk goes down to the block above the genesis. A depth of 100
    // verifies heights 400 to 500, which is 101 blocks.
    if (nCheckDepth == 0)
        nCheckDepth = 1000000000;
    if (nCheckDepth > nBestHeight)
        nCheckDepth = nBestHeight;
    LogFormatted("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    std::map<BlockPosition, const CBlockIndexEntry*> mapPositions;
    for (CBlockIndexEntry* pentry = pentryBest; pentry && pentry->pprev; pentry = pentry->pprev) {
        if (pentry->nHeight < nBestHeight - nCheckDepth)
            break;
        boost::this_thread::interruption_point();
        CBlock block;
        if (!ReadBlockFromDisk(block, pentry)) {
            // A record that a crash cut short: nothing whole lies above it, so the chain falls
            // back to the block below it and start-up goes on.
            if (!BlockRecordCutShort(pentry))
                return ReportError("LoadBlockIndex() : block.ReadFromDisk failed");
            LogFormatted(
                "LoadBlockIndex() : *** block at %d, hash=%s was cut short in its "
                "block file\n",
                pentry->nHeight, pentry->GetBlockHash().ToString());
            MoveBelow(pentry, damage.pfork);
            damage.vCutShort.push_back(pentry);
            // There is no block to check, but the walk goes on, since lower blocks may be damaged
            // too.
            continue;
        }
        // Levels 1 to 6 leave the block's signature out; level 7 and above include it. A block
        // that fails here still goes through the transaction checks below.
        if (nCheckLevel >= 1 &&
            !CheckBlock(block, nCheckLevel >= 7 ? CBlockCheckOptions()
                                                : CBlockCheckOptions().WithoutSignature())) {
            LogFormatted("LoadBlockIndex() : *** found bad block at %d, hash=%s\n", pentry->nHeight,
                         block.GetHash().ToString());
            MoveBelow(pentry, damage.pfork);
        }
        if (nCheckLevel >= 2) {
            // Entered before its transactions are checked, so a spend inside the same block is
            // found at level 4.
            mapPositions[BlockPosition(pentry->nFile, pentry->nBlockPos)] = pentry;
            for (const CTransaction& tx : block.vtx)
                VerifyTransactionIndex(txdb, block, tx, pentry, nCheckLevel, mapPositions,
                                       damage.pfork);
        }
    }
    return true;
}

// Moves the best chain back below the damage found, forgetting the cut-short blocks.
bool MoveBestChainBelowDamage(const RecentBlockDamage& damage) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The last chance to stop before the best chain is changed.
    boost::this_thread::interruption_point();
    CBlockIndexEntry* pfork = damage.pfork;
    LogFormatted("LoadBlockIndex() : *** moving best chain pointer back to block %d\n",
                 pfork->nHeight);
    CBlock blockFork;
    // The new tip must itself be readable. It may lie just below the verified range, in which case
    // this is the first time it is read here.
    if (!ReadBlockFromDisk(blockFork, pfork))
        return ReportError("LoadBlockIndex() : block.ReadFromDisk failed");
    CTxDB txdbFork("r+");
    // Comes before any entry is forgotten: until it succeeds the best chain still runs through the
    // entries to be deleted, and on failure they all stay.
    if (!SetBestChain(blockFork, txdbFork, pfork))
        return ReportError("LoadBlockIndex() : moving the best chain back to block %d failed",
                           pfork->nHeight);
    // A block whose record was cut short is forgotten, so that it can be received again.
    for (CBlockIndexEntry* pentry : damage.vCutShort)
        ForgetCutShortBlock(txdbFork, pentry);
    return true;
}

}  // namespace

CBlockIndexEntry* FindOrInsertBlockIndex(const uint256& hash)
{
    // A null hash means no block, so it must not get an entry of its own.
    if (hash == uint256())
        return nullptr;
    const auto it = mapBlockIndex.find(hash);
    if (it != mapBlockIndex.end())
        return it->second;
    // The map holds a plain pointer, so removing an entry takes an explicit delete, as in
    // ForgetCutShortBlock.
    CBlockIndexEntry* pentryNew = new CBlockIndexEntry();
    const auto itNew = mapBlockIndex.emplace(hash, pentryNew).first;
    // Points at the key inside the map, so the entry's hash is valid only while its map element
    // exists.
    pentryNew->phashBlock = &itNew->first;
    return pentryNew;
}

bool LoadBlockIndexFromDb(CTxDB& txdb)
{
    // A tree that is already filled is kept as it is, so a second call neither reads nor verifies
    // again.
    if (!mapBlockIndex.empty())
        return true;
    ReadBlockIndexRecords(txdb);
    SumChainTrust();
    switch (ReadBestChain(txdb)) {
        case BestChainRead::NONE_STORED:
            return true;
        case BestChainRead::FAILED:
            return false;
        case BestChainRead::FOUND:
            break;
    }
    RecentBlockDamage damage;
    if (!VerifyRecentBlocks(txdb, damage))
        return false;
    // Without damage the load is done; otherwise it succeeds only if the best chain could be moved
    // back.
    return !damage.pfork || MoveBestChainBelowDamage(damage);
}

bool LoadBlockIndex(bool fAllowNew)
{
    LOCK(cs_main);
    CTxDB txdb("cr+");
    if (!LoadBlockIndexFromDb(txdb))
        return false;

    // Still empty after a successful load means that the index held no blocks. Unless the caller
    // allows a new chain, this ends in failure without writing anything.
    if (mapBlockIndex.empty()) {
        if (!fAllowNew)
            return false;
        const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        // Written first, because the index entry records the file and position that this call
        // returns.
        if (!WriteBlockToDisk(genesis, nFile, nBlockPos))
            return ReportError("LoadBlockIndex() : writing genesis block to disk failed");
        // A named object, so that it lives until AddToBlockIndex has returned.
        CAddingBlock adding(genesis);
        if (!AddToBlockIndex(genesis, nFile, nBlockPos, GetCurrentParams().HashGenesisBlock()))
            return ReportError("LoadBlockIndex() : genesis block not accepted");
    }
    return true;
}
