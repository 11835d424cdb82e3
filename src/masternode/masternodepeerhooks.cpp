/*
 * Answers whether an announced spork or payment vote is already held and sends it when a peer
 * asks, by searching the two stores for its hash. Handles, HaveItem and ServeItem have to agree on
 * the same two types.
 */
#include "masternode/masternodepeerhooks.h"

#include "masternode/masternodepayments.h"
#include "masternode/spork.h"
#include "net/node.h"
#include "net/protocol.h"

bool CMasternodePeerHooks::Handles(int nInvType)
{
    return nInvType == MSG_SPORK || nInvType == MSG_MASTERNODE_WINNER;
}

bool CMasternodePeerHooks::HaveItem(const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        return sporks.FindSporkByHash(inv.hash, spork);
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        return winners.FindSeenVote(inv.hash, vote);
    }
    return false;
}

// False tells the caller that nothing was queued, either for an unknown hash or a foreign type.
bool CMasternodePeerHooks::ServeItem(CNode* pto, const CInv& inv) const
{
    if (inv.type == MSG_SPORK) {
        CSignedSpork spork;
        if (!sporks.FindSporkByHash(inv.hash, spork))
            return false;
        pto->QueueMessage("spork", spork);
        return true;
    }
    if (inv.type == MSG_MASTERNODE_WINNER) {
        CPaymentWinnerVote vote;
        if (!winners.FindSeenVote(inv.hash, vote))
            return false;
        pto->QueueMessage("mnw", vote);
        return true;
    }
    return false;
}
