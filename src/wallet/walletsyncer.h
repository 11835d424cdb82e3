// The wallet's syncer: how transactions enter and change in the wallet (the one gate AddToWallet,
// the test whether a transaction concerns it, the chain's notifications), smart times, order
// positions and the spends index. It takes cs_main, then the wallet's cs_wallet; the members the
// caller calls holding cs_wallet check that it does.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

class CWalletSyncer
{
public:
    explicit CWalletSyncer(CWallet& walletIn) : wallet(walletIn) {}
    CWalletSyncer(const CWalletSyncer&) = delete;
    CWalletSyncer& operator=(const CWalletSyncer&) = delete;

    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet);
    bool AddIfMine(const CTransaction& tx, const CBlock* pblock, bool fUpdate);
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect);
    void ReleaseStakeInputs(const CTransaction& tx);
    void EraseFromWallet(const uint256& hash);
    bool UpdatedTransaction(const uint256& hashTx);
    void SetBestChain(const CBlockLocator& loc);
    // The caller holds cs_wallet.
    int64_t NextOrderPosition(CWalletDB* pwalletdb);
    void AddSpends(const uint256& wtxid);
    void AddSpend(const COutPoint& outpoint, const uint256& wtxid);
    void SyncSpendMetadata(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                     std::multimap<COutPoint, uint256>::iterator>
                               range);
    [[nodiscard]] std::set<uint256> ConflictingTxids(const uint256& txid) const;
    void InvalidateCaches();

private:
    CWallet& wallet;

    void ComputeSmartTime(CWalletTx& wtx, int64_t nBlockTime)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
};
