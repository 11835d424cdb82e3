#include "node/initsteps.h"

#include <string>

#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/spork.h"
#include "node/init.h"
#include "node/nodehooks.h"
#include "protocol/peercommands.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/options.h"
#include "util/uisignals.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"

namespace {

// The key text is read once and wiped from the options and from this copy.
class CKeyText
{
public:
    explicit CKeyText(std::string str) : strText(std::move(str)) {}
    ~CKeyText() { CleanseMemory(strText.data(), strText.size()); }
    CKeyText(const CKeyText&) = delete;
    CKeyText& operator=(const CKeyText&) = delete;
    const std::string& Get() const { return strText; }

private:
    std::string strText;
};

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
    const CKeyText key(GetOptionString("-masternodepaymentskey", ""));
    WipeOption("-masternodepaymentskey");
    if (!paymentWinners.SetPrivKey(key.Get()))
        return ShowStartupError(
            TranslateString("Unable to sign masternode payment winner, wrong key?"));
    if (!sporkManager.SetPrivKey(key.Get()))
        return ShowStartupError(TranslateString("Unable to sign spork message, wrong key?"));
    return true;
}

void ShutdownMasternodeSigners()
{
    for (const char* pszCommand :
         {"vmee", "vmeep", "mvote", "vmeg", "mnget", "mnw", "spork", "getsporks"})
        peerCommands.Unregister(pszCommand);
    g_peerMessageHooks.Install(nullptr);
    g_masternodeServices.Install(nullptr);
    g_sporkServices.Install(nullptr);
}
