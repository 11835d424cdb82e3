// The instant-lock messages against the independent writer: the vote identifier as a 256-bit
// sum with carry and wrap, the signed text, the bytes of "txlvote" and "txlreq", and signatures
// both ways with python3-ecdsa.
#include <gtest/gtest.h>

#include "masternode/masternodeman.h"
#include "masternode/signer_reference.h"
#include "mixing/swiftlock.h"
#include "mixwire.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"
#include "validation/txbuild.h"

namespace {

using mixwire::Quoted;

// Sends a vote's fields as JSON to the Python reference and returns its answers by name; the tests
// read "id", "payload" and "text". With no secret given, the vote's own signature bytes go along
// unchanged; with one, the reference makes the signature itself.
std::map<std::string, std::string> VoteReference(const CConsensusVote& vote,
                                                 const std::string& strSecret = "")
{
    std::string strJson = "{\"kind\": \"txlvote\", \"txhash\": " + Quoted(vote.txHash.ToString()) +
                          ", \"vin\": " + mixwire::InJson(vote.vinVoter) +
                          ", \"height\": " + std::to_string(vote.nBlockHeight);
    if (strSecret.empty())
        strJson += ", \"sig\": " + Quoted(EncodeHex(vote.vchSig));
    else
        strJson += ", \"secret\": " + Quoted(strSecret);
    return mnwire::ReferenceOf("mixing/swiftlock_reference.py", strJson + "}");
}

// Decodes a vote and expects the stream to be used up, so leftover bytes fail the test even when
// every field reads correctly.
CConsensusVote ReadVote(const std::string& strHex)
{
    CDataStream ss = mnwire::StreamOf(strHex);
    CConsensusVote vote;
    ss >> vote;
    EXPECT_TRUE(ss.empty());
    return vote;
}

// This is 2^256 - 1, the largest 256-bit value: adding anything but zero to it wraps.
const std::string ALL_F(64, 'f');

TEST(SwiftlockWire, IdentifierIsTheSumWithCarryAndWrap)
{
    struct Case
    {
        std::string strCollateral;
        uint32_t n;
        std::string strTx;
    };
    // Worked sums of collateral, index and transaction hash: ffffffff + 1 gives 0x100000000, a
    // carry into the second word. In the third row 2 + 0xFFFFFFFF + (2^256 - 1) also leaves
    // 0x100000000 after the wrap. The two halves of 2^255 with index 7 leave 8, and the last pair
    // adds up to 2^256 - 1, so index 3 leaves 2.
    const Case cases[] = {
        {std::string(64, '0'), 0, std::string(64, '0')},
        // the index carries out of the lowest word into the next
        {std::string(56, '0') + "ffffffff", 1, std::string(64, '0')},
        {std::string(56, '0') + "00000002", 0xFFFFFFFF, ALL_F},  // wraps past 2^256
        {ALL_F, 0xFFFFFFFF, ALL_F},
        {"8000000000000000000000000000000000000000000000000000000000000000", 7,
         "8000000000000000000000000000000000000000000000000000000000000001"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 3,
         "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"},
    };
    for (const Case& c : cases) {
        CConsensusVote vote;
        vote.vinVoter = CTxIn(uint256(c.strCollateral), c.n);
        vote.txHash = uint256(c.strTx);
        vote.nBlockHeight = 77;
        const auto ref = VoteReference(vote);
        EXPECT_EQ(vote.GetHash().ToString(), ref.at("id")) << c.strCollateral << " " << c.n;
        // Height and signature never enter it.
        CConsensusVote other = vote;
        // Two votes of one voter for one transaction at heights 77 and 78 must share an
        // identifier, so it cannot be used to tell them apart.
        other.nBlockHeight = 78;
        other.vchSig = {1, 2, 3};
        EXPECT_EQ(other.GetHash(), vote.GetHash());
    }
}

TEST(SwiftlockWire, VoteBytesAndSignedTextMatchTheWriter)
{
    // The rows vary the length-prefixed fields from empty to 65 signature bytes and 25 script
    // bytes, and include a negative height, whose sign must survive both the payload and the text.
    const struct
    {
        int32_t nHeight;
        std::vector<unsigned char> vchSig;
        std::string strScript;
    } cases[] = {
        {0, {}, ""},
        {1234567, std::vector<unsigned char>(65, 0x1f), "51"},
        {-5, {0xab}, "76a914" + std::string(40, '1') + "88ac"},
    };
    for (const auto& c : cases) {
        CConsensusVote vote;
        // Script and sequence are set away from their defaults, so a writer that drops either one
        // produces different bytes.
        vote.vinVoter = CTxIn(uint256("5a" + std::string(62, '3')), 9, txbuild::S(c.strScript), 17);
        vote.txHash = uint256("c0ffee" + std::string(58, '9'));
        vote.nBlockHeight = c.nHeight;
        vote.vchSig = c.vchSig;
        const auto ref = VoteReference(vote);
        EXPECT_EQ(mixwire::HexOf(vote), ref.at("payload"));
        EXPECT_EQ(vote.SignedText(), ref.at("text"));
        const CConsensusVote back = ReadVote(ref.at("payload"));
        EXPECT_EQ(back.GetHash(), vote.GetHash());
        EXPECT_EQ(back.vchSig, vote.vchSig);
        EXPECT_EQ(back.nBlockHeight, vote.nBlockHeight);
    }
    // A payload cut short is a read error, not a vote.
    const std::string strFull = mixwire::HexOf(CConsensusVote());
    // Two hex digits are one byte, so the stream lacks only the last byte of a default vote.
    CDataStream ss = mnwire::StreamOf(strFull.substr(0, strFull.size() - 2));
    CConsensusVote vote;
    EXPECT_THROW(ss >> vote, std::ios_base::failure);
}

// The message is the serialized transaction with nothing around it, which is why the payload is
// compared with the transaction's own bytes. The fixed time keeps the result independent of the
// clock.
TEST(SwiftlockWire, RequestBytesAreTheTransaction)
{
    CTransaction tx = txbuild::Spend(
        {COutPoint(uint256("ab" + std::string(62, '0')), 2)},
        {CTxOut(123456789, txbuild::PayToKeyHash(txbuild::Key(3))), CTxOut(0, txbuild::S("6a"))},
        1700000123);
    tx.vin[0].scriptSig = txbuild::S("0102");
    const auto ref =
        mnwire::ReferenceOf("mixing/swiftlock_reference.py",
                            "{\"kind\": \"txlreq\", \"tx\": " + mixwire::TxJson(tx) + "}");
    EXPECT_EQ(mixwire::HexOf(tx), ref.at("payload"));
    EXPECT_EQ(tx.GetHash().ToString(), ref.at("txid"));
}

// The masternode list is a global, so it is emptied before and after each test; a voter listed by
// one test would otherwise still be known to the next.
class SwiftlockSignatureTest : public ::testing::Test
{
protected:
    void SetUp() override { masternodeMan.Clear(); }
    void TearDown() override { masternodeMan.Clear(); }

    // Puts an entry straight into the list under its lock, without any announcement. The first
    // public key stays empty and only pubkey2 is real, so a vote that verifies was checked against
    // pubkey2.
    static void List(const CTxIn& vin, const CPubKey& pubkey2)
    {
        CMasternodeEntry entry(CService("127.0.0.1:20000"), vin, CPubKey(), {}, 0, pubkey2, 95605,
                               CScript(), 0);
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }
};

TEST_F(SwiftlockSignatureTest, SignaturesAgreeWithTheReferenceBothWays)
{
    const std::string strSecret = mnwire::SECRET_A;
    const CSecretKey key = keytest::KeyFromHex(strSecret, true);
    CConsensusVote vote;
    vote.vinVoter = CTxIn(uint256("77" + std::string(62, '5')), 1);
    vote.txHash = uint256("12" + std::string(62, 'e'));
    vote.nBlockHeight = 4321;
    // The voter must be listed before any check, because verification finds the key through the
    // vote's input.
    List(vote.vinVoter, key.GetPubKey());

    // The reference's signed vote reads and verifies here.
    const CConsensusVote theirs = ReadVote(VoteReference(vote, strSecret).at("payload"));
    EXPECT_TRUE(theirs.SignatureValid());

    // Ours recovers to the same key there.
    ASSERT_TRUE(vote.Sign(key));
    // The reference recovers the public key from the signature and the signed text, both passed as
    // hex; its first answer line must equal the signer's key.
    const auto vLines = mntest::RunSignerReference(
        {"recover " + EncodeHex(vote.vchSig) + " " + mntest::TextHex(vote.SignedText())});
    const CPubKey pubkey = key.GetPubKey();
    EXPECT_EQ(vLines[0], EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end())));
    EXPECT_TRUE(vote.SignatureValid());

    // Another height, another key, or an unlisted voter fail.
    CConsensusVote moved = vote;
    // The signed text covers the height, so the old signature no longer fits, although the vote's
    // identifier is unchanged.
    moved.nBlockHeight++;
    EXPECT_FALSE(moved.SignatureValid());
    const CSecretKey keyOther = keytest::KeyFromHex(mnwire::SECRET_B, true);
    CConsensusVote forged = vote;
    ASSERT_TRUE(forged.Sign(keyOther));
    // The signature is well formed but belongs to another key, so the vote gets as far as the
    // message check and the log names that failure.
    const std::string strLog = txbuild::LoggedBy([&] { EXPECT_FALSE(forged.SignatureValid()); });
    EXPECT_NE(strLog.find("Verify message failed"), std::string::npos);
    CConsensusVote stranger = vote;
    // The listed input has index 1; index 2 of the same transaction names no listed masternode.
    stranger.vinVoter.prevout.n = 2;
    EXPECT_FALSE(stranger.SignatureValid());
    // Signing with an empty key reports failure through the return value.
    EXPECT_FALSE(CConsensusVote().Sign(CSecretKey()));
}

}  // namespace
