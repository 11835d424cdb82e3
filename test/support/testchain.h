// A small chain for wallet tests: blocks on one main chain (disconnecting the tip keeps it in the
// index, off the main chain), a memory pool, the index's spends and a log of relayed
// transactions. Depths follow the block hash a transaction is anchored to, as the node's do.
#pragma once

#include "primitives/block.h"
#include "util/time.h"
#include "validation/mixingservices.h"
#include "validation/txcheck.h"
#include "wallet/walletchain.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A count of changes of the best block that a chain replacing another by assignment carries on
// from one process-wide sequence: a wallet that kept an answer under the old chain's count never
// finds it under the new one's.
class CTipChangeCount
{
public:
    // Takes a fresh number from the shared sequence, so two chains made one after the other never
    // start on the same count.
    CTipChangeCount() { Raise(); }
    // The new count does not copy the source's: it draws its own number. Both move operations are
    // written out because std::atomic can be neither copied nor moved, and without them a chain
    // holding this count could not be moved either.
    CTipChangeCount(CTipChangeCount&&) noexcept { Raise(); }
    CTipChangeCount& operator=(CTipChangeCount&&) noexcept
    {
        Raise();
        return *this;
    }
    // fetch_add returns the number before the addition, so the first raise in the process stores
    // 1, the next 2, and so on across all counts. A chain at 2 may go to 5 when others raised in
    // between: readers may compare counts for equality, but a difference is not a number of tip
    // changes.
    void Raise() { nCount.store(Next().fetch_add(1) + 1); }
    [[nodiscard]] uint64_t Read() const { return nCount.load(); }

private:
    static std::atomic<uint64_t>& Next()
    {
        // A static inside an inline member function is one object for the whole program, even
        // though several source files include this header.
        static std::atomic<uint64_t> nNext{0};
        return nNext;
    }
    std::atomic<uint64_t> nCount{0};
};

class CTestChain : public CWalletChainView
{
public:
    // Serves both BlocksUntilMature and CoinbaseMaturity, so a test that changes it keeps the two
    // in step.
    int nMaturity = 10;
    int64_t nBestReceived = 0;
    std::map<uint256, CTransaction> mapPool;
    // Filled by the test alone: AddBlock does not mark the outputs its transactions spend.
    std::map<uint256, std::vector<bool>> mapTxSpends;
    std::vector<uint256> vRelayed;
    // Every submission to AcceptToMemoryPool in call order, refused ones included.
    std::vector<uint256> vAccepted;
    // Memory-pool submissions that succeed; others are refused.
    bool fAcceptToPool = true;

    // Appends a block holding vtx with the given time on top of the main chain.
    const CBlock& AddBlock(const std::vector<CTransaction>& vtx, uint32_t nTime)
    {
        auto pblock = std::make_unique<CBlock>();
        pblock->nVersion = 7;
        pblock->hashPrevBlock = vMain.empty() ? uint256() : *vMain.back()->phashBlock;
        pblock->nTime = nTime;
        pblock->nBits = 0x207fffff;
        // vEntries never shrinks, so each block gets a new nonce. The merkle root is not filled in
        // here, so without the nonce two blocks with the same parent and time would share a hash
        // even if their transactions differ, as when a test disconnects the tip and builds a
        // rival.
        pblock->nNonce = static_cast<uint32_t>(vEntries.size());
        pblock->vtx = vtx;
        const uint256 hash = pblock->GetHash();
        // The entry only points at its hash, so the hash gets a heap object of its own, whose
        // address stays the same when vHashes grows or the chain is moved.
        auto phash = std::make_unique<uint256>(hash);
        auto pentry = std::make_unique<CBlockIndexEntry>();
        pentry->phashBlock = phash.get();
        pentry->nTime = nTime;
        // Taken before the push below, so the first block has height 0 and an entry's height
        // equals its position in vMain.
        pentry->nHeight = static_cast<int32_t>(vMain.size());
        pentry->pprev = vMain.empty() ? nullptr : vMain.back();
        if (!vMain.empty())
            vMain.back()->pnextMain = pentry.get();
        vMain.push_back(pentry.get());
        mapIndex[hash] = pentry.get();
        // Transactions leave the pool once a block holds them. DisconnectTip does not put them
        // back; a test that wants that adds them itself.
        for (const CTransaction& tx : vtx)
            mapPool.erase(tx.GetHash());
        mapBlocks[hash] = std::move(pblock);
        vHashes.push_back(std::move(phash));
        vEntries.push_back(std::move(pentry));
        nBestReceived = GetUnixTime();
        // Raised after the chain and index are updated, so a reader that sees the new count finds
        // the new tip as well.
        tipChanges.Raise();
        return *mapBlocks[hash];
    }
    // Takes the tip off the main chain; it stays in the index.
    const CBlock& DisconnectTip()
    {
        // Needs at least one block on the main chain, since back() on an empty vector is
        // undefined. The entry keeps its height and pprev, which lets LocatorOf still walk down
        // from it.
        CBlockIndexEntry* pentry = vMain.back();
        vMain.pop_back();
        if (!vMain.empty())
            vMain.back()->pnextMain = nullptr;
        tipChanges.Raise();
        return *mapBlocks[*pentry->phashBlock];
    }
    const CBlock& Tip() const { return *mapBlocks.at(*vMain.back()->phashBlock); }

    // Counts the block itself: with five blocks on the chain the tip (height 4) has depth 5 - 4 =
    // 1 and the first block depth 5. A null, unknown or disconnected hash gives 0.
    int MainDepth(const uint256& hashBlock) const
    {
        auto it = mapIndex.find(hashBlock);
        if (hashBlock == 0 || it == mapIndex.end() || !OnMain(it->second))
            return 0;
        return static_cast<int>(vMain.size()) - it->second->nHeight;
    }

    // As the node's: a complete instant lock raises a shallow depth by the lock depth.
    int GetChainDepth(const CAnchoredTx& tx, bool fEnableSL) override
    {
        int nDepth = MainDepth(tx.hashBlock);
        // Depth 0 means waiting in the pool; -1 means in neither the main chain nor the pool, as
        // for a transaction whose block was disconnected.
        if (nDepth == 0 && !mapPool.count(tx.GetHash()))
            return -1;
        // A pool transaction at depth 0 is raised too, while -1 has already returned. With a lock
        // depth of 5, depth 2 becomes 7 and depth 9 becomes 14, but depth 10 stays 10.
        if (fEnableSL && nDepth <= 9 &&
            tx.GetSwiftlockSignatures() >= SWIFTLOCK_SIGNATURES_REQUIRED)
            nDepth += nSwiftlockDepth.load();
        return nDepth;
    }
    int GetDepthFromBranch(const CAnchoredTx& tx) override { return MainDepth(tx.hashBlock); }
    int BlocksUntilMature(const CAnchoredTx& tx) override
    {
        return BlocksUntilSpendable(tx, nMaturity, MainDepth(tx.hashBlock));
    }
    bool IsFinal(const CTransaction& tx) override
    {
        // Judged for the block that would come next, and never below height 1: an empty chain has
        // BestHeight() -1, which would otherwise give 0.
        return IsLockTimeFinal(tx, BestHeight() + 1 > 0 ? BestHeight() + 1 : 1, GetUnixTime());
    }
    bool LookupBlockTime(const uint256& hashBlock, int64_t& nTime, bool& fMainChain) override
    {
        auto it = mapIndex.find(hashBlock);
        if (it == mapIndex.end())
            return false;
        // A disconnected block still yields its time and true; only fMainChain tells it from a
        // block on the main chain.
        nTime = it->second->nTime;
        fMainChain = OnMain(it->second);
        return true;
    }
    const CBlockIndexEntry* LookupEntry(const uint256& hashBlock) override
    {
        auto it = mapIndex.find(hashBlock);
        return it == mapIndex.end() ? nullptr : it->second;
    }
    bool IsOnMainChain(const CBlockIndexEntry* pentry) override { return OnMain(pentry); }
    int SetMerkleBranch(CAnchoredTx& tx, const CBlock* pblock) override
    {
        // Without a block from the caller, the stored blocks are searched, and only one on the
        // main chain counts. When none holds the transaction, 0 is returned and its old anchor is
        // left as it was, whereas a given block that lacks it clears the anchor at the end.
        if (!pblock) {
            for (const auto& entry : mapBlocks) {
                for (const CTransaction& btx : entry.second->vtx) {
                    if (btx.GetHash() == tx.GetHash() && OnMain(mapIndex[entry.first]))
                        pblock = entry.second.get();
                }
            }
            if (!pblock)
                return 0;
        }
        for (size_t i = 0; i < pblock->vtx.size(); i++) {
            if (pblock->vtx[i].GetHash() == tx.GetHash()) {
                tx.hashBlock = pblock->GetHash();
                tx.nIndex = static_cast<int32_t>(i);
                // Left empty because depths here follow hashBlock alone. A given block off the
                // main chain still becomes the anchor, with depth 0.
                tx.vMerkleBranch.clear();
                return MainDepth(tx.hashBlock);
            }
        }
        tx.hashBlock = uint256();
        tx.nIndex = -1;
        return 0;
    }
    // An empty chain gives -1.
    int BestHeight() override { return static_cast<int>(vMain.size()) - 1; }
    int64_t BestReceivedTime() override { return nBestReceived; }
    const CBlockIndexEntry* GenesisEntry() override { return vMain.empty() ? nullptr : vMain[0]; }
    const CBlockIndexEntry* BestEntry() override { return vMain.empty() ? nullptr : vMain.back(); }
    uint64_t BestBlockChanges() override { return tipChanges.Read(); }
    const CBlockIndexEntry* NextMainEntry(const CBlockIndexEntry* pentry) override
    {
        return pentry ? pentry->pnextMain : nullptr;
    }
    const CBlockIndexEntry* EntryAtHeight(int nHeight) override
    {
        return nHeight >= 0 && nHeight < static_cast<int>(vMain.size()) ? vMain[nHeight] : nullptr;
    }
    bool ReadBlock(const CBlockIndexEntry* pentry, CBlock& block) override
    {
        auto it = mapBlocks.find(*pentry->phashBlock);
        if (it == mapBlocks.end())
            return false;
        block = *it->second;
        return true;
    }
    const CBlockIndexEntry* FirstKnownEntry(const CBlockLocator& locator) override
    {
        // The first hash on the main chain wins, so a locator listed from the tip down finds the
        // fork point. If none matches, the answer is the first block, or null on an empty chain.
        for (const uint256& hash : locator.vHashes) {
            auto it = mapIndex.find(hash);
            if (it != mapIndex.end() && OnMain(it->second))
                return it->second;
        }
        return GenesisEntry();
    }
    CBlockLocator LocatorOf(const CBlockIndexEntry* pentry) override
    {
        std::vector<uint256> vHashes;
        // Lists every ancestor down to the first block without gaps. Following pprev also works
        // from a disconnected entry; a null entry gives an empty list.
        for (const CBlockIndexEntry* p = pentry; p; p = p->pprev)
            vHashes.push_back(*p->phashBlock);
        return CBlockLocator(vHashes);
    }
    bool AcceptToMemoryPool(const CAnchoredTx& tx) override
    {
        // Logged before the checks, so a test can see that a refused submission was attempted.
        vAccepted.push_back(tx.GetHash());
        if (!fAcceptToPool || MainDepth(tx.hashBlock) > 0)
            return false;
        mapPool[tx.GetHash()] = tx;
        return true;
    }
    bool ReadTxSpends(const uint256& txid, std::vector<bool>& vSpent) override
    {
        auto it = mapTxSpends.find(txid);
        if (it == mapTxSpends.end())
            return false;
        vSpent = it->second;
        return true;
    }
    bool LookupTransaction(const uint256& txid, CTransaction& tx) override
    {
        auto it = mapPool.find(txid);
        if (it != mapPool.end()) {
            tx = it->second;
            return true;
        }
        // Disconnected blocks are searched too, so IsKnownTransaction stays true for a transaction
        // whose block left the main chain.
        for (const auto& entry : mapBlocks) {
            for (const CTransaction& btx : entry.second->vtx) {
                if (btx.GetHash() == txid) {
                    tx = btx;
                    return true;
                }
            }
        }
        return false;
    }
    bool IsKnownTransaction(const uint256& txid) override
    {
        CTransaction tx;
        return LookupTransaction(txid, tx);
    }
    void RelayTransaction(const CTransaction&, const uint256& hash) override
    {
        vRelayed.push_back(hash);
    }
    void RelayLockRequest(const CTransaction& tx) override { vRelayed.push_back(tx.GetHash()); }
    int CoinbaseMaturity() override { return nMaturity; }
    bool TestStakeKernel(const CBlockIndexEntry* pentryPrev, uint32_t nBits, int64_t nTimeTx,
                         const COutPoint& prevout) override
    {
        // The outpoint is logged even when fnKernel is unset, in which case nothing hits.
        vKernelTests.push_back(prevout);
        return fnKernel && fnKernel(pentryPrev, nBits, nTimeTx, prevout);
    }
    bool ComputeCoinAge(const CTransaction&, const CBlockIndexEntry*, uint64_t& nCoinAge) override
    {
        nCoinAge = nTestCoinAge;
        return fCoinAgeOk;
    }

    // Staking: which outpoints hit (none unless set), every outpoint tested, and the coin age.
    std::function<bool(const CBlockIndexEntry*, uint32_t, int64_t, const COutPoint&)> fnKernel;
    std::vector<COutPoint> vKernelTests;
    uint64_t nTestCoinAge = 1;
    bool fCoinAgeOk = true;

private:
    CTipChangeCount tipChanges;
    // vEntries, vHashes and mapBlocks own their objects and never drop one; vMain and mapIndex
    // hold plain pointers into vEntries. That is why entries and the block references handed out
    // stay valid after a disconnect.
    std::vector<std::unique_ptr<CBlockIndexEntry>> vEntries;
    std::vector<std::unique_ptr<uint256>> vHashes;
    std::vector<CBlockIndexEntry*> vMain;
    std::map<uint256, CBlockIndexEntry*> mapIndex;
    std::map<uint256, std::unique_ptr<CBlock>> mapBlocks;

    // Height alone is not enough: after a disconnect and a new block, two entries share a height,
    // and only the one standing in vMain at that position is on the main chain. The size check
    // comes first to keep the index in range.
    bool OnMain(const CBlockIndexEntry* pentry) const
    {
        return pentry && pentry->nHeight < static_cast<int>(vMain.size()) &&
               vMain[pentry->nHeight] == pentry;
    }
};
