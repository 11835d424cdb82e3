// The wallet's spender: the coins a send takes, and the transactions it creates, commits and
// sends. Selection runs with cs_main, then the wallet's cs_wallet, held by the caller; creating
// and committing take them, so no other thread spends the chosen coins meanwhile.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CWalletSpender
{
public:
    explicit CWalletSpender(CWallet& walletIn) : wallet(walletIn) {}
    CWalletSpender(const CWalletSpender&) = delete;
    CWalletSpender& operator=(const CWalletSpender&) = delete;

    // Built and signed, or on false nothing of it left but the last fee tried.
    [[nodiscard]] bool CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                         CWalletTx& wtxNew, CReserveKey& reservekey,
                                         int64_t& nFeeRet, int32_t& nChangePosRet,
                                         std::string& strFailReason,
                                         const CCoinSelection* coinControl, OutputFilter nFilter,
                                         bool useSwiftlock);
    [[nodiscard]] bool CreateTransactionSingle(const CScript& scriptPubKey, int64_t nValue,
                                               const std::string& sNarr, CWalletTx& wtxNew,
                                               CReserveKey& reservekey, int64_t& nFeeRet,
                                               const CCoinSelection* coinControl);
    [[nodiscard]] bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                         const std::string& strCommand);
    // Empty on success, else the message to show.
    [[nodiscard]] std::string SendMoney(const CScript& scriptPubKey, int64_t nValue,
                                        const std::string& sNarr, CWalletTx& wtxNew);
    [[nodiscard]] std::string SendToDestination(const CTxDestination& address, int64_t nValue,
                                                const std::string& sNarr, CWalletTx& wtxNew);

    // The caller holds cs_main, then cs_wallet.
    [[nodiscard]] bool SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                                    int64_t& nValueRet, const CCoinSelection* coinControl,
                                    OutputFilter nFilter, bool useSwiftlock) const;
    void ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                               const CCoinSelection* coinControl, OutputFilter nFilter) const;
    [[nodiscard]] bool SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine,
                                   int nConfTheirs, std::vector<CSpendableOutput> vCoins,
                                   CoinSet& setCoinsRet, int64_t& nValueRet) const;
    [[nodiscard]] std::vector<std::pair<int64_t, uint32_t>> KeptSendTierValues(
        bool fSwift, unsigned nTier) const;

private:
    CWallet& wallet;

    // CreateTransaction's passes (outputs, selection, change, signing, fee) until the fee covers
    // the size; on false its outputs are left for CreateTransaction to reset.
    [[nodiscard]] bool BuildTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                        CWalletTx& wtxNew, CReserveKey& reservekey,
                                        int64_t& nFeeRet, int32_t& nChangePosRet,
                                        std::string& strFailReason,
                                        const CCoinSelection* coinControl, OutputFilter nFilter,
                                        bool useSwiftlock);
    // SelectInputs' candidates in one walk, each with its facts: the spendable outputs (without
    // the generated coins the memory pool would still refuse), then, unless useSwiftlock, the
    // unconfirmed change; the same coins in the same order as those two lists.
    void ListSendCandidates(std::vector<CSpendableOutput>& vCoins, std::vector<CCoinFacts>& vFacts,
                            const CCoinSelection* coinControl, OutputFilter nFilter,
                            bool useSwiftlock) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    // Appends the entry's outputs with their facts.
    void AppendCandidates(std::vector<CSpendableOutput>& vCoins, std::vector<CCoinFacts>& vFacts,
                          const uint256& hash, COwnUnspentTx& entry, int nDepth,
                          const CCoinSelection* coinControl, OutputFilter nFilter) const
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    // The send coin index's tier values brought to the status generation nGeneration.
    void SettleSendTiers(uint64_t nGeneration) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
    // SelectInputs without a coin control's choice and for any filter but the denominated one:
    // the tiers over the coins that their rule looks at, read from the send coin index.
    [[nodiscard]] bool SelectFromSendCoins(int64_t nTargetValue, uint32_t nSpendTime,
                                           CoinSet& setCoinsRet, int64_t& nValueRet,
                                           OutputFilter nFilter, bool useSwiftlock) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);
};
