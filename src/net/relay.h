// Relay of inventory to every connected peer, and of instant-lock requests at once. Each takes
// cs_vNodes for the whole walk and then each node's own lock: a caller must hold no node lock.
#pragma once

#include "net/net.h"
#include "net/node.h"
#include "net/protocol.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

void BroadcastInventory(const CInv& inv);
// The hash is the caller's; it is not computed again.
void BroadcastTransaction(const CTransaction& tx, const uint256& hash);
// A "txlreq" with the transaction to every peer past its handshake that wants transactions, or
// to all of them.
void BroadcastLockRequest(const CTransaction& tx, bool fToAll = false);

// Queues one message to every peer past its handshake: a peer still in it drops anything that
// comes before "version" and charges the sender a point.
template <typename... Args>
void QueueToHandshakenPeers(const char* pszCommand, const Args&... args)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->fHandshakeDone)
            pnode->QueueMessage(pszCommand, args...);
}
