/*
 * Routes a peer's inventory question or data request to the broadcast store or to Swiftlock by the
 * item's type. IsMixingItem, HaveItem and ServeItem must keep to the same three types: one added
 * only to the first would be reported as not held and never served. ServeItem copies a found item
 * into a local and queues it under its type's own message name.
 */
#include "mixing/veilmixpeerhooks.h"

#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "net/node.h"
#include "net/protocol.h"

bool CVeilmixPeerHooks::IsMixingItem(const CInv& inv)
{
    return inv.type == MSG_MIXING_BROADCAST_TX || inv.type == MSG_TXLOCK_REQUEST ||
           inv.type == MSG_TXLOCK_VOTE;
}

bool CVeilmixPeerHooks::HaveItem(const CInv& inv) const
{
    if (inv.type == MSG_MIXING_BROADCAST_TX)
        return broadcasts.Contains(inv.hash);
    if (inv.type == MSG_TXLOCK_REQUEST)
        return swiftlock.HaveLockRequest(inv.hash);
    if (inv.type == MSG_TXLOCK_VOTE) {
        // Only the result of the lookup matters here; the vote itself is dropped.
        CConsensusVote vote;
        return swiftlock.FindLockVote(inv.hash, vote);
    }
    return false;
}

bool CVeilmixPeerHooks::ServeItem(CNode* pto, const CInv& inv) const
{
    if (inv.type == MSG_MIXING_BROADCAST_TX) {
        CVeilmixBroadcastTx broadcast;
        if (!broadcasts.Find(inv.hash, broadcast))
            return false;
        pto->QueueMessage("vmtx", broadcast);
        return true;
    }
    if (inv.type == MSG_TXLOCK_REQUEST) {
        CTransaction tx;
        if (!swiftlock.FindLockRequest(inv.hash, tx))
            return false;
        pto->QueueMessage("txlreq", tx);
        return true;
    }
    if (inv.type == MSG_TXLOCK_VOTE) {
        CConsensusVote vote;
        if (!swiftlock.FindLockVote(inv.hash, vote))
            return false;
        pto->QueueMessage("txlvote", vote);
        return true;
    }
    return false;
}
