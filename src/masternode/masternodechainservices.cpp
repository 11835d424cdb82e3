/*
 * Plain delegation: payee lookups and block processing go to the payment winners, key lookups and
 * paid marks to the list, and the result comes back unchanged.
 */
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
    CMasternodeEntry winner;
    if (!list.GetCurrentWinner(nMod, nBlockHeight, nMinProtocol, winner))
        return false;
    // Copies pubkey, not the pubkey2 that GetEntryByKey matches; without a winner pubkeyRet stays
    // untouched.
    pubkeyRet = winner.pubkey;
    return true;
}

bool CMasternodeChainServices::SetLastPaid(const CTxIn& vinCollateral, int64_t nTime)
{
    return list.MarkPaid(vinCollateral, nTime);
}

bool CMasternodeChainServices::ProcessBlock(int nHeight)
{
    return winners.ProcessBlock(nHeight);
}
