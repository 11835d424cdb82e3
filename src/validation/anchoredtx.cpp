/*
 * Tells how deep a transaction lies in the main chain, and finds transactions by id.
 * SetMerkleBranch records the anchor (block hash, position, branch); GetDepthFromBranch checks it
 * against the block tree, GetChainDepth adds the pool and instant locks, and BlocksUntilMature
 * builds on that. Main-chain membership is asked on each call because a reorganisation can change
 * it, whereas a merkle proof that has succeeded is not repeated. The free functions do not use an
 * anchor: they search by id and take cs_main themselves.
 */
#include "validation/anchoredtx.h"

#include <algorithm>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "primitives/block.h"
#include "util/logging.h"
#include "util/time.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"
#include "validation/txadmission.h"

namespace {

// The fields a block's copy shares with ours; the wallet's in-memory mixing rounds do not count.
bool SameTransaction(const CTransaction& a, const CTransaction& b)
{
    if (a.nVersion != b.nVersion || a.nTime != b.nTime || a.nLockTime != b.nLockTime ||
        a.vin != b.vin || a.vout.size() != b.vout.size())
        return false;
    for (size_t i = 0; i < a.vout.size(); i++) {
        if (a.vout[i].nValue != b.vout[i].nValue ||
            a.vout[i].scriptPubKey != b.vout[i].scriptPubKey)
            return false;
    }
    return true;
}

// The main-chain entry of the block, or null.
const CBlockIndexEntry* MainChainEntry(const uint256& hashBlock) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Uses find because operator[] would insert a null entry for an unknown hash.
    const auto it = mapBlockIndex.find(hashBlock);
    if (it == mapBlockIndex.end() || !it->second || !it->second->IsOnMainChain())
        return nullptr;
    return it->second;
}

}  // namespace

int32_t CAnchoredTx::SetMerkleBranch(const CBlock* pblock)
{
    // Declared at method level because pblock may point to it until the end.
    CBlock blockRead;
    if (!pblock) {
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        // The early returns in this block leave an earlier anchor as it was, since no field has
        // been assigned yet.
        if (!txdb.ReadTxIndex(GetHash(), txindex))
            return 0;
        if (!ReadBlockFromDisk(blockRead, txindex.pos.nFile, txindex.pos.nBlockPos, true))
            return 0;
        pblock = &blockRead;
    }

    hashBlock = pblock->GetHash();
    nIndex = -1;
    for (size_t i = 0; i < pblock->vtx.size(); i++) {
        if (SameTransaction(pblock->vtx[i], *this)) {
            nIndex = static_cast<int32_t>(i);
            break;
        }
    }
    // hashBlock already names the given block here; it is the nIndex of -1 that makes
    // GetDepthFromBranch treat the transaction as unanchored.
    if (nIndex == -1) {
        vMerkleBranch.clear();
        LogFormatted("ERROR: SetMerkleBranch() : couldn't find tx in block\n");
        return 0;
    }
    vMerkleBranch = pblock->GetMerkleBranch(nIndex);

    const CBlockIndexEntry* pentry = MainChainEntry(hashBlock);
    if (!pentry)
        return 0;
    // The best block itself counts as 1: with the tip at 100, a block at 98 gives 3.
    return pentryBest->nHeight - pentry->nHeight + 1;
}

int32_t CAnchoredTx::GetDepthFromBranch(const CBlockIndexEntry*& pentryRet) const
{
    if (hashBlock == uint256() || nIndex == -1)
        return 0;
    const CBlockIndexEntry* pentry = MainChainEntry(hashBlock);
    if (!pentry)
        return 0;
    // Rebuilds the root from the transaction's hash, the branch and the position. Only success is
    // remembered, so a failed check is made again on the next call.
    if (!fMerkleVerified) {
        if (CBlock::CheckMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pentry->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }
    // Set only on success; with a result of 0 the caller's pointer keeps its old value.
    pentryRet = pentry;
    return pentryBest->nHeight - pentry->nHeight + 1;
}

int32_t CAnchoredTx::GetChainDepth(const CBlockIndexEntry*& pentryRet, bool fEnableSL) const
{
    const int32_t nDepth = GetDepthFromBranch(pentryRet);
    // Depth 0 alone is ambiguous. The pool lookup separates a waiting transaction, which stays at
    // 0, from one that is in neither place.
    if (nDepth == 0 && !mempool.Contains(GetHash()))
        return -1;
    // Applies to depths 0 to 9, so a pool transaction with enough votes gets nSwiftlockDepth
    // although no block holds it yet.
    if (fEnableSL && nDepth <= 9 && GetSwiftlockSignatures() >= SWIFTLOCK_SIGNATURES_REQUIRED)
        return nDepth + nSwiftlockDepth.load();
    return nDepth;
}

int32_t CAnchoredTx::BlocksUntilMature() const
{
    if (!IsCoinbaseTx() && !IsCoinstakeTx())
        return 0;
    // With a maturity of 50, depth 10 leaves 40 blocks, depth 60 gives 0 through the max, and a
    // depth of -1 gives 51.
    return std::max(0, CoinbaseMaturityDepth() - GetChainDepth(true));
}

int32_t CAnchoredTx::GetSwiftlockSignatures() const
{
    // Negative results are reasons, not vote counts: -3 when the spork is off, -1 when
    // fEnableSwiftlock is false or no lock is found.
    if (!g_sporkServices.Get().SporkIsOn(SPORK_2_SWIFTLOCK))
        return -3;
    if (!fEnableSwiftlock)
        return -1;
    int nVotes = 0;
    int64_t nTimeout = 0;
    if (!g_mixingServices.Get().FindTransactionLock(GetHash(), nVotes, nTimeout))
        return -1;
    return nVotes;
}

bool CAnchoredTx::IsSwiftlockTimedOut() const
{
    if (!fEnableSwiftlock)
        return true;
    int nVotes = 0;
    int64_t nTimeout = 0;
    if (!g_mixingServices.Get().FindTransactionLock(GetHash(), nVotes, nTimeout))
        return false;
    return GetUnixTime() > nTimeout;
}

bool CAnchoredTx::AcceptToMemoryPool(bool fLimitFree, bool fRejectInsaneFee, bool fIgnoreFees)
{
    // The leading :: selects the free function; without it the name would resolve to this method.
    return ::AcceptToMemoryPool(mempool, *this, fLimitFree, nullptr, fRejectInsaneFee, fIgnoreFees);
}

bool LookupTransaction(const uint256& txid, CTransaction& txOut, uint256& hashBlockOut)
{
    CTxIndexRecord txindex;
    return LookupTransaction(txid, txOut, hashBlockOut, txindex);
}

bool LookupTransaction(const uint256& txid, CTransaction& txOut, uint256& hashBlockOut,
                       CTxIndexRecord& txindexOut)
{
    LOCK(cs_main);
    // Clears a record the caller may be reusing, so a pool or side-block hit cannot carry an old
    // position.
    txindexOut = CTxIndexRecord();
    if (mempool.FindTx(txid, txOut))
        return true;
    {
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        txOut.SetNull();
        CBlock header;
        bool fHeader = false;
        // One opening of the block file for the transaction and its block's header.
        if (txdb.ReadTxIndex(txid, txindex) &&
            ReadTxWithBlockHeader(txOut, txindex.pos, header, fHeader)) {
            // The only assignment to hashBlockOut; on the other paths it keeps what the caller
            // passed in.
            if (fHeader)
                hashBlockOut = header.GetHash();
            txindexOut = txindex;
            return true;
        }
    }
    // The last resort reads whole blocks from disk. Main-chain blocks below the tip have pnextMain
    // set and the tip does not, so both tests are needed to skip the main chain.
    for (const auto& entry : mapBlockIndex) {
        const CBlockIndexEntry* pentry = entry.second;
        if (!pentry || pentry == pentryBest || pentry->pnextMain)
            continue;
        CBlock block;
        if (!ReadBlockFromDisk(block, pentry, true))
            continue;
        for (const CTransaction& tx : block.vtx) {
            if (tx.GetHash() == txid) {
                txOut = tx;
                return true;
            }
        }
    }
    return false;
}

int32_t InputConfirmationDepth(const CTxIn& txin)
{
    LOCK(cs_main);
    CTransaction tx;
    uint256 hashBlockFound;
    if (!LookupTransaction(txin.prevout.hash, tx, hashBlockFound))
        return 0;
    const auto it = mapBlockIndex.find(hashBlockFound);
    if (it == mapBlockIndex.end() || !it->second || !pentryBest)
        return 0;
    // Has no + 1, unlike GetDepthFromBranch: with the tip at 100, a block at 98 gives 2 here and 3
    // there.
    return pentryBest->nHeight - it->second->nHeight;
}

int32_t InputDepthWithSwiftlock(const uint256& txid, const CTxIn& txin)
{
    const int32_t nDepth = std::max(0, InputConfirmationDepth(txin));
    if (nDepth > 5)
        return -1;
    int nVotes = 0;
    int64_t nTimeout = 0;
    if (g_mixingServices.Get().FindTransactionLock(txid, nVotes, nTimeout) &&
        nVotes >= SWIFTLOCK_SIGNATURES_REQUIRED)
        return nDepth + nSwiftlockDepth.load();
    return -1;
}
