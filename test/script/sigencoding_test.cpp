// Canonical-encoding checks of signatures and public keys, one case per rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script.h"
#include "util/strencodings.h"

namespace {

std::vector<unsigned char> H(const std::string& hex)
{
    return DecodeHex(hex);
}

std::string Repeat(const std::string& hexByte, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += hexByte;
    }
    return s;
}

// A well-formed signature: 32-byte R and S without padding, then a hash-type byte.
const std::string R32 = Repeat("11", 32);
const std::string S32 = Repeat("22", 32);
const std::string GOOD =
    "3044"
    "0220" +
    R32 + "0220" + S32;

TEST(CanonicalSignatureTest, EachRuleRejectsItsCase)
{
    const struct
    {
        std::string hex;
        bool withHashType;
        bool ok;
        const char* why;
    } cases[] = {
        {GOOD + "01", true, true, "well formed"},
        {GOOD, false, true, "well formed, bare"},
        {"300602010102010101", true, true, "nine bytes with hash type"},
        {"3006020101020101", true, false, "too short"},
        {"30" + Repeat("00", 73), true, false, "too long (74)"},
        {GOOD + "0101" + Repeat("00", 1), true, false, "73 bytes pass the length test only"},
        {"3144"
         "0220" +
             R32 + "0220" + S32 + "01",
         true, false, "wrong type"},
        {"3045"
         "0220" +
             R32 + "0220" + S32 + "01",
         true, false, "wrong length marker"},
        {"3044"
         "0220" +
             R32 + "0220" + S32,
         true, false, "length marker counts a hash type"},
        {"3044"
         "0242" +
             R32 + "0220" + S32 + "01",
         true, false, "S length misplaced"},
        {"3044"
         "0220" +
             R32 + "0221" + S32 + "01",
         true, false, "R+S length mismatch"},
        {"3044"
         "0320" +
             R32 + "0220" + S32 + "01",
         true, false, "R value type"},
        {"300602000202010101", true, false, "R length zero"},
        {"3044"
         "0220"
         "81" +
             Repeat("11", 31) + "0220" + S32 + "01",
         true, false, "R negative"},
        {"3044"
         "0220"
         "00" +
             Repeat("11", 31) + "0220" + S32 + "01",
         true, false, "R padded"},
        {"3044"
         "0220"
         "0081" +
             Repeat("11", 30) + "0220" + S32 + "01",
         true, true, "R padding before a high byte is needed"},
        {"3044"
         "0220" +
             R32 + "0320" + S32 + "01",
         true, false, "S value type"},
        {"300602020101020001", true, false, "S length zero"},
        {"3044"
         "0220" +
             R32 +
             "0220"
             "80" +
             Repeat("22", 31) + "01",
         true, false, "S negative"},
        {"3044"
         "0220" +
             R32 +
             "0220"
             "00" +
             Repeat("22", 31) + "01",
         true, false, "S padded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckCanonicalSignature(H(c.hex), c.withHashType), c.ok) << c.why;
    }
}

TEST(CanonicalSignatureTest, DefinedHashTypes)
{
    for (const char* ht : {"01", "02", "03", "81", "82", "83"}) {
        EXPECT_TRUE(CheckDefinedHashType(H(GOOD + ht))) << ht;
    }
    for (const char* ht : {"00", "04", "80", "84", "21", "ff"}) {
        EXPECT_FALSE(CheckDefinedHashType(H(GOOD + ht))) << ht;
    }
    EXPECT_FALSE(CheckDefinedHashType({}));
}

TEST(CanonicalPublicKeyTest, FormsAndLengths)
{
    const struct
    {
        std::string hex;
        bool ok;
    } cases[] = {
        {"02" + Repeat("aa", 32), true},
        {"03" + Repeat("aa", 32), true},
        {"04" + Repeat("aa", 64), true},
        {"02" + Repeat("aa", 31), false},
        {"", false},
        {"04" + Repeat("aa", 32), false},
        {"02" + Repeat("aa", 64), false},
        {"06" + Repeat("aa", 64), false},
        {"07" + Repeat("aa", 64), false},
        {"05" + Repeat("aa", 32), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckCanonicalPublicKey(H(c.hex)), c.ok) << c.hex;
    }
}

// S just above and at half the group order; R = 1.
const std::string HALF_ORDER = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
const std::string ABOVE_HALF = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1";
const std::string LOW_S =
    "3025"
    "020101"
    "0220" +
    HALF_ORDER;
const std::string HIGH_S =
    "3025"
    "020101"
    "0220" +
    ABOVE_HALF;

TEST(CanonicalSignatureTest, LowSAndFlagDrivenChecks)
{
    EXPECT_TRUE(CheckCanonicalLowSSignature(H(LOW_S + "01")));
    EXPECT_FALSE(CheckCanonicalLowSSignature(H(HIGH_S + "01")));
    EXPECT_FALSE(CheckCanonicalLowSSignature(H(LOW_S + "05")));
    EXPECT_FALSE(CheckCanonicalLowSSignature(H("3006020101020101")));

    const uint32_t strict = CHECK_STRICT_ENCODING;
    const struct
    {
        std::string hex;
        uint32_t flags;
        bool ok;
        ScriptErrorCode code;
    } cases[] = {
        {"0102", 0, true, SCRIPT_ERR_OK},
        {"0102", CHECK_P2SH | CHECK_NULL_DUMMY | CHECK_MINIMAL_DATA, true, SCRIPT_ERR_OK},
        {"0102", strict, false, SCRIPT_ERR_SIG_DER},
        {"0102", CHECK_DER_SIGNATURES, false, SCRIPT_ERR_SIG_DER},
        {"0102", CHECK_LOW_S, false, SCRIPT_ERR_SIG_DER},
        {HIGH_S + "01", CHECK_DER_SIGNATURES, true, SCRIPT_ERR_OK},
        {HIGH_S + "01", CHECK_LOW_S, false, SCRIPT_ERR_OK},
        {LOW_S + "01", CHECK_LOW_S, true, SCRIPT_ERR_OK},
        {LOW_S + "05", CHECK_DER_SIGNATURES | CHECK_LOW_S, true, SCRIPT_ERR_OK},
        {LOW_S + "05", strict, false, SCRIPT_ERR_SIG_HASHTYPE},
        {LOW_S + "83", strict | CHECK_LOW_S, true, SCRIPT_ERR_OK},
    };
    for (const auto& c : cases) {
        ScriptErrorCode err = SCRIPT_ERR_OK;
        EXPECT_EQ(CheckSignatureForFlags(H(c.hex), c.flags, &err), c.ok) << c.hex << " " << c.flags;
        EXPECT_EQ(err, c.code) << c.hex << " " << c.flags;
        // No place for a code is fine too.
        EXPECT_EQ(CheckSignatureForFlags(H(c.hex), c.flags, nullptr), c.ok);
    }
}

}  // namespace
