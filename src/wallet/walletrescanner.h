// The wallet's rescanner: reads the chain's blocks for the wallet's transactions, checks and
// repairs spent flags against the transaction index and offers the wallet's transactions to the
// pool and peers again. Each operation takes cs_main, then the wallet's cs_wallet.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>

class CWalletRescanner
{
public:
    explicit CWalletRescanner(CWallet& walletIn) : wallet(walletIn) {}
    CWalletRescanner(const CWalletRescanner&) = delete;
    CWalletRescanner& operator=(const CWalletRescanner&) = delete;

    // The wallet's transactions in the main-chain blocks from pindexStart on, passing over the
    // blocks from before the first key's time; the count found.
    int RescanBlocks(const CBlockIndexEntry* pindexStart, bool fUpdate = false);
    // Marks the outputs the index knows spent, offers the rest to the pool again, and rescans
    // from genesis while that finds spent coins.
    void ReacceptWalletTransactions();
    // Compares the spent flags of the wallet's outputs with the transaction index; counts and
    // sums the disagreements and, unless fCheckOnly, repairs and stores the flags.
    void FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly);
    // Relays the transactions still unconfirmed; unforced, at random times half an hour apart.
    void ResendWalletTransactions(bool fForce);
    // Counts a peer's request for a transaction or block the wallet tracks.
    void Inventory(const uint256& hash);

private:
    CWallet& wallet;
};
