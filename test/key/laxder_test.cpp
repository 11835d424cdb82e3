// The tolerant DER signature reader: which encodings it takes, and what r and s it gives.
#include "key/laxder.h"
#include "support/key_test_util.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <string>
#include <vector>

using namespace keytest;

namespace {

// Fills up with zeros on the left to 64 digits, so "02" becomes 62 zeros and 02. The input may
// have at most 64 digits, as the subtraction is unsigned and would wrap.
std::string Pad32(const std::string& hex)
{
    return std::string(64 - hex.size(), '0') + hex;
}

// 32 bytes of ff, which lie above the group order though they fit the field size.
const std::string FF32(64, 'f');
const std::string HIGH32 = "80" + std::string(62, '1');  // below the order, top bit set

// A row ends in one of three ways: refused, accepted with the given numbers, or accepted as a zero
// signature because a number was out of range.
struct LaxDerCase
{
    const char* what;
    std::string input;
    bool accepted;
    std::string r;  // expected values when accepted, as hex; the all-zero signature is 0, 0
    std::string s;
};

// In a length byte of 80 or more, the low bits count the length bytes that follow. 83 00 00 01
// thus means three of them and a length of 1, and 80 means none and a length of zero. In the
// longer rows 21 is 33 bytes, which fits only if the first is a zero that can be dropped;
// otherwise r and s both become zero.
const LaxDerCase CASES[] = {
    {"minimal", "3006020101020102", true, "01", "02"},
    {"empty", "", false, "", ""},
    {"wrong outer tag", "3106020101020102", false, "", ""},
    {"tag only", "30", false, "", ""},
    {"sequence length ignored", "3000020101020102", true, "01", "02"},
    {"long-form sequence length", "308106020101020102", true, "01", "02"},
    {"sequence length bytes beyond input", "30850201", false, "", ""},
    {"bytes after S ignored", "3006020101020102ffff", true, "01", "02"},
    {"R tag wrong", "3006030101020102", false, "", ""},
    {"no R length byte", "300102", false, "", ""},
    {"R long form with leading zero length bytes", "3009028300000101020102", true, "01", "02"},
    {"three significant length bytes beyond input", "300a028301000001020102", false, "", ""},
    {"four length bytes, three of them zero", "300b02840000000101020102", true, "01", "02"},
    {"four significant length bytes refused", "300b02840100000001020102", false, "", ""},
    {"R length bytes beyond input", "30060283", false, "", ""},
    {"R beyond input", "3006020501020102", false, "", ""},
    {"S missing", "3003020101", false, "", ""},
    {"S tag wrong", "3006020101030102", false, "", ""},
    {"S beyond input", "3006020101020302", false, "", ""},
    {"R with zero length", "30040200020102", true, "00", "02"},
    {"R long form with no length bytes", "30050280020102", true, "00", "02"},
    {"leading zeros of S dropped", "30080201010203000005", true, "01", "05"},
    {"33-byte R with leading zero", "3026022100" + HIGH32 + "020102", true, HIGH32, "02"},
    {"33 significant bytes of R give zero", "3026022101" + HIGH32 + "020102", true, "00", "00"},
    {"33 significant bytes of S give zero", "3026020101022101" + HIGH32, true, "00", "00"},
    {"R not below the order gives zero", "3026022100" + FF32 + "020102", true, "00", "00"},
};

}  // namespace

TEST(LaxDer, CasesTable)
{
    for (const LaxDerCase& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> input = FromHex(c.input);
        secp256k1_ecdsa_signature sig;
        // Parsing and serializing need no precomputed tables, so the library's static context is
        // enough and nothing has to be started first.
        const bool ok =
            ParseDerSignatureLax(secp256k1_context_static, &sig, input.data(), input.size());
        // ASSERT rather than EXPECT, because the checks below depend on which outcome the row had.
        ASSERT_EQ(ok, c.accepted);
        unsigned char compact[64];
        ASSERT_TRUE(
            secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, compact, &sig));
        if (!c.accepted) {
            // A refused input still leaves the all-zero signature, never a stale one.
            EXPECT_EQ(ToHex(compact, compact + 64), std::string(128, '0'));
            continue;
        }
        // The compact form is r then s, 32 bytes each, so each half is compared with the padded
        // value from the table.
        EXPECT_EQ(ToHex(compact, compact + 32), Pad32(c.r));
        EXPECT_EQ(ToHex(compact + 32, compact + 64), Pad32(c.s));
    }
}

TEST(LaxDer, RefusalOverwritesPreviousSignature)
{
    // The two inputs differ in the outer tag alone, 30 against 31. The first leaves r = 7 and s =
    // 9 in the object, so a refusal that returned early without writing would be caught by the
    // zero check.
    const std::vector<unsigned char> good = FromHex("3006020107020109");
    const std::vector<unsigned char> bad = FromHex("3106020107020109");
    secp256k1_ecdsa_signature sig;
    ASSERT_TRUE(ParseDerSignatureLax(secp256k1_context_static, &sig, good.data(), good.size()));
    EXPECT_FALSE(ParseDerSignatureLax(secp256k1_context_static, &sig, bad.data(), bad.size()));
    unsigned char compact[64];
    ASSERT_TRUE(
        secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, compact, &sig));
    EXPECT_EQ(ToHex(compact, compact + 64), std::string(128, '0'));
}
