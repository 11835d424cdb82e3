// The public-key text parser against the curve's generator as SEC 2 publishes it, and the
// signed-message keeper: its signatures against the independent Python signer, what it checks
// against, and what a refused key text or secret leaves in place.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "masternode/signedmessagekeeper.h"
#include "mnwire.h"
#include "signer_reference.h"
#include "support/hex.h"
#include "util/strencodings.h"

namespace {

using testsupport::ToHex;

// The secp256k1 generator G (SEC 2, section 2.4.1) in compressed and uncompressed form.
const std::string G_X = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string G_Y = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const std::string G_COMPRESSED = "02" + G_X;  // G's y is even
const std::string G_UNCOMPRESSED = "04" + G_X + G_Y;

const char* const NO_KEY_TEXT = "is not a public key in hex (66 or 130 hex digits)";

std::string Upper(std::string str)
{
    for (char& c : str)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return str;
}

TEST(ParsePublicKeyTextTest, ReadsTheEmptyTextAndKeysOnTheCurveOnly)
{
    const struct
    {
        const char* pszWhat;
        std::string strText;
        bool fAccepted;
        std::string strKeyHex;  // the key read, when accepted ("" the invalid key)
    } cases[] = {
        {"empty: the invalid key", "", true, ""},
        {"66 digits, compressed", G_COMPRESSED, true, G_COMPRESSED},
        {"130 digits, uncompressed", G_UNCOMPRESSED, true, G_UNCOMPRESSED},
        {"upper-case digits", Upper(G_COMPRESSED), true, G_COMPRESSED},
        {"odd y, the other point", "03" + G_X, true, "03" + G_X},
        {"65 digits", G_COMPRESSED.substr(0, 65), false, ""},
        {"129 digits", G_UNCOMPRESSED.substr(0, 129), false, ""},
        {"64 digits", G_X, false, ""},
        {"67 digits", G_COMPRESSED + "0", false, ""},
        {"132 digits", G_UNCOMPRESSED + "00", false, ""},
        {"66 digits, x beyond the field", "02" + std::string(64, 'f'), false, ""},
        {"66 digits, no point has x 0", "02" + std::string(64, '0'), false, ""},
        {"130 digits, y one off", G_UNCOMPRESSED.substr(0, 129) + "9", false, ""},
        {"66 digits, an uncompressed prefix", "04" + G_X, false, ""},
        {"130 digits, a compressed prefix", "02" + G_X + G_Y, false, ""},
        {"66 digits, prefix 05", "05" + G_X, false, ""},
        {"66 characters, one no digit", G_COMPRESSED.substr(0, 65) + "g", false, ""},
        {"66 characters, a blank inside", "02 " + G_X.substr(1), false, ""},
    };
    const CPubKey sentinel(DecodeHex(G_UNCOMPRESSED));
    for (const auto& c : cases) {
        CPubKey pubkey = sentinel;
        std::string strError;
        EXPECT_EQ(ParsePublicKeyText(c.strText, pubkey, strError), c.fAccepted) << c.pszWhat;
        if (c.fAccepted) {
            EXPECT_EQ(ToHex(pubkey.begin(), pubkey.end()), c.strKeyHex) << c.pszWhat;
            EXPECT_EQ(pubkey.IsValid(), !c.strKeyHex.empty()) << c.pszWhat;
            EXPECT_EQ(strError, "") << c.pszWhat;
        } else {
            EXPECT_EQ(pubkey, sentinel) << c.pszWhat;
            EXPECT_EQ(strError, NO_KEY_TEXT) << c.pszWhat;
        }
    }
}

class SignedMessageKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keyA = mnwire::MakeTestKey(mnwire::SECRET_A);
        keyB = mnwire::MakeTestKey(mnwire::SECRET_B);
    }

    mnwire::TestKey keyA;
    mnwire::TestKey keyB;
};

TEST_F(SignedMessageKeeperTest, SignsLikeTheReferenceAndChecksAgainstThePublicKeyOnly)
{
    using SignResult = CSignedMessageKeeper::SignResult;
    const std::string strText = "100045001500000000";
    CSignedMessageKeeper keeper("");
    std::vector<unsigned char> vchSig;
    std::string strError;
    EXPECT_EQ(keeper.Sign(strText, vchSig, strError), SignResult::NO_KEY);
    EXPECT_TRUE(vchSig.empty());

    ASSERT_TRUE(keeper.SetSignerKey(keyA.strWif, strError));
    ASSERT_EQ(keeper.Sign(strText, vchSig, strError), SignResult::SIGNED);
    // Both sides sign deterministically (RFC 6979); the reference gives the compressed form first.
    const std::string strRef = mntest::RunSignerReference(
        {"sign " + mnwire::SECRET_A + " " + mntest::TextHex(strText)})[0];
    EXPECT_EQ(ToHex(vchSig), strRef.substr(0, 130));

    // The built-in empty key checks nothing, not even the keeper's own signature.
    EXPECT_FALSE(keeper.Check(vchSig, strText));
    ASSERT_TRUE(keeper.SetPublicKeyText(keyA.strPubKeyHex, strError));
    EXPECT_TRUE(keeper.Check(vchSig, strText));
    EXPECT_FALSE(keeper.Check(vchSig, strText + "0"));
    std::vector<unsigned char> vchFlipped = vchSig;
    vchFlipped[40] ^= 0x01;
    EXPECT_FALSE(keeper.Check(vchFlipped, strText));
    EXPECT_FALSE(keeper.Check({}, strText));

    // A refused key text leaves the key; another key checks B's signatures, not A's.
    EXPECT_FALSE(keeper.SetPublicKeyText("02ab", strError));
    EXPECT_EQ(strError, NO_KEY_TEXT);
    EXPECT_TRUE(keeper.Check(vchSig, strText));
    ASSERT_TRUE(keeper.SetPublicKeyText(keyB.strPubKeyHex, strError));
    EXPECT_FALSE(keeper.Check(vchSig, strText));

    // A refused secret leaves the signer; signing with a key other than the checked one signs
    // (it is checked against the signer's own key), and the result checks only there.
    EXPECT_FALSE(keeper.SetSignerKey("not a key", strError));
    EXPECT_EQ(strError, "Invalid private key.");
    std::vector<unsigned char> vchAgain;
    ASSERT_EQ(keeper.Sign(strText, vchAgain, strError), SignResult::SIGNED);
    EXPECT_EQ(vchAgain, vchSig);
    ASSERT_TRUE(keeper.SetSignerKey(keyB.strWif, strError));
    ASSERT_EQ(keeper.Sign(strText, vchAgain, strError), SignResult::SIGNED);
    EXPECT_TRUE(keeper.Check(vchAgain, strText));

    // Reset: back to the given built-in key, with no signer.
    keeper.Reset(keyA.strPubKeyHex.c_str());
    EXPECT_TRUE(keeper.Check(vchSig, strText));
    EXPECT_EQ(keeper.Sign(strText, vchAgain, strError), SignResult::NO_KEY);
    keeper.Reset("");
    EXPECT_FALSE(keeper.Check(vchSig, strText));
}

TEST_F(SignedMessageKeeperTest, AnUnparsableBuiltInKeyChecksNothing)
{
    std::vector<unsigned char> vchSig;
    std::string strError;
    CSignedMessageKeeper signer(keyA.strPubKeyHex.c_str());
    ASSERT_TRUE(signer.SetSignerKey(keyA.strWif, strError));
    ASSERT_EQ(signer.Sign("text", vchSig, strError), CSignedMessageKeeper::SignResult::SIGNED);
    EXPECT_TRUE(signer.Check(vchSig, "text"));
    for (const std::string& strBuiltIn : {std::string("02ab"), keyA.strPubKeyHex.substr(2)}) {
        const CSignedMessageKeeper keeper(strBuiltIn.c_str());
        EXPECT_FALSE(keeper.Check(vchSig, "text")) << strBuiltIn;
    }
}

}  // namespace
