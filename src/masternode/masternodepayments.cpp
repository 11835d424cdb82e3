/*
 * Turns block heights into payees by keeping one signed vote for each height. Votes come in two
 * ways: ProcessBlock picks a masternode, signs and stores the vote, while ProcessVote checks one
 * received from a peer. Both end in AddWinner, which scores the vote and settles which one holds
 * the height, and whatever it accepts is announced through Relay. PayeeForBlock then reads the
 * result. The public key has to be set before SetPrivKey, which tests the private key against it,
 * and ProcessBlock does nothing until that test has passed.
 */
#include "masternode/masternodepayments.h"

#include <algorithm>

#include "chain/base58check.h"
#include "crypto/hash.h"
#include "masternode/activemasternode.h"
#include "masternode/chainsync.h"
#include "masternode/masternodeman.h"
#include "net/net.h"
#include "net/node.h"
#include "net/relay.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"
#include "validation/blockpeers.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"

const char* const DEFAULT_PAYMENTS_PUBKEY = "";

CMasternodePayments paymentWinners;

namespace {

// The score compares inputs against the block this far below the voted height; the donation
// draw reads the block this far below it.
constexpr int SCORE_BLOCK_DEPTH = 576;
constexpr int DRAW_BLOCK_DEPTH = 10;
// Votes this many blocks below the tip are cleaned up, or more when more masternodes are listed.
constexpr int MIN_CLEANUP_DEPTH = 1000;

std::string AddressTextOf(const CScript& script)
{
    CTxDestination dest;
    if (!ExtractScriptDestination(script, dest))
        dest = CNoDestination();
    return CBase58Address(dest).ToString();
}

int BestHeightOrNone() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return pentryBest ? nBestHeight : -1;
}

}  // namespace

// The height is written out low byte first, so the hash is the same on every host: 1000 (0x3E8)
// becomes E8 03 00 00. Subtracting the smaller from the larger keeps the unsigned difference from
// wrapping around.
uint256 CPaymentWinnerVote::GetHash() const
{
    const uint32_t n = static_cast<uint32_t>(nBlockHeight);
    const unsigned char vchHeight[4] = {
        static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
        static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    const uint256 h2 = DoubleSha256(vchHeight, vchHeight + 4);
    return vin.prevout.hash > h2 ? vin.prevout.hash - h2 : h2 - vin.prevout.hash;
}

// Signer and verifier each rebuild this text, so a change in the order or in how a field is
// printed makes existing signatures fail. The score is left out and can be recomputed without
// signing again.
std::string CPaymentWinnerVote::SignedText() const
{
    return vin.ToString() + std::to_string(nBlockHeight) + payee.ToString();
}

CMasternodePayments::CMasternodePayments() : keys(DEFAULT_PAYMENTS_PUBKEY) {}

bool CMasternodePayments::PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const
{
    LOCK(cs_paymentWinners);
    for (const CPaymentWinnerVote& vote : vWinners) {
        if (vote.nBlockHeight == nHeight) {
            payeeRet = vote.payee;
            vinRet = vote.vin;
            return true;
        }
    }
    return false;
}

int CMasternodePayments::MinPaymentProtocol()
{
    // The spork picks between two protocols that are, for now, the same.
    return SporkIsOn(SPORK_10_MASTERNODE_PAY_UPDATED_NODES) ? MIN_PAYMENT_PROTOCOL
                                                            : MIN_PAYMENT_PROTOCOL;
}

// The block hash is mixed in so that the ranking of the inputs changes from height to height. Only
// the transaction hash of the input counts, so two outputs of one transaction score the same.
uint64_t CMasternodePayments::InputScore(const uint256& hashBlock, const CTxIn& vin)
{
    const uint256 x = DoubleSha256(hashBlock.begin(), hashBlock.end());
    const uint256 y = DoubleSha256(vin.prevout.hash.begin(), vin.prevout.hash.end());
    return (y > x ? y - x : x - y).Low64();
}

bool CMasternodePayments::SetPublicKeyText(const std::string& strHex, std::string& strErrorRet)
{
    return keys.SetPublicKeyText(strHex, strErrorRet);
}

bool CMasternodePayments::Sign(CPaymentWinnerVote& vote) const
{
    std::string strError;
    switch (keys.Sign(vote.SignedText(), vote.vchSig, strError)) {
        case CSignedMessageKeeper::SignResult::SIGNED:
            return true;
        case CSignedMessageKeeper::SignResult::NO_KEY:
            LogFormatted("CMasternodePayments::Sign - ERROR: Invalid Masternodeprivkey: '%s'\n",
                         "no payments key");
            return false;
        case CSignedMessageKeeper::SignResult::SIGN_FAILED:
            LogFormatted("CMasternodePayments::Sign - Sign message failed");
            return false;
        case CSignedMessageKeeper::SignResult::NOT_VERIFIED:
            LogFormatted("CMasternodePayments::Sign - Verify message failed");
            return false;
    }
    return false;
}

bool CMasternodePayments::CheckSignature(const CPaymentWinnerVote& vote) const
{
    return keys.Check(vote.vchSig, vote.SignedText());
}

bool CMasternodePayments::SetPrivKey(const std::string& strSecret)
{
    std::string strError;
    if (!keys.SetSignerKey(strSecret, strError)) {
        LogFormatted("CMasternodePayments::Sign - ERROR: Invalid Masternodeprivkey: '%s'\n",
                     strError);
        return false;
    }
    // A blank vote serves as the test message: height 0, default input, empty payee. Sign's own
    // result can be ignored because CheckSignature decides, and on failure fSignerEnabled is left
    // as it was.
    CPaymentWinnerVote vote;
    (void)Sign(vote);
    if (!CheckSignature(vote))
        return false;
    LogFormatted(
        "CMasternodePayments::SetPrivKey - Successfully initialized as Masternode payments "
        "master\n");
    LOCK(cs_paymentWinners);
    fSignerEnabled = true;
    return true;
}

bool CMasternodePayments::AddWinner(CPaymentWinnerVote& vote)
{
    uint256 hashBlock;
    // For height 10000 the score uses block 9424. Without that hash no score can be computed and
    // the vote is not stored.
    if (!CachedBlockHashAtHeight(hashBlock, vote.nBlockHeight - SCORE_BLOCK_DEPTH))
        return false;
    vote.score = InputScore(hashBlock, vote.vin);
    bool fHeightTaken = false;
    for (CPaymentWinnerVote& stored : vWinners) {
        if (stored.nBlockHeight != vote.nBlockHeight)
            continue;
        // Strictly greater, so an equal score leaves the stored vote in place. The winner is
        // written over the old entry, which keeps its position in vWinners; RecentWinners depends
        // on that order.
        if (vote.score > stored.score) {
            stored.score = vote.score;
            stored.vin = vote.vin;
            stored.payee = vote.payee;
            stored.vchSig = vote.vchSig;
            mapSeenPaymentVotes.emplace(vote.GetHash(), vote);
            return true;
        }
        fHeightTaken = true;
    }
    if (fHeightTaken)
        return false;
    vWinners.push_back(vote);
    mapSeenPaymentVotes.emplace(vote.GetHash(), vote);
    return true;
}

// Sends only the hash. Peers ask for the vote itself afterwards, so it must be in
// mapSeenPaymentVotes before this is called.
void CMasternodePayments::Relay(const CPaymentWinnerVote& vote) const
{
    const CInv inv(MSG_MASTERNODE_WINNER, vote.GetHash());
    const std::vector<CInv> vInv{inv};
    QueueToHandshakenPeers("inv", vInv);
}

void CMasternodePayments::SendWinnersTo(CNode* pnode) const
{
    LOCK2(cs_main, cs_paymentWinners);
    const int nBest = BestHeightOrNone();
    for (const CPaymentWinnerVote& vote : vWinners) {
        if (vote.nBlockHeight >= nBest - PAYMENT_VOTES_BEHIND &&
            vote.nBlockHeight <= nBest + PAYMENT_VOTES_AHEAD)
            pnode->QueueMessage("mnw", vote);
    }
}

void CMasternodePayments::CleanPaymentList()
{
    const int nListed = masternodeMan.Size();
    LOCK2(cs_main, cs_paymentWinners);
    if (!pentryBest)
        return;
    const int nLimit = std::max(nListed, MIN_CLEANUP_DEPTH);
    for (auto it = vWinners.begin(); it != vWinners.end(); ++it) {
        // With the tip at 5000 and 400 masternodes listed the limit is 1000: a vote for 3999 goes,
        // one for 4000 stays. With 1500 listed the limit is 1500.
        if (nBestHeight - it->nBlockHeight > nLimit) {
            if (fDebugLogging)
                LogFormatted(
                    "CMasternodePayments::CleanPaymentList - Removing old Masternode payment - "
                    "block %d\n",
                    it->nBlockHeight);
            // erase invalidates the iterator, so the loop must end here; further old votes wait
            // for later calls.
            vWinners.erase(it);
            return;
        }
    }
}

std::vector<CTxIn> CMasternodePayments::RecentWinners(int nEnabled) const
{
    // Newest first, at most nEnabled + 1 of them.
    std::vector<CTxIn> vecRecent;
    for (auto it = vWinners.rbegin(); it != vWinners.rend(); ++it) {
        // Tested before the push: with nEnabled 3 the sizes 0 to 3 go on and 4 stops. The cast
        // keeps the comparison signed. Newest means last appended, not highest height.
        if (static_cast<int>(vecRecent.size()) > nEnabled)
            break;
        vecRecent.push_back(it->vin);
    }
    return vecRecent;
}

// Prefers the oldest masternode that is not among the recent winners. If there is none, the recent
// winners are tried from the one stored longest ago, and the first still enabled after a check is
// taken. The vote leaves here unsigned, with its score for AddWinner to fill in.
bool CMasternodePayments::ChooseWinner(const std::vector<CTxIn>& vecRecent, int nHeight,
                                       int nEnabled, uint16_t nDonationDraw,
                                       CPaymentWinnerVote& vote)
{
    CMasternodeEntry winner;
    bool fFound = masternodeMan.GetOldestNotInVec(vecRecent, nEnabled, winner);
    if (fFound) {
        LogFormatted(" Found by FindOldestNotInVec \n");
    } else if (nEnabled > 0) {
        LogFormatted(" Find by reverse \n");
        for (auto it = vecRecent.rbegin(); it != vecRecent.rend() && !fFound; ++it)
            fFound = masternodeMan.GetEnabledAfterCheck(*it, winner);
    }
    if (!fFound)
        return false;
    vote.score = 0;
    vote.nBlockHeight = nHeight;
    // The record's input as announced may carry any sequence, which no announcement signs; a
    // vote's input is final, or every peer would ban the payments master for it.
    vote.vin = CTxIn(winner.vin.prevout);
    const CScript scriptCollateral =
        BuildScriptForDestination(CTxDestination(winner.pubkey.GetKeyId()));
    // An empty donation script is no donation: paying it would leave the share to anyone.
    const bool fDonation = winner.nDonationPercent > 0 && !winner.scriptDonation.empty() &&
                           nDonationDraw % 100 <= winner.nDonationPercent;
    vote.payee = fDonation ? winner.scriptDonation : scriptCollateral;
    LogFormatted("Winner payee %s nHeight %d vin source %s. \n", AddressTextOf(vote.payee), nHeight,
                 AddressTextOf(scriptCollateral));
    return true;
}

bool CMasternodePayments::ProcessBlock(int nHeight)
{
    // The list's status checks offer each collateral to the pool, whose lock block checks hold
    // when they look the payee up here: the choice is made without cs_paymentWinners. cs_main,
    // held throughout, keeps other choices and votes out meanwhile.
    LOCK(cs_main);
    {
        LOCK(cs_paymentWinners);
        // nLastSignedHeight rises only after a vote was stored, so a height whose attempt failed
        // can be tried again, while one already done is refused.
        if (nHeight <= nLastSignedHeight || !fSignerEnabled)
            return false;
    }
    const int nEnabled = masternodeMan.EnabledCount(-1);
    uint256 hashDraw;
    if (!CachedBlockHashAtHeight(hashDraw, nHeight - DRAW_BLOCK_DEPTH))
        return false;
    // For height 5010 the draw comes from block 5000. Its first two hash bytes form a number from
    // 0 to 65535, low byte first: 0x34 and 0x12 give 0x1234, or 4660, and ChooseWinner uses the
    // remainder 60.
    const uint16_t nDonationDraw =
        static_cast<uint16_t>(hashDraw.begin()[0] | (hashDraw.begin()[1] << 8));
    LogFormatted(" ProcessBlock Start nHeight %d - vin %s. \n", nHeight,
                 localMasternode.GetState().vin.ToString());
    std::vector<CTxIn> vecRecent;
    {
        LOCK(cs_paymentWinners);
        vecRecent = RecentWinners(nEnabled);
    }
    CPaymentWinnerVote vote;
    if (!ChooseWinner(vecRecent, nHeight, nEnabled, nDonationDraw, vote))
        return false;
    if (!Sign(vote))
        return false;
    LOCK(cs_paymentWinners);
    if (!AddWinner(vote))
        return false;
    Relay(vote);
    nLastSignedHeight = nHeight;
    return true;
}

// Looks in the seen map and not in vWinners, so a vote that lost its height to a better one can
// still be served.
bool CMasternodePayments::FindSeenVote(const uint256& hash, CPaymentWinnerVote& voteRet) const
{
    LOCK(cs_paymentWinners);
    const auto it = mapSeenPaymentVotes.find(hash);
    if (it == mapSeenPaymentVotes.end())
        return false;
    voteRet = it->second;
    return true;
}

std::vector<CPaymentWinnerVote> CMasternodePayments::CopyWinners() const
{
    LOCK(cs_paymentWinners);
    return vWinners;
}

// Checks run from cheap to costly, with the signature last. Penalty and relay are only noted under
// the locks and carried out once both are released.
void CMasternodePayments::ProcessVote(CNode* pfrom, CDataStream& vRecv)
{
    CPaymentWinnerVote vote;
    int nPenalty = 0;
    bool fRelay = false;
    {
        LOCK2(cs_main, cs_paymentWinners);
        vRecv >> vote;
        const int nBest = BestHeightOrNone();
        if (nBest < 0)
            return;
        const uint256 hash = vote.GetHash();
        const std::string strAddress = AddressTextOf(vote.payee);
        if (mapSeenPaymentVotes.count(hash)) {
            if (fDebugLogging)
                LogFormatted("mnw - seen vote %s Addr %s Height %d bestHeight %d\n",
                             hash.ToString(), strAddress, vote.nBlockHeight, nBest);
            return;
        }
        // Dropped without a penalty, since an honest peer may have a different tip, and not marked
        // as seen, so the same vote can be accepted once the tip has moved.
        if (vote.nBlockHeight < nBest - PAYMENT_VOTES_BEHIND ||
            vote.nBlockHeight > nBest + PAYMENT_VOTES_AHEAD) {
            LogFormatted("mnw - winner out of range %s Addr %s Height %d bestHeight %d\n",
                         vote.vin.ToString(), strAddress, vote.nBlockHeight, nBest);
            return;
        }
        if (!vote.vin.HasFinalSequence()) {
            LogFormatted("mnw - invalid nSequence\n");
            nPenalty = 100;
        } else {
            LogFormatted("mnw - winning vote - Vin %s Addr %s Height %d bestHeight %d\n",
                         vote.vin.ToString(), strAddress, vote.nBlockHeight, nBest);
            if (!CheckSignature(vote)) {
                LogFormatted("mnw - invalid signature\n");
                nPenalty = 100;
            } else {
                // Marked only after the signature holds: the hash does not cover the signature, so
                // marking a badly signed vote would make the real one with the same hash look
                // already seen.
                mapSeenPaymentVotes.emplace(hash, vote);
                fRelay = AddWinner(vote);
            }
        }
    }
    if (nPenalty) {
        LOCK(cs_main);
        Misbehaving(pfrom->id, nPenalty);
    }
    if (fRelay)
        Relay(vote);
}

void CMasternodePayments::ProcessMessage(CNode* pfrom, const std::string& strCommand,
                                         CDataStream& vRecv)
{
    if (fLiteMode || (strCommand != "mnget" && strCommand != "mnw") || !IsChainSynced())
        return;
    if (strCommand == "mnw") {
        ProcessVote(pfrom, vRecv);
        return;
    }
    std::vector<std::string>& vAnswered = pfrom->vFulfilledRequests;
    // The list is sent once per connection: the mark lives in the CNode, and a second request
    // costs 20 points and gets no answer.
    if (std::find(vAnswered.begin(), vAnswered.end(), "mnget") != vAnswered.end()) {
        LogFormatted("mnget - peer already asked me for the list\n");
        LOCK(cs_main);
        Misbehaving(pfrom->id, 20);
        return;
    }
    vAnswered.push_back("mnget");
    SendWinnersTo(pfrom);
    LogFormatted("mnget - Sent Masternode winners to %s\n", pfrom->addr.ToString());
}

void ResetPaymentWinnersForTests()
{
    LOCK(paymentWinners.cs_paymentWinners);
    paymentWinners.vWinners.clear();
    paymentWinners.mapSeenPaymentVotes.clear();
    // Back to 0, or ProcessBlock would refuse the low heights of the next test.
    paymentWinners.nLastSignedHeight = 0;
    paymentWinners.fSignerEnabled = false;
    paymentWinners.keys.Reset(DEFAULT_PAYMENTS_PUBKEY);
}

void HandlePaymentMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    paymentWinners.ProcessMessage(pfrom, strCommand, vRecv);
}
