// The wallet's mixer: the rounds its outputs have been mixed, its mixing balances, and what the
// mixing pool asks of it (inputs for a session, the collateral, its part of a round). The rounds
// cache and the coins are guarded by the wallet's cs_wallet; the balances and the selections
// take cs_main before it.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <string>
#include <vector>

class CWalletMixer
{
public:
    explicit CWalletMixer(CWallet& walletIn) : wallet(walletIn) {}
    CWalletMixer(const CWalletMixer&) = delete;
    CWalletMixer& operator=(const CWalletMixer&) = delete;

    [[nodiscard]] bool IsDenominatedInput(const CTxIn& txin) const;
    // The rounds of the output the input names, at most nVeilmixRounds; negative: not a
    // denomination (-2), a collateral value (-3), no such output (-4), not the wallet's (-1).
    [[nodiscard]] int GetInputVeilmixRounds(const CTxIn& txin) const;
    // The caller holds the wallet's cs_wallet.
    [[nodiscard]] int GetInputVeilmixRounds(const CTxIn& txin, int nRounds) const;
    [[nodiscard]] int64_t GetMixedBalance() const;
    [[nodiscard]] int64_t GetMixableBalance() const;
    [[nodiscard]] int64_t GetDenominationBalance(bool fUnconfirmed) const;
    [[nodiscard]] int64_t GetMixedBalanceByRounds() const;
    [[nodiscard]] double AverageMixingRounds() const;
    [[nodiscard]] bool OwnsCollateralInputs(bool fOnlyConfirmed) const;
    [[nodiscard]] int CountDenominatedOutputs(int64_t nAmount) const;
    // Spent by the spends index or by the output's own flag.
    [[nodiscard]] bool IsMixingSpent(const CWalletTx& wtx, const uint256& hashTx,
                                     unsigned int n) const;

    bool SelectDenominatedCoins(int nDenom, int64_t nValueMin, int64_t nValueMax,
                                std::vector<CTxIn>& vCoinsRet,
                                std::vector<CSpendableOutput>& vCoinsRet2, int64_t& nValueRet,
                                int nRoundsMin, int nRoundsMax);
    bool SelectCoinsForMixing(int64_t nValueMin, int64_t nValueMax, std::vector<CTxIn>& vCoinsRet,
                              int64_t& nValueRet, int nRoundsMin, int nRoundsMax);
    bool SelectCollateralCoin(std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet);
    bool BuildCollateralTx(CTransaction& txCollateral, std::string& strReason);
    // "" on success, else the error text.
    std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax);
    bool ConvertList(const std::vector<CTxIn>& vCoins, std::vector<int64_t>& vecAmounts) const;
    [[nodiscard]] int64_t GetTotalValue(const std::vector<CTxIn>& vCoins) const;
    bool CopyWalletTx(const uint256& hash, CWalletTx& wtx) const;

private:
    CWallet& wallet;
};
