// The "masternode" sub-commands that look at the network: count, current, list, winners,
// enforce, connect, vote and vote-many.
#include "masternode/rpcmasternode.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "masternode/activemasternode.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/rpcmasternodelist.h"
#include "masternode/signer.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/node.h"
#include "net/relay.h"
#include "script/standard.h"
#include "util/cleanse.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/wipedtext.h"

namespace {

// Used in two ways: VoteValue throws it for a wrong number of parameters, while Vote and VoteMany
// return it as the result for a word that is neither choice.
const char* const VOTE_WORDS_TEXT = "You can only vote 'yay' or 'nay'";

std::string AddressTextOfKey(const CPubKey& pubkey)
{
    return CBase58Address(CTxDestination(pubkey.GetKeyId())).ToString();
}

CJsonValue Count(const JsonArray& params)
{
    if (params.size() > 2)
        throw std::runtime_error("too many parameters\n");
    // The command word is params[0], so two parameters mean one argument. JSON values are
    // compared, so an argument other than "enabled" or "both", of whatever type, falls through to
    // the full count.
    if (params.size() == 2 && params[1] == CJsonValue("enabled"))
        return masternodeMan.EnabledCount(-1);
    if (params.size() == 2 && params[1] == CJsonValue("both")) {
        // The two numbers come from separate calls, so a change of the list between them can show.
        // The answer is a text such as "12 / 15", where the other forms give a number.
        const int nEnabled = masternodeMan.EnabledCount(-1);
        return std::to_string(nEnabled) + " / " + std::to_string(masternodeMan.Size());
    }
    return masternodeMan.Size();
}

CJsonValue Current() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CMasternodeEntry winner;
    // Without a winner the answer is a plain text, not an object, so callers must be ready for
    // both.
    if (!masternodeMan.GetCurrentWinner(1, 0, 0, winner))
        return "unknown";
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("IP:port", winner.addr.ToString());
    obj.push_back("protocol", winner.nProtocolVersion);
    obj.push_back("vin", winner.vin.prevout.hash.GetHexString());
    obj.push_back("pubkey", AddressTextOfKey(winner.pubkey));
    obj.push_back("lastseen", static_cast<int64_t>(winner.nLastSeen));
    // The span from the signing time to the last sighting, not to now: signed at 1000 and last
    // seen at 4600 gives 3600.
    obj.push_back("activeseconds", static_cast<int64_t>(winner.nLastSeen - winner.sigTime));
    return obj;
}

CJsonValue Winners(const JsonArray& params) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::string strMode = "addr";
    if (params.size() >= 2)
        strMode = params[1].get_str();
    const int nBest = pentryBest ? pentryBest->nHeight : 0;
    CJsonValue obj = CJsonValue::EmptyObject();
    // Thirty heights around the tip: a best height of 100 gives 90 to 119. Near the start of the
    // chain the window begins below zero, and those heights are asked for like the others.
    for (int nHeight = nBest - 10; nHeight < nBest + 20; nHeight++) {
        CScript payee;
        CTxIn vinWinner;
        const std::string strKey = std::to_string(nHeight);
        if (!paymentWinners.PayeeForBlock(nHeight, payee, vinWinner)) {
            // A height without a known payee keeps its place in the answer with an empty value.
            obj.push_back(strKey, "");
            continue;
        }
        if (strMode == "addr") {
            CTxDestination dest;
            // On failure the destination is reset, so nothing a failed extraction may have left in
            // it is shown.
            if (!ExtractScriptDestination(payee, dest))
                dest = CNoDestination();
            obj.push_back(strKey, CBase58Address(dest).ToString());
        } else if (strMode == "vin") {
            obj.push_back(strKey, vinWinner.ToString());
        }
    }
    return obj;
}

CJsonValue Connect(const JsonArray& params)
{
    if (params.size() != 2)
        throw std::runtime_error("Masternode address required\n");
    const CService addr(params[1].get_str(), false);
    // A text that names no address is not tried.
    if (!addr.IsValid())
        return "error connecting";
    CNode* pnode =
        OpenPeerConnection(CPeerAddress(addr, CPeerAddress::DEFAULT_SERVICES), nullptr, true);
    if (!pnode)
        return "error connecting";
    // The reference obtained with the peer is given up here, so pnode must not be used after this
    // line.
    HandOverPeerReference(pnode);
    return "successfully connected";
}

// The arguments stand in the order of the message's payload: input, signature, choice. The handler
// of "mvote" has to read them in the same order.
void QueueVote(const CTxIn& vin, const std::vector<unsigned char>& vchSig, int32_t nVote)
{
    QueueToHandshakenPeers("mvote", vin, vchSig, nVote);
}

// The vote value of the word; 0 when the word is neither.
int32_t VoteValue(const JsonArray& params)
{
    // The command word counts as one, so exactly one choice must follow; the check also keeps
    // params[1] in range.
    if (params.size() != 2)
        throw std::runtime_error(VOTE_WORDS_TEXT);
    const std::string& strWord = params[1].get_str();
    if (strWord == "yay")
        return 1;
    if (strWord == "nay")
        return -1;
    return 0;
}

CJsonValue Vote(const JsonArray& params)
{
    const int32_t nVote = VoteValue(params);
    if (nVote == 0)
        return VOTE_WORDS_TEXT;
    CSecretKey key;
    if (!localMasternode.GetMasternodeKey(key))
        return " Error upon calling SetKey";
    const CTxIn vin = localMasternode.GetState().vin;
    // The text covers both the input and the choice, so a signature made for "yay" does not verify
    // for "nay" or for another input.
    const std::string strMessage = VoteSignedText(vin, nVote);
    std::vector<unsigned char> vchSig;
    std::string strError;
    if (!veilmixSigner.SignMessage(strMessage, strError, vchSig, key))
        return " Error upon calling SignMessage";
    // The fresh signature is checked against the public half of the same key before anything is
    // queued; a failure here sends nothing.
    if (!veilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, strMessage, strError))
        return " Error upon calling VerifyMessage";
    QueueVote(vin, vchSig, nVote);
    // Success answers null, while the failures above answer a text.
    return CJsonValue::Null();
}

// vote-many's diagnostics go to standard output, and to the log as well.
void ReportVoteFailure(const char* pszFormat, const std::string& strAlias)
{
    // The format must hold exactly one %s, which takes the alias.
    const std::string strLine = FormatString(pszFormat, strAlias);
    std::fputs(strLine.c_str(), stdout);
    std::fflush(stdout);
    // The finished line goes in as an argument, not as the format, so a percent sign in an alias
    // is not interpreted.
    LogFormatted("%s", strLine);
}

CJsonValue VoteMany(const JsonArray& params)
{
    const int32_t nVote = VoteValue(params);
    if (nVote == 0)
        return VOTE_WORDS_TEXT;
    int nSucceeded = 0;
    int nFailed = 0;
    // Each configured entry is tried on its own: a failure is reported, counted and skipped, so
    // the two counters add up to the number of entries.
    for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries()) {
        CSecretKey key;
        CPubKey pubkey;
        std::string strError;
        const CWipedText strKey(line.privKey.begin(), line.privKey.end());
        if (!veilmixSigner.SetKey(strKey.Get(), strError, key, pubkey)) {
            ReportVoteFailure(" Error upon calling SetKey for %s\n", line.alias);
            nFailed++;
            continue;
        }
        CTxIn vin;
        bool fListed = false;
        {
            CMasternodeEntry entry;
            // The input to vote for is found through the public key of the configured private key;
            // the line's own transaction hash and index are not used. An entry whose key is not in
            // the list cannot vote.
            if (masternodeMan.GetEntryByKey(pubkey, entry)) {
                vin = entry.vin;
                fListed = true;
            }
        }
        if (!fListed) {
            ReportVoteFailure("Can't find masternode by pubkey for %s\n", line.alias);
            nFailed++;
            continue;
        }
        const std::string strMessage = VoteSignedText(vin, nVote);
        std::vector<unsigned char> vchSig;
        if (!veilmixSigner.SignMessage(strMessage, strError, vchSig, key)) {
            ReportVoteFailure(" Error upon calling SignMessage for %s\n", line.alias);
            nFailed++;
            continue;
        }
        if (!veilmixSigner.VerifyMessage(pubkey, vchSig, strMessage, strError)) {
            ReportVoteFailure(" Error upon calling VerifyMessage for %s\n", line.alias);
            nFailed++;
            continue;
        }
        // Counts votes that were signed, verified and are about to be queued; it says nothing
        // about whether a peer accepts them.
        nSucceeded++;
        QueueVote(vin, vchSig, nVote);
    }
    // With three entries of which one fails: "Voted successfully 2 time(s) and failed 1 time(s)."
    return "Voted successfully " + std::to_string(nSucceeded) + " time(s) and failed " +
           std::to_string(nFailed) + " time(s).";
}

}  // namespace

CJsonValue RpcMasternodeNetworkWord(const std::string& strCommand, const JsonArray& params)
{
    if (strCommand == "count")
        return Count(params);
    // The leading word is dropped so the rest lines up with masternodelist's own parameters: "list
    // full abc" becomes "full abc". This needs params to be non-empty, which holds because the
    // word was read from params[0].
    if (strCommand == "list")
        return RpcMasternodeList(JsonArray(params.begin() + 1, params.end()), false);
    if (strCommand == "enforce")
        return CJsonValue(MASTERNODE_PAYMENT_ENFORCEMENT_TIME);
    if (strCommand == "connect")
        return Connect(params);
    if (strCommand == "vote")
        return Vote(params);
    if (strCommand == "vote-many")
        return VoteMany(params);
    // Current and Winners are declared to need cs_main; the words above have returned without
    // taking it here.
    LOCK(cs_main);
    if (strCommand == "current")
        return Current();
    // Of the eight words only "winners" is left, so a new network word needs its own branch above
    // or it would be answered as this one.
    return Winners(params);
}
