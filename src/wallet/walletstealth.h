// The wallet's stealth part: its stealth addresses (made, added, relabelled), the keys of the
// payments found to them, and payments to a stealth address. The addresses and what is kept of
// the found keys are guarded by the wallet's cs_wallet; the key store's cs_KeyStore inside it.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <string>
#include <vector>

class CWalletStealth
{
public:
    explicit CWalletStealth(CWallet& walletIn) : wallet(walletIn) {}
    CWalletStealth(const CWalletStealth&) = delete;
    CWalletStealth& operator=(const CWalletStealth&) = delete;

    // A new owned address, not yet added; touches no wallet member.
    bool NewStealthAddress(std::string& sError, const std::string& sLabel,
                           CStealthAddress& sxAddr) const;
    bool AddStealthAddress(CStealthAddress& sxAddr);
    bool UpdateStealthAddress(const std::string& addr, const std::string& label,
                              bool addIfNotExist);
    // Gives the placeholder keys of payments found while locked their secrets (unlocked only).
    // The caller holds the wallet's cs_wallet.
    void CompleteStealthKeys();
    bool FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr);
    bool SendStealthToDestination(const CStealthAddress& sxAddress, int64_t nValue,
                                  const std::string& sNarr, CWalletTx& wtxNew, std::string& sError,
                                  bool fAskFee);
    std::string SendStealthMoney(const CScript& scriptPubKey, int64_t nValue,
                                 const std::vector<unsigned char>& vchEphemeral,
                                 const std::vector<unsigned char>& vchNarration,
                                 const std::string& sNarr, CWalletTx& wtxNew, bool fAskFee);
    bool CreateStealthTransaction(const CScript& scriptPubKey, int64_t nValue,
                                  const std::vector<unsigned char>& vchEphemeral,
                                  const std::vector<unsigned char>& vchNarration,
                                  const std::string& sNarr, CWalletTx& wtxNew,
                                  CReserveKey& reservekey, int64_t& nFeeRet,
                                  const CCoinSelection* coinControl);

private:
    CWallet& wallet;
};
