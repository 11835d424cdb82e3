// What peer message processing asks of the code above it, besides the commands they own (see
// protocol/peercommands.h): the lookups of the instant-lock, spork, payment-winner and mixing
// items for inventory and data requests; and the user-interface shell's handling of alert
// notices. Until that code installs its own, the defaults hold: no item is stored, no shell.
// Start-up installs them before the network starts. The item lookups come with cs_main held.
// Lock order: cs_main, then the implementation's own lock, then cs_vNodes.
#pragma once

#include <string>

#include "chain/blockindex.h"
#include "util/installedservice.h"
#include "util/threadsafety.h"

#include "util/streams.h"
#include "util/uint256.h"
#include "util/uisignals.h"

class CNode;
class CInv;

class CPeerMessageHooks
{
public:
    virtual ~CPeerMessageHooks() = default;
    // Whether the item of an instant-lock, spork, payment-winner or mixing type is stored.
    virtual bool HaveItem(const CInv& inv) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Queues the stored item on the peer under its command; false when it is not stored.
    virtual bool ServeItem(CNode* pto, const CInv& inv) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

// The installed hooks (the defaults until start-up installs the upper code's).
extern CInstalledService<CPeerMessageHooks> g_peerMessageHooks;

// The user-interface shell's side of alerts: told of each new or removed alert, it looks the
// alert up and shows its status text as a plain-text "Network Alert" notice, then refreshes the
// status-bar warning. The default shows nothing. Called on the thread that handled the alert.
class CGuiShellServices
{
public:
    virtual ~CGuiShellServices() = default;
    virtual void AlertChanged(const uint256& hash, ChangeType status);
};

extern CInstalledService<CGuiShellServices> g_guiShellServices;
