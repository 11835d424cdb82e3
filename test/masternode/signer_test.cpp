// The masternode message signer against python3-ecdsa: signatures made here recover to the
// signing key there and the other way round, key texts, the refusals and the collateral test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/chainparams.h"
#include "chain/signedmessage.h"
#include "masternode/signer.h"
#include "script/standard.h"
#include "signer_reference.h"
#include "support/hex.h"
#include "support/key_test_util.h"
#include "util/amount.h"
#include "validation/mempool.h"

namespace {

using mntest::RunSignerReference;
using mntest::TextHex;
using testsupport::FromHex;
using testsupport::ToHex;

// The signing and key text tests build their keys from this one secret. The compression flag given
// to KeyFromHex, not a second secret, is what yields two different public keys.
const std::string SECRET_HEX = "4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1";

// The empty text, bytes above 127, a length that needs a three-byte compact size.
const std::vector<std::string> MESSAGES = {"", "vin 127.0.0.1:20000 1514764800",
                                           std::string("caf\xc3\xa9 \xff\x80\x7f", 9),
                                           std::string(300, 'm')};

// hashlib: sha256(sha256(b"\x18Pelmora Signed Message:\n\x05hello")), digest byte order.
const char* const SIGNED_HELLO_HASH =
    "ac5d4caa9f8aa1593822cdf7819e065a3f927dba818b7a1247f0ebf8c7fb9d9d";

std::string PubKeyHex(const CPubKey& pubkey)
{
    // The length follows the key's form, 33 bytes (66 digits) compressed or 65 bytes (130 digits)
    // uncompressed, so comparing these texts also compares the form.
    return ToHex(pubkey.begin(), pubkey.end());
}

// Signs every message with both forms of the key, 2 x 4 = 8 signatures, and collects the commands
// first so that Python starts once for the whole batch. The three vectors run in parallel: index i
// is the same case in each.
TEST(VeilMixSignerTest, SignaturesRecoverToTheSigningKeyInTheReference)
{
    std::vector<std::string> vCommands;
    std::vector<std::vector<unsigned char>> vSigs;
    std::vector<CPubKey> vKeys;
    for (bool fCompressed : {true, false}) {
        const CSecretKey key = keytest::KeyFromHex(SECRET_HEX, fCompressed);
        for (const std::string& strMessage : MESSAGES) {
            std::string strError;
            std::vector<unsigned char> vchSig;
            ASSERT_TRUE(veilmixSigner.SignMessage(strMessage, strError, vchSig, key));
            ASSERT_EQ(vchSig.size(), 65u);
            // The first byte of a compact signature is 27 plus a recovery id of 0 to 3, plus 4
            // more when the key is compressed. That gives 27 to 30 or 31 to 34.
            if (fCompressed) {
                EXPECT_GE(vchSig[0], 31);
                EXPECT_LE(vchSig[0], 34);
            } else {
                EXPECT_GE(vchSig[0], 27);
                EXPECT_LE(vchSig[0], 30);
            }
            // The message goes over as hex because a command is one line with fields split by
            // spaces, and the messages contain spaces and raw bytes.
            vCommands.push_back("recover " + ToHex(vchSig) + " " + TextHex(strMessage));
            vSigs.push_back(vchSig);
            vKeys.push_back(key.GetPubKey());
        }
    }
    // The answers are resized to the number of commands, so the loop below can index them even
    // when the reference fails; a lost answer then shows up as a mismatch.
    const std::vector<std::string> vRecovered = RunSignerReference(vCommands);
    for (size_t i = 0; i < vCommands.size(); i++)
        EXPECT_EQ(vRecovered[i], PubKeyHex(vKeys[i])) << vCommands[i];
}

TEST(VeilMixSignerTest, ReferenceSignaturesVerifyOnlyAgainstTheSigningForm)
{
    std::vector<std::string> vCommands;
    for (const std::string& strMessage : MESSAGES)
        vCommands.push_back("sign " + SECRET_HEX + " " + TextHex(strMessage));
    const std::vector<std::string> vLines = RunSignerReference(vCommands);
    const CPubKey pubCompressed = keytest::KeyFromHex(SECRET_HEX, true).GetPubKey();
    const CPubKey pubUncompressed = keytest::KeyFromHex(SECRET_HEX, false).GetPubKey();
    for (size_t i = 0; i < MESSAGES.size(); i++) {
        const std::string& line = vLines[i];
        // One answer holds two signatures of 65 bytes, 130 digits each, and a separator: 261
        // characters. Digits 0 to 129 are the compressed form's, and the uncompressed form's start
        // at 131. The check has to stop the test here, as substr throws on a line shorter than its
        // start.
        ASSERT_EQ(line.size(), 2 * 130 + 1) << line;
        const std::vector<unsigned char> sigCompressed = FromHex(line.substr(0, 130));
        const std::vector<unsigned char> sigUncompressed = FromHex(line.substr(131));
        std::string strError;
        EXPECT_TRUE(
            veilmixSigner.VerifyMessage(pubCompressed, sigCompressed, MESSAGES[i], strError));
        EXPECT_TRUE(
            veilmixSigner.VerifyMessage(pubUncompressed, sigUncompressed, MESSAGES[i], strError));
        // The two forms of one key have different key ids.
        EXPECT_FALSE(
            veilmixSigner.VerifyMessage(pubUncompressed, sigCompressed, MESSAGES[i], strError));
        EXPECT_FALSE(
            veilmixSigner.VerifyMessage(pubCompressed, sigUncompressed, MESSAGES[i], strError));
        // Another text: the key recovered is someone else's, and no error text is set.
        EXPECT_FALSE(
            veilmixSigner.VerifyMessage(pubCompressed, sigCompressed, MESSAGES[i] + "x", strError));
        // strError starts empty for each message and is not reset here between the calls. A
        // signature that recovers to the wrong key thus differs from one that recovers to none,
        // which does set a text.
        EXPECT_EQ(strError, "");
        // Both sides use RFC 6979 nonces, so the signatures are the same bytes.
        std::vector<unsigned char> vchOwn;
        ASSERT_TRUE(veilmixSigner.SignMessage(MESSAGES[i], strError, vchOwn,
                                              keytest::KeyFromHex(SECRET_HEX, true)));
        EXPECT_EQ(ToHex(vchOwn), line.substr(0, 130));
    }
}

TEST(VeilMixSignerTest, UnrecoverableSignaturesSetTheErrorText)
{
    const CSecretKey key = keytest::KeyFromHex(SECRET_HEX, true);
    std::string strError;
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(veilmixSigner.SignMessage("text", strError, vchSig, key));
    std::vector<unsigned char> vchZeroR = vchSig;
    // Byte 0 is the header, bytes 1 to 32 are r and 33 to 64 are s. With r zeroed the length is
    // still 65, so this case gets past a length check and has to fail in the recovery itself.
    std::fill(vchZeroR.begin() + 1, vchZeroR.begin() + 33, 0);
    // The lengths are 64, 66, 0 and 65: one byte short, one byte over, empty, and the right length
    // with an impossible r.
    const std::vector<std::vector<unsigned char>> vBad = {
        std::vector<unsigned char>(vchSig.begin(), vchSig.begin() + 64),
        [&] {
            auto v = vchSig;
            v.push_back(0);
            return v;
        }(),
        {},
        vchZeroR,
    };
    for (const auto& vchBad : vBad) {
        // Without the reset, the text left by the previous case would satisfy the comparison
        // below.
        strError.clear();
        EXPECT_FALSE(veilmixSigner.VerifyMessage(key.GetPubKey(), vchBad, "text", strError))
            << ToHex(vchBad);
        EXPECT_EQ(strError, "Error recovering public key.") << ToHex(vchBad);
    }
}

TEST(VeilMixSignerTest, SigningWithAnInvalidKeyFails)
{
    std::string strError;
    std::vector<unsigned char> vchSig;
    // A default-constructed key holds no secret, so there is nothing to sign with.
    EXPECT_FALSE(veilmixSigner.SignMessage("text", strError, vchSig, CSecretKey()));
    EXPECT_EQ(strError, "Signing failed.");
}

TEST(VeilMixSignerTest, SetKeyDecodesOnlyThisNetworksKeyTexts)
{
    // The prefix comes from the running parameters, so the first two key texts fit whichever
    // network is selected. The third uses ef and is a refusal case only while the selected
    // network's prefix is something else.
    const std::string strPrefix = ToHex(GetCurrentParams().Base58Prefix(SECRET_KEY));
    const std::vector<std::string> vTexts = RunSignerReference(
        {"wif " + strPrefix + " " + SECRET_HEX + " 1", "wif " + strPrefix + " " + SECRET_HEX + " 0",
         "wif ef " + SECRET_HEX + " 1"});
    struct Case
    {
        std::string strText;
        bool fValid;
        bool fCompressed;
    };
    std::string strBadChecksum = vTexts[0];
    // Both '1' and '2' are base58 digits, so the altered text still decodes and it is the checksum
    // that has to refuse it.
    strBadChecksum.back() = strBadChecksum.back() == '1' ? '2' : '1';
    const std::vector<Case> vCases = {
        {vTexts[0], true, true},           {vTexts[1], true, false},
        {vTexts[2], false, false},  // another network's prefix
        {strBadChecksum, false, false},    {"", false, false},
        {"not base58 0OIl", false, false},
    };
    for (const Case& c : vCases) {
        // The marker shows whether SetKey wrote to the text: a success must leave it alone, a
        // refusal must replace it.
        std::string strError = "untouched";
        CSecretKey key;
        CPubKey pubkey;
        const bool fOk = veilmixSigner.SetKey(c.strText, strError, key, pubkey);
        EXPECT_EQ(fOk, c.fValid) << c.strText;
        if (!c.fValid) {
            EXPECT_EQ(strError, "Invalid private key.") << c.strText;
            // A refusal must not leave a half-set result behind in either output.
            EXPECT_FALSE(key.IsValid());
            EXPECT_FALSE(pubkey.IsValid());
            continue;
        }
        EXPECT_EQ(strError, "untouched");
        // The key text itself carries the compression flag, so the public key must come back in
        // the form the text was made with.
        EXPECT_EQ(pubkey, keytest::KeyFromHex(SECRET_HEX, c.fCompressed).GetPubKey());
        EXPECT_TRUE(key.MatchesPubKey(pubkey));
    }
}

TEST(VeilMixSignerTest, SignedMessageHashMatchesHashlib)
{
    // SHA-256d(18 "Pelmora Signed Message:\n" 05 "hello"), computed with hashlib.
    EXPECT_EQ(strSignedMessagePrefix, "Pelmora Signed Message:\n");
    const uint256 hash = SignedMessageHash("hello");
    EXPECT_EQ(ToHex(hash.begin(), hash.end()), SIGNED_HELLO_HASH);
}

class CollateralTest : public ::testing::Test
{
protected:
    // The pool is a global shared with other tests, so the inserted transaction has to be removed.
    void TearDown() override { mempool.Clear(); }
};

TEST_F(CollateralTest, OnlyTheSpentOutputOfExactlyTheCollateralCounts)
{
    const CPubKey pubkey = keytest::KeyFromHex(SECRET_HEX, true).GetPubKey();
    // The same secret in its other form has a different key id and therefore a different script,
    // which is enough to stand for another key.
    const CPubKey other = keytest::KeyFromHex(SECRET_HEX, false).GetPubKey();
    CScript scriptKey, scriptOther;
    SetPayToDestination(scriptKey, CTxDestination(pubkey.GetKeyId()));
    SetPayToDestination(scriptOther, CTxDestination(other.GetKeyId()));
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(uint256(7), 0);
    // The position of each output is the n of its case below; index 5 lies one past the end.
    tx.vout = {CTxOut(1000 * COIN, scriptKey), CTxOut(50000 * COIN, scriptKey),
               CTxOut(50000 * COIN - 1, scriptKey), CTxOut(50000 * COIN + 1, scriptKey),
               CTxOut(50000 * COIN, scriptOther)};
    // The id covers the outputs, so it is taken after they are set.
    const uint256 txid = tx.GetHash();
    ASSERT_TRUE(mempool.Insert(txid, tx));
    const struct
    {
        uint32_t n;
        bool fPaid;
    } vCases[] = {
        {0, false},              // a collateral sits at another index of the same transaction
        {1, true},  {2, false},  // 49,999.99999999 coins
        {3, false},              // 50,000.00000001 coins
        {4, false},              // another key's script
        {5, false},              // no such output
    };
    for (const auto& c : vCases)
        EXPECT_EQ(veilmixSigner.IsVinPaidToPubKey(CTxIn(txid, c.n), pubkey), c.fPaid) << c.n;
}

}  // namespace
