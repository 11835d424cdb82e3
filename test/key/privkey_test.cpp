// The stored DER form of private keys: its layout, checked with the openssl command, and the
// tolerant import of both stored layouts.
#include "key/key.h"
#include "key/pubkey.h"
#include "support/key_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace keytest;

namespace {

// The secret is fixed so that the expected bytes can be written out in full. The order, field
// prime and base point of the curve go into the layouts below.
const char SECRET[] = "c9a293c34be6be57c3a75dc1d94913f4a5d50efee38e74ddc832cdeb8799b990";
const char ORDER[] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char PRIME[] = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
const char GX[] = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char GY[] = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

CPrivKey PrivFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = FromHex(hex);
    return CPrivKey(bytes.begin(), bytes.end());
}

// The 279-byte layout: explicit parameters with the uncompressed base point and public key.
std::string UncompressedLayout(const std::string& secret, const std::string& pubkey65)
{
    // The lengths nest: 0x0113 is 275 content bytes, and the 4 bytes of tag and length in front
    // make 279. a1 44 spans the public key: 68 bytes are the BIT STRING's tag, its length, a zero
    // byte and 65 key bytes. The secret must have 64 hex digits and the public key 130, or the
    // written lengths are false. The literal ending in "04410" stops in mid-byte; the "4" after it
    // completes the 04 header of the base point.
    return "308201130201010420" + secret + "a0b583d1c831c5f40b134a14da6cadb3dafb1ae2f6f80c" +
           PRIME + "300604010004010704410" + "4" + GX + GY + "022100" + ORDER + "020101a144034200" +
           pubkey65;
}

// Owns one file for the time of a test: the constructor creates it, the destructor removes it.
// Pass it by reference, since a copy would unlink the same path.
class TempFile
{
public:
    TempFile()
    {
        std::string pattern = ::testing::TempDir() + "pelmora_key_XXXXXX";
        // mkstemp overwrites the X characters in place, so it needs a writable, null-terminated
        // copy, from which path is then read.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = mkstemp(buf.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
        path = buf.data();
    }
    ~TempFile() { unlink(path.c_str()); }
    void Write(const CPrivKey& bytes) const
    {
        // The stream closes when the function ends, so the bytes have reached the file before a
        // command reads it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string path;
};

// The hex digits of the indented block that follows a "name:" line of openssl's text output.
std::string OpensslField(const std::string& text, const std::string& name)
{
    // Until the heading is found, lines are only compared with it, trailing spaces cut. After it,
    // indented lines give up their hex digits, and the first empty or unindented line ends the
    // block: "    00:FF:" adds "00ff". A missing heading gives an empty string, and so does a
    // value on the heading's own line.
    std::istringstream in(text);
    std::string line, hex;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            inside = line == name + ":";
            continue;
        }
        if (line.empty() || (line[0] != ' ' && line[0] != '\t'))
            break;
        for (char c : line)
            if (std::isxdigit((unsigned char)c))
                hex += (char)std::tolower((unsigned char)c);
    }
    return hex;
}

class PrivKeyTest : public KeyContextTest
{
};

}  // namespace

TEST_F(PrivKeyTest, LayoutIsTheFixedExplicitParameterForm)
{
    for (bool fCompressed : {true, false}) {
        const CSecretKey key = KeyFromHex(SECRET, fCompressed);
        const CPrivKey der = key.GetPrivKey();
        CPubKey compressedPub = KeyFromHex(SECRET, true).GetPubKey();
        // 0xd3 = 211 content bytes behind a 3-byte header make 214. The compressed public key is
        // expected for either flag: the flag itself is not stored, so whoever reads the bytes has
        // to supply it.
        const std::string want = std::string("3081d30201010420") + SECRET + "a0818530818202010130" +
                                 "2c06072a8648ce3d0101022100" + PRIME + "3006040100040107" +
                                 "042102" + GX + "022100" + ORDER + "020101" + "a124032200" +
                                 ToHex(compressedPub);
        ASSERT_EQ(der.size(), 214u);
        EXPECT_EQ(ToHex(der), want);
        // Given the key's own public key, of either form, the same bytes.
        EXPECT_EQ(ToHex(key.GetPrivKey(key.GetPubKey())), want);
    }
    // An uncompressed public key gives its compressed form by the parity of y: keys of both
    // parities give the bytes the derivation gives.
    bool fSeen[2] = {false, false};
    // Byte 64 is the last of the big-endian y, so its low bit is the parity. A random key has
    // about an even chance of either, and 64 keys of one parity in a row come up about once in
    // 2^63 runs.
    for (int i = 0; i < 64 && !(fSeen[0] && fSeen[1]); i++) {
        CSecretKey key;
        key.GenerateNew(false);
        const CPubKey pub65 = key.GetPubKey();
        fSeen[pub65.begin()[64] & 1] = true;
        ASSERT_EQ(ToHex(key.GetPrivKey(pub65)), ToHex(key.GetPrivKey()));
    }
    EXPECT_TRUE(fSeen[0] && fSeen[1]);
}

TEST_F(PrivKeyTest, OpensslReadsTheSameSecretAndPublicKey)
{
    for (bool fCompressed : {true, false}) {
        SCOPED_TRACE(fCompressed);
        CSecretKey key;
        key.GenerateNew(fCompressed);
        TempFile file;
        file.Write(key.GetPrivKey());

        bool ok = false;
        const std::string asn1 =
            RunCommand("openssl asn1parse -inform DER -in " + file.path + " 2>&1", ok);
        ASSERT_TRUE(ok) << asn1;
        EXPECT_NE(asn1.find("prime-field"), std::string::npos) << asn1;
        EXPECT_NE(asn1.find("BIT STRING"), std::string::npos) << asn1;

        const std::string text =
            RunCommand("openssl ec -inform DER -in " + file.path + " -text -noout 2>&1", ok);
        ASSERT_TRUE(ok) << text;
        std::string priv = OpensslField(text, "priv");
        // openssl may print a zero byte before a number whose top bit is set. Cutting stops at 64
        // digits, so a zero byte that belongs to the 32-byte secret stays.
        while (priv.size() > 64 && priv.compare(0, 2, "00") == 0)
            priv.erase(0, 2);
        EXPECT_EQ(priv, ToHex(key)) << text;
        // The stored form always carries the compressed public key.
        CSecretKey compressedKey = key;
        ASSERT_TRUE(compressedKey.SetSecret(key.begin(), key.end(), true));
        EXPECT_EQ(OpensslField(text, "pub"), ToHex(compressedKey.GetPubKey())) << text;

        // The explicit parameters are those openssl knows as secp256k1.
        const std::string named =
            RunCommand("openssl ecparam -name secp256k1 -param_enc explicit -text -noout 2>&1", ok);
        ASSERT_TRUE(ok) << named;
        for (const char* field : {"Prime", "Order", "Generator (uncompressed)"}) {
            // Two missing fields would compare equal as empty strings, so the reference side must
            // first be shown to hold something.
            EXPECT_FALSE(OpensslField(named, field).empty()) << field;
            EXPECT_EQ(OpensslField(text, field), OpensslField(named, field)) << field;
        }
        // Small numbers stand on the heading's own line, where OpensslField finds no block, hence
        // the plain search.
        EXPECT_NE(text.find("A:    0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("B:    7 (0x7)\n"), std::string::npos) << text;
    }
}

TEST_F(PrivKeyTest, ImportsItsOwnFormAndOpensslsUncompressedForm)
{
    const CSecretKey key = KeyFromHex(SECRET, false);
    const CPubKey pub65 = key.GetPubKey();

    CSecretKey viaSet;
    // The second argument is the compression flag the key takes on. The stored bytes hold a
    // compressed public key, and still the result is uncompressed because the caller says so.
    ASSERT_TRUE(viaSet.SetPrivKey(key.GetPrivKey(), false));
    EXPECT_EQ(ToHex(viaSet), SECRET);
    EXPECT_FALSE(viaSet.IsCompressed());

    // Loading with the 65-byte public key gives an uncompressed key again.
    CSecretKey viaLoad;
    // Here the form comes from the public key passed in; the last argument, false, leaves the
    // check of the pair switched on.
    ASSERT_TRUE(viaLoad.LoadPrivKey(key.GetPrivKey(), pub65, false));
    EXPECT_FALSE(viaLoad.IsCompressed());
    EXPECT_EQ(viaLoad.GetPubKey(), pub65);

    const std::string layout279 = UncompressedLayout(SECRET, ToHex(pub65));
    ASSERT_EQ(layout279.size(), 279u * 2);
    CSecretKey from279;
    ASSERT_TRUE(from279.LoadPrivKey(PrivFromHex(layout279), pub65, false));
    EXPECT_EQ(ToHex(from279), SECRET);

    // openssl's own rewriting of the key, uncompressed: a layout made by another program.
    TempFile in, out;
    in.Write(key.GetPrivKey());
    bool ok = false;
    const std::string msg =
        RunCommand("openssl ec -inform DER -in " + in.path +
                       " -conv_form uncompressed -outform DER -out " + out.path + " 2>&1",
                   ok);
    ASSERT_TRUE(ok) << msg;
    std::ifstream file(out.path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    CSecretKey fromOpenssl;
    ASSERT_TRUE(fromOpenssl.LoadPrivKey(CPrivKey(bytes.begin(), bytes.end()), pub65, false));
    EXPECT_EQ(ToHex(fromOpenssl), SECRET);
}

TEST_F(PrivKeyTest, LoadChecksTheKeyPairUnlessSkipped)
{
    const CSecretKey key = KeyFromHex(SECRET, true);
    CSecretKey other;
    other.GenerateNew(true);
    CSecretKey checked, skipped;
    // The pair does not match, so the check refuses it. With the check skipped the same input
    // loads: the caller then vouches that the public key belongs to the secret.
    EXPECT_FALSE(checked.LoadPrivKey(key.GetPrivKey(), other.GetPubKey(), false));
    EXPECT_TRUE(skipped.LoadPrivKey(key.GetPrivKey(), other.GetPubKey(), true));
}

TEST_F(PrivKeyTest, ImportRefusesMalformedForms)
{
    const std::string good = ToHex(KeyFromHex(SECRET, true).GetPrivKey());
    // 16 digits of headers and version (3081d3 020101 0420) and 64 of secret come to 80.
    const std::string rest = good.substr(80);  // after the secret
    struct Case
    {
        const char* what;
        // The 33-byte secret goes with an outer length of 0xd4, so only the secret's own size is
        // wrong. The case past the end also says 0xd4 = 212, but 211 bytes follow. The two cut
        // forms still declare 211 bytes while having 30 and 100 in all.
        std::string hex;
    } cases[] = {
        {"empty", ""},
        {"wrong outer tag", "31" + good.substr(2)},
        {"short-form sequence length", "3053" + good.substr(6)},
        {"three length bytes", "30830000d3020101" + good.substr(12)},
        {"no length bytes", "3080" + good.substr(6)},
        {"length past the end", "3081d40201010420" + std::string(SECRET) + rest},
        {"wrong version", "3081d30201020420" + std::string(SECRET) + rest},
        {"wrong octet string tag", "3081d30201010520" + std::string(SECRET) + rest},
        {"33-byte secret", "3081d4020101042100" + std::string(SECRET) + rest},
        {"zero secret", "3081d30201010420" + std::string(64, '0') + rest},
        {"secret equal to the order", "3081d30201010420" + std::string(ORDER) + rest},
        {"cut before the secret ends", good.substr(0, 60)},
        {"cut inside the parameters", good.substr(0, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSecretKey key;
        EXPECT_FALSE(key.SetPrivKey(PrivFromHex(c.hex), true));
        EXPECT_FALSE(key.IsValid());
        // A refused import must leave no part of the secret behind, so the bytes are looked at as
        // well as the valid flag.
        EXPECT_EQ(ToHex(key.begin(), key.begin() + 32), std::string(64, '0'));
    }

    // A short secret is right-aligned, as an encoder that drops leading zeros writes it.
    CSecretKey shortSecret;
    // 0x1f = 31 secret bytes, and the outer length drops with them from 0xd3 to 0xd2. The missing
    // first byte comes back as 00 in front.
    ASSERT_TRUE(shortSecret.SetPrivKey(
        PrivFromHex("3081d2020101041f" + std::string(SECRET).substr(2) + rest), true));
    EXPECT_EQ(ToHex(shortSecret), "00" + std::string(SECRET).substr(2));
}

TEST_F(PrivKeyTest, FailedImportInvalidatesAValidKey)
{
    CSecretKey key = KeyFromHex(SECRET, true);
    // Starting from a valid key shows that the failure itself clears it. A caller who overlooks
    // the result then cannot sign with the former secret.
    EXPECT_FALSE(key.SetPrivKey(CPrivKey(), true));
    EXPECT_FALSE(key.IsValid());
    std::vector<unsigned char> sig;
    EXPECT_FALSE(key.Sign(uint256(), sig));
}
