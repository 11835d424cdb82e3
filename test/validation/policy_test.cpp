// Relay policy: the reason each non-standard shape gets, the narration forms, the input rules
// (with the script-hash case that passes one input and leaves the next to be examined), the
// priority formula and the minimum fees.
#include "validation/policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "txbuild.h"
#include "util/amount.h"
#include "util/time.h"
#include "util/timedata.h"

namespace {

using txbuild::Bytes;
using txbuild::Filled;
using txbuild::Key;
using txbuild::PayToKeyHash;
using txbuild::S;

// No transaction with this hash is built. That does not matter to CheckRelayPolicy, which is
// handed only the spending transaction and so judges its shape without the outputs it spends.
const uint256 PREV = uint256(uint64_t{0xabcdef});
// Serves both as the fixed clock and as the time of the standard transaction, so the cases can
// write their time limits as plain offsets from it.
constexpr int64_t NOW = 1600000000;

// The baseline that every case edits: one input whose script pushes 71 and 33 filler bytes, the
// sizes of a signature and a compressed key, and one key-hash payment. It has to pass the policy
// unedited, otherwise a case could be refused for something other than its own edit.
CTransaction Standard()
{
    CTransaction tx;
    tx.nTime = NOW;
    tx.vin.emplace_back(PREV, 0, CScript() << Bytes(71, 0x30) << Bytes(33, 0x02));
    tx.vout.emplace_back(COIN, PayToKeyHash(Key(1)));
    return tx;
}

// A 33-byte push with a chosen first byte. Headers 2 and 3 are those of compressed public keys;
// the narration cases use 4 at the same length to show that the header is examined as well as the
// size.
std::vector<unsigned char> EphemeralKey(unsigned char header)
{
    std::vector<unsigned char> key = Bytes(33, 0x44);
    key[0] = header;
    return key;
}

const std::vector<unsigned char> NP{'n', 'p'};

TEST(RelayPolicyTest, EachShapeGetsItsReason)
{
    // The clock is fixed and the peer offset zeroed because the time cases sit one second apart:
    // NOW + 16200 passes and NOW + 16201 is too new. With a running clock that edge would move.
    OverrideClockTime(NOW);
    SetPeerTimeOffset(0);
    struct Case
    {
        const char* name;
        std::function<void(CTransaction&)> edit;
        const char* reason;  // null: standard
    };
    // The hex scripts are forms the push operator would not produce. 4c05aabb announces five bytes
    // but holds two, so it cannot be parsed as pushes; 4c0101 spends OP_PUSHDATA1 on a single byte
    // that a direct push could carry, so it is push-only yet not canonical. The case with 0x50
    // passes because the push-only rule counts that opcode among the pushes.
    const std::vector<Case> cases = {
        {"standard", [](CTransaction&) {}, nullptr},
        {"version 2", [](CTransaction& tx) { tx.nVersion = 2; }, "version"},
        {"locked to a far height",
         [](CTransaction& tx) {
             // Below 500,000,000 a lock time is a block height, and this one is far away. It binds
             // only while some input is not final, hence the zero sequence; the next case keeps
             // the same lock time with final inputs and passes.
             tx.nLockTime = 400000000;
             tx.vin[0].nSequence = 0;
         },
         "non-final"},
        {"locked but every input final", [](CTransaction& tx) { tx.nLockTime = 400000000; },
         nullptr},
        {"time 16,200 s ahead", [](CTransaction& tx) { tx.nTime = NOW + 16200; }, nullptr},
        {"time 16,201 s ahead", [](CTransaction& tx) { tx.nTime = NOW + 16201; }, "time-too-new"},
        {"2,000,000 bytes",
         [](CTransaction& tx) {
             // 2,000,000 bytes exactly: the script's length grows by the rest.
             tx.vout[0].scriptPubKey = Filled(1, 0x6a);
             // The size is measured while the script has one byte and a one-byte length prefix. A
             // script above 65,535 bytes needs a five-byte prefix, so 4 is taken off for the
             // growth, and 1 is added back for the byte already counted. The total lands exactly
             // on MAX_STANDARD_TX_SIZE, which is already refused.
             tx.vout[0].scriptPubKey =
                 Filled(MAX_STANDARD_TX_SIZE - tx.SerializedSize() - 4 + 1, 0x6a);
             // A failed ASSERT inside a lambda leaves only the lambda: the loop would still run
             // the policy check on this transaction.
             ASSERT_EQ(tx.SerializedSize(), MAX_STANDARD_TX_SIZE);
         },
         "tx-size"},
        {"unlocking script of 1,651 bytes",
         [](CTransaction& tx) {
             // A push of 1,647 bytes takes three more for OP_PUSHDATA2 and its length, which makes
             // 1,650. The second input's push is one byte longer, 1,651 in all, and draws the
             // refusal.
             tx.vin[0].scriptSig = CScript() << Bytes(1647, 1);
             ASSERT_EQ(tx.vin[0].scriptSig.size(), 1650u);
             tx.vin.emplace_back(PREV, 1, CScript() << Bytes(1648, 1));
         },
         "scriptsig-size"},
        {"unlocking script with OP_NOP",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << OP_1 << OP_NOP; },
         "scriptsig-not-pushonly"},
        {"unlocking script with OP_16 and the reserved 0x50",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << OP_16 << OP_RESERVED; },
         nullptr},
        {"unlocking script cut inside a push",
         [](CTransaction& tx) { tx.vin[0].scriptSig = S("4c05aabb"); }, "scriptsig-not-pushonly"},
        {"unlocking script with a long push form",
         [](CTransaction& tx) { tx.vin[0].scriptSig = S("4c0101"); },
         "scriptsig-non-canonical-push"},
        {"bare OP_TRUE output",
         [](CTransaction& tx) { tx.vout.emplace_back(1, CScript() << OP_TRUE); }, "scriptpubkey"},
        {"zero-value payment", [](CTransaction& tx) { tx.vout[0].nValue = 0; }, "dust"},
        {"one unit is no dust", [](CTransaction& tx) { tx.vout[0].nValue = 1; }, nullptr},
        {"zero-value null data", [](CTransaction& tx) { tx.vout.emplace_back(0, S("6a0111")); },
         nullptr},
        {"null data with a long push form",
         [](CTransaction& tx) { tx.vout.emplace_back(0, S("6a4c0101")); },
         "scriptpubkey-non-canonical-push"},
        {"two null data of four outputs",
         [](CTransaction& tx) {
             // With the baseline's payment this makes four outputs, two of them null data. Half is
             // accepted; the next case drops the extra payment, and two of three is refused.
             tx.vout.emplace_back(COIN, PayToKeyHash(Key(2)));
             tx.vout.emplace_back(0, S("6a"));
             tx.vout.emplace_back(0, S("6a"));
         },
         nullptr},
        {"two null data of three outputs",
         [](CTransaction& tx) {
             tx.vout.emplace_back(0, S("6a"));
             tx.vout.emplace_back(0, S("6a"));
         },
         "multi-op-return"},
        {"a narration counts as null data",
         [](CTransaction& tx) {
             // One bare null data and one narration beside a single payment: again two of three,
             // so the refusal shows that the narration was counted.
             tx.vout.emplace_back(0, S("6a"));
             tx.vout.emplace_back(0, CScript() << OP_RETURN << NP << OP_RETURN << Bytes(5, 'a'));
         },
         "multi-op-return"},
    };
    for (const Case& c : cases) {
        CTransaction tx = Standard();
        c.edit(tx);
        // The marker text proves that an accepted transaction leaves the caller's string as it
        // was.
        std::string strReason = "untouched";
        const bool fStandard = CheckRelayPolicy(tx, strReason);
        EXPECT_EQ(fStandard, c.reason == nullptr) << c.name;
        EXPECT_EQ(strReason, c.reason ? c.reason : "untouched") << c.name;
    }
    OverrideClockTime(0);
}

TEST(RelayPolicyTest, OnlyTheWalletsNarrationFormsAreStandard)
{
    struct Case
    {
        const char* name;
        CScript script;
        bool fMarker;
    };
    // A marker is exactly four elements: OP_RETURN, a first push, OP_RETURN, a second push. After
    // a compressed key the second push may have 16, 32 or 48 bytes, while 17 and 64 fail; after
    // the two bytes "np" it may have 1 to 24. The hex case 6a026e706a00 ends in an empty push, one
    // below that range.
    const std::vector<Case> cases = {
        {"stealth marker, 16 bytes",
         CScript() << OP_RETURN << EphemeralKey(2) << OP_RETURN << Bytes(16, 9), true},
        {"stealth marker, 32 bytes",
         CScript() << OP_RETURN << EphemeralKey(3) << OP_RETURN << Bytes(32, 9), true},
        {"stealth marker, 48 bytes",
         CScript() << OP_RETURN << EphemeralKey(2) << OP_RETURN << Bytes(48, 9), true},
        {"stealth marker, 17 bytes",
         CScript() << OP_RETURN << EphemeralKey(2) << OP_RETURN << Bytes(17, 9), false},
        {"stealth marker, 64 bytes",
         CScript() << OP_RETURN << EphemeralKey(2) << OP_RETURN << Bytes(64, 9), false},
        {"uncompressed ephemeral key",
         CScript() << OP_RETURN << EphemeralKey(4) << OP_RETURN << Bytes(16, 9), false},
        {"plain, 1 byte", CScript() << OP_RETURN << NP << OP_RETURN << Bytes(1, 'x'), true},
        {"plain, 24 bytes", CScript() << OP_RETURN << NP << OP_RETURN << Bytes(24, 'x'), true},
        {"plain, 25 bytes", CScript() << OP_RETURN << NP << OP_RETURN << Bytes(25, 'x'), false},
        {"plain, empty text", S("6a026e706a00"), false},
        {"other first push",
         CScript() << OP_RETURN << std::vector<unsigned char>{'n', 'q'} << OP_RETURN
                   << Bytes(4, 'x'),
         false},
        {"something after",
         ConcatScripts(CScript() << OP_RETURN << NP << OP_RETURN << Bytes(4, 'x'), S("51")), false},
        {"one push only", CScript() << OP_RETURN << EphemeralKey(2), false},
        {"no second OP_RETURN", CScript() << OP_RETURN << NP << Bytes(4, 'x'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNarrationMarker(c.script), c.fMarker) << c.name;
        CTransaction tx = Standard();
        // The marker joins one payment, so null data is one output of two and the share rule
        // cannot interfere. Its zero value also shows that accepted markers are exempt from the
        // dust rule.
        tx.vout.emplace_back(0, c.script);
        std::string strReason;
        const bool fStandard = CheckRelayPolicy(tx, strReason);
        // The plain one-push marker is ordinary null data; the rest stand or fall as markers.
        const bool fExpected = c.fMarker || std::string(c.name) == "one push only";
        EXPECT_EQ(fStandard, fExpected) << c.name << " " << strReason;
    }
}

// Wraps one previous transaction in the form the input check reads, filed under its hash. An input
// is found only if it names that hash, so the cases all spend outputs of the same transaction.
FetchedInputs Fetched(const CTransaction& prev)
{
    FetchedInputs inputs;
    inputs[prev.GetHash()] = {CTxIndexRecord(CDiskTxPos(), prev.vout.size()), prev};
    return inputs;
}

// Gives a script that is a single push of the whole redeem script, the item a script-hash spend
// must leave last on the stack.
CScript PushScript(const CScript& redeem)
{
    return CScript() << std::vector<unsigned char>(redeem.begin(), redeem.end());
}

TEST(RelayPolicyTest, InputsLeaveWhatTheirTemplatesExpect)
{
    const CScript multisig = BuildMultisigScript(1, {Key(1).GetPubKey(), Key(2).GetPubKey()});
    const CScript smallRedeem = CScript() << OP_DROP << OP_TRUE;  // no template, no sig-ops
    CScript manySigOps;
    for (int i = 0; i < 16; i++)
        manySigOps << OP_CHECKSIG;
    CScript fifteenSigOps;
    for (int i = 0; i < 15; i++)
        fifteenSigOps << OP_CHECKSIG;
    // An output script that is itself a script hash. Output 6 pays to the hash of this one, which
    // makes the nested case.
    const CScript p2shOfP2sh = BuildScriptForDestination(CScriptID(multisig));

    CTransaction prev;
    prev.vin.emplace_back(PREV, 0);
    prev.vout.emplace_back(COIN, PayToKeyHash(Key(1)));                                 // 0
    prev.vout.emplace_back(COIN, multisig);                                             // 1
    prev.vout.emplace_back(COIN, BuildScriptForDestination(CScriptID(multisig)));       // 2
    prev.vout.emplace_back(COIN, BuildScriptForDestination(CScriptID(smallRedeem)));    // 3
    prev.vout.emplace_back(COIN, BuildScriptForDestination(CScriptID(manySigOps)));     // 4
    prev.vout.emplace_back(COIN, CScript() << OP_TRUE);                                 // 5
    prev.vout.emplace_back(COIN, BuildScriptForDestination(CScriptID(p2shOfP2sh)));     // 6
    prev.vout.emplace_back(COIN, BuildScriptForDestination(CScriptID(fifteenSigOps)));  // 7
    // Taken only once all outputs are in place, since adding another would change the hash. The
    // index comments above are the output numbers the cases spend.
    const uint256 h = prev.GetHash();
    // Filler of plausible sizes. The accepted cases pass with it, so this check looks at what the
    // unlocking scripts leave on the stack and does not verify signatures.
    const std::vector<unsigned char> sig = Bytes(71, 0x30), key = Bytes(33, 0x02);

    struct Case
    {
        const char* name;
        std::vector<CTxIn> vin;
        bool fStandard;
    };
    // The item count must match the template exactly. A key hash wants two, and the 1-of-2
    // multisig wants the dummy plus one signature, also two. Behind a script hash the redeem
    // script adds one, so OP_0, signature and script make three. A redeem script without a
    // template is judged by its signature operations instead: 15 pass, 16 do not.
    const std::vector<Case> cases = {
        {"key hash: signature and key", {CTxIn(h, 0, CScript() << sig << key)}, true},
        {"key hash: one item extra", {CTxIn(h, 0, CScript() << OP_1 << sig << key)}, false},
        {"key hash: one item short", {CTxIn(h, 0, CScript() << sig)}, false},
        {"multisig: dummy and one signature", {CTxIn(h, 1, CScript() << OP_0 << sig)}, true},
        {"script hash of multisig",
         {CTxIn(h, 2, ConcatScripts(CScript() << OP_0 << sig, PushScript(multisig)))},
         true},
        {"script hash of multisig, signature missing",
         {CTxIn(h, 2, ConcatScripts(CScript() << OP_0, PushScript(multisig)))},
         false},
        {"script hash with no redeem script", {CTxIn(h, 2, CScript())}, false},
        {"no template", {CTxIn(h, 5, CScript())}, false},
        {"script hash of no template, 15 sig-ops", {CTxIn(h, 7, PushScript(fifteenSigOps))}, true},
        {"script hash of no template, 16 sig-ops", {CTxIn(h, 4, PushScript(manySigOps))}, false},
        {"script hash of a script hash", {CTxIn(h, 6, PushScript(p2shOfP2sh))}, false},
        // The small non-template input passes on its own; the next input is still examined.
        {"small non-template, then a good input",
         {CTxIn(h, 3, CScript() << OP_1 << PushScript(smallRedeem)),
          CTxIn(h, 0, CScript() << sig << key)},
         true},
        {"small non-template, then a bad input",
         {CTxIn(h, 3, CScript() << OP_1 << PushScript(smallRedeem)),
          CTxIn(h, 0, CScript() << OP_1 << sig << key)},
         false},
        {"small non-template, then a non-template output",
         {CTxIn(h, 3, CScript() << OP_1 << PushScript(smallRedeem)), CTxIn(h, 5, CScript())},
         false},
    };
    const FetchedInputs inputs = Fetched(prev);
    for (const Case& c : cases) {
        CTransaction tx = Standard();
        tx.vin = c.vin;
        EXPECT_EQ(InputsMeetRelayPolicy(tx, inputs), c.fStandard) << c.name;
    }
}

TEST(PriorityTest, InputsDiscountTheirFirst151Bytes)
{
    CTransaction tx = Standard();
    tx.vin[0].scriptSig = Filled(200, 0x01);  // counted as 110
    tx.vin.emplace_back(PREV, 1, Filled(10, 0x01));
    const unsigned int nSize = tx.SerializedSize();
    // The first input discounts 41 + 110 = 151 bytes, as its 200-byte script is capped, and the
    // second 41 + 10 = 51. When no size is passed, the transaction's own serialized size is used.
    EXPECT_DOUBLE_EQ(PriorityOf(tx, 1000.0 * (nSize - 151 - 51)), 1000.0);
    EXPECT_DOUBLE_EQ(PriorityOf(tx, 5000.0, 1000), 5000.0 / (1000 - 151 - 51));
    // A size not above an input's discount keeps that input's bytes.
    EXPECT_DOUBLE_EQ(PriorityOf(tx, 300.0, 151), 300.0 / (151 - 51));
    // At 150 the first input's 151 no longer fits and is skipped, but the second's 51 still comes
    // off, leaving 99. At 51 neither is below the size, so all 51 bytes count.
    EXPECT_DOUBLE_EQ(PriorityOf(tx, 300.0, 150), 300.0 / (150 - 51));
    EXPECT_DOUBLE_EQ(PriorityOf(tx, 300.0, 51), 300.0 / 51);
    CTransaction none = Standard();
    none.vin.clear();
    none.vout.clear();
    // A passed size of zero also falls back to the serialized size, so even a transaction without
    // inputs and outputs has a nonzero divisor.
    EXPECT_DOUBLE_EQ(PriorityOf(none, 300.0, 0), 300.0 / none.SerializedSize());
}

TEST(MinimumFeeTest, PerStartedThousandBytesFreeBelowTheModesLimit)
{
    CTransaction big = Standard();
    big.vout[0].nValue = 2 * COIN;
    CTransaction small = Standard();
    // One output of 999,999 units is enough to lose free sending, even though the other output is
    // a full coin.
    small.vout.emplace_back(999999, PayToKeyHash(Key(2)));
    struct Case
    {
        const CTransaction* tx;
        unsigned int nBytes;
        bool fAllowFree;
        FeeMode mode;
        CAmount nFee;
    };
    // The fee is 100,000 for each started thousand: 999 bytes cost one step, 1,000 cost two, and
    // 49,000 cost fifty, or 5,000,000. When free is allowed, sending is free below 1,000 bytes and
    // relaying below 49,000; an unknown mode gets the relay limit. The small output brings back
    // one step when sending but not when relaying.
    const std::vector<Case> cases = {
        {&big, 999, false, FEE_MODE_RELAY, 100000},
        {&big, 1000, false, FEE_MODE_RELAY, 200000},
        {&big, 999, true, FEE_MODE_RELAY, 0},
        {&big, 999, true, FEE_MODE_SEND, 0},
        {&small, 999, true, FEE_MODE_SEND, 100000},
        {&small, 999, true, FEE_MODE_RELAY, 0},
        {&big, 1000, true, FEE_MODE_SEND, 200000},
        {&big, 48999, true, FEE_MODE_RELAY, 0},
        {&big, 49000, true, FEE_MODE_RELAY, 5000000},
        {&big, 48999, true, static_cast<FeeMode>(7), 0},
        {&small, 20000, false, FEE_MODE_SEND, 2100000},
    };
    for (const Case& c : cases) {
        // The size is passed separately and need not match the transaction, which is why two small
        // transactions can serve for every size in the table.
        EXPECT_EQ(MinimumFeeForSize(*c.tx, c.nBytes, c.fAllowFree, c.mode), c.nFee)
            << c.nBytes << " " << c.fAllowFree << " " << c.mode;
    }
}

}  // namespace
