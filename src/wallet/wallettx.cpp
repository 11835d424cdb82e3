#include "wallet/wallettx.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <cstdlib>
#include <stdexcept>

void CWalletTx::Reset(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    vtxPrev.clear();
    mapValue.clear();
    vOrderForm.clear();
    fTimeReceivedIsTxTime = 0;
    nTimeReceived = 0;
    nTimeSmart = 0;
    fFromMe = false;
    strFromAccount.clear();
    vfSpent.clear();
    fDebitCached = false;
    fCreditCached = false;
    fImmatureCreditCached = false;
    fAvailableCreditCached = false;
    fWatchDebitCached = false;
    fWatchCreditCached = false;
    fImmatureWatchCreditCached = false;
    fAvailableWatchCreditCached = false;
    fAnonamizableCreditCached = false;
    fAnonymizedCreditCached = false;
    fDenomUnconfCreditCached = false;
    fDenomConfCreditCached = false;
    fChangeCached = false;
    nDebitCached = 0;
    nCreditCached = 0;
    nImmatureCreditCached = 0;
    nAvailableCreditCached = 0;
    nAnonamizableCreditCached = 0;
    nAnonymizedCreditCached = 0;
    nDenomUnconfCreditCached = 0;
    nDenomConfCreditCached = 0;
    nWatchDebitCached = 0;
    nWatchCreditCached = 0;
    nImmatureWatchCreditCached = 0;
    nAvailableWatchCreditCached = 0;
    nChangeCached = 0;
    nMixingCreditRounds = 0;
    status = CWalletTxStatus();
    vOutputOwnership.clear();
    nOwnershipRead = 0;
    nOrderPos = -1;
}

void CWalletTx::InvalidateCaches()
{
    fDebitCached = false;
    fCreditCached = false;
    fAvailableCreditCached = false;
    fAnonamizableCreditCached = false;
    fAnonymizedCreditCached = false;
    fDenomUnconfCreditCached = false;
    fDenomConfCreditCached = false;
    fWatchDebitCached = false;
    fWatchCreditCached = false;
    fAvailableWatchCreditCached = false;
    fImmatureWatchCreditCached = false;
    fChangeCached = false;
    status.nGeneration = 0;
    nOwnershipRead = 0;
    if (pwallet)
        pwallet->NoteTxChanged(*this);
}

bool CWalletTx::IsSpent(unsigned int nOut) const
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    return nOut < vfSpent.size() && vfSpent[nOut];
}

void CWalletTx::MarkSpent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (!vfSpent[nOut]) {
        vfSpent[nOut] = true;
        fAvailableCreditCached = false;
        if (pwallet)
            pwallet->NoteTxChanged(*this);
    }
}

void CWalletTx::MarkUnspent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkUnspent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (vfSpent[nOut]) {
        vfSpent[nOut] = false;
        fAvailableCreditCached = false;
        if (pwallet)
            pwallet->NoteTxChanged(*this);
    }
}

bool CWalletTx::UpdateSpent(const std::vector<bool>& vfNewSpent)
{
    bool fReturn = false;
    for (size_t i = 0; i < vfNewSpent.size() && i < vfSpent.size(); i++) {
        if (vfNewSpent[i] && !vfSpent[i]) {
            vfSpent[i] = true;
            fReturn = true;
            fAvailableCreditCached = false;
            if (pwallet)
                pwallet->NoteTxChanged(*this);
        }
    }
    return fReturn;
}

void CWalletTx::ApplyReservedValues(bool fSpentSummary)
{
    const auto itAccount = mapValue.find("fromaccount");
    strFromAccount = itAccount != mapValue.end() ? itAccount->second : std::string();

    const auto itSpent = mapValue.find("spent");
    vfSpent.clear();
    if (itSpent != mapValue.end()) {
        for (char c : itSpent->second)
            vfSpent.push_back(c != '0');
    } else {
        vfSpent.assign(vout.size(), fSpentSummary);
    }

    TakeOrderPosition(nOrderPos, mapValue);
    const auto itSmart = mapValue.find("timesmart");
    nTimeSmart = itSmart != mapValue.end()
                     ? static_cast<uint32_t>(std::strtoul(itSmart->second.c_str(), nullptr, 10))
                     : 0;

    for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"})
        mapValue.erase(pszKey);
}

bool CWalletDB::StoreTransaction(const uint256& hash, const CWalletTx& wtx)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("tx"), hash), wtx);
}
