/*
 * Signs and verifies a relay record and sends it to two masternodes. Sign and VerifyMessage derive
 * the same key pair from the shared text and work on SignedText, which covers only in and out.
 * RelayThroughNodes draws two distinct ranks and gives each to RelayThroughNode, which finds the
 * masternode, connects and queues the message.
 */
#include "mixing/veilmixrelay.h"

#include <algorithm>

#include "key/key.h"
#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/node.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"

std::string CVeilMixRelay::ToString() const
{
    return "vin: " + vin.ToString() + FormatString(" nBlockHeight: %d", nBlockHeight) +
           FormatString(" nRelayType: %d", nRelayType) + " in " + in.ToString() + " out " +
           out.ToString();
}

// Writes vchSig2 only, and only after the fresh signature has verified; vchSig is left alone, and
// a failure keeps the earlier vchSig2.
bool CVeilMixRelay::Sign(const std::string& strSharedKey)
{
    const std::string strMessage = SignedText();
    std::string strError;
    CSecretKey key;
    CPubKey pubkey;
    if (!veilmixSigner.SetKey(strSharedKey, strError, key, pubkey)) {
        LogFormatted("CVeilMixRelay():Sign - ERROR: Invalid shared key: '%s'\n", strError);
        return false;
    }
    std::vector<unsigned char> vchSigNew;
    if (!veilmixSigner.SignMessage(strMessage, strError, vchSigNew, key)) {
        LogFormatted("CVeilMixRelay():Sign - Sign message failed\n");
        return false;
    }
    if (!veilmixSigner.VerifyMessage(pubkey, vchSigNew, strMessage, strError)) {
        LogFormatted("CVeilMixRelay():Sign - Verify message failed\n");
        return false;
    }
    vchSig2 = vchSigNew;
    return true;
}

// The public key comes from the shared text, not from the record, so the check fails for a
// different key or a changed input or output.
bool CVeilMixRelay::VerifyMessage(const std::string& strSharedKey) const
{
    std::string strError;
    CSecretKey key;
    CPubKey pubkey;
    if (!veilmixSigner.SetKey(strSharedKey, strError, key, pubkey)) {
        LogFormatted("CVeilMixRelay()::VerifyMessage - ERROR: Invalid shared key: '%s'\n",
                     strError);
        return false;
    }
    if (!veilmixSigner.VerifyMessage(pubkey, vchSig2, SignedText(), strError)) {
        LogFormatted("CVeilMixRelay()::VerifyMessage - Verify message failed\n");
        return false;
    }
    return true;
}

// Best effort: a rank without a masternode or a failed connection ends the call silently, and the
// caller is not told.
void CVeilMixRelay::RelayThroughNode(int nRank) const
{
    CMasternodeEntry entry;
    if (!masternodeMan.AtRank(nRank, nBlockHeight, MIN_MASTERNODE_PAYMENT_PROTOCOL, true, entry))
        return;
    CNode* pconnected = OpenPeerConnection(CPeerAddress(entry.addr, 1), nullptr, true);
    if (!pconnected)
        return;
    // After the hand-over pconnected is no longer used. The peer may be gone by now, so it is
    // looked up again by address under cs_vNodes.
    HandOverPeerReference(pconnected);
    LOCK(cs_vNodes);
    CNode* pnode = FindNodeByService(entry.addr);
    if (pnode)
        pnode->QueueMessage("vmr", *this);
}

void CVeilMixRelay::RelayThroughNodes() const
{
    int nFirst = 0;
    int nSecond = 0;
    if (!DrawRelayRanks(
            masternodeMan.EnabledCount(-1),
            [](uint32_t n) { return static_cast<uint32_t>(GetRandBelow(n)); }, nFirst, nSecond))
        return;
    RelayThroughNode(nFirst);
    RelayThroughNode(nSecond);
}

bool DrawRelayRanks(int nEnabled, const std::function<uint32_t(uint32_t)>& randomBelow,
                    int& nFirstRet, int& nSecondRet)
{
    const int n = std::min(nEnabled, VEILMIX_RELAY_MAX_RANK);
    if (n < 2)
        return false;
    const uint32_t nFirst = randomBelow(static_cast<uint32_t>(n));
    // The second is drawn from the ranks the first left, so the draw ends whatever the source.
    uint32_t nSecond = randomBelow(static_cast<uint32_t>(n - 1));
    // Steps over the first draw. With n = 5 and a first draw of 2, second draws 0 and 1 stay while
    // 2 and 3 become 3 and 4, so 2 cannot repeat.
    if (nSecond >= nFirst)
        nSecond++;
    // Draws count from 0 and ranks from 1: draws 2 and 3 return ranks 3 and 4. When the function
    // returns false, both outputs are untouched.
    nFirstRet = static_cast<int>(nFirst) + 1;
    nSecondRet = static_cast<int>(nSecond) + 1;
    return true;
}
