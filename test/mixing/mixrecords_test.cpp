// The mixing records against the independent writer: the queue announcement, the signed joint
// transaction and the relay record, their byte forms both ways, their signed texts and their
// signatures (python3-ecdsa); the queue's signature check and lifetime, the relay's ranks; the
// message texts and the denomination masks.
#include <gtest/gtest.h>

#include <deque>

#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "mixing/veilmixqueue.h"
#include "mixing/veilmixrelay.h"
#include "mixwire.h"
#include "script/standard.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"
#include "validation/txbuild.h"

namespace {

using mixwire::Quoted;

const std::string SECRET_HEX = "4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1";
// The relay test uses this one as the wrong shared key; signatures in this file are made with
// SECRET_HEX.
const std::string OTHER_HEX = "2222222222222222222222222222222222222222222222222222222222222222";

const uint256 HASH_A(
    std::string("0a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff0"));
const uint256 HASH_B(
    std::string("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"));

CSecretKey TestKey(const std::string& strHex = SECRET_HEX)
{
    return keytest::KeyFromHex(strHex, true);
}

template <typename T>
T Read(const std::string& strHex)
{
    // Reading must use up the whole payload: bytes left over fail the test here, and a payload
    // that is too short throws while the record is being read.
    CDataStream ss = mnwire::StreamOf(strHex);
    T value;
    ss >> value;
    EXPECT_TRUE(ss.empty()) << strHex;
    return value;
}

// The ready byte is passed apart from q.ready so that a test can have the reference write a byte
// the class itself would not, such as 2. With fSign the request also carries the key, and the
// answer then holds a signature to compare with or to read.
std::string QueueRequest(const CVeilmixQueue& q, int nReadyByte, bool fSign)
{
    return "{\"kind\": \"vmq\", \"mask\": " + std::to_string(q.nDenom) +
           ", \"vin\": " + mixwire::InJson(q.vin) + ", \"time\": " + std::to_string(q.time) +
           ", \"ready\": " + std::to_string(nReadyByte) +
           (fSign ? ", \"secret\": " + Quoted(SECRET_HEX) : std::string()) + "}";
}

TEST(MixingRecordsTest, QueueBytesTextAndSignatureMatchTheReference)
{
    struct Case
    {
        int32_t nDenom;
        CTxIn vin;
        int64_t time;
        bool ready;
    };
    // Shared by the third case: a sequence of 5 shows whether the input's sequence survives the
    // trip through the bytes, which a default input would not tell.
    CTxIn vinSequenced(HASH_B, 7);
    vinSequenced.nSequence = 5;
    const Case cases[] = {
        {4, CTxIn(HASH_A, 0), 100, true},
        {31, CTxIn(HASH_B, 1), 1700000000, false},
        {-3, vinSequenced, -1, true},  // a negative mask and a sequence that is not final
        {16, CTxIn(HASH_A, 0xFFFFFFFE), 4102444800LL, false},
    };
    const CSecretKey key = TestKey();
    for (const Case& c : cases) {
        CVeilmixQueue queue(c.nDenom, c.vin, c.time, c.ready);
        const auto ref = mixwire::Reference(QueueRequest(queue, c.ready ? 1 : 0, true));
        EXPECT_EQ(queue.SignedText(), ref.at("text"));
        // Sign fills vchSig, so it has to run before the payload is compared. The next check wants
        // identical signature bytes, which holds only while both signers give the same signature
        // for the same key and text.
        ASSERT_TRUE(queue.Sign(&key));
        EXPECT_EQ(EncodeHex(queue.vchSig), ref.at("sig")) << ref.at("text");
        EXPECT_EQ(mixwire::HexOf(queue), ref.at("payload"));
        // Parsed from the reference's bytes and not from our own, so reading is tested against a
        // foreign writer and a mistake made alike in writing and reading cannot cancel out.
        const CVeilmixQueue back = Read<CVeilmixQueue>(ref.at("payload"));
        EXPECT_EQ(back.nDenom, c.nDenom);
        EXPECT_EQ(back.vin, c.vin);
        EXPECT_EQ(back.time, c.time);
        EXPECT_EQ(back.ready, c.ready);
        EXPECT_EQ(back.vchSig, queue.vchSig);
    }
    // The text of the edge case: the input's text followed directly by 4, 100 and 1.
    EXPECT_EQ(CVeilmixQueue(4, CTxIn(HASH_A, 0), 100, true).SignedText(),
              "CTxIn(COutPoint(0a1b2c3d4e, 0), scriptSig=)41001");
}

// Puts a single masternode, HASH_A output 1, into the global list. The list outlives each test, so
// it is cleared before and after; an entry left behind could answer a later test's lookup.
class ListedQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        masternodeMan.Clear();
        // The first key is left empty and the second is TestKey's, so a signature made with
        // SECRET_HEX can only pass against the second one.
        CMasternodeEntry entry(CService("127.0.0.1:20000"), CTxIn(HASH_A, 1), CPubKey(), {}, 0,
                               TestKey().GetPubKey(), 95605, CScript(), 0);
        // The entry is put straight into the manager's vector, past its own methods, so the list's
        // lock has to be held by hand.
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }
    void TearDown() override { masternodeMan.Clear(); }
};

TEST_F(ListedQueueTest, SignatureIsCheckedAgainstTheListedKey)
{
    // Signed by the reference only, with a ready byte of 2: read as ready, checked over "...1".
    CVeilmixQueue signedRecord(8, CTxIn(HASH_A, 1), 1700000000, true);
    const auto ref = mixwire::Reference(QueueRequest(signedRecord, 2, true));
    const CVeilmixQueue received = Read<CVeilmixQueue>(ref.at("payload"));
    EXPECT_TRUE(received.ready);
    EXPECT_EQ(received.SignedText().back(), '1');
    std::string strLog = txbuild::LoggedBy([&] { EXPECT_TRUE(received.CheckSignature()); });
    EXPECT_EQ(strLog, "");
    CService addr;
    ASSERT_TRUE(received.GetAddress(addr));
    EXPECT_EQ(addr.ToString(), "127.0.0.1:20000");

    // One second more changes the signed text from ...1700000000 to ...1700000001 while the
    // signature stays as it was. The input is still listed, so the check gets as far as the
    // signature and logs the failure.
    CVeilmixQueue altered = received;
    altered.time++;
    strLog = txbuild::LoggedBy([&] { EXPECT_FALSE(altered.CheckSignature()); });
    EXPECT_NE(strLog.find("ERROR: CVeilmixQueue::CheckSignature() - Got bad Masternode address "
                          "signature CTxIn(COutPoint(0a1b2c3d4e, 1), scriptSig=) \n\n"),
              std::string::npos)
        << strLog;

    // With an input that is not in the list there is no key to check against: both calls return
    // false and log nothing, which sets this case apart from a bad signature.
    CVeilmixQueue unlisted = received;
    unlisted.vin = CTxIn(HASH_B, 1);
    strLog = txbuild::LoggedBy([&] {
        EXPECT_FALSE(unlisted.CheckSignature());
        EXPECT_FALSE(unlisted.GetAddress(addr));
    });
    EXPECT_EQ(strLog, "");
}

TEST(MixingRecordsTest, QueueLifetimeAndSigningWithoutAKey)
{
    // The limit is 30 past the record's time, inclusive: 1030 - 1000 = 30 is still alive and 31 is
    // not. A time ahead of the clock gives a negative age, 10 - 1000 = -990, and does not count as
    // expired.
    const CVeilmixQueue queue(1, CTxIn(HASH_A, 0), 1000, false);
    EXPECT_FALSE(queue.IsExpired(1030));
    EXPECT_TRUE(queue.IsExpired(1031));
    EXPECT_FALSE(queue.IsExpired(10));  // in the future

    CVeilmixQueue unsigned_ = queue;
    // Recognisable bytes, so that the check below can tell a failed Sign that leaves the old
    // signature alone from one that clears or overwrites it.
    unsigned_.vchSig = {1, 2, 3};
    const std::string strLog = txbuild::LoggedBy([&] {
        EXPECT_FALSE(unsigned_.Sign(nullptr));
        const CSecretKey invalid;
        EXPECT_FALSE(unsigned_.Sign(&invalid));
    });
    EXPECT_EQ(unsigned_.vchSig, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_NE(strLog.find("CVeilmixQueue():Relay - ERROR: Invalid Masternodeprivkey: 'Invalid "
                          "private key.'\n"),
              std::string::npos)
        << strLog;
}

TEST(MixingRecordsTest, BroadcastBytesTextAndSignatureMatchTheReference)
{
    CTransaction tx;
    tx.nTime = 1700000123;
    tx.vin.emplace_back(HASH_A, 3);
    tx.vin.back().scriptSig = txbuild::S("4830450221");
    tx.vout.emplace_back(100001000, txbuild::PayToKeyHash(txbuild::Key(2)));
    tx.vout.emplace_back(10000100, txbuild::PayToKeyHash(txbuild::Key(3)));
    CVeilmixBroadcastTx broadcast;
    broadcast.tx = tx;
    broadcast.vin = CTxIn(HASH_B, 0);
    broadcast.sigTime = 1700000130;
    const auto ref =
        mixwire::Reference("{\"kind\": \"vmtx\", \"tx\": " + mixwire::TxJson(tx) +
                           ", \"vin\": " + mixwire::InJson(broadcast.vin) +
                           ", \"sigtime\": 1700000130, \"secret\": " + Quoted(SECRET_HEX) + "}");
    EXPECT_EQ(tx.GetHash().ToString(), ref.at("txid"));
    // The text is made from the txid and the time handed in, without a record. The masternode
    // input is therefore covered by the payload comparison below and not by the text.
    const std::string strText = CVeilmixBroadcastTx::SignedText(tx.GetHash(), broadcast.sigTime);
    EXPECT_EQ(strText, ref.at("text"));
    std::string strError;
    // The record is signed here through the signer itself; vchSig must be filled before the record
    // is written out, since the signature is part of the payload.
    ASSERT_TRUE(veilmixSigner.SignMessage(strText, strError, broadcast.vchSig, TestKey()));
    EXPECT_EQ(EncodeHex(broadcast.vchSig), ref.at("sig"));
    EXPECT_EQ(mixwire::HexOf(broadcast), ref.at("payload"));
    const CVeilmixBroadcastTx back = Read<CVeilmixBroadcastTx>(ref.at("payload"));
    EXPECT_EQ(back.tx, tx);
    EXPECT_EQ(back.vin, broadcast.vin);
    EXPECT_EQ(back.sigTime, broadcast.sigTime);
}

TEST(MixingRecordsTest, BroadcastMapDropsEntriesAnHourAfterTheyWereStored)
{
    CVeilmixBroadcastMap map;
    CVeilmixBroadcastTx broadcast;
    EXPECT_TRUE(map.Insert(HASH_A, broadcast, 1000));
    EXPECT_FALSE(map.Insert(HASH_A, broadcast, 2000));  // the first stays, with its time
    EXPECT_TRUE(map.Insert(HASH_B, broadcast, 2000));
    // HASH_A is now exactly one lifetime old and stays; one second later it goes. Had the refused
    // second insert moved its time to 2000, it would outlive both calls. HASH_B, stored at 2000,
    // is then 999 seconds short of the limit.
    map.Expire(1000 + VEILMIX_BROADCAST_LIFETIME);
    EXPECT_TRUE(map.Contains(HASH_A));
    map.Expire(1001 + VEILMIX_BROADCAST_LIFETIME);
    EXPECT_FALSE(map.Contains(HASH_A));
    EXPECT_TRUE(map.Contains(HASH_B));
    EXPECT_EQ(map.Size(), 1u);
}

TEST(MixingRecordsTest, RelayBytesTextsAndSharedKeySignature)
{
    // The relay is signed and verified with a shared key given as WIF text and not as a key
    // object, which is why a malformed string is one of the cases below.
    const std::string strKeyA = mnwire::MakeTestKey(SECRET_HEX).strWif;
    const std::string strKeyB = mnwire::MakeTestKey(OTHER_HEX).strWif;
    CTxIn in(HASH_B, 2);
    in.nSequence = 9;
    const CVeilMixRelay relay0(CTxIn(HASH_A, 1), {0xaa, 0xbb}, 123456, 2, in,
                               CTxOut(150000000, txbuild::PayToKeyHash(txbuild::Key(4))));
    CVeilMixRelay relay = relay0;
    // A failed ASSERT inside the lambda leaves only the lambda, so the comparisons below would
    // still run and fail as well.
    std::string strLog = txbuild::LoggedBy([&] { ASSERT_TRUE(relay.Sign(strKeyA)); });
    EXPECT_EQ(strLog, "");
    const auto ref = mixwire::Reference(
        "{\"kind\": \"vmr\", \"vin\": " + mixwire::InJson(relay.vin) +
        ", \"sig\": \"aabb\", \"height\": 123456, \"type\": 2, \"in\": " + mixwire::InJson(in) +
        ", \"out\": " + mixwire::OutJson(relay.out) + ", \"secret\": " + Quoted(SECRET_HEX) + "}");
    EXPECT_EQ(relay.ToString(), ref.at("text"));
    EXPECT_EQ(relay.SignedText(), ref.at("signed"));
    EXPECT_EQ(EncodeHex(relay.vchSig2), ref.at("sig"));
    EXPECT_EQ(mixwire::HexOf(relay), ref.at("payload"));
    const CVeilMixRelay back = Read<CVeilMixRelay>(ref.at("payload"));
    EXPECT_EQ(back.in, in);
    EXPECT_EQ(back.out, relay.out);
    EXPECT_EQ(back.vchSig2, relay.vchSig2);

    // This record came from the reference's payload, so a signature read from foreign bytes is
    // what gets verified.
    EXPECT_TRUE(back.VerifyMessage(strKeyA));
    // Two different failures share one log: a well-formed key that does not match, and text that
    // is no key at all. Each has its own message, so both are searched for.
    strLog = txbuild::LoggedBy([&] {
        EXPECT_FALSE(back.VerifyMessage(strKeyB));
        EXPECT_FALSE(back.VerifyMessage("not a key"));
    });
    EXPECT_NE(strLog.find("CVeilMixRelay()::VerifyMessage - Verify message failed\n"),
              std::string::npos);
    EXPECT_NE(strLog.find("CVeilMixRelay()::VerifyMessage - ERROR: Invalid shared key: 'Invalid "
                          "private key.'\n"),
              std::string::npos)
        << strLog;
    // The default record: null input and output.
    const CVeilMixRelay empty;
    EXPECT_TRUE(empty.vin.prevout.IsNull());
    EXPECT_EQ(empty.out.nValue, -1);
}

TEST(MixingRecordsTest, RelayRanksAreTwoDistinctRanksUpToTwenty)
{
    int nFirst = 0;
    int nSecond = 0;
    // A random source that fails the test when called: with fewer than two masternodes the
    // function must return false before it draws anything.
    const auto never = [](uint32_t) -> uint32_t {
        ADD_FAILURE() << "drawn without two masternodes";
        return 0;
    };
    for (int nEnabled : {-1, 0, 1})
        EXPECT_FALSE(DrawRelayRanks(nEnabled, never, nFirst, nSecond)) << nEnabled;
    // Every pair of draws the source can give, for 2, 5 and 400 enabled masternodes.
    for (int nEnabled : {2, 5, 400}) {
        // Ranks stop at 20, so 400 enabled masternodes behave like 20. The second draw has one
        // value fewer, as the first rank is taken: n = 2 gives 2 pairs, 5 gives 20 and 20 gives
        // 380.
        const uint32_t n = static_cast<uint32_t>(std::min(nEnabled, 20));
        for (uint32_t a = 0; a < n; a++) {
            for (uint32_t b = 0; b + 1 < n; b++) {
                std::deque<uint32_t> draws{a, b};
                const auto source = [&](uint32_t nBelow) {
                    // Two draws left means this is the first call, which must ask for n values;
                    // the second must ask for n - 1. The size has to be looked at before the pop.
                    EXPECT_EQ(nBelow, draws.size() == 2 ? n : n - 1);
                    const uint32_t v = draws.front();
                    draws.pop_front();
                    return v;
                };
                ASSERT_TRUE(DrawRelayRanks(nEnabled, source, nFirst, nSecond));
                // Equal draws must still give different ranks: a = 0 and b = 0 is among the pairs
                // tried.
                EXPECT_NE(nFirst, nSecond);
                EXPECT_GE(std::min(nFirst, nSecond), 1);
                EXPECT_LE(std::max(nFirst, nSecond), static_cast<int>(n));
            }
        }
    }
}

TEST(MixingRecordsTest, MessageTexts)
{
    // A code without a text gives an empty string and no error; 22 and -1 stand for numbers that
    // have no message.
    const std::pair<int32_t, const char*> cases[] = {
        {MIX_ERR_INPUT_ALREADY_PRESENT, "Already have that input."},
        {MIX_ERR_NO_MATCHING_DENOMINATION, "No matching denominations found for mixing."},
        {MIX_ERR_BAD_COLLATERAL, "Collateral not valid."},
        {MIX_ERR_OVER_MAXIMUM, "Value more than Veilmix pool maximum allows."},
        {MIX_ERR_BAD_VERSION, "Incompatible version."},
        {MIX_MSG_NONE, ""},
        {MIX_MSG_SUCCESS, "Transaction created successfully."},
        {MIX_MSG_ENTRIES_ADDED, "Your entries added successfully."},
        {22, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageText(c.first), c.second) << c.first;
}

// Draws taken from a list, in order.
class ScriptedContext : public CVeilmixContext
{
public:
    std::deque<uint32_t> draws;
    uint32_t RandomBelow(uint32_t n) override
    {
        // A draw beyond the list fails the test and yields 0, so that front() is not called on an
        // empty deque. The remainder below keeps a scripted value under n, as a caller expects.
        EXPECT_FALSE(draws.empty());
        const uint32_t v = draws.empty() ? 0 : draws.front();
        if (!draws.empty())
            draws.pop_front();
        return v % n;
    }
};

TEST(MixingRecordsTest, DenominationMasksAndTexts)
{
    ScriptedContext context;
    const auto outs = [](std::initializer_list<int64_t> values) {
        std::vector<CTxOut> v;
        for (int64_t n : values)
            v.emplace_back(n, CScript());
        return v;
    };
    // The masks run from 1 for the largest denomination to 16 for the smallest, so these two
    // outputs give 1 + 16 = 17.
    EXPECT_EQ(DenominationBits(outs({100001000000LL, 10000100}), false, context), 17);
    // One output that is no denomination, here 500000000, makes the whole result 0 and not just
    // its own part.
    EXPECT_EQ(DenominationBits(outs({100001000000LL, 10000100, 500000000}), false, context), 0);
    EXPECT_EQ(DenominationBits({}, false, context), 0);
    // A denomination that occurs twice sets its bit once: 8 for the pair and 4 for the larger
    // output make 12.
    EXPECT_EQ(DenominationBits(outs({100001000, 100001000, 1000010000}), false, context), 12);
    // One flip per denomination in list order; the first found one that comes up wins.
    context.draws = {1, 1, 0, 1};
    // Traced: the flips for 1000 and 100 come up but neither is among the outputs, the flip for 10
    // is 0, and the one for 1 comes up, giving 8. The fifth denomination is not flipped for, so
    // four draws are used up exactly.
    EXPECT_EQ(DenominationBits(outs({100001000, 1000010000}), true, context), 8);
    EXPECT_TRUE(context.draws.empty());
    // When every flip loses, no denomination is chosen and the mask is 0, although both outputs
    // are valid.
    context.draws = {0, 0, 0, 0, 0};
    EXPECT_EQ(DenominationBits(outs({100001000, 1000010000}), true, context), 0);

    EXPECT_EQ(DenominationText(0), "");
    EXPECT_EQ(DenominationText(10), "100+1");
    EXPECT_EQ(DenominationText(31), "1000+100+10+1+0.1");
    // Bits above 16 belong to no denomination and add nothing to the text, so 97 reads the same as
    // 1.
    EXPECT_EQ(DenominationText(32 | 64 | 1), "1000");
}

}  // namespace
