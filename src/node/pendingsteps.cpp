#include "node/pendingsteps.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "net/netsignals.h"
#include "node/init.h"
#include "util/logging.h"
#include "validation/walletregistry.h"

bool StartupLoadBlockIndex()
{
    // The loader lands with block processing; an empty index until then.
    return true;
}

bool StartupTestLoadBlockIndex()
{
    LOCK(cs_main);
    LogBlockTree();
    return true;
}

void StartupPrintBlocks(const std::string& strPrefix)
{
    LogFormatted("No blocks matching %s were found\n", strPrefix);
}

void StartupConnectMessageHandlers(CNodeSignalSet&) {}

void ShutdownDisconnectMessageHandlers(CNodeSignalSet&) {}

void StartupStartImportThread(boost::thread_group&, std::vector<std::string>) {}

bool StartupHasFreeDiskSpace(uint64_t)
{
    return true;
}

void StartupRebuildAddressIndex() {}

bool StartupLoadMainWallet(const std::string&, std::ostringstream&)
{
    // The wallet object lands with its own code; the node runs without one until then.
    return true;
}

void StartupMainWalletSizes(size_t& nKeyPool, size_t& nWalletTx, size_t& nAddressBook)
{
    nKeyPool = nWalletTx = nAddressBook = 0;
}

void StartupReacceptWalletTransactions() {}

void StartupStartStakeMiner(boost::thread_group&) {}

void ShutdownStoreWalletLocator() {}

void ShutdownDeleteMainWallet()
{
    DisconnectAllWallets();
    pwalletMain = nullptr;
}

void StartupCreateRpcMiningKey() {}

void ShutdownReleaseRpcMiningKey() {}

void ShutdownSaveMasternodeCache() {}
