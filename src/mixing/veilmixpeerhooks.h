// CVeilmixPeerHooks: the mixing side of the inventory and data requests: the masternode-signed
// mixing broadcasts (type 9) and Swiftlock's lock requests and votes. No state of its own; the
// broadcast store and Swiftlock each take their own lock. Called with cs_main held.
#pragma once

#include "protocol/peerhooks.h"

class CSwiftlock;
class CVeilmixBroadcastMap;

class CVeilmixPeerHooks final : public CPeerMessageHooks
{
public:
    CVeilmixPeerHooks(const CSwiftlock& swiftlockIn, const CVeilmixBroadcastMap& broadcastsIn)
        : swiftlock(swiftlockIn), broadcasts(broadcastsIn)
    {
    }

    // The types this answers for; the node hands it only those.
    [[nodiscard]] static bool IsMixingItem(const CInv& inv);
    bool HaveItem(const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool ServeItem(CNode* pto, const CInv& inv) const override EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    const CSwiftlock& swiftlock;
    const CVeilmixBroadcastMap& broadcasts;
};
