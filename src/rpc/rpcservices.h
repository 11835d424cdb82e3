// What the RPC dispatch and server reach of the rest of the node: cs_main, the main wallet and its
// cs_wallet, the warning text, the shutdown request. Start-up installs the node's implementation
// before the network starts and shutdown removes it after the server stopped; until then a
// stand-in with empty state answers (no wallet, no warning, a lock of its own). Implementations
// are called from any RPC worker and the GUI console at once, with no lock held; the dispatch
// takes the locks they hand out in the order cs_main, then cs_wallet.
#pragma once

#include "util/installedservice.h"
#include "util/sync.h"

class CWallet;

#include <string>

class CRpcNodeServices
{
public:
    virtual ~CRpcNodeServices() = default;

    // The chain state's lock, taken before any wallet lock.
    virtual CRecursiveMutex& cs_main() = 0;
    // The main wallet's cs_wallet (pwalletMain->cs_wallet), or null while no main wallet is
    // loaded: the gate of the commands that need a wallet.
    virtual CRecursiveMutex* MainWalletLock() = 0;
    // The main wallet (pwalletMain) the wallet-reading commands use, or null without one. Read
    // under the dispatch's locks; a node without a wallet need not override it.
    virtual CWallet* MainWallet() { return nullptr; }
    // GetWarnings("rpc"): a non-empty text puts the server in safe mode.
    virtual std::string GetWarnings(const std::string& strFor) = 0;
    // RequestShutdown: the node stops soon, from another thread.
    virtual void RequestShutdown() = 0;
};

// The installed services, or the stand-in. Install while no RPC call runs.
extern CInstalledService<CRpcNodeServices> g_rpcNodeServices;
