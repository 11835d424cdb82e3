#include "node/pendingsteps.h"

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/txdb.h"
#include "net/netsignals.h"
#include "node/init.h"
#include "protocol/peerprotocol.h"
#include "rpc/rpcmining.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "validation/addrindex.h"
#include "validation/bestchain.h"
#include "validation/blockimport.h"
#include "validation/blockload.h"
#include "validation/walletregistry.h"

bool StartupLoadBlockIndex()
{
    // Blocks joining the tree (the genesis block among them) reach the best chain through this.
    RegisterBestChainWithBlockTree();
    return LoadBlockIndex(true);
}

bool StartupTestLoadBlockIndex()
{
    CTxDB txdb("r");
    LOCK(cs_main);
    if (!LoadBlockIndexFromDb(txdb))
        return false;
    LogBlockTree();
    return true;
}

void StartupPrintBlocks(const std::string& strPrefix)
{
    LOCK(cs_main);
    bool fFound = false;
    for (const auto& [hash, pentry] : mapBlockIndex) {
        if (hash.ToString().compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        CBlock block;
        if (!ReadBlockFromDisk(block, pentry))
            continue;
        (void)block.ComputeMerkleTree();
        LogFormatted("%s\n", block.ToString());
        fFound = true;
    }
    if (!fFound)
        LogFormatted("No blocks matching %s were found\n", strPrefix);
}

void StartupConnectMessageHandlers(CNodeSignalSet& signals)
{
    ConnectChainMessageHandlers(signals);
}

void ShutdownDisconnectMessageHandlers(CNodeSignalSet& signals)
{
    DisconnectChainMessageHandlers(signals);
}

void StartupStartImportThread(boost::thread_group& threadGroup, std::vector<std::string> vFiles)
{
    threadGroup.create_thread([vFiles] { ImportBlockFiles(vFiles); });
}

bool StartupHasFreeDiskSpace(uint64_t nAdditionalBytes)
{
    return HasFreeDiskSpace(nAdditionalBytes);
}

void StartupRebuildAddressIndex()
{
    uiSignals.NotifyInitMessage(TranslateString("Rebuilding address index..."));
    CTxDB txdb("rw");
    LOCK(cs_main);
    for (CBlockIndexEntry* pentry = pentryBest; pentry; pentry = pentry->pprev) {
        uiSignals.NotifyInitMessage(
            FormatString("Rebuilding address index, block %i", pentry->nHeight));
        CBlock block;
        if (ReadBlockFromDisk(block, pentry))
            (void)RebuildAddressIndex(block, txdb);
    }
}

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

void StartupCreateRpcMiningKey()
{
    CreateRpcMiningKey(pwalletMain);
}

void ShutdownReleaseRpcMiningKey()
{
    ReleaseRpcMiningKey();
}

void ShutdownSaveMasternodeCache() {}
