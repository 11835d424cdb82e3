// Both interpreters on every opcode, executed and passed over, on the limits at N and N+1, on
// control flow and numbers; they must agree on all of it except data-push forms.
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interpreterharness.h"

using namespace interptest;

namespace {

constexpr ScriptErrorCode OK = SCRIPT_ERR_OK;

// One row of the opcode table. The script is text for Asm, where a 0x token stands for raw script
// bytes: 0x0180 is the push of the single byte 80. The stack is listed from bottom to top in the
// hex form HexStack returns. An empty string is an item of zero bytes, which is also how the
// number 0 looks, so {""} means one item and {} means an empty stack.
struct OpCase
{
    // Must be valid input for Asm. The text also labels the row in failure messages.
    const char* script;
    ScriptErrorCode err;
    std::vector<std::string> stack;  // checked on success
    // Rows that leave this out run with no flags. The NOP1 and NOP10 rows set it, because the same
    // opcodes succeed without the flag in the row above them.
    uint32_t flags = 0;
};

// Expected effects, one or more rows per opcode (pushes 0x01..0x4e have their own test).
const OpCase kOpCases[] = {
    {"0", OK, {""}},
    {"-1", OK, {"81"}},
    {"RESERVED", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 2 3 4 5 6 7 8", OK, {"01", "02", "03", "04", "05", "06", "07", "08"}},
    {"9 10 11 12 13 14 15 16", OK, {"09", "0a", "0b", "0c", "0d", "0e", "0f", "10"}},
    {"NOP", OK, {}},
    {"VER", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 IF 2 ELSE 3 ENDIF", OK, {"02"}},
    {"0 IF 2 ELSE 3 ENDIF", OK, {"03"}},
    {"0x0180 IF 2 ELSE 3 ENDIF", OK, {"03"}},  // negative zero is false
    {"1 NOTIF 2 ELSE 3 ENDIF", OK, {"03"}},
    {"0 NOTIF 2 ELSE 3 ENDIF", OK, {"02"}},
    {"1 IF 0 IF 2 ELSE 3 ENDIF ENDIF", OK, {"03"}},
    {"1 IF ELSE ELSE 4 ENDIF", OK, {"04"}},
    {"1 VERIF ENDIF", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 VERNOTIF ENDIF", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 VERIFY", OK, {}},
    {"0 VERIFY", SCRIPT_ERR_VERIFY, {}},
    {"VERIFY", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 RETURN", SCRIPT_ERR_OP_RETURN, {}},
    {"1 2 TOALTSTACK 3 FROMALTSTACK", OK, {"01", "03", "02"}},
    {"TOALTSTACK", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 FROMALTSTACK", SCRIPT_ERR_INVALID_ALTSTACK_OPERATION, {}},
    {"1 2 3 2DROP", OK, {"01"}},
    {"1 2DROP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 2DUP", OK, {"01", "02", "01", "02"}},
    {"1 2DUP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 3DUP", OK, {"01", "02", "03", "01", "02", "03"}},
    {"1 2 3DUP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 4 2OVER", OK, {"01", "02", "03", "04", "01", "02"}},
    {"1 2 3 2OVER", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 4 5 6 2ROT", OK, {"03", "04", "05", "06", "01", "02"}},
    {"1 2 3 4 5 2ROT", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 4 2SWAP", OK, {"03", "04", "01", "02"}},
    {"1 2 3 2SWAP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 IFDUP", OK, {"01", "01"}},
    {"0 IFDUP", OK, {""}},
    {"IFDUP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"DEPTH", OK, {""}},
    {"1 2 DEPTH", OK, {"01", "02", "02"}},
    {"1 2 DROP", OK, {"01"}},
    {"DROP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 DUP", OK, {"01", "01"}},
    {"DUP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 NIP", OK, {"02"}},
    {"1 NIP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 OVER", OK, {"01", "02", "01"}},
    {"1 OVER", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 0 PICK", OK, {"01", "02", "03", "03"}},
    {"1 2 3 2 PICK", OK, {"01", "02", "03", "01"}},
    {"1 2 3 3 PICK", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 -1 PICK", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"0 PICK", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 0x0100 PICK", OK, {"01", "01"}},  // 01 00 reads as 0 without the minimal rule
    {"1 2 3 2 ROLL", OK, {"02", "03", "01"}},
    {"1 2 3 0 ROLL", OK, {"01", "02", "03"}},
    {"1 2 3 3 ROLL", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 3 ROT", OK, {"02", "03", "01"}},
    {"1 2 ROT", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 SWAP", OK, {"02", "01"}},
    {"1 SWAP", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 2 TUCK", OK, {"02", "01", "02"}},
    {"1 TUCK", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"0x03aabbcc SIZE", OK, {"aabbcc", "03"}},
    {"0 SIZE", OK, {"", ""}},
    {"SIZE", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 1 EQUAL", OK, {"01"}},
    {"1 2 EQUAL", OK, {""}},
    {"0x0100 0 EQUAL", OK, {""}},  // bytes, not numbers
    {"1 EQUAL", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 1 EQUALVERIFY", OK, {}},
    {"1 2 EQUALVERIFY", SCRIPT_ERR_EQUALVERIFY, {}},
    {"1 RESERVED1", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 RESERVED2", SCRIPT_ERR_BAD_OPCODE, {}},
    {"1 1ADD", OK, {"02"}},
    {"-1 1ADD", OK, {""}},
    {"1 1SUB", OK, {""}},
    {"0 1SUB", OK, {"81"}},
    {"5 NEGATE", OK, {"85"}},
    {"-5 NEGATE", OK, {"05"}},
    {"-5 ABS", OK, {"05"}},
    {"5 ABS", OK, {"05"}},
    {"0 NOT", OK, {"01"}},
    {"5 NOT", OK, {""}},
    {"0x0180 NOT", OK, {"01"}},
    {"0 0NOTEQUAL", OK, {""}},
    {"-5 0NOTEQUAL", OK, {"01"}},
    {"1ADD", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"2 3 ADD", OK, {"05"}},
    {"2 3 SUB", OK, {"81"}},
    {"1 0 BOOLAND", OK, {""}},
    {"1 2 BOOLAND", OK, {"01"}},
    {"0 0 BOOLOR", OK, {""}},
    {"0 2 BOOLOR", OK, {"01"}},
    {"2 2 NUMEQUAL", OK, {"01"}},
    {"0x0100 0 NUMEQUAL", OK, {"01"}},  // numbers, not bytes
    {"2 3 NUMEQUAL", OK, {""}},
    {"2 2 NUMEQUALVERIFY", OK, {}},
    {"2 3 NUMEQUALVERIFY", SCRIPT_ERR_NUMEQUALVERIFY, {}},
    {"2 3 NUMNOTEQUAL", OK, {"01"}},
    {"2 3 LESSTHAN", OK, {"01"}},
    {"3 3 LESSTHAN", OK, {""}},
    {"3 2 GREATERTHAN", OK, {"01"}},
    {"-3 2 GREATERTHAN", OK, {""}},
    {"3 3 LESSTHANOREQUAL", OK, {"01"}},
    {"4 3 LESSTHANOREQUAL", OK, {""}},
    {"3 3 GREATERTHANOREQUAL", OK, {"01"}},
    {"2 3 GREATERTHANOREQUAL", OK, {""}},
    {"2 -3 MIN", OK, {"83"}},
    {"2 -3 MAX", OK, {"02"}},
    {"1 ADD", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"2 2 3 WITHIN", OK, {"01"}},
    {"3 2 3 WITHIN", OK, {""}},
    {"1 2 3 WITHIN", OK, {""}},
    {"2 3 WITHIN", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    // Digests of "abc": FIPS 180-4 (SHA-1, SHA-256), the RIPEMD-160 authors' reference values;
    // the two compositions computed with Python's hashlib.
    {"0x03616263 RIPEMD160", OK, {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"}},
    {"0x03616263 SHA1", OK, {"a9993e364706816aba3e25717850c26c9cd0d89d"}},
    {"0x03616263 SHA256", OK, {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
    {"0x03616263 HASH160", OK, {"bb1be98c142444d7a56aa3981c3942a978e4dc33"}},
    {"0x03616263 HASH256",
     OK,
     {"4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358"}},
    {"0 HASH160", OK, {"b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"}},
    {"SHA256", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"RIPEMD160", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"SHA1", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"HASH160", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"HASH256", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"1 CODESEPARATOR", OK, {"01"}},
    {"1 CHECKSIG", SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    {"0 0 CHECKSIG", OK, {""}},
    {"0 0 CHECKSIGVERIFY", SCRIPT_ERR_CHECKSIGVERIFY, {}},
    {"0 0 0 CHECKMULTISIG", OK, {"01"}},
    {"0 0 0 CHECKMULTISIGVERIFY", OK, {}},
    {"0 0 1 0x01aa 1 CHECKMULTISIGVERIFY", SCRIPT_ERR_CHECKMULTISIGVERIFY, {}},
    {"NOP1 NOP2 NOP3 NOP4 NOP5 NOP6 NOP7 NOP8 NOP9 NOP10", OK, {}},
    {"NOP1", SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, {}, CHECK_UPGRADABLE_NOPS},
    {"NOP10", SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, {}, CHECK_UPGRADABLE_NOPS},
    {"1 2 CAT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 3 SUBSTR", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 LEFT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 RIGHT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 INVERT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 AND", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 OR", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 XOR", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2MUL", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2DIV", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 MUL", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 DIV", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 MOD", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 LSHIFT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 2 RSHIFT", SCRIPT_ERR_DISABLED_OPCODE, {}},
    {"1 INVALIDOPCODE", SCRIPT_ERR_BAD_OPCODE, {}},
};

// Holds the two runs of one script against each other. The stacks are compared after a failure as
// well, so both interpreters must stop at the same point with the same items left. The checks are
// non-fatal and print the given text, which lets a loop go on to its next row and still shows
// which one failed.
void ExpectBothAgree(const Outcome& out, const std::string& what)
{
    EXPECT_EQ(out.fExecute, out.fInterpret) << what;
    EXPECT_EQ(HexStack(out.stackExecute), HexStack(out.stackInterpret)) << what;
    // Ties the return value to the error code: true must come with SCRIPT_ERR_OK and false with
    // some other code.
    EXPECT_EQ(out.fInterpret, out.err == OK) << what;
}

// Runs the whole table, then proves the table complete. Adding an opcode outside the two skipped
// ranges without a row makes the last loop fail.
TEST(InterpreterOpcodes, EveryOpcodeExecutedInBothInterpreters)
{
    std::set<int> seen;
    for (const OpCase& c : kOpCases) {
        const CScript script = Asm(c.script);
        const Outcome out = RunBoth(script, c.flags);
        EXPECT_EQ(out.err, c.err) << c.script << ": " << ScriptErrorText(out.err);
        // On failure the table leaves its stack column empty without meaning that the stack is
        // empty: "0 0 CHECKSIGVERIFY" and its like list {} whatever remains. What a failed run
        // leaves is compared between the two interpreters instead.
        if (c.err == OK) {
            EXPECT_EQ(HexStack(out.stackInterpret), c.stack) << c.script;
        }
        ExpectBothAgree(out, c.script);

        // Collects opcodes by decoding the script's bytes, apart from the run, so a row that is
        // expected to fail still covers its opcode. ReadNextOp moves pc past an opcode together
        // with its push data, which keeps data bytes such as the 61 62 63 of "abc" from being
        // taken for opcodes.
        CScript::const_iterator pc = script.begin();
        ScriptOpcode opcode;
        while (script.ReadNextOp(pc, opcode)) {
            seen.insert(opcode);
        }
    }
    // Every opcode outside the direct pushes and the undefined range has a row of its own.
    for (int op = 0; op <= 0xff; op++) {
        // 0x01 to 0x4e are the pushes with data, tested by EveryPushFormPushesItsData. 0xba to
        // 0xfe have no name to write in a row and are covered by the next test. 0x00, 0x4f and
        // 0xff stay in the check and need rows.
        if ((op >= 0x01 && op <= 0x4e) || (op >= 0xba && op <= 0xfe)) {
            continue;
        }
        EXPECT_TRUE(seen.count(op)) << "no row runs opcode " << op;
    }
}

// Covers the executed half of the claim. That the same bytes do no harm in a branch that is not
// taken is shown by PassedOverBranchRunsOnlyConditionals.
TEST(InterpreterOpcodes, UndefinedOpcodesFailOnlyWhenExecuted)
{
    for (int op = 0xba; op <= 0xff; op++) {
        CScript executed = Asm("1");
        // The opcode is appended as a number since the undefined values have no name for Asm.
        executed.PushOpcode(op);
        const Outcome run = RunBoth(executed, 0);
        EXPECT_EQ(run.err, SCRIPT_ERR_BAD_OPCODE) << op;
        ExpectBothAgree(run, "opcode " + std::to_string(op));
    }
}

// Builds the direct pushes byte by byte, so that the form under test is fixed by the test itself
// and not chosen by a helper.
TEST(InterpreterOpcodes, EveryPushFormPushesItsData)
{
    for (size_t n = 1; n <= 75; n++) {
        // For direct pushes the opcode is the length, so n serves as both, and here as the fill
        // byte too. For n = 3 the script is 03 03 03 03: one opcode and three data bytes. A wrong
        // length or a shifted start shows up as a different item.
        const valtype data(n, static_cast<unsigned char>(n));
        CScript script;
        script.push_back(static_cast<unsigned char>(n));
        script.insert(script.end(), data.begin(), data.end());
        const Outcome out = RunBoth(script, 0);
        // Fatal checks here, unlike elsewhere: the first wrong length ends the test before the
        // truncated script is tried.
        ASSERT_EQ(out.err, OK) << n;
        ASSERT_EQ(out.stackInterpret, ScriptStack{data}) << n;
        ExpectBothAgree(out, "push " + std::to_string(n));
        // One byte short: the op cannot be read.
        script.pop_back();
        EXPECT_EQ(RunBoth(script, 0).err, SCRIPT_ERR_BAD_OPCODE) << n;
    }
    // The three longer push forms carry a little-endian length after the opcode: one byte for 4c,
    // two for 4d, four for 4e. The good rows all push the two bytes aa bb. The bad ones break off,
    // in order, before the length, inside the data, inside the two-byte length and inside the
    // four-byte length.
    const struct
    {
        const char* script;
        ScriptErrorCode err;
    } forms[] = {
        {"0x4c02aabb", OK},
        {"0x4d0200aabb", OK},
        {"0x4e02000000aabb", OK},
        {"0x4c", SCRIPT_ERR_BAD_OPCODE},
        {"0x4c02aa", SCRIPT_ERR_BAD_OPCODE},
        {"0x4d02", SCRIPT_ERR_BAD_OPCODE},
        {"0x4e020000", SCRIPT_ERR_BAD_OPCODE},
    };
    for (const auto& f : forms) {
        const Outcome out = RunBoth(Asm(f.script), 0);
        EXPECT_EQ(out.err, f.err) << f.script;
        if (f.err == OK) {
            EXPECT_EQ(HexStack(out.stackInterpret), std::vector<std::string>{"aabb"});
        }
        ExpectBothAgree(out, f.script);
    }
}

// In a branch that is not executing only the conditionals run; disabled opcodes, OP_VERIF and
// OP_VERNOTIF fail anyway, and nothing else does.
TEST(InterpreterOpcodes, PassedOverBranchRunsOnlyConditionals)
{
    // The expected result does not depend on the flags, so a check that a flag turns on must not
    // reach an opcode that is passed over.
    for (uint32_t flags : {0u, 0xffu}) {
        for (int op = 0; op <= 0xff; op++) {
            CScript script = Asm("0 IF");
            script.PushOpcode(op);
            // A push needs its data here. Without it, opcode 01 would swallow the OP_ENDIF byte as
            // its data and the conditional would stay open, giving an error that has nothing to do
            // with the opcode under test.
            if (op >= 0x01 && op <= 0x4b) {
                script.insert(script.end(), op, 0x01);
            } else if (op == OP_PUSHDATA1) {
                // Length 1 in the width each form needs, then one data byte; the two branches
                // below do the same with two and four length bytes.
                script.insert(script.end(), {0x01, 0x01});
            } else if (op == OP_PUSHDATA2) {
                script.insert(script.end(), {0x01, 0x00, 0x01});
            } else if (op == OP_PUSHDATA4) {
                script.insert(script.end(), {0x01, 0x00, 0x00, 0x00, 0x01});
            }
            script.PushOpcode(OP_ENDIF);

            // Success is the default, so it also holds for opcodes that fail when executed, such
            // as OP_RETURN, OP_VER and the undefined range. An opcode that should fail when passed
            // over has to be listed in the switch.
            ScriptErrorCode expected = OK;
            switch (op) {
                case OP_CAT:
                case OP_SUBSTR:
                case OP_LEFT:
                case OP_RIGHT:
                case OP_INVERT:
                case OP_AND:
                case OP_OR:
                case OP_XOR:
                case OP_2MUL:
                case OP_2DIV:
                case OP_MUL:
                case OP_DIV:
                case OP_MOD:
                case OP_LSHIFT:
                case OP_RSHIFT:
                    expected = SCRIPT_ERR_DISABLED_OPCODE;
                    break;
                case OP_VERIF:
                case OP_VERNOTIF:
                    expected = SCRIPT_ERR_BAD_OPCODE;
                    break;
                case OP_IF:
                case OP_NOTIF:  // opens a second conditional: the first stays open
                case OP_ENDIF:  // closes the first: the last OP_ENDIF has nothing to close
                    expected = SCRIPT_ERR_UNBALANCED_CONDITIONAL;
                    break;
                // OP_ELSE lands here too: it turns the branch on, but OP_ENDIF follows at once and
                // nothing is left to run.
                default:
                    break;
            }
            const Outcome out = RunBoth(script, flags);
            EXPECT_EQ(out.err, expected) << "opcode " << op << " flags " << flags;
            if (expected == OK) {
                // OP_IF has consumed the 0, so an empty stack shows that the opcode neither pushed
                // anything nor ran.
                EXPECT_TRUE(out.stackInterpret.empty()) << op;
            }
            ExpectBothAgree(out, "opcode " + std::to_string(op));
        }
    }
}

// Follows the state of nested conditionals through the stack they leave. In "0 IF 0 ELSE 1 ELSE 2
// ENDIF" the condition starts false, the first ELSE turns it true and 1 is pushed, the second
// turns it false again and 2 is skipped, which leaves just 01. RETURN marks places that must not
// run, as reaching it would fail the script.
TEST(InterpreterControlFlow, ConditionalsAndTheirFailures)
{
    const struct
    {
        const char* script;
        ScriptErrorCode err;
        std::vector<std::string> stack;
    } cases[] = {
        {"", OK, {}},
        {"0 IF CAT ENDIF", SCRIPT_ERR_DISABLED_OPCODE, {}},
        {"0 IF VERIF ENDIF", SCRIPT_ERR_BAD_OPCODE, {}},
        {"0 IF RESERVED ENDIF", OK, {}},
        {"0 IF RETURN ENDIF", OK, {}},
        {"IF 1 ENDIF", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},  // 19, not 17
        {"NOTIF 1 ENDIF", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"ENDIF", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"ELSE", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"1 IF", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"0 IF ELSE 1 ENDIF", OK, {"01"}},
        {"1 IF 0 ENDIF ENDIF", SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        // A passed-over IF does not pop its condition.
        {"7 0 IF IF ENDIF ENDIF", OK, {"07"}},
        {"0 IF 0 ELSE 1 ELSE 2 ENDIF", OK, {"01"}},
        // An inner ELSE inside a passed-over branch turns the inner entry true, yet the outer
        // false entry still keeps everything from running.
        {"0 IF 1 IF RETURN ELSE RETURN ENDIF ENDIF 1", OK, {"01"}},
        {"0 IF 0 NOTIF RETURN ELSE RETURN ENDIF ELSE 2 ENDIF", OK, {"02"}},
        {"1 IF 0 IF RETURN ELSE 3 ENDIF ENDIF", OK, {"03"}},
    };
    for (const auto& c : cases) {
        const Outcome out = RunBoth(Asm(c.script), 0);
        EXPECT_EQ(out.err, c.err) << c.script;
        if (c.err == OK) {
            EXPECT_EQ(HexStack(out.stackInterpret), c.stack) << c.script;
        }
        ExpectBothAgree(out, c.script);
    }
}

// A failed run does not restore the caller's stack. The item 07 given beforehand stays, 1 and 2
// are pushed on top of it, and RETURN stops the script before 3.
TEST(InterpreterControlFlow, CallersStackIsKeptOnFailure)
{
    ScriptStack stack{{0x07}};
    ScriptErrorCode err = OK;
    EXPECT_FALSE(InterpretScript(stack, Asm("1 2 RETURN 3"), 0, RecordingChecker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_OP_RETURN);
    EXPECT_EQ(HexStack(stack), (std::vector<std::string>{"07", "01", "02"}));

    ScriptStack stackE{{0x07}};
    // ExecuteScript gets a transaction where InterpretScript gets a checker, and this call has no
    // place for an error code, so the return value and the stack are what can be compared.
    EXPECT_FALSE(ExecuteScript(stackE, Asm("1 2 RETURN 3"), PlainTx(), 0, 0, 0));
    EXPECT_EQ(stackE, stack);
}

// The error pointer may be left out or be null. One run succeeds and one fails, so neither way out
// of the interpreter may write through it unchecked.
TEST(InterpreterControlFlow, NoCodePlaceIsFine)
{
    ScriptStack stack;
    EXPECT_TRUE(InterpretScript(stack, Asm("1"), 0, RecordingChecker()));
    stack.clear();
    EXPECT_FALSE(InterpretScript(stack, Asm("RETURN"), 0, RecordingChecker(), nullptr));
}

// ---- limits at N and N+1 ----

// Only pushes of 75 bytes and one shorter push: exactly n bytes, few items, no counted op.
CScript PushesOfSize(size_t n)
{
    CScript script;
    while (n > 0) {
        // A chunk is one length byte plus up to 75 data bytes, the longest direct push. For n =
        // 10000 that makes 131 chunks of 76 bytes (9956) and a last one of 44, so 132 items, far
        // below the stack limit. A remainder of 1 becomes a lone 00, which pushes an empty item,
        // so the size is still exact.
        const size_t chunk = n >= 76 ? 76 : n;
        script.push_back(static_cast<unsigned char>(chunk - 1));
        script.insert(script.end(), chunk - 1, 0x42);
        n -= chunk;
    }
    return script;
}

// Assembles the text once and copies the bytes n times; n = 0 gives an empty script. The text must
// be complete in itself, since the copies are laid end to end.
CScript Repeat(const char* text, size_t n)
{
    CScript one = Asm(text), out;
    for (size_t i = 0; i < n; i++) {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Lays the parts end to end in the order given. Empty parts add nothing, which PushSize relies on
// for its unwrapped case.
CScript Join(std::initializer_list<CScript> parts)
{
    CScript out;
    for (const CScript& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(InterpreterLimits, ScriptSize)
{
    const CScript at = PushesOfSize(MAX_SCRIPT_SIZE);
    // Checks the helper and pins the limit as a number: a change of MAX_SCRIPT_SIZE stops the test
    // here and does not quietly move both bounds.
    ASSERT_EQ(at.size(), 10000u);
    const Outcome ok = RunBoth(at, 0);
    EXPECT_EQ(ok.err, OK);
    EXPECT_FALSE(ok.stackInterpret.empty());
    ExpectBothAgree(ok, "10000 bytes");

    const CScript over = PushesOfSize(MAX_SCRIPT_SIZE + 1);
    ASSERT_EQ(over.size(), 10001u);
    const Outcome bad = RunBoth(over, 0);
    EXPECT_EQ(bad.err, SCRIPT_ERR_SCRIPT_SIZE);
    // The script is made of valid pushes, so an item on the stack would mean that the size was
    // checked after execution had begun.
    EXPECT_TRUE(bad.stackInterpret.empty()) << "no op may run";
    ExpectBothAgree(bad, "10001 bytes");
}

TEST(InterpreterLimits, PushSize)
{
    // The limit applies to a push that is passed over as well, so both sizes are tried bare and
    // inside a branch that is not taken.
    for (const char* wrap : {"", "0 IF"}) {
        for (size_t n : {size_t(520), size_t(521)}) {
            CScript push;
            push.PushBytes(valtype(n, 0x11));
            // The first character of wrap tells the cases apart: it is the terminating zero for
            // the empty string, and then no ENDIF is added.
            const CScript script = Join({Asm(wrap), push, Asm(*wrap ? "ENDIF" : "")});
            const Outcome out = RunBoth(script, 0);
            EXPECT_EQ(out.err, n == 520 ? OK : SCRIPT_ERR_PUSH_SIZE) << wrap << n;
            ExpectBothAgree(out, std::string(wrap) + std::to_string(n));
        }
    }
}

// The sums to check against are in the labels, with 201 as the limit. In the passed-over case IF
// and ENDIF count along with the 199 NOPs, while the leading 0 does not. The 40 rounds hold five
// pushes and five DROPs each, giving 200 counted ops and a stack that returns to empty every
// round. In "198 + 3" the three are IF, CHECKMULTISIG and ENDIF; the 20 below them is not read as
// a key count.
TEST(InterpreterLimits, OperationCount)
{
    const struct
    {
        CScript script;
        ScriptErrorCode err;
        const char* what;
    } cases[] = {
        {Repeat("NOP", 201), OK, "201 ops"},
        {Repeat("NOP", 202), SCRIPT_ERR_OP_COUNT, "202 ops"},
        {Join({Asm("0 IF"), Repeat("NOP", 199), Asm("ENDIF")}), OK, "201 ops, passed over"},
        {Join({Asm("0 IF"), Repeat("NOP", 200), Asm("ENDIF")}), SCRIPT_ERR_OP_COUNT,
         "202 ops, passed over"},
        // Pushes and OP_1..OP_16 are not counted.
        {Join({Repeat("1 16 0x01aa 0 -1 DROP DROP DROP DROP DROP", 40), Repeat("NOP", 1)}), OK,
         "200 drops and a NOP"},
        {Join({Repeat("1 16 0x01aa 0 -1 DROP DROP DROP DROP DROP", 40), Repeat("NOP", 2)}),
         SCRIPT_ERR_OP_COUNT, "200 drops and two NOPs"},
        // CHECKMULTISIG counts once when read and once per key when performed.
        {Join({Repeat("NOP", 180), Asm("0 0"), Repeat("1", 20), Asm("20 CHECKMULTISIG")}), OK,
         "180 + 1 + 20"},
        {Join({Repeat("NOP", 181), Asm("0 0"), Repeat("1", 20), Asm("20 CHECKMULTISIG")}),
         SCRIPT_ERR_OP_COUNT, "181 + 1 + 20"},
        {Join({Repeat("NOP", 200), Asm("0 0 1 1 CHECKMULTISIG")}), SCRIPT_ERR_OP_COUNT,
         "200 + 1 + 1"},
        {Join({Repeat("NOP", 200), Asm("0 0 0 CHECKMULTISIG")}), OK, "200 + 1 + 0"},
        // Passed over, CHECKMULTISIG counts only once, whatever keys lie below it.
        {Join({Repeat("NOP", 198), Asm("20 0 IF CHECKMULTISIG ENDIF")}), OK, "198 + 3"},
        {Join({Repeat("NOP", 199), Asm("20 0 IF CHECKMULTISIG ENDIF")}), SCRIPT_ERR_OP_COUNT,
         "199 + 3"},
    };
    for (const auto& c : cases) {
        const Outcome out = RunBoth(c.script, 0);
        EXPECT_EQ(out.err, c.err) << c.what;
        ExpectBothAgree(out, c.what);
    }
}

// The limit of 1000 is on the main and alternate stacks together. After 1000 pushes TOALTSTACK
// merely moves an item, so the total is unchanged, and one more push makes 1001. From 999 items
// DUP reaches 1000 and 2DUP 1001. The scripts are built from OP_1, which is not counted as an
// operation, so the operation limit cannot fail them first.
TEST(InterpreterLimits, StackSize)
{
    const struct
    {
        CScript script;
        ScriptErrorCode err;
        const char* what;
    } cases[] = {
        {Repeat("1", 1000), OK, "1000 items"},
        {Repeat("1", 1001), SCRIPT_ERR_STACK_SIZE, "1001 items"},
        {Join({Repeat("1", 1000), Asm("TOALTSTACK")}), OK, "999 + 1 on the alternate stack"},
        {Join({Repeat("1", 1000), Asm("TOALTSTACK 1")}), SCRIPT_ERR_STACK_SIZE,
         "1000 + 1 on the alternate stack"},
        {Join({Repeat("1", 999), Asm("DUP")}), OK, "999, then DUP"},
        {Join({Repeat("1", 999), Asm("2DUP")}), SCRIPT_ERR_STACK_SIZE, "999, then 2DUP"},
    };
    for (const auto& c : cases) {
        const Outcome out = RunBoth(c.script, 0);
        EXPECT_EQ(out.err, c.err) << c.what;
        ExpectBothAgree(out, c.what);
    }
    // A caller's stack counts as well.
    const Outcome full = RunBoth(Asm("1"), 0, ScriptStack(1000, valtype{1}));
    EXPECT_EQ(full.err, SCRIPT_ERR_STACK_SIZE);
    ExpectBothAgree(full, "1000 given + 1");
}

// From the bottom up, CHECKMULTISIG expects an extra item, the signatures, their count, the keys
// and the key count. "0 0 0 2 0x01aa 0x01bb 2" is thus the extra item, two empty signatures, the
// count 2, two keys and the count 2. The rows check the error code alone: OK says that the counts
// were accepted, not that the signatures matched.
TEST(InterpreterLimits, MultisigKeyAndSignatureCounts)
{
    const struct
    {
        CScript script;
        ScriptErrorCode err;
        const char* what;
    } cases[] = {
        {Join({Asm("0 0"), Repeat("1", 20), Asm("20 CHECKMULTISIG")}), OK, "20 keys"},
        {Join({Asm("0 0"), Repeat("1", 21), Asm("21 CHECKMULTISIG")}), SCRIPT_ERR_PUBKEY_COUNT,
         "21 keys"},
        {Asm("0 0 -1 CHECKMULTISIG"), SCRIPT_ERR_PUBKEY_COUNT, "-1 keys"},
        {Asm("0 0 0 2 0x01aa 0x01bb 2 CHECKMULTISIG"), OK, "2 of 2"},
        {Asm("0 0 0 0 3 0x01aa 0x01bb 2 CHECKMULTISIG"), SCRIPT_ERR_SIG_COUNT, "3 of 2"},
        {Asm("0 -1 0 CHECKMULTISIG"), SCRIPT_ERR_SIG_COUNT, "-1 of 0"},
        {Asm("CHECKMULTISIG"), SCRIPT_ERR_INVALID_STACK_OPERATION, "no key count"},
        {Asm("0x01aa 1 CHECKMULTISIG"), SCRIPT_ERR_INVALID_STACK_OPERATION, "no sig count"},
        {Asm("0 1 0x01aa 1 CHECKMULTISIG"), SCRIPT_ERR_INVALID_STACK_OPERATION, "no extra item"},
        {Asm("0 0 CHECKMULTISIG"), SCRIPT_ERR_INVALID_STACK_OPERATION, "0 of 0, no extra item"},
        {Asm("0x0100 0 0 CHECKMULTISIG"), OK, "non-empty extra item, no flag"},
    };
    for (const auto& c : cases) {
        const Outcome out = RunBoth(c.script, 0);
        EXPECT_EQ(out.err, c.err) << c.what;
        ExpectBothAgree(out, c.what);
    }
}

// ---- numbers ----

TEST(InterpreterNumbers, OperandsAndResults)
{
    const struct
    {
        const char* script;
        // Stated in every row, as several scripts appear twice and differ in this field alone.
        // With CHECK_MINIMAL_DATA, 0100 is refused because 01 says the same, and 80 because zero
        // is written as no bytes. 8000 passes: its 00 is needed to keep 128 from reading as
        // negative.
        uint32_t flags;
        ScriptErrorCode err;
        std::vector<std::string> stack;
    } cases[] = {
        {"0x04ffffff7f 1ADD", 0, OK, {"0000008000"}},
        {"0x04ffffffff 1SUB", 0, OK, {"0000008080"}},
        {"0x050100000000 1ADD", 0, SCRIPT_ERR_UNKNOWN_ERROR, {}},  // 5-byte operand
        {"0x04ffffff7f 0x04ffffff7f ADD", 0, OK, {"feffffff00"}},
        {"0x04ffffff7f 0x04ffffff7f ADD 1ADD", 0, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"0x04ffffff7f 0x04ffffffff SUB", 0, OK, {"feffffff00"}},
        {"0x04ffffffff NEGATE", 0, OK, {"ffffff7f"}},
        {"0x04ffffffff ABS", 0, OK, {"ffffff7f"}},
        // Non-minimal numbers are read without the flag and refused with it.
        {"0x0100 1ADD", 0, OK, {"01"}},
        {"0x0100 1ADD", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"1 0x0100 PICK", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"0x0180 0 NUMEQUAL", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"0x028000 0x028080 ADD", CHECK_MINIMAL_DATA, OK, {""}},  // 128 + -128
        // The counts of CHECKMULTISIG are numbers as well.
        {"0 0 0x0100 CHECKMULTISIG", CHECK_MINIMAL_DATA, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"0 0 0x0100 CHECKMULTISIG", 0, OK, {"01"}},
        // Counts beyond 32 bits cannot occur (4-byte operands), the largest is refused cleanly.
        {"1 0x04ffffff7f PICK", 0, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"0 0 0x04ffffff7f CHECKMULTISIG", 0, SCRIPT_ERR_PUBKEY_COUNT, {}},
        // popstack's error on an empty stack cannot happen: every op counts its items first.
        {"1 DROP DROP", 0, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    };
    for (const auto& c : cases) {
        const Outcome out = RunBoth(Asm(c.script), c.flags);
        EXPECT_EQ(out.err, c.err) << c.script;
        if (c.err == OK) {
            EXPECT_EQ(HexStack(out.stackInterpret), c.stack) << c.script;
        }
        ExpectBothAgree(out, c.script);
    }
}

}  // namespace
