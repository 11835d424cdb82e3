/*
 * Grows the block tree and answers questions about it. AddToBlockIndex completes an entry from its
 * predecessor, puts it in the map, commits its record, and only then offers it to the installed
 * listener, which may move the best chain. The lookups walk pprev backwards and, on the main
 * chain, pnextMain forwards. The height lookup and the catch-up test keep pointers to entries
 * between calls under cs_main, so those must be reset when entries are deleted, and the height
 * cache also when the best block changes.
 */
#include "chain/blocktree.h"

#include "chain/blockfile.h"
#include "chain/chainparams.h"
#include "chain/checkpoints.h"
#include "chain/kernel.h"
#include "chain/txdb.h"
#include "testonly/testresets.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/time.h"
#include "util/timedata.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Without a best-chain code a new entry joins the tree and the best chain stays.
class CIdleBlockTreeListener final : public CBlockTreeListener
{
public:
    // Returns true because AddToBlockIndex passes a false on as its own failure.
    bool SetBestChain(CTxDB&, CBlockIndexEntry*) override { return true; }
    void UpdatedTransaction(const uint256&) override {}
};

CIdleBlockTreeListener idleListener;

// The coinbase id of the block that last became best through AddToBlockIndex.
uint256 hashPrevBestCoinBase GUARDED_BY(cs_main);

// The result of the last height lookup.
CBlockIndexEntry* pentryHeightCache GUARDED_BY(cs_main) = nullptr;

// The best block IsCatchingUp saw last, and when it first saw it.
const CBlockIndexEntry* pentryLastBestSeen GUARDED_BY(cs_main) = nullptr;
int64_t nLastBestSeenTime GUARDED_BY(cs_main) = 0;

}  // namespace

CInstalledService<CBlockTreeListener> g_blockTreeListener{idleListener};

bool AddToBlockIndex(const CBlock& block, uint32_t nFile, uint32_t nBlockPos,
                     const uint256& hashProof)
{
    const uint256 hash = block.GetHash();
    if (mapBlockIndex.count(hash))
        return ReportError("AddToBlockIndex() : %s already exists", hash.ToString());

    CBlockIndexEntry* pentryNew = new CBlockIndexEntry(nFile, nBlockPos, block);
    // A missing predecessor is not an error here: the entry gets no pprev and height 0, as the
    // genesis block does. Parents must therefore be added first.
    const auto itPrev = mapBlockIndex.find(block.hashPrevBlock);
    if (itPrev != mapBlockIndex.end()) {
        pentryNew->pprev = itPrev->second;
        pentryNew->nHeight = itPrev->second->nHeight + 1;
    }

    pentryNew->nTrustSum =
        (pentryNew->pprev ? pentryNew->pprev->nTrustSum : uint256()) + BlockTrustOf(pentryNew);

    // Takes the lowest bit of the hash's first stored byte: 0x6b gives 1, 0x6a gives 0.
    const unsigned int nEntropyBit = hash.begin()[0] & 1;
    LogPrintWithCategory("stakemodifier", "GetStakeEntropyBit: hashBlock=%s nEntropyBit=%u\n",
                         hash.ToString(), nEntropyBit);
    pentryNew->SetStakeEntropyBit(nEntropyBit);

    pentryNew->hashProof = hashProof;

    // The modifier depends on the predecessor, and is computed before the entry enters any shared
    // structure, so a failure needs only the delete.
    uint64_t nStakeModifier = 0;
    bool fGeneratedStakeModifier = false;
    if (!ComputeNextStakeModifier(pentryNew->pprev, nStakeModifier, fGeneratedStakeModifier)) {
        delete pentryNew;
        return ReportError("AddToBlockIndex() : ComputeNextStakeModifier() failed");
    }
    pentryNew->SetStakeModifier(nStakeModifier, fGeneratedStakeModifier);
    // A stake block feeds in the transaction hash of its staked output, a work block its own hash.
    pentryNew->hashModifierV2 = NextStakeModifierV2(
        pentryNew->pprev, pentryNew->IsProofOfStake() ? pentryNew->prevoutStake.hash : hash);

    // Elements of a std::map do not move, so the pointer to the key stays valid until this element
    // is erased.
    const auto itNew = mapBlockIndex.emplace(hash, pentryNew).first;
    pentryNew->phashBlock = &itNew->first;
    // Remembers whether this call inserted the pair, so that the rollback does not remove one that
    // another block had already put there.
    const bool fNewStakeProof =
        pentryNew->IsProofOfStake() &&
        setStakeProofsSeen.emplace(pentryNew->prevoutStake, pentryNew->nStakeTime).second;

    CTxDB txdb("r+");
    txdb.TxnBegin();
    CBlockIndexRecord record(*pentryNew);
    // Stays false when either the write or the commit fails, so both take the same rollback.
    bool fCommitted = false;
    if (txdb.WriteBlockIndex(record)) {
        fCommitted = txdb.TxnCommit();
    } else {
        txdb.TxnAbort();
    }
    if (!fCommitted) {
        // Keeping the entry would make the block unknown after a restart yet refused as a
        // duplicate now.
        if (fNewStakeProof)
            setStakeProofsSeen.erase(StakeProof(pentryNew->prevoutStake, pentryNew->nStakeTime));
        // Erasing drops only the pointer; the entry is deleted last because the stake proof above
        // is read from it.
        mapBlockIndex.erase(itNew);
        delete pentryNew;
        return ReportError("AddToBlockIndex() : writing the block index failed");
    }

    // Strictly greater, so on equal trust the current tip stays. If the switch fails, the function
    // returns false but the entry, already committed, remains in the tree.
    if (pentryNew->nTrustSum > nTipTrust) {
        if (!g_blockTreeListener.Get().SetBestChain(txdb, pentryNew))
            return false;
    }

    // True only if the listener moved the tip to this block. The signal names the coinbase
    // remembered from the earlier best block, so it must precede the overwrite.
    if (pentryNew == pentryBest) {
        g_blockTreeListener.Get().UpdatedTransaction(hashPrevBestCoinBase);
        hashPrevBestCoinBase = block.vtx.empty() ? uint256() : block.vtx[0].GetHash();
    }
    return true;
}

// ~target equals 2^256 - 1 - target, so the division yields one less than the wanted quotient and
// the final 1 restores it. For target 3: (2^256 - 4) / 4 + 1 = 2^254.
uint256 BlockTrustOf(const CBlockIndexEntry* pentry)
{
    uint256 bnTarget;
    bnTarget.DecodeCompact(pentry->nBits);
    if (bnTarget == uint256())
        return uint256();
    // 2^256 / (target + 1) without a 257-bit numerator.
    return (~bnTarget / (bnTarget + uint256(1))) + uint256(1);
}

// Starts from the genesis block, the tip or the last result, whichever the tests find nearer. With
// best height 1000 and a cached entry at 450, a request for 400 first picks genesis (400 < 500),
// then the cache, since 50 steps beat 400. The loops have no null check and rely on the height
// being in range.
CBlockIndexEntry* BlockIndexAtHeight(int nHeight)
{
    CBlockIndexEntry* pentry = nHeight < nBestHeight / 2 ? pentryGenesis : pentryBest;
    if (pentryHeightCache &&
        std::abs(nHeight - pentry->nHeight) > std::abs(nHeight - pentryHeightCache->nHeight)) {
        pentry = pentryHeightCache;
    }
    while (pentry->nHeight > nHeight)
        pentry = pentry->pprev;
    while (pentry->nHeight < nHeight)
        pentry = pentry->pnextMain;
    pentryHeightCache = pentry;
    return pentry;
}

void ResetBlockIndexAtHeightCache()
{
    // After a reorganisation the cached entry may lie on a side branch, where pnextMain no longer
    // leads up the main chain.
    pentryHeightCache = nullptr;
}

const CBlockIndexEntry* LastBlockOfKind(const CBlockIndexEntry* pentry, bool fProofOfStake)
{
    // Stops at an entry without a predecessor even if its kind differs, so callers that need the
    // kind must check the result.
    while (pentry && pentry->pprev && pentry->IsProofOfStake() != fProofOfStake)
        pentry = pentry->pprev;
    return pentry;
}

bool FindConfirmationDepth(const CTxIndexRecord& txindex, const CBlockIndexEntry* pentry,
                           int nMaxDepth, int& nDepthRet)
{
    if (!pentry || nMaxDepth <= 0)
        return false;
    // With pentry at height 100 and nMaxDepth 3, heights 100, 99 and 98 are examined. nDepthRet is
    // left untouched when nothing matches.
    for (const CBlockIndexEntry* pcursor = pentry;
         pcursor && pentry->nHeight - pcursor->nHeight < nMaxDepth; pcursor = pcursor->pprev) {
        if (pcursor->nFile == txindex.pos.nFile && pcursor->nBlockPos == txindex.pos.nBlockPos) {
            nDepthRet = pentry->nHeight - pcursor->nHeight;
            return true;
        }
    }
    return false;
}

void RefreshBlockTime(CBlock& block)
{
    block.nTime = static_cast<uint32_t>(std::max<int64_t>(block.nTime, GetPeerAdjustedTime()));
}

void CBlockLocator::Set(const CBlockIndexEntry* pentry)
{
    vHashes.clear();
    int nStep = 1;
    while (pentry) {
        vHashes.push_back(pentry->GetBlockHash());
        for (int i = 0; pentry && i < nStep; i++)
            pentry = pentry->pprev;
        // The step doubles from the eleventh hash on. From height 100 this lists 100 down to 89,
        // then 87, 83, 75, 59 and 27, and the next step runs past the start.
        if (vHashes.size() > 10)
            nStep *= 2;
    }
    // Added even for a null pentry, and a second time when the walk itself ended on the genesis
    // block.
    vHashes.push_back(GetCurrentParams().HashGenesisBlock());
}

CBlockIndexEntry* CBlockLocator::FirstKnownEntry() const
{
    // Hashes made by Set run from newest to oldest, so the first match is the highest listed block
    // shared with our main chain. Known blocks on side branches are skipped.
    for (const uint256& hash : vHashes) {
        const auto it = mapBlockIndex.find(hash);
        if (it != mapBlockIndex.end() && it->second->IsOnMainChain())
            return it->second;
    }
    return pentryGenesis;
}

bool IsCatchingUp()
{
    LOCK(cs_main);
    if (!pentryBest || nBestHeight < CheckpointHeightEstimate())
        return true;
    const int64_t nNow = GetUnixTime();
    // Each new tip restarts the 15 seconds. A tip dated 9 hours ago counts as catching up 5
    // seconds after it was first seen, but no longer after 20 if no other tip follows.
    if (pentryBest != pentryLastBestSeen) {
        pentryLastBestSeen = pentryBest;
        nLastBestSeenTime = nNow;
    }
    return nNow - nLastBestSeenTime < 15 && pentryBest->GetBlockTime() < nNow - 8 * 60 * 60;
}

void LogBlockTree()
{
    // Entries link only to their predecessor and main-chain successor, so the children of each
    // block are gathered first.
    std::map<const CBlockIndexEntry*, std::vector<CBlockIndexEntry*>> mapNext;
    for (const auto& item : mapBlockIndex) {
        mapNext[item.second->pprev].push_back(item.second);
    }

    std::vector<std::pair<int, CBlockIndexEntry*>> vStack;
    vStack.emplace_back(0, pentryGenesis);
    int nPrevCol = 0;
    while (!vStack.empty()) {
        const int nCol = vStack.back().first;
        CBlockIndexEntry* pentry = vStack.back().second;
        vStack.pop_back();
        if (!pentry)
            continue;

        std::string strLine;
        if (nCol > nPrevCol) {
            for (int i = 0; i < nCol - 1; i++)
                strLine += "| ";
            strLine += "|\\\n";
        } else if (nCol < nPrevCol) {
            for (int i = 0; i < nCol; i++)
                strLine += "| ";
            strLine += "|\n";
        }
        nPrevCol = nCol;
        for (int i = 0; i < nCol; i++)
            strLine += "| ";

        // The read result is ignored; height, file position and mint come from the entry and are
        // printed either way.
        CBlock block;
        (void)ReadBlockFromDisk(block, pentry);
        strLine += FormatString("%d (%u,%u) %s  %08x  %s  mint %7s  tx %u\n", pentry->nHeight,
                                pentry->nFile, pentry->nBlockPos, block.GetHash().ToString(),
                                block.nBits, FormatTimestamp("%x %H:%M:%S", block.nTime),
                                FormatCoinAmount(pentry->nMinted), block.vtx.size());
        LogFormatted("%s", strLine);

        // Moves the main-chain child to the front so that it keeps its parent's column. Children
        // {A, M} with M on the main chain become {M, A}; A goes one column right and, pushed last,
        // is popped and printed first.
        std::vector<CBlockIndexEntry*>& vNext = mapNext[pentry];
        for (size_t i = 0; i < vNext.size(); i++) {
            if (vNext[i]->pnextMain) {
                std::swap(vNext[0], vNext[i]);
                break;
            }
        }
        for (size_t i = 0; i < vNext.size(); i++)
            vStack.emplace_back(nCol + static_cast<int>(i), vNext[i]);
    }
}

// Goes with ClearBlockIndexForTests, which deletes the entries these pointers may refer to.
void ResetBlockTreeStateForTests()
{
    LOCK(cs_main);
    pentryHeightCache = nullptr;
    pentryLastBestSeen = nullptr;
    nLastBestSeenTime = 0;
    hashPrevBestCoinBase = uint256();
}
