#include "node/initsteps.h"

#include <string>

#include "masternode/masternodepayments.h"
#include "masternode/spork.h"
#include "node/init.h"
#include "node/nodehooks.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/options.h"
#include "util/uisignals.h"
#include "validation/masternodeservices.h"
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

    SetSporkServices(&sporkManager);
    SetMasternodeServices(&nodeMasternodeServices);
    SetPeerMessageHooks(&nodePeerMessageHooks);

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
    SetPeerMessageHooks(nullptr);
    SetMasternodeServices(nullptr);
    SetSporkServices(nullptr);
}
