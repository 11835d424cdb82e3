// The context-free transaction checks: validity rules with their messages and scores, lock-time
// finality, signature-operation counts, the input-side helpers, the masternode share, the block
// signature and the address-index keys of scripts.
#include "validation/txcheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/command.h"
#include "txbuild.h"
#include "util/amount.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"

namespace {

using txbuild::Bytes;
using txbuild::Filled;
using txbuild::Key;
using txbuild::LoggedBy;
using txbuild::PayToKey;
using txbuild::PayToKeyHash;
using txbuild::S;

// A fixed non-null id. Inputs that spend it are not coinbase inputs, and the lock fake below
// answers for this id alone.
const uint256 PREV = uint256(uint64_t{0x1234});

// The smallest transaction the checks accept: one non-null input and one output of 5 coins. Tests
// start from a fresh one and change a detail, so a refusal can be traced to that change.
CTransaction Plain()
{
    CTransaction tx;
    tx.nTime = 1500000000;
    tx.vin.emplace_back(PREV, 0, S("51"));
    tx.vout.emplace_back(5 * COIN, S("51"));
    return tx;
}

// Each case edits a fresh valid transaction and compares the result, the logged text to the last
// character, and the score. Rules run in a fixed order, so an edit that breaks two of them pins
// which one reports.
TEST(CheckTransactionTest, EachRuleRefusesWithItsMessageAndScore)
{
    const std::string p = "ERROR: CTransaction::CheckTransaction() : ";
    struct Case
    {
        const char* name;
        std::function<void(CTransaction&)> edit;
        bool fValid;
        std::string message;  // empty: no line at all
        // Points the check adds to the transaction's score, not the total afterwards.
        int nScore;
    };
    // The duplicated input is the one refusal that neither logs nor scores, so a caller sees only
    // false. A null prevout is an error here because a second input stands beside it; alone it
    // would make the transaction a coinbase.
    const std::vector<Case> cases = {
        {"plain", [](CTransaction&) {}, true, "", 0},
        {"no inputs", [](CTransaction& tx) { tx.vin.clear(); }, false, p + "vin empty\n", 10},
        {"no outputs", [](CTransaction& tx) { tx.vout.clear(); }, false, p + "vout empty\n", 10},
        {"too large",
         [](CTransaction& tx) { tx.vout[0].scriptPubKey = Filled(MAX_TX_SIZE + 1, 0x51); }, false,
         p + "size limits failed\n", 100},
        {"empty second output", [](CTransaction& tx) { tx.vout.emplace_back(0, CScript()); }, false,
         p + "txout empty for user transaction\n", 100},
        {"zero value with a script is no empty output",
         [](CTransaction& tx) { tx.vout.emplace_back(0, S("6a")); }, true, "", 0},
        {"negative", [](CTransaction& tx) { tx.vout[0].nValue = -1; }, false,
         p + "txout.nValue negative\n", 100},
        {"at the largest amount", [](CTransaction& tx) { tx.vout[0].nValue = MAX_MONEY; }, true, "",
         0},
        {"above the largest amount", [](CTransaction& tx) { tx.vout[0].nValue = MAX_MONEY + 1; },
         false, p + "txout.nValue too high\n", 100},
        {"sum above the largest amount",
         [](CTransaction& tx) {
             // Each output alone is within the limit; only the running total of MAX_MONEY + 1
             // breaks the rule.
             tx.vout[0].nValue = MAX_MONEY;
             tx.vout.emplace_back(1, S("51"));
         },
         false, p + "txout total out of range\n", 100},
        // Checked per output in order: the negative first output decides.
        {"negative before too high",
         [](CTransaction& tx) {
             tx.vout[0].nValue = -5;
             tx.vout.emplace_back(MAX_MONEY + 1, S("51"));
         },
         false, p + "txout.nValue negative\n", 100},
        {"duplicated input", [](CTransaction& tx) { tx.vin.push_back(tx.vin[0]); }, false, "", 0},
        {"same hash, other index", [](CTransaction& tx) { tx.vin.emplace_back(PREV, 1); }, true, "",
         0},
        {"null prevout beside another input",
         [](CTransaction& tx) { tx.vin.emplace_back(COutPoint()); }, false, p + "prevout is null\n",
         10},
    };
    for (const Case& c : cases) {
        CTransaction tx = Plain();
        c.edit(tx);
        // Starting from 3 shows that the check adds to the score and does not overwrite it: a
        // 10-point refusal ends at 13, a valid transaction stays at 3.
        tx.nDoSScore = 3;
        bool fResult = false;
        // LoggedBy hands back the logged text, so the check's own result leaves the lambda through
        // a captured reference.
        const std::string log = LoggedBy([&] { fResult = CheckTransaction(tx); });
        EXPECT_EQ(fResult, c.fValid) << c.name;
        EXPECT_EQ(log, c.message) << c.name;
        EXPECT_EQ(tx.nDoSScore, 3 + c.nScore) << c.name;
    }
}

TEST(CheckTransactionTest, CoinbaseScriptSizeAndGeneratedEmptyOutputs)
{
    // Both bounds and their neighbours: 2 and 100 bytes are the smallest and largest script a
    // coinbase input may carry, while 1 and 101 are refused with 100 points.
    const struct
    {
        size_t nScript;
        bool fValid;
    } sizes[] = {{1, false}, {2, true}, {100, true}, {101, false}};
    for (const auto& c : sizes) {
        CTransaction coinbase;
        // A null prevout on the only input is what makes this a coinbase; the script bytes matter
        // only by their number.
        coinbase.vin.emplace_back(COutPoint(), Filled(c.nScript, 0x01));
        coinbase.vout.emplace_back(0, CScript());  // a coinbase may pay nothing
        ASSERT_TRUE(coinbase.IsCoinbaseTx());
        bool fResult = true;
        const std::string log = LoggedBy([&] { fResult = CheckTransaction(coinbase); });
        EXPECT_EQ(fResult, c.fValid) << c.nScript;
        EXPECT_EQ(coinbase.nDoSScore, c.fValid ? 0 : 100) << c.nScript;
        if (!c.fValid) {
            EXPECT_EQ(
                log, "ERROR: CTransaction::CheckTransaction() : coinbase script size is invalid\n");
        }
    }

    // A coinstake's first output is the empty marker and passes.
    CTransaction coinstake = Plain();
    // The empty output goes in front, which moves the 5-coin output to index 1. The same empty
    // output behind a paying one is refused in the test above, so the position decides.
    coinstake.vout.insert(coinstake.vout.begin(), CTxOut(0, CScript()));
    ASSERT_TRUE(coinstake.IsCoinstakeTx());
    EXPECT_TRUE(CheckTransaction(coinstake));
}

// A lock below 500000000 is compared with the height, any other with the time. The lock must lie
// strictly below that value: lock 100 is final at height 101 but not at 100.
TEST(LockTimeTest, HeightBelowThresholdTimeFromIt)
{
    struct Case
    {
        uint32_t nLockTime;
        uint32_t nSequence;
        int nHeight;
        int64_t nTime;
        bool fFinal;
    };
    // The last height lock, 499999999, is paired with time 1, so it can pass only by height. The
    // final row has a sequence one below the maximum and a time equal to the lock, so neither the
    // sequence nor the time frees it.
    const std::vector<Case> cases = {
        {0, 0, 1, 1, true},
        {100, 0, 101, 1, true},
        {100, 0, 100, 1, false},
        {100, 0xFFFFFFFF, 100, 1, true},  // every input final
        {499999999, 0, 500000000, 1, true},
        // At the threshold the lock is a time, whatever the height.
        {500000000, 0, 900000000, 500000000, false},
        {500000000, 0, 1, 500000001, true},
        {1600000000, 0, 2000000000, 1599999999, false},
        {1600000000, 0xFFFFFFFE, 1, 1600000000, false},
    };
    for (const Case& c : cases) {
        CTransaction tx = Plain();
        tx.nLockTime = c.nLockTime;
        tx.vin[0].nSequence = c.nSequence;
        EXPECT_EQ(IsLockTimeFinal(tx, c.nHeight, c.nTime), c.fFinal)
            << c.nLockTime << " at " << c.nHeight << "/" << c.nTime;
    }
    // One non-final input among final ones keeps the lock.
    CTransaction tx = Plain();
    // A lock of 10 is not reached at height 5, so the transaction could be final only if both
    // inputs had the maximum sequence. The second has it, the first has 1.
    tx.nLockTime = 10;
    tx.vin.emplace_back(PREV, 7, CScript(), 0xFFFFFFFF);
    tx.vin[0].nSequence = 1;
    EXPECT_FALSE(IsLockTimeFinal(tx, 5, 1));
}

// Builds the map that the input-side helpers search, keyed by the hash of each previous
// transaction. The hash is taken here, so a previous transaction must not change after inputs
// naming it were built, or the lookup misses.
FetchedInputs InputsFor(const CTransaction& tx, const std::vector<CTransaction>& vPrev)
{
    FetchedInputs inputs;
    for (const CTransaction& prev : vPrev)
        inputs[prev.GetHash()] = {CTxIndexRecord(CDiskTxPos(), prev.vout.size()), prev};
    (void)tx;
    return inputs;
}

// Two counts are kept apart: the legacy count reads the scripts as they stand and takes 20 for a
// multisig, while the script-hash count opens the redeem script and takes its real number of keys.
TEST(SigOpCountTest, LegacyAndScriptHashCounts)
{
    const CSecretKey k1 = Key(1), k2 = Key(2), k3 = Key(3);
    const CScript multisig =
        BuildMultisigScript(2, {k1.GetPubKey(), k2.GetPubKey(), k3.GetPubKey()});
    const CScript p2sh = BuildScriptForDestination(CScriptID(multisig));

    CTransaction prev;
    prev.vin.emplace_back(PREV, 0);
    prev.vout.emplace_back(COIN, PayToKeyHash(k1));  // 1
    prev.vout.emplace_back(COIN, multisig);          // 20 quick, 3 accurate
    prev.vout.emplace_back(COIN, p2sh);              // 0 quick

    CTransaction spend;
    spend.vin.emplace_back(prev.GetHash(), 0, S("00"));
    // Spends the script-hash output at index 2. The redeem script has to be the last push, as that
    // is where it is looked for; the two 71-byte fillers only take the place of signatures, since
    // counting verifies nothing.
    spend.vin.emplace_back(prev.GetHash(), 2,
                           CScript()
                               << OP_0 << Bytes(71, 1) << Bytes(71, 2)
                               << std::vector<unsigned char>(multisig.begin(), multisig.end()));
    spend.vout.emplace_back(COIN, PayToKey(k1));  // 1
    spend.vout.emplace_back(COIN, multisig);      // 20

    EXPECT_EQ(CountLegacySigOps(prev), 1u + 20u);
    // The multisig inside the second input is pushed data, not an opcode, so the legacy count does
    // not see it and the total comes from the two outputs.
    EXPECT_EQ(CountLegacySigOps(spend), 1u + 20u);
    // Only the script-hash input counts, with its redeem script read accurately.
    const FetchedInputs inputs = InputsFor(spend, {prev});
    EXPECT_EQ(CountP2SHSigOps(spend, inputs), 3u);

    // A coinbase spends nothing, so its count must be 0 even with an empty map, without a lookup
    // of its null prevout.
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), S("0101"));
    coinbase.vout.emplace_back(1, PayToKey(k1));
    EXPECT_EQ(CountP2SHSigOps(coinbase, FetchedInputs()), 0u);
}

TEST(InputHelpersTest, OutputLookupAndSum)
{
    CTransaction prev = Plain();
    prev.vout.emplace_back(7, S("51"));
    CTransaction spend = Plain();
    spend.vin = {CTxIn(prev.GetHash(), 0), CTxIn(prev.GetHash(), 1)};
    const FetchedInputs inputs = InputsFor(spend, {prev});
    // Comparing addresses shows that the helper returns a reference into the map, not a copy. The
    // map must therefore outlive the result.
    EXPECT_EQ(&GetOutputFor(spend.vin[1], inputs), &inputs.at(prev.GetHash()).second.vout[1]);
    EXPECT_EQ(SumInputValues(spend, inputs), 5 * COIN + 7);

    // The two ways a lookup can miss: a hash that is not in the map, and index 2 of a transaction
    // whose outputs are 0 and 1. Each throws with its own text.
    const struct
    {
        CTxIn input;
        const char* message;
    } missing[] = {
        {CTxIn(PREV, 0), "CTransaction::GetOutputFor() : prevout.hash not found"},
        {CTxIn(prev.GetHash(), 2), "CTransaction::GetOutputFor() : prevout.n out of range"},
    };
    for (const auto& c : missing) {
        try {
            (void)GetOutputFor(c.input, inputs);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), S("0101"));
    coinbase.vout.emplace_back(1, S("51"));
    ASSERT_TRUE(coinbase.IsCoinbaseTx());
    // With an empty map a lookup would throw, so a sum of 0 shows that the coinbase is answered
    // before any lookup.
    EXPECT_EQ(SumInputValues(coinbase, FetchedInputs()), 0);
}

// A fake service that knows one lock, on PREV, with as many votes as the test sets. For another id
// it returns false and leaves the output arguments untouched.
class OneLock : public CMixingServices
{
public:
    int nVotes = 0;
    bool FindTransactionLock(const uint256& txid, int& nVotesRet, int64_t& nTimeout) const override
    {
        if (txid != PREV)
            return false;
        nVotesRet = nVotes;
        nTimeout = 0;
        return true;
    }
};

// A lock counts from 20 votes on: 19 votes give depth 0 and 20 give the configured depth. The row
// with setting 3 shows that the result follows the setting and is not a fixed 10.
TEST(SwiftlockDepthTest, OnlyACompleteLockGivesTheSetting)
{
    OneLock lock;
    // The registry keeps a pointer to this local object, so it has to be taken out again before
    // the test returns.
    g_mixingServices.Install(&lock);
    const struct
    {
        int nVotes;
        int nDepthSetting;
        int nDepth;
    } cases[] = {{-1, 10, 0}, {19, 10, 0}, {20, 10, 10}, {45, 10, 10}, {20, 3, 3}};
    for (const auto& c : cases) {
        lock.nVotes = c.nVotes;
        nSwiftlockDepth = c.nDepthSetting;
        EXPECT_EQ(GetSwiftlockDepth(PREV), c.nDepth) << c.nVotes;
        EXPECT_EQ(GetSwiftlockDepth(uint256(uint64_t{1})), 0);
    }
    // The depth setting is a global and the last row left it at 3, which would carry over into
    // later tests.
    nSwiftlockDepth = 10;
    g_mixingServices.Install(nullptr);
    // Without installed answers there are no locks, and the two lock sporks are on.
    EXPECT_EQ(GetSwiftlockDepth(PREV), 0);
    EXPECT_TRUE(g_sporkServices.Get().SporkIsOn(SPORK_2_SWIFTLOCK));
    EXPECT_TRUE(g_sporkServices.Get().SporkIsOn(SPORK_3_SWIFTLOCK_BLOCK_FILTERING));
    EXPECT_FALSE(g_sporkServices.Get().SporkIsOn(10000));
    uint256 txid;
    EXPECT_FALSE(g_mixingServices.Get().FindLockedInput(COutPoint(PREV, 0), txid));
    EXPECT_FALSE(g_mixingServices.Get().IsMixingBroadcast(PREV));
}

// The division truncates toward zero: 9 * 4 / 5 is 36 / 5 = 7, and -9 gives -7, where rounding
// down would give -8.
TEST(MasternodeShareTest, FourFifthsTruncated)
{
    EXPECT_EQ(MasternodeShareOf(0, 60000000), 48000000);
    EXPECT_EQ(MasternodeShareOf(99999, 9), 7);
    EXPECT_EQ(MasternodeShareOf(1, -9), -7);
}

// Builds an unsigned stake block: a coinbase with an empty output, then a coinstake whose output 0
// is the empty marker and whose output 1 carries the given script. That second output names the
// key that must sign the block.
CBlock StakeBlock(const CScript& stakeScript)
{
    CBlock block;
    block.nTime = 1500000000;
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), S("0101"));
    coinbase.vout.emplace_back(0, CScript());
    CTransaction coinstake = Plain();
    coinstake.vout.insert(coinstake.vout.begin(), CTxOut(0, CScript()));
    coinstake.vout[1].scriptPubKey = stakeScript;
    block.vtx = {coinbase, coinstake};
    // The root is part of the header that gets signed, so it is set after the transactions are in
    // place and before a caller signs.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

TEST(BlockSignatureTest, WorkBlocksUnsignedStakeBlocksSignedByTheStakeKey)
{
    CBlock work = StakeBlock(PayToKey(Key(1)));
    // Without the coinstake this is a work block. Such a block must carry no signature at all: the
    // single byte set below is enough to have it refused.
    work.vtx.resize(1);
    EXPECT_TRUE(VerifyBlockSignature(work));
    work.vchBlockSig = {0x30};
    EXPECT_FALSE(VerifyBlockSignature(work));

    CBlock stake = StakeBlock(PayToKey(Key(1)));
    ASSERT_TRUE(stake.IsStakeBlock());
    EXPECT_FALSE(VerifyBlockSignature(stake));  // no signature
    // The hash is taken while the signature is still empty and must be the same once it is filled
    // in, so the signature is not part of what it signs.
    ASSERT_TRUE(Key(1).Sign(stake.GetHash(), stake.vchBlockSig));
    EXPECT_TRUE(VerifyBlockSignature(stake));
    // The signature covers the header: another time breaks it.
    CBlock moved = stake;
    moved.nTime++;
    EXPECT_FALSE(VerifyBlockSignature(moved));

    CBlock otherKey = stake;
    // Replaces the copied signature with one that is correct for this hash but made by key 2,
    // while the stake output pays key 1.
    ASSERT_TRUE(Key(2).Sign(otherKey.GetHash(), otherKey.vchBlockSig));
    EXPECT_FALSE(VerifyBlockSignature(otherKey));

    // Only a pay-to-key stake output can sign.
    CBlock keyHash = StakeBlock(PayToKeyHash(Key(1)));
    // Signed by the right key, yet refused: the output holds only a hash of the key, not the key
    // to verify with.
    ASSERT_TRUE(Key(1).Sign(keyHash.GetHash(), keyHash.vchBlockSig));
    EXPECT_FALSE(VerifyBlockSignature(keyHash));
}

// RIPEMD-160 of SHA-256 of the bytes, by Python's hashlib, as the index key (byte 0 first).
uint160 ReferenceHash160(const std::vector<unsigned char>& data)
{
    // Computes the expected value outside the program, so the test does not compare the hash code
    // with itself. It needs python3 at this path, with a hashlib that offers ripemd160. The digest
    // is reversed because hex text is read with the highest byte first.
    const std::string cmd = "/usr/bin/python3 -c \"import hashlib,sys; d=bytes.fromhex('" +
                            EncodeHex(data.begin(), data.end()) +
                            "'); print(hashlib.new('ripemd160', "
                            "hashlib.sha256(d).digest()).digest()[::-1].hex())\"";
    bool ok = false;
    const std::string out = testtools::RunCommand(cmd, ok);
    EXPECT_TRUE(ok) << cmd;
    // The first 40 characters are the 20 bytes in hex; the cut drops the newline that print adds.
    uint160 h;
    h.SetHexString(out.substr(0, 40));
    return h;
}

// Fills an item up to 20 bytes with zeros at the end, as the index does with short items. Meant
// for items of at most 20 bytes, because resize would cut a longer one.
uint160 Padded(const std::vector<unsigned char>& item)
{
    std::vector<unsigned char> v(item);
    v.resize(20, 0);
    return uint160(v);
}

// The item sizes mark the limits: a 7-byte push is no key, 8 bytes are padded, 20 are taken as
// they are and 33 are hashed. A script that yields no key is indexed by the hash of all its bytes.
TEST(AddressKeysTest, PushedItemsOrTheWholeScript)
{
    const std::vector<unsigned char> k8 = Bytes(8, 0xab), k20 = Bytes(20, 0x11),
                                     k33 = Bytes(33, 0x02), k7 = Bytes(7, 0x07);
    const CScript p2pkh = PayToKeyHash(Key(3));
    // The key hash follows two opcodes and the length byte, so it fills bytes 3 to 22 of the
    // script.
    const std::vector<unsigned char> keyid(p2pkh.begin() + 3, p2pkh.begin() + 23);
    const CScript noPush = CScript() << OP_DUP << OP_DROP << OP_TRUE;
    const CScript shortPush = CScript() << k7 << OP_CHECKSIG;
    const CScript cutLength = S("4d05");  // PUSHDATA2 with one length byte
    // A push of 10 with 9 bytes left: the walk goes on after the length and finds a push of 8.
    const CScript cutData = ConcatScripts(S("0a08"), Filled(8, 0xcc));
    struct Case
    {
        const char* name;
        CScript script;
        std::vector<uint160> keys;
    };
    const std::vector<Case> cases = {
        {"pay to key hash", p2pkh, {Padded(keyid)}},
        {"8 bytes padded, 33 bytes hashed",
         CScript() << k8 << OP_DROP << k33,
         {Padded(k8), ReferenceHash160(k33)}},
        {"20 bytes unchanged", CScript() << k20, {Padded(k20)}},
        {"no push",
         noPush,
         {ReferenceHash160(std::vector<unsigned char>(noPush.begin(), noPush.end()))}},
        {"a short push is no key",
         shortPush,
         {ReferenceHash160(std::vector<unsigned char>(shortPush.begin(), shortPush.end()))}},
        {"length past the end",
         cutLength,
         {ReferenceHash160(std::vector<unsigned char>(cutLength.begin(), cutLength.end()))}},
        {"data past the end", cutData, {Padded(Bytes(8, 0xcc))}},
    };
    for (const Case& c : cases) {
        // The entry already present must survive in front: the function appends to the vector and
        // does not clear it.
        std::vector<uint160> keys{uint160(uint64_t{99})};
        EXPECT_TRUE(ExtractScriptAddressKeys(c.script, keys)) << c.name;
        // An assertion that ends the test, because the loop below indexes keys by the expected
        // count.
        ASSERT_EQ(keys.size(), c.keys.size() + 1) << c.name;
        EXPECT_EQ(keys[0], uint160(uint64_t{99})) << c.name;
        for (size_t i = 0; i < c.keys.size(); i++)
            EXPECT_EQ(keys[i + 1], c.keys[i]) << c.name << " key " << i;
    }
}

}  // namespace
