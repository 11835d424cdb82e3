// Canonical-encoding checks of signatures and public keys, one case per rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key/ecc.h"
#include "key/pubkey.h"
#include "script/sigencoding.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"

namespace {

// Lets the cases write signatures and keys as joined hex strings.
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

// A signature assembled from its parts; the defaults give a well-formed 71-byte signature with
// 32-byte R and S and the hash type 01.
struct Der
{
    // The length counts what follows it without the hash type: 2 + 32 + 2 + 32 = 68, which is
    // 0x44. The lengths are plain text and do not follow changes to r or s, so a case can break
    // one field and leave the rest as it was.
    std::string type = "30";
    std::string length = "44";
    std::string rTag = "02";
    std::string rLength = "20";
    std::string r = Repeat("11", 32);
    std::string sTag = "02";
    std::string sLength = "20";
    std::string s = Repeat("22", 32);
    std::string hashType = "01";

    std::string Hex() const
    {
        return type + length + rTag + rLength + r + sTag + sLength + s + hashType;
    }
};

// Starts from a fresh default each time, so a case differs only by its own change. The parameter
// is a plain function pointer, so the lambdas passed in cannot capture.
Der With(void (*change)(Der&))
{
    Der d;
    change(d);
    return d;
}

// The text the debug log received while running f.
template <typename F>
std::string LoggedBy(F f)
{
    // Text held from earlier would otherwise come out in this capture. Captures cannot be nested,
    // so f must not call LoggedBy itself.
    ResetDebugLogForTests();
    fLogToConsole = true;
    ::testing::internal::CaptureStdout();
    f();
    std::string out = ::testing::internal::GetCapturedStdout();
    // Console logging is off afterwards, whatever it was before the call.
    fLogToConsole = false;
    return out;
}

// The default signature without its hash type: 140 hex digits are the first 70 of its 71 bytes.
const std::string GOOD = Der().Hex().substr(0, 140);

TEST(CanonicalSignatureTest, EachRuleRejectsItsCaseWithItsMessage)
{
    const std::string prefix = "Non-canonical signature: ";
    // The cases sit on the edges of the rules. Nine bytes is the shortest accepted form, eight is
    // too short and 74 too long. An R length of 0x42 (66) puts the S length at index 5 + 66 = 71,
    // just past the end; an S length of 0x21 gives 32 + 33 + 7 = 72 bytes instead of 71. A leading
    // 00 is excess padding before 11 but needed before 81, where the value would otherwise read as
    // negative. GOOD passes or fails depending on whether its last byte is taken as a hash type.
    const struct
    {
        std::string hex;
        bool withHashType;
        const char* message;  // null: accepted
    } cases[] = {
        {Der().Hex(), true, nullptr},
        {GOOD, false, nullptr},
        {"300602010102010101", true, nullptr},
        {"3006020101020101", true, "too short"},
        {"30" + Repeat("00", 73), true, "too long"},
        {With([](Der& d) { d.type = "31"; }).Hex(), true, "wrong type"},
        {With([](Der& d) { d.length = "45"; }).Hex(), true, "wrong length marker"},
        {GOOD, true, "wrong length marker"},
        {With([](Der& d) { d.rLength = "42"; }).Hex(), true, "S length misplaced"},
        {With([](Der& d) { d.sLength = "21"; }).Hex(), true, "R+S length mismatch"},
        {With([](Der& d) { d.rTag = "03"; }).Hex(), true, "R value type mismatch"},
        {"300602000202010101", true, "R length is zero"},
        {With([](Der& d) { d.r = "81" + Repeat("11", 31); }).Hex(), true, "R value negative"},
        {With([](Der& d) { d.r = "00" + Repeat("11", 31); }).Hex(), true,
         "R value excessively padded"},
        {With([](Der& d) { d.r = "0081" + Repeat("11", 30); }).Hex(), true, nullptr},
        {With([](Der& d) { d.sTag = "03"; }).Hex(), true, "S value type mismatch"},
        {"300602020101020001", true, "S length is zero"},
        {With([](Der& d) { d.s = "80" + Repeat("22", 31); }).Hex(), true, "S value negative"},
        {With([](Der& d) { d.s = "00" + Repeat("22", 31); }).Hex(), true,
         "S value excessively padded"},
        {With([](Der& d) { d.s = "0080" + Repeat("22", 30); }).Hex(), true, nullptr},
    };
    for (const auto& c : cases) {
        // The result is checked after the capture ends, since a failing expectation inside it
        // would print into the captured text.
        bool ok = false;
        const std::string log =
            LoggedBy([&]() { ok = CheckCanonicalSignature(H(c.hex), c.withHashType); });
        if (c.message) {
            EXPECT_FALSE(ok) << c.message;
            // Comparing the whole text also shows that exactly one rule reported, so the order of
            // the rules matters for input that breaks several.
            EXPECT_EQ(log, "ERROR: " + prefix + c.message + "\n") << c.hex;
        } else {
            EXPECT_TRUE(ok) << c.hex;
            EXPECT_EQ(log, "") << c.hex;
        }
    }
}

TEST(CanonicalSignatureTest, DefinedHashTypes)
{
    // The base types 1 to 3 pass, with or without the 0x80 bit. No other bit is ignored: 0x21 is
    // refused although its low bits are those of 0x01.
    for (const char* ht : {"01", "02", "03", "81", "82", "83"}) {
        EXPECT_TRUE(CheckDefinedHashType(H(GOOD + ht))) << ht;
    }
    for (const char* ht : {"00", "04", "80", "84", "21", "ff"}) {
        const std::string log =
            LoggedBy([&]() { EXPECT_FALSE(CheckDefinedHashType(H(GOOD + ht))); });
        EXPECT_EQ(log, "ERROR: Non-canonical signature: unknown hashtype byte\n") << ht;
    }
    // An empty signature has no hash type byte to read; it fails without a log line.
    EXPECT_EQ(LoggedBy([]() { EXPECT_FALSE(CheckDefinedHashType({})); }), "");
}

TEST(CanonicalPublicKeyTest, FormsAndLengthsWithTheirMessages)
{
    // A compressed key is 33 bytes (header 02 or 03) and an uncompressed one 65 (header 04).
    // Headers 06 and 07 are refused even at 65 bytes, and anything under 33 bytes is too short
    // whatever its header.
    const struct
    {
        std::string hex;
        const char* message;  // null: accepted
    } cases[] = {
        {"02" + Repeat("aa", 32), nullptr},
        {"03" + Repeat("aa", 32), nullptr},
        {"04" + Repeat("aa", 64), nullptr},
        {"02" + Repeat("aa", 31), "too short"},
        {"", "too short"},
        {"04" + Repeat("aa", 32), "invalid length for uncompressed key"},
        {"02" + Repeat("aa", 64), "invalid length for compressed key"},
        {"03" + Repeat("aa", 33), "invalid length for compressed key"},
        {"06" + Repeat("aa", 64), "neither compressed nor uncompressed"},
        {"07" + Repeat("aa", 64), "neither compressed nor uncompressed"},
        {"05" + Repeat("aa", 32), "neither compressed nor uncompressed"},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const std::string log = LoggedBy([&]() { ok = CheckCanonicalPublicKey(H(c.hex)); });
        EXPECT_EQ(ok, c.message == nullptr) << c.hex;
        EXPECT_EQ(log, c.message
                           ? "ERROR: Non-canonical public key: " + std::string(c.message) + "\n"
                           : std::string())
            << c.hex;
    }
}

// S just above and at half the group order; R = 1.
const std::string HALF_ORDER = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
// One more than HALF_ORDER, so the pair pins the limit: half the order itself still counts as low.
const std::string ABOVE_HALF = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1";
// The length 0x25 is 37: 3 bytes for R and 34 for S. There is no hash type, so callers that need
// one append it. HALF_ORDER must stay defined above this, as these strings are built in order of
// definition.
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

// Must run while no verifying context is live, or the first assertion ends it.
TEST(CanonicalSignatureTest, LowSNeedsNoStartedContext)
{
    // The chain code checks encodings before (and apart from) any verification, so these must
    // work with no verifying context at all.
    ASSERT_EQ(secp256k1_context_verify, nullptr);
    const struct
    {
        std::string der;
        bool low;
    } cases[] = {
        {LOW_S, true},
        {HIGH_S, false},
        // S at the group order does not parse as a value: the all-zero signature stands in.
        {"3025020101"
         "0220fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
         true},
        {"", false},
        {"3006020101", false},
    };
    // HasLowS takes the bare DER bytes, while the checks after this loop take a hash type at the
    // end as well.
    for (const auto& c : cases) {
        EXPECT_EQ(CPubKey::HasLowS(H(c.der)), c.low) << c.der;
    }
    EXPECT_TRUE(CheckCanonicalLowSSignature(H(LOW_S + "81")));
    EXPECT_FALSE(CheckCanonicalLowSSignature(H(HIGH_S + "81")));
    EXPECT_FALSE(CheckSignatureForFlags(H(HIGH_S + "01"), CHECK_LOW_S, nullptr));
    // The checks above must not have started a context on their own either.
    EXPECT_EQ(secp256k1_context_verify, nullptr);
}

TEST(CanonicalSignatureTest, LowSAndFlagDrivenChecks)
{
    EXPECT_TRUE(CheckCanonicalLowSSignature(H(LOW_S + "01")));
    // A high S fails without a log line.
    EXPECT_EQ(LoggedBy([]() { EXPECT_FALSE(CheckCanonicalLowSSignature(H(HIGH_S + "01"))); }), "");
    // The low S check covers the hash type too: S is fine here, but 05 is not a defined type.
    EXPECT_FALSE(CheckCanonicalLowSSignature(H(LOW_S + "05")));
    EXPECT_FALSE(CheckCanonicalLowSSignature(H("3006020101020101")));

    const uint32_t strict = CHECK_STRICT_ENCODING;
    // With no encoding flag even two stray bytes pass. Any of the three encoding flags brings in
    // the DER check, but the hash type is judged only under CHECK_STRICT_ENCODING, so 05 passes
    // with CHECK_LOW_S. A high S is refused with the code still SCRIPT_ERR_OK, so callers must go
    // by the return value and not by the code.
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
