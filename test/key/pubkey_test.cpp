// Public keys: which byte ranges they take, key ids (checked with python's hashlib), point
// tests and decompression.
#include "key/pubkey.h"
#include "key/ecc.h"
#include "key/key.h"
#include "support/key_test_util.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace keytest;

namespace {

const std::string GX = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string GY = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
// 5^3 + 7 = 132 is no square modulo the field prime, so a key with this x passes the header test
// and only a curve test can refuse it.
const std::string X32 = std::string(62, '0') + "05";  // x = 5: no point of the curve has it

CPubKey PubFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = FromHex(hex);
    return CPubKey(bytes);
}

CDataStream StreamFromHex(const std::string& hex)
{
    return CDataStream(FromHex(hex), SerTypeDisk, CLIENT_VERSION);
}

// gtest does not let TEST and TEST_F share a suite name, hence PubKeyTest beside the plain PubKey
// suite, which runs without the set-up of KeyContextTest.
class PubKeyTest : public KeyContextTest
{
};

}  // namespace

TEST(PubKey, SetKeepsOnlyRangesWhoseLengthTheHeaderGives)
{
    struct Case
    {
        const char* what;
        std::string hex;
        // 0 marks a range that Set must refuse. The first byte decides the length: 33 for 2 and 3,
        // 65 for 4, 6 and 7, and none for the other values tried.
        unsigned int size;
    } cases[] = {
        {"empty", "", 0},
        {"compressed, even", "02" + GX, 33},
        {"compressed, odd", "03" + GX, 33},
        {"uncompressed", "04" + GX + GY, 65},
        {"hybrid 6", "06" + GX + GY, 65},
        {"hybrid 7", "07" + GX + GY, 65},
        {"33 bytes with header 4", "04" + GX, 0},
        {"65 bytes with header 2", "02" + GX + GY, 0},
        {"34 bytes with header 2", "02" + GX + "00", 0},
        {"header 0", "00" + GX, 0},
        {"header 5", "05" + GX + GY, 0},
        {"header 255", "ff" + GX, 0},
        {"header alone", "02", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from a valid key, so a refused range is seen to invalidate it.
        CPubKey key = PubFromHex("02" + GX);
        const std::vector<unsigned char> bytes = FromHex(c.hex);
        key.Set(bytes.begin(), bytes.end());
        EXPECT_EQ(key.size(), c.size);
        EXPECT_EQ(key.IsValid(), c.size > 0);
        EXPECT_EQ(key.IsCompressed(), c.size == 33);
        if (c.size > 0) {
            // Hybrid keys keep their 6 or 7; Set does not rewrite the header.
            EXPECT_EQ(ToHex(key), c.hex);
        } else {
            EXPECT_EQ(key[0], 0xff);
        }
    }
    EXPECT_FALSE(CPubKey().IsValid());
    EXPECT_EQ(CPubKey()[0], 0xff);
}

TEST(PubKey, EqualityLooksOnlyAtTheKeysLength)
{
    const std::vector<unsigned char> a = FromHex("02" + GX);
    const std::vector<unsigned char> b = FromHex("02" + GX + GY);  // 65 bytes, header 2
    CPubKey ka(a);
    CPubKey kb;
    // Only the first 33 of the 65 bytes are passed, so header 2 fits its length and the key equals
    // ka.
    kb.Set(b.begin(), b.begin() + 33);
    EXPECT_EQ(ka, kb);
    EXPECT_NE(ka, PubFromHex("03" + GX));
    EXPECT_NE(ka, PubFromHex("04" + GX + GY));
    EXPECT_EQ(CPubKey(), PubFromHex("04" + GX));  // both invalid, header 255
}

TEST_F(PubKeyTest, KeyIdsEqualHashlibHash160)
{
    CSecretKey key;
    key.GenerateNew(true);
    const CPubKey compressed = key.GetPubKey();
    CPubKey uncompressed = compressed;
    ASSERT_TRUE(uncompressed.Decompress());

    // One answer for each request, in the same order. The two forms of one point hash to different
    // ids, so an id finds its key only in the form it was made from.
    const std::vector<std::string> want = RunReference(
        {"hash160:", "hash160:" + ToHex(compressed), "hash160:" + ToHex(uncompressed)});
    auto idHex = [](const CKeyID& id) { return ToHex(id.begin(), id.end()); };
    // The key id of an invalid key is the hash of zero bytes.
    EXPECT_EQ(idHex(CPubKey().GetKeyId()), want[0]);
    EXPECT_EQ(idHex(compressed.GetKeyId()), want[1]);
    EXPECT_EQ(idHex(uncompressed.GetKeyId()), want[2]);
    EXPECT_NE(compressed.GetKeyId(), uncompressed.GetKeyId());
}

namespace {

struct PointCase
{
    const char* what;
    std::string hex;
    // Also the expected result of Decompress, which succeeds for just these cases.
    bool onCurve;
    std::string decompressed;  // when on the curve
};

std::vector<PointCase> PointCases()
{
    // GY ends in b8 and is even, so hybrid header 6 agrees with it and 7 does not: the point test
    // takes the parity in the header into account. The accepted forms of G all decompress to the
    // same 04 encoding.
    return {
        {"G compressed", "02" + GX, true, "04" + GX + GY},
        {"G uncompressed", "04" + GX + GY, true, "04" + GX + GY},
        {"G hybrid with its parity", "06" + GX + GY, true, "04" + GX + GY},
        {"G hybrid with the wrong parity", "07" + GX + GY, false, ""},
        {"x off the curve", "02" + X32, false, ""},
        {"y off the curve", "04" + GX + GX, false, ""},
        {"invalid by header", "", false, ""},
    };
}

}  // namespace

TEST_F(PubKeyTest, PointTestAndDecompression)
{
    for (const PointCase& c : PointCases()) {
        SCOPED_TRACE(c.what);
        CPubKey key = PubFromHex(c.hex);
        EXPECT_EQ(key.IsOnCurve(), c.onCurve);
        // Decompress works in place; the copy shows that a failure leaves the key as it was.
        const CPubKey before = key;
        EXPECT_EQ(key.Decompress(), c.onCurve);
        if (c.onCurve) {
            EXPECT_EQ(ToHex(key), c.decompressed);
        } else {
            EXPECT_EQ(key, before);
        }
    }
}

// Built-in keys are checked by static initialisers, before start-up creates the verifying
// context: the point test must not need it (the sanitizers report the library handed none).
TEST(PubKey, PointTestNeedsNoVerifyingContext)
{
    // The test has a meaning only while the context is absent, so it stops here if something has
    // left one behind.
    ASSERT_EQ(secp256k1_context_verify, nullptr);
    for (const PointCase& c : PointCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PubFromHex(c.hex).IsOnCurve(), c.onCurve);
    }
}

TEST_F(PubKeyTest, VerifyRefusesKeysTheLibraryCannotParse)
{
    CSecretKey key;
    key.GenerateNew(true);
    const uint256 hash = uint256(std::vector<unsigned char>(32, 0x42));
    std::vector<unsigned char> sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    // Shows that the signature is good, so the two refusals after it are due to the keys. The
    // first key is invalid as built; the second passes the header test but has no point.
    EXPECT_TRUE(key.GetPubKey().Verify(hash, sig));
    EXPECT_FALSE(CPubKey().Verify(hash, sig));
    EXPECT_FALSE(PubFromHex("02" + X32).Verify(hash, sig));
}

TEST(PubKey, SerializedFormIsLengthThenBytes)
{
    for (const std::string& hex : {"02" + GX, "04" + GX + GY, std::string()}) {
        SCOPED_TRACE(hex);
        const CPubKey key = PubFromHex(hex);
        CDataStream ss(SerTypeDisk, CLIENT_VERSION);
        ss << key;
        // 66 digits are 33 bytes, 0x21, and 130 digits are 65 bytes, 0x41. An invalid key is
        // stored as the single byte 00.
        const std::string want = (hex.empty() ? "00" : hex.size() == 66 ? "21" : "41") + hex;
        EXPECT_EQ(ToHex(ss), want);
        EXPECT_EQ(key.GetSerializeSize(), want.size() / 2);
        // Holds a valid key beforehand, so reading the empty form is seen to replace it.
        CPubKey back = PubFromHex("03" + GX);
        ss >> back;
        EXPECT_EQ(back, key);
        EXPECT_TRUE(ss.empty());
    }
}

TEST(PubKey, ReadingConsumesTheStoredLengthAndRefusesMismatches)
{
    struct Case
    {
        const char* what;
        std::string stored;
        // Counts the length prefix too. In the longest case fd announces two little-endian bytes,
        // 2c01 = 300, so 3 + 300 = 303 bytes go.
        size_t consumed;
        unsigned int size;  // of the key read
    } cases[] = {
        {"compressed", "21" + ("02" + GX), 34, 33},
        {"uncompressed", "41" + ("04" + GX + GY), 66, 65},
        {"hybrid", "41" + ("07" + GX + GY), 66, 65},
        // A stored length of 0 reads no bytes; the key no longer keeps what it held.
        {"length 0", "00", 1, 0},
        // Lengths that disagree with the header: the bytes are consumed, the key is invalid.
        {"33 bytes with header 4", "21" + ("04" + GX), 34, 0},
        {"65 bytes with header 2", "41" + ("02" + GX + GY), 66, 0},
        {"unknown header", "21" + ("05" + GX), 34, 0},
        {"short length", "02" + std::string("02ff"), 3, 0},
        // Longer than any key: skipped and invalid.
        {"length 66", "42" + ("04" + GX + GY + "00"), 67, 0},
        {"length 300", "fd2c01" + std::string(600, 'a'), 303, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two bytes behind the key must still be there afterwards. A reader that stopped early
        // on a bad key would start the next field in the wrong place.
        CDataStream ss = StreamFromHex(c.stored + "abcd");
        const size_t before = ss.size();
        CPubKey key = PubFromHex("03" + GX);  // a reused object holding a valid key
        ss >> key;
        EXPECT_EQ(before - ss.size(), c.consumed);
        EXPECT_EQ(key.size(), c.size);
        if (c.size == 0) {
            EXPECT_EQ(key[0], 0xff);
        }
        EXPECT_EQ(ToHex(ss), "abcd");
    }
}

TEST(PubKey, ReadingPastTheEndThrows)
{
    // The first promises 33 bytes and brings 20. The second promises 66, too many for a key, and
    // brings 32: skipping an oversized key meets the end of the stream just as reading one does.
    for (const std::string& stored :
         {"21" + ("02" + GX).substr(0, 40), "42" + std::string(64, '0')}) {
        CDataStream ss = StreamFromHex(stored);
        CPubKey key;
        EXPECT_THROW(ss >> key, std::ios_base::failure);
    }
}
