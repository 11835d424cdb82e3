// The narrow view of the chain the wallet reads: depths, maturity, finality, block times, block
// reads for a rescan, the memory pool, the transaction index's spends and relay. The node's view
// reads the chain state under cs_main; a test may hand a wallet a small chain of its own.
// The calls that read the chain require cs_main (the wallet takes it before cs_wallet), so a view
// needs no lock of its own.
#pragma once

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/uint256.h"
#include "validation/anchoredtx.h"

#include <cstdint>
#include <vector>

class CWalletChainView
{
public:
    virtual ~CWalletChainView() = default;

    // -1 when neither in the main chain nor in the memory pool, 0 in the pool only.
    virtual int GetChainDepth(const CAnchoredTx& tx, bool fEnableSL)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // Depth in the main chain alone; 0 when in no main-chain block.
    virtual int GetDepthFromBranch(const CAnchoredTx& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // Blocks until the memory pool takes a spend of a generated coin; 0 for other transactions.
    virtual int BlocksUntilMature(const CAnchoredTx& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // The rule every view answers BlocksUntilMature by. The pool refuses a generated coin until
    // its block lies the maturity below the tip, one block deeper than the maturity: a coin
    // offered any earlier fails its send. Only the main-chain depth counts, as for the pool: an
    // instant lock never makes a generated coin older. Staking keeps its own depth rule.
    [[nodiscard]] static int BlocksUntilSpendable(const CTransaction& tx, int nMaturity,
                                                  int nBranchDepth)
    {
        if (!tx.IsCoinbaseTx() && !tx.IsCoinstakeTx())
            return 0;
        return nBranchDepth >= nMaturity + 1 ? 0 : nMaturity + 1 - nBranchDepth;
    }
    // The three depths and the maturity above for one transaction at once; a view that can find
    // the block once for all of them answers here.
    struct CTxDepths
    {
        int nBranch = 0;
        int nNoLocks = 0;
        int nWithLocks = 0;
        int nToMaturity = 0;
    };
    virtual CTxDepths ReadDepths(const CAnchoredTx& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CTxDepths d;
        d.nBranch = GetDepthFromBranch(tx);
        d.nNoLocks = GetChainDepth(tx, false);
        d.nWithLocks = GetChainDepth(tx, true);
        d.nToMaturity = tx.IsCoinbaseTx() || tx.IsCoinstakeTx() ? BlocksUntilMature(tx) : 0;
        return d;
    }
    // Lock-time finality at the best height and the adjusted time.
    virtual bool IsFinal(const CTransaction& tx) = 0;
    // The block's time when the block index holds it; fMainChain tells whether it is on the main
    // chain.
    virtual bool LookupBlockTime(const uint256& hashBlock, int64_t& nTime, bool& fMainChain)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // The block index's entry of that block, or null.
    virtual const CBlockIndexEntry* LookupEntry(const uint256& hashBlock)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual bool IsOnMainChain(const CBlockIndexEntry* pentry)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // Anchors tx in the block (null: the one the transaction index names); returns the depth.
    virtual int SetMerkleBranch(CAnchoredTx& tx, const CBlock* pblock)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual int BestHeight() EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    // The time the best block arrived.
    virtual int64_t BestReceivedTime() = 0;
    // A count raised by every change of the best block, read without cs_main; answers kept
    // under one count hold while it stays. 0: the view counts none, and nothing is read without
    // the locks.
    virtual uint64_t BestBlockChanges() { return 0; }

    // Rescans walk main-chain entries.
    virtual const CBlockIndexEntry* GenesisEntry() EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual const CBlockIndexEntry* BestEntry() EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual const CBlockIndexEntry* NextMainEntry(const CBlockIndexEntry* pentry) = 0;
    // The main-chain entry at that height, or null.
    virtual const CBlockIndexEntry* EntryAtHeight(int nHeight)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual bool ReadBlock(const CBlockIndexEntry* pentry, CBlock& block) = 0;
    // The first entry of the locator known on the main chain, else the genesis entry.
    virtual const CBlockIndexEntry* FirstKnownEntry(const CBlockLocator& locator)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;
    virtual CBlockLocator LocatorOf(const CBlockIndexEntry* pentry) = 0;

    // Submits to the memory pool (no free limit, insane fees refused, fees not ignored).
    virtual bool AcceptToMemoryPool(const CAnchoredTx& tx) = 0;
    // The transaction index's record: per output, whether a spender is recorded. False when the
    // transaction is not indexed.
    virtual bool ReadTxSpends(const uint256& txid, std::vector<bool>& vSpent) = 0;
    // A transaction the index or the pool knows, for supporting transactions.
    virtual bool LookupTransaction(const uint256& txid, CTransaction& tx) = 0;
    // Known to the pool or the index already.
    virtual bool IsKnownTransaction(const uint256& txid) = 0;
    virtual void RelayTransaction(const CTransaction& tx, const uint256& hash) = 0;
    // The instant-lock request form of the relay.
    virtual void RelayLockRequest(const CTransaction& tx) = 0;

    // Staking and the spending of generated coins. The defaults refuse: a view that does not
    // answer them never lets a generated coin be spent nor a stake be found.
    // Confirmations before generated coins mature, by the best block's height now.
    virtual int CoinbaseMaturity() EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return 60; }
    // Whether the outpoint is a kernel for a coinstake of that time on top of pentryPrev.
    virtual bool TestStakeKernel(const CBlockIndexEntry* pentryPrev, uint32_t nBits,
                                 int64_t nTimeTx, const COutPoint& prevout)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        (void)pentryPrev, (void)nBits, (void)nTimeTx, (void)prevout;
        return false;
    }
    // The coin age of the transaction's inputs, in coin-days, as of pentry.
    virtual bool ComputeCoinAge(const CTransaction& tx, const CBlockIndexEntry* pentry,
                                uint64_t& nCoinAge) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        (void)tx, (void)pentry, (void)nCoinAge;
        return false;
    }
};

// The node's own chain state, memory pool, index and peers.
CWalletChainView& NodeChainView();
