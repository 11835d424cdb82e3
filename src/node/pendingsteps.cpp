/*
 * Implements start-up and shutdown steps that mostly forward to the chain, wallet, mining and
 * masternode code. The longest loads the main wallet: optional zap, load, upgrade, first-run
 * set-up, registration, then a rescan of blocks the wallet has not seen. The wallet steps share
 * pwalletMain and fMainWalletLoaded; the flag is set only once a usable wallet is registered, and
 * the shutdown reads it before storing a locator. That locator has to be stored before the wallet
 * is deleted, since deletion clears both. Chain state such as pentryBest is read under cs_main.
 */
#include "node/pendingsteps.h"

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/txdb.h"
#include "masternode/mncache.h"
#include "mining/staker.h"
#include "net/netsignals.h"
#include "node/init.h"
#include "protocol/peerprotocol.h"
#include "rpc/rpcmining.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/addrindex.h"
#include "validation/bestchain.h"
#include "validation/blockimport.h"
#include "validation/blockload.h"
#include "validation/walletregistry.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletnotify.h"

#include <algorithm>
#include <limits>

bool StartupLoadBlockIndex()
{
    return LoadBlockIndex(true);
}

bool StartupTestLoadBlockIndex()
{
    // Reads the index straight from the database instead of going through LoadBlockIndex, the
    // normal start's path. The tree is logged under the same lock that covered the load, so it
    // cannot change in between.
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
        // Compares only the first strPrefix.size() characters of the hash text. An empty prefix
        // therefore matches every block, and one longer than the hash text matches none.
        if (hash.ToString().compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        CBlock block;
        // A block that cannot be read is passed over and does not count as found, so the closing
        // line can appear although a hash matched.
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
    // The lambda captures its own copy of the list, because the thread can outlive this call and
    // its parameter.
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
    // Walks from the tip back through pprev to the first block; with no best block the loop does
    // nothing. cs_main is held throughout, so the best chain cannot change during the rebuild, and
    // a block that cannot be read is skipped.
    for (CBlockIndexEntry* pentry = pentryBest; pentry; pentry = pentry->pprev) {
        uiSignals.NotifyInitMessage(
            FormatString("Rebuilding address index, block %i", pentry->nHeight));
        CBlock block;
        if (ReadBlockFromDisk(block, pentry))
            (void)RebuildAddressIndex(block, txdb);
    }
}

namespace {

// The main wallet loaded and was registered: only then does the shutdown store its locator.
bool fMainWalletLoaded = false;

// The collected start-up error: each message on its own line.
void Collect(std::ostringstream& strErrors, const std::string& strMessage)
{
    strErrors << TranslateString(strMessage.c_str()) << "\n";
}

}  // namespace

// True does not by itself mean that the wallet loaded: a corrupt or too new file also returns
// true, with its message in strErrors. The caller has to look at both. False is kept for a failed
// zap and for a wallet that needs a rewrite.
bool StartupLoadMainWallet(const std::string& strWalletFile, std::ostringstream& strErrors)
{
    if (GetOptionBool("-zapwallettxes", false)) {
        uiSignals.NotifyInitMessage(TranslateString("Zapping all transactions from wallet..."));
        pwalletMain = new CWallet(strWalletFile);
        if (pwalletMain->EraseAllTransactions() != WALLET_LOAD_OK) {
            // The zap's wallet stays in pwalletMain; the shutdown releases it.
            uiSignals.NotifyInitMessage(
                TranslateString("Error loading wallet.dat: Wallet corrupted"));
            return false;
        }
        // The zap's object is discarded so that the load below starts with a fresh one and reads
        // the file as the zap left it.
        delete pwalletMain;
        pwalletMain = nullptr;
    }

    uiSignals.NotifyInitMessage(TranslateString("Loading wallet..."));
    const int64_t nStart = GetTimeMilliseconds();
    bool fFirstRun = true;
    pwalletMain = new CWallet(strWalletFile);
    const WalletLoadResult result = pwalletMain->LoadWallet(fFirstRun);
    switch (result) {
    case WALLET_LOAD_OK:
        break;
    case WALLET_LOAD_CORRUPT:
        Collect(strErrors, "Error loading wallet.dat: Wallet corrupted");
        break;
    // The one result besides OK that goes on to the upgrade, registration and rescan; it warns and
    // adds nothing to strErrors.
    case WALLET_LOAD_NONCRITICAL_ERROR:
        ShowStartupWarning(
            TranslateString("Warning: error reading wallet.dat! All keys read correctly, but "
                            "transaction data or address book entries might be missing or "
                            "incorrect."));
        break;
    case WALLET_LOAD_TOO_NEW:
        Collect(strErrors, "Error loading wallet.dat: Wallet requires newer version of Pelmora");
        break;
    case WALLET_LOAD_NEEDS_REWRITE:
        Collect(strErrors, "Wallet needed to be rewritten: restart Pelmora to complete");
        LogFormatted("%s", strErrors.str());
        // ShowStartupError returns false, which ends start-up here instead of leaving the
        // collected text for later.
        return ShowStartupError(strErrors.str());
    default:
        Collect(strErrors, "Error loading wallet.dat");
        break;
    }

    // A file that did not load stays as it is: no upgrade, no new default key, no rescan records
    // and no locator written into it (a newer program or a salvage may still read it whole, and
    // a locator at our tip would hide the blocks it never saw). Start-up fails with the
    // collected text a few steps on.
    if (result != WALLET_LOAD_OK && result != WALLET_LOAD_NONCRITICAL_ERROR) {
        LogFormatted("%s", strErrors.str());
        LogFormatted(" wallet      %15dms\n", GetTimeMilliseconds() - nStart);
        return true;
    }

    // The same option is read twice: as a switch that defaults to on for a new file, then as a
    // version number. A number of 0, also the default when the option is absent, raises the
    // minimum to FEATURE_COMPRPUBKEY and allows versions up to CLIENT_VERSION; another number only
    // sets the upper limit.
    if (GetOptionBool("-upgradewallet", fFirstRun)) {
        int64_t nMaxVersion = GetOptionInt64("-upgradewallet", 0);
        if (nMaxVersion == 0) {
            LogFormatted("Performing wallet upgrade to %i\n", FEATURE_COMPRPUBKEY);
            nMaxVersion = CLIENT_VERSION;
            (void)pwalletMain->RaiseMinVersion(FEATURE_COMPRPUBKEY, nullptr, false);
        } else {
            LogFormatted("Allowing wallet upgrade up to %i\n", nMaxVersion);
        }
        if (nMaxVersion < pwalletMain->GetVersion())
            Collect(strErrors, "Cannot downgrade wallet");
        // A value beyond int's range allows every version, as any version above ours does.
        (void)pwalletMain->RaiseMaxVersion(
            static_cast<int>(std::min<int64_t>(nMaxVersion, std::numeric_limits<int>::max())));
    }

    if (fFirstRun) {
        std::string strError;
        if (!pwalletMain->SetUpFirstRun(strError))
            Collect(strErrors, strError);
        // A new wallet's locator starts at the current tip, as blocks from before its keys existed
        // hold nothing for it.
        LOCK(cs_main);
        pwalletMain->SetBestChain(CBlockLocator(pentryBest));
    }

    LogFormatted("%s", strErrors.str());
    LogFormatted(" wallet      %15dms\n", GetTimeMilliseconds() - nStart);

    // Registered before the tip is read below, so that blocks connected after that read can reach
    // the wallet without the scan.
    ConnectWallet(pwalletMain);
    fMainWalletLoaded = true;

    const CBlockIndexEntry* pentryStart =
        pwalletMain->RescanStartEntry(GetOptionBool("-rescan", false));
    const CBlockIndexEntry* pentryTip = nullptr;
    {
        // The lock covers only the copy of the pointer, so this function does not hold cs_main
        // during a long scan.
        LOCK(cs_main);
        pentryTip = pentryBest;
    }
    // Nothing is scanned without a start or a tip, or when the tip is not above the start. With
    // the start at height 100 and the tip at 150, the log line reports the last 50 blocks from
    // block 100.
    if (pentryStart && pentryTip && pentryStart != pentryTip &&
        pentryTip->nHeight > pentryStart->nHeight) {
        uiSignals.NotifyInitMessage(TranslateString("Rescanning..."));
        LogFormatted("Rescanning last %i blocks (from block %i)...\n",
                     pentryTip->nHeight - pentryStart->nHeight, pentryStart->nHeight);
        const int64_t nRescanStart = GetTimeMilliseconds();
        (void)pwalletMain->RescanBlocks(pentryStart, true);
        LogFormatted(" rescan      %15dms\n", GetTimeMilliseconds() - nRescanStart);
        {
            LOCK(cs_main);
            // Uses the tip read before the scan, so the locator claims no block that arrived
            // later.
            pwalletMain->SetBestChain(CBlockLocator(pentryTip));
        }
        ++nWalletFileChanges;
    }
    return true;
}

void StartupMainWalletSizes(size_t& nKeyPool, size_t& nWalletTx, size_t& nAddressBook)
{
    // Zeroed first, so the early return without a wallet leaves defined values.
    nKeyPool = nWalletTx = nAddressBook = 0;
    if (!pwalletMain)
        return;
    // One lock over the three reads keeps the sizes consistent with each other.
    LOCK(pwalletMain->cs_wallet);
    nKeyPool = pwalletMain->setKeyPool.size();
    nWalletTx = pwalletMain->mapWallet.size();
    nAddressBook = pwalletMain->mapAddressBook.size();
}

void StartupReacceptWalletTransactions()
{
    if (pwalletMain)
        pwalletMain->ReacceptWalletTransactions();
}

void StartupStartStakeMiner(boost::thread_group&)
{
    // In a group of its own: the shutdown joins it before the wallet goes.
    StartStakeMinerThread(pwalletMain);
}

void ShutdownStoreWalletLocator()
{
    // A wallet whose load failed keeps its old locator. cs_main is held only while the new one is
    // built, not during the write to the wallet.
    if (pwalletMain && fMainWalletLoaded)
        pwalletMain->SetBestChain(WITH_LOCK(cs_main, CBlockLocator(pentryBest)));
}

void ShutdownDeleteMainWallet()
{
    // Unregistered before the delete, or a chain notification could reach a destroyed wallet. The
    // null pointer then turns the size and locator steps into no-ops.
    DisconnectAllWallets();
    delete pwalletMain;
    pwalletMain = nullptr;
    fMainWalletLoaded = false;
    // Commands already queued still run; none start after this.
    StopWalletNotifyWorker();
}

void StartupCreateRpcMiningKey()
{
    CreateRpcMiningKey(pwalletMain);
}

void ShutdownReleaseRpcMiningKey()
{
    ReleaseRpcMiningKey();
}

void ShutdownSaveMasternodeCache()
{
    // A process that did not read the cache at this start has nothing of its own to write.
    if (MasternodeCacheWasLoaded())
        SaveMasternodeCache();
}
