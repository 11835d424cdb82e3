// Signing inputs from key stores and merging partial signatures; every result is judged by the
// script verification of the chain code, with pay-to-script-hash evaluation on.
#include "script/sign.h"

#include "key/key.h"
#include "primitives/transaction.h"
#include "script/cryptokeystore.h"
#include "script/interpreter.h"
#include "script/keystore.h"
#include "script/sigcheck.h"
#include "script/sighash.h"
#include "script/standard.h"
#include "script/verify.h"
#include "support/key_test_util.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const char* const SECRETS[] = {
    "1111111111111111111111111111111111111111111111111111111111111111",
    "2222222222222222222222222222222222222222222222222222222222222222",
    "3333333333333333333333333333333333333333333333333333333333333333",
    "4444444444444444444444444444444444444444444444444444444444444444",
};

// The items an unlocking script pushes, or an empty list when it is not push-only.
ScriptStack PushedItems(const CScript& script)
{
    ScriptStack items;
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    Bytes data;
    while (pc < script.end()) {
        if (!script.ReadNextOp(pc, opcode, data) || opcode > OP_16)
            return {};
        if (opcode >= OP_1 && opcode <= OP_16)
            data = Bytes{static_cast<unsigned char>(CScript::DecodeSmallInt(opcode))};
        items.push_back(data);
    }
    return items;
}

Bytes ScriptBytes(const CScript& s)
{
    return Bytes(s.begin(), s.end());
}

class SignTest : public keytest::KeyContextTest
{
protected:
    void SetUp() override
    {
        keytest::KeyContextTest::SetUp();
        const char* argv[] = {"test_script"};
        ParseCommandLine(1, argv);
        for (size_t i = 0; i < 4; ++i) {
            keys.push_back(keytest::KeyFromHex(SECRETS[i], i != 1));
            pubkeys.push_back(keys.back().GetPubKey());
        }
    }

    // A previous transaction paying to the script, and one spending its output 0 (plus another
    // input and two outputs, so that the input index and the hash types matter).
    void MakeTransactions(const CScript& scriptPubKey)
    {
        txFrom = CTransaction();
        txFrom.vout.push_back(CTxOut(50 * 100000000LL, scriptPubKey));
        txFrom.vin.push_back(CTxIn(uint256(), 0));
        txTo = CTransaction();
        txTo.vin.push_back(CTxIn(uint256(std::vector<unsigned char>(32, 7)), 3));
        txTo.vin.push_back(CTxIn(txFrom.GetHash(), 0));
        txTo.vout.push_back(
            CTxOut(20 * 100000000LL, BuildScriptForDestination(pubkeys[3].GetKeyId())));
        txTo.vout.push_back(
            CTxOut(29 * 100000000LL, BuildScriptForDestination(pubkeys[0].GetKeyId())));
    }

    // Judged as the chain code judges an input, and by the checker-driven interpreter with the
    // redeem script run.
    bool Verifies(unsigned int nIn = 1) const
    {
        const CScript& scriptSig = txTo.vin[nIn].scriptSig;
        const CScript& scriptPubKey = txFrom.vout[0].scriptPubKey;
        const bool fChain = VerifyInputAgainstPrevTx(txFrom, txTo, nIn, CHECK_NO_CACHE_STORE, 0);
        ScriptErrorCode serror;
        const bool fChecker = VerifyScriptWithChecker(
            scriptSig, scriptPubKey, CHECK_P2SH | SIGNING_VERIFY_FLAGS | CHECK_LOW_S,
            SignatureChecker(&txTo, nIn), &serror);
        EXPECT_EQ(fChain, fChecker) << ScriptErrorText(serror);
        return fChain && fChecker;
    }

    CScript PayToPubKey(const CPubKey& pubkey) const { return CScript() << pubkey << OP_CHECKSIG; }
    CScript PayToScript(const CScript& redeem) const
    {
        return BuildScriptForDestination(CScriptID(redeem));
    }
    CScript Multisig(int m, std::vector<CPubKey> v) const { return BuildMultisigScript(m, v); }

    std::vector<CSecretKey> keys;
    std::vector<CPubKey> pubkeys;
    CTransaction txFrom;
    CTransaction txTo;
};

// A store that can sign with its key but cannot show the public key.
class NoPubKeyStore : public CBasicKeyStore
{
public:
    bool LookupPubKey(const CKeyID&, CPubKey&) const override { return false; }
};

}  // namespace

TEST_F(SignTest, EveryStandardKindSignsAndVerifies)
{
    CBasicKeyStore store;
    for (const CSecretKey& key : keys)
        ASSERT_TRUE(store.AddKey(key));

    const CScript p2pkhRedeem = BuildScriptForDestination(pubkeys[1].GetKeyId());
    const CScript msRedeem = Multisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]});
    const CScript pkRedeem = PayToPubKey(pubkeys[2]);
    for (const CScript& redeem : {p2pkhRedeem, msRedeem, pkRedeem})
        ASSERT_TRUE(store.AddCScript(redeem));

    struct Case
    {
        const char* name;
        CScript scriptPubKey;
        size_t nItems;  // pushed by the unlocking script
    };
    const Case cases[] = {
        {"pubkey, compressed", PayToPubKey(pubkeys[0]), 1},
        {"pubkey, uncompressed", PayToPubKey(pubkeys[1]), 1},
        {"pubkeyhash, compressed", BuildScriptForDestination(pubkeys[0].GetKeyId()), 2},
        {"pubkeyhash, uncompressed", BuildScriptForDestination(pubkeys[1].GetKeyId()), 2},
        {"multisig 1 of 1", Multisig(1, {pubkeys[3]}), 2},
        {"multisig 2 of 3", Multisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]}), 3},
        {"multisig 3 of 3", Multisig(3, {pubkeys[3], pubkeys[1], pubkeys[0]}), 4},
        {"scripthash of pubkeyhash", PayToScript(p2pkhRedeem), 3},
        {"scripthash of multisig", PayToScript(msRedeem), 4},
        {"scripthash of pubkey", PayToScript(pkRedeem), 2},
    };
    const int hashTypes[] = {SIGHASH_ALL, SIGHASH_NONE, SIGHASH_SINGLE,
                             SIGHASH_ALL | SIGHASH_ANYONECANPAY,
                             SIGHASH_SINGLE | SIGHASH_ANYONECANPAY};
    for (const Case& c : cases) {
        for (int nHashType : hashTypes) {
            SCOPED_TRACE(std::string(c.name) + " hash type " + std::to_string(nHashType));
            MakeTransactions(c.scriptPubKey);
            ASSERT_TRUE(SignTransactionInputFromPrevTx(store, txFrom, txTo, 1, nHashType));
            EXPECT_TRUE(txTo.vin[0].scriptSig.empty()) << "the other input is left alone";
            EXPECT_TRUE(Verifies());

            const ScriptStack items = PushedItems(txTo.vin[1].scriptSig);
            ASSERT_EQ(items.size(), c.nItems);
            // Every signature ends in the hash type's byte.
            const Bytes& firstSig = items[0].empty() ? items[1] : items[0];
            EXPECT_EQ(firstSig.back(), nHashType);

            // A changed output breaks every signature that covers it.
            if (nHashType == SIGHASH_ALL) {
                txTo.vout[0].nValue -= 1;
                EXPECT_FALSE(Verifies());
            }
        }
    }
}

TEST_F(SignTest, UnlockingScriptShapes)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    ASSERT_TRUE(store.AddKey(keys[1]));

    MakeTransactions(BuildScriptForDestination(pubkeys[1].GetKeyId()));
    ASSERT_TRUE(SignTransactionInput(store, txFrom.vout[0].scriptPubKey, txTo, 1));
    ScriptStack items = PushedItems(txTo.vin[1].scriptSig);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], Bytes(pubkeys[1].begin(), pubkeys[1].end()));
    EXPECT_EQ(items[1].size(), 65u);

    // The redeem script of a pay-to-script-hash spend comes last, as one push.
    const CScript redeem = BuildScriptForDestination(pubkeys[0].GetKeyId());
    ASSERT_TRUE(store.AddCScript(redeem));
    MakeTransactions(PayToScript(redeem));
    ASSERT_TRUE(SignTransactionInput(store, txFrom.vout[0].scriptPubKey, txTo, 1));
    items = PushedItems(txTo.vin[1].scriptSig);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], Bytes(pubkeys[0].begin(), pubkeys[0].end()));
    EXPECT_EQ(items[2], ScriptBytes(redeem));
}

TEST_F(SignTest, WhatCannotBeSignedGivesFalse)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[1]));

    const CScript nested = PayToScript(BuildScriptForDestination(pubkeys[1].GetKeyId()));
    ASSERT_TRUE(store.AddCScript(BuildScriptForDestination(pubkeys[1].GetKeyId())));
    ASSERT_TRUE(store.AddCScript(nested));
    const CScript unknownRedeem = Multisig(1, {pubkeys[2]});

    struct Case
    {
        const char* name;
        CScript scriptPubKey;
        Bytes expectedScriptSig;  // what the input keeps
        int nHashType = SIGHASH_ALL;
    };
    const Case cases[] = {
        {"nonstandard", CScript() << OP_DUP << OP_DROP, {}},
        {"empty", CScript(), {}},
        {"nulldata", CScript() << OP_RETURN << Bytes{1, 2, 3}, {}},
        {"key not held", BuildScriptForDestination(pubkeys[0].GetKeyId()), {}},
        {"pubkey not held", PayToPubKey(pubkeys[2]), {}},
        {"redeem script not held", PayToScript(unknownRedeem), {}},
        // The inner pass leaves the inner redeem script raw, then the outer one is pushed.
        {"redeem script is itself scripthash", PayToScript(nested),
         ScriptBytes(ConcatScripts(BuildScriptForDestination(pubkeys[1].GetKeyId()),
                                   CScript() << ScriptBytes(nested)))},
        {"multisig short of signers", Multisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]}), {}},
        // Signed, but strict encoding refuses a hash type it does not know.
        {"undefined hash type 0", BuildScriptForDestination(pubkeys[1].GetKeyId()), {}, 0},
        {"undefined hash type 4", BuildScriptForDestination(pubkeys[1].GetKeyId()), {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTransactions(c.scriptPubKey);
        txTo.vin[1].scriptSig = CScript() << OP_1 << OP_2;  // stale content is replaced
        EXPECT_FALSE(SignTransactionInput(store, c.scriptPubKey, txTo, 1, c.nHashType));
        if (c.nHashType != SIGHASH_ALL) {
            // The signature and key were pushed; only the closing check failed.
            const ScriptStack items = PushedItems(txTo.vin[1].scriptSig);
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0].back(), c.nHashType);
            EXPECT_EQ(items[1], Bytes(pubkeys[1].begin(), pubkeys[1].end()));
        } else if (std::string(c.name) == "multisig short of signers") {
            // OP_0 and the one signature that could be made, for merging later.
            const ScriptStack items = PushedItems(txTo.vin[1].scriptSig);
            ASSERT_EQ(items.size(), 2u);
            EXPECT_TRUE(items[0].empty());
            EXPECT_EQ(items[1].back(), SIGHASH_ALL);
        } else {
            EXPECT_EQ(ScriptBytes(txTo.vin[1].scriptSig), c.expectedScriptSig);
        }
    }
}

// A signature item is the key's signature with extra entropy 1 (checked against an independent
// signer in the key tests) followed by the low byte of the hash type; a miss pushes nothing.
TEST_F(SignTest, SignatureItemIsExtraEntropyOneSignatureAndHashTypeByte)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    const uint256 hash(Bytes(32, 0x5e));
    for (int nHashType : {int(SIGHASH_ALL), SIGHASH_SINGLE | SIGHASH_ANYONECANPAY, 0x1c3}) {
        SCOPED_TRACE(nHashType);
        CScript scriptSig = CScript() << OP_0;
        ASSERT_TRUE(SignWithKeyId(pubkeys[0].GetKeyId(), store, hash, nHashType, scriptSig));
        Bytes expected;
        ASSERT_TRUE(keys[0].Sign(hash, expected, 1));
        expected.push_back(static_cast<unsigned char>(nHashType & 0xff));
        EXPECT_EQ(scriptSig, CScript() << OP_0 << expected);

        Bytes plain;
        ASSERT_TRUE(keys[0].Sign(hash, plain, 0));
        EXPECT_NE(Bytes(expected.begin(), expected.end() - 1), plain);
    }
    CScript untouched = CScript() << OP_1;
    EXPECT_FALSE(SignWithKeyId(pubkeys[1].GetKeyId(), store, hash, SIGHASH_ALL, untouched));
    EXPECT_EQ(untouched, CScript() << OP_1);
}

// A key whose public key the store cannot show is pushed as the single byte 0x00; the input then
// fails its own verification.
TEST_F(SignTest, MissingPublicKeyIsPushedAsZeroByte)
{
    NoPubKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    MakeTransactions(BuildScriptForDestination(pubkeys[0].GetKeyId()));
    EXPECT_FALSE(SignTransactionInput(store, txFrom.vout[0].scriptPubKey, txTo, 1));
    const CScript& scriptSig = txTo.vin[1].scriptSig;
    ASSERT_GE(scriptSig.size(), 2u);
    EXPECT_EQ(scriptSig.back(), 0x00);
    const ScriptStack items = PushedItems(scriptSig);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].empty());
}

// Signing's own check does not run a redeem script, only compares its hash: the same faulty
// pay-to-key-hash unlocking items that fail a bare spend pass inside a pay-to-script-hash spend,
// which the chain code (which runs the redeem script) then refuses.
TEST_F(SignTest, SigningChecksScriptHashSpendByHashOnly)
{
    NoPubKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    const CScript redeem = BuildScriptForDestination(pubkeys[0].GetKeyId());
    ASSERT_TRUE(store.AddCScript(redeem));

    MakeTransactions(redeem);
    EXPECT_FALSE(SignTransactionInput(store, redeem, txTo, 1));

    MakeTransactions(PayToScript(redeem));
    EXPECT_TRUE(SignTransactionInput(store, txFrom.vout[0].scriptPubKey, txTo, 1));
    const ScriptStack items = PushedItems(txTo.vin[1].scriptSig);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].empty()) << "the public key the store could not show";
    EXPECT_EQ(items[2], ScriptBytes(redeem));
    EXPECT_FALSE(VerifyInputAgainstPrevTx(txFrom, txTo, 1, CHECK_NO_CACHE_STORE, 0));
}

// SINGLE for an input past the outputs signs the value one, and peers check it the same way.
TEST_F(SignTest, SingleWithoutMatchingOutputSignsTheValueOne)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    MakeTransactions(PayToPubKey(pubkeys[0]));
    txTo.vout.resize(1);
    ASSERT_TRUE(SignTransactionInput(store, txFrom.vout[0].scriptPubKey, txTo, 1, SIGHASH_SINGLE));
    EXPECT_TRUE(Verifies());

    Bytes sig = PushedItems(txTo.vin[1].scriptSig).at(0);
    sig.pop_back();
    uint256 one;
    *one.begin() = 1;
    EXPECT_TRUE(pubkeys[0].Verify(one, sig));
    // The value one does not depend on the outputs.
    txTo.vout[0].nValue += 1;
    EXPECT_TRUE(Verifies());
}

// Two parties, each holding one key of a 2-of-3, sign apart; the merge verifies.
TEST_F(SignTest, TwoOfThreeSignedBySeparateStoresMergesAndVerifies)
{
    const CScript ms = Multisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]});
    for (bool fScriptHash : {false, true}) {
        SCOPED_TRACE(fScriptHash ? "scripthash" : "bare");
        const CScript scriptPubKey = fScriptHash ? PayToScript(ms) : ms;
        CBasicKeyStore second, third;
        ASSERT_TRUE(second.AddKey(keys[1]));
        ASSERT_TRUE(third.AddKey(keys[2]));
        ASSERT_TRUE(second.AddCScript(ms));
        ASSERT_TRUE(third.AddCScript(ms));

        MakeTransactions(scriptPubKey);
        EXPECT_FALSE(SignTransactionInput(second, scriptPubKey, txTo, 1));
        const CScript bySecond = txTo.vin[1].scriptSig;
        EXPECT_FALSE(SignTransactionInput(third, scriptPubKey, txTo, 1));
        const CScript byThird = txTo.vin[1].scriptSig;
        EXPECT_FALSE(Verifies());

        const CScript merged = MergeInputSignatures(scriptPubKey, txTo, 1, bySecond, byThird);
        EXPECT_EQ(merged, MergeInputSignatures(scriptPubKey, txTo, 1, byThird, bySecond))
            << "the order of the parties does not matter";
        txTo.vin[1].scriptSig = merged;
        EXPECT_TRUE(Verifies());

        ScriptStack items = PushedItems(merged);
        if (fScriptHash) {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(items.back(), ScriptBytes(ms));
            items.pop_back();
        }
        const ScriptStack secondItems = PushedItems(bySecond);
        const ScriptStack thirdItems = PushedItems(byThird);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(items[0].empty());
        EXPECT_EQ(items[1], secondItems.at(1)) << "signatures in key order";
        EXPECT_EQ(items[2], thirdItems.at(1));
    }
}

TEST_F(SignTest, MergingMultisigKeepsMatchingSignaturesOnce)
{
    CBasicKeyStore first, second, foreign;
    ASSERT_TRUE(first.AddKey(keys[0]));
    ASSERT_TRUE(second.AddKey(keys[1]));
    ASSERT_TRUE(foreign.AddKey(keys[3]));

    const CScript twoOfThree = Multisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]});
    MakeTransactions(twoOfThree);
    ASSERT_FALSE(SignTransactionInput(second, twoOfThree, txTo, 1));
    const CScript bySecond = txTo.vin[1].scriptSig;
    const Bytes sig2 = PushedItems(bySecond).at(1);

    // The same signature on both sides is kept once; one OP_0 fills the missing place.
    EXPECT_EQ(MergeInputSignatures(twoOfThree, txTo, 1, bySecond, bySecond),
              CScript() << OP_0 << sig2 << OP_0);

    // A foreign key's signature fits no key and is dropped.
    const CScript twoOfTwo = Multisig(2, {pubkeys[0], pubkeys[1]});
    MakeTransactions(twoOfTwo);
    ASSERT_FALSE(SignTransactionInput(first, twoOfTwo, txTo, 1));
    const Bytes sig1 = PushedItems(txTo.vin[1].scriptSig).at(1);
    const CScript byFirst = txTo.vin[1].scriptSig;
    // Key 3 signs this very input and script code, but is not one of the script's keys.
    CScript byForeign = CScript() << OP_0;
    ASSERT_TRUE(SignWithKeyId(pubkeys[3].GetKeyId(), foreign,
                              SignatureHash(twoOfTwo, txTo, 1, SIGHASH_ALL), SIGHASH_ALL,
                              byForeign));
    EXPECT_EQ(MergeInputSignatures(twoOfTwo, txTo, 1, byFirst, byForeign),
              CScript() << OP_0 << sig1 << OP_0);

    // A signature by a key of the script, but over another script code, does not count either.
    EXPECT_EQ(MergeInputSignatures(twoOfTwo, txTo, 1, bySecond, CScript()),
              CScript() << OP_0 << OP_0 << OP_0);
}

TEST_F(SignTest, MergingSingleKeyAndOtherKinds)
{
    const Bytes a = {0x30, 0x01, 0x01}, b = {0x30, 0x02, 0x02, 0x02};
    const Bytes key = Bytes(pubkeys[0].begin(), pubkeys[0].end());
    const CScript pk = PayToPubKey(pubkeys[0]);
    const CScript pkh = BuildScriptForDestination(pubkeys[0].GetKeyId());
    const CScript nonstandard = CScript() << OP_DUP << OP_DROP << OP_1;
    const CScript redeem = Multisig(1, {pubkeys[0]});
    const CScript p2sh = PayToScript(redeem);
    MakeTransactions(pk);

    struct Case
    {
        const char* name;
        const CScript& scriptPubKey;
        CScript sig1, sig2, expected;
    };
    const Case cases[] = {
        // Pushes come back re-encoded from the evaluated stack.
        {"pubkey, script 1 empty", pk, CScript(), CScript() << a, CScript() << a},
        {"pubkey, both signed", pk, CScript() << a, CScript() << b, CScript() << a},
        {"pubkey, script 1 pushes nothing useful", pk, CScript() << OP_0, CScript() << b,
         CScript() << b},
        {"pubkeyhash, script 1 with empty signature", pkh, CScript() << OP_0 << key,
         CScript() << b << key, CScript() << b << key},
        {"nonstandard, more items wins", nonstandard, CScript() << a, CScript() << a << b,
         CScript() << a << b},
        {"nonstandard, tie keeps script 1", nonstandard, CScript() << b, CScript() << a,
         CScript() << b},
        {"nonstandard, failing script keeps its pushes", nonstandard,
         CScript() << a << b << OP_RETURN, CScript() << a, CScript() << a << b},
        {"scripthash, script 1 without redeem script", p2sh, CScript() << a << OP_0,
         CScript() << a << ScriptBytes(redeem), CScript() << a << ScriptBytes(redeem)},
        {"scripthash, script 2 empty", p2sh, CScript() << a << ScriptBytes(redeem), CScript(),
         CScript() << a << ScriptBytes(redeem)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptBytes(MergeInputSignatures(c.scriptPubKey, txTo, 1, c.sig1, c.sig2)),
                  ScriptBytes(c.expected));
    }
}

// The wallet's path: keys decrypted on demand from an encrypted store, nothing while it is locked.
TEST_F(SignTest, EncryptedStoreSignsOnlyWhileUnlocked)
{
    const SecureByteVector master(32, 0x3d);
    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    ASSERT_TRUE(store.AddKey(keys[1]));
    ASSERT_TRUE(store.EncryptAllKeys(master));

    const CScript scriptPubKey = BuildScriptForDestination(pubkeys[1].GetKeyId());
    MakeTransactions(scriptPubKey);
    EXPECT_FALSE(SignTransactionInput(store, scriptPubKey, txTo, 1));
    EXPECT_TRUE(txTo.vin[1].scriptSig.empty());

    ASSERT_TRUE(store.Unlock(master));
    ASSERT_TRUE(SignTransactionInput(store, scriptPubKey, txTo, 1));
    EXPECT_TRUE(Verifies());
    // The public key pushed is the stored one, in its uncompressed form.
    EXPECT_EQ(PushedItems(txTo.vin[1].scriptSig).at(1),
              Bytes(pubkeys[1].begin(), pubkeys[1].end()));
}
