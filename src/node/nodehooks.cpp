#include "node/nodehooks.h"

#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "mixing/veilmixpeerhooks.h"
#include "net/node.h"
#include "net/protocol.h"

CNodeMasternodeServices nodeMasternodeServices;

bool CNodePeerMessageHooks::HaveItem(const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        return sporkManager.FindSporkByHash(inv.hash, spork);
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        return paymentWinners.FindSeenVote(inv.hash, vote);
    }
    if (CVeilmixPeerHooks::IsMixingItem(inv))
        return mixing.HaveItem(inv);
    return false;
}

bool CNodePeerMessageHooks::ServeItem(CNode* pto, const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        if (!sporkManager.FindSporkByHash(inv.hash, spork))
            return false;
        pto->QueueMessage("spork", spork);
        return true;
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        if (!paymentWinners.FindSeenVote(inv.hash, vote))
            return false;
        pto->QueueMessage("mnw", vote);
        return true;
    }
    if (CVeilmixPeerHooks::IsMixingItem(inv))
        return mixing.ServeItem(pto, inv);
    return false;
}

bool CNodeMasternodeServices::PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const
{
    return paymentWinners.PayeeForBlock(nHeight, payeeRet, vinRet);
}

bool CNodeMasternodeServices::CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                               CPubKey& pubkeyRet) const
{
    LOCK2(cs_main, masternodeMan.cs);
    const CMasternodeEntry* pentry = masternodeMan.CurrentWinner(nMod, nBlockHeight, nMinProtocol);
    if (!pentry)
        return false;
    pubkeyRet = pentry->pubkey;
    return true;
}

bool CNodeMasternodeServices::SetLastPaid(const CTxIn& vinCollateral, int64_t nTime)
{
    LOCK(masternodeMan.cs);
    CMasternodeEntry* pentry = masternodeMan.Lookup(vinCollateral);
    if (!pentry)
        return false;
    pentry->nLastPaidTime = nTime;
    return true;
}

bool CNodeMasternodeServices::ProcessBlock(int nHeight)
{
    return paymentWinners.ProcessBlock(nHeight);
}
