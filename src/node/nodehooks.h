// The object through which the code below reaches the masternode and mixing code above it: the
// peer message hooks, which hand the sporks and payment votes of types 6 and 7 to the masternode
// code's hooks and the mixing and instant-lock items to the mixing code's hooks (the commands
// themselves are registered with peerCommands). Installed by start-up before the network threads
// run; each handler guards its own state.
#pragma once

#include "masternode/masternodepeerhooks.h"
#include "protocol/peerhooks.h"

class CNodePeerMessageHooks : public CPeerMessageHooks
{
public:
    CNodePeerMessageHooks(const CMasternodePeerHooks& masternodeHooksIn,
                          const CPeerMessageHooks& mixingIn)
        : masternodeHooks(masternodeHooksIn), mixing(mixingIn)
    {
    }

    bool HaveItem(const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool ServeItem(CNode* pto, const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    const CMasternodePeerHooks& masternodeHooks;
    const CPeerMessageHooks& mixing;
};
