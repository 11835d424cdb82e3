// The objects through which the code below reaches the masternode, payment-winner and spork code
// above it: the peer message hooks (the stored sporks and payment votes that answer inventory of
// types 6 and 7, the mixing items handed on to the mixing code's hooks; the commands themselves
// are registered with peerCommands) and the masternode services of block checks, block
// processing and the stake builder. Installed by start-up before the network threads run; each
// handler guards its own state.
#pragma once

#include "protocol/peerhooks.h"
#include "validation/masternodeservices.h"

class CNodePeerMessageHooks : public CPeerMessageHooks
{
public:
    // The mixing code's hooks answer the mixing and instant-lock items.
    explicit CNodePeerMessageHooks(const CPeerMessageHooks& mixingIn) : mixing(mixingIn) {}
    bool HaveItem(const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool ServeItem(CNode* pto, const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    const CPeerMessageHooks& mixing;
};

class CNodeMasternodeServices : public CMasternodeServices
{
public:
    bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const override;
    bool CurrentWinnerKey(int nMod, int64_t nBlockHeight, int nMinProtocol,
                          CPubKey& pubkeyRet) const override;
    bool SetLastPaid(const CTxIn& vinCollateral, int64_t nTime) override;
    bool ProcessBlock(int nHeight) override;
};

extern CNodeMasternodeServices nodeMasternodeServices;
