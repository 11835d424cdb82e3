/*
 * Exercises the arithmetic of stealth payments and the text and stored forms of stealth addresses.
 * Small helpers carry 32-byte big-endian secrets to hex, for an external Python reference, or to
 * OpenSSL big numbers, for choosing secrets with special sums. The payer's shared secret and
 * one-time key are compared with the receiver's and with the reference. Failing curve calls are
 * checked by their return value of 1 and by the exact line they print, caught from standard
 * output. Two tests change global state, the debug flag and the source of random bytes, and put it
 * back at their end.
 */
#include "key/stealth.h"

#include "support/key_test_util.h"
#include "util/base58.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The group order n of secp256k1.
const char* const ORDER_HEX = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

std::string Hex(const CEcSecret& s)
{
    return EncodeHex(s.begin(), s.end());
}

// The hex must give at least 32 bytes, since memcpy takes 32 whatever the size of b. The value is
// not reduced, so it may lie at or above the order.
CEcSecret SecretFromHex(const std::string& hex)
{
    const Bytes b = DecodeHex(hex);
    CEcSecret s;
    std::memcpy(s.e, b.data(), 32);
    return s;
}

// BN_clear_free wipes the number before it frees it, which suits secrets.
struct BnFree
{
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
typedef std::unique_ptr<BIGNUM, BnFree> Bn;

Bn BnFromHex(const char* hex)
{
    // Given a null pointer, BN_hex2bn allocates the number itself; the returned Bn then owns it.
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, hex);
    return Bn(p);
}
Bn BnFromSecret(const CEcSecret& s)
{
    return Bn(BN_bin2bn(s.e, 32, nullptr));
}
CEcSecret SecretFromBn(const BIGNUM* bn)
{
    CEcSecret s;
    // Pads on the left to 32 bytes: 5 becomes 31 zero bytes and 05. A number that does not fit
    // returns -1 and fails the check.
    EXPECT_EQ(BN_bn2binpad(bn, s.e, 32), 32);
    return s;
}

// (a - b) mod n
CEcSecret SubModOrder(const CEcSecret& a, const CEcSecret& b)
{
    Bn n = BnFromHex(ORDER_HEX), ba = BnFromSecret(a), bb = BnFromSecret(b), r(BN_new());
    BN_CTX* ctx = BN_CTX_new();
    // BN_mod_sub brings the result into 0 to n - 1 even when a is below b, so 0 - b comes out as n
    // - b, the negative that later tests build on.
    EXPECT_EQ(BN_mod_sub(r.get(), ba.get(), bb.get(), n.get(), ctx), 1);
    BN_CTX_free(ctx);
    return SecretFromBn(r.get());
}

// One line of the independent stealth reference per argument.
std::vector<std::string> RunStealthReference(const std::vector<std::string>& args)
{
    std::string command = "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/stealth_ref.py";
    for (const std::string& a : args)
        command += " " + a;
    bool ok = false;
    const std::string out = keytest::RunCommand(command, ok);
    EXPECT_TRUE(ok) << "the reference needs /usr/bin/python3 with python3-ecdsa: " << command;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

CEcSecret RandomSecret()
{
    CEcSecret s;
    // EXPECT and not ASSERT, because ASSERT returns without a value and compiles only in functions
    // returning void.
    EXPECT_EQ(GenerateRandomSecret(s), 0);
    return s;
}

// Base58 of raw bytes with the stealth checksum appended.
std::string WithChecksum(Bytes raw)
{
    // raw is a copy, so the caller's bytes stay without a checksum and can serve for the next
    // variant.
    AppendStealthChecksum(raw);
    return EncodeBase58(raw);
}

Bytes SampleRawAddress(const Bytes& scan, const Bytes& spend, unsigned char options)
{
    // 71 bytes: version, options, 33 of scan key, the spend key count at offset 35, 33 of spend
    // key and two zero bytes, the last being the number of prefix bits. The 4 checksum bytes make
    // it 75.
    Bytes raw = {CStealthAddress::STEALTH_VERSION, options};
    raw.insert(raw.end(), scan.begin(), scan.end());
    raw.push_back(1);
    raw.insert(raw.end(), spend.begin(), spend.end());
    raw.push_back(0);
    raw.push_back(0);
    return raw;
}

}  // namespace

// Payer and receiver reach the same shared secret and key pair, and the curve points match an
// independent implementation. Half of the triples are made so that (b + c) mod n lies below
// 2^248: the receiver must still derive the secret, left-padded, for the payer's one-time key.
TEST(Stealth, PayerAndReceiverAgreeWithIndependentCurveArithmetic)
{
    struct Triple
    {
        // d and b serve as the receiver's scan and spend secrets, e as the payer's ephemeral
        // secret. fLow marks a triple whose b is chosen for a small sum.
        CEcSecret d, b, e;
        bool fLow;
    };
    std::vector<Triple> triples;
    for (int i = 0; i < 48; ++i) {
        Triple t{RandomSecret(), RandomSecret(), RandomSecret(), i % 2 == 1};
        if (t.fLow) {
            // Choose b so that b + c hits a target with a zero top byte (some with more zeros).
            EcPointBytes Q, anyR, pk;
            ASSERT_EQ(SecretToPublicKey(t.d, Q), 0);
            ASSERT_EQ(SecretToPublicKey(t.b, anyR), 0);
            CEcSecret c;
            // c depends on e and Q alone, so any valid point will do in place of R, and the later
            // call with the final R gives the same c.
            ASSERT_EQ(StealthSecret(t.e, Q, anyR, c, pk), 0);
            CEcSecret target = RandomSecret();
            // Reached for odd i only: 1, 3, 5 and 7 give 1, 2, 3 and 4 zero bytes, and 9 starts
            // again with 1.
            const int zeros = 1 + (i / 2) % 4;
            std::memset(target.e, 0, zeros);
            // With b = target - c the sum b + c is the target again, so the spend secret begins
            // with those zero bytes. Written without left padding it would be shifted and belong
            // to a different key.
            t.b = SubModOrder(target, c);
        }
        triples.push_back(t);
    }

    std::vector<std::string> args;
    for (const Triple& t : triples)
        args.push_back(Hex(t.d) + ":" + Hex(t.b) + ":" + Hex(t.e));
    const std::vector<std::string> reference = RunStealthReference(args);
    ASSERT_EQ(reference.size(), triples.size());

    int nLow = 0;
    for (size_t i = 0; i < triples.size(); ++i) {
        const Triple& t = triples[i];
        const std::vector<std::string> ref = keytest::SplitWords(reference[i]);
        // The words are the public keys of d, b and e, the shared secret, the one-time key, the
        // spend secret and the encoded address.
        ASSERT_EQ(ref.size(), 7u) << reference[i];
        EcPointBytes Q, R, P;
        ASSERT_EQ(SecretToPublicKey(t.d, Q), 0);
        ASSERT_EQ(SecretToPublicKey(t.b, R), 0);
        ASSERT_EQ(SecretToPublicKey(t.e, P), 0);
        EXPECT_EQ(EncodeHex(Q), ref[0]);
        EXPECT_EQ(EncodeHex(R), ref[1]);
        EXPECT_EQ(EncodeHex(P), ref[2]);

        CEcSecret shared;
        EcPointBytes oneTimeKey;
        // The payer multiplies Q = d*G by e, and the receiver further down multiplies P = e*G by
        // d. Both reach the same point and so the same shared secret c, and both add c*G to R for
        // the one-time key.
        ASSERT_EQ(StealthSecret(t.e, Q, R, shared, oneTimeKey), 0);
        EXPECT_EQ(Hex(shared), ref[3]);
        EXPECT_EQ(EncodeHex(oneTimeKey), ref[4]);

        // The receiver recognises the payment with its scan secret and the ephemeral key.
        CEcSecret sharedSeen;
        EcPointBytes oneTimeSeen;
        ASSERT_EQ(StealthSecret(t.d, P, R, sharedSeen, oneTimeSeen), 0);
        EXPECT_EQ(Hex(sharedSeen), Hex(shared));
        EXPECT_EQ(oneTimeSeen, oneTimeKey);

        CEcSecret spend, spendFromShared;
        ASSERT_EQ(StealthSecretSpend(t.d, P, t.b, spend), 0) << "triple " << i;
        // A second way to the spend secret, from a shared secret already at hand and without the
        // scan secret.
        ASSERT_EQ(StealthSharedToSecretSpend(shared, t.b, spendFromShared), 0);
        EXPECT_EQ(Hex(spend), ref[5]);
        EXPECT_EQ(Hex(spendFromShared), ref[5]);
        EcPointBytes spendPub;
        ASSERT_EQ(SecretToPublicKey(spend, spendPub), 0);
        // (b + c)*G = R + c*G, so the secret derived by the receiver belongs to the key the payer
        // computed from public keys alone.
        EXPECT_EQ(spendPub, oneTimeKey);

        if (t.fLow) {
            EXPECT_EQ(spend.e[0], 0) << "triple " << i;
            ++nLow;
        }

        CStealthAddress addr;
        addr.scan_pubkey = Q;
        addr.spend_pubkey = R;
        EXPECT_EQ(addr.Encoded(), ref[6]);
    }
    // Half of 48. Without this count the loop could pass with the small sums never tried.
    EXPECT_EQ(nLow, 24);
}

// Secrets are any 32 bytes, read mod n: values from n + 1 up to 2^256 - 1 give the keys and
// secrets of their remainders, as in the independent arithmetic.
TEST(Stealth, SecretsAboveTheOrderActModOrder)
{
    const std::string n = ORDER_HEX;
    // The order ends in the digit 1, so putting 2 or 6 in its place adds 1 or 5 without a carry.
    // The 64 F digits below are 2^256 - 1.
    const std::string nPlus1 = n.substr(0, 63) + "2";
    const std::string nPlus5 = n.substr(0, 63) + "6";
    const std::string top(64, 'F');
    const std::string topLess1 = top.substr(0, 63) + "E";
    const std::vector<std::string> args = {nPlus1 + ":" + nPlus5 + ":" + top,
                                           top + ":" + topLess1 + ":" + nPlus5};
    const std::vector<std::string> reference = RunStealthReference(args);
    ASSERT_EQ(reference.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const std::vector<std::string> ref = keytest::SplitWords(reference[i]);
        ASSERT_EQ(ref.size(), 7u) << reference[i];
        // Three fields of 64 digits with a colon between them start at 0, 65 and 130.
        const CEcSecret d = SecretFromHex(args[i].substr(0, 64));
        const CEcSecret b = SecretFromHex(args[i].substr(65, 64));
        const CEcSecret e = SecretFromHex(args[i].substr(130, 64));
        EcPointBytes Q, R, P, oneTime;
        ASSERT_EQ(SecretToPublicKey(d, Q), 0);
        ASSERT_EQ(SecretToPublicKey(b, R), 0);
        ASSERT_EQ(SecretToPublicKey(e, P), 0);
        EXPECT_EQ(EncodeHex(Q), ref[0]) << i;
        EXPECT_EQ(EncodeHex(R), ref[1]) << i;
        EXPECT_EQ(EncodeHex(P), ref[2]) << i;
        CEcSecret shared, spend, spendFromShared;
        ASSERT_EQ(StealthSecret(e, Q, R, shared, oneTime), 0);
        EXPECT_EQ(Hex(shared), ref[3]) << i;
        EXPECT_EQ(EncodeHex(oneTime), ref[4]) << i;
        ASSERT_EQ(StealthSecretSpend(d, P, b, spend), 0);
        ASSERT_EQ(StealthSharedToSecretSpend(shared, b, spendFromShared), 0);
        EXPECT_EQ(Hex(spend), ref[5]) << i;
        EXPECT_EQ(Hex(spendFromShared), ref[5]) << i;
    }
    // The generator's own encoding (a published constant) for 1 and for n + 1.
    const std::string generator =
        "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    for (const std::string& hex : {std::string(63, '0') + "1", nPlus1}) {
        EcPointBytes pub;
        ASSERT_EQ(SecretToPublicKey(SecretFromHex(hex), pub), 0);
        EXPECT_EQ(EncodeHex(pub), generator) << hex;
    }
}

// The one-byte encoding of the point at infinity is read as that point: as the spend key it
// leaves the one-time key c*G, as the ephemeral key it has no shared secret; a zero spend secret
// leaves the shared secret itself.
TEST(Stealth, PointAtInfinityAndZeroSecretAsInputs)
{
    const EcPointBytes infinity(1, 0);
    const CEcSecret d = RandomSecret(), e = RandomSecret(), zero;
    EcPointBytes Q, pk, cG;
    ASSERT_EQ(SecretToPublicKey(d, Q), 0);
    CEcSecret shared;
    ASSERT_EQ(StealthSecret(e, Q, infinity, shared, pk), 0);
    ASSERT_EQ(SecretToPublicKey(shared, cG), 0);
    EXPECT_EQ(pk, cG);

    CEcSecret out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(StealthSecretSpend(d, infinity, e, out), 1);
    EXPECT_EQ(StealthSecret(e, infinity, Q, shared, pk), 1);
    EXPECT_EQ(SecretToPublicKey(SecretFromHex(ORDER_HEX), pk), 1);
    // One capture spans the three calls, so the order of the lines counts too. A secret equal to n
    // acts as zero, and its public key is the point at infinity.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "StealthSecretSpend(): bnOutP incorrect length.\n"
              "StealthSecret(): bnOutQ incorrect length.\n"
              "SecretToPublicKey(): bnOut incorrect length.\n");

    ASSERT_EQ(StealthSharedToSecretSpend(e, zero, out), 0);
    EXPECT_EQ(Hex(out), Hex(e));
}

TEST(Stealth, ZeroOneTimeSecretFails)
{
    const CEcSecret b = RandomSecret();
    const CEcSecret zero;
    const CEcSecret c = SubModOrder(zero, b);  // n - b

    CEcSecret out = SecretFromHex(std::string(64, 'a'));
    ::testing::internal::CaptureStdout();
    // b + c = n leaves 0, which is no private key, so the call has to fail and not hand out a zero
    // secret.
    EXPECT_EQ(StealthSharedToSecretSpend(c, b, out), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "StealthSecretSpend(): bnSpend is zero.\n");
}

// R = -c*G makes the one-time key the point at infinity: the payer's side fails at its last step
// with the key output already resized, and the shared secret already written.
TEST(Stealth, OneTimeKeyAtInfinityFails)
{
    const CEcSecret d = RandomSecret(), e = RandomSecret(), b = RandomSecret();
    EcPointBytes Q, R, pk;
    ASSERT_EQ(SecretToPublicKey(d, Q), 0);
    ASSERT_EQ(SecretToPublicKey(b, R), 0);
    CEcSecret c;
    ASSERT_EQ(StealthSecret(e, Q, R, c, pk), 0);

    EcPointBytes minusC;
    // 0 - c mod n is n - c, whose public key is -c*G. Added to c*G it gives the point at infinity.
    ASSERT_EQ(SecretToPublicKey(SubModOrder(CEcSecret(), c), minusC), 0);
    CEcSecret shared;
    // Emptied so that the 33 zero bytes found below are known to come from the failing call.
    pk.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(StealthSecret(e, Q, minusC, shared, pk), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "StealthSecret(): pkOut incorrect length.\n");
    // Both outputs have changed although the call failed, so a caller must go by the return value
    // and not by what the outputs hold.
    EXPECT_EQ(Hex(shared), Hex(c));
    EXPECT_EQ(pk, EcPointBytes(33, 0));
}

TEST(Stealth, BadInputsFailWithTheirLine)
{
    const CEcSecret d = RandomSecret(), e = RandomSecret();
    EcPointBytes Q, P;
    ASSERT_EQ(SecretToPublicKey(d, Q), 0);
    ASSERT_EQ(SecretToPublicKey(e, P), 0);
    // Uncompressed form with y = 1: not on the curve for any x a random key has.
    EcPointBytes offCurve(65, 0);
    offCurve[0] = 4;
    std::copy(Q.begin() + 1, Q.end(), offCurve.begin() + 1);
    offCurve[64] = 1;
    const CEcSecret zero;

    CEcSecret shared, out;
    EcPointBytes pk;
    struct Case
    {
        const char* name;
        // Held as a function so that the call runs inside its own stdout capture, not while the
        // table is built. Bad points are refused on parsing; a zero secret gets further and fails
        // when the product is the point at infinity, whose encoding has the wrong length.
        std::function<int()> call;
        const char* line;
    };
    const Case cases[] = {
        {"empty Q", [&] { return StealthSecret(e, EcPointBytes(), Q, shared, pk); },
         "StealthSecret(): Q EC_POINT_bn2point failed\n"},
        {"bad header Q",
         [&] {
             EcPointBytes q = Q;
             q[0] = 5;
             return StealthSecret(e, q, Q, shared, pk);
         },
         "StealthSecret(): Q EC_POINT_bn2point failed\n"},
        {"R off the curve", [&] { return StealthSecret(e, Q, offCurve, shared, pk); },
         "StealthSecret(): R EC_POINT_bn2point failed\n"},
        {"truncated R",
         [&] { return StealthSecret(e, Q, EcPointBytes(Q.begin(), Q.end() - 1), shared, pk); },
         "StealthSecret(): R EC_POINT_bn2point failed\n"},
        {"zero ephemeral", [&] { return StealthSecret(zero, Q, Q, shared, pk); },
         "StealthSecret(): bnOutQ incorrect length.\n"},
        {"empty P", [&] { return StealthSecretSpend(d, EcPointBytes(), e, out); },
         "StealthSecretSpend(): P EC_POINT_bn2point failed\n"},
        {"zero scan secret", [&] { return StealthSecretSpend(zero, P, e, out); },
         "StealthSecretSpend(): bnOutP incorrect length.\n"},
        {"zero secret", [&] { return SecretToPublicKey(zero, pk); },
         "SecretToPublicKey(): bnOut incorrect length.\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.name;
    }
    EXPECT_EQ(pk.size(), 33u);  // resized before the length test, as callers expect
}

TEST(Stealth, TextFormDecodesToItsFields)
{
    CEcSecret d = RandomSecret(), b = RandomSecret();
    CStealthAddress addr;
    ASSERT_EQ(SecretToPublicKey(d, addr.scan_pubkey), 0);
    ASSERT_EQ(SecretToPublicKey(b, addr.spend_pubkey), 0);
    addr.options = 0x5c;
    addr.label = "not in the text";
    addr.scan_privkey.assign(d.begin(), d.end());

    const std::string text = addr.Encoded();
    Bytes raw;
    ASSERT_TRUE(DecodeBase58(text, raw, 75));
    ASSERT_EQ(raw.size(), 75u);
    // Label and scan secret are set in addr but have no place in the expected bytes: the text
    // carries neither, so it can be given to payers.
    Bytes expected = SampleRawAddress(addr.scan_pubkey, addr.spend_pubkey, 0x5c);
    unsigned char h1[32], h2[32];
    // Works out the checksum with SHA256 directly and not with AppendStealthChecksum: the first
    // four bytes of the hash of the hash.
    SHA256(expected.data(), expected.size(), h1);
    SHA256(h1, 32, h2);
    expected.insert(expected.end(), h2, h2 + 4);
    EXPECT_EQ(raw, expected);
    EXPECT_TRUE(IsStealthAddressString(text));

    CStealthAddress parsed;
    parsed.label = "kept";
    // Values set beforehand show what SetEncoded leaves alone: label and private keys stay, while
    // options and public keys are replaced.
    parsed.spend_privkey.assign(3, 7);
    ASSERT_TRUE(parsed.SetEncoded(text));
    EXPECT_EQ(parsed.options, 0x5c);
    EXPECT_EQ(parsed.scan_pubkey, addr.scan_pubkey);
    EXPECT_EQ(parsed.spend_pubkey, addr.spend_pubkey);
    EXPECT_EQ(parsed.label, "kept");
    EXPECT_TRUE(parsed.scan_privkey.empty());
    EXPECT_EQ(parsed.spend_privkey.size(), 3u);
}

TEST(Stealth, TextFormRejectionsAndTolerances)
{
    const bool fWasDebug = fDebugLogging;
    // Decides what the refusals print. With the flag off, the version mismatch is the only one of
    // the cases below that has a line.
    fDebugLogging = false;
    const Bytes scan(33, 0x02), spend(33, 0x03);
    const Bytes good = SampleRawAddress(scan, spend, 0);

    Bytes shortRaw(good.begin(), good.end() - 1);  // 74 bytes with their checksum
    Bytes wrongVersion = good;
    wrongVersion[0] = 0x2A;
    Bytes otherSpendCount = good;
    otherSpendCount[35] = 9;
    std::string badChecksum = WithChecksum(good);
    // Puts in a different character that is also in the Base58 alphabet, so the text still decodes
    // and it is the checksum that fails.
    badChecksum.back() = badChecksum.back() == 'z' ? 'y' : 'z';
    const Bytes ordinary(21, 0x49);  // an ordinary address decodes to 25 bytes
    // With a prefix of 32 bits the form is at its longest; one byte more is refused undecoded.
    Bytes longest = good;
    // 32 prefix bits take 4 bytes, so 71 + 4 and 4 checksum bytes make 79.
    longest.back() = 32;
    longest.insert(longest.end(), {0xde, 0xad, 0xbe, 0xef});
    Bytes pastLongest = longest;
    pastLongest.push_back(0);

    const struct
    {
        const char* name;
        std::string text;
        bool fAccepted;
        const char* line;
    } cases[] = {
        {"good", WithChecksum(good), true, ""},
        {"74 bytes", WithChecksum(shortRaw), false, ""},
        {"version 0x2a", WithChecksum(wrongVersion), false,
         "CStealthAddress::SetEncoded version mismatch 0x2a != 0x4b.\n"},
        {"spend count ignored", WithChecksum(otherSpendCount), true, ""},
        {"bad checksum", badChecksum, false, ""},
        {"not base58", "0OIl", false, ""},
        {"ordinary address", WithChecksum(ordinary), false, ""},
        {"79 bytes", WithChecksum(longest), true, ""},
        {"80 bytes", WithChecksum(pastLongest), false, ""},
        {"megabytes", std::string(2 * 1024 * 1024, 'z'), false, ""},
    };
    for (const auto& c : cases) {
        CStealthAddress addr;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(addr.SetEncoded(c.text), c.fAccepted) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.name;
        // Both ways of asking must give the same verdict on each text.
        EXPECT_EQ(IsStealthAddressString(c.text), c.fAccepted) << c.name;
        if (c.fAccepted) {
            EXPECT_EQ(addr.scan_pubkey, scan) << c.name;
            EXPECT_EQ(addr.spend_pubkey, spend) << c.name;
        }
    }

    // With debug logging on, the quiet refusals say why.
    fDebugLogging = true;
    CStealthAddress addr;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(addr.SetEncoded(WithChecksum(shortRaw)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CStealthAddress::SetEncoded() too few bytes provided.\n");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(addr.SetEncoded(badChecksum));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CStealthAddress::SetEncoded verify_checksum falied.\n");
    // The flag is global and other tests see it. A failed EXPECT does not return, so this line is
    // still reached after one.
    fDebugLogging = fWasDebug;
}

TEST(Stealth, ChecksumOfNothingIsZero)
{
    // A null pointer is allowed with length 0. Four zero bytes are then a complete message with
    // empty content, while three are too few to hold a checksum.
    EXPECT_EQ(ComputeStealthChecksum(nullptr, 0), 0u);
    EXPECT_TRUE(verify_checksum(Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(verify_checksum(Bytes{0, 0, 0}));
}

namespace {

// Feeds GenerateRandomSecret: a list of 32-byte draws, repeated from its last entry.
std::vector<Bytes> vDraws;
size_t nDraw = 0;
// Returns 1 for success and 0 for failure, as RAND_bytes does. vDraws must not be empty, or size()
// - 1 wraps around and the index runs past the end. nDraw keeps counting beyond the list while the
// index stays on the last entry.
int ScriptedRandBytes(unsigned char* buf, int num)
{
    const Bytes& draw = vDraws[std::min(nDraw, vDraws.size() - 1)];
    ++nDraw;
    if ((size_t)num != draw.size())
        return 0;
    std::memcpy(buf, draw.data(), num);
    return 1;
}

Bytes LittleEndian(uint64_t low)
{
    // Lowest byte first, with the upper 24 bytes left zero: 16001 = 0x3e81 gives 81 3e and then
    // zeros.
    Bytes b(32, 0);
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char)(low >> (8 * i));
    return b;
}

}  // namespace

TEST(Stealth, RandomSecretRangeIsTestedLittleEndian)
{
    // n - 1 in little-endian byte order: the first value too large.
    Bytes orderMinusOne =
        DecodeHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140");
    std::reverse(orderMinusOne.begin(), orderMinusOne.end());
    Bytes good = LittleEndian(16001);
    Bytes bigEndianSmall(32, 0xff);  // a huge value little-endian
    // Low byte 01 and high byte 00: read little-endian the value is just under 2^248 and so below
    // the order.
    bigEndianSmall[0] = 0x01;
    bigEndianSmall[31] = 0x00;

    const RandBytesFunction previous = SetRandBytesFunction(&ScriptedRandBytes);
    // 0, 16000 and n - 1 are refused, and each refusal takes another draw. The fourth is within
    // the range and ends the search, so the fifth is not reached.
    vDraws = {LittleEndian(0), LittleEndian(16000), orderMinusOne, bigEndianSmall, good};
    nDraw = 0;
    CEcSecret out;
    EXPECT_EQ(GenerateRandomSecret(out), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), bigEndianSmall);

    // An unfit draw that repeats for ever must end in an error and not in an endless loop.
    vDraws = {LittleEndian(16000)};
    nDraw = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GenerateRandomSecret(out), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error: GenerateRandomSecret failed to generate a valid key.\n");
    // Left in place, the script would go on feeding any later test that draws a secret.
    SetRandBytesFunction(previous);
}

TEST(Stealth, AddressesOrderByScanKeyAlone)
{
    CStealthAddress a, b;
    a.scan_pubkey = Bytes(33, 2);
    b.scan_pubkey = Bytes(33, 2);
    b.scan_pubkey[32] = 3;
    a.spend_pubkey = Bytes(33, 9);
    a.label = "a";
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    CStealthAddress c = a;
    // Spend key and label now differ, and still neither address orders before the other and the
    // two compare equal. A set or map using this order therefore holds one address for each scan
    // key.
    c.spend_pubkey = Bytes(33, 3);
    c.label = "c";
    EXPECT_FALSE(a < c);
    EXPECT_FALSE(c < a);
    EXPECT_TRUE(a == c);
}

TEST(Stealth, StoredFormRoundTrip)
{
    CStealthAddress addr;
    addr.options = 3;
    addr.scan_pubkey = Bytes(33, 2);
    addr.spend_pubkey = Bytes(33, 3);
    addr.label = "lbl";
    addr.scan_privkey.assign(32, 0x11);
    // spend_privkey empty: the wallet may hold it elsewhere

    CDataStream ss(SerTypeDisk, 0);
    ss << addr;
    // The options byte comes first, then scan key, spend key, label, scan secret and spend secret,
    // each behind its length; the empty spend secret is a lone 0. Unlike the text form this holds
    // the label and secrets but no version byte or checksum, so a change in the order of fields
    // would make stored addresses unreadable.
    Bytes want = {3, 33};
    want.insert(want.end(), 33, 2);
    want.push_back(33);
    want.insert(want.end(), 33, 3);
    want.insert(want.end(), {3, 'l', 'b', 'l', 32});
    want.insert(want.end(), 32, 0x11);
    want.push_back(0);
    EXPECT_EQ(Bytes(ss.begin(), ss.end()), want);

    CStealthAddress back;
    ss >> back;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(back.options, 3);
    EXPECT_EQ(back.scan_pubkey, addr.scan_pubkey);
    EXPECT_EQ(back.spend_pubkey, addr.spend_pubkey);
    EXPECT_EQ(back.label, "lbl");
    EXPECT_EQ(Bytes(back.scan_privkey.begin(), back.scan_privkey.end()), Bytes(32, 0x11));
    EXPECT_TRUE(back.spend_privkey.empty());
}
