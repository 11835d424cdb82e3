/*
 * Routes each inventory query to one of two hook objects by the item: the masternode hooks are
 * tried first, then the mixing hooks, and an item that neither recognises gives false.
 */
#include "node/nodehooks.h"

#include "mixing/veilmixpeerhooks.h"
#include "net/protocol.h"

bool CNodePeerMessageHooks::HaveItem(const CInv& inv) const
{
    if (CMasternodePeerHooks::Handles(inv.type))
        return masternodeHooks.HaveItem(inv);
    if (CVeilmixPeerHooks::IsMixingItem(inv))
        return mixing.HaveItem(inv);
    return false;
}

bool CNodePeerMessageHooks::ServeItem(CNode* pto, const CInv& inv) const
{
    if (CMasternodePeerHooks::Handles(inv.type))
        return masternodeHooks.ServeItem(pto, inv);
    if (CVeilmixPeerHooks::IsMixingItem(inv))
        return mixing.ServeItem(pto, inv);
    return false;
}
