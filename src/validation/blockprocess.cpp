/*
 * Takes a block through ordered gates: known hashes, reused stakes, age, signature form and
 * CheckBlock, and only then looks for its parent. With an unknown parent the block is serialized
 * into the orphan store and its sender is asked for the gap; otherwise AcceptBlock runs and the
 * stored descendants are tried in turn. Two maps index the same heap entries, by own hash and by
 * parent hash, and a stake set and a byte total follow them. Adding or removing an orphan must
 * update all four together.
 */
#include "validation/blockprocess.h"

#include <iterator>

#include "chain/blocktree.h"
#include "chain/checkpoints.h"
#include "chain/importing.h"
#include "script/sigencoding.h"
#include "testonly/testresets.h"
#include "util/cleanse.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/streams.h"
#include "util/timedata.h"
#include "validation/bestchain.h"
#include "validation/blockcheck.h"
#include "validation/blockpeers.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"

// Each entry is in both maps under the same pointer. Neither map frees it: an entry is erased from
// both and then deleted once.
std::map<uint256, COrphanBlockEntry*> mapOrphanBlocksByHash;
std::multimap<uint256, COrphanBlockEntry*> mapOrphanBlocksByParent;
std::set<StakeProof> setOrphanStakesSeen;

namespace {

// Sum of vchBlockBytes.size() over the stored entries; it is 0 when the store is empty, which the
// eviction loop in ProcessBlock relies on.
uint64_t nOrphanBlockBytes GUARDED_BY(cs_main) = 0;

bool HasStoredChild(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return mapOrphanBlocksByParent.count(hash) > 0;
}

// Leaves both maps alone, so the caller must erase the entry there. The size is subtracted before
// the delete, and erasing a stake that was never inserted does nothing.
void FreeOrphan(COrphanBlockEntry* pentry) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    nOrphanBlockBytes -= pentry->vchBlockBytes.size();
    setOrphanStakesSeen.erase(pentry->stake);
    delete pentry;
}

// The height the coinbase's first push claims; false when it pushes no number first.
bool ClaimedHeight(const CBlock& block, int64_t& nHeightRet)
{
    if (block.vtx.empty() || block.vtx[0].vin.empty())
        return false;
    const CScript& script = block.vtx[0].vin[0].scriptSig;
    if (script.empty())
        return false;
    const unsigned char op = script[0];
    if (op == 0x00) {
        nHeightRet = 0;
        return true;
    }
    // The small-number opcodes carry their value in the opcode: 0x51 gives 1 and 0x60 gives 16.
    if (op >= 0x51 && op <= 0x60) {
        nHeightRet = op - 0x50;
        return true;
    }
    // Otherwise the first byte must be a direct push of 1 to 8 bytes, all present in the script.
    // This bounds the reads below and makes the value fit 64 bits.
    if (op < 1 || op > 8 || script.size() < 1u + op)
        return false;
    // Little-endian: the script bytes 03 40 0d 03 give 0x030d40, a height of 200000.
    uint64_t nValue = 0;
    for (unsigned int i = 0; i < op; i++)
        nValue |= static_cast<uint64_t>(script[1 + i]) << (8 * i);
    // script[op] is the last pushed byte, whose top bit is the sign in script numbers. With it
    // clear, even an 8-byte value fits int64_t.
    if (script[op] & 0x80) {
        // A negative number is no height.
        return false;
    }
    nHeightRet = static_cast<int64_t>(nValue);
    return true;
}

// Accepts every stored orphan that waits on hash, and the orphans waiting on those.
void AcceptWaitingOrphans(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // A growing list walked by index handles a long orphan chain without recursion. Only accepted
    // blocks are appended, so nothing is tried on top of a refused one.
    std::vector<uint256> vWorkQueue{hash};
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        // A copy, because push_back below may reallocate the vector and would leave a reference
        // dangling.
        const uint256 hashParent = vWorkQueue[i];
        const auto range = mapOrphanBlocksByParent.equal_range(hashParent);
        for (auto it = range.first; it != range.second; ++it) {
            COrphanBlockEntry* pentry = it->second;
            CBlock block;
            {
                CDataStream ss(pentry->vchBlockBytes.begin(), pentry->vchBlockBytes.end(),
                               SerTypeDisk, CLIENT_VERSION);
                try {
                    ss >> block;
                } catch (const std::exception&) {
                    // Leaves vtx empty, so an entry that cannot be read skips acceptance but is
                    // still removed below.
                    block.SetNull();
                }
                // Overwrites the bytes without changing the vector's size, so FreeOrphan still
                // subtracts the right amount.
                CleanseMemory(pentry->vchBlockBytes.data(), pentry->vchBlockBytes.size());
            }
            if (!block.vtx.empty()) {
                block.ComputeMerkleTree();
                CAddingBlock adding(block);
                if (AcceptBlock(block))
                    vWorkQueue.push_back(block.GetHash());
            }
            // The entry goes whether or not it was accepted. Its parent-map item stays until the
            // loop ends, since erasing it here would invalidate the iterator in use.
            mapOrphanBlocksByHash.erase(pentry->hashBlock);
            FreeOrphan(pentry);
        }
        mapOrphanBlocksByParent.erase(hashParent);
    }
}

void RunPaymentHooks() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nHeight = pentryBest ? pentryBest->nHeight : -1;
    // No hooks during an import or at or below the checkpoint estimate. Without a best entry the
    // height is -1.
    if (fImporting || nHeight <= CheckpointHeightEstimate())
        return;
    CMasternodeServices& masternodes = g_masternodeServices.Get();
    CScript payee;
    CTxIn vinWinner;
    if (masternodes.PayeeForBlock(nHeight, payee, vinWinner)) {
        if (masternodes.SetLastPaid(vinWinner, GetPeerAdjustedTime()))
            LogFormatted("ProcessBlock() : Update Masternode Last Paid Time - %d\n", nHeight);
    }
    if (!fLiteMode) {
        CMixingServices& mixing = g_mixingServices.Get();
        mixing.CheckMixingTimeout();
        mixing.MixingNewBlock();
    }
    (void)masternodes.ProcessBlock(GetBestChainHeight() + 10);
}

}  // namespace

uint64_t OrphanBlockBytes()
{
    return nOrphanBlockBytes;
}

// Walks up while the parent is stored too. If C builds on B, B on A, and A on a block M that is
// not stored, the root of C is A, while MissingAncestorOfOrphan gives M.
uint256 OrphanChainRoot(const uint256& hash, std::map<uint256, uint256>* pmapRootsSeen)
{
    std::vector<uint256> vWalked;
    uint256 hashRoot = hash;
    for (auto it = mapOrphanBlocksByHash.find(hashRoot);
         it != mapOrphanBlocksByHash.end() && mapOrphanBlocksByHash.count(it->second->hashParent);
         it = mapOrphanBlocksByHash.find(hashRoot)) {
        if (pmapRootsSeen) {
            // A remembered root ends the walk early, and every hash passed on the way gets the
            // same root. The map must not outlive a change to the store: once A's parent is
            // stored, A is no longer the root.
            const auto itSeen = pmapRootsSeen->find(hashRoot);
            if (itSeen != pmapRootsSeen->end()) {
                hashRoot = itSeen->second;
                break;
            }
            vWalked.push_back(hashRoot);
        }
        hashRoot = it->second->hashParent;
    }
    // Without a map vWalked stays empty, so the null pointer is never dereferenced.
    for (const uint256& hashWalked : vWalked)
        (*pmapRootsSeen)[hashWalked] = hashRoot;
    return hashRoot;
}

uint256 MissingAncestorOfOrphan(const COrphanBlockEntry* pentry)
{
    for (auto it = mapOrphanBlocksByHash.find(pentry->hashParent);
         it != mapOrphanBlocksByHash.end(); it = mapOrphanBlocksByHash.find(pentry->hashParent))
        pentry = it->second;
    return pentry->hashParent;
}

void EvictOneOrphanBlock()
{
    // Also keeps the modulo below from dividing by zero.
    if (mapOrphanBlocksByParent.empty())
        return;
    auto it = mapOrphanBlocksByParent.begin();
    std::advance(it, FastRandom32() % mapOrphanBlocksByParent.size());
    // Move to a stored orphan with no stored child, so no chain of orphans loses its middle.
    while (true) {
        const auto itChild = mapOrphanBlocksByParent.find(it->second->hashBlock);
        if (itChild == mapOrphanBlocksByParent.end())
            break;
        it = itChild;
    }
    COrphanBlockEntry* pentry = it->second;
    const uint256 hash = pentry->hashBlock;
    // Erasing by iterator removes this entry alone; erasing by key would also drop its siblings
    // under the same parent.
    mapOrphanBlocksByParent.erase(it);
    mapOrphanBlocksByHash.erase(hash);
    FreeOrphan(pentry);
}

void ClearOrphanBlocksForTests()
{
    LOCK(cs_main);
    // Deletes through one map only, since the other holds the same pointers.
    for (auto& item : mapOrphanBlocksByHash)
        delete item.second;
    mapOrphanBlocksByHash.clear();
    mapOrphanBlocksByParent.clear();
    setOrphanStakesSeen.clear();
    nOrphanBlockBytes = 0;
}

bool ProcessBlock(CBlockPeer* pfrom, CBlock& block)
{
    const uint256 hash = block.GetHash();
    const auto itKnown = mapBlockIndex.find(hash);
    if (itKnown != mapBlockIndex.end())
        return ReportError("ProcessBlock() : already have block %d %s", itKnown->second->nHeight,
                           hash.ToString());
    if (mapOrphanBlocksByHash.count(hash))
        return ReportError("ProcessBlock() : already have block (orphan) %s", hash.ToString());

    const bool fProofOfStake = block.IsStakeBlock();
    const StakeProof stake = block.GetStakeProof();
    // A stake already seen is still let through when a stored orphan names this block as its
    // parent. Imports skip this test.
    if (!fImporting && fProofOfStake && setStakeProofsSeen.count(stake) && !HasStoredChild(hash))
        return ReportError("ProcessBlock() : duplicate proof-of-stake (%s, %d) for block %s",
                           stake.first.ToString(), stake.second, hash.ToString());

    // A block that extends the best chain skips the age test. Any other one older than the
    // checkpoint costs its sender 1 point.
    if (block.hashPrevBlock != hashBestChain) {
        const CBlockIndexEntry* pcheckpoint = PickSyncCheckpoint();
        if (pcheckpoint && static_cast<int64_t>(block.nTime) < pcheckpoint->GetBlockTime()) {
            if (pfrom)
                Misbehaving(pfrom->GetId(), 1);
            return ReportError("ProcessBlock() : block with timestamp before last checkpoint");
        }
    }

    // A stake block needs a canonically encoded signature, and any other block must carry none.
    const bool fSignatureEncoded = fProofOfStake ? CheckCanonicalSignature(block.vchBlockSig, false)
                                                 : block.vchBlockSig.empty();
    if (!fSignatureEncoded)
        return ReportError("ProcessBlock(): bad block signature encoding");

    if (!CheckBlock(block))
        return ReportError("ProcessBlock() : CheckBlock FAILED");

    if (!mapBlockIndex.count(block.hashPrevBlock)) {
        LogFormatted("ProcessBlock: ORPHAN BLOCK %lu, prev=%s\n",
                     static_cast<unsigned long>(mapOrphanBlocksByHash.size()),
                     block.hashPrevBlock.ToString());
        if (!pfrom)
            return true;
        // The earlier stake test used setStakeProofsSeen; this one compares with the stakes of
        // stored orphans, with the same exception for a block that has a stored child.
        if (fProofOfStake && setOrphanStakesSeen.count(stake) && !HasStoredChild(hash))
            return ReportError(
                "ProcessBlock() : duplicate proof-of-stake (%s, %d) for orphan block %s",
                stake.first.ToString(), stake.second, hash.ToString());

        int64_t nClaimedHeight = 0;
        // With the best height at 100000, a claim of 105000 is kept and 105001 is refused, as is a
        // coinbase with no readable height.
        if (!ClaimedHeight(block, nClaimedHeight) ||
            nClaimedHeight > static_cast<int64_t>(nBestHeight) + MAX_ORPHAN_BLOCK_HEIGHT_AHEAD)
            return ReportError(
                "ProcessBlock() : orphan block %s claims no height within %d of "
                "the best",
                hash.ToString(), MAX_ORPHAN_BLOCK_HEIGHT_AHEAD);

        CDataStream ss(SerTypeDisk, CLIENT_VERSION);
        ss << block;
        const uint64_t nSize = ss.size();
        // A block within the limit fits an empty store, so the eviction loop below can end with
        // room for it.
        if (nSize > MAX_ORPHAN_BLOCK_BYTES)
            return ReportError("ProcessBlock() : orphan block %s is too large to keep",
                               hash.ToString());

        // A negative option counts as 0. The count is tested before the insertion, so with 10000
        // the store can hold 10001 entries.
        const int64_t nMaxOrphans =
            std::max<int64_t>(0, GetOptionInt64("-maxorphanblocks", DEFAULT_MAX_ORPHAN_BLOCKS));
        if (static_cast<int64_t>(mapOrphanBlocksByParent.size()) > nMaxOrphans)
            EvictOneOrphanBlock();
        while (!mapOrphanBlocksByParent.empty() &&
               nOrphanBlockBytes + nSize > MAX_ORPHAN_BLOCK_BYTES)
            EvictOneOrphanBlock();

        COrphanBlockEntry* pentry = new COrphanBlockEntry;
        pentry->hashBlock = hash;
        pentry->hashParent = block.hashPrevBlock;
        pentry->stake = stake;
        pentry->vchBlockBytes.assign(ss.begin(), ss.end());
        nOrphanBlockBytes += pentry->vchBlockBytes.size();
        mapOrphanBlocksByHash.emplace(hash, pentry);
        mapOrphanBlocksByParent.emplace(pentry->hashParent, pentry);
        if (fProofOfStake)
            setOrphanStakesSeen.insert(stake);

        // Runs after the insertion because the walk starts from this hash in the store. The
        // request goes from the best entry to the oldest stored orphan of the chain.
        AskPeerForBlocks(*pfrom, pentryBest, OrphanChainRoot(hash));
        if (!IsCatchingUp())
            pfrom->RequestLater(MissingAncestorOfOrphan(pentry));
        return true;
    }

    {
        // The scope ends this CAddingBlock before the waiting orphans are tried, each of which
        // gets its own.
        CAddingBlock adding(block);
        if (!AcceptBlock(block))
            return ReportError("ProcessBlock() : AcceptBlock FAILED");
    }

    // Must follow acceptance, since the orphans need this block as their parent. Their failures do
    // not change the result for this block.
    AcceptWaitingOrphans(hash);

    if (!IsCatchingUp())
        RunPaymentHooks();

    LogFormatted("ProcessBlock: ACCEPTED\n");
    return true;
}
