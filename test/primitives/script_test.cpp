// Script values: numbers, pushes, op reading, shape tests, sig-op counts, texts, tables.
#include "primitives/script.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/strencodings.h"

namespace {

// Gives the raw bytes of a hex literal, for the calls that take plain data: number decoding,
// pushes and stack values. S below takes the same notation but makes script code of it.
std::vector<unsigned char> H(const std::string& hex)
{
    return DecodeHex(hex);
}

// The bytes become the script as they stand, with no push prefix added, so S("76") is the single
// opcode OP_DUP. This also lets the tables hold scripts the builder methods would not write, such
// as a lone "4c" whose length byte is absent.
CScript S(const std::string& hex)
{
    const std::vector<unsigned char> b = DecodeHex(hex);
    return CScript(b.data(), b.data() + b.size());
}

std::string Hex(const std::vector<unsigned char>& b)
{
    return EncodeHex(b.begin(), b.end());
}

std::string Repeat(const std::string& hexByte, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += hexByte;
    }
    return s;
}

TEST(ScriptNumberTest, EncodesMinimalSignMagnitude)
{
    // Numbers are little-endian magnitudes with the sign in the top bit of the last byte. If the
    // magnitude already uses that bit, one more byte carries the sign: 127 is 7f and -127 is ff,
    // but 128 is 8000 and -128 is 8080. The smallest int64_t has magnitude 2^63, which fills eight
    // bytes, so its sign needs a ninth.
    const struct
    {
        int64_t value;
        const char* hex;
    } cases[] = {
        {0, ""},
        {1, "01"},
        {-1, "81"},
        {127, "7f"},
        {-127, "ff"},
        {128, "8000"},
        {-128, "8080"},
        {255, "ff00"},
        {256, "0001"},
        {-256, "0081"},
        {32767, "ff7f"},
        {32768, "008000"},
        {2147483647, "ffffff7f"},
        {-2147483647, "ffffffff"},
        {2147483648LL, "0000008000"},
        {std::numeric_limits<int64_t>::max(), "ffffffffffffff7f"},
        {std::numeric_limits<int64_t>::min(), "000000000000008080"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(SerializeScriptNumber(c.value)), c.hex) << c.value;
        EXPECT_EQ(Hex(CScriptNumber(c.value).GetBytes()), c.hex) << c.value;
        // Eight hex digits are four bytes, the longest input the decoding constructor takes.
        // 2147483648 is written as five bytes, "0000008000", so it is checked in the writing
        // direction alone.
        if (std::string(c.hex).size() <= 8) {
            EXPECT_EQ(CScriptNumber(H(c.hex), true).GetInt64(), c.value) << c.hex;
        }
    }
}

TEST(ScriptNumberTest, DecodesWithLimitsAndMinimalRule)
{
    const char* const overflow = "script number overflow";
    const char* const nonMinimal = "non-minimally encoded script number";
    // The length limit counts bytes and not value, so five zero bytes overflow even though they
    // would mean 0. Under the minimal rule a last byte of 00 or 80, which adds no magnitude, is
    // allowed only if the byte before it has its top bit set: 8000 is the shortest form of 128,
    // while 7f00 is refused because 7f says the same.
    const struct
    {
        const char* hex;
        bool minimal;
        int64_t value;
        const char* error;
    } cases[] = {
        {"", true, 0, nullptr},
        {"0102030405", false, 0, overflow},
        {"0102030405", true, 0, overflow},
        {"0000000000", false, 0, overflow},
        {"00", true, 0, nonMinimal},
        {"80", true, 0, nonMinimal},
        {"0100", true, 0, nonMinimal},
        {"0180", true, 0, nonMinimal},
        {"7f00", true, 0, nonMinimal},
        {"00000000", true, 0, nonMinimal},
        {"8000", true, 128, nullptr},
        {"8080", true, -128, nullptr},
        {"ff00", true, 255, nullptr},
        {"ffffffff", true, -2147483647, nullptr},
        // without the minimal rule the padded forms read as their values
        {"00", false, 0, nullptr},
        {"80", false, 0, nullptr},
        {"0100", false, 1, nullptr},
        {"0180", false, -1, nullptr},
        {"00000080", false, 0, nullptr},
        {"01000080", false, -1, nullptr},
    };
    for (const auto& c : cases) {
        if (c.error) {
            try {
                CScriptNumber n(H(c.hex), c.minimal);
                // Reached only if the constructor accepted the bytes. The failure is recorded
                // without ending the loop, so the remaining rows still run.
                ADD_FAILURE() << c.hex << " decoded to " << n.GetInt64();
            } catch (const scriptnum_error& e) {
                EXPECT_STREQ(e.what(), c.error) << c.hex;
            }
        } else {
            EXPECT_EQ(CScriptNumber(H(c.hex), c.minimal).GetInt64(), c.value) << c.hex;
        }
    }
}

TEST(ScriptNumberTest, ArithmeticAndClamping)
{
    CScriptNumber a(2147483647);
    // The four-byte limit binds decoding, not arithmetic: the sum 2147483648 is kept exactly and
    // serializes to five bytes.
    a += 1;
    EXPECT_EQ(a.GetInt64(), 2147483648LL);
    // GetInt clamps to the range of int where GetInt64 does not, so 2147483648 comes back as
    // 2147483647. Its negation, -2147483648, is the lowest int itself and fits without being
    // changed.
    EXPECT_EQ(a.GetInt(), std::numeric_limits<int>::max());
    EXPECT_EQ(Hex(a.GetBytes()), "0000008000");
    EXPECT_EQ((-a).GetInt(), std::numeric_limits<int>::min());
    EXPECT_EQ((-CScriptNumber(5)).GetInt64(), -5);
    // 2147483648 - 2147483649 = -1, which shows that the clamped reads above did not alter the
    // stored value.
    a -= 2147483649LL;
    EXPECT_EQ(a, -1);
    EXPECT_TRUE(CScriptNumber(3) < CScriptNumber(4));
    EXPECT_TRUE(CScriptNumber(-3) <= -3);
    EXPECT_EQ((CScriptNumber(3) + CScriptNumber(-7)).GetInt64(), -4);
}

TEST(ScriptNumberDeathTest, NegatingTheSmallestValueAsserts)
{
    // The threadsafe style runs the test binary again for the dying statement instead of
    // continuing from a bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CScriptNumber smallest(std::numeric_limits<int64_t>::min());
    // The smallest int64_t has no positive counterpart, so negation must stop before it overflows.
    // The pattern is a regular expression matched against the printed condition, hence the escaped
    // parentheses; rewording that assert means changing this text too.
    EXPECT_DEATH((void)(-smallest), "m_value != std::numeric_limits<int64_t>::min\\(\\)");
    CScriptNumber big(std::numeric_limits<int64_t>::max());
    // The empty pattern accepts any output, so only the death itself is checked. The addition
    // happens in the child process, and big keeps its value here.
    EXPECT_DEATH(big += 1, "");
}

TEST(ScriptBuildTest, PushInt64ChoosesSmallOpcodesOrNumberPush)
{
    // 0, -1 and 1 to 16 have opcodes of their own; n from 1 to 16 becomes 0x50 + n, so 16 is 60.
    // Other values are pushed as number bytes behind a length: 17 is 0111, and 1000, which is
    // 0x03e8, is 02e803. -16 has no such opcode and becomes 0190.
    const struct
    {
        int64_t n;
        const char* hex;
    } cases[] = {
        {0, "00"},    {-1, "4f"},       {1, "51"},       {16, "60"},    {17, "0111"},
        {-2, "0182"}, {1000, "02e803"}, {128, "028000"}, {-16, "0190"}, {2147483647, "04ffffff7f"},
    };
    for (const auto& c : cases) {
        CScript s;
        s.PushInt64(c.n);
        EXPECT_EQ(Hex(s), c.hex) << c.n;
    }
    CScript chained;
    // The operand's type picks the form: an opcode adds its own byte, an int64_t goes the way of
    // PushInt64 (5 gives 55), and a byte vector gets a length prefix (02abcd). The braces around 5
    // keep it from being taken as another integer type.
    chained << OP_DUP << int64_t{5} << H("abcd") << OP_CHECKSIG;
    EXPECT_EQ(Hex(chained), "765502abcdac");
}

TEST(ScriptBuildTest, PushBytesUsesTheShortestPrefix)
{
    // The rows sit on both sides of each change of form. Up to 75 bytes the length is itself the
    // opcode; up to 255 it follows 4c in one byte, up to 65535 it follows 4d in two, and beyond
    // that 4e in four. Lengths are little-endian, so 256 is 4d0001.
    const struct
    {
        size_t length;
        const char* prefix;
    } cases[] = {
        {0, "00"},     {1, "01"},       {75, "4b"},        {76, "4c4c"},
        {255, "4cff"}, {256, "4d0001"}, {65535, "4dffff"}, {65536, "4e00000100"},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> data(c.length, 0x5a);
        CScript s;
        s.PushBytes(data);
        const std::string prefix = c.prefix;
        // Fatal on purpose: a script shorter than its prefix would make the iterator range below
        // run past the end.
        ASSERT_EQ(s.size(), prefix.size() / 2 + c.length) << c.length;
        EXPECT_EQ(Hex(std::vector<unsigned char>(s.begin(), s.begin() + prefix.size() / 2)),
                  prefix);
        EXPECT_EQ(CScript::FromPushedBytes(data), s);
        // The op reader gives the data back.
        CScript::const_iterator pc = s.begin();
        ScriptOpcode op;
        std::vector<unsigned char> out;
        ASSERT_TRUE(s.ReadNextOp(pc, op, out));
        EXPECT_EQ(out, data);
        // The reader has to stop exactly behind the data, having consumed the prefix and all
        // pushed bytes.
        EXPECT_TRUE(pc == s.end());
    }
}

TEST(ScriptBuildTest, InvalidOpcodeThrowsAndLeavesScript)
{
    CScript s = S("76");
    // An opcode is one byte, so 256 is the first value above the range and -1 the first below it.
    for (int bad : {256, -1, 1000}) {
        try {
            s.PushOpcode(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "CScript::operator<<() : invalid opcode");
        }
    }
    // The range check comes before anything is appended, so three refused opcodes leave the one
    // original byte.
    EXPECT_EQ(Hex(s), "76");
    EXPECT_EQ(Hex(ConcatScripts(S("0103"), S("51ab"))), "010351ab");
}

TEST(ScriptReadTest, ReadNextOpFailsOnTruncatedPushes)
{
    // A push can break off in its length field (4c, 4d01, 4e010000) or in its data (4c02aa, or 74
    // of 75 bytes). In both cases the read fails with OP_INVALIDOPCODE and no data. Only the op at
    // the iterator counts: ac01 succeeds as OP_CHECKSIG although the push after it is cut short.
    const struct
    {
        std::string hex;
        bool ok;
        int opcode;
        std::string data;
    } cases[] = {
        {"", false, OP_INVALIDOPCODE, ""},
        {"4c", false, OP_INVALIDOPCODE, ""},
        {"4c02aa", false, OP_INVALIDOPCODE, ""},
        {"4d01", false, OP_INVALIDOPCODE, ""},
        {"4e010000", false, OP_INVALIDOPCODE, ""},
        {"4b" + Repeat("11", 74), false, OP_INVALIDOPCODE, ""},
        {"4b" + Repeat("11", 75), true, 0x4b, Repeat("11", 75)},
        {"4e02000000aabb", true, OP_PUSHDATA4, "aabb"},
        {"4d0000", true, OP_PUSHDATA2, ""},
        {"00", true, OP_0, ""},
        {"ac01", true, OP_CHECKSIG, ""},
    };
    for (const auto& c : cases) {
        const CScript s = S(c.hex);
        CScript::const_iterator pc = s.begin();
        // Both outputs start with values no row expects, which proves that ReadNextOp overwrites
        // them on failure as well as on success.
        ScriptOpcode op = OP_NOP;
        std::vector<unsigned char> data = H("ffff");
        EXPECT_EQ(s.ReadNextOp(pc, op, data), c.ok) << c.hex;
        EXPECT_EQ(static_cast<int>(op), c.opcode) << c.hex;
        EXPECT_EQ(Hex(data), c.data) << c.hex;
    }
}

TEST(ScriptTextTest, ToStringTable)
{
    // Pushed data of up to four bytes is printed as a number and longer data as hex, so 02e803
    // reads 1000 but 050102030405 reads 0102030405. The number is decoded without the minimal
    // rule, which is why 0180 gives 0 rather than an error. At a truncated push the text keeps the
    // ops already printed and ends in [error].
    const struct
    {
        std::string hex;
        std::string text;
    } cases[] = {
        {"", ""},
        {"00", "0"},
        {"4f", "-1"},
        {"51", "1"},
        {"60", "16"},
        {"50", "OP_RESERVED"},
        {"ba", "OP_UNKNOWN"},
        {"fe", "OP_UNKNOWN"},
        {"ff", "OP_INVALIDOPCODE"},
        {"0180", "0"},
        {"0181", "-1"},
        {"02e803", "1000"},
        {"4c0107", "7"},
        {"04ffffff7f", "2147483647"},
        {"04ffffffff", "-2147483647"},
        {"050102030405", "0102030405"},
        {"4c", "[error]"},
        {"76a905aabb", "OP_DUP OP_HASH160 [error]"},
        {"76a914" + Repeat("0a", 20) + "88ac",
         "OP_DUP OP_HASH160 " + Repeat("0a", 20) + " OP_EQUALVERIFY OP_CHECKSIG"},
        {"5152ae", "1 2 OP_CHECKMULTISIG"},
        {"6a7e89b0b9", "OP_RETURN OP_CAT OP_RESERVED1 OP_NOP1 OP_NOP10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(c.hex).ToString(), c.text) << c.hex;
    }
}

TEST(ScriptTextTest, OpcodeNames)
{
    // Direct push lengths, here 01 and 4b, have no name, while the small-number opcodes are named
    // by their value, as 4f is "-1". 0x100 lies beyond a byte and must still give a valid text.
    const struct
    {
        unsigned int opcode;
        const char* name;
    } cases[] = {
        {0x00, "0"},
        {0x01, "OP_UNKNOWN"},
        {0x4b, "OP_UNKNOWN"},
        {0x4c, "OP_PUSHDATA1"},
        {0x4e, "OP_PUSHDATA4"},
        {0x4f, "-1"},
        {0x60, "16"},
        {0x61, "OP_NOP"},
        {0x8f, "OP_NEGATE"},
        {0xa9, "OP_HASH160"},
        {0xab, "OP_CODESEPARATOR"},
        {0xaf, "OP_CHECKMULTISIGVERIFY"},
        {0xb9, "OP_NOP10"},
        {0xba, "OP_UNKNOWN"},
        {0xf9, "OP_UNKNOWN"},
        {0xff, "OP_INVALIDOPCODE"},
        {0x100, "OP_UNKNOWN"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetOpcodeName(c.opcode), c.name) << c.opcode;
    }
}

TEST(ScriptShapeTest, PushOnlyAndMinimalPushes)
{
    // The two answers are independent: 51ac is minimal but not push-only, 0110 the reverse.
    // Push-only accepts opcodes up to 60, so the reserved 50 passes and 61 does not. A push is not
    // minimal if a shorter form exists: 0110 could be 60, and 75 bytes behind 4c need no 4c. 0181
    // counts as minimal here, though PushInt64(-1) writes 4f. A truncated push fails both.
    const struct
    {
        std::string hex;
        bool pushOnly;
        bool minimal;
    } cases[] = {
        {"", true, true},
        {"00", true, true},
        {"4f50", true, true},
        {"0110", true, false},
        {"0100", true, false},
        {"0111", true, true},
        {"0181", true, true},
        {"4c" + std::string("4b") + Repeat("22", 75), true, false},
        {"4c" + std::string("4c") + Repeat("22", 76), true, true},
        {"4d" + std::string("ff00") + Repeat("22", 255), true, false},
        {"4d" + std::string("0001") + Repeat("22", 256), true, true},
        {"4e" + std::string("00010000") + Repeat("22", 256), true, false},
        {"51ac", false, true},
        {"0110ac", false, false},
        {"61", false, true},
        {"4c", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(c.hex).HasOnlyPushes(), c.pushOnly) << c.hex;
        EXPECT_EQ(S(c.hex).HasMinimalPushes(), c.minimal) << c.hex;
    }
}

TEST(ScriptShapeTest, ScriptHashAndKeyHashForms)
{
    const std::string h20 = Repeat("3c", 20);
    // Both forms are fixed byte patterns: a9 14, 20 bytes and 87 make 23 bytes; 76 a9 14, 20 bytes
    // and 88 ac make 25. One changed opcode or one trailing byte is enough to lose the match. The
    // 4c14 row is also 25 bytes long, but its push is written another way.
    const struct
    {
        std::string hex;
        bool scriptHash;
        bool keyHash;
    } cases[] = {
        {"a914" + h20 + "87", true, false},
        {"a914" + h20 + "88", false, false},
        {"a913" + Repeat("3c", 21) + "87", false, false},
        {"a914" + h20 + "8700", false, false},
        {"76a914" + h20 + "88ac", false, true},
        {"76a914" + h20 + "88ad", false, false},
        {"76a914" + h20 + "87ac", false, false},
        {"76a914" + h20 + "88ac00", false, false},
        // 25 bytes, but a 22-byte push in place of the key hash: not an ordinary payment
        {"76a916" + Repeat("3c", 22), false, false},
        {"76a94c14" + Repeat("3c", 19) + "88ac", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(c.hex).IsScriptHashOutput(), c.scriptHash) << c.hex;
        EXPECT_EQ(S(c.hex).IsKeyHashOutput(), c.keyHash) << c.hex;
    }
}

TEST(ScriptSigOpsTest, CountSigOpsTable)
{
    const std::string key = "21" + Repeat("02", 33);
    // Accurate counting takes the key count from a 1 to 16 opcode directly before the multisig op,
    // so 53ae is 3 and 60af is 16; after 00 or 4f, or with nothing before it, 20 is used. Legacy
    // counting uses 20 each time, so 51ae51ae gives 2 against 40. Counting ends at a truncated
    // push and keeps the sum so far, and ac bytes inside push data do not count.
    const struct
    {
        std::string hex;
        unsigned int accurate;
        unsigned int legacy;
    } cases[] = {
        {"", 0, 0},           {"ac", 1, 1},
        {"acadac", 3, 3},     {"52" + key + key + key + "53ae", 3, 20},
        {"ae", 20, 20},       {"60af", 16, 20},
        {"00ae", 20, 20},     {"4fae", 20, 20},
        {"ac4c", 1, 1},       {"ac4c05aa", 1, 1},
        {"ac4c02acac", 1, 1}, {"51ae51ae", 2, 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(c.hex).CountSigOps(true), c.accurate) << c.hex;
        EXPECT_EQ(S(c.hex).CountSigOps(false), c.legacy) << c.hex;
    }
}

TEST(ScriptSigOpsTest, CountP2SHSigOpsTable)
{
    const CScript p2sh = S("a914" + Repeat("3c", 20) + "87");
    const std::string key = "21" + Repeat("02", 33);
    const std::string redeem = "52" + key + key + key + "53ae";  // 2-of-3
    CScript scriptSig;
    // The redeem script goes in last and as data, since the count is taken from the final push of
    // the unlocking script.
    scriptSig << OP_0 << H("3044") << H(redeem);
    // The count is 0 when the unlocking script holds a non-push op (ac), is empty or truncated, or
    // ends in an opcode such as 51 that carries no data bytes. For the redeem script acacae it is
    // 1 + 1 + 20 = 22, because no small number precedes the ae.
    const struct
    {
        CScript locking;
        CScript unlocking;
        unsigned int count;
    } cases[] = {
        {p2sh, scriptSig, 3},
        {p2sh, ConcatScripts(scriptSig, S("ac")), 0},
        {p2sh, ConcatScripts(scriptSig, S("51")), 0},
        {p2sh, S(""), 0},
        {p2sh, S("4c"), 0},
        {p2sh, CScript::FromPushedBytes(H("acacae")), 22},
        // not pay-to-script-hash: the locking script's own accurate count
        {S(redeem), scriptSig, 3},
        {S("ac"), S(""), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.locking.CountP2SHSigOps(c.unlocking), c.count)
            << c.locking.ToString() << " / " << c.unlocking.ToString();
    }
}

TEST(ScriptEditTest, RemoveSubScriptAtOpBoundaries)
{
    // Matches are looked for only where an op starts, so in abab01ab the two leading ab go and the
    // third, being push data, stays. Removals can follow one another directly, as in 01020102ac.
    // An empty pattern removes nothing, and a truncated push at the end is kept: ab4c becomes 4c.
    const struct
    {
        std::string script;
        std::string sub;
        int removed;
        std::string after;
    } cases[] = {
        {"abab01ab", "ab", 2, "01ab"},     {"ab76abab88ab", "ab", 4, "7688"},
        {"02abab51", "ab", 0, "02abab51"}, {"76a9", "", 0, "76a9"},
        {"0102acac", "ac", 2, "0102"},     {"0102ac76ac", "ac", 2, "010276"},
        {"01020102ac", "0102", 2, "ac"},   {"ab4c", "ab", 1, "4c"},
        {"4cab", "ab", 0, "4cab"},
    };
    for (const auto& c : cases) {
        CScript s = S(c.script);
        // The script is edited in place and the return value is the number of matches taken out,
        // so both are checked.
        EXPECT_EQ(s.RemoveSubScript(S(c.sub)), c.removed) << c.script;
        EXPECT_EQ(Hex(s), c.after) << c.script;
    }
}

TEST(ScriptTablesTest, ErrorTextsTypeNamesAndArgCounts)
{
    EXPECT_STREQ(ScriptErrorText(SCRIPT_ERR_OK), "No error");
    EXPECT_STREQ(ScriptErrorText(SCRIPT_ERR_EVAL_FALSE),
                 "Script evaluated without error but finished with a false/empty top stack "
                 "element");
    EXPECT_STREQ(ScriptErrorText(SCRIPT_ERR_SIG_DER), "Non-canonical DER signature");
    EXPECT_STREQ(ScriptErrorText(SCRIPT_ERR_PUBKEYTYPE),
                 "Public key is neither compressed or uncompressed");
    // Given as a bare number to pin the end of the table: 27 is the last code with a text of its
    // own, and 28 already falls to the default.
    EXPECT_STREQ(ScriptErrorText(27), "NOPx reserved for soft-fork upgrades");
    EXPECT_STREQ(ScriptErrorText(28), "unknown error");
    EXPECT_STREQ(ScriptErrorText(1000), "unknown error");

    // Listed in the order of the enum's values, because the loop casts its index to the type.
    // Reordering the enum breaks this test.
    const char* const names[] = {"nonstandard", "pubkey",   "pubkeyhash",
                                 "scripthash",  "multisig", "nulldata"};
    for (int t = 0; t < 6; ++t) {
        EXPECT_STREQ(GetOutputTypeName(static_cast<OutputScriptType>(t)), names[t]);
    }
    // Past the last type the result is a null pointer and not a text, so a caller that prints it
    // has to check first.
    EXPECT_EQ(GetOutputTypeName(static_cast<OutputScriptType>(6)), nullptr);

    // The layout is the required signature count, the keys, then the key count, each number as a
    // one-byte vector. 2 required signatures give 3 arguments, as OP_CHECKMULTISIG pops one extra
    // element.
    const std::vector<std::vector<unsigned char>> multisig = {
        {2}, H("02aa"), H("02bb"), H("02cc"), {3}};
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputMultisig, multisig), 3);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputMultisig, {}), -1);
    // One solution that is itself empty: there is no first byte to read the signature count from,
    // so the answer is -1, as for no solutions.
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputMultisig, std::vector<std::vector<unsigned char>>(1)),
              -1);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputPubKey, {}), 1);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputPubKeyHash, {}), 2);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputScriptHash, {}), 1);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputNullData, {}), -1);
    EXPECT_EQ(ExpectedScriptSigArgCount(OutputNonStandard, {}), -1);
    EXPECT_EQ(ExpectedScriptSigArgCount(static_cast<OutputScriptType>(9), {}), -1);
}

TEST(ScriptStackTest, TruthAndPopstack)
{
    // A value is false if all its bytes are zero, except that the last may be 80, a negative zero.
    // Position decides: 0080 is false, but in 8000 the 80 is not last and makes the value true.
    const struct
    {
        const char* hex;
        bool truth;
    } cases[] = {
        {"", false},    {"00", false}, {"0000", false}, {"000080", false}, {"80", false},
        {"8000", true}, {"01", true},  {"0080", false}, {"000100", true},  {"81", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptValueIsTrue(H(c.hex)), c.truth) << c.hex;
    }
    ScriptStack stack = {H("01"), H("02")};
    // Removes the back element, which is the top of the stack, so 01 is what remains.
    popstack(stack);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(Hex(stack[0]), "01");
    popstack(stack);
    try {
        popstack(stack);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popstack() : stack empty");
    }
}

}  // namespace
