// The start-up steps after the masternode cache: the local masternode (its address, its key
// decoded once into the holder, one status step), the locking of the configured collaterals,
// and the mixing and instant-lock settings with their clamps. On the start-up thread, before
// the network threads and the mixing thread run.
#include "node/initsteps.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "masternode/activemasternode.h"
#include "masternode/masternodeconf.h"
#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "net/netbase.h"
#include "node/nodestate.h"
#include "testonly/testresets.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/uisignals.h"
#include "util/wipedtext.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

namespace {

// Blocks between two mixing successes per step of "-liquidityprovider".
constexpr int LIQUIDITY_SPACING_BLOCKS = 15;
// Caps the factor for the spacing, so the largest spacing is 100 * 15 = 1500 blocks.
constexpr int LIQUIDITY_PROVIDER_MAX = 100;
// Replaces the configured round count for liquidity providers and lies well above the limit of 16
// that applies to -veilmixrounds.
constexpr int LIQUIDITY_ROUNDS = 99999;

// Compares in 64 bits and narrows afterwards, so a large option value cannot wrap: 5000000000
// clamped to 1..16 gives 16.
template <typename T>
T Clamp(int64_t n, T nMin, T nMax)
{
    return static_cast<T>(std::min<int64_t>(std::max<int64_t>(n, nMin), nMax));
}

// An unsigned decimal index as a whole text.
bool ParseOutputIndex(const std::string& str, uint32_t& nRet)
{
    // Ten digits at most keep std::stoull within its range, so it cannot throw, and the digit test
    // rules out signs, spaces and trailing text. 4294967295 passes the check that follows;
    // 4294967296 is refused there.
    if (str.empty() || str.size() > 10 ||
        !std::all_of(str.begin(), str.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const uint64_t n = std::stoull(str);
    if (n > 0xFFFFFFFFULL)
        return false;
    nRet = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

// A node that is not a masternode leaves at once with success. Otherwise the address and then the
// key are put into localMasternode before its status is worked out.
bool StartupLocalMasternode()
{
    fMasternodeMode = GetOptionBool("-masternode", false);
    if (!fMasternodeMode)
        return true;
    LogFormatted("IS VEILMIX MASTER NODE\n");

    const std::string strAddr = GetOptionString("-masternodeaddr", "");
    LogFormatted(" addr %s\n", strAddr);
    // An empty address is accepted; a non-empty one must be valid. fAllowDnsLookup was set by
    // ApplyNetworkSettings, which therefore has to run first.
    if (!strAddr.empty() && !CService(strAddr, 0, fAllowDnsLookup).IsValid())
        return ShowStartupError("Invalid -masternodeaddr address: " + strAddr);
    localMasternode.SetMasternodeAddrText(strAddr);

    if (!HasOption("-masternodeprivkey") || GetOptionString("-masternodeprivkey", "").empty())
        return ShowStartupError(
            TranslateString("You must specify a masternodeprivkey in the configuration. Please see "
                            "documentation for help."));
    // Decoded once into locked memory; every signature takes it from there.
    const CWipedText strKey(GetOptionString("-masternodeprivkey", ""));
    // Asked before the option is wiped, so the answer does not depend on what wiping leaves
    // behind.
    const bool fFromCommandLine = IsCommandLineOption("-masternodeprivkey");
    // Wiped before the key is decoded, so a refused key does not stay in the option map either.
    WipeOption("-masternodeprivkey");
    std::string strError;
    if (!localMasternode.SetMasternodeKey(strKey.Get(), strError))
        return ShowStartupError(
            TranslateString("Invalid masternodeprivkey. Please see documenation."));
    if (fFromCommandLine)
        ShowStartupWarning(TranslateString(
            "Warning: -masternodeprivkey was given on the command line, where other users of "
            "this computer can read it. Put it in the configuration file (readable by its owner "
            "only) instead."));

    // Needs the address and the key set above.
    localMasternode.ManageStatus();
    return true;
}

bool StartupLockConfiguredCollaterals(CWallet* pwallet)
{
    if (!GetOptionBool("-mnconflock", false))
        return true;
    // A disabled wallet is no failure: there is nothing to lock, so start-up goes on.
    if (!pwallet) {
        LogFormatted("Masternode collaterals not locked: the wallet is disabled\n");
        return true;
    }
    LogFormatted("Locking Masternodes:\n");
    for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries()) {
        LogFormatted("  %s %s\n", line.txHash, line.outputIndex);
        uint32_t nIndex = 0;
        // One bad index stops start-up. Entries listed before it have already been locked by then.
        if (!ParseOutputIndex(line.outputIndex, nIndex))
            return ShowStartupError(FormatString(
                TranslateString("Invalid output index '%s' of masternode %s in the masternode "
                                "configuration file"),
                line.outputIndex, line.alias));
        // A locked output is left out when the wallet picks coins, so an ordinary payment does not
        // spend the collateral.
        pwallet->LockOutput(COutPoint(uint256(line.txHash), nIndex));
    }
    return true;
}

bool StartupMixingSettings()
{
    fEnableVeilmix = GetOptionBool("-enableveilmix", false);
    // Values outside the range are moved to the nearest end without a message: 0 becomes 1 and 40
    // becomes 16.
    nVeilmixRounds = Clamp<int>(GetOptionInt64("-veilmixrounds", 2), 1, 16);
    nLiquidityProvider = Clamp<int>(GetOptionInt64("-liquidityprovider", 0), INT32_MIN, INT32_MAX);
    if (nLiquidityProvider != 0) {
        // A setting of 3 gives 3 * 15 = 45 blocks; 500 is first cut to 100 and gives 1500. A
        // nonzero setting also switches mixing on below, overriding -enableveilmix and
        // -veilmixrounds.
        veilmixPool.SetMinSuccessSpacing(std::min<int>(nLiquidityProvider, LIQUIDITY_PROVIDER_MAX) *
                                         LIQUIDITY_SPACING_BLOCKS);
        fEnableVeilmix = true;
        nVeilmixRounds = LIQUIDITY_ROUNDS;
    }
    // Without the option the default 0 is raised to the lower bound, so the amount becomes 2.
    nAnonymizePelmoraAmount = Clamp<int>(GetOptionInt64("-anonymizepelmoraamount", 0), 2, 999999);
    // The current value serves as the default here and for the depth, so an absent option leaves
    // it as it is, apart from the depth being held within 0 to 60.
    fEnableSwiftlock = GetOptionBool("-enableswiftlock", fEnableSwiftlock);
    nSwiftlockDepth = Clamp<int32_t>(GetOptionInt64("-swiftlockdepth", nSwiftlockDepth), 0, 60);
    fLiteMode = GetOptionBool("-litemode", false);

    // fMasternodeMode comes from StartupLocalMasternode, so this check is meaningful after that
    // step.
    if (fMasternodeMode && fLiteMode)
        return ShowStartupError("You can not start a masternode in litemode");

    LogFormatted("fLiteMode %d\n", fLiteMode ? 1 : 0);
    LogFormatted("nSwiftlockDepth %d\n", static_cast<int>(nSwiftlockDepth));
    LogFormatted("Veilmix rounds %d\n", static_cast<int>(nVeilmixRounds));
    LogFormatted("Anonymize Pelmora Amount %d\n", static_cast<int>(nAnonymizePelmoraAmount));
    return true;
}

void ResetMixingSettingsForTests()
{
    fEnableVeilmix = false;
    nVeilmixRounds = 2;
    nLiquidityProvider = 0;
    nAnonymizePelmoraAmount = 1000;
    fEnableSwiftlock = true;
    nSwiftlockDepth = 10;
    fLiteMode = false;
    // StartupMixingSettings sets the spacing just for a nonzero -liquidityprovider, so without
    // this a test would inherit the spacing of the one before.
    veilmixPool.SetMinSuccessSpacing(0);
}
