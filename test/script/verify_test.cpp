// Input verification against transactions signed outside the node (python3-ecdsa over signature
// hashes computed from the byte layout, test/data/verify_vectors.py): the four spend kinds, bit
// flips, pay-to-script-hash in both verifications, and the previous-transaction checks.
#include "script/verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "interpreterharness.h"
#include "key/ecc.h"
#include "script/sigcheck.h"
#include "verifyvectors.h"

using namespace interptest;

namespace {

class VerifyTest : public ::testing::Test
{
protected:
    VerifyContextHandle verifyContext;
};

const CTransaction& Fund()
{
    return verifyvectors::Tx("fund");
}

TEST_F(VerifyTest, TransactionIdsMatchTheReference)
{
    for (const auto& [name, rec] : verifyvectors::Reference().txs) {
        EXPECT_EQ(rec.tx.GetHash().GetHexString(), rec.txidHex) << name;
    }
}

struct SpendCase
{
    const char* tx;
    uint32_t nIn;
    bool fValid;        // VerifyInputAgainstPrevTx, under every flag set of its callers
    bool fWalletCheck;  // VerifyScriptWithChecker with a SignatureChecker, flags 0x92
};

const SpendCase kSpends[] = {
    {"p2pk", 0, true, true},
    {"p2pkh", 0, true, true},
    {"multisig", 0, true, true},
    {"p2sh", 0, true, true},
    {"p2pk_uncompressed", 0, true, true},
    {"codeseparator", 0, true, true},
    {"two_inputs", 0, true, true},
    {"two_inputs", 1, true, true},  // ALL|ANYONECANPAY and SINGLE signatures
    {"multisig_reversed", 0, false, false},
    // Chain checks always refuse high S; the wallet's flags do not ask for low S.
    {"p2pk_high_s", 0, false, true},
    {"p2pk_hashtype4", 0, false, false},
    {"p2pk_hybrid", 0, false, false},
    // Without CHECK_P2SH the wallet's check never looks at the redeem script's unlocking ops.
    {"p2sh_nonpush", 0, false, true},
};

TEST_F(VerifyTest, IndependentlySignedSpends)
{
    for (const SpendCase& c : kSpends) {
        const CTransaction& tx = verifyvectors::Tx(c.tx);
        for (uint32_t flags : {0x00u, 0x01u, 0x03u, 0x92u}) {
            EXPECT_EQ(VerifyInputAgainstPrevTx(Fund(), tx, c.nIn, flags, 0), c.fValid)
                << c.tx << " input " << c.nIn << " flags " << flags;
        }
        const CScript& scriptPubKey = Fund().vout.at(tx.vin[c.nIn].prevout.n).scriptPubKey;
        ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
        EXPECT_EQ(VerifyScriptWithChecker(tx.vin[c.nIn].scriptSig, scriptPubKey, 0x92,
                                          SignatureChecker(&tx, c.nIn), &err),
                  c.fWalletCheck)
            << c.tx << " " << ScriptErrorText(err);
        EXPECT_EQ(err == SCRIPT_ERR_OK, c.fWalletCheck) << c.tx;
    }
}

TEST_F(VerifyTest, WalletCheckCodes)
{
    const struct
    {
        const char* tx;
        uint32_t flags;
        ScriptErrorCode err;
    } cases[] = {
        {"p2sh", 0x93, SCRIPT_ERR_OK},
        {"multisig_reversed", 0x92, SCRIPT_ERR_EVAL_FALSE},
        {"p2pk_hashtype4", 0x92, SCRIPT_ERR_SIG_HASHTYPE},
        {"p2pk_hybrid", 0x92, SCRIPT_ERR_PUBKEYTYPE},
        {"p2pk_high_s", 0x9a, SCRIPT_ERR_UNKNOWN_ERROR},
        {"p2sh_nonpush", 0x93, SCRIPT_ERR_SIG_PUSHONLY},
        {"p2sh_nonpush", 0xb2, SCRIPT_ERR_SIG_PUSHONLY},
    };
    for (const auto& c : cases) {
        const CTransaction& tx = verifyvectors::Tx(c.tx);
        ScriptErrorCode err = SCRIPT_ERR_OK;
        const bool fResult = VerifyScriptWithChecker(tx.vin[0].scriptSig,
                                                     Fund().vout[tx.vin[0].prevout.n].scriptPubKey,
                                                     c.flags, SignatureChecker(&tx, 0), &err);
        EXPECT_EQ(fResult, c.err == SCRIPT_ERR_OK) << c.tx;
        EXPECT_EQ(err, c.err) << c.tx << ": " << ScriptErrorText(err);
    }
}

// Calls f on every byte of a transaction's serialized fields (the compact sizes aside).
void ForEachByte(CTransaction& tx, const std::function<void(unsigned char&)>& f)
{
    const auto each = [&](void* p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            f(static_cast<unsigned char*>(p)[i]);
        }
    };
    each(&tx.nVersion, sizeof(tx.nVersion));
    each(&tx.nTime, sizeof(tx.nTime));
    for (CTxIn& txin : tx.vin) {
        each(txin.prevout.hash.begin(), 32);
        each(&txin.prevout.n, sizeof(txin.prevout.n));
        each(txin.scriptSig.data(), txin.scriptSig.size());
        each(&txin.nSequence, sizeof(txin.nSequence));
    }
    for (CTxOut& txout : tx.vout) {
        each(&txout.nValue, sizeof(txout.nValue));
        each(txout.scriptPubKey.data(), txout.scriptPubKey.size());
    }
    each(&tx.nLockTime, sizeof(tx.nLockTime));
}

// Every byte of the spending transaction (its signatures among them) and of the transaction it
// spends is covered: any change makes the input invalid. Only single-input spends signed with
// ALL are used, since other hash types leave parts uncovered on purpose.
TEST_F(VerifyTest, FlippingAnyByteFails)
{
    for (const char* name :
         {"p2pk", "p2pkh", "multisig", "p2sh", "p2pk_uncompressed", "codeseparator"}) {
        const CTransaction& original = verifyvectors::Tx(name);
        ASSERT_TRUE(VerifyInputAgainstPrevTx(Fund(), original, 0, 0x01, 0)) << name;
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            CTransaction tx = original;
            size_t flips = 0;
            ForEachByte(tx, [&](unsigned char& byte) {
                byte ^= mask;
                EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), tx, 0, 0x01, 0))
                    << name << " byte " << flips << " mask " << int(mask);
                byte ^= mask;
                flips++;
            });
            EXPECT_GT(flips, 150u) << name;
            CTransaction prev = Fund();
            ForEachByte(prev, [&](unsigned char& byte) {
                byte ^= mask;
                EXPECT_FALSE(VerifyInputAgainstPrevTx(prev, tx, 0, 0x01, 0)) << name;
                byte ^= mask;
            });
            // Restored, all is well again.
            EXPECT_TRUE(VerifyInputAgainstPrevTx(prev, tx, 0, 0x01, 0)) << name;
        }
    }
}

TEST_F(VerifyTest, PreviousTransactionMustBeTheOneNamed)
{
    const CTransaction& tx = verifyvectors::Tx("p2pkh");
    ASSERT_TRUE(VerifyInputAgainstPrevTx(Fund(), tx, 0, 0, 0));

    CTransaction later = Fund();
    later.nTime++;
    EXPECT_FALSE(VerifyInputAgainstPrevTx(later, tx, 0, 0, 0));

    // prevout.n equal to the output count: refused before any script runs.
    CTransaction pastEnd = tx;
    pastEnd.vin[0].prevout.n = static_cast<uint32_t>(Fund().vout.size());
    EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), pastEnd, 0, 0, 0));

    // Another output of the right transaction: its script does not accept this input.
    CTransaction other = tx;
    other.vin[0].prevout.n = 0;
    EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), other, 0, 0, 0));
}

TEST_F(VerifyTest, InputIndexPastTheInputsStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CTransaction& tx = verifyvectors::Tx("p2pkh");
    EXPECT_DEATH((void)VerifyInputAgainstPrevTx(Fund(), tx, 1, 0, 0), "nIn < txTo.vin.size\\(\\)");
}

TEST_F(VerifyTest, HashTypeArgument)
{
    const CTransaction& p2pk = verifyvectors::Tx("p2pk");
    EXPECT_TRUE(VerifyInputAgainstPrevTx(Fund(), p2pk, 0, 0, SIGHASH_ALL));
    EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), p2pk, 0, 0, SIGHASH_NONE));
    const CTransaction& two = verifyvectors::Tx("two_inputs");
    EXPECT_TRUE(VerifyInputAgainstPrevTx(Fund(), two, 1, 0, 0));
    // Its two signatures carry different hash types, so no single one fits both.
    EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), two, 1, 0, 0x81));
    EXPECT_FALSE(VerifyInputAgainstPrevTx(Fund(), two, 1, 0, 0x03));
}

CScript P2shOf(const CScript& redeem)
{
    const uint160 h = Sha256Ripemd160(redeem.begin(), redeem.end());
    return CScript() << OP_HASH160 << valtype(h.begin(), h.begin() + 20) << OP_EQUAL;
}

TEST_F(VerifyTest, PayToScriptHashInTheTwoVerifications)
{
    const CTransaction& tx = PlainTx();
    const struct
    {
        CScript redeem;
        bool fRedeemPasses;
    } cases[] = {
        {Asm("0"), false},
        {Asm("RETURN"), false},
        {Asm("1"), true},
        {Asm("2 3 ADD 5 EQUAL"), true},
    };
    for (const auto& c : cases) {
        const CScript lock = P2shOf(c.redeem);
        ASSERT_TRUE(lock.IsScriptHashOutput());
        const CScript unlock = CScript() << valtype(c.redeem.begin(), c.redeem.end());
        // Always evaluated in the transaction-bound verification, whatever the flags.
        for (uint32_t flags : {0x00u, 0x01u, 0x92u}) {
            EXPECT_EQ(VerifyScriptForTx(unlock, lock, tx, 0, flags, 0), c.fRedeemPasses) << flags;
        }
        // Only under CHECK_P2SH with a checker.
        ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
        EXPECT_TRUE(VerifyScriptWithChecker(unlock, lock, 0x92, RecordingChecker(), &err));
        EXPECT_EQ(err, SCRIPT_ERR_OK);
        EXPECT_EQ(VerifyScriptWithChecker(unlock, lock, CHECK_P2SH, RecordingChecker(), &err),
                  c.fRedeemPasses);
        EXPECT_EQ(err, c.fRedeemPasses             ? SCRIPT_ERR_OK
                       : c.redeem == Asm("RETURN") ? SCRIPT_ERR_OP_RETURN
                                                   : SCRIPT_ERR_EVAL_FALSE);
    }
    // A wrong redeem script fails the locking script itself.
    EXPECT_FALSE(VerifyScriptForTx(CScript() << valtype{0x52}, P2shOf(Asm("1")), tx, 0, 0, 0));
}

TEST_F(VerifyTest, UnlockingScriptsMustBePushOnlyForPayToScriptHash)
{
    const CTransaction& tx = verifyvectors::Tx("p2sh_nonpush");
    const CScript& lock = Fund().vout[3].scriptPubKey;
    EXPECT_FALSE(VerifyScriptForTx(tx.vin[0].scriptSig, lock, tx, 0, 0, 0));
    // The same signatures in a push-only unlocking script are good.
    const CTransaction& good = verifyvectors::Tx("p2sh");
    EXPECT_TRUE(VerifyScriptForTx(good.vin[0].scriptSig, lock, tx, 0, 0, 0));

    const SignatureChecker checker(&tx, 0);
    ScriptErrorCode err = SCRIPT_ERR_OK;
    EXPECT_TRUE(VerifyScriptWithChecker(tx.vin[0].scriptSig, lock, 0, checker, &err));
    EXPECT_FALSE(VerifyScriptWithChecker(tx.vin[0].scriptSig, lock, CHECK_P2SH, checker, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SIG_PUSHONLY);

    // The push-only flag refuses before anything runs, whatever the locking script; the
    // transaction-bound verification ignores it.
    const CScript nonPush = Asm("1 NOP");
    for (const CScript& anyLock : {Asm("RETURN"), Asm(""), Asm("0x4c")}) {
        err = SCRIPT_ERR_OK;
        EXPECT_FALSE(VerifyScriptWithChecker(nonPush, anyLock, CHECK_PUSH_ONLY_UNLOCKING,
                                             RecordingChecker(), &err));
        EXPECT_EQ(err, SCRIPT_ERR_SIG_PUSHONLY);
    }
    EXPECT_TRUE(VerifyScriptForTx(nonPush, Asm(""), PlainTx(), 0, CHECK_PUSH_ONLY_UNLOCKING, 0));
    EXPECT_EQ(VerifyScriptWithChecker(Asm("1 0x4c"), Asm(""), CHECK_PUSH_ONLY_UNLOCKING,
                                      RecordingChecker(), &err),
              false);
    EXPECT_EQ(err, SCRIPT_ERR_SIG_PUSHONLY);
}

TEST_F(VerifyTest, FinalStackAndCodesOfEachStep)
{
    const struct
    {
        const char* unlock;
        const char* lock;
        bool fResult;
        ScriptErrorCode err;
    } cases[] = {
        {"", "", false, SCRIPT_ERR_EVAL_FALSE},
        {"1", "", true, SCRIPT_ERR_OK},
        {"0", "", false, SCRIPT_ERR_EVAL_FALSE},
        {"0x0180", "", false, SCRIPT_ERR_EVAL_FALSE},  // negative zero
        {"1", "0", false, SCRIPT_ERR_EVAL_FALSE},
        {"RETURN", "1", false, SCRIPT_ERR_OP_RETURN},  // the unlocking script's code stays
        {"1", "VERIFY", false, SCRIPT_ERR_EVAL_FALSE},
        {"1 IF", "ENDIF 1", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL},  // no state crosses
        {"1 2 3", "2DROP", true, SCRIPT_ERR_OK},
    };
    for (const auto& c : cases) {
        ScriptErrorCode err = static_cast<ScriptErrorCode>(99);
        EXPECT_EQ(VerifyScriptWithChecker(Asm(c.unlock), Asm(c.lock), 0, RecordingChecker(), &err),
                  c.fResult)
            << c.unlock << " / " << c.lock;
        EXPECT_EQ(err, c.err) << c.unlock << " / " << c.lock;
        EXPECT_EQ(VerifyScriptForTx(Asm(c.unlock), Asm(c.lock), PlainTx(), 0, 0, 0), c.fResult)
            << c.unlock << " / " << c.lock;
    }
    EXPECT_TRUE(VerifyScriptWithChecker(Asm("1"), Asm(""), 0, RecordingChecker(), nullptr));
}

}  // namespace
