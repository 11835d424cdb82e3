/*
 * Checks the fixed-width unsigned integers, uint256 and uint160, against hand-worked values and
 * against vector files. The first test builds a table of results and compares each one's text with
 * the expected digits; the tests after it cover what text can't show, such as decode flags,
 * exceptions, ordering and raw bytes. Hex turns text into a value and Full pads an expectation to
 * 64 digits, so a table row can stay short. The vector tests share ForEachVector, which splits a
 * data file into fields and hands each line to a callback. They also check the number of lines
 * read, because an absent or empty file would otherwise run no comparisons.
 */
#include "util/uint256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint256 Hex(const std::string& str)
{
    return uint256(str);
}

// Pads short expectations to the full 64 digits so the table can list values plainly.
std::string Full(const std::string& digits)
{
    // Takes at most 64 digits: the subtraction is unsigned, so a longer string would wrap to a
    // huge count and make the string constructor throw. Full("12") gives 62 zeros and then 12.
    return std::string(64 - digits.size(), '0') + digits;
}

const std::string kAllOnes(64, 'f');

// Byte i holds the value i, so every byte differs and a reversed or swapped byte order shows up at
// once. Byte 0 is the least significant, which is why the text of this value starts with 1f and
// ends with 00.
uint256 ByteRamp()
{
    uint256 v;
    for (unsigned int i = 0; i < v.size(); i++)
        v.begin()[i] = static_cast<unsigned char>(i);
    return v;
}

// Drops the sign and overflow results by leaving out the optional pointers; CompactDecodeFlags
// tests those.
uint256 Decoded(uint32_t nCompact)
{
    uint256 v;
    v.DecodeCompact(nCompact);
    return v;
}

// The value is computed while the table is being built, so an operation that throws ends the whole
// test before the first comparison. The name is what identifies a failing row.
struct ValueCase
{
    const char* name;
    uint256 got;
    std::string want;  // hex, most significant digit first
};

}  // namespace

TEST(Uint256, TextCompactAndArithmeticTable)
{
    const uint256 one(1);
    const uint256 top = uint256(1) << 255;
    const std::string upper = "0123456789ABCDEFabcdef0123456789ABCDEF0123456789abcdefABCDEF0123";
    std::string lower = upper;
    // The text form uses lower-case digits, so the mixed-case input has to be folded before it can
    // serve as the expectation. The cast to unsigned char is needed because std::tolower is
    // undefined for negative char values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // In the compact form the top byte is a size in bytes and the low 23 bits are the leading
    // digits: 0x04123456 is 0x123456 shifted left by 8 * (4 - 3) bits, and 0x01123456 is shifted
    // right by 16, leaving 0x12. Bit 0x00800000 is the sign, so encoding 0x80 can't use size 1; it
    // moves to size 2 with digits 0x008000, giving 0x02008000. The literal "\xa0" "5" is split
    // because a hex escape would otherwise swallow the 5.
    const ValueCase cases[] = {
        // Text: the byte view read backwards.
        {"byte ramp", ByteRamp(),
         "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100"},
        {"zero", uint256(), Full("")},
        {"blanks then 0x", Hex("  0x1"), Full("1")},
        {"upper-case prefix", Hex("0X1"), Full("1")},
        {"empty text", Hex(""), Full("")},
        {"prefix alone", Hex("0x"), Full("")},
        {"no digits", Hex("xyz"), Full("")},
        {"stops at a blank", Hex("12 34"), Full("12")},
        {"odd digit count", Hex("abc"), Full("abc")},
        {"run ends at the x", Hex("00x12"), Full("")},
        {"65 digits keep the last 64", Hex("1" + std::string(64, '0')), Full("")},
        {"65 digits, low ones kept", Hex("f" + std::string(63, '0') + "7"), Full("7")},
        {"tab and line feed are blanks", Hex("\t\n\v\f\r 5"), Full("5")},
        {"0xa0 is not a blank",
         Hex("\xa0"
             "5"),
         Full("")},
        {"64 mixed-case digits", Hex(upper), lower},
        // Compact decode.
        {"decode size 1", Decoded(0x01123456), Full("12")},
        {"decode size 4", Decoded(0x04123456), Full("12345600")},
        {"decode sign bit dropped", Decoded(0x04923456), Full("12345600")},
        {"decode size 0", Decoded(0x00923456), Full("")},
        {"decode past 256 bits", Decoded(0x21010000), Full("")},
        {"decode size 3", Decoded(0x03123456), Full("123456")},
        // Compact encode (the word shown as a number).
        {"encode 0", uint256(uint256().EncodeCompact()), Full("")},
        {"encode 0 signed", uint256(uint256().EncodeCompact(true)), Full("")},
        {"encode 0x80", uint256(uint256(0x80).EncodeCompact()), Full("2008000")},
        {"encode 0x12345600", uint256(uint256(0x12345600).EncodeCompact()), Full("4123456")},
        {"encode signed", uint256(uint256(0x12345600).EncodeCompact(true)), Full("4923456")},
        {"encode max", uint256(uint256(~uint256()).EncodeCompact()), Full("2100ffff")},
        // Arithmetic.
        {"7 / 2", uint256(7) / uint256(2), Full("3")},
        {"divisor longer than dividend", uint256(5) / uint256(8), Full("")},
        {"max / 1", ~uint256() / one, kAllOnes},
        {"max / max", ~uint256() / ~uint256(), Full("1")},
        {"0 - 1 wraps", uint256() - one, kAllOnes},
        {"max + 1 wraps", ~uint256() + one, Full("")},
        {"2^255 * 2", top * 2, Full("")},
        {"2^255 * value 2", top * uint256(2), Full("")},
        {"shift left 256", one << 256, Full("")},
        {"shift right 256", ~uint256() >> 256, Full("")},
        {"shift left 255", one << 255, "8" + std::string(63, '0')},
        {"top bit shifted out", top << 1, Full("")},
        {"shift right across words", Hex("123456789abcdef0") >> 36, Full("1234567")},
        {"complement", ~Hex("ff"), std::string(62, 'f') + "00"},
        {"number assignment", uint256(0x123456789abcdef0ULL), Full("123456789abcdef0")},
    };
    for (const ValueCase& c : cases) {
        // Both text methods are held to the same expectation, so they can't drift apart.
        EXPECT_EQ(c.got.GetHexString(), c.want) << c.name;
        EXPECT_EQ(c.got.ToString(), c.want) << c.name;
    }
}

// Overflow depends on where the highest set bit lands, not on the size byte alone. 0x22000001 is 1
// shifted left by 248 bits and fits, while 0x22000100 is 2^8 shifted by the same 248, which is
// 2^256 and doesn't. 0x00923456 has the sign bit set, yet its digits are all shifted out, and a
// zero isn't reported as negative.
TEST(Uint256, CompactDecodeFlags)
{
    struct
    {
        uint32_t nCompact;
        bool fNegative;
        bool fOverflow;
    } const cases[] = {
        {0x01123456, false, false}, {0x04923456, true, false},
        {0x00923456, false, false}, {0x21010000, false, true},
        {0x2100ffff, false, false}, {0x22000001, false, false},
        {0x22000100, false, true},  {0x23000001, false, true},
        {0x23000000, false, false},  // a zero word never overflows
    };
    for (const auto& c : cases) {
        // Both flags start as the opposite of what is expected, so the row fails unless the decode
        // writes them, false results included.
        bool fNegative = !c.fNegative;
        bool fOverflow = !c.fOverflow;
        uint256 v;
        v.DecodeCompact(c.nCompact, &fNegative, &fOverflow);
        EXPECT_EQ(fNegative, c.fNegative) << std::hex << c.nCompact;
        EXPECT_EQ(fOverflow, c.fOverflow) << std::hex << c.nCompact;
    }
}

TEST(Uint256, Uint160TextAndByteConstructor)
{
    std::vector<unsigned char> vch(20);
    for (unsigned char i = 0; i < 20; i++)
        vch[i] = i;
    uint160 id(vch);
    EXPECT_TRUE(std::equal(vch.begin(), vch.end(), id.begin(), id.end()));
    EXPECT_EQ(id.GetHexString(),
              "13121110"
              "0f0e0d0c0b0a0908070605040302"
              "0100");
    EXPECT_EQ(id.GetHexString().size(), 40u);
    EXPECT_EQ(uint160().GetHexString(), std::string(40, '0'));
    EXPECT_EQ(uint160(id.GetHexString()), id);

    // The byte constructor takes exactly the width of the type. The sizes cover empty, one too
    // few, one too many, and the 32 bytes that would suit a uint256.
    for (size_t n : {0, 19, 21, 32}) {
        try {
            uint160 bad{std::vector<unsigned char>(n)};
            ADD_FAILURE() << n << " bytes were accepted";
        } catch (const uint_error& e) {
            EXPECT_STREQ(e.what(), "Converting vector of wrong size to base_uint");
        }
    }
    EXPECT_THROW(uint256{std::vector<unsigned char>(20)}, uint_error);
    EXPECT_NO_THROW(uint256{std::vector<unsigned char>(32)});
}

// The division throws, but the left operand has already lost its value by then: 12345 reads as
// zero afterwards. Code that catches the exception can't go on using the old number.
TEST(Uint256, DivisionByZeroThrowsAndLeavesZero)
{
    uint256 v(12345);
    try {
        v /= uint256();
        ADD_FAILURE() << "no throw";
    } catch (const uint_error& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_EQ(v, 0);
}

TEST(Uint256, ComparisonAndEquality)
{
    // 2^32 against 2^32 - 1: the low 32 bits of the larger number are all zero and those of the
    // smaller all ones, so a comparison that started at the low end would get the order wrong.
    const uint256 a(0x100000000ULL);
    const uint256 b(0xffffffffULL);
    EXPECT_EQ(a.Compare(a), 0);
    EXPECT_EQ(a.Compare(b), 1);
    EXPECT_EQ(b.Compare(a), -1);
    EXPECT_TRUE(b < a && b <= a && a > b && a >= b && a >= a && a <= a);
    EXPECT_FALSE(a < a || a > a);
    // The top word decides even when the low words say otherwise.
    EXPECT_GT(uint256(1) << 255, ~uint256() >> 1);

    EXPECT_TRUE(a == 0x100000000ULL);
    EXPECT_TRUE(a != 0xffffffffULL);
    EXPECT_TRUE((uint256(5) << 64) != 5);  // a high word rules out equality with a number
    EXPECT_TRUE(uint256(7) == uint256(7));
    EXPECT_TRUE(uint256(7) != uint256(8));
}

TEST(Uint256, BitLengthLow64AndDouble)
{
    // The bit length is the position of the highest set bit counted from 1, and 0 for zero.
    // 0x80000000 and 0x100000000 lie on either side of a 32-bit boundary and give 32 and 33.
    EXPECT_EQ(uint256().BitLength(), 0);
    EXPECT_EQ(uint256(1).BitLength(), 1);
    EXPECT_EQ(uint256(0x80000000).BitLength(), 32);
    EXPECT_EQ(uint256(0x100000000ULL).BitLength(), 33);
    EXPECT_EQ((uint256(1) << 255).BitLength(), 256);
    EXPECT_EQ(uint160(~uint160()).BitLength(), 160);

    // The low 64 bits are the last 16 hex digits, so the leading aabbccdd1122 is dropped. The next
    // value has just ten digits and comes back whole.
    EXPECT_EQ(Hex("aabbccdd11223344556677889900").Low64(), 0x3344556677889900ULL);
    EXPECT_EQ(Hex("5566778899").Low64(), 0x5566778899ULL);
    EXPECT_DOUBLE_EQ((uint256(3) << 200).ToDouble(), 3 * std::ldexp(1.0, 200));
}

namespace {

// The whitespace-separated fields of each vector line of a file in test/data (comments and blank
// lines skipped); the number of lines read.
int ForEachVector(const std::string& name,
                  const std::function<void(const std::vector<std::string>&)>& check)
{
    std::ifstream file(PELMORA_TEST_DATA_DIR "/" + name);
    // A missing file fails here, but the function still runs on and returns 0, since a fatal
    // assertion can't be used in a function that returns a value.
    EXPECT_TRUE(file) << "missing " << name;
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string field; in >> field;)
            fields.push_back(field);
        // Adds the vector's own text to each failure reported inside the callback. A fatal
        // assertion there leaves just the callback, so the line is still counted and the next one
        // is read.
        SCOPED_TRACE(line);
        check(fields);
        count++;
    }
    return count;
}

}  // namespace

// Random operations checked against Python's integers (see test/data/uint256_arith.txt).
TEST(Uint256, RandomArithmeticAgainstPython)
{
    // The fields are operation, left operand, right operand and expected result. Operands are hex,
    // except that the shift counts for < and > are decimal. An unknown operation leaves the result
    // at zero and fails unless zero was expected.
    const int checked = ForEachVector("uint256_arith.txt", [](const std::vector<std::string>& f) {
        ASSERT_EQ(f.size(), 4u);
        const std::string& op = f[0];
        const uint256 x = Hex(f[1]);
        uint256 got;
        if (op == "+")
            got = x + Hex(f[2]);
        if (op == "-")
            got = x - Hex(f[2]);
        if (op == "*")
            got = x * Hex(f[2]);
        // Goes through the multiplication by a 32-bit number, as opposed to the one by another
        // uint256 under "*".
        if (op == "u")
            got = x * static_cast<uint32_t>(std::stoul(f[2], nullptr, 16));
        if (op == "/")
            got = x / Hex(f[2]);
        if (op == "<")
            got = x << std::stoul(f[2]);
        if (op == ">")
            got = x >> std::stoul(f[2]);
        EXPECT_EQ(got, Hex(f[3]));
    });
    EXPECT_GT(checked, 0);
}

// Against a port of lookup3's hashlittle2 (see test/data/lookup3_ref.py).
TEST(Uint256, SaltedHashAgainstLookup3)
{
    const int checked =
        ForEachVector("salted_hash_vectors.txt", [](const std::vector<std::string>& f) {
            // The fields are the value, the salt and the expected 64-bit hash, all in hex.
            ASSERT_EQ(f.size(), 3u);
            EXPECT_EQ(Hex(f[0]).SaltedHash(Hex(f[1])), std::stoull(f[2], nullptr, 16));
        });
    EXPECT_EQ(checked, 40);
}

TEST(Uint256, SerializesAsTheByteView)
{
    // A stream in memory with the two calls that serialization needs. A read takes bytes from the
    // front and then erases them, so successive reads continue where the last one stopped; the
    // copy has to come before the erase.
    struct Sink
    {
        std::string bytes;
        void write(const char* p, size_t n) { bytes.append(p, n); }
        void read(char* p, size_t n)
        {
            bytes.copy(p, n);
            bytes.erase(0, n);
        }
    } sink;
    const uint256 v = ByteRamp();
    v.Serialize(sink);
    ASSERT_EQ(sink.bytes.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(sink.bytes[0]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(sink.bytes[31]), 0x1f);
    uint256 back;
    back.Unserialize(sink);
    EXPECT_EQ(back, v);
    EXPECT_EQ(uint160::GetSerializeSize(), 20u);
}
