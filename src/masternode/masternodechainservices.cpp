#include "masternode/masternodechainservices.h"

#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"

bool CMasternodeChainServices::PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const
{
    return winners.PayeeForBlock(nHeight, payeeRet, vinRet);
}

bool CMasternodeChainServices::CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                                CPubKey& pubkeyRet) const
{
    LOCK2(cs_main, list.cs);
    const CMasternodeEntry* pentry = list.CurrentWinner(nMod, nBlockHeight, nMinProtocol);
    if (!pentry)
        return false;
    pubkeyRet = pentry->pubkey;
    return true;
}

bool CMasternodeChainServices::SetLastPaid(const CTxIn& vinCollateral, int64_t nTime)
{
    LOCK(list.cs);
    CMasternodeEntry* pentry = list.Lookup(vinCollateral);
    if (!pentry)
        return false;
    pentry->nLastPaidTime = nTime;
    return true;
}

bool CMasternodeChainServices::ProcessBlock(int nHeight)
{
    return winners.ProcessBlock(nHeight);
}
