// The wallet's staker: which of its coins may stake, the stake weight, and the coinstake of a
// staked block. Each operation takes cs_main, then the wallet's cs_wallet, so no other thread
// changes the coins or their spent flags meanwhile.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <vector>

class CWalletStaker
{
public:
    explicit CWalletStaker(CWallet& walletIn) : wallet(walletIn) {}
    CWalletStaker(const CWalletStaker&) = delete;
    CWalletStaker& operator=(const CWalletStaker&) = delete;

    // The outputs allowed to stake at the spend time.
    void ListStakeableOutputs(std::vector<CSpendableOutput>& vCoins, uint32_t nSpendTime) const;
    // Takes stakeable coins in list order until the target is reached; always true.
    bool SelectStakeCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                          int64_t& nValueRet) const;
    // The value that stakes now: the balance above the reserve, in mature coins.
    [[nodiscard]] int64_t ComputeStakeWeight() const;
    // The coinstake of a block on the best block, signed; key receives the kernel's key.
    [[nodiscard]] bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits,
                                       int64_t nSearchInterval, int64_t nFees, CTransaction& txNew,
                                       CSecretKey& key);

private:
    CWallet& wallet;
};
