// The flag bits as each interpreter reads them, the signature ops with independently made
// signatures (test/data/verify_vectors.txt), and every failure code that can be recorded.
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "interpreterharness.h"
#include "key/ecc.h"
#include "key/key.h"
#include "script/sighash.h"
#include "script/standard.h"
#include "script/verify.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "verifyvectors.h"

using namespace interptest;

namespace {

// Runs scripts through two interpreters and compares what each leaves behind: InterpretScript,
// which asks a checker object about signatures and records a failure code, and ExecuteScript,
// which takes the transaction and input index itself and is judged here by its return value and
// stack. Real signatures go through RunSpendBoth, where unlocking and locking script share one
// stack per interpreter; rules that need no valid signature use RunBoth or a RecordingChecker with
// made-up bytes. Most tests are tables of script, flags and expected result. The log tests switch
// the global fLogToConsole and must switch it back, and the cache test depends on the order of its
// runs.
constexpr ScriptErrorCode OK = SCRIPT_ERR_OK;

// The test framework builds a new fixture object for each TEST_F, so the handle exists from before
// the test body until after it. Tests that generate their own keys are plain TESTs and hold a
// KeyContextsHandle instead.
class InterpreterSignatures : public ::testing::Test
{
protected:
    VerifyContextHandle verifyContext;
};

// The unlocking script, then the locking script on the same stack, in both interpreters.
Outcome RunSpendBoth(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& tx,
                     uint32_t nIn, uint32_t flags)
{
    // The checker is given the address of tx, so the caller's transaction has to stay alive until
    // both runs are over.
    const SignatureChecker checker(&tx, nIn);
    Outcome out;
    // The && stops after a failing unlocking script, so err then holds that script's code and the
    // locking script never overwrites it. True means that both scripts ran to their end; a
    // signature check that came out false still counts as that, and shows as an empty item on the
    // stack.
    out.fInterpret = InterpretScript(out.stackInterpret, scriptSig, flags, checker, &out.err) &&
                     InterpretScript(out.stackInterpret, scriptPubKey, flags, checker, &out.err);
    // ExecuteScript works on a stack of its own, so neither run can see the other's items. It is
    // handed no place for a code, which is why the tests compare err for InterpretScript alone.
    out.fExecute = ExecuteScript(out.stackExecute, scriptSig, tx, nIn, flags, 0) &&
                   ExecuteScript(out.stackExecute, scriptPubKey, tx, nIn, flags, 0);
    return out;
}

const CScript& FundScript(uint32_t n)
{
    // at() throws on an output number the transaction does not have, instead of reading past the
    // end. The result is a reference into that transaction, not a copy.
    return verifyvectors::Tx("fund").vout.at(n).scriptPubKey;
}

// n times the same byte.
CScript Fill(size_t n, unsigned char byte)
{
    const valtype data(n, byte);
    return CScript(data.begin(), data.end());
}

// The assembly followed by n bytes 0x11.
CScript WithData(const char* text, size_t n)
{
    // The data goes in raw, without a push prefix. The text has to end with the push opcode and a
    // length that equals n, as "0x4c4b" does for 75 bytes (0x4b is 75); otherwise the data bytes
    // would be parsed as opcodes.
    const valtype data(n, 0x11);
    return ConcatScripts(Asm(text), CScript(data.begin(), data.end()));
}

CScript PushOnly(const valtype& data)
{
    return CScript().PushBytes(data);
}

// Good, Empty and LaxLength all start from the signature in "p2pk" and are altered in the test;
// the other three forms come from transactions of their own. Failure messages print the numeric
// value, so the order here is what a reader of a failed run has to count through.
enum class SigForm
{
    Good,
    Empty,
    LaxLength,
    Hybrid,
    HighS,
    HashType4
};

// An expected top item of "" is the empty item, which means false, and "01" means true. nullptr
// marks a run that does not get that far; the test reads topI only when err is OK and topE only
// when fExecute is set, so nullptr is never compared.
struct SigCase
{
    SigForm form;
    uint32_t flags;
    ScriptErrorCode err;  // of InterpretScript
    const char* topI;     // top item InterpretScript leaves on success
    bool fExecute;        // ExecuteScript ran to its end
    const char* topE;     // top item ExecuteScript leaves then
};

// One pay-to-key spend per row: what each interpreter makes of each signature form under the
// encoding flags. The differences are deliberate: ExecuteScript always runs the low-S canonical
// tests and, without strict encoding, a failure is just a false check.
const SigCase kSigCases[] = {
    {SigForm::Good, 0, OK, "01", true, "01"},
    {SigForm::Good, CHECK_STRICT_ENCODING, OK, "01", true, "01"},
    {SigForm::Good, CHECK_DER_SIGNATURES, OK, "01", true, "01"},
    {SigForm::Good, CHECK_LOW_S, OK, "01", true, "01"},
    {SigForm::Empty, 0, OK, "", true, ""},
    {SigForm::Empty, CHECK_STRICT_ENCODING, SCRIPT_ERR_SIG_DER, nullptr, false, nullptr},
    {SigForm::Empty, CHECK_DER_SIGNATURES, SCRIPT_ERR_SIG_DER, nullptr, true, ""},
    {SigForm::Empty, CHECK_LOW_S, SCRIPT_ERR_SIG_DER, nullptr, true, ""},
    // The lax DER reader ignores the sequence length; the strict test does not.
    {SigForm::LaxLength, 0, OK, "01", true, ""},
    {SigForm::LaxLength, CHECK_STRICT_ENCODING, SCRIPT_ERR_SIG_DER, nullptr, false, nullptr},
    {SigForm::LaxLength, CHECK_DER_SIGNATURES, SCRIPT_ERR_SIG_DER, nullptr, true, ""},
    {SigForm::LaxLength, CHECK_LOW_S, SCRIPT_ERR_SIG_DER, nullptr, true, ""},
    {SigForm::Hybrid, 0, OK, "01", true, ""},
    {SigForm::Hybrid, CHECK_STRICT_ENCODING, SCRIPT_ERR_PUBKEYTYPE, nullptr, false, nullptr},
    {SigForm::Hybrid, CHECK_DER_SIGNATURES, OK, "01", true, ""},
    {SigForm::Hybrid, CHECK_LOW_S, OK, "01", true, ""},
    // High S verifies (the key normalises it) unless the low-S flag refuses it, with code 1.
    {SigForm::HighS, 0, OK, "01", true, ""},
    {SigForm::HighS, CHECK_STRICT_ENCODING, OK, "01", false, nullptr},
    {SigForm::HighS, CHECK_DER_SIGNATURES, OK, "01", true, ""},
    {SigForm::HighS, CHECK_LOW_S, SCRIPT_ERR_UNKNOWN_ERROR, nullptr, true, ""},
    // Hash type 4 is signed and checked like any other unless strict encoding is asked for.
    {SigForm::HashType4, 0, OK, "01", true, ""},
    {SigForm::HashType4, CHECK_STRICT_ENCODING, SCRIPT_ERR_SIG_HASHTYPE, nullptr, false, nullptr},
    {SigForm::HashType4, CHECK_DER_SIGNATURES, OK, "01", true, ""},
    {SigForm::HashType4, CHECK_LOW_S, OK, "01", true, ""},
};

// Each row picks the transaction and the output it spends, takes the signature out of the input,
// alters it if the form asks for that, and runs both interpreters once. The two are checked
// separately because they may disagree: an empty signature under CHECK_DER_SIGNATURES fails
// InterpretScript with SCRIPT_ERR_SIG_DER, while ExecuteScript runs on and leaves an empty item.
TEST_F(InterpreterSignatures, EncodingFlagsAtCheckSig)
{
    for (const SigCase& c : kSigCases) {
        const char* txName = "p2pk";
        // The output number has to go with the transaction, since the signature commits to the
        // script it spends. Output 0 serves all forms but Hybrid, which needs the locking script
        // in output 5.
        uint32_t nOut = 0;
        switch (c.form) {
            case SigForm::Hybrid:
                txName = "p2pk_hybrid";
                nOut = 5;
                break;
            case SigForm::HighS:
                txName = "p2pk_high_s";
                break;
            case SigForm::HashType4:
                txName = "p2pk_hashtype4";
                break;
            default:
                break;
        }
        const CTransaction& tx = verifyvectors::Tx(txName);
        // This is a copy, so the changes below do not touch the shared transaction. The pushed
        // value is the DER signature followed by one hash type byte.
        valtype sig = verifyvectors::Pushes(tx.vin[0].scriptSig).at(0);
        if (c.form == SigForm::Empty) {
            sig.clear();
        } else if (c.form == SigForm::LaxLength) {
            // The second byte of a DER signature is the length of the whole sequence. One more
            // than the true length breaks the strict form but leaves both numbers inside intact,
            // so a reader that skips this length still finds a valid signature.
            sig[1]++;
        }
        const std::string what = std::string(txName) + " form " +
                                 std::to_string(static_cast<int>(c.form)) + " flags " +
                                 std::to_string(c.flags);
        const Outcome out = RunSpendBoth(PushOnly(sig), FundScript(nOut), tx, 0, c.flags);
        EXPECT_EQ(out.err, c.err) << what << ": " << ScriptErrorText(out.err);
        if (c.err == OK) {
            // ASSERT leaves the test here when the stack is empty, because back() on an empty
            // vector is undefined. A size of 1 also shows that signature and key were both
            // consumed.
            ASSERT_EQ(out.stackInterpret.size(), 1u) << what;
            EXPECT_EQ(Hex(out.stackInterpret.back()), c.topI) << what;
        }
        // This is held against its own column and not against err. A high S under strict encoding
        // passes InterpretScript with "01" but stops ExecuteScript.
        EXPECT_EQ(out.fExecute, c.fExecute) << what;
        if (c.fExecute) {
            ASSERT_EQ(out.stackExecute.size(), 1u) << what;
            EXPECT_EQ(Hex(out.stackExecute.back()), c.topE) << what;
        }
    }
}

TEST_F(InterpreterSignatures, HighSIsNeverRecordedAsItsOwnCode)
{
    const CTransaction& tx = verifyvectors::Tx("p2pk_high_s");
    const valtype sig = verifyvectors::Pushes(tx.vin[0].scriptSig).at(0);
    // HasLowS is given the DER part alone, so the trailing hash type byte is cut off. If the
    // vector had a low S, the refusals expected below would have nothing to do with S, so the test
    // ends here in that case.
    ASSERT_FALSE(CPubKey::HasLowS(valtype(sig.begin(), sig.end() - 1)));
    // 0xff sets the eight lowest bits together, to show that the recorded code stays the same when
    // other flags are on as well. The casts give the list a single element type, which the braces
    // need.
    for (uint32_t flags : {uint32_t(CHECK_LOW_S), uint32_t(0xff)}) {
        const Outcome out = RunSpendBoth(PushOnly(sig), FundScript(0), tx, 0, flags);
        EXPECT_FALSE(out.fInterpret);
        EXPECT_EQ(out.err, SCRIPT_ERR_UNKNOWN_ERROR) << flags;
        EXPECT_NE(out.err, SCRIPT_ERR_SIG_HIGH_S);
    }
}

TEST_F(InterpreterSignatures, CheckSigVerify)
{
    const CTransaction& tx = verifyvectors::Tx("p2pk");
    const valtype sig = verifyvectors::Pushes(tx.vin[0].scriptSig).at(0);
    const valtype key = verifyvectors::Reference().keys.at("k1");
    // The signed script code is <key> CHECKSIG; CHECKSIGVERIFY in its place signs another one.
    const CScript lock = CScript().PushBytes(key) << OP_CHECKSIG;
    // The OP_1 would leave a true item if the run got past CHECKSIGVERIFY. The failed check has to
    // end the run before it, in both interpreters.
    const CScript lockVerify = CScript().PushBytes(key) << OP_CHECKSIGVERIFY << OP_1;
    const Outcome good = RunSpendBoth(PushOnly(sig), lock, tx, 0, 0);
    EXPECT_TRUE(good.fInterpret && good.fExecute);
    const Outcome other = RunSpendBoth(PushOnly(sig), lockVerify, tx, 0, 0);
    EXPECT_EQ(other.err, SCRIPT_ERR_CHECKSIGVERIFY);
    EXPECT_FALSE(other.fExecute);
}

TEST_F(InterpreterSignatures, MultisigMatchesInKeyOrderAndConsumesTheExtraItem)
{
    // Both rows spend output 2. They differ in the transaction, and with it in the unlocking
    // script that is run.
    const struct
    {
        const char* tx;
        uint32_t nOut;
        bool fValid;
    } cases[] = {
        {"multisig", 2, true},
        {"multisig_reversed", 2, false},
    };
    for (const auto& c : cases) {
        const CTransaction& tx = verifyvectors::Tx(c.tx);
        const Outcome out = RunSpendBoth(tx.vin[0].scriptSig, FundScript(c.nOut), tx, 0, 0x92);
        // Signatures in the wrong order do not make the run fail. CHECKMULTISIG then pushes an
        // empty item and both interpreters reach the end, so success is required for the reversed
        // row too and the difference shows on the stack.
        ASSERT_TRUE(out.fInterpret) << c.tx << ScriptErrorText(out.err);
        ASSERT_TRUE(out.fExecute) << c.tx;
        // Exactly the result remains: counts, keys, signatures and the extra item are gone.
        EXPECT_EQ(HexStack(out.stackInterpret), std::vector<std::string>{c.fValid ? "01" : ""})
            << c.tx;
        EXPECT_EQ(out.stackExecute, out.stackInterpret) << c.tx;
    }
}

TEST_F(InterpreterSignatures, NullDummyFlag)
{
    const CTransaction& tx = verifyvectors::Tx("multisig");
    // A copy is edited while tx stays as it was, and tx is what the signatures are checked
    // against.
    CScript scriptSig = tx.vin[0].scriptSig;
    // OP_0 and OP_1 are each a single byte, so swapping one for the other leaves the signature
    // pushes behind it in place. Were the first byte anything else, the write below would damage a
    // different part of the script.
    ASSERT_EQ(scriptSig[0], OP_0);
    scriptSig[0] = OP_1;  // the extra item is now 01

    const Outcome lax = RunSpendBoth(scriptSig, FundScript(2), tx, 0, 0);
    EXPECT_EQ(lax.err, OK);
    EXPECT_EQ(HexStack(lax.stackInterpret), std::vector<std::string>{"01"});
    EXPECT_EQ(lax.stackExecute, lax.stackInterpret);

    // Only the transaction-bound interpreter writes a line for the extra item.
    const std::string line = "ERROR: CHECKMULTISIG dummy argument not null\n";
    // Counts how often the line occurs, going on one character after each hit until find returns
    // npos. A count is needed, not just a yes or no, because the test below expects exactly one
    // line.
    const auto countLines = [&](const std::string& log) {
        size_t n = 0;
        for (size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1)) {
            n++;
        }
        return n;
    };
    const SignatureChecker checker(&tx, 0);
    ResetDebugLogForTests();  // no text held from earlier tests reaches the console below
    fLogToConsole = true;
    // Standard output can have one capture open at a time. The text of the first run is therefore
    // fetched before the second capture starts, which also keeps the two logs apart.
    testing::internal::CaptureStdout();
    ScriptStack stack;
    // It starts as OK, so the code compared below must have been written by InterpretScript.
    ScriptErrorCode err = OK;
    const bool fInterpret = InterpretScript(stack, scriptSig, CHECK_NULL_DUMMY, checker, &err) &&
                            InterpretScript(stack, FundScript(2), CHECK_NULL_DUMMY, checker, &err);
    const std::string logInterpret = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // The refused run may have left items behind, and ExecuteScript has to start from an empty
    // stack as it did in RunSpendBoth.
    stack.clear();
    const bool fExecute = ExecuteScript(stack, scriptSig, tx, 0, CHECK_NULL_DUMMY, 0) &&
                          ExecuteScript(stack, FundScript(2), tx, 0, CHECK_NULL_DUMMY, 0);
    const std::string logExecute = testing::internal::GetCapturedStdout();
    // The switch is global; left on, it would send the log of later tests to the console. It goes
    // off before the expectations so that no failing check can skip it.
    fLogToConsole = false;
    EXPECT_FALSE(fInterpret);
    EXPECT_EQ(err, SCRIPT_ERR_SIG_NULLDUMMY);
    EXPECT_FALSE(fExecute);
    EXPECT_EQ(countLines(logInterpret), 0u) << logInterpret;
    EXPECT_EQ(countLines(logExecute), 1u) << logExecute;
}

// The canonical tests log their refusals: in ExecuteScript at every signature check, in
// InterpretScript only under the flags that ask for them.
TEST(InterpreterLogLines, EncodingTestsRunAlwaysOnlyInExecuteScript)
{
    const std::string line = "ERROR: Non-canonical signature: too short\n";
    // Returns what a single run writes to the log. The old log is dropped and the console switched
    // on before the capture starts, and the switch is off again when the text is returned, so each
    // call stands for itself.
    const auto logOf = [](const std::function<void()>& run) {
        ResetDebugLogForTests();  // as above
        fLogToConsole = true;
        testing::internal::CaptureStdout();
        run();
        std::string log = testing::internal::GetCapturedStdout();
        fLogToConsole = false;
        return log;
    };
    // The signature is empty, which is what the "too short" line reports. The key has a proper
    // compressed form, 0x21 (33) bytes made of 02 and 32 bytes 0x11, so the signature is the part
    // that is refused.
    const CScript script = Asm("0 0x2102" + std::string(64, '1') + " CHECKSIG");
    // Without flags the refusal is a false check and with strict encoding it ends the run, but the
    // line is written in both cases. The return value is dropped because it differs between the
    // two.
    for (uint32_t flags : {0u, uint32_t(CHECK_STRICT_ENCODING)}) {
        const std::string logE = logOf([&] {
            ScriptStack stack;
            (void)ExecuteScript(stack, script, PlainTx(), 0, flags, 0);
        });
        EXPECT_NE(logE.find(line), std::string::npos) << flags;
    }
    // With no encoding flag the empty signature is not put to the canonical test, so the line must
    // be missing. The same script under CHECK_DER_SIGNATURES below must produce it, which shows
    // that the flag makes the difference.
    const std::string plain = logOf([&] {
        ScriptStack stack;
        (void)InterpretScript(stack, script, 0, RecordingChecker());
    });
    EXPECT_EQ(plain.find(line), std::string::npos) << plain;
    const std::string der = logOf([&] {
        ScriptStack stack;
        (void)InterpretScript(stack, script, CHECK_DER_SIGNATURES, RecordingChecker());
    });
    EXPECT_NE(der.find(line), std::string::npos) << der;
}

TEST(InterpreterMultisig, MatchingWalksKeysAndSignaturesFromTheTop)
{
    // Fake signatures: the recording checker accepts the key's bytes plus a hash-type byte.
    const struct
    {
        const char* script;
        // The keys in the order in which the checker was asked about them. In the second row bb is
        // the upper signature: it misses cc and matches bb, then aa matches aa, which gives cc,
        // bb, aa. A key is used up by a miss as well as by a match. With no signatures at all
        // nothing is asked and the result is true.
        std::vector<std::string> keysTried;
        const char* top;
    } cases[] = {
        {"0 0x02aa01 0x02cc01 2 0x01aa 0x01bb 0x01cc 3 CHECKMULTISIG", {"cc", "bb", "aa"}, "01"},
        {"0 0x02aa01 0x02bb01 2 0x01aa 0x01bb 0x01cc 3 CHECKMULTISIG", {"cc", "bb", "aa"}, "01"},
        // Reverse order: after two misses one key is left for two signatures.
        {"0 0x02cc01 0x02aa01 2 0x01aa 0x01bb 0x01cc 3 CHECKMULTISIG", {"cc", "bb"}, ""},
        {"0 0x02dd01 1 0x01aa 0x01bb 0x01cc 3 CHECKMULTISIG", {"cc", "bb", "aa"}, ""},
        {"0 0 0x01aa 0x01bb 2 CHECKMULTISIG", {}, "01"},
    };
    for (const auto& c : cases) {
        RecordingChecker checker;
        ScriptStack stack;
        ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
        ASSERT_TRUE(InterpretScript(stack, Asm(c.script), 0, checker, &err)) << c.script;
        EXPECT_EQ(HexStack(stack), std::vector<std::string>{c.top}) << c.script;
        // The checker's calls are turned into hex in the order they came, so a wrong order fails
        // as much as a wrong set of keys.
        std::vector<std::string> tried;
        for (const auto& call : checker.calls) {
            tried.push_back(Hex(call.key));
        }
        EXPECT_EQ(tried, c.keysTried) << c.script;
    }
}

TEST(InterpreterMultisig, ScriptCodeStartsAfterSeparatorWithoutTheSignatures)
{
    // Signature and key stand in the same script as the check, so the signature's own push lies
    // inside the code to be signed and has to be taken out. In the second row the code after the
    // separator is the push 0x02aa01, DROP and CHECKSIG; without the push, DROP CHECKSIG remains.
    // With several separators the last one passed counts.
    const struct
    {
        const char* script;
        const char* scriptCode;
    } cases[] = {
        {"0x02aa01 0x01aa CHECKSIG", "0x01aa CHECKSIG"},
        {"0x02aa01 0x01aa CODESEPARATOR 0x02aa01 DROP CHECKSIG", "DROP CHECKSIG"},
        {"0x02aa01 0x01aa CODESEPARATOR 1 DROP CODESEPARATOR CHECKSIG", "CHECKSIG"},
        // Only pushes at op boundaries are removed; the push of 02 aa 01 inside data stays.
        {"0x02aa01 0x01aa 0x0302aa01 DROP CHECKSIG", "0x01aa 0x0302aa01 DROP CHECKSIG"},
        {"0 0x02aa01 0x02bb01 2 0x01aa 0x01bb 2 CHECKMULTISIG",
         "0 2 0x01aa 0x01bb 2 CHECKMULTISIG"},
    };
    for (const auto& c : cases) {
        RecordingChecker checker;
        ScriptStack stack;
        ASSERT_TRUE(InterpretScript(stack, Asm(c.script), 0, checker)) << c.script;
        // Without this check a script that never reaches the checker would pass, since the loop
        // below would have nothing to compare.
        ASSERT_FALSE(checker.calls.empty()) << c.script;
        // The multisig row asks twice, bb against bb and then aa against aa. Both calls must see
        // the same code, so the pushes of both signatures are gone before the first pair is tried.
        for (const auto& call : checker.calls) {
            EXPECT_EQ(call.scriptCode, Asm(c.scriptCode)) << c.script;
        }
    }
}

TEST_F(InterpreterSignatures, CodeSeparatorInALockingScript)
{
    const CTransaction& tx = verifyvectors::Tx("codeseparator");
    // A result of "01" in both interpreters means that both cut the locking script at its
    // separator in the way the signature in the vector was made for.
    const Outcome out = RunSpendBoth(tx.vin[0].scriptSig, FundScript(6), tx, 0, 0x92);
    EXPECT_EQ(out.err, OK);
    EXPECT_EQ(HexStack(out.stackInterpret), std::vector<std::string>{"01"});
    EXPECT_EQ(out.stackExecute, out.stackInterpret);
}

// Only the pairs that the matching actually tries pass the encoding tests, and a pair that fails
// them is, in the transaction-bound interpreter without strict encoding, just a key that does
// not match: matching goes on with the next key.
TEST(InterpreterMultisig, EncodingTestsOfTriedPairsInBothInterpreters)
{
    // This is a plain TEST without the fixture, so it holds its own handle. Declared before the
    // keys, it is destroyed after them.
    KeyContextsHandle contexts;
    CSecretKey keyA, keyB;
    keyA.GenerateNew(true);
    keyB.GenerateNew(true);
    const CPubKey A = keyA.GetPubKey(), B = keyB.GetPubKey();
    const CTransaction& tx = PlainTx();
    // Signs for input 0 with the whole locking script as script code, then appends the hash type
    // byte that the script form of a signature carries. EXPECT is used because ASSERT cannot
    // return from a lambda that yields a value.
    const auto sign = [&](const CSecretKey& key, const CScript& lock) {
        valtype sig;
        EXPECT_TRUE(key.Sign(SignatureHash(lock, tx, 0, SIGHASH_ALL), sig));
        sig.push_back(SIGHASH_ALL);
        return sig;
    };
    const valtype garbageKey{0xaa};
    // The first byte is no DER signature, but the hash type is valid, so the refusals below are
    // about the encoding and carry SCRIPT_ERR_SIG_DER.
    const valtype garbageSig{0xff, SIGHASH_ALL};
    // Strict DER with hash type ALL and a high S (made for another script: it never verifies).
    const valtype highS =
        verifyvectors::Pushes(verifyvectors::Tx("p2pk_high_s").vin[0].scriptSig).at(0);

    // Keys are tried from the last one pushed back to the first. lockA1 therefore puts the
    // malformed key to the test before A, lockA2 puts A first, and lockAB tries B before A.
    const CScript lockA1 = CScript() << OP_1 << A << garbageKey << OP_2 << OP_CHECKMULTISIG;
    const CScript lockA2 = CScript() << OP_1 << garbageKey << A << OP_2 << OP_CHECKMULTISIG;
    const CScript lockAB = CScript() << OP_2 << A << B << OP_2 << OP_CHECKMULTISIG;
    // The hash covers the locking script, so a signature fits just the lock it was made for, and A
    // needs one for each of the three.
    const valtype sigA1 = sign(keyA, lockA1), sigA2 = sign(keyA, lockA2);
    const valtype sigAB = sign(keyA, lockAB), sigBB = sign(keyB, lockAB);
    // Starts with the extra item that CHECKMULTISIG consumes. The signatures follow in the order
    // of the list, so the last one given is on top and is tried first: in unlock({highS, sigBB})
    // that is sigBB.
    const auto unlock = [](std::initializer_list<valtype> sigs) {
        CScript s = CScript() << OP_0;
        for (const valtype& sig : sigs) {
            s << sig;
        }
        return s;
    };
    constexpr uint32_t STRICT = CHECK_STRICT_ENCODING;
    // As in SigCase, "" is a false result and nullptr stands where no top item is compared. The
    // interesting rows are those where a malformed part is present but the outcome depends on
    // whether the matching gets to it.
    const struct
    {
        const char* what;
        CScript scriptSig;
        CScript lock;
        uint32_t flags;
        ScriptErrorCode err;  // of InterpretScript
        const char* topI;     // on success
        bool fExecute;
        const char* topE;  // when ExecuteScript ran to its end
    } cases[] = {
        // The malformed key is tried first: no match, then A matches.
        {"bad key tried first", unlock({sigA1}), lockA1, 0, OK, "01", true, "01"},
        {"bad key tried first, strict", unlock({sigA1}), lockA1, STRICT, SCRIPT_ERR_PUBKEYTYPE,
         nullptr, false, nullptr},
        // A matches first and no signature is left: the malformed key is never looked at.
        {"bad key never tried, strict", unlock({sigA2}), lockA2, STRICT, OK, "01", true, "01"},
        // The second pair tried holds a high S: only the low-S flag refuses it, with code 1.
        {"high S tried second", unlock({highS, sigBB}), lockAB, 0, OK, "", true, ""},
        {"high S tried second, low S", unlock({highS, sigBB}), lockAB, CHECK_LOW_S,
         SCRIPT_ERR_UNKNOWN_ERROR, nullptr, true, ""},
        {"high S tried second, strict", unlock({highS, sigBB}), lockAB, STRICT, OK, "", false,
         nullptr},
        // A's signature misses B, leaving one key for two signatures: the malformed one below is
        // never tested.
        {"bad signature never tried", unlock({garbageSig, sigAB}), lockAB,
         STRICT | CHECK_DER_SIGNATURES, OK, "", true, ""},
        // B's signature matches, so the malformed one is tried against A.
        {"bad signature tried", unlock({garbageSig, sigBB}), lockAB, 0, OK, "", true, ""},
        {"bad signature tried, DER", unlock({garbageSig, sigBB}), lockAB, CHECK_DER_SIGNATURES,
         SCRIPT_ERR_SIG_DER, nullptr, true, ""},
        {"bad signature tried, strict", unlock({garbageSig, sigBB}), lockAB, STRICT,
         SCRIPT_ERR_SIG_DER, nullptr, false, nullptr},
        {"both good", unlock({sigAB, sigBB}), lockAB, STRICT | CHECK_LOW_S, OK, "01", true, "01"},
    };
    for (const auto& c : cases) {
        const Outcome out = RunSpendBoth(c.scriptSig, c.lock, tx, 0, c.flags);
        EXPECT_EQ(out.err, c.err) << c.what << ": " << ScriptErrorText(out.err);
        // With this, a return value that contradicts the recorded code fails even in rows where no
        // stack is compared.
        EXPECT_EQ(out.fInterpret, c.err == OK) << c.what;
        if (c.err == OK) {
            EXPECT_EQ(HexStack(out.stackInterpret), std::vector<std::string>{c.topI}) << c.what;
        }
        EXPECT_EQ(out.fExecute, c.fExecute) << c.what;
        if (c.fExecute) {
            EXPECT_EQ(HexStack(out.stackExecute), std::vector<std::string>{c.topE}) << c.what;
        }
    }
}

// ---- the other flag bits ----

TEST(InterpreterFlags, MinimalDataHoldsPushesOnlyInTheCheckerDrivenInterpreter)
{
    // A push is minimal when no shorter way gives the same data. 0x0105 pushes 05, which the
    // opcode 5 does in one byte, and likewise 0x0110 is 16 and 0x0181 is -1. 0x0111 is 17, which
    // has no opcode, and 0x0100 is one zero byte, not the empty item that 0 pushes. By length, up
    // to 75 bytes go without a length opcode, 76 to 255 need 0x4c and 256 needs 0x4d, whose length
    // is little-endian: 0001 reads as 256.
    const struct
    {
        CScript script;
        bool fMinimal;
    } cases[] = {
        {Asm("0x0105"), false},
        {Asm("5"), true},
        {Asm("0x0100"), true},
        {Asm("0x0111"), true},
        {Asm("0x0181"), false},
        {Asm("0x0110"), false},
        {Asm("0x4c00"), false},
        {Asm("0"), true},
        {Asm("-1"), true},
        {Asm("0x4c01aa"), false},
        {Asm("0x0201aa"), true},
        {WithData("0x4c4b", 75), false},
        {WithData("0x4c4c", 76), true},
        {WithData("0x4dff00", 255), false},
        {WithData("0x4cff", 255), true},
        {WithData("0x4d0001", 256), true},
        {WithData("0x4e00010000", 256), false},
    };
    for (const auto& c : cases) {
        // The label is the first three bytes, enough to tell the push opcodes and lengths apart.
        // min keeps the end iterator inside short scripts such as "5", which is a single byte.
        const std::string what =
            Hex(valtype(c.script.begin(), c.script.begin() + std::min<size_t>(3, c.script.size())));
        const Outcome plain = RunBoth(c.script, 0);
        EXPECT_EQ(plain.err, OK) << what;
        EXPECT_TRUE(plain.fExecute) << what;
        const Outcome minimal = RunBoth(c.script, CHECK_MINIMAL_DATA);
        EXPECT_EQ(minimal.err, c.fMinimal ? OK : SCRIPT_ERR_MINIMALDATA) << what;
        EXPECT_TRUE(minimal.fExecute) << what << ": pushes are not checked here";
        // Under the flag ExecuteScript must leave the same data as InterpretScript without it, so
        // the form of a push changes neither its success nor its result.
        EXPECT_EQ(minimal.stackExecute, plain.stackInterpret) << what;
    }
    // Passed over, a push is not held to its form.
    EXPECT_EQ(RunBoth(Asm("0 IF 0x0105 ENDIF"), CHECK_MINIMAL_DATA).err, OK);
}

TEST(InterpreterFlags, SameEffectInBoth)
{
    // The last two rows are about numbers, not pushes. 0x0100 and 0x020200 are minimal as pushes,
    // but read as numbers they are 0 and 2 with a needless zero byte; the arithmetic opcode
    // refuses them, and the code is then SCRIPT_ERR_UNKNOWN_ERROR. NOP10 inside a branch that is
    // not taken is not run, so its flag has no effect there.
    const struct
    {
        const char* script;
        uint32_t flag;
        ScriptErrorCode errWith;
    } cases[] = {
        {"NOP1", CHECK_UPGRADABLE_NOPS, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"NOP5", CHECK_UPGRADABLE_NOPS, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"0 IF NOP10 ENDIF", CHECK_UPGRADABLE_NOPS, OK},
        {"0x0100 0 0 CHECKMULTISIG", CHECK_NULL_DUMMY, SCRIPT_ERR_SIG_NULLDUMMY},
        {"0 0 0 CHECKMULTISIG", CHECK_NULL_DUMMY, OK},
        {"0x0100 1ADD", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR},
        {"2 0x020200 ADD", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR},
    };
    for (const auto& c : cases) {
        // Without the flag the script has to run through in both interpreters, so that a failure
        // in the second run can be put down to the flag.
        const Outcome without = RunBoth(Asm(c.script), 0);
        EXPECT_EQ(without.err, OK) << c.script;
        EXPECT_TRUE(without.fExecute) << c.script;
        const Outcome with = RunBoth(Asm(c.script), c.flag);
        EXPECT_EQ(with.err, c.errWith) << c.script;
        EXPECT_EQ(with.fExecute, c.errWith == OK) << c.script;
    }
}

TEST(InterpreterFlags, P2shPushOnlyAndUnlistedBitsDoNotChangeARun)
{
    // Several of these react to other flags: 0x0105 to minimal data, NOP1 to the upgradable NOPs,
    // 0x0100 0 0 CHECKMULTISIG to the null dummy. A bit mistaken for one of those would change the
    // outcome here.
    const char* scripts[] = {
        "1 2 ADD 3 EQUAL", "0 IF RETURN ENDIF 1", "NOP1 1",
        "0x0105",          "0x0100 1ADD",         "0 0 0 CHECKMULTISIG",
        "0 0 CHECKSIG",    "1 DUP HASH160 SIZE",  "0x0100 0 0 CHECKMULTISIG",
    };
    for (const char* text : scripts) {
        const Outcome base = RunBoth(Asm(text), 0);
        // 0xffffff00 sets the 24 bits above the lowest byte; 0x80000021 sets bits 31, 5 and 0.
        // Each run is compared with the one without flags, so a script does not have to succeed to
        // be of use in this list.
        for (uint32_t flags : {uint32_t(CHECK_P2SH), uint32_t(CHECK_PUSH_ONLY_UNLOCKING),
                               uint32_t(0xffffff00), uint32_t(0x80000021)}) {
            const Outcome out = RunBoth(Asm(text), flags);
            EXPECT_EQ(out.err, base.err) << text << " " << flags;
            EXPECT_EQ(out.stackInterpret, base.stackInterpret) << text << " " << flags;
            EXPECT_EQ(out.fExecute, base.fExecute) << text << " " << flags;
            EXPECT_EQ(out.stackExecute, base.stackExecute) << text << " " << flags;
        }
    }
}

TEST(InterpreterFlags, BitOneKeepsVerifiedSignaturesOutOfTheCacheInExecuteScript)
{
    KeyContextsHandle contexts;
    CSecretKey key;
    key.GenerateNew(true);  // a fresh key: nothing of it can be in the cache yet
    const CPubKey pub = key.GetPubKey();
    const CScript lock = CScript() << pub << OP_CHECKSIG;
    const CTransaction& tx = PlainTx();
    // The script run below holds the signature and the lock together, yet the lock alone is
    // hashed: the push of the signature is taken out of the script code before the check, which
    // leaves just the lock.
    const uint256 hash = SignatureHash(lock, tx, 0, SIGHASH_ALL);
    valtype sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    // Kept without the hash type byte, because the cache is asked for the plain DER signature
    // together with hash and key.
    const valtype der = sig;
    sig.push_back(SIGHASH_ALL);
    const CScript script = ConcatScripts(CScript().PushBytes(sig), lock);

    CVerifiedSignatureCache& cache = GetVerifiedSignatureCache();
    ScriptStack stack;
    // This run has to come first. Once a run without the bit has stored the signature, the cache
    // would contain it whatever this flag does.
    ASSERT_TRUE(ExecuteScript(stack, script, tx, 0, CHECK_NO_CACHE_STORE, 0));
    // The check succeeded, so the missing entry below is due to the flag and not to a signature
    // that failed.
    EXPECT_EQ(HexStack(stack), std::vector<std::string>{"01"});
    EXPECT_FALSE(cache.Contains(hash, der, pub));
    // The checker-driven interpreter keeps no cache, whatever the bit means to it.
    stack.clear();
    ASSERT_TRUE(InterpretScript(stack, script, 0, SignatureChecker(&tx, 0)));
    EXPECT_FALSE(cache.Contains(hash, der, pub));

    stack.clear();
    ASSERT_TRUE(ExecuteScript(stack, script, tx, 0, 0, 0));
    // This also backs the two checks above: it shows that hash, der and pub are the values an
    // entry is found under, so their absence earlier meant that nothing had been stored.
    EXPECT_TRUE(cache.Contains(hash, der, pub));
}

// ---- failure codes ----

TEST(InterpreterFailureCodes, EveryRecordableCodeIsReachedWithItsText)
{
    // 09 pushes nine bytes. The sequence length 06 covers two integers of three bytes each, both
    // with the value 1, and the ninth byte is the hash type. The shape passes the encoding tests,
    // so the rows that use it fail for the hash type or the key.
    const std::string derSig01 = "0x09300602010102010101";  // strict DER shape, hash type 01
    const std::string derSig04 = "0x09300602010102010104";  // the same with hash type 04
    const std::string key33 = "0x2102" + std::string(64, '1');
    // The limit rows go one past what is allowed: 10001 bytes of script, a push of 521, 202
    // operations, 1001 stack items and 21 keys. The pushes of Fill(1001, 0x51) do not count as
    // operations, so that script gets as far as the stack limit. CAT fails even in a branch that
    // is not taken, and a lone 0x4c is a push whose length byte is absent.
    const struct
    {
        ScriptErrorCode code;
        const char* text;
        CScript scriptSig;  // run through VerifyScriptWithChecker with an OP_1 locking script
        CScript script;     // else run through InterpretScript
        uint32_t flags;
    } cases[] = {
        {OK, "No error", {}, Asm("1"), 0},
        {SCRIPT_ERR_UNKNOWN_ERROR, "unknown error", {}, Asm("0x050100000000 1ADD"), 0},
        {SCRIPT_ERR_EVAL_FALSE,
         "Script evaluated without error but finished with a false/empty top stack element",
         Asm("0"),
         {},
         0},
        {SCRIPT_ERR_OP_RETURN, "OP_RETURN was encountered", {}, Asm("RETURN"), 0},
        {SCRIPT_ERR_SCRIPT_SIZE, "Script is too big", {}, Fill(10001, 0x61), 0},
        {SCRIPT_ERR_PUSH_SIZE,
         "Push value size limit exceeded",
         {},
         CScript().PushBytes(valtype(521, 1)),
         0},
        {SCRIPT_ERR_OP_COUNT, "Operation limit exceeded", {}, Fill(202, 0x61), 0},
        {SCRIPT_ERR_STACK_SIZE, "Stack size limit exceeded", {}, Fill(1001, 0x51), 0},
        {SCRIPT_ERR_SIG_COUNT,
         "Signature count negative or greater than pubkey count",
         {},
         Asm("0 0 0 0 3 0x01aa 0x01bb 2 CHECKMULTISIG"),
         0},
        {SCRIPT_ERR_PUBKEY_COUNT,
         "Pubkey count negative or limit exceeded",
         {},
         Asm("0 0 21 CHECKMULTISIG"),
         0},
        {SCRIPT_ERR_VERIFY, "Script failed an OP_VERIFY operation", {}, Asm("0 VERIFY"), 0},
        {SCRIPT_ERR_EQUALVERIFY,
         "Script failed an OP_EQUALVERIFY operation",
         {},
         Asm("1 2 EQUALVERIFY"),
         0},
        {SCRIPT_ERR_CHECKMULTISIGVERIFY,
         "Script failed an OP_CHECKMULTISIGVERIFY operation",
         {},
         Asm("0 0 1 0x01aa 1 CHECKMULTISIGVERIFY"),
         0},
        {SCRIPT_ERR_CHECKSIGVERIFY,
         "Script failed an OP_CHECKSIGVERIFY operation",
         {},
         Asm("0 0 CHECKSIGVERIFY"),
         0},
        {SCRIPT_ERR_NUMEQUALVERIFY,
         "Script failed an OP_NUMEQUALVERIFY operation",
         {},
         Asm("1 2 NUMEQUALVERIFY"),
         0},
        {SCRIPT_ERR_BAD_OPCODE, "Opcode missing or not understood", {}, Asm("0x4c"), 0},
        {SCRIPT_ERR_DISABLED_OPCODE,
         "Attempted to use a disabled opcode",
         {},
         Asm("0 IF CAT ENDIF"),
         0},
        {SCRIPT_ERR_INVALID_STACK_OPERATION,
         "Operation not valid with the current stack size",
         {},
         Asm("DROP"),
         0},
        {SCRIPT_ERR_INVALID_ALTSTACK_OPERATION,
         "Operation not valid with the current altstack size",
         {},
         Asm("FROMALTSTACK"),
         0},
        {SCRIPT_ERR_UNBALANCED_CONDITIONAL, "Invalid OP_IF construction", {}, Asm("1 IF"), 0},
        {SCRIPT_ERR_SIG_HASHTYPE,
         "Signature hash type missing or not understood",
         {},
         Asm(derSig04 + " " + key33 + " CHECKSIG"),
         CHECK_STRICT_ENCODING},
        {SCRIPT_ERR_SIG_DER,
         "Non-canonical DER signature",
         {},
         Asm("0 0 CHECKSIG"),
         CHECK_DER_SIGNATURES},
        {SCRIPT_ERR_MINIMALDATA,
         "Data push larger than necessary",
         {},
         Asm("0x0105"),
         CHECK_MINIMAL_DATA},
        {SCRIPT_ERR_SIG_PUSHONLY,
         "Only non-push operators allowed in signatures",
         Asm("1 NOP"),
         {},
         CHECK_PUSH_ONLY_UNLOCKING},
        {SCRIPT_ERR_SIG_NULLDUMMY,
         "Dummy CHECKMULTISIG argument must be zero",
         {},
         Asm("0x0100 0 0 CHECKMULTISIG"),
         CHECK_NULL_DUMMY},
        {SCRIPT_ERR_PUBKEYTYPE,
         "Public key is neither compressed or uncompressed",
         {},
         Asm(derSig01 + " 0x01aa CHECKSIG"),
         CHECK_STRICT_ENCODING},
        {SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS,
         "NOPx reserved for soft-fork upgrades",
         {},
         Asm("NOP1"),
         CHECK_UPGRADABLE_NOPS},
    };
    // One slot for each code from 0 to 27. A new code needs a larger vector, a higher bound in the
    // loop below and a row of its own.
    std::vector<bool> reached(28, false);
    for (const auto& c : cases) {
        EXPECT_STREQ(ScriptErrorText(c.code), c.text);
        // 99 matches no code in the table, so a run that leaves err unwritten cannot pass, not
        // even the row that expects OK.
        ScriptErrorCode err = static_cast<ScriptErrorCode>(99);
        bool fResult;
        // A filled scriptSig selects the full verification, which the false-result and push-only
        // codes need; the other rows leave it empty and run their script directly.
        if (!c.scriptSig.empty()) {
            // The locking script pushes 1 and drops it again, so the item left by the unlocking
            // script decides. With 0 there the scripts run without error but end on a false item,
            // which gives SCRIPT_ERR_EVAL_FALSE.
            fResult = VerifyScriptWithChecker(c.scriptSig, Asm("1 DROP"), c.flags,
                                              RecordingChecker(), &err);
        } else {
            ScriptStack stack;
            fResult = InterpretScript(stack, c.script, c.flags, RecordingChecker(), &err);
        }
        EXPECT_EQ(err, c.code) << c.text << " / got: " << ScriptErrorText(err);
        EXPECT_EQ(fResult, c.code == OK) << c.text;
        reached[err] = err == c.code;
    }
    // The comparison works both ways: each code but SCRIPT_ERR_SIG_HIGH_S must have been produced
    // by some row, and that one by none.
    for (int code = 0; code <= 27; code++) {
        EXPECT_EQ(reached[code], code != SCRIPT_ERR_SIG_HIGH_S) << "code " << code;
    }
    EXPECT_STREQ(ScriptErrorText(SCRIPT_ERR_SIG_HIGH_S),
                 "Non-canonical signature: S value is unnecessarily high");
    // 28 is the first value past the known codes and gets the same text as
    // SCRIPT_ERR_UNKNOWN_ERROR.
    EXPECT_STREQ(ScriptErrorText(28), "unknown error");
}

}  // namespace
