// Transaction parts and transactions: byte forms and ids against an independent reference
// (test/support/txvectors.py), order, equality, texts, dust and the value range.
#include "primitives/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/streamhelpers.h"
#include "support/txvectors.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/strencodings.h"

namespace {

using streamhelpers::FromHex;
using streamhelpers::ThroughFile;
using streamhelpers::ToHex;

// The text is written most significant byte first, while the value holds its bytes the other way
// round. Hex compared with serialized output therefore appears reversed.
uint256 Hash(const std::string& hex)
{
    uint256 h;
    h.SetHexString(hex);
    return h;
}

// Takes script code byte for byte, without a push prefix, so cut-off scripts such as 76a914 can be
// used as plain field contents.
CScript S(const std::string& hex)
{
    const std::vector<unsigned char> b = DecodeHex(hex);
    return CScript(b.data(), b.data() + b.size());
}

TEST(TransactionReferenceTest, BytesAndIdsMatchTheIndependentReference)
{
    // Hashing takes the version the peers speak.
    EXPECT_EQ(ProtocolVersion, 95605);
    const txvectors::Vectors& ref = txvectors::Reference();
    // Guards against passing on an empty or shortened reference, in which case the loop below
    // would check little or nothing.
    ASSERT_GE(ref.txOrder.size(), 10u);
    for (const std::string& name : ref.txOrder) {
        const txvectors::TxRecord& rec = ref.txs.at(name);
        const CTransaction& tx = rec.tx;
        // The byte form is the same for every stream type.
        EXPECT_EQ(ToHex(tx, SerTypeNetwork), rec.serializedHex) << name;
        // The disk form is written with the client version instead of the protocol version, so
        // this also shows that the version number leaves the bytes alone.
        EXPECT_EQ(ToHex(tx, SerTypeDisk, CLIENT_VERSION), rec.serializedHex) << name;
        EXPECT_EQ(ToHex(tx, SerTypeHash), rec.serializedHex) << name;
        // SerializedSize counts bytes and the reference holds two hex digits for each.
        EXPECT_EQ(tx.SerializedSize() * 2, rec.serializedHex.size()) << name;
        EXPECT_EQ(tx.GetHash().ToString(), rec.txidHex) << name;
        // Hashing the serialized form directly must give the same id as GetHash, which ties the id
        // to exactly these bytes.
        EXPECT_EQ(HashSerialized(tx, SerTypeHash, ProtocolVersion).ToString(), rec.txidHex);

        // Reading the reference bytes gives the same fields back, whole.
        size_t leftover = 1;
        const CTransaction back =
            FromHex<CTransaction>(rec.serializedHex, SerTypeNetwork, &leftover);
        EXPECT_EQ(leftover, 0u) << name;
        EXPECT_TRUE(back == tx) << name;
        EXPECT_EQ(back.GetHash(), tx.GetHash()) << name;

        std::string fileHex;
        const CTransaction fromFile = ThroughFile(tx, SerTypeDisk, &fileHex);
        EXPECT_EQ(fileHex, rec.serializedHex) << name;
        EXPECT_TRUE(fromFile == tx) << name;
    }
    // A transaction without inputs and outputs is 14 bytes.
    EXPECT_EQ(ref.txs.at("empty").serializedHex.size(), 28u);
    // Four bytes each for version, time and lock time, plus one zero count byte each for inputs
    // and outputs: 12 + 2 = 14.
    EXPECT_EQ(ref.txs.at("empty").tx.SerializedSize(), 14u);
}

TEST(TransactionReferenceTest, TruncatedBytesThrow)
{
    const std::string& hex = txvectors::Reference().txs.at("rand1").serializedHex;
    // The cuts are in hex digits, so 2 leaves one byte and 20 leaves ten. The last cut drops only
    // the final byte, which must fail as surely as the others. The size_t{...} forms give all list
    // elements one type, as the loop's braced list requires.
    for (size_t cut : {size_t{2}, size_t{20}, hex.size() / 2, hex.size() - 2}) {
        EXPECT_THROW(FromHex<CTransaction>(hex.substr(0, cut), SerTypeNetwork),
                     std::ios_base::failure)
            << cut;
    }
}

TEST(OutPointTest, NullFormOrderAndTexts)
{
    // Null means a zero hash together with index 0xFFFFFFFF. The two checks below each change one
    // of the pair and lose the null state.
    EXPECT_TRUE(COutPoint().IsNull());
    EXPECT_EQ(COutPoint().n, 0xFFFFFFFFu);
    EXPECT_FALSE(COutPoint(uint256(), 0).IsNull());
    EXPECT_FALSE(COutPoint(uint256(1), 0xFFFFFFFF).IsNull());
    COutPoint p(uint256(5), 3);
    p.SetNull();
    EXPECT_TRUE(p.IsNull());

    // low differs from zero in its first stored byte and high in its last. A comparison running
    // from the first stored byte would put high before low, so this pair tells numeric order from
    // byte order.
    const uint256 low = Hash("00000000000000000000000000000000000000000000000000000000000000ff");
    const uint256 high = Hash("0100000000000000000000000000000000000000000000000000000000000000");
    // Ordered as numbers (the last stored byte is the most significant), then by index.
    const COutPoint ordered[] = {COutPoint(low, 0), COutPoint(low, 1), COutPoint(low, 0xFFFFFFFE),
                                 COutPoint(low, 0xFFFFFFFF), COutPoint(high, 0)};
    // Each neighbouring pair is compared in both directions, since a strict order must hold one
    // way and fail the other.
    for (size_t i = 0; i + 1 < sizeof(ordered) / sizeof(ordered[0]); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
        EXPECT_TRUE(ordered[i] != ordered[i + 1]);
    }
    EXPECT_TRUE(COutPoint(low, 4) == COutPoint(low, 4));

    // The text counts down, so the stored bytes count up from 00 to 1f and a reversed hash would
    // show at once. The long text keeps all 64 digits while ToString cuts to ten, and the index
    // 0x01020304 is written little-endian as 04030201.
    const uint256 h = Hash("1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
    EXPECT_EQ(COutPoint(h, 7).ToString(), "COutPoint(1f1e1d1c1b, 7)");
    EXPECT_EQ(COutPoint(h, 4294967295u).ToShortString(),
              "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100-4294967295");
    // 32 hash bytes as held, then the index.
    EXPECT_EQ(ToHex(COutPoint(h, 0x01020304), SerTypeNetwork),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f04030201");
}

TEST(TxInTest, TextsAndEquality)
{
    const uint256 h = Hash("aa000000000000000000000000000000000000000000000000000000000000bb");
    // A null prevout prints the script as raw hex behind "coinbase"; otherwise the script's own
    // text is used, cut to 24 characters. The 72-byte push would give 144 digits and ends after
    // 30450221 and sixteen f. nSequence appears only when it is not the final default.
    const struct
    {
        CTxIn in;
        std::string text;
    } cases[] = {
        {CTxIn(COutPoint(), S("030a0b0c")),
         "CTxIn(COutPoint(0000000000, 4294967295), coinbase 030a0b0c)"},
        {CTxIn(COutPoint(), S(""), 0),
         "CTxIn(COutPoint(0000000000, 4294967295), coinbase , nSequence=0)"},
        {CTxIn(h, 1, S("51"), 0), "CTxIn(COutPoint(aa00000000, 1), scriptSig=1, nSequence=0)"},
        {CTxIn(h, 2, S("4830450221" + std::string(140, 'f'))),
         "CTxIn(COutPoint(aa00000000, 2), scriptSig=30450221ffffffffffffffff)"},
        {CTxIn(h, 3, S("76a9"), 5),
         "CTxIn(COutPoint(aa00000000, 3), scriptSig=OP_DUP OP_HASH160, nSequence=5)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.in.ToString(), c.text);
    }

    CTxIn a(h, 1, S("51"), 9);
    EXPECT_FALSE(a.HasFinalSequence());
    EXPECT_TRUE(CTxIn().HasFinalSequence());
    EXPECT_TRUE(CTxIn().prevout.IsNull());
    CTxIn b = a;
    b.spentScriptPubKey = S("76a9");
    EXPECT_TRUE(a == b) << "the in-memory script is never compared";
    b.nSequence = 8;
    EXPECT_FALSE(a == b);
    // b is reset from a before each change, so every failed comparison below comes from one field
    // alone.
    b = a;
    b.scriptSig = S("52");
    EXPECT_FALSE(a == b);
    b = a;
    b.prevout.n = 2;
    EXPECT_FALSE(a == b);

    // The in-memory script is neither written nor read.
    CTxIn withSpent = a;
    withSpent.spentScriptPubKey = S("76a914");
    EXPECT_EQ(ToHex(withSpent, SerTypeNetwork), ToHex(a, SerTypeNetwork));
    const CTxIn read = FromHex<CTxIn>(ToHex(withSpent, SerTypeDisk), SerTypeDisk);
    // The reader gets no bytes for this field, so it stays empty, and the inputs still compare
    // equal because equality ignores it.
    EXPECT_TRUE(read.spentScriptPubKey.empty());
    EXPECT_TRUE(read == a);
}

TEST(TxOutTest, FormsTextsAndInMemoryRounds)
{
    const CTxOut null;
    EXPECT_EQ(null.nValue, -1);
    EXPECT_EQ(null.nMixingRounds, -10);
    EXPECT_TRUE(null.scriptPubKey.empty());
    // The value -1 is eight ff bytes in two's complement, and the 00 after it is the length of the
    // empty script.
    EXPECT_EQ(ToHex(null, SerTypeNetwork), "ffffffffffffffff00");
    EXPECT_EQ(CTxOut(5, S("51")).nMixingRounds, -10);

    // Empty needs both a zero value and an empty script. It differs from the null state above,
    // whose value is -1.
    EXPECT_EQ(CTxOut(0, CScript()).ToString(), "CTxOut(empty)");
    EXPECT_TRUE(CTxOut(0, CScript()).IsEmpty());
    EXPECT_FALSE(CTxOut(0, S("51")).IsEmpty());
    EXPECT_EQ(CTxOut(0, S("51")).ToString(), "CTxOut(nValue=0.00, scriptPubKey=1)");
    // Amounts are shown in units of 100000000, so 150000000 is 1.50. At least two decimals are
    // kept, and more only when the value has them, as in -1.23456789.
    EXPECT_EQ(CTxOut(150000000, S("76a9ac")).ToString(),
              "CTxOut(nValue=1.50, scriptPubKey=OP_DUP OP_HASH160 OP_CHECKSIG)");
    EXPECT_EQ(CTxOut(-123456789, S("")).ToString(), "CTxOut(nValue=-1.23456789, scriptPubKey=)");

    CTxOut rounds(7, S("51"));
    rounds.nMixingRounds = 3;
    CTxOut copy = rounds;
    EXPECT_EQ(copy.nMixingRounds, 3);
    EXPECT_TRUE(copy == rounds);
    copy.nMixingRounds = 4;
    EXPECT_FALSE(copy == rounds) << "rounds take part in output equality";
    // Eight little-endian value bytes, the script length 01 and the script 51. The rounds are not
    // written, so the output read back below has -10 again and would not compare equal to this
    // one.
    EXPECT_EQ(ToHex(rounds, SerTypeNetwork), "07000000000000000151");
    const CTxOut read = FromHex<CTxOut>(ToHex(rounds, SerTypeNetwork), SerTypeNetwork);
    EXPECT_EQ(read.nMixingRounds, -10);
    EXPECT_EQ(read.nValue, 7);

    rounds.SetNull();
    EXPECT_EQ(rounds.nValue, -1);
    EXPECT_EQ(rounds.nMixingRounds, -10);
    EXPECT_TRUE(rounds.scriptPubKey.empty());
}

TEST(TxOutTest, DustThreshold)
{
    const CScript p2pkh = S("76a914" + std::string(40, '1') + "88ac");
    const CScript big = S("4d0001" + std::string(512, '2'));  // 259 bytes, 3-byte length
    // Each threshold here is 300 * (size + 148), with size being the serialized output. For the
    // 25-byte key hash script that is 8 + 1 + 25 = 34, and 300 * 182 = 54600. The rows stand one
    // unit below and exactly on the limit, because dust means strictly less. Zero and negative
    // values count as dust too.
    const struct
    {
        int64_t value;
        CScript script;
        bool dust;
    } cases[] = {
        {54599, p2pkh, true},
        {54600, p2pkh, false},
        {0, p2pkh, true},
        {-1, p2pkh, true},
        {100000000, p2pkh, false},
        // size 8 + 1 = 9: divisor 471
        {47099, CScript(), true},
        {47100, CScript(), false},
        // size 8 + 3 + 259 = 270: divisor 1254
        {125399, big, true},
        {125400, big, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTxOut(c.value, c.script).IsDustOutput(), c.dust) << c.value;
    }
}

// The scripts stay empty because GetValueOut looks only at the amounts.
CTransaction TxWithOutputs(std::vector<int64_t> values)
{
    CTransaction tx;
    for (int64_t v : values) {
        tx.vout.emplace_back(v, CScript());
    }
    return tx;
}

TEST(TransactionTest, ValueOutRange)
{
    // The upper limit is inclusive, both for one output and for the sum: maxMoney alone and
    // maxMoney - 1 plus 1 are accepted.
    const int64_t maxMoney = 8400000000000000LL;
    EXPECT_EQ(TxWithOutputs({}).GetValueOut(), 0);
    EXPECT_EQ(TxWithOutputs({maxMoney}).GetValueOut(), maxMoney);
    EXPECT_EQ(TxWithOutputs({1, 2, 3}).GetValueOut(), 6);
    EXPECT_EQ(TxWithOutputs({maxMoney - 1, 1}).GetValueOut(), maxMoney);
    // Each amount and the total are checked separately. {5, -1} adds up to a valid 4 but fails on
    // the negative amount, while {maxMoney, 1} has two valid amounts and fails on the sum.
    for (const auto& values : std::vector<std::vector<int64_t>>{
             {-1}, {maxMoney, maxMoney}, {maxMoney + 1}, {maxMoney, 1}, {5, -1}}) {
        try {
            (void)TxWithOutputs(values).GetValueOut();
            ADD_FAILURE() << values.size();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "CTransaction::GetValueOut(): value out of range");
        }
    }
}

TEST(TransactionTest, ShapesOfCoinbaseAndCoinstake)
{
    const COutPoint real(uint256(9), 0);
    // Builds a transaction from prevouts and outputs alone, the two parts that decide the shape;
    // the inputs keep their default script and sequence.
    auto make = [](std::vector<COutPoint> ins, std::vector<CTxOut> outs) {
        CTransaction tx;
        for (const COutPoint& p : ins) {
            tx.vin.emplace_back(p);
        }
        tx.vout = outs;
        return tx;
    };
    const CTxOut pay(100, CScript() << OP_TRUE);
    const CTxOut empty(0, CScript());
    // A coinbase has exactly one input, with a null prevout, and at least one output. A coinstake
    // has a non-null first prevout and two or more outputs, the first of them empty. The first
    // prevout keeps the shapes apart, so the row with a null prevout and outputs {empty, pay} is a
    // coinbase only.
    const struct
    {
        CTransaction tx;
        bool coinbase;
        bool coinstake;
        const char* what;
    } cases[] = {
        {make({COutPoint()}, {pay}), true, false, "coinbase"},
        {make({COutPoint()}, {}), false, false, "null prevout, no outputs"},
        {make({COutPoint(), real}, {pay}), false, false, "two inputs"},
        {make({real}, {empty, pay}), false, true, "coinstake"},
        {make({COutPoint()}, {empty, pay}), true, false, "null first prevout"},
        {make({real}, {pay, empty}), false, false, "first output not empty"},
        {make({real}, {empty}), false, false, "one output"},
        {make({}, {empty, pay}), false, false, "no inputs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tx.IsCoinbaseTx(), c.coinbase) << c.what;
        EXPECT_EQ(c.tx.IsCoinstakeTx(), c.coinstake) << c.what;
    }
}

TEST(TransactionTest, DefaultsCopiesEqualityAndText)
{
    CTransaction tx;
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_EQ(tx.nDoSScore, 0);
    EXPECT_TRUE(tx.IsEmpty());
    // A fresh transaction already carries a time, and only a lower bound is checked for it. A
    // fixed time is set below so that the printed text can be compared exactly.
    EXPECT_GT(tx.nTime, 1500000000u);

    tx.nTime = 1497960000;
    tx.vin.emplace_back(COutPoint(), S("030a0b0c"));
    tx.vout.emplace_back(150000000, S("51"));
    tx.nDoSScore = 20;
    tx.vin[0].spentScriptPubKey = S("52");
    // Copying keeps the score and the spent script, unlike the round trip through a stream further
    // down, which loses both.
    CTransaction copy = tx;
    EXPECT_EQ(copy.nDoSScore, 20);
    EXPECT_EQ(copy.vin[0].spentScriptPubKey, S("52"));
    EXPECT_TRUE(copy == tx);
    copy.nDoSScore = 0;
    EXPECT_TRUE(copy == tx) << "the score is not part of equality";
    copy.nTime += 1;
    EXPECT_FALSE(copy == tx);

    // The score is never written or read.
    const CTransaction read = FromHex<CTransaction>(ToHex(tx, SerTypeDisk), SerTypeDisk);
    EXPECT_EQ(read.nDoSScore, 0);
    EXPECT_TRUE(read.vin[0].spentScriptPubKey.empty());

    // The leading word follows the shape: one null input and one output print as "Coinbase".
    // Inputs come before outputs, one to a line and indented, and the last line ends in a newline
    // too.
    EXPECT_EQ(tx.ToString(),
              "Coinbase(hash=" + tx.GetHash().ToString() +
                  ", nTime=1497960000, ver=1, vin.size=1, vout.size=1, nLockTime=0)\n"
                  "    CTxIn(COutPoint(0000000000, 4294967295), coinbase 030a0b0c)\n"
                  "    CTxOut(nValue=1.50, scriptPubKey=1)\n");

    tx.SetNull();
    EXPECT_TRUE(tx.IsEmpty());
    EXPECT_EQ(tx.nDoSScore, 0);
    // With its input gone the transaction is no longer a coinbase and takes the general name. Only
    // the first 13 characters are compared, which leaves out the hash and the other fields.
    EXPECT_EQ(tx.ToString().substr(0, 13), "CTransaction(");
}

}  // namespace
