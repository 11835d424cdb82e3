// CMixingContext: what the node hands the seams of the mixing code: the chain's services, the
// inventory lookups, the pool's views for the wallet and the masternode list, and the peer
// commands' handlers, each forwarding to the pool, Swiftlock or the broadcast store it was made
// with. The node makes one at start-up and keeps it until its seams are taken back; it holds no
// state of its own, so it needs no lock (the objects behind it take theirs).
#pragma once

#include <string>

#include "mixing/veilmixpeerhooks.h"
#include "mixing/veilmixservices.h"
#include "mixing/veilmixviews.h"
#include "util/streams.h"

class CNode;
class CSwiftlock;
class CVeilmixBroadcastMap;
class CVeilmixPool;

class CMixingContext
{
public:
    CMixingContext(CVeilmixPool& poolIn, CSwiftlock& swiftlockIn,
                   CVeilmixBroadcastMap& broadcastsIn);
    CMixingContext(const CMixingContext&) = delete;
    CMixingContext& operator=(const CMixingContext&) = delete;

    [[nodiscard]] CVeilmixServices& Services() { return services; }
    [[nodiscard]] CVeilmixPeerHooks& PeerHooks() { return peerHooks; }
    [[nodiscard]] CVeilmixWalletView& WalletView() { return walletView; }
    [[nodiscard]] CVeilmixListView& ListView() { return listView; }

    // "vma", "vmq", "vmi", "vmsu", "vmf", "vms" and "vmc", to the pool.
    void HandlePoolMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
    // "vmtx", to the broadcast handler.
    void HandleBroadcastMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

private:
    CVeilmixPool& pool;
    CVeilmixServices services;
    CVeilmixPeerHooks peerHooks;
    CVeilmixWalletView walletView;
    CVeilmixListView listView;
};
