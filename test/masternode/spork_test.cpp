// Sporks: the byte form, hash, signed text and signature against the independent writer, the
// lookups and their defaults, the "spork" and "getsporks" handler against a capturing peer, the
// signer key and the broadcast.
#include <gtest/gtest.h>

#include <cstdint>

#include "masternode/spork.h"
#include "mnwire.h"
#include "protocol/protocol_fixture.h"
#include "testonly/testresets.h"
#include "validation/txbuild.h"

namespace {

using mnwire::SECRET_A;
using mnwire::SECRET_B;

class SporkTest : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        ResetSporksForTests();
        keyA = mnwire::MakeTestKey(SECRET_A);
        std::string strError;
        ASSERT_TRUE(sporkManager.SetPublicKeyText(keyA.strPubKeyHex, strError));
        g_sporkServices.Install(&sporkManager);
        pfrom = NewPeer();
        LOCK(cs_main);
        InitNodeChainState(pfrom->id, "peer");
    }
    void TearDown() override
    {
        g_sporkServices.Install(nullptr);
        ResetSporksForTests();
        ProtocolTest::TearDown();
    }

    // The reference's payload of the spork, signed by the secret (none: unsigned).
    static std::map<std::string, std::string> Spork(int nId, int64_t nValue, int64_t nTime,
                                                    const std::string& strSecret = SECRET_A)
    {
        return mnwire::Reference("{\"kind\": \"spork\", \"secret\": \"" + strSecret +
                                 "\", \"id\": " + std::to_string(nId) +
                                 ", \"value\": " + std::to_string(nValue) +
                                 ", \"time\": " + std::to_string(nTime) + "}");
    }

    void Send(const std::string& strCommand, const std::string& strPayloadHex)
    {
        CDataStream ss = mnwire::StreamOf(strPayloadHex);
        HandleSporkMessages(pfrom, strCommand, ss);
    }

    static size_t RelayedCount(CNode* pnode, int nType)
    {
        LOCK(pnode->cs_inventory);
        size_t n = 0;
        for (const CInv& inv : pnode->vInventoryQueue)
            n += inv.type == nType;
        return n;
    }

    mnwire::TestKey keyA;
    CNode* pfrom = nullptr;
};

TEST_F(SporkTest, ByteFormHashTextAndSignatureMatchTheReference)
{
    const auto ref = Spork(10004, 500, 1500000000);
    EXPECT_EQ(ref.at("text"), "100045001500000000");
    CDataStream ss = mnwire::StreamOf(ref.at("payload"));
    CSignedSpork spork;
    ss >> spork;
    EXPECT_EQ(spork.SignedText(), "100045001500000000");
    EXPECT_EQ(spork.GetHash().ToString(), ref.at("hash"));
    EXPECT_TRUE(sporkManager.CheckSignature(spork));
    CDataStream ssOut(SerTypeNetwork, ProtocolVersion);
    ssOut << spork;
    EXPECT_EQ(mnwire::HexOf(ssOut), ref.at("payload"));

    // The hash leaves the signature out; every flipped byte of the payload is refused.
    CSignedSpork unsigned_ = spork;
    unsigned_.vchSig.clear();
    EXPECT_EQ(unsigned_.GetHash(), spork.GetHash());
    const std::vector<unsigned char> vch = DecodeHex(ref.at("payload"));
    for (size_t i = 0; i < vch.size(); i++) {
        std::vector<unsigned char> v = vch;
        v[i] ^= 0x01;
        CDataStream ssFlipped(v.begin(), v.end(), SerTypeNetwork, ProtocolVersion);
        CSignedSpork flipped;
        try {
            ssFlipped >> flipped;
        } catch (const std::ios_base::failure&) {
            continue;  // the length byte now reaches past the end
        }
        EXPECT_FALSE(sporkManager.CheckSignature(flipped)) << "byte " << i;
    }
    // Negative numbers carry their sign in the text.
    EXPECT_EQ(Spork(10001, -1, 5).at("text"), "10001-15");
}

TEST_F(SporkTest, LookupsUseTheTableUntilASporkIsStored)
{
    OverrideClockTime(1700000000);
    EXPECT_TRUE(SporkIsOn(SPORK_2_SWIFTLOCK));
    EXPECT_TRUE(SporkIsOn(SPORK_3_SWIFTLOCK_BLOCK_FILTERING));
    EXPECT_FALSE(SporkIsOn(SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT));
    EXPECT_FALSE(SporkIsOn(10007));
    EXPECT_EQ(SporkValueOf(SPORK_5_MAX_VALUE), 1000);
    EXPECT_EQ(SporkValueOf(10006), 10006);
    // The block checks' seam reads the same store.
    EXPECT_TRUE(g_sporkServices.Get().SporkIsOn(SPORK_3_SWIFTLOCK_BLOCK_FILTERING));

    // A value equal to the current time is off, one second earlier it is on.
    OverrideClockTime(2428537599);
    EXPECT_FALSE(SporkIsOn(SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT));
    OverrideClockTime(2428537600);
    EXPECT_TRUE(SporkIsOn(SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT));

    // No identifier 10003: -1, off, and a log line each time.
    std::string strLog = txbuild::LoggedBy([] { EXPECT_EQ(SporkValueOf(10003), -1); });
    EXPECT_NE(strLog.find("GetSpork::Unknown Spork 10003\n"), std::string::npos) << strLog;
    strLog = txbuild::LoggedBy([] { EXPECT_FALSE(SporkIsOn(10003)); });
    EXPECT_NE(strLog.find("GetSpork::Unknown Spork 10003\n"), std::string::npos) << strLog;
}

TEST_F(SporkTest, HandlerStoresRelaysOrRefusesEachSpork)
{
    OverrideClockTime(1700000000);
    struct Case
    {
        const char* pszName;
        int nId;
        int64_t nValue;
        int64_t nTime;
        std::string strSecret;
        const char* pszLog;  // a line the handler writes, or null
        int nScore;          // the sender's misbehaviour afterwards
        bool fStored;        // the spork is the stored one of its identifier afterwards
    };
    // In order: each case sees what the ones before it stored.
    const Case cases[] = {
        {"new", 10001, -1, 1000, SECRET_A, "spork - new ", 0, true},
        {"bad signature", 10002, 5, 1000, SECRET_B, "spork - invalid signature\n", 100, false},
        {"equal time, other value", 10001, 7, 1000, SECRET_A, nullptr, 0, false},
        {"older", 10001, 7, 999, SECRET_A, nullptr, 0, false},
        {"newer", 10001, 7, 1001, SECRET_A, "spork - new ", 0, true},
        {"identifier outside the table", 10003, 42, 1, SECRET_A, "spork - new ", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        {
            LOCK(cs_main);
            mapNodeChainState[pfrom->id].nMisbehaviourScore = 0;
        }
        {
            LOCK(pfrom->cs_inventory);
            pfrom->vInventoryQueue.clear();
        }
        const auto ref = Spork(c.nId, c.nValue, c.nTime, c.strSecret);
        const std::string strLog = txbuild::LoggedBy([&] { Send("spork", ref.at("payload")); });
        if (c.pszLog)
            EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        else
            EXPECT_EQ(strLog.find("spork - new"), std::string::npos) << strLog;
        EXPECT_EQ(Score(pfrom), c.nScore);
        CSignedSpork stored;
        const bool fHave = sporkManager.StoredSpork(c.nId, stored);
        EXPECT_EQ(fHave && stored.GetHash().ToString() == ref.at("hash"), c.fStored);
        EXPECT_EQ(RelayedCount(pfrom, MSG_SPORK), c.fStored ? 1u : 0u);
        CSignedSpork byHash;
        EXPECT_EQ(sporkManager.FindSporkByHash(uint256(ref.at("hash")), byHash), c.fStored);
    }
    // The store answers the lookups: a stored -1 reads as off, then the newer 7 is the value.
    EXPECT_EQ(SporkValueOf(10001), 7);
    EXPECT_TRUE(SporkIsOn(10001));
    // The replaced spork stays known by its hash; the unknown identifier has its value now.
    CSignedSpork old;
    EXPECT_TRUE(sporkManager.FindSporkByHash(uint256(Spork(10001, -1, 1000).at("hash")), old));
    const std::string strLog = txbuild::LoggedBy([] { EXPECT_EQ(SporkValueOf(10003), 42); });
    EXPECT_EQ(strLog.find("Unknown Spork"), std::string::npos);
    EXPECT_EQ(SporkNameFromId(10003), "Unknown");
}

TEST_F(SporkTest, StoredMinusOneIsOffAndItsValueIsMinusOne)
{
    Send("spork", Spork(10001, -1, 1000).at("payload"));
    EXPECT_FALSE(SporkIsOn(10001));
    EXPECT_EQ(SporkValueOf(10001), -1);
}

TEST_F(SporkTest, LiteModeTruncationAndOtherCommandsStoreNothing)
{
    const std::string strPayload = Spork(10001, 5, 1000).at("payload");
    fLiteMode = true;
    Send("spork", strPayload);
    fLiteMode = false;
    Send("getsporkz", strPayload);
    EXPECT_TRUE(sporkManager.ActiveSporks().empty());
    EXPECT_THROW(Send("spork", strPayload.substr(0, 30)), std::ios_base::failure);
    EXPECT_TRUE(sporkManager.ActiveSporks().empty());
}

TEST_F(SporkTest, GetsporksAnswersEveryStoredSporkInIdentifierOrder)
{
    Send("getsporks", "");
    EXPECT_TRUE(Sent(pfrom).empty());
    const auto second = Spork(10012, 1, 1000);
    const auto first = Spork(10001, 2, 1000);
    Send("spork", second.at("payload"));
    Send("spork", first.at("payload"));
    (void)Sent(pfrom);
    Send("getsporks", "");
    const auto sent = Sent(pfrom);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "spork");
    EXPECT_EQ(EncodeHex(sent[0].second), first.at("payload"));
    EXPECT_EQ(EncodeHex(sent[1].second), second.at("payload"));

    // Inventory of type 6 is answered from the hash store, in the wire form.
    CSignedSpork found;
    EXPECT_FALSE(sporkManager.FindSporkByHash(uint256(Spork(10001, 3, 1000).at("hash")), found));
    ASSERT_TRUE(sporkManager.FindSporkByHash(uint256(second.at("hash")), found));
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << found;
    EXPECT_EQ(mnwire::HexOf(ss), second.at("payload"));
}

TEST_F(SporkTest, SignerKeyMustMatchThePublicKeyAndBroadcastSignsLikeTheReference)
{
    EXPECT_FALSE(sporkManager.BroadcastSpork(10007, 4070908800));
    EXPECT_TRUE(sporkManager.ActiveSporks().empty());
    const mnwire::TestKey keyB = mnwire::MakeTestKey(SECRET_B);
    EXPECT_FALSE(sporkManager.SetPrivKey("not a key"));
    EXPECT_FALSE(sporkManager.SetPrivKey(keyB.strWif));
    ASSERT_TRUE(sporkManager.SetPrivKey(keyA.strWif));

    OverrideClockTime(1700000000);
    ASSERT_TRUE(sporkManager.BroadcastSpork(10007, 4070908800));
    CSignedSpork stored;
    ASSERT_TRUE(sporkManager.StoredSpork(10007, stored));
    EXPECT_EQ(stored.nValue, 4070908800);
    EXPECT_EQ(stored.nTimeSigned, 1700000000);
    // Both sides sign deterministically (RFC 6979), so the signatures are the same bytes.
    EXPECT_EQ(EncodeHex(stored.vchSig), Spork(10007, 4070908800, 1700000000).at("sig"));
    EXPECT_EQ(RelayedCount(pfrom, MSG_SPORK), 1u);
    EXPECT_FALSE(SporkIsOn(10007));
}

TEST_F(SporkTest, PublicKeyTextMustBeAKey)
{
    std::string strError;
    for (const std::string& str :
         {std::string("02"), keyA.strPubKeyHex.substr(0, 64), std::string(66, 'z'),
          "05" + keyA.strPubKeyHex.substr(2), "02" + std::string(64, 'f')}) {
        EXPECT_FALSE(sporkManager.SetPublicKeyText(str, strError)) << str;
    }
    // A refused text left A's key: its sporks still verify.
    CDataStream ss = mnwire::StreamOf(Spork(10004, 500, 1500000000).at("payload"));
    CSignedSpork spork;
    ss >> spork;
    EXPECT_TRUE(sporkManager.CheckSignature(spork));
    // The empty text is the invalid key, as for the payment winners: taken, and nothing
    // verifies against it.
    ASSERT_TRUE(sporkManager.SetPublicKeyText("", strError));
    EXPECT_FALSE(sporkManager.CheckSignature(spork));
    EXPECT_FALSE(sporkManager.SetPrivKey(keyA.strWif));
    EXPECT_TRUE(sporkManager.SetPublicKeyText(DEFAULT_SPORK_PUBKEY, strError));
}

// The lock limit in units from the spork's whole coins, at the edges of the amount range: the
// largest value the product fits, one above it (no limit), and the same below zero.
TEST(SwiftlockValueLimit, ProductsAtTheEdgesOfTheRange)
{
    const struct
    {
        int64_t nMaxCoins;
        int64_t nLimit;
    } cases[] = {
        {1000, 100000000000LL},
        {0, 0},
        {-1, -100000000LL},
        {92233720368LL, 9223372036800000000LL},
        {92233720369LL, INT64_MAX},
        {INT64_MAX, INT64_MAX},
        {-92233720368LL, -9223372036800000000LL},
        {-92233720369LL, INT64_MIN},
        {INT64_MIN, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwiftlockValueLimit(c.nMaxCoins), c.nLimit) << c.nMaxCoins;
}

}  // namespace
