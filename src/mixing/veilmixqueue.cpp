/*
 * Signs, checks and relays a masternode's queue announcement. Sign and CheckSignature both work on
 * SignedText, so changing a field it covers after signing makes the check fail. CheckSignature and
 * GetAddress look the input up in the masternode list and fail when it is not there.
 */
#include "mixing/veilmixqueue.h"

#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "mixing/veilmixcontext.h"
#include "net/node.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/uisignals.h"

// With mask 4, time 1700 and ready set, the input's text is followed by "417001". Signer and
// checker must build the same bytes, so a change of format breaks existing signatures.
std::string CVeilmixQueue::SignedText() const
{
    return vin.ToString() + FormatString("%d%d", nDenom, time) + (ready ? "1" : "0");
}

bool CVeilmixQueue::Sign(const CSecretKey* pkey)
{
    if (!pkey || !pkey->IsValid()) {
        LogFormatted("CVeilmixQueue():Relay - ERROR: Invalid Masternodeprivkey: '%s'\n",
                     TranslateString("Invalid private key."));
        return false;
    }
    const std::string strMessage = SignedText();
    std::string strError;
    std::vector<unsigned char> vchSigNew;
    if (!veilmixSigner.SignMessage(strMessage, strError, vchSigNew, *pkey)) {
        LogFormatted("CVeilmixQueue():Relay - Sign message failed");
        return false;
    }
    // The new signature is tested against the key's own public half before it is stored; on
    // failure vchSig keeps its former value.
    if (!veilmixSigner.VerifyMessage(pkey->GetPubKey(), vchSigNew, strMessage, strError)) {
        LogFormatted("CVeilmixQueue():Relay - Verify message failed");
        return false;
    }
    vchSig = vchSigNew;
    return true;
}

bool CVeilmixQueue::Relay(CVeilmixContext& context) const
{
    context.ForEachHandshakenPeer([this](CNode& node) { node.QueueMessage("vmq", *this); });
    return true;
}

bool CVeilmixQueue::CheckSignature() const
{
    CPubKey pubkey2;
    // The key is copied out during the visit, so the signature is verified after the visit has
    // ended.
    if (!masternodeMan.VisitEntry(vin,
                                  [&](const CMasternodeEntry& entry) { pubkey2 = entry.pubkey2; }))
        return false;
    std::string strError;
    if (!veilmixSigner.VerifyMessage(pubkey2, vchSig, SignedText(), strError))
        return ReportError(
            "CVeilmixQueue::CheckSignature() - Got bad Masternode address "
            "signature %s \n",
            vin.ToString());
    return true;
}

bool CVeilmixQueue::GetAddress(CService& addrRet) const
{
    return masternodeMan.VisitEntry(vin,
                                    [&](const CMasternodeEntry& entry) { addrRet = entry.addr; });
}
