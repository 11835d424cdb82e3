/*
 * Turns the parsed options into process-wide settings, takes the data directory, loads the chain
 * and the wallet, and starts the threads. AppInit2 calls the steps one after another and returns
 * false at the first that does, whether it failed, saw a shutdown request or had only to print
 * something. Interaction rows fill in absent options early, so later reads see the adjusted
 * values. The order matters: the directory is locked before the log and the wallet file are used,
 * and the masternode steps set globals that the mixing steps read. Network, RPC and staking
 * threads come last; block import and mixing threads start earlier.
 */
#include "node/init.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "masternode/activemasternode.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodeman.h"
#include "masternode/mncache.h"
#include "masternode/rpcmasternodelist.h"
#include "mining/staker.h"
#include "mixing/rpcveilmix.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/netbase.h"
#include "net/netsignals.h"
#include "node/initsteps.h"
#include "node/mainwallet.h"
#include "node/services.h"
#include "platform/processcontrol.h"
#include "protocol/peerprotocol.h"
#include "rpc/rpcmining.h"
#include "rpc/rpcregister.h"
#include "rpc/rpcserver.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "util/version.h"
#include "validation/bestchain.h"
#include "validation/blockimport.h"
#include "validation/blockload.h"
#include "validation/shutdown.h"
#include "validation/warnings.h"
#include "wallet/wallet.h"
#include "wallet/walletbackup.h"
#include "wallet/walletsettings.h"

#include <openssl/crypto.h>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

std::atomic<int64_t> nAddrLifespanDays{0};
std::atomic<bool> fRpcServerEnabled{false};

namespace {

// One interaction row: the log line only when the option was absent and has just been set.
void SoftSetWithLog(const char* pszOption, bool fValue, const char* pszWhy)
{
    // The value set here is an ordinary option value from now on, so a later row or setting that
    // reads the option sees it. That is how one row can trigger another.
    if (SetBoolOptionDefault(pszOption, fValue))
        LogFormatted("AppInit2 : parameter interaction: %s -> setting %s=%d\n", pszWhy, pszOption,
                     fValue ? 1 : 0);
}

void LogBanner(const fs::path& pathDataDir)
{
    // The default is the opposite of fDebugLogging: with debug logging off the log is trimmed,
    // with it on the log is kept whole, unless -shrinkdebugfile decides.
    // ApplyLoggingRpcAndMoneySettings must have set the flag by now.
    if (GetOptionBool("-shrinkdebugfile", !fDebugLogging))
        TrimDebugLog();
    // Blank lines set this run apart from the previous one in a log that is appended to.
    LogFormatted("%s", std::string(20, '\n'));
    LogFormatted("Pelmora version %s (%s)\n", GetClientBuildString(), strClientBuildDate);
    LogFormatted("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    // With stamped lines the time is already on each of them; without stamps this line is the
    // banner's record of when the run began.
    if (!fStampLogLines)
        LogFormatted("Startup time: %s\n", FormatTimestamp("%x %H:%M:%S", GetUnixTime()));
    LogFormatted("Default data directory %s\n", ComputeDefaultDataDir().string());
    LogFormatted("Used data directory %s\n", pathDataDir.string());
}

}  // namespace

// Needs the signing and verification contexts, which ApplySettingsAndKeyContexts creates just
// before the call. On failure that caller shows a second, general message after this one.
bool CheckKeyLibrarySanity()
{
    if (!KeySigningSelfTest()) {
        ShowStartupError(
            "OpenSSL appears to lack support for elliptic curve cryptography. For more "
            "information, visit https://www.openssl.org/docs/man3.0/man7/EVP_PKEY-EC.html");
        return false;
    }
    return true;
}

// None of these four options is changed by an interaction row, so they can be read before the rows
// run.
void ApplyEarlySettings()
{
    nAddrLifespanDays = GetOptionInt64("-addrlifespan", 7);
    fFastIndex = GetOptionBool("-fastindex", true);
    nStakeSleepMs = GetOptionInt64("-minersleep", 500);
    nMaxPeerConnections = static_cast<int>(GetOptionInt64("-maxconnections", 125));
}

void ApplyOptionInteractionsBeforeMasternodeConf()
{
    if (GetOptionBool("-zapwallettxes", false))
        SoftSetWithLog("-rescan", true, "-zapwallettxes=1");
    // This row runs before those for -connect and -proxy, and the first to set an absent option
    // wins. With -bind and -connect both given, -listen becomes 1 here and the later attempt to
    // set it to 0 does nothing.
    if (HasOption("-bind"))
        SoftSetWithLog("-listen", true, "-bind set");
}

// The rows build on each other from top to bottom, so their order is part of the result. A value
// the user gave explicitly is left alone by all of them.
void ApplyOptionInteractionsAfterMasternodeConf()
{
    if (HasOption("-connect") && !GetOptionValues("-connect").empty()) {
        SoftSetWithLog("-dnsseed", false, "-connect set");
        SoftSetWithLog("-listen", false, "-connect set");
    }
    if (HasOption("-proxy")) {
        SoftSetWithLog("-listen", false, "-proxy set");
        SoftSetWithLog("-upnp", false, "-proxy set");
        SoftSetWithLog("-discover", false, "-proxy set");
    }
    // Reads -listen after the rows above may have cleared it. With just -connect given, -listen
    // becomes 0 there, and this block then turns off -upnp and -discover as well.
    if (!GetOptionBool("-listen", true)) {
        SoftSetWithLog("-upnp", false, "-listen=0");
        SoftSetWithLog("-discover", false, "-listen=0");
    }
    if (HasOption("-externalip"))
        SoftSetWithLog("-discover", false, "-externalip set");
    if (GetOptionBool("-salvagewallet", false))
        SoftSetWithLog("-rescan", true, "-salvagewallet=1");
}

// Settings are written as they are checked, so a refusal further down leaves the earlier ones in
// place. That does no harm in AppInit2, which stops on false.
bool ApplyLoggingRpcAndMoneySettings(bool& fWalletDisabled)
{
    // Any -debug value turns logging on, but a single "0" among them turns it off wherever it
    // stands: -debug=net with -debug=0 gives off. -nodebug also overrides all values.
    const std::vector<std::string> vDebug = GetOptionValues("-debug");
    bool fDebug = !vDebug.empty();
    if (GetOptionBool("-nodebug", false))
        fDebug = false;
    for (const std::string& strValue : vDebug) {
        if (strValue == "0")
            fDebug = false;
    }
    fDebugLogging = fDebug;

    if (GetOptionBool("-debugnet", false))
        ShowStartupWarning(
            TranslateString("Warning: Deprecated argument -debugnet ignored, use -debug=net"));

    // The GUI's proxy setting writes "-socks=5", the one version there is.
    if (HasOption("-socks") && GetOptionString("-socks", "") != "5")
        return ShowStartupError(TranslateString(
            "Error: Unsupported argument -socks found. Setting SOCKS version isn't possible "
            "anymore, only SOCKS5 proxies are supported."));

    // Without a GUI the RPC server is on whatever -server says; with one it has to be asked for.
    fRpcServerEnabled = GetOptionBool("-server", false) || !fGuiPresent;
    fLogToConsole = GetOptionBool("-printtoconsole", false);
    fStampLogLines = GetOptionBool("-logtimestamps", true);
    fWalletDisabled = GetOptionBool("-disablewallet", false);

    if (HasOption("-timeout")) {
        const int64_t n = GetOptionInt64("-timeout", 5000);
        // Accepts 1 to 599999 milliseconds. Anything else, such as 0 or 600000, is ignored without
        // a message and the current timeout stays.
        if (n > 0 && n < 600000)
            nConnectTimeoutMs = static_cast<int>(n);
    }

    if (HasOption("-paytxfee")) {
        const std::string strFee = GetOptionString("-paytxfee", "");
        CAmount nFee = 0;
        // Parsed into a local first, so a text that cannot be read never reaches nPayTxFee.
        if (!ParseCoinAmount(strFee, nFee))
            return ShowStartupError(FormatString(
                TranslateString("Invalid amount for -paytxfee=<amount>: '%s'"), strFee));
        nPayTxFee = nFee;
        // A high fee is warned about, not refused: the value set above stays in force. Exactly
        // 0.25 coin passes silently, as the test is strictly greater.
        if (static_cast<double>(nFee) > 0.25 * COIN)
            ShowStartupWarning(TranslateString(
                "Warning: -paytxfee is set very high! This is the transaction fee you will pay if "
                "you send a transaction."));
    }

    fRequireChangeConfirm = GetOptionBool("-confchange", false);

    if (HasOption("-mininput")) {
        const std::string strInput = GetOptionString("-mininput", "");
        CAmount nInput = 0;
        if (!ParseCoinAmount(strInput, nInput))
            return ShowStartupError(FormatString(
                TranslateString("Invalid amount for -mininput=<amount>: '%s'"), strInput));
        nMinInputValue = nInput;
    }
    return true;
}

bool ApplyReserveBalance()
{
    // Without the option the reserve keeps its present value rather than being set to zero.
    if (HasOption("-reservebalance")) {
        CAmount nReserve = 0;
        if (!ParseCoinAmount(GetOptionString("-reservebalance", ""), nReserve))
            return ShowStartupError(TranslateString("Invalid amount for -reservebalance=<amount>"));
        nReserveBalance = nReserve;
    }
    return true;
}

bool CheckWalletFileName(const std::string& strWalletFile, const fs::path& pathDataDir)
{
    // Stem plus extension is the last component of the path, so it equals the input just when
    // there is no directory part. "wallet.dat" gives "wallet" + ".dat" and passes;
    // "sub/wallet.dat" gives the same "wallet.dat", which differs from the input, and is refused.
    const fs::path pathWallet(strWalletFile);
    if (pathWallet.stem().string() + pathWallet.extension().string() != strWalletFile)
        return ShowStartupError(
            FormatString(TranslateString("Wallet %s resides outside data directory %s."),
                         strWalletFile, pathDataDir.string()));
    return true;
}

void WarnIfConfigFileExposed(const fs::path& pathConfig)
{
    unsigned int nMode = 0;
    // The mask 077 keeps the permission bits of group and others. Mode 0600 leaves 0 and is quiet;
    // 0644 leaves 044 and warns. If the mode cannot be read there is no warning.
    if (GetFilePermissions(pathConfig.string(), nMode) && (nMode & 077) != 0)
        ShowStartupWarning(FormatString(
            TranslateString(
                "Warning: the configuration file %s can be read by other users; it "
                "holds the RPC password. Make it readable by its owner only (chmod 600)."),
            pathConfig.string()));
}

void WarnIfMasternodeConfExposed(const fs::path& pathConf)
{
    // Any bit for group or others is enough: 0640 leaves 040 and warns. Start-up goes on either
    // way.
    unsigned int nMode = 0;
    if (GetFilePermissions(pathConf.string(), nMode) && (nMode & 077) != 0)
        ShowStartupWarning(FormatString(
            TranslateString("Warning: the masternode configuration file %s can be read by other "
                            "users; it holds masternode private keys. Make it readable by its "
                            "owner only (chmod 600)."),
            pathConf.string()));
}

namespace {

// The settings of the moment, the key contexts and their self-test. False (reported) on a refused
// value.
bool ApplySettingsAndKeyContexts(bool& fWalletDisabled)
{
    // The network is selected before masternode.conf is read, and the read sits between the two
    // groups of interaction rows. The second group must still finish before ApplyNetworkSettings,
    // which reads -listen and -discover.
    ApplyEarlySettings();
    SelectNetworkFromArgs();
    ApplyOptionInteractionsBeforeMasternodeConf();
    // Start-up goes on whatever the file holds; a bad line was logged.
    (void)masternodeConfFile.Read();
    ApplyOptionInteractionsAfterMasternodeConf();

    if (!ApplyLoggingRpcAndMoneySettings(fWalletDisabled))
        return false;

    // Both contexts have to exist before the self-test below, and before a later step signs or
    // verifies anything.
    StartKeySigningContext();
    pVerifyContextHandle.reset(new VerifyContextHandle());
    if (!CheckKeyLibrarySanity())
        return ShowStartupError(
            TranslateString("Initialization sanity check failed. Pelmora is shutting down."));
    return true;
}

// The data directory becomes this process's: its lock, the log, the banner; the test network is
// refused here.
bool TakeDataDirectory(const fs::path& pathDataDir, const std::string& strWalletFile)
{
    // The name is checked before the lock is taken, so a refused name leaves the directory
    // untouched by this step.
    if (!CheckWalletFileName(strWalletFile, pathDataDir))
        return false;

    // From here on a second process cannot work on the same directory. Trimming the log and
    // backing up the wallet both come later for that reason.
    if (!LockDataDirectory(pathDataDir))
        return false;
    // The log held so far goes to the directory this process now owns.
    SettleDebugLogLocation();

    LogBanner(pathDataDir);
    WarnIfConfigFileExposed(ResolveConfigFilePath());
    WarnIfMasternodeConfExposed(ResolveMasternodeConfigPath());

    // The message goes to standard output as well as the log, and is flushed at once because the
    // process is about to stop.
    if (GetCurrentParams().GetNetworkKind() == NETWORK_TEST) {
        const char* pszMessage = "TESTNET IS BROKEN! PLEASE REFRAIN FROM USE!\n";
        std::fputs(pszMessage, stdout);
        std::fflush(stdout);
        LogFormatted("%s", pszMessage);
        return false;
    }
    return true;
}

// "Loading block index...", and the options that only print the chain and stop.
bool LoadChain()
{
    // False here means "stop now", not "failed": the index test, the tree printout and the block
    // printout end the process by this path even when they succeed.
    if (GetOptionBool("-loadblockindextest", false)) {
        (void)StartupTestLoadBlockIndex();
        return false;
    }

    uiSignals.NotifyInitMessage(TranslateString("Loading block index..."));
    const int64_t nStart = GetTimeMilliseconds();
    if (!LoadBlockIndex(true))
        return ShowStartupError(TranslateString("Error loading block database"));
    // Loading can take long enough for the user to ask for a stop meanwhile. That is checked
    // before the result is used, and ends start-up without an error message.
    if (ShutdownRequested()) {
        LogFormatted("Shutdown requested. Exiting.\n");
        return false;
    }
    LogFormatted(" block index %15dms\n", GetTimeMilliseconds() - nStart);

    if (GetOptionBool("-printblockindex", false) || GetOptionBool("-printblocktree", false)) {
        // The tree walk reads the shared block index, which cs_main guards.
        LOCK(cs_main);
        LogBlockTree();
        return false;
    }
    if (HasOption("-printblock")) {
        StartupPrintBlocks(GetOptionString("-printblock", ""));
        return false;
    }
    return true;
}

// cs_main is released at the end of the inner block, before the wallet is asked for its sizes, so
// this function does not hold it across that call.
void LogLoadedSizes()
{
    {
        LOCK(cs_main);
        LogFormatted("mapBlockIndex.size() = %u\n", mapBlockIndex.size());
        LogFormatted("nBestHeight = %d\n", nBestHeight);
    }
    size_t nKeyPool = 0, nWalletTx = 0, nAddressBook = 0;
    StartupMainWalletSizes(nKeyPool, nWalletTx, nAddressBook);
    LogFormatted("setKeyPool.size() = %u\n", nKeyPool);
    LogFormatted("mapWallet.size() = %u\n", nWalletTx);
    LogFormatted("mapAddressBook.size() = %u\n", nAddressBook);
}

// The network, the RPC server, the staker and the wallet's own threads; false when the RPC server
// refused to start (it has shown its message and requested the shutdown).
bool StartThreads(boost::thread_group& threadGroup, const std::string& strWalletFile)
{
    StartNode(threadGroup);

    CreateRpcMiningKey(pwalletMain);

    // The command tables are filled before the server starts, so the first client request already
    // finds every command registered here.
    RegisterNodeRpcCommands();
    RegisterMasternodeRpcCommands();
    RegisterMixingRpcCommands();
    // A server that is switched off counts as started. If it was wanted and refused to start, the
    // remaining steps still run and the failure is returned at the end.
    const bool fRpcStarted = !fRpcServerEnabled || StartRpcServer();

    if (!GetOptionBool("-staking", true))
        LogFormatted("Staking disabled\n");
    else if (pwalletMain)
        // In a group of its own: the shutdown joins it before the wallet goes.
        StartStakeMinerThread(pwalletMain);

    uiSignals.NotifyInitMessage(TranslateString("Done loading"));

    if (pwalletMain) {
        pwalletMain->ReacceptWalletTransactions();
        // The file name is captured by copy, since the thread outlives this call and the reference
        // parameter with it.
        threadGroup.create_thread([strWalletFile] { WalletFlushThread(strWalletFile); });
    }
    return fRpcStarted;
}

}  // namespace

bool AppInit2(boost::thread_group& threadGroup)
{
    // Data-execution prevention needs no call on this system.
    bool fWalletDisabled = false;
    if (!ApplySettingsAndKeyContexts(fWalletDisabled))
        return false;

    const fs::path pathDataDir = ResolveDataDir(true);
    const std::string strWalletFile = GetOptionString("-wallet", "wallet.dat");
    if (!TakeDataDirectory(pathDataDir, strWalletFile))
        return false;

    // The backup comes before the check, so the copy shows the file as it was before
    // CheckWalletDatabase opened it. Both need the directory lock taken above.
    if (!fWalletDisabled) {
        BackupWalletFile(pathDataDir, strWalletFile);
        if (!CheckWalletDatabase(pathDataDir, strWalletFile))
            return false;
    }

    // Comes before the network settings, the chain and the wallet. The masternode services are a
    // separate install step, done later by StartupMasternodeSigners.
    InstallServices();

    if (!ApplyNetworkSettings())
        return false;
    if (!ApplyReserveBalance())
        return false;
    // Destinations are just queued here; StartNode, which starts the network, is called at the
    // very end.
    QueueSeedNodes();

    if (!LoadChain())
        return false;

    // Collects wallet messages that did not make the load itself fail. They are looked at further
    // down, and any text left in the stream then stops start-up.
    std::ostringstream strErrors;
    if (fWalletDisabled) {
        LogFormatted("Wallet disabled!\n");
    } else if (!StartupLoadMainWallet(strWalletFile, strErrors)) {
        return false;
    }

    // The list is copied into the thread's function because this local ends with AppInit2. The
    // thread is created even when no -loadblock was given, with an empty list.
    const std::vector<std::string> vImportFiles = GetOptionValues("-loadblock");
    threadGroup.create_thread([vImportFiles] { ImportBlockFiles(vImportFiles); });

    LoadPeerAddresses();

    if (!StartupMasternodeSigners())
        return false;

    if (!HasFreeDiskSpace(0))
        return false;

    // By now the import thread is already running in the caller's group, so a false return from
    // here on leaves a thread for the caller to stop and join.
    if (!strErrors.str().empty())
        return ShowStartupError(strErrors.str());

    uiSignals.NotifyInitMessage(TranslateString("Loading masternode cache..."));
    // Set before the cache is loaded, so the load already sees the configured minimum.
    nMinMasternodeProtocol =
        static_cast<int>(GetOptionInt64("-masternodeminprotocol", MIN_MASTERNODE_PAYMENT_PROTOCOL));
    LoadMasternodeCache();
    // The next steps depend on this one: StartupMixingSettings compares fMasternodeMode, set here,
    // with lite mode, and the mixing thread starts after both.
    if (!StartupLocalMasternode())
        return false;
    if (!StartupLockConfiguredCollaterals(pwalletMain))
        return false;
    if (!StartupMixingSettings())
        return false;
    StartupMixingThread(threadGroup);

    RandAddSeed();

    // Done before StartNode, so no peer is delivering blocks during the rebuild.
    if (GetOptionBool("-reindexaddr", false))
        StartupRebuildAddressIndex();

    LogLoadedSizes();
    if (ShutdownRequested())
        return false;
    // From here RPC clients may already ask for the stop: that ends a start that succeeded.
    return StartThreads(threadGroup, strWalletFile);
}

// Restores the values held before start-up, which are not always the option defaults:
// nAddrLifespanDays goes back to 0, while ApplyEarlySettings without the option would make it 7.
void ResetStartupStateForTests()
{
    ResetDataDirectoryLockForTests();
    nAddrLifespanDays = 0;
    nStakeSleepMs = 0;
    fRpcServerEnabled = false;
    nPayTxFee = 100000;
    nMinInputValue = 0;
    nReserveBalance = 0;
    fRequireChangeConfirm = false;
    nWalletBackupCount = 10;
    masternodeConfFile.Clear();
    masternodeMan.Clear();
    nMinMasternodeProtocol = MIN_MASTERNODE_PAYMENT_PROTOCOL;
    ResetMasternodeCacheStateForTests();
    fMasternodeMode = false;
    localMasternode.Reset();
    ResetMixingSettingsForTests();
}
