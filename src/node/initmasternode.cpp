#include "node/initsteps.h"

#include <string>

#include <boost/thread/thread.hpp>

#include "chain/chainparams.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "mixing/veilmixthread.h"
#include "mixing/veilmixviews.h"
#include "node/init.h"
#include "node/nodehooks.h"
#include "node/nodestate.h"
#include "protocol/peercommands.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/options.h"
#include "util/uisignals.h"
#include "util/wipedtext.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"

namespace {

// The pool's views for the wallet and the masternode list.
CVeilmixWalletView veilmixWalletView(veilmixPool);
CVeilmixListView veilmixListView(veilmixPool);

const char* const MIXING_COMMANDS[] = {"vma", "vmq", "vmi", "vmsu", "vmf", "vms", "vmc"};

void HandlePoolMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    veilmixPool.HandleMixingMessages(pfrom, strCommand, vRecv);
}

void HandleBroadcastMessage(CNode* pfrom, const std::string&, CDataStream& vRecv)
{
    ProcessMixingBroadcast(pfrom, vRecv);
}

bool RefusePublicKey(const char* pszOption, const std::string& strValue,
                     const std::string& strError)
{
    return ShowStartupError(
        FormatString(TranslateString("Invalid %s '%s': %s"), pszOption, strValue, strError));
}

}  // namespace

void InstallMasternodeSeams()
{
    g_sporkServices.Install(&sporkManager);
    g_masternodeServices.Install(&nodeMasternodeServices);
    g_peerMessageHooks.Install(&nodePeerMessageHooks);
    for (const char* pszCommand : {"vmee", "vmeep", "mvote", "vmeg"})
        (void)peerCommands.Register(pszCommand, HandleMasternodeMessages);
    for (const char* pszCommand : {"mnget", "mnw"})
        (void)peerCommands.Register(pszCommand, HandlePaymentMessages);
    for (const char* pszCommand : {"spork", "getsporks"})
        (void)peerCommands.Register(pszCommand, HandleSporkMessages);
    g_mixingServices.Install(&nodeMixingServices);
    g_veilmixPoolView.Install(&veilmixWalletView);
    SetMixingPoolView(&veilmixListView);
    for (const char* pszCommand : MIXING_COMMANDS)
        (void)peerCommands.Register(pszCommand, HandlePoolMessages);
    (void)peerCommands.Register("vmtx", HandleBroadcastMessage);
    swiftlock.SetWallet(pwalletMain);
    for (const char* pszCommand : {"txlreq", "txlvote"})
        (void)peerCommands.Register(pszCommand, ProcessMessageSwiftlock);
}

bool StartupMasternodeSigners()
{
    fLiteMode = GetOptionBool("-litemode", false);
    std::string strError;
    const std::string strSporkKey = GetOptionString("-sporkpubkey", DEFAULT_SPORK_PUBKEY);
    if (!sporkManager.SetPublicKeyText(strSporkKey, strError))
        return RefusePublicKey("-sporkpubkey", strSporkKey, strError);
    const std::string strPaymentsKey =
        GetOptionString("-masternodepaymentspubkey", DEFAULT_PAYMENTS_PUBKEY);
    if (!paymentWinners.SetPublicKeyText(strPaymentsKey, strError))
        return RefusePublicKey("-masternodepaymentspubkey", strPaymentsKey, strError);

    InstallMasternodeSeams();

    if (!HasOption("-masternodepaymentskey"))
        return true;
    // The key text is read once and wiped from the options and from this copy.
    const CWipedText key(GetOptionString("-masternodepaymentskey", ""));
    WipeOption("-masternodepaymentskey");
    if (!paymentWinners.SetPrivKey(key.Get()))
        return ShowStartupError(
            TranslateString("Unable to sign masternode payment winner, wrong key?"));
    if (!sporkManager.SetPrivKey(key.Get()))
        return ShowStartupError(TranslateString("Unable to sign spork message, wrong key?"));
    return true;
}

void StartupMixingThread(boost::thread_group& threadGroup)
{
    pwalletMixing = pwalletMain;
    (void)veilmixPool.SetCollateralAddress(GetCurrentParams().MixingCollateralAddress());
    threadGroup.create_thread(VeilmixThreadMain);
}

void ShutdownMasternodeSigners()
{
    pwalletMixing = nullptr;
    for (const char* pszCommand :
         {"vmee", "vmeep", "mvote", "vmeg", "mnget", "mnw", "spork", "getsporks"})
        peerCommands.Unregister(pszCommand);
    for (const char* pszCommand : MIXING_COMMANDS)
        peerCommands.Unregister(pszCommand);
    peerCommands.Unregister("vmtx");
    for (const char* pszCommand : {"txlreq", "txlvote"})
        peerCommands.Unregister(pszCommand);
    swiftlock.SetWallet(nullptr);
    SetMixingPoolView(nullptr);
    g_veilmixPoolView.Install(nullptr);
    g_mixingServices.Install(nullptr);
    g_peerMessageHooks.Install(nullptr);
    g_masternodeServices.Install(nullptr);
    g_sporkServices.Install(nullptr);
}
