// What peer message processing asks of the code above it: the handlers of the mixing,
// masternode, payment-winner, instant-lock and spork commands (offered every command the chain
// code does not handle, in that order) and the lookups of their stored items for inventory and
// data requests; and the user-interface shell's handling of alert notices. Until that code
// installs its own, the defaults hold: no command is theirs, no item is stored, no shell.
// Start-up installs them before the network starts. The handlers run on the message thread with
// no lock held; the item lookups come with cs_main held.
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
    // Each ignores commands that are not its own; results are not looked at.
    virtual void HandleMixingMessages(CNode* pfrom, const std::string& strCommand,
                                      CDataStream& vRecv);
    virtual void HandleMasternodeMessages(CNode* pfrom, const std::string& strCommand,
                                          CDataStream& vRecv);
    virtual void HandlePaymentMessages(CNode* pfrom, const std::string& strCommand,
                                       CDataStream& vRecv);
    virtual void HandleSwiftlockMessages(CNode* pfrom, const std::string& strCommand,
                                         CDataStream& vRecv);
    virtual void HandleSporkMessages(CNode* pfrom, const std::string& strCommand,
                                     CDataStream& vRecv);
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
