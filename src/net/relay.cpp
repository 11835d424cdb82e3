/*
 * Walks vNodes under cs_vNodes, queuing an inventory item on each node or sending a lock request's
 * whole transaction as a message.
 */
#include "net/relay.h"

#include "net/net.h"

void BroadcastInventory(const CInv& inv)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->QueueInventory(inv);
}

void BroadcastTransaction(const CTransaction& tx, const uint256& hash)
{
    (void)tx;
    BroadcastInventory(CInv(MSG_TX, hash));
}

void BroadcastLockRequest(const CTransaction& tx, bool fToAll)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        // fToAll waives only the wish for transactions, not the finished handshake.
        if (!pnode->fHandshakeDone || (!fToAll && !pnode->fWantsTxRelay))
            continue;
        pnode->QueueMessage("txlreq", tx);
    }
}
