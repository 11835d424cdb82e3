#include "node/mainwallet.h"

#include "chain/blockindex.h"
#include "node/nodestate.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/walletregistry.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletnotify.h"

#include <algorithm>
#include <limits>

namespace {

// The main wallet loaded and was registered: only then does the shutdown store its locator.
bool fMainWalletLoaded = false;

// The collected start-up error: each message on its own line.
void Collect(std::ostringstream& strErrors, const std::string& strMessage)
{
    strErrors << TranslateString(strMessage.c_str()) << "\n";
}

// "-zapwallettxes": every transaction out of the file before it loads. False when the wallet is
// corrupt; its object then stays in pwalletMain for the shutdown to release.
bool ZapWalletTransactions(const std::string& strWalletFile)
{
    uiSignals.NotifyInitMessage(TranslateString("Zapping all transactions from wallet..."));
    pwalletMain = new CWallet(strWalletFile);
    if (pwalletMain->EraseAllTransactions() != WALLET_LOAD_OK) {
        uiSignals.NotifyInitMessage(TranslateString("Error loading wallet.dat: Wallet corrupted"));
        return false;
    }
    delete pwalletMain;
    pwalletMain = nullptr;
    return true;
}

// The load's result as start-up reports it. False ends start-up at once (the wallet must be
// rewritten; already shown).
bool ReportLoadResult(WalletLoadResult result, std::ostringstream& strErrors)
{
    switch (result) {
        case WALLET_LOAD_OK:
            break;
        case WALLET_LOAD_CORRUPT:
            Collect(strErrors, "Error loading wallet.dat: Wallet corrupted");
            break;
        case WALLET_LOAD_NONCRITICAL_ERROR:
            ShowStartupWarning(
                TranslateString("Warning: error reading wallet.dat! All keys read correctly, but "
                                "transaction data or address book entries might be missing or "
                                "incorrect."));
            break;
        case WALLET_LOAD_TOO_NEW:
            Collect(strErrors,
                    "Error loading wallet.dat: Wallet requires newer version of Pelmora");
            break;
        case WALLET_LOAD_NEEDS_REWRITE:
            Collect(strErrors, "Wallet needed to be rewritten: restart Pelmora to complete");
            LogFormatted("%s", strErrors.str());
            return ShowStartupError(strErrors.str());
        default:
            Collect(strErrors, "Error loading wallet.dat");
            break;
    }
    return true;
}

// "-upgradewallet" (on for a new file): the versions the wallet may be raised to.
void UpgradeMainWallet(bool fFirstRun, std::ostringstream& strErrors)
{
    if (!GetOptionBool("-upgradewallet", fFirstRun))
        return;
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

// The blocks the wallet has not seen ("-rescan": all of them) are scanned, and the locator moves
// to the tip.
void RescanMainWallet()
{
    const CBlockIndexEntry* pentryStart =
        pwalletMain->RescanStartEntry(GetOptionBool("-rescan", false));
    const CBlockIndexEntry* pentryTip = nullptr;
    {
        LOCK(cs_main);
        pentryTip = pentryBest;
    }
    if (!pentryStart || !pentryTip || pentryStart == pentryTip ||
        pentryTip->nHeight <= pentryStart->nHeight)
        return;
    uiSignals.NotifyInitMessage(TranslateString("Rescanning..."));
    LogFormatted("Rescanning last %i blocks (from block %i)...\n",
                 pentryTip->nHeight - pentryStart->nHeight, pentryStart->nHeight);
    const int64_t nRescanStart = GetTimeMilliseconds();
    (void)pwalletMain->RescanBlocks(pentryStart, true);
    LogFormatted(" rescan      %15dms\n", GetTimeMilliseconds() - nRescanStart);
    {
        LOCK(cs_main);
        pwalletMain->SetBestChain(CBlockLocator(pentryTip));
    }
    ++nWalletFileChanges;
}

}  // namespace

bool StartupLoadMainWallet(const std::string& strWalletFile, std::ostringstream& strErrors)
{
    if (GetOptionBool("-zapwallettxes", false) && !ZapWalletTransactions(strWalletFile))
        return false;

    uiSignals.NotifyInitMessage(TranslateString("Loading wallet..."));
    const int64_t nStart = GetTimeMilliseconds();
    bool fFirstRun = true;
    pwalletMain = new CWallet(strWalletFile);
    const WalletLoadResult result = pwalletMain->LoadWallet(fFirstRun);
    if (!ReportLoadResult(result, strErrors))
        return false;

    // A file that did not load stays as it is: no upgrade, no new default key, no rescan records
    // and no locator written into it (a newer program or a salvage may still read it whole, and
    // a locator at our tip would hide the blocks it never saw). Start-up fails with the
    // collected text a few steps on.
    if (result != WALLET_LOAD_OK && result != WALLET_LOAD_NONCRITICAL_ERROR) {
        LogFormatted("%s", strErrors.str());
        LogFormatted(" wallet      %15dms\n", GetTimeMilliseconds() - nStart);
        return true;
    }

    UpgradeMainWallet(fFirstRun, strErrors);
    if (fFirstRun) {
        std::string strError;
        if (!pwalletMain->SetUpFirstRun(strError))
            Collect(strErrors, strError);
        LOCK(cs_main);
        pwalletMain->SetBestChain(CBlockLocator(pentryBest));
    }

    LogFormatted("%s", strErrors.str());
    LogFormatted(" wallet      %15dms\n", GetTimeMilliseconds() - nStart);

    ConnectWallet(pwalletMain);
    fMainWalletLoaded = true;
    RescanMainWallet();
    return true;
}

void StartupMainWalletSizes(size_t& nKeyPool, size_t& nWalletTx, size_t& nAddressBook)
{
    nKeyPool = nWalletTx = nAddressBook = 0;
    if (!pwalletMain)
        return;
    LOCK(pwalletMain->cs_wallet);
    nKeyPool = pwalletMain->setKeyPool.size();
    nWalletTx = pwalletMain->mapWallet.size();
    nAddressBook = pwalletMain->mapAddressBook.size();
}

void ShutdownStoreWalletLocator()
{
    if (pwalletMain && fMainWalletLoaded)
        pwalletMain->SetBestChain(CBlockLocator(pentryBest));
}

void ShutdownDeleteMainWallet()
{
    DisconnectAllWallets();
    delete pwalletMain;
    pwalletMain = nullptr;
    fMainWalletLoaded = false;
    // Commands already queued still run; none start after this.
    StopWalletNotifyWorker();
}
