// CMasternodePeerHooks: the stored sporks and payment-winner votes that answer inventory and
// data requests of types 6 and 7, looked up in the spork manager and the payment winners it was
// made with; every other type is not stored here. It holds no state; the sporks' and the winners'
// own locks guard the stores, and the calls come with cs_main held.
#pragma once

#include "protocol/peerhooks.h"

class CMasternodePayments;
class CSporkManager;

class CMasternodePeerHooks final : public CPeerMessageHooks
{
public:
    CMasternodePeerHooks(CSporkManager& sporksIn, CMasternodePayments& winnersIn)
        : sporks(sporksIn), winners(winnersIn)
    {
    }

    // Whether the inventory type is one of these hooks' (a spork or a payment-winner vote).
    [[nodiscard]] static bool Handles(int nInvType);

    bool HaveItem(const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool ServeItem(CNode* pto, const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    CSporkManager& sporks;
    CMasternodePayments& winners;
};
