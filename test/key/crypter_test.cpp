/*
 * Checks passphrase key derivation, encryption of secrets and narrations, and the stored
 * master-key record against results worked out elsewhere: a vector file, the openssl command and
 * Python's hashlib. A crypter has to be keyed first, by derivation or by SetKey, and the tests
 * probe both what it does once keyed and what it refuses before that. Plaintexts and keys come
 * from a fixed byte pattern, so a failing run can be repeated exactly. Round trips alone would
 * miss an error made the same way in both directions, which is why ciphertexts are also decrypted
 * outside the program.
 */
#include "key/crypter.h"

#include "support/crypter_test_util.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of the vector file: the inputs of a derivation and the key and IV it must give. The
// expected values stay in hex because the openssl helper takes them in that form.
struct KdfVector
{
    SecretString passphrase;
    std::vector<unsigned char> salt;
    uint32_t rounds;
    std::string keyHex;
    std::string ivHex;
};

// Each data line holds five fields separated by blanks, in the order passphrase, salt, rounds,
// key, IV. Empty lines and lines starting with # are skipped. A file that can't be opened gives an
// empty list rather than an error, so the caller has to check the count.
std::vector<KdfVector> ReadKdfVectors()
{
    std::ifstream in(std::string(PELMORA_TEST_DATA_DIR) + "/crypter_kdf_vectors.txt");
    std::vector<KdfVector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string passHex, saltHex;
        KdfVector v;
        fields >> passHex >> saltHex >> v.rounds >> v.keyHex >> v.ivHex;
        // An empty passphrase is written as "-", since reading with >> skips blanks and could not
        // see an empty field.
        const std::vector<unsigned char> pass =
            passHex == "-" ? std::vector<unsigned char>() : DecodeHex(passHex);
        // With the room reserved first, assign copies into storage that is already large enough
        // and needs no second allocation.
        v.passphrase.reserve(pass.size() + 1);
        v.passphrase.assign(pass.begin(), pass.end());
        v.salt = DecodeHex(saltHex);
        vectors.push_back(v);
    }
    return vectors;
}

SecureByteVector SecureBytes(const std::vector<unsigned char>& v)
{
    return SecureByteVector(v.begin(), v.end());
}

// Repeatable bytes that step by 7 and wrap at 256: Pattern(32, 0x11) begins 0x11, 0x18, 0x1f.
// Different start values give different data of the same length, which keeps keys, secrets and IVs
// in a test apart.
SecureByteVector Pattern(size_t len, unsigned char start)
{
    SecureByteVector v(len);
    for (size_t i = 0; i < len; ++i)
        v[i] = static_cast<unsigned char>(start + 7 * i);
    return v;
}

// A crypter keyed directly, with the 16-byte IV padded to the 32 bytes SetKey takes.
bool KeyDirectly(CKeyCrypter& crypter, const std::string& keyHex, const std::string& ivHex)
{
    std::vector<unsigned char> iv = DecodeHex(ivHex);
    iv.resize(32, 0xaa);
    return crypter.SetKey(SecureBytes(DecodeHex(keyHex)), iv);
}

// Eight bytes is the salt length that derivation accepts; the refusal cases below try 0, 7 and 9.
const std::vector<unsigned char> SALT8 = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

// The derived key and IV equal an independent SHA-512 loop: a crypter keyed with the reference
// key and IV encrypts exactly as the derived one, and the openssl command decrypts with them.
TEST(KeyCrypter, DerivedKeyAndIvMatchIndependentSha512Loop)
{
    const std::vector<KdfVector> vectors = ReadKdfVectors();
    // Without this check a missing or cut file would let the loop run too few times and the test
    // would still pass.
    ASSERT_EQ(vectors.size(), 6u);
    ScratchDir dir;
    const SecureByteVector plain = Pattern(32, 0x11);
    for (const KdfVector& v : vectors) {
        SCOPED_TRACE(v.keyHex);
        CKeyCrypter derived;
        ASSERT_TRUE(derived.DeriveKeyFromPassphrase(v.passphrase, v.salt, v.rounds,
                                                    CMasterKey::DERIVE_METHOD_SHA512));
        std::vector<unsigned char> fromDerived;
        ASSERT_TRUE(derived.Encrypt(plain, fromDerived));
        // Padding always adds at least one byte, so 32 bytes of plaintext, already two full
        // blocks, grow by a whole block to 48.
        EXPECT_EQ(fromDerived.size(), 48u);

        CKeyCrypter reference;
        ASSERT_TRUE(KeyDirectly(reference, v.keyHex, v.ivHex));
        std::vector<unsigned char> fromReference;
        ASSERT_TRUE(reference.Encrypt(plain, fromReference));
        // Equal ciphertexts show that the key and IV match without the crypter having to expose
        // either one.
        EXPECT_EQ(fromDerived, fromReference);

        const std::vector<unsigned char> recovered =
            OpensslDecrypt(dir, fromDerived, v.keyHex, v.ivHex);
        EXPECT_EQ(recovered, std::vector<unsigned char>(plain.begin(), plain.end()));
    }
}

TEST(KeyCrypter, DerivationRefusesBadParameters)
{
    struct Case
    {
        std::vector<unsigned char> salt;
        uint32_t rounds;
        uint32_t method;
        bool fStaysKeyed;  // refused before anything is touched
    };
    // The columns are salt, rounds, method and whether the earlier key survives. Wrong salt
    // lengths and zero rounds are turned away before the object changes; an unknown method is
    // noticed only after that, and costs the object its key.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, 25000, 0, true},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 25000, 0, true},
        {{}, 25000, 0, true},
        {SALT8, 0, 0, true},
        {SALT8, 25000, 1, false},
        {SALT8, 1, 0xffffffff, false},
    };
    const SecretString pass = Passphrase("secret");
    const SecureByteVector plain = Pattern(32, 3);
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: a 7-byte salt with 25000 rounds
        // and method 0 shows as 7025000.
        SCOPED_TRACE(c.salt.size() * 1000000 + c.rounds + c.method);
        CKeyCrypter crypter;
        // The object is keyed with good parameters first, so the encryption after the refusal
        // tells a kept key from a wiped one.
        ASSERT_TRUE(crypter.DeriveKeyFromPassphrase(pass, SALT8, 5, 0));
        std::vector<unsigned char> before;
        ASSERT_TRUE(crypter.Encrypt(plain, before));

        EXPECT_FALSE(crypter.DeriveKeyFromPassphrase(pass, c.salt, c.rounds, c.method));
        std::vector<unsigned char> after;
        if (c.fStaysKeyed) {
            ASSERT_TRUE(crypter.Encrypt(plain, after));
            EXPECT_EQ(after, before);
        } else {
            // The key and IV are wiped: nothing may be encrypted under them.
            EXPECT_FALSE(crypter.Encrypt(plain, after));
        }
    }
}

TEST(KeyCrypter, SetKeyTakesOnlyExactSizes)
{
    CKeyCrypter crypter;
    std::vector<unsigned char> out;
    EXPECT_FALSE(crypter.Encrypt(Pattern(32, 1), out));
    SecureByteVector decrypted;
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(48, 1), decrypted));

    const std::vector<unsigned char> iv32(32, 9);
    EXPECT_FALSE(crypter.SetKey(Pattern(31, 1), iv32));
    EXPECT_FALSE(crypter.SetKey(Pattern(33, 1), iv32));
    // The cipher works with 16 bytes of IV, yet SetKey insists on 32, so a bare 16-byte IV is
    // refused.
    EXPECT_FALSE(crypter.SetKey(Pattern(32, 1), std::vector<unsigned char>(16, 9)));
    EXPECT_FALSE(crypter.SetKey(SecureByteVector(), iv32));
    EXPECT_FALSE(crypter.Encrypt(Pattern(32, 1), out)) << "a refused key must not key the object";

    // Earlier refusals do no lasting harm: the same object takes a correct key afterwards.
    EXPECT_TRUE(crypter.SetKey(Pattern(32, 1), iv32));
    EXPECT_TRUE(crypter.Encrypt(Pattern(32, 1), out));
}

TEST(KeyCrypter, EncryptDecryptRoundTripAndPaddingCheck)
{
    CKeyCrypter crypter;
    ASSERT_TRUE(crypter.DeriveKeyFromPassphrase(Passphrase("pw"), SALT8, 10, 0));
    // The ciphertext is the plaintext plus 1 to 16 bytes of padding, up to the next multiple of
    // 16. So 15 bytes fit in 16, while 16 bytes need 32, and even empty input gives one block.
    const struct
    {
        size_t plain;
        size_t cipher;
    } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}, {33, 48}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.plain);
        const SecureByteVector plain = Pattern(s.plain, 0x40);
        std::vector<unsigned char> cipher;
        ASSERT_TRUE(crypter.Encrypt(plain, cipher));
        EXPECT_EQ(cipher.size(), s.cipher);
        SecureByteVector back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back));
        EXPECT_EQ(back, plain);
    }

    std::vector<unsigned char> cipher;
    ASSERT_TRUE(crypter.Encrypt(Pattern(32, 0x40), cipher));
    SecureByteVector back;
    EXPECT_FALSE(
        crypter.Decrypt(std::vector<unsigned char>(cipher.begin(), cipher.end() - 1), back))
        << "a length that is no whole number of blocks";
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(), back));

    CKeyCrypter other;
    ASSERT_TRUE(other.DeriveKeyFromPassphrase(Passphrase("pX"), SALT8, 10, 0));
    // Garbage from a wrong key can end in valid padding by chance, roughly once in 256 tries. The
    // inputs here are fixed, so the outcome is the same on each run; changing a passphrase, the
    // salt, the rounds or the plaintext may call for another pair.
    EXPECT_FALSE(other.Decrypt(cipher, back)) << "wrong key fails at the padding check";
}

// A private key's secret under the master key, with the IV from SHA-256d of its public key, is
// what the openssl command decrypts with the master key and the IV Python's hashlib gives.
TEST(KeyCrypter, SecretUnderMasterKeyDecryptsWithOpenssl)
{
    const SecureByteVector master = Pattern(32, 0x5c);
    const SecureByteVector secret = Pattern(32, 0x21);
    // Shaped like a compressed public key, 0x02 and 32 bytes, but used here only as data to hash,
    // so it need not be a point on the curve.
    std::vector<unsigned char> pubkey(33);
    pubkey[0] = 0x02;
    for (size_t i = 1; i < pubkey.size(); ++i)
        pubkey[i] = static_cast<unsigned char>(i * 13);
    const std::string ivHex = PythonDoubleSha256IvHex(pubkey);
    ASSERT_EQ(ivHex.size(), 32u);
    std::vector<unsigned char> ivFull = DecodeHex(ivHex);
    ivFull.resize(32, 0);  // the last 16 bytes of the seed are not used by the cipher
    const uint256 ivSeed(ivFull);

    std::vector<unsigned char> cipher;
    ASSERT_TRUE(EncryptSecretWithMasterKey(master, secret, ivSeed, cipher));
    EXPECT_EQ(cipher.size(), 48u);

    ScratchDir dir;
    EXPECT_EQ(OpensslDecrypt(dir, cipher, EncodeHex(master), ivHex),
              std::vector<unsigned char>(secret.begin(), secret.end()));

    SecureByteVector back;
    ASSERT_TRUE(DecryptSecretWithMasterKey(master, cipher, ivSeed, back));
    EXPECT_EQ(back, secret);

    // Only a 32-byte master key is taken, in both directions; 31 and 33 catch an off-by-one in the
    // length check.
    for (size_t len : {0, 16, 31, 33}) {
        SCOPED_TRACE(len);
        std::vector<unsigned char> out;
        EXPECT_FALSE(EncryptSecretWithMasterKey(Pattern(len, 1), secret, ivSeed, out));
        EXPECT_FALSE(DecryptSecretWithMasterKey(Pattern(len, 1), cipher, ivSeed, back));
    }
}

TEST(NarrationCrypter, RoundTripAndOpensslAgree)
{
    const std::string text = "lunch money";
    std::vector<unsigned char> out;
    CNarrationCrypter unkeyed;
    EXPECT_FALSE(
        unkeyed.Encrypt(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out));
    EXPECT_FALSE(unkeyed.Decrypt(out.data(), 0, out));

    const SecureByteVector key = Pattern(32, 0x77);
    const SecureByteVector iv = Pattern(16, 0x99);
    CNarrationCrypter crypter;
    // This SetKey takes bare pointers, which carry no length, so the caller must supply buffers of
    // the right size: 32 bytes of key and 16 of IV here.
    EXPECT_TRUE(crypter.SetKey(key.data(), iv.data()));
    std::vector<unsigned char> cipher;
    ASSERT_TRUE(
        crypter.Encrypt(reinterpret_cast<const unsigned char*>(text.data()), text.size(), cipher));
    // The 11 bytes of text and 5 of padding fill one block.
    EXPECT_EQ(cipher.size(), 16u);

    ScratchDir dir;
    EXPECT_EQ(OpensslDecrypt(dir, cipher, EncodeHex(key), EncodeHex(iv)),
              std::vector<unsigned char>(text.begin(), text.end()));

    std::vector<unsigned char> back;
    ASSERT_TRUE(crypter.Decrypt(cipher.data(), cipher.size(), back));
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
    EXPECT_FALSE(crypter.Decrypt(cipher.data(), cipher.size() - 1, back));
}

// The record's byte form, written out by hand from the field list: compact-size lengths before
// each byte string, 32-bit little-endian numbers.
TEST(MasterKey, SerializedFormAndRoundTrip)
{
    CMasterKey record;
    record.vchEncryptedKey.assign(48, 0xe1);
    record.vchKeySalt = SALT8;
    record.nDeriveIterations = 25000;

    std::vector<unsigned char> expected;
    // Lengths below 253 take a single byte in compact-size form, so 48 and 8 are written as they
    // are.
    expected.push_back(48);
    expected.insert(expected.end(), 48, 0xe1);
    expected.push_back(8);
    expected.insert(expected.end(), SALT8.begin(), SALT8.end());
    // Method 0 takes four bytes, then 25000, which is 0x61a8, comes low byte first as a8 61 00 00.
    // The ninth byte is the zero length of the empty derivation parameters.
    for (unsigned char b : {0x00, 0x00, 0x00, 0x00, 0xa8, 0x61, 0x00, 0x00, 0x00})
        expected.push_back(b);

    CDataStream ss(SerTypeDisk, 0);
    ss << record;
    EXPECT_EQ(std::vector<unsigned char>(ss.begin(), ss.end()), expected);

    // Derivation parameters written by another program are read and kept.
    std::vector<unsigned char> withParams = expected;
    // The last byte of the expected form is the length of the parameters; turning it from 0 to 3
    // announces the three bytes appended next.
    withParams.back() = 3;
    for (unsigned char b : {0x0a, 0x0b, 0x0c})
        withParams.push_back(b);
    CDataStream in(withParams, SerTypeDisk, 0);
    CMasterKey read;
    in >> read;
    // Nothing may be left over, or the next record in a stream would be read from the wrong place.
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(read.vchEncryptedKey, record.vchEncryptedKey);
    EXPECT_EQ(read.vchKeySalt, SALT8);
    EXPECT_EQ(read.nDeriveMethod, 0u);
    EXPECT_EQ(read.nDeriveIterations, 25000u);
    EXPECT_EQ(read.vchDeriveParams, (std::vector<unsigned char>{0x0a, 0x0b, 0x0c}));

    CDataStream again(SerTypeDisk, 0);
    again << read;
    // Writing the record back gives the same bytes, so loading and saving doesn't lose parameters
    // this program did not create.
    EXPECT_EQ(std::vector<unsigned char>(again.begin(), again.end()), withParams);
}
