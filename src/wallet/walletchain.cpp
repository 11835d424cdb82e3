/*
 * Answers the wallet's questions about blocks, depths, spends and staking from the node's own
 * block index, memory pool and transaction database, and passes the wallet's transactions on to
 * the pool and the network. The view keeps no state of its own, so what it returns is as current
 * as the globals it reads. Methods marked with cs_main rely on the caller holding it and do not
 * take it themselves. NodeChainView hands out the one shared instance.
 */
#include "wallet/walletchain.h"

#include "chain/blockfile.h"
#include "chain/kernel.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "net/relay.h"
#include "validation/bestchain.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/txcheck.h"

#include <algorithm>

namespace {

// Reads the chain state the node keeps, under the caller's cs_main.
class CNodeChainView final : public CWalletChainView
{
public:
    int GetChainDepth(const CAnchoredTx& tx, bool fEnableSL) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return tx.GetChainDepth(fEnableSL);
    }
    int GetDepthFromBranch(const CAnchoredTx& tx) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return tx.GetDepthFromBranch();
    }
    int BlocksUntilMature(const CAnchoredTx& tx) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        // Maturity is counted from the branch depth, so instant locks do not make a generated coin
        // spendable sooner.
        return BlocksUntilSpendable(tx, CoinbaseMaturityDepth(), tx.GetDepthFromBranch());
    }
    // As GetDepthFromBranch, GetChainDepth with and without locks and BlocksUntilMature, from one
    // look-up of the block instead of one per question.
    CTxDepths ReadDepths(const CAnchoredTx& tx) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CTxDepths d;
        d.nBranch = tx.GetDepthFromBranch();
        // Depth 0 is kept for a transaction waiting in the memory pool; one that is neither in the
        // main chain nor in the pool gets -1.
        d.nNoLocks = d.nBranch == 0 && !mempool.Contains(tx.GetHash()) ? -1 : d.nBranch;
        d.nWithLocks = d.nNoLocks;
        // Locks raise depths 0 to 9 only. With nSwiftlockDepth at 5, a pool transaction with
        // enough signatures goes from 0 to 5, while one at depth 10 stays at 10 and one at -1 is
        // not lifted. The range is tested first, so signatures are not counted needlessly.
        if (d.nNoLocks >= 0 && d.nNoLocks <= 9 &&
            tx.GetSwiftlockSignatures() >= SWIFTLOCK_SIGNATURES_REQUIRED)
            d.nWithLocks += nSwiftlockDepth.load();
        d.nToMaturity = BlocksUntilSpendable(tx, CoinbaseMaturityDepth(), d.nBranch);
        return d;
    }
    bool IsFinal(const CTransaction& tx) override { return IsLockTimeFinal(tx); }
    bool LookupBlockTime(const uint256& hashBlock, int64_t& nTime, bool& fMainChain) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const auto it = mapBlockIndex.find(hashBlock);
        // A null entry is treated like an unknown block, and both outputs keep their old values on
        // false.
        if (it == mapBlockIndex.end() || !it->second)
            return false;
        nTime = it->second->GetBlockTime();
        fMainChain = it->second->IsOnMainChain();
        return true;
    }
    const CBlockIndexEntry* LookupEntry(const uint256& hashBlock) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const auto it = mapBlockIndex.find(hashBlock);
        // Null for an unknown block; callers must check before passing the result to
        // IsOnMainChain, which dereferences it.
        return it == mapBlockIndex.end() ? nullptr : it->second;
    }
    bool IsOnMainChain(const CBlockIndexEntry* pentry) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return pentry->IsOnMainChain();
    }
    int SetMerkleBranch(CAnchoredTx& tx, const CBlock* pblock) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return tx.SetMerkleBranch(pblock);
    }
    int BestHeight() override EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return nBestHeight; }
    int64_t BestReceivedTime() override { return nBestReceivedTime; }
    // Needs no cs_main, which lets CWalletBalance build its key for readers without locks.
    uint64_t BestBlockChanges() override { return BestBlockChangesWithoutLock(); }
    const CBlockIndexEntry* GenesisEntry() override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return pentryGenesis;
    }
    const CBlockIndexEntry* BestEntry() override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return pentryBest;
    }
    const CBlockIndexEntry* NextMainEntry(const CBlockIndexEntry* pentry) override
    {
        // Null in gives null out, so a walk along the chain can use null as its end.
        return pentry ? pentry->pnextMain : nullptr;
    }
    const CBlockIndexEntry* EntryAtHeight(int nHeight) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return BlockIndexAtHeight(nHeight);
    }
    bool ReadBlock(const CBlockIndexEntry* pentry, CBlock& block) override
    {
        return ReadBlockFromDisk(block, pentry, true);
    }
    const CBlockIndexEntry* FirstKnownEntry(const CBlockLocator& locator) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return locator.FirstKnownEntry();
    }
    CBlockLocator LocatorOf(const CBlockIndexEntry* pentry) override
    {
        return CBlockLocator(pentry);
    }
    bool AcceptToMemoryPool(const CAnchoredTx& tx) override
    {
        // The pool call works on a copy, so whatever it changes does not reach the caller's
        // transaction.
        CAnchoredTx txCopy(tx);
        return txCopy.AcceptToMemoryPool(false, true, false);
    }
    bool ReadTxSpends(const uint256& txid, std::vector<bool>& vSpent) override
    {
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        if (!txdb.ReadTxIndex(txid, txindex))
            return false;
        // Cleared after the index record was found, so a failed look-up leaves the caller's vector
        // alone. A non-null position marks a spent output: null followed by a position gives
        // false, true.
        vSpent.clear();
        for (const CDiskTxPos& pos : txindex.vSpent)
            vSpent.push_back(!pos.IsNull());
        return true;
    }
    bool LookupTransaction(const uint256& txid, CTransaction& tx) override
    {
        uint256 hashBlock;
        // The leading :: is needed because the method of the same name hides the global function.
        // The block hash it reports is dropped.
        return ::LookupTransaction(txid, tx, hashBlock);
    }
    bool IsKnownTransaction(const uint256& txid) override
    {
        // The pool is asked first, which avoids opening the database for a transaction still
        // waiting there.
        if (mempool.Contains(txid))
            return true;
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        return txdb.ReadTxIndex(txid, txindex);
    }
    void RelayTransaction(const CTransaction& tx, const uint256& hash) override
    {
        BroadcastTransaction(tx, hash);
    }
    void RelayLockRequest(const CTransaction& tx) override
    {
        // The request is entered with this node's own mixing services before it is broadcast to
        // peers.
        g_mixingServices.Get().EnterLockRequest(tx);
        BroadcastLockRequest(tx, true);
    }
    int CoinbaseMaturity() override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        return CoinbaseMaturityDepth();
    }
    bool TestStakeKernel(const CBlockIndexEntry* pentryPrev, uint32_t nBits, int64_t nTimeTx,
                         const COutPoint& prevout) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        // Without the :: this would call itself with the same arguments and never end.
        return ::TestStakeKernel(pentryPrev, nBits, nTimeTx, prevout);
    }
    bool ComputeCoinAge(const CTransaction& tx, const CBlockIndexEntry* pentry,
                        uint64_t& nCoinAge) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CTxDB txdb("r");
        return ::ComputeCoinAge(tx, txdb, pentry, nCoinAge);
    }
};

}  // namespace

CWalletChainView& NodeChainView()
{
    // Built on the first call and kept until the program exits; C++ guarantees a single
    // construction even if threads arrive together. Sharing it does not replace cs_main where a
    // method asks for it.
    static CNodeChainView view;
    return view;
}
