#include "node/services.h"

#include "chain/blocktree.h"
#include "masternode/mncache.h"
#include "node/nodestate.h"
#include "rpc/rpcservices.h"
#include "validation/bestchain.h"
#include "validation/shutdown.h"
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

}  // namespace

void InstallServices()
{
    // Blocks joining the tree (the genesis block among them) reach the best chain through this.
    RegisterBestChainWithBlockTree();
    g_rpcNodeServices.Install(&nodeRpcServices);
}

void UninstallServices()
{
    g_rpcNodeServices.Install(nullptr);
}

void ShutdownSaveMasternodeCache()
{
    // A process that did not read the cache at this start has nothing of its own to write.
    if (MasternodeCacheWasLoaded())
        SaveMasternodeCache();
}
