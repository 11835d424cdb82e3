#include "node/services.h"

#include <cassert>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chain/blocktree.h"
#include "chain/txdb.h"
#include "masternode/masternodecontext.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mncache.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "mixing/mixingcontext.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "mixing/veilmixviews.h"
#include "net/netsignals.h"
#include "node/nodehooks.h"
#include "node/nodestate.h"
#include "protocol/peercommands.h"
#include "protocol/peerhooks.h"
#include "protocol/peerprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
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

// The main wallet mixes (none when the wallet is disabled).
class CNodeMixingWallet final : public CMixingWallet
{
public:
    CWallet* Wallet() const override { return pwalletMain; }
};

CNodeMixingWallet nodeMixingWallet;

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

// The objects the masternode step makes: the masternode and mixing code's seam implementations,
// with the list, winners, sporks, pool, locks and broadcasts they forward to, and the node's peer
// hooks over both. Made by the step's first row and dropped by it once every later row is taken
// back; start-up and shutdown alone touch the pointer, while no other thread runs.
struct CMasternodeStepObjects
{
    CMasternodeContext masternode{masternodeMan, paymentWinners, sporkManager};
    CMixingContext mixing{veilmixPool, swiftlock, mapVeilmixBroadcastTxes};
    CNodePeerMessageHooks peerHooks{masternode.PeerHooks(), mixing.PeerHooks()};
};
std::unique_ptr<CMasternodeStepObjects> pMasternodeStep;

// A seam filled in by an object of the masternode step, which the getter names once it is made.
template <typename Service>
CServiceRow StepSeam(CInstalledService<Service>& seam, Service& (*get)())
{
    return {InstallStep::MASTERNODE_CODE, nullptr, nullptr, [&seam, get] { seam.Install(&get()); },
            [&seam] { seam.Install(nullptr); }};
}

// A seam whose default is this node's answer: listed so that the table names every seam, with
// nothing to install or take back (a test installs its own for a scope).
template <typename Service>
CServiceRow AtDefault(InstallStep step, CInstalledService<Service>&)
{
    return {step, nullptr, nullptr, [] {}, [] {}};
}

CServiceRow Command(const char* pszCommand, PeerCommandHandler handler)
{
    return {InstallStep::MASTERNODE_CODE, pszCommand, std::move(handler), nullptr, nullptr};
}

// A seam filled in with an object of the step's mixing context.
template <typename Service, typename Implementation>
CServiceRow MixingSeam(CInstalledService<Service>& seam,
                       Implementation& (CMixingContext::*implementation)())
{
    return {InstallStep::MASTERNODE_CODE, nullptr, nullptr,
            [&seam, implementation] { seam.Install(&(pMasternodeStep->mixing.*implementation)()); },
            [&seam] { seam.Install(nullptr); }};
}

// A peer command handled by the step's mixing context.
CServiceRow MixingCommand(const char* pszCommand,
                          void (CMixingContext::*handler)(CNode*, const std::string&, CDataStream&))
{
    return Command(pszCommand,
                   [handler](CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) {
                       (pMasternodeStep->mixing.*handler)(pfrom, strCommand, vRecv);
                   });
}

// Installed in this order, step by step, and taken back in the reverse order.
const std::vector<CServiceRow>& ServiceTable()
{
    static const std::vector<CServiceRow> rows = {
        // Blocks joining the tree (the genesis block among them) reach the best chain through
        // this, for the program's whole life.
        {InstallStep::NODE, nullptr, nullptr, [] { RegisterBestChainWithBlockTree(); }, [] {}},
        Seam<CRpcNodeServices>(InstallStep::NODE, g_rpcNodeServices, nodeRpcServices),
        // The peer protocol installs the block announcements' peer list with its message
        // handlers and takes both back together.
        {InstallStep::NODE, nullptr, nullptr, [] { ConnectChainMessageHandlers(GetNodeSignals()); },
         [] { DisconnectChainMessageHandlers(GetNodeSignals()); }},
        AtDefault<leveldb::Env>(InstallStep::NODE, g_txDbEnv),
        AtDefault<CWalletRelockScheduler>(InstallStep::NODE, g_walletRelockScheduler),

        {InstallStep::MASTERNODE_CODE, nullptr, nullptr,
         [] { pMasternodeStep = std::make_unique<CMasternodeStepObjects>(); },
         [] { pMasternodeStep.reset(); }},
        StepSeam<CSporkServices>(
            g_sporkServices,
            []() -> CSporkServices& { return pMasternodeStep->masternode.SporkServices(); }),
        StepSeam<CMasternodeServices>(
            g_masternodeServices,
            []() -> CMasternodeServices& { return pMasternodeStep->masternode.ChainServices(); }),
        StepSeam<CPeerMessageHooks>(
            g_peerMessageHooks, []() -> CPeerMessageHooks& { return pMasternodeStep->peerHooks; }),
        Command("vmee", HandleMasternodeMessages),
        Command("vmeep", HandleMasternodeMessages),
        Command("mvote", HandleMasternodeMessages),
        Command("vmeg", HandleMasternodeMessages),
        Command("mnget", HandlePaymentMessages),
        Command("mnw", HandlePaymentMessages),
        Command("spork", HandleSporkMessages),
        Command("getsporks", HandleSporkMessages),
        MixingSeam(g_mixingServices, &CMixingContext::Services),
        MixingSeam(g_veilmixPoolView, &CMixingContext::WalletView),
        MixingSeam(g_mixingPoolView, &CMixingContext::ListView),
        Seam<CMixingWallet>(InstallStep::MASTERNODE_CODE, g_mixingWallet, nodeMixingWallet),
        AtDefault<CCollateralSpendTest>(InstallStep::MASTERNODE_CODE, g_collateralSpendTest),
        MixingCommand("vma", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmq", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmi", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmsu", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmf", &CMixingContext::HandlePoolMessages),
        MixingCommand("vms", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmc", &CMixingContext::HandlePoolMessages),
        MixingCommand("vmtx", &CMixingContext::HandleBroadcastMessage),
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
