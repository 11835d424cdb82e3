#include "node/services.h"

#include <cassert>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chain/blocktree.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mncache.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "mixing/veilmixviews.h"
#include "node/nodehooks.h"
#include "node/nodestate.h"
#include "protocol/peercommands.h"
#include "protocol/peerhooks.h"
#include "rpc/rpcservices.h"
#include "util/format.h"
#include "util/installedservice.h"
#include "validation/bestchain.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "validation/shutdown.h"
#include "validation/sporkservices.h"
#include "validation/warnings.h"
#include "wallet/wallet.h"

namespace {

// What the RPC dispatch reaches of this node.
class CNodeRpcServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override
    {
        return pwalletMain ? &pwalletMain->cs_wallet : nullptr;
    }
    CWallet* MainWallet() override { return pwalletMain; }
    std::string GetWarnings(const std::string& strFor) override { return ::GetWarnings(strFor); }
    void RequestShutdown() override { ::RequestShutdown(); }
};

CNodeRpcServices nodeRpcServices;

// The pool's views for the wallet and the masternode list.
CVeilmixWalletView veilmixWalletView(veilmixPool);
CVeilmixListView veilmixListView(veilmixPool);

void HandlePoolMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    veilmixPool.HandleMixingMessages(pfrom, strCommand, vRecv);
}

void HandleBroadcastMessage(CNode* pfrom, const std::string&, CDataStream& vRecv)
{
    ProcessMixingBroadcast(pfrom, vRecv);
}

// One row of the table: a seam (or a hand-over that acts as one) with what fills it in and
// what takes it back, or a peer command with its owner's handler.
struct CServiceRow
{
    InstallStep step;
    const char* pszCommand;  // null for a seam
    PeerCommandHandler handler;
    std::function<void()> install;
    std::function<void()> uninstall;
};

template <typename Service>
CServiceRow Seam(InstallStep step, CInstalledService<Service>& seam, Service& service)
{
    return {step, nullptr, nullptr, [&seam, &service] { seam.Install(&service); },
            [&seam] { seam.Install(nullptr); }};
}

CServiceRow Command(const char* pszCommand, PeerCommandHandler handler)
{
    return {InstallStep::MASTERNODE_CODE, pszCommand, std::move(handler), nullptr, nullptr};
}

// Installed in this order, step by step, and taken back in the reverse order.
const std::vector<CServiceRow>& ServiceTable()
{
    static const std::vector<CServiceRow> rows = {
        // Blocks joining the tree (the genesis block among them) reach the best chain through
        // this, for the program's whole life.
        {InstallStep::NODE, nullptr, nullptr, [] { RegisterBestChainWithBlockTree(); }, [] {}},
        Seam<CRpcNodeServices>(InstallStep::NODE, g_rpcNodeServices, nodeRpcServices),

        Seam<CSporkServices>(InstallStep::MASTERNODE_CODE, g_sporkServices, sporkManager),
        Seam<CMasternodeServices>(InstallStep::MASTERNODE_CODE, g_masternodeServices,
                                  nodeMasternodeServices),
        Seam<CPeerMessageHooks>(InstallStep::MASTERNODE_CODE, g_peerMessageHooks,
                                nodePeerMessageHooks),
        Command("vmee", HandleMasternodeMessages),
        Command("vmeep", HandleMasternodeMessages),
        Command("mvote", HandleMasternodeMessages),
        Command("vmeg", HandleMasternodeMessages),
        Command("mnget", HandlePaymentMessages),
        Command("mnw", HandlePaymentMessages),
        Command("spork", HandleSporkMessages),
        Command("getsporks", HandleSporkMessages),
        Seam<CMixingServices>(InstallStep::MASTERNODE_CODE, g_mixingServices, nodeMixingServices),
        Seam<CVeilmixPoolView>(InstallStep::MASTERNODE_CODE, g_veilmixPoolView, veilmixWalletView),
        {InstallStep::MASTERNODE_CODE, nullptr, nullptr,
         [] { SetMixingPoolView(&veilmixListView); }, [] { SetMixingPoolView(nullptr); }},
        Command("vma", HandlePoolMessages),
        Command("vmq", HandlePoolMessages),
        Command("vmi", HandlePoolMessages),
        Command("vmsu", HandlePoolMessages),
        Command("vmf", HandlePoolMessages),
        Command("vms", HandlePoolMessages),
        Command("vmc", HandlePoolMessages),
        Command("vmtx", HandleBroadcastMessage),
        {InstallStep::MASTERNODE_CODE, nullptr, nullptr, [] { swiftlock.SetWallet(pwalletMain); },
         [] { swiftlock.SetWallet(nullptr); }},
        Command("txlreq", ProcessMessageSwiftlock),
        Command("txlvote", ProcessMessageSwiftlock),
    };
    return rows;
}

// The commands this node registered: a command refused for another owner stays that owner's.
// Start-up and shutdown alone touch it, while no other thread runs.
std::set<std::string> setRegisteredCommands;

}  // namespace

bool InstallServices(InstallStep step, std::string& strError)
{
    for (const CServiceRow& row : ServiceTable()) {
        if (row.step != step)
            continue;
        if (!row.pszCommand) {
            row.install();
        } else if (peerCommands.Register(row.pszCommand, row.handler)) {
            setRegisteredCommands.insert(row.pszCommand);
        } else {
            strError = FormatString("Peer command \"%s\" already has a handler", row.pszCommand);
            return false;
        }
    }
    return true;
}

void UninstallServices(InstallStep step)
{
    const std::vector<CServiceRow>& rows = ServiceTable();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->step != step)
            continue;
        if (!it->pszCommand) {
            it->uninstall();
        } else if (setRegisteredCommands.erase(it->pszCommand)) {
            peerCommands.Unregister(it->pszCommand);
        }
    }
}

void InstallServices()
{
    std::string strError;
    // The node's own step registers no command, so nothing can refuse it.
    const bool fInstalled = InstallServices(InstallStep::NODE, strError);
    assert(fInstalled);
    (void)fInstalled;
}

void UninstallServices()
{
    UninstallServices(InstallStep::NODE);
}

void ShutdownSaveMasternodeCache()
{
    // A process that did not read the cache at this start has nothing of its own to write.
    if (MasternodeCacheWasLoaded())
        SaveMasternodeCache();
}
