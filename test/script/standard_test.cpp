/*
 * Checks how output scripts are recognised, built, turned into destinations and measured against a
 * key store. The fixture makes four fixed keys and stores three of them, so a script can be fully,
 * partly or not at all held; tests add redeem and watch scripts on top. One table puts the same
 * script through the matcher, the relay check and the ownership check. The other tests cover
 * destinations, key ids and the multisig builder, often starting from filled output variables to
 * show whether a call replaces them, appends to them or leaves them alone.
 */
#include "script/standard.h"

#include "crypto/hash.h"
#include "script/ismine.h"
#include "script/keystore.h"
#include "support/key_test_util.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Sized(size_t n, unsigned char fill)
{
    return Bytes(n, fill);
}
// Expected form of a small number among the solutions. Item(0) is a single zero byte, not an empty
// vector, and the row with 0 required keys relies on that.
Bytes Item(unsigned char b)
{
    return Bytes(1, b);
}
Bytes KeyBytes(const CPubKey& key)
{
    return Bytes(key.begin(), key.end());
}
Bytes IdBytes(const uint160& id)
{
    return Bytes(id.begin(), id.end());
}

CScript PayToKeyHash(const CKeyID& id)
{
    return BuildScriptForDestination(CTxDestination(id));
}
// The redeem script enters only as its hash, so a store must be given the script itself through
// AddCScript before it can resolve the output.
CScript PayToScript(const CScript& redeem)
{
    return BuildScriptForDestination(CTxDestination(CScriptID(redeem)));
}

// Pads one digit to the 64 hex digits of a 32-byte secret. Keep n within 1 to 9: 10 would give the
// character ':', and zero is no valid secret.
std::string SecretHex(int n)
{
    return std::string(63, '0') + char('0' + n);
}

// googletest builds a fresh fixture for each test, so scripts and watches that one test adds to
// the store are gone in the next.
class StandardTest : public keytest::KeyContextTest
{
protected:
    void SetUp() override
    {
        keytest::KeyContextTest::SetUp();
        k1 = keytest::KeyFromHex(SecretHex(1), true).GetPubKey();
        k2 = keytest::KeyFromHex(SecretHex(2), true).GetPubKey();
        k3 = keytest::KeyFromHex(SecretHex(3), true).GetPubKey();
        k4 = keytest::KeyFromHex(SecretHex(4), false).GetPubKey();
        // Rebuilt from the same secrets with the same compression flags as above. The flag changes
        // the serialized key and so its id; a mismatch would make the store miss the key.
        ASSERT_TRUE(store.AddKey(keytest::KeyFromHex(SecretHex(1), true)));
        ASSERT_TRUE(store.AddKey(keytest::KeyFromHex(SecretHex(2), true)));
        ASSERT_TRUE(store.AddKey(keytest::KeyFromHex(SecretHex(4), false)));
    }

    CPubKey k1, k2, k3, k4;  // k3 is not held, k4 is uncompressed
    CBasicKeyStore store;
};

}  // namespace

// One catalogue: every standard kind and the near misses beside it, with what the matcher takes
// out, whether relay would take it, and how far a store holding k1, k2 and k4 owns it.
TEST_F(StandardTest, ScriptCatalogue)
{
    const CScript p2pkh1 = PayToKeyHash(k1.GetKeyId());
    const CScript p2pkh3 = PayToKeyHash(k3.GetKeyId());
    // Resolved in two steps: the script hash leads to this script, and its key hash leads to k2,
    // which the store holds.
    const CScript redeemHeld = PayToKeyHash(k2.GetKeyId());
    const CScript redeemHalf = CScript() << OP_2 << k1 << k3 << OP_2 << OP_CHECKMULTISIG;
    // Uses k2 where redeemHalf has k1, which gives a different hash, so watching this output
    // leaves the redeemHalf row unaffected.
    const CScript redeemHalfWatched = CScript() << OP_2 << k2 << k3 << OP_2 << OP_CHECKMULTISIG;
    ASSERT_TRUE(store.AddCScript(redeemHeld));
    ASSERT_TRUE(store.AddCScript(redeemHalf));
    ASSERT_TRUE(store.AddCScript(redeemHalfWatched));
    // Watching goes by the whole script: the plain pubkey output of k3 in the table is still
    // expected to be OwnershipNone.
    ASSERT_TRUE(store.AddWatchScript(p2pkh3));
    ASSERT_TRUE(store.AddWatchScript(redeemHalf));  // a watched redeem script alone counts not
    ASSERT_TRUE(store.AddWatchScript(PayToScript(redeemHalfWatched)));
    const CScript unknownRedeem = CScript() << OP_1;

    CScript p2shLong = PayToScript(redeemHeld);
    p2shLong.push_back(OP_NOP);
    CScript p2pkhTrailing = p2pkh1;
    p2pkhTrailing.push_back(OP_NOP);
    CScript truncatedPush;
    // Announces 255 bytes of data but carries two, so the push runs past the end of the script.
    truncatedPush.assign({OP_PUSHDATA1, 0xff, 0x02, 0x03});
    CScript nonMinimalKey;
    // Writes the key with a separate length byte, where a direct push would use the single byte
    // 33. The matcher goes by the pushed data, so solution and ownership are the same as for the
    // usual form.
    nonMinimalKey.push_back(OP_PUSHDATA1);
    nonMinimalKey.push_back(33);
    nonMinimalKey.insert(nonMinimalKey.end(), k1.begin(), k1.end());
    nonMinimalKey.push_back(OP_CHECKSIG);
    CScript sixteen = CScript() << OP_1;
    for (int i = 0; i < 16; ++i)
        sixteen << k1;
    sixteen << OP_16 << OP_CHECKMULTISIG;
    ScriptSolutions sixteenSolutions(1, Item(1));
    sixteenSolutions.insert(sixteenSolutions.end(), 16, KeyBytes(k1));
    sixteenSolutions.push_back(Item(16));

    const struct
    {
        const char* name;
        CScript script;
        // Result of the matcher. It can be false while type is OutputMultisig: 3-of-2 has the
        // right shape, but more signatures are required than there are keys.
        bool fMatch;
        // Decided by push lengths, not by key validity: key pushes of 33 to 120 bytes fit, a hash
        // needs exactly 20, and null data takes one push of up to 40.
        OutputScriptType type;
        // Items in script order, filled in even when a multisig fails on its counts: 3-of-2 gives
        // 3, k1, k2, 2. Null data gives none, even with a payload.
        ScriptSolutions solutions;
        // Narrower than a match: multisig with three keys passes, while 1-of-4 and 1-of-16 match
        // but are not standard.
        bool fStandard;
        // Multisig is spendable only with every key held: 2-of-3 over k1, k2 and k3 is
        // OwnershipNone although the two held keys could satisfy it.
        KeyOwnership ownership;
    } rows[] = {
        // clang-format off
        {"pubkey, compressed, held", CScript() << k1 << OP_CHECKSIG, true, OutputPubKey,
         {KeyBytes(k1)}, true, OwnershipSpendable},
        {"pubkey, uncompressed, held", CScript() << k4 << OP_CHECKSIG, true, OutputPubKey,
         {KeyBytes(k4)}, true, OwnershipSpendable},
        {"pubkey, not held", CScript() << k3 << OP_CHECKSIG, true, OutputPubKey, {KeyBytes(k3)},
         true, OwnershipNone},
        {"pubkey, 120-byte push", CScript() << Sized(120, 4) << OP_CHECKSIG, true, OutputPubKey,
         {Sized(120, 4)}, true, OwnershipNone},
        {"pubkey, 32-byte push", CScript() << Sized(32, 2) << OP_CHECKSIG, false, OutputNonStandard,
         {}, false, OwnershipNone},
        {"pubkey, 121-byte push", CScript() << Sized(121, 4) << OP_CHECKSIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"pubkey, key by PUSHDATA1", nonMinimalKey, true, OutputPubKey, {KeyBytes(k1)}, true,
         OwnershipSpendable},
        {"pubkeyhash, held", p2pkh1, true, OutputPubKeyHash, {IdBytes(k1.GetKeyId())}, true,
         OwnershipSpendable},
        {"pubkeyhash, watched", p2pkh3, true, OutputPubKeyHash, {IdBytes(k3.GetKeyId())}, true,
         OwnershipWatchOnly},
        {"pubkeyhash, 19-byte hash",
         CScript() << OP_DUP << OP_HASH160 << Sized(19, 1) << OP_EQUALVERIFY << OP_CHECKSIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"pubkeyhash, 21-byte hash",
         CScript() << OP_DUP << OP_HASH160 << Sized(21, 1) << OP_EQUALVERIFY << OP_CHECKSIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"pubkeyhash, trailing op", p2pkhTrailing, false, OutputNonStandard, {}, false,
         OwnershipNone},
        {"scripthash, held redeem script", PayToScript(redeemHeld), true, OutputScriptHash,
         {IdBytes(CScriptID(redeemHeld))}, true, OwnershipSpendable},
        {"scripthash, unknown redeem script", PayToScript(unknownRedeem), true, OutputScriptHash,
         {IdBytes(CScriptID(unknownRedeem))}, true, OwnershipNone},
        {"scripthash, 2-of-2 with one key held", PayToScript(redeemHalf), true, OutputScriptHash,
         {IdBytes(CScriptID(redeemHalf))}, true, OwnershipNone},
        {"scripthash, 2-of-2 with one key held, watched", PayToScript(redeemHalfWatched), true,
         OutputScriptHash, {IdBytes(CScriptID(redeemHalfWatched))}, true, OwnershipWatchOnly},
        {"scripthash, one byte more", p2shLong, false, OutputNonStandard, {}, false, OwnershipNone},
        {"multisig 2-of-3, one key not held",
         CScript() << OP_2 << k1 << k2 << k3 << OP_3 << OP_CHECKMULTISIG, true, OutputMultisig,
         {Item(2), KeyBytes(k1), KeyBytes(k2), KeyBytes(k3), Item(3)}, true, OwnershipNone},
        {"multisig 2-of-3, all held",
         CScript() << OP_2 << k1 << k2 << k4 << OP_3 << OP_CHECKMULTISIG, true, OutputMultisig,
         {Item(2), KeyBytes(k1), KeyBytes(k2), KeyBytes(k4), Item(3)}, true, OwnershipSpendable},
        {"multisig 1-of-1", CScript() << OP_1 << k1 << OP_1 << OP_CHECKMULTISIG, true,
         OutputMultisig, {Item(1), KeyBytes(k1), Item(1)}, true, OwnershipSpendable},
        {"multisig m above n", CScript() << OP_3 << k1 << k2 << OP_2 << OP_CHECKMULTISIG, false,
         OutputMultisig, {Item(3), KeyBytes(k1), KeyBytes(k2), Item(2)}, false, OwnershipNone},
        {"multisig n says 2, one key", CScript() << OP_1 << k1 << OP_2 << OP_CHECKMULTISIG, false,
         OutputMultisig, {Item(1), KeyBytes(k1), Item(2)}, false, OwnershipNone},
        {"multisig 0 required", CScript() << OP_0 << k1 << OP_1 << OP_CHECKMULTISIG, false,
         OutputMultisig, {Item(0), KeyBytes(k1), Item(1)}, false, OwnershipNone},
        {"multisig 1-of-4", CScript() << OP_1 << k1 << k2 << k4 << k1 << OP_4 << OP_CHECKMULTISIG,
         true, OutputMultisig,
         {Item(1), KeyBytes(k1), KeyBytes(k2), KeyBytes(k4), KeyBytes(k1), Item(4)}, false,
         OwnershipSpendable},
        {"multisig 1-of-16", sixteen, true, OutputMultisig, sixteenSolutions, false,
         OwnershipSpendable},
        {"multisig, 32-byte key push",
         CScript() << OP_1 << Sized(32, 2) << OP_1 << OP_CHECKMULTISIG, false, OutputNonStandard,
         {}, false, OwnershipNone},
        {"multisig, 121-byte key push",
         CScript() << OP_1 << k1 << Sized(121, 4) << OP_2 << OP_CHECKMULTISIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"multisig, 120-byte key push",
         CScript() << OP_1 << k1 << Sized(120, 4) << OP_2 << OP_CHECKMULTISIG, true, OutputMultisig,
         {Item(1), KeyBytes(k1), Sized(120, 4), Item(2)}, true, OwnershipNone},
        {"multisig without keys", CScript() << OP_0 << OP_0 << OP_CHECKMULTISIG, false,
         OutputMultisig, {Item(0), Item(0)}, false, OwnershipNone},
        {"nulldata alone", CScript() << OP_RETURN, true, OutputNullData, {}, true, OwnershipNone},
        {"nulldata, 40-byte push", CScript() << OP_RETURN << Sized(40, 9), true, OutputNullData, {},
         true, OwnershipNone},
        {"nulldata, 41-byte push", CScript() << OP_RETURN << Sized(41, 9), false, OutputNonStandard,
         {}, false, OwnershipNone},
        {"nulldata, two pushes", CScript() << OP_RETURN << Sized(2, 9) << Sized(2, 9), false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"nulldata, non-push op", CScript() << OP_RETURN << OP_DUP, true, OutputNullData, {}, true,
         OwnershipNone},
        {"empty", CScript(), false, OutputNonStandard, {}, false, OwnershipNone},
        {"truncated push", truncatedPush, false, OutputNonStandard, {}, false, OwnershipNone},
        {"oversized push then checksig", CScript() << Sized(521, 2) << OP_CHECKSIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        {"placeholder opcode itself", CScript() << TemplatePubKey << OP_CHECKSIG, false,
         OutputNonStandard, {}, false, OwnershipNone},
        // clang-format on
    };

    for (const auto& row : rows) {
        // Starting values that no failing row expects, so a matcher that returned false without
        // writing its outputs would be caught. The 0xee item also shows that old solutions are
        // dropped when a script matches.
        OutputScriptType type = OutputNullData;
        ScriptSolutions solutions = {Item(0xee)};
        EXPECT_EQ(MatchScriptTemplate(row.script, type, solutions), row.fMatch) << row.name;
        EXPECT_EQ(type, row.type) << row.name;
        EXPECT_EQ(solutions, row.solutions) << row.name;
        OutputScriptType standardType;
        EXPECT_EQ(IsStandardOutputScript(row.script, standardType), row.fStandard) << row.name;
        EXPECT_EQ(GetScriptOwnership(store, row.script), row.ownership) << row.name;
    }
}

// CNoDestination and CStealthAddress both turn into the empty script, so watching that one script
// makes both of them watch-only.
TEST_F(StandardTest, EmptyScriptIsWatchOnlyOnlyWhenWatched)
{
    CBasicKeyStore watching;
    EXPECT_EQ(GetScriptOwnership(watching, CScript()), OwnershipNone);
    EXPECT_EQ(GetDestinationOwnership(watching, CNoDestination()), OwnershipNone);
    ASSERT_TRUE(watching.AddWatchScript(CScript()));
    EXPECT_EQ(GetScriptOwnership(watching, CScript()), OwnershipWatchOnly);
    EXPECT_EQ(GetDestinationOwnership(watching, CNoDestination()), OwnershipWatchOnly);
    EXPECT_EQ(GetDestinationOwnership(watching, CStealthAddress()), OwnershipWatchOnly);

    EXPECT_EQ(GetDestinationOwnership(store, k1.GetKeyId()), OwnershipSpendable);
    // Nothing watches k3 in this test, unlike in the catalogue, so its id is simply unknown.
    EXPECT_EQ(GetDestinationOwnership(store, k3.GetKeyId()), OwnershipNone);
}

TEST_F(StandardTest, DestinationsOfScripts)
{
    // Standard scripts of each destination, and back.
    const CKeyID id1 = k1.GetKeyId();
    CScript script;
    SetPayToDestination(script, id1);
    EXPECT_EQ(EncodeHex(script), "76a914" + EncodeHex(id1.begin(), id1.end()) + "88ac");
    CTxDestination dest;
    ASSERT_TRUE(ExtractScriptDestination(script, dest));
    EXPECT_TRUE(dest == CTxDestination(id1));

    const CScriptID sid(CScript() << OP_1);
    SetPayToDestination(script, sid);
    // OP_HASH160, a 20-byte push and OP_EQUAL make 23 bytes; nothing remains of the 25-byte script
    // written before.
    EXPECT_EQ(EncodeHex(script), "a914" + EncodeHex(sid.begin(), sid.end()) + "87");
    ASSERT_TRUE(ExtractScriptDestination(script, dest));
    EXPECT_TRUE(dest == CTxDestination(sid));

    // This direction does not round-trip: a pubkey script yields the key's id, and building from
    // that id gives a pubkeyhash script.
    ASSERT_TRUE(ExtractScriptDestination(CScript() << k4 << OP_CHECKSIG, dest));
    EXPECT_TRUE(dest == CTxDestination(k4.GetKeyId()));

    for (const CTxDestination& none :
         {CTxDestination(CNoDestination()), CTxDestination(CStealthAddress())}) {
        // On the first pass script still holds the script-hash bytes, so empty() shows that the
        // call clears it.
        SetPayToDestination(script, none);
        EXPECT_TRUE(script.empty());
        CTxDestination kept = id1;
        EXPECT_FALSE(ExtractScriptDestination(script, kept));
        EXPECT_TRUE(kept == CTxDestination(id1));  // left as it was
    }

    // A multisig script gives its key ids in script order; an item that is no valid key gives
    // the id of no bytes.
    const Bytes notAKey(33, 0x05);
    // The filler has an accepted length of 33 but the header 05, so it passes the matcher and
    // fails only as a key. Its slot is kept, and three items still give three destinations.
    const CScript multisig = CScript() << OP_2 << k3 << notAKey << k1 << OP_3 << OP_CHECKMULTISIG;
    OutputScriptType type;
    std::vector<CTxDestination> dests = {CNoDestination()};
    int nRequired = 0;
    ASSERT_TRUE(ExtractScriptDestinations(multisig, type, dests, nRequired));
    EXPECT_EQ(type, OutputMultisig);
    EXPECT_EQ(nRequired, 2);
    const Bytes nothing;
    ASSERT_EQ(dests.size(), 3u);
    EXPECT_TRUE(dests[0] == CTxDestination(k3.GetKeyId()));
    EXPECT_TRUE(dests[1] == CTxDestination(CKeyID(Sha256Ripemd160(nothing))));
    EXPECT_TRUE(dests[2] == CTxDestination(k1.GetKeyId()));

    // The type is reported even on failure, while the destinations from the call above are
    // dropped.
    EXPECT_FALSE(ExtractScriptDestinations(
        CScript() << OP_3 << k1 << k2 << OP_2 << OP_CHECKMULTISIG, type, dests, nRequired));
    EXPECT_EQ(type, OutputMultisig);
    EXPECT_TRUE(dests.empty());
    EXPECT_FALSE(ExtractScriptDestinations(CScript() << OP_RETURN, type, dests, nRequired));
    EXPECT_EQ(type, OutputNullData);
    EXPECT_FALSE(ExtractScriptDestinations(CScript() << OP_NOP, type, dests, nRequired));
    EXPECT_EQ(type, OutputNonStandard);

    ASSERT_TRUE(ExtractScriptDestinations(PayToScript(CScript() << OP_1), type, dests, nRequired));
    EXPECT_EQ(type, OutputScriptHash);
    // One destination counts as one required signature; the redeem script is present only as a
    // hash, so its own demands cannot show here.
    EXPECT_EQ(nRequired, 1);
    ASSERT_EQ(dests.size(), 1u);
    EXPECT_TRUE(dests[0] == CTxDestination(CScriptID(CScript() << OP_1)));
}

TEST_F(StandardTest, HeldKeyIdsFollowRedeemScripts)
{
    // A partly held multisig still contributes the ids of its held keys, unlike the ownership
    // check, which wants all of them.
    const CScript redeem = CScript() << OP_1 << k3 << k2 << k1 << OP_3 << OP_CHECKMULTISIG;
    ASSERT_TRUE(store.AddCScript(redeem));
    // The entry already present must survive: ids are appended, so one vector can collect over
    // several scripts.
    std::vector<CKeyID> ids = {CKeyID(uint160(9))};
    CollectScriptKeyIds(store, PayToScript(redeem), ids);
    ASSERT_EQ(ids.size(), 3u);  // appended, k3 left out
    EXPECT_EQ(ids[1], k2.GetKeyId());
    EXPECT_EQ(ids[2], k1.GetKeyId());

    CollectScriptKeyIds(store, PayToScript(CScript() << OP_2), ids);  // redeem script unknown
    CollectScriptKeyIds(store, CScript() << OP_RETURN, ids);
    CollectScriptKeyIds(store, CScript() << k3 << OP_CHECKSIG, ids);
    EXPECT_EQ(ids.size(), 3u);
    CollectScriptKeyIds(store, CScript() << k4 << OP_CHECKSIG, ids);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[3], k4.GetKeyId());

    // k1 and k4 count. The store lacks k3, and five filler bytes are no key, so both are passed
    // over without an error.
    EXPECT_EQ(CountHeldKeys({KeyBytes(k1), KeyBytes(k3), KeyBytes(k4), Bytes(5, 1)}, store), 2u);
}

TEST(PushPubKey, TakesTheLengthFromTheHeader)
{
    auto repeat = [](const std::string& hexByte, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += hexByte;
        return out;
    };
    const std::string compressed = "03" + repeat("5c", 32);
    const std::string uncompressed = "04" + repeat("6d", 64);
    const struct
    {
        CPubKey key;
        // Length byte, then the key: header 03 means 33 bytes (hex 21) and 04 means 65 (hex 41).
        // The last case supplies 33 bytes, but 05 is no key header, so the length is zero.
        std::string hex;
    } cases[] = {
        {CPubKey(DecodeHex(compressed)), "21" + compressed},
        {CPubKey(DecodeHex(uncompressed)), "41" + uncompressed},
        // No key: a zero length and no bytes, an empty push.
        {CPubKey(), "00"},
        {CPubKey(DecodeHex("05" + repeat("6d", 32))), "00"},
    };
    for (const auto& c : cases) {
        CScript s = CScript() << OP_CHECKSIG;
        s << c.key;
        EXPECT_EQ(EncodeHex(s), "ac" + c.hex);
        // The same push on a temporary, chained on both sides.
        EXPECT_EQ(EncodeHex(CScript() << c.key << OP_CHECKSIG), c.hex + "ac");
        CScript viaCall;
        // Addresses are compared because chaining needs the same script back, not a copy.
        EXPECT_EQ(&PushPubKey(viaCall, c.key), &viaCall);
        EXPECT_EQ(EncodeHex(viaCall), c.hex);
    }
}

TEST_F(StandardTest, MultisigBuilderRefusesWhatItCannotEncode)
{
    CScript script;
    ASSERT_TRUE(SetMultisigScript(script, 2, {k1, k4, k3}));
    // Hex 52 and 53 are OP_2 and OP_3, the required count and the key count; ae is
    // OP_CHECKMULTISIG. Each key brings its own length byte, so compressed and uncompressed keys
    // can mix.
    EXPECT_EQ(EncodeHex(script), "5221" + EncodeHex(KeyBytes(k1)) + "41" + EncodeHex(KeyBytes(k4)) +
                                     "21" + EncodeHex(KeyBytes(k3)) + "53ae");
    EXPECT_EQ(BuildMultisigScript(2, {k1, k4, k3}), script);

    // Sixteen is the highest number with an opcode of its own, OP_16, so it bounds both the key
    // count and the required count.
    const std::vector<CPubKey> sixteen(16, k1), seventeen(17, k1);
    ASSERT_TRUE(SetMultisigScript(script, 16, sixteen));
    OutputScriptType type;
    ScriptSolutions solutions;
    EXPECT_TRUE(MatchScriptTemplate(script, type, solutions));
    EXPECT_EQ(solutions.front(), Item(16));
    EXPECT_EQ(solutions.back(), Item(16));

    // An invalid key is written as a zero length byte and no bytes.
    ASSERT_TRUE(SetMultisigScript(script, 1, {k1, CPubKey()}));
    // The invalid key still counts towards the total, hence 52 for two keys. The builder checks
    // the counts and leaves key validity to its callers.
    EXPECT_EQ(EncodeHex(script), "5121" + EncodeHex(KeyBytes(k1)) + "0052ae");

    // Fills script with a known value, so that the refusals below can be seen to leave it
    // untouched.
    ASSERT_TRUE(SetMultisigScript(script, 16, sixteen));
    const CScript before = script;
    EXPECT_FALSE(SetMultisigScript(script, 1, seventeen));
    EXPECT_FALSE(SetMultisigScript(script, 17, sixteen));
    EXPECT_FALSE(SetMultisigScript(script, -1, {k1}));
    EXPECT_EQ(script, before);
    // This form returns the script itself and has no bool to report with, so a refusal becomes an
    // exception.
    EXPECT_THROW((void)BuildMultisigScript(1, seventeen), std::invalid_argument);
    EXPECT_THROW((void)BuildMultisigScript(17, sixteen), std::invalid_argument);
}
