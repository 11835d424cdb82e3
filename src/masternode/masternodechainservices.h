// CMasternodeChainServices: the masternode code's answers to block checks, block processing and
// the stake builder (the payee of a height, the list's current winner, marking a masternode paid,
// the winner choice after a block), forwarded to the list and the payment winners it was made
// with. It holds no state; the list's and the winners' own locks guard what it reads and writes.
#pragma once

#include "validation/masternodeservices.h"

class CMasternodeMan;
class CMasternodePayments;

class CMasternodeChainServices final : public CMasternodeServices
{
public:
    CMasternodeChainServices(CMasternodeMan& listIn, CMasternodePayments& winnersIn)
        : list(listIn), winners(winnersIn)
    {
    }

    bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const override;
    // Takes cs_main itself too, since the ranking reads block hashes under it before the list's
    // lock.
    bool CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                          CPubKey& pubkeyRet) const override;
    bool SetLastPaid(const CTxIn& vinCollateral, int64_t nTime) override;
    bool ProcessBlock(int nHeight) override;

private:
    CMasternodeMan& list;
    CMasternodePayments& winners;
};
