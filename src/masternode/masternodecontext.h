// CMasternodeContext: the masternode code's seam implementations in one object, which the node
// makes when it installs the masternode code and drops once it has taken the seams back. Made with
// the list, the payment winners and the sporks they forward to; it holds no state of its own.
#pragma once

#include "masternode/masternodechainservices.h"
#include "masternode/masternodepeerhooks.h"
#include "masternode/spork.h"

class CMasternodeMan;
class CMasternodePayments;

class CMasternodeContext
{
public:
    CMasternodeContext(CMasternodeMan& list, CMasternodePayments& winners, CSporkManager& sporks)
        : chainServices(list, winners), peerHooks(sporks, winners), sporkServices(sporks)
    {
    }
    CMasternodeContext(const CMasternodeContext&) = delete;
    CMasternodeContext& operator=(const CMasternodeContext&) = delete;

    // What block checks, block processing and the stake builder ask.
    [[nodiscard]] CMasternodeServices& ChainServices() { return chainServices; }
    // The spork and payment-winner items of inventory and data requests.
    [[nodiscard]] CMasternodePeerHooks& PeerHooks() { return peerHooks; }
    // The sporks' answers to block and lock checks and the spork command.
    [[nodiscard]] CSporkServices& SporkServices() { return sporkServices; }

private:
    CMasternodeChainServices chainServices;
    CMasternodePeerHooks peerHooks;
    CSporkManager& sporkServices;
};
