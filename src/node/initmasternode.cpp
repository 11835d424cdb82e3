/*
 * Gives the spork manager and the payment winners their public keys, installs the masternode
 * services and, if configured, hands both objects one private key. StartupMasternodeSigners does
 * this in that order and stops at the first refusal. StartupMixingThread is called later, once the
 * mixing settings are in place, and ShutdownMasternodeSigners undoes the service installation.
 */
#include "node/initsteps.h"

#include <string>

#include <boost/thread/thread.hpp>

#include "chain/chainparams.h"
#include "masternode/masternodepayments.h"
#include "masternode/spork.h"
#include "mixing/veilmixpool.h"
#include "mixing/veilmixthread.h"
#include "node/init.h"
#include "node/nodestate.h"
#include "node/services.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/options.h"
#include "util/uisignals.h"
#include "util/wipedtext.h"
#include "validation/mixingservices.h"

namespace {

// Shows the option, the refused text and the reason, and passes on the false that ends start-up.
bool RefusePublicKey(const char* pszOption, const std::string& strValue,
                     const std::string& strError)
{
    return ShowStartupError(
        FormatString(TranslateString("Invalid %s '%s': %s"), pszOption, strValue, strError));
}

}  // namespace

bool InstallMasternodeSeams(std::string& strError)
{
    return InstallServices(InstallStep::MASTERNODE_CODE, strError);
}

bool StartupMasternodeSigners()
{
    // StartupMixingSettings reads the same option again later; setting the flag here lets the
    // steps in between see it too.
    fLiteMode = GetOptionBool("-litemode", false);
    std::string strError;
    const std::string strSporkKey = GetOptionString("-sporkpubkey", DEFAULT_SPORK_PUBKEY);
    if (!sporkManager.SetPublicKeyText(strSporkKey, strError))
        return RefusePublicKey("-sporkpubkey", strSporkKey, strError);
    const std::string strPaymentsKey =
        GetOptionString("-masternodepaymentspubkey", DEFAULT_PAYMENTS_PUBKEY);
    if (!paymentWinners.SetPublicKeyText(strPaymentsKey, strError))
        return RefusePublicKey("-masternodepaymentspubkey", strPaymentsKey, strError);

    if (!InstallMasternodeSeams(strError))
        return ShowStartupError(strError);

    // Without the option start-up succeeds, and neither object gets a private key here.
    if (!HasOption("-masternodepaymentskey"))
        return true;
    // The key text is read once and wiped from the options and from this copy.
    const CWipedText key(GetOptionString("-masternodepaymentskey", ""));
    // Wiped before the key is tried, so neither refusal below leaves it in the option map.
    WipeOption("-masternodepaymentskey");
    if (!paymentWinners.SetPrivKey(key.Get()))
        return ShowStartupError(
            TranslateString("Unable to sign masternode payment winner, wrong key?"));
    if (!sporkManager.SetPrivKey(key.Get()))
        return ShowStartupError(TranslateString("Unable to sign spork message, wrong key?"));
    return true;
}

// The collateral address is set before the thread is created, so the thread finds it from its
// first pass.
void StartupMixingThread(boost::thread_group& threadGroup)
{
    (void)veilmixPool.SetCollateralAddress(GetCurrentParams().MixingCollateralAddress());
    threadGroup.create_thread(VeilmixThreadMain);
}

// Names the same install step as InstallMasternodeSeams; the two must stay a pair.
void ShutdownMasternodeSigners()
{
    UninstallServices(InstallStep::MASTERNODE_CODE);
}
