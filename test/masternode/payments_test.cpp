// Payment winners: the vote's byte form, hash, signed text and signature against the independent
// writer, the input score against hashlib, the per-height score rule in both arrival orders, the
// "mnw" and "mnget" handler against a capturing peer, the sending window and the clean-up.
#include <gtest/gtest.h>

#include "masternode/chainsync.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "mnwire.h"
#include "protocol/protocol_fixture.h"
#include "script/standard.h"
#include "support/masternodetestpeer.h"
#include "testonly/testresets.h"
#include "util/timedata.h"
#include "validation/mempool.h"
#include "validation/txbuild.h"

namespace {

using mnwire::SECRET_A;
using mnwire::SECRET_B;
// Two collateral transaction hashes that differ, so votes for the same height get different scores
// and one must beat the other.
const std::string PREV_1 = "7a1f0c5e9b2d4f6a8c0e1d3b5a79f8e6d4c2b0a1928374655647382910abcdef";
const std::string PREV_2 = "03c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2";

// Drives the global paymentWinners and masternodeMan, which outlive each test, so SetUp resets the
// winners and the synced state and TearDown clears these again together with the masternode list.
// A test that alters other global state must restore it itself.
class PaymentsTest : public ProtocolTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the blocks built below extend its Tip().
        ProtocolTest::SetUp();
        ResetPaymentWinnersForTests();
        ResetChainSyncedForTests();
        keyA = mnwire::MakeTestKey(SECRET_A);
        std::string strError;
        // CheckSignature verifies against this key from here on: votes signed with SECRET_A pass
        // and those signed with SECRET_B fail.
        ASSERT_TRUE(paymentWinners.SetPublicKeyText(keyA.strPubKeyHex, strError));
        for (int i = 0; i < 3; i++) {
            CBlock block = WorkBlock(Tip());
            Seal(block);
            ASSERT_TRUE(Process(block));
        }
        // Whether the chain counts as synced depends on the tip's age against the clock. Holding
        // the clock at the tip keeps the handler from ignoring every message.
        HoldClockAtTip();
        pfrom = NewHandshakenPeer();
        // Guards the per-node chain state, where the peer needs an entry before its misbehaviour
        // score is read or reset. The lock lasts to the end of SetUp.
        LOCK(cs_main);
        InitNodeChainState(pfrom->id, "peer");
    }
    void TearDown() override
    {
        ResetPaymentWinnersForTests();
        ResetChainSyncedForTests();
        {
            // The inner braces release the list lock before the base fixture's TearDown runs.
            LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
            CMasternodeTestPeer::Entries(masternodeMan).clear();
        }
        ProtocolTest::TearDown();
    }

    static int BestHeight()
    {
        // The lock ends with the return, so the caller gets a snapshot. Tests keep it in nBest and
        // count from that value even after they add a block.
        LOCK(cs_main);
        return nBestHeight;
    }

    static std::string PayeeHex(const std::string& strPubKeyHex)
    {
        // The script pays to the hash of the compressed public key and is 25 bytes long, a length
        // the byte offsets in the tests below rely on.
        const CPubKey pubkey(DecodeHex(strPubKeyHex));
        const CScript script = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
        return EncodeHex(std::vector<unsigned char>(script.begin(), script.end()));
    }

    // Asks the reference for a signed vote and returns its fields, among them "payload", "text",
    // "hash" and "sig". The payee is key A's script whichever secret signs, so passing SECRET_B
    // changes the signer and not the content. The score may stay 0, since AddWinner stores a
    // computed score and not the one on the wire.
    std::map<std::string, std::string> Vote(int nHeight, const std::string& strPrev,
                                            const std::string& strSecret = SECRET_A,
                                            uint64_t nScore = 0) const
    {
        return mnwire::Reference("{\"kind\": \"mnw\", \"secret\": \"" + strSecret +
                                 "\", \"height\": " + std::to_string(nHeight) + ", \"payee\": \"" +
                                 PayeeHex(keyA.strPubKeyHex) + "\", \"prevhash\": \"" + strPrev +
                                 "\", \"n\": 1, \"score\": " + std::to_string(nScore) + "}");
    }

    // Bytes that cannot be parsed make the stream throw std::ios_base::failure, so this is for
    // payloads known to be well formed; the byte-flipping test reads its stream itself to catch
    // that.
    static CPaymentWinnerVote Decode(const std::string& strPayloadHex)
    {
        CDataStream ss = mnwire::StreamOf(strPayloadHex);
        CPaymentWinnerVote vote;
        ss >> vote;
        return vote;
    }

    // Calls the handler directly as if pfrom had sent the message, without message framing. An
    // empty hex string gives an empty payload, which is what "mnget" carries.
    void Send(const std::string& strCommand, const std::string& strPayloadHex)
    {
        CDataStream ss = mnwire::StreamOf(strPayloadHex);
        HandlePaymentMessages(pfrom, strCommand, ss);
    }

    // The score is an unsigned 64-bit number that arrives as text, hence stoull; a signed or
    // narrower conversion could fail on high scores.
    static uint64_t ReferenceScore(const uint256& hashBlock, const std::string& strPrev)
    {
        return std::stoull(mnwire::Reference("{\"kind\": \"score\", \"blockhash\": \"" +
                                             hashBlock.ToString() + "\", \"prevhash\": \"" +
                                             strPrev + "\"}")
                               .at("score"));
    }

    // Misbehaviour adds up per node, so without this the 100 points of one refused vote would
    // still show in the next case.
    static void ResetScore(CNode* pnode)
    {
        LOCK(cs_main);
        mapNodeChainState[pnode->id].nMisbehaviourScore = 0;
    }

    // The payments key of each test: its public half is set in paymentWinners and its address is
    // the payee in each Vote.
    mnwire::TestKey keyA;
    CNode* pfrom = nullptr;
};

TEST_F(PaymentsTest, VoteByteFormHashTextAndSignatureMatchTheReference)
{
    // A score other than 0 shows that the field survives decoding and encoding, which the default
    // of 0 could not.
    const auto ref = Vote(1234, PREV_1, SECRET_A, 77);
    const CPaymentWinnerVote vote = Decode(ref.at("payload"));
    EXPECT_EQ(vote.nBlockHeight, 1234);
    EXPECT_EQ(vote.score, 77u);
    EXPECT_EQ(vote.SignedText(), ref.at("text"));
    EXPECT_EQ(vote.GetHash().ToString(), ref.at("hash"));
    EXPECT_TRUE(paymentWinners.CheckSignature(vote));
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << vote;
    EXPECT_EQ(mnwire::HexOf(ss), ref.at("payload"));

    // Every flipped byte is refused but the score's (recomputed, never trusted) and the prevout
    // hash's low 27 bytes: the signed text names only its first 10 hex digits.
    const std::vector<unsigned char> vch = DecodeHex(ref.at("payload"));
    // The hash starts after the height (4 bytes), the script length (1) and the payee script (25),
    // at byte 30. The score follows the hash (32), output index (4), empty script's length (1) and
    // sequence (4), at byte 71, and fills bytes 71 to 78.
    const size_t nHashAt = 4 + 1 + 25;
    const size_t nScoreAt = nHashAt + 32 + 4 + 1 + 4;
    for (size_t i = 0; i < vch.size(); i++) {
        std::vector<unsigned char> v = vch;
        // Flipping the lowest bit also hits the length bytes: a script length of 25 becomes 24 and
        // shifts all that follows. Such a vote may fail to parse, which counts as refused, or
        // parse into other fields, and then the signature check has to refuse it.
        v[i] ^= 0x01;
        CDataStream ssFlipped(v.begin(), v.end(), SerTypeNetwork, ProtocolVersion);
        CPaymentWinnerVote flipped;
        try {
            ssFlipped >> flipped;
        } catch (const std::ios_base::failure&) {
            continue;
        }
        // Hashes are printed in reverse byte order, so the 10 signed hex digits are the last 5
        // bytes on the wire, 57 to 61. That leaves bytes 30 to 56, the first 27, outside the
        // signature.
        const bool fUncovered =
            (i >= nScoreAt && i < nScoreAt + 8) || (i >= nHashAt && i < nHashAt + 27);
        EXPECT_EQ(paymentWinners.CheckSignature(flipped), fUncovered) << "byte " << i;
    }
}

TEST_F(PaymentsTest, InputScoreMatchesHashlib)
{
    const uint256 hashBlock = Tip()->GetBlockHash();
    for (const std::string& strPrev : {PREV_1, PREV_2}) {
        // The reference is given only the two hashes, so the output index 1 used here must not
        // affect the score.
        CTxIn vin(uint256(strPrev), 1);
        EXPECT_EQ(CMasternodePayments::InputScore(hashBlock, vin),
                  ReferenceScore(hashBlock, strPrev))
            << strPrev;
    }
}

TEST_F(PaymentsTest, HigherScoreWinsTheHeightWhateverTheArrivalOrder)
{
    // Heights below 576 score against the tip's hash.
    const uint256 hashTip = Tip()->GetBlockHash();
    // Which input scores higher depends on the tip's hash, so the order is worked out at run time
    // and not written into the test.
    const bool fFirstHigher = ReferenceScore(hashTip, PREV_1) > ReferenceScore(hashTip, PREV_2);
    const std::string strHigh = fFirstHigher ? PREV_1 : PREV_2;
    const std::string strLow = fFirstHigher ? PREV_2 : PREV_1;
    for (bool fHighFirst : {true, false}) {
        SCOPED_TRACE(fHighFirst);
        ResetPaymentWinnersForTests();
        CPaymentWinnerVote high = Decode(Vote(10, strHigh).at("payload"));
        CPaymentWinnerVote low = Decode(Vote(10, strLow).at("payload"));
        // Copied before either vote is added, so it enters with the score 0 from the wire, just as
        // the first one did.
        CPaymentWinnerVote same = high;
        if (fHighFirst) {
            EXPECT_TRUE(CMasternodeTestPeer::AddWinner(paymentWinners, high));
            EXPECT_FALSE(CMasternodeTestPeer::AddWinner(paymentWinners, low));
        } else {
            EXPECT_TRUE(CMasternodeTestPeer::AddWinner(paymentWinners, low));
            // The higher vote replaces the stored one, so the call succeeds although the height is
            // already taken, and the list still holds a single winner.
            EXPECT_TRUE(CMasternodeTestPeer::AddWinner(paymentWinners, high));
        }
        // An equal score keeps the vote stored first.
        EXPECT_FALSE(CMasternodeTestPeer::AddWinner(paymentWinners, same));
        const auto winners = paymentWinners.CopyWinners();
        ASSERT_EQ(winners.size(), 1u);
        EXPECT_EQ(winners[0].vin.prevout.hash, uint256(strHigh));
        // The payload said 0, so this value can only have been computed while the vote was being
        // added.
        EXPECT_EQ(winners[0].score, ReferenceScore(hashTip, strHigh));
        CScript payee;
        CTxIn vin;
        EXPECT_TRUE(paymentWinners.PayeeForBlock(10, payee, vin));
        EXPECT_EQ(vin.prevout.hash, uint256(strHigh));
        // The lookup is by exact height; a neighbouring height's winner is not used.
        EXPECT_FALSE(paymentWinners.PayeeForBlock(11, payee, vin));
    }
}

TEST_F(PaymentsTest, MnwHandlerStoresRelaysOrRefusesEachVote)
{
    const int nBest = BestHeight();
    EXPECT_TRUE(IsChainSynced());
    // One vote and what must follow from it. Here nScore is the misbehaviour score expected for
    // the peer, not the vote's score.
    struct Case
    {
        const char* pszName;
        int nHeight;
        std::string strPrev;
        std::string strSecret;
        uint32_t nSequence;
        const char* pszLog;
        int nScore;
        bool fStored;
    };
    // The window runs from nBest - 10 to nBest + 20, both ends included, and is tested one step
    // either side of each end. The store is not cleared between cases, so each uses its own
    // height, and the vote at the lowest height is used again after the loop.
    const Case cases[] = {
        {"below the window", nBest - 11, PREV_1, SECRET_A, 0xFFFFFFFF, "mnw - winner out of range",
         0, false},
        {"above the window", nBest + 21, PREV_1, SECRET_A, 0xFFFFFFFF, "mnw - winner out of range",
         0, false},
        {"bad signature", nBest + 5, PREV_1, SECRET_B, 0xFFFFFFFF, "mnw - invalid signature\n", 100,
         false},
        {"lowest height", nBest - 10, PREV_1, SECRET_A, 0xFFFFFFFF, "mnw - winning vote - Vin ", 0,
         true},
        {"highest height", nBest + 20, PREV_2, SECRET_A, 0xFFFFFFFF, "mnw - winning vote - Vin ", 0,
         true},
        {"input not final", nBest + 6, PREV_1, SECRET_A, 0, "mnw - invalid nSequence\n", 100,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ResetScore(pfrom);
        (void)Sent(pfrom);
        std::string strPayload = Vote(c.nHeight, c.strPrev, c.strSecret).at("payload");
        // Each byte is two hex digits, so the sequence at byte 67 starts at character 134 and
        // takes 8 characters. The sequence is part of the signed text, so this vote's signature is
        // broken too; the expected log line shows that the sequence is checked first.
        if (c.nSequence != 0xFFFFFFFF) {
            // The sequence sits right after the empty script; the signature no longer matters.
            strPayload.replace(2 * (4 + 1 + 25 + 32 + 4 + 1), 8, "00000000");
        }
        const std::string strLog = txbuild::LoggedBy([&] { Send("mnw", strPayload); });
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        EXPECT_EQ(Score(pfrom), c.nScore);
        CScript payee;
        CTxIn vin;
        EXPECT_EQ(paymentWinners.PayeeForBlock(c.nHeight, payee, vin), c.fStored);
        const auto sent = Sent(pfrom);
        // A stored vote is announced to peers by "inv", while a refused one must cause no relay.
        EXPECT_EQ(SentCommand(sent, "inv"), c.fStored);
        // Decoded from the payload as sent, so the hash looked up is that of the altered vote
        // where the sequence was replaced.
        const CPaymentWinnerVote vote = Decode(strPayload);
        CPaymentWinnerVote seen;
        EXPECT_EQ(paymentWinners.FindSeenVote(vote.GetHash(), seen), c.fStored);
    }
    // The vote above the window was not kept as seen: once the tip has moved up, it is taken.
    CBlock block = WorkBlock(Tip());
    // nBest keeps the old height, so with the tip at nBest + 1 the window's upper end becomes
    // nBest + 21.
    Seal(block);
    ASSERT_TRUE(Process(block));
    HoldClockAtTip();
    (void)txbuild::LoggedBy([&] { Send("mnw", Vote(nBest + 21, PREV_1).at("payload")); });
    CScript payee;
    CTxIn vin;
    EXPECT_TRUE(paymentWinners.PayeeForBlock(nBest + 21, payee, vin));
    EXPECT_TRUE(SentCommand(Sent(pfrom), "inv"));
    // The same vote again is dropped as seen: no new line, no relay.
    const std::string strAgain = Vote(nBest - 10, PREV_1).at("payload");
    const std::string strLog = txbuild::LoggedBy([&] { Send("mnw", strAgain); });
    EXPECT_EQ(strLog.find("winning vote"), std::string::npos) << strLog;
    EXPECT_FALSE(SentCommand(Sent(pfrom), "inv"));
    // Inventory of type 7 is answered from the seen votes.
    const auto ref = Vote(nBest - 10, PREV_1);
    CPaymentWinnerVote found;
    ASSERT_TRUE(paymentWinners.FindSeenVote(uint256(ref.at("hash")), found));
    EXPECT_EQ(found.SignedText(), ref.at("text"));
    // The stored vote came from an earlier run of the reference, so this comparison needs the
    // reference to give the same signature for the same request each time.
    EXPECT_EQ(EncodeHex(found.vchSig), ref.at("sig"));
}

TEST_F(PaymentsTest, MngetIsServedOncePerConnectionWithTheWindowOfVotes)
{
    const int nBest = BestHeight();
    {
        // AddWinner does not apply the height window, so votes just outside it can be stored here;
        // leaving them out is up to the "mnget" answer.
        for (int nHeight : {nBest - 11, nBest - 10, nBest + 20, nBest + 21}) {
            CPaymentWinnerVote vote = Decode(Vote(nHeight, PREV_1).at("payload"));
            ASSERT_TRUE(CMasternodeTestPeer::AddWinner(paymentWinners, vote));
        }
    }
    Send("mnget", "");
    const auto sent = Sent(pfrom);
    // Of the four stored votes only the two at the window's ends are sent, each as its own
    // message, lower height first.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Decode(EncodeHex(sent[0].second)).nBlockHeight, nBest - 10);
    EXPECT_EQ(Decode(EncodeHex(sent[1].second)).nBlockHeight, nBest + 20);
    EXPECT_EQ(Score(pfrom), 0);
    // Sent() has already taken the first answer out, so an empty result means that the repeat
    // produced nothing. The repeat also costs the peer 20 points.
    Send("mnget", "");
    EXPECT_TRUE(Sent(pfrom).empty());
    EXPECT_EQ(Score(pfrom), 20);
    // A new connection from the same address is served again.
    CNode* pother = NewPeer();
    {
        LOCK(cs_main);
        InitNodeChainState(pother->id, "other");
    }
    // Send() is tied to pfrom, so the second peer's request goes to the handler directly.
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    HandlePaymentMessages(pother, "mnget", ss);
    EXPECT_EQ(Sent(pother).size(), 2u);
}

TEST_F(PaymentsTest, NothingIsHandledBeforeTheChainIsSyncedOrInLiteMode)
{
    // Correctly signed and within the window, so only lite mode or the unsynced chain can be the
    // reason it is ignored.
    const std::string strPayload = Vote(BestHeight(), PREV_1).at("payload");
    fLiteMode = true;
    Send("mnw", strPayload);
    Send("mnget", "");
    // The flag is global and no fixture code here resets it, so it is cleared before the checks.
    fLiteMode = false;
    EXPECT_TRUE(paymentWinners.CopyWinners().empty());
    // An ignored "mnget" must not be marked as fulfilled, or the peer's later request would be
    // treated as a repeat.
    EXPECT_TRUE(pfrom->vFulfilledRequests.empty());
    // A tip older than an hour: not synced, and nothing is looked at.
    ResetChainSyncedForTests();
    // The limit is exact: a tip 3601 seconds old is not synced, while one of 3600 seconds is.
    OverrideClockTime(Tip()->GetBlockTime() + 3601);
    EXPECT_FALSE(IsChainSynced());
    Send("mnw", strPayload);
    EXPECT_TRUE(paymentWinners.CopyWinners().empty());
    // Under an hour it is synced, and stays so when the tip ages.
    OverrideClockTime(Tip()->GetBlockTime() + 3600);
    EXPECT_TRUE(IsChainSynced());
    // Far beyond the limit, yet the answer stays true: once reached, the synced state holds until
    // it is reset.
    OverrideClockTime(Tip()->GetBlockTime() + 100000);
    EXPECT_TRUE(IsChainSynced());
}

TEST_F(PaymentsTest, CleanUpRemovesOneOldVotePerCall)
{
    const int nBest = BestHeight();
    // nLimit is how many blocks back a vote is kept, given nListed masternodes: 10 entries still
    // keep 1000 blocks, while 1200 entries keep 1200.
    struct Case
    {
        int nListed;
        int nLimit;
    };
    for (const Case& c : {Case{10, 1000}, Case{1200, 1200}}) {
        SCOPED_TRACE(c.nListed);
        ResetPaymentWinnersForTests();
        {
            LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
            // Default entries are enough, because only the length of the list matters here.
            CMasternodeTestPeer::Entries(masternodeMan).assign(c.nListed, CMasternodeEntry());
        }
        {
            // Two just past the limit, one at it.
            for (int nHeight : {nBest - c.nLimit - 2, nBest - c.nLimit - 1, nBest - c.nLimit}) {
                CPaymentWinnerVote vote = Decode(Vote(nHeight, PREV_1).at("payload"));
                ASSERT_TRUE(CMasternodeTestPeer::AddWinner(paymentWinners, vote));
            }
        }
        // With a limit of 1000 the votes lie 1002, 1001 and 1000 blocks back. The first call
        // leaves two and the second leaves one; the third finds nothing to remove, since a vote
        // exactly at the limit is kept.
        paymentWinners.CleanPaymentList();
        EXPECT_EQ(paymentWinners.CopyWinners().size(), 2u);
        paymentWinners.CleanPaymentList();
        paymentWinners.CleanPaymentList();
        const auto winners = paymentWinners.CopyWinners();
        ASSERT_EQ(winners.size(), 1u);
        EXPECT_EQ(winners[0].nBlockHeight, nBest - c.nLimit);
    }
}

TEST_F(PaymentsTest, SignerKeyMustMatchThePaymentsKey)
{
    // No private key has been set in this test and the masternode list is empty, so no vote can be
    // made.
    EXPECT_FALSE(paymentWinners.ProcessBlock(BestHeight() + 10));
    EXPECT_FALSE(paymentWinners.SetPrivKey("not a key"));
    // Well-formed text, but its public half is not the payments key, so it is refused just like
    // text that is no key.
    EXPECT_FALSE(paymentWinners.SetPrivKey(mnwire::MakeTestKey(SECRET_B).strWif));
    EXPECT_TRUE(paymentWinners.SetPrivKey(keyA.strWif));
    // The empty built-in key verifies nothing.
    std::string strError;
    ASSERT_TRUE(paymentWinners.SetPublicKeyText("", strError));
    EXPECT_FALSE(paymentWinners.CheckSignature(Decode(Vote(5, PREV_1).at("payload"))));
    // The same text was accepted above; SetPrivKey judges it by the public key in force at the
    // time of the call.
    EXPECT_FALSE(paymentWinners.SetPrivKey(keyA.strWif));
    // Two bytes cannot be a public key, whose compressed form takes 33.
    EXPECT_FALSE(paymentWinners.SetPublicKeyText("02ab", strError));
}

// Every collateral spendable, each answer taking the pool's lock as the real test does.
class PoolLockingCollateralTest final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override
    {
        // Taking the lock here is the point of this class: if the caller still held the winners'
        // lock, the two locks would be taken in the reverse of the order used by the block checks.
        LOCK(mempool.cs);
        return true;
    }
};

// The block checks look the payee up holding the pool's lock; choosing a winner checks statuses,
// which offer each collateral to the pool. The choice must not hold the winners' lock then (the
// lock-order check aborts the binary if it does).
TEST_F(PaymentsTest, ChoosingAWinnerTakesThePoolLockOutsideTheWinnersLock)
{
    ASSERT_TRUE(paymentWinners.SetPrivKey(keyA.strWif));
    PoolLockingCollateralTest test;
    // The global keeps a pointer to a local object, so it must be cleared before this function
    // returns.
    g_collateralSpendTest.Install(&test);
    const CPubKey pubkeyCollateral(DecodeHex(keyA.strPubKeyHex));
    const CTxIn vin(uint256(PREV_1), 1);
    const int nBest = BestHeight();
    const int nHeight = nBest + 10;
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeEntry entry(CService("10.1.2.3:20000"), vin, pubkeyCollateral, {},
                               GetPeerAdjustedTime() - 100, CPubKey(), 95605, CScript(), 0);
        entry.nLastSeen = GetPeerAdjustedTime();
        entry.nInputAge = 100;
        entry.nInputAgeHeight = nBest;
        // It is the only entry in the list, so a successful choice has to be this collateral.
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }
    CScript payee;
    CTxIn vinWinner;
    {
        // Takes the locks in the block checks' order, with the winners' lock taken inside
        // PayeeForBlock, so the lock-order check knows that order before ProcessBlock runs.
        LOCK2(cs_main, mempool.cs);
        EXPECT_FALSE(paymentWinners.PayeeForBlock(nHeight, payee, vinWinner));
    }
    // The result is kept and asserted only after the hook is removed; a failing ASSERT returns at
    // once and would leave the global pointing at a dead object.
    const bool fChosen = paymentWinners.ProcessBlock(nHeight);
    g_collateralSpendTest.Install(nullptr);
    ASSERT_TRUE(fChosen);
    ASSERT_TRUE(paymentWinners.PayeeForBlock(nHeight, payee, vinWinner));
    EXPECT_EQ(vinWinner.prevout, vin.prevout);
    EXPECT_EQ(payee, BuildScriptForDestination(CTxDestination(pubkeyCollateral.GetKeyId())));
    // The height already has its winner, so a second call makes no new vote.
    EXPECT_FALSE(paymentWinners.ProcessBlock(nHeight));
}

}  // namespace
