// Private keys and signatures: RFC 6979 signatures and recoverable signatures checked against
// python3-ecdsa, verification (high S included), recovery and the key-pair check.
#include "key/key.h"
#include "key/pubkey.h"
#include "support/key_test_util.h"
#include "support/pagelock.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace keytest;

namespace {

// The largest secret a key may hold: valid secrets run from 1 to the group order less one.
const std::string ORDER_MINUS_1 =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const std::string ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// Both ends of the valid range, an ordinary value and a small one with many leading zero bytes.
// Tests pick entries by index, so a new one belongs at the end.
const char* const SECRETS[] = {
    "0000000000000000000000000000000000000000000000000000000000000001",
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721",
    "00000000000000000000000000000000000000000000000000000000deadbeef",
};

// SHA-256 of "abc" and of "sample", zero, and a value above the group order (reduced by the nonce
// function, as RFC 6979 does).
const char* const DIGESTS[] = {
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "af2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
};

uint256 HashFromHex(const std::string& hex)
{
    return uint256(FromHex(hex));
}

// n - s, for a 32-byte big-endian s below n.
std::vector<unsigned char> NegateModOrder(const std::vector<unsigned char>& s)
{
    const std::vector<unsigned char> n = FromHex(ORDER);
    std::vector<unsigned char> out(32);
    // Long subtraction from the last byte to the first. If s ends in 0x42, the first step is 0x41
    // - 0x42 = -1, which is stored as 255 with a borrow of 1 for the next byte. With s below n no
    // borrow is left at the end.
    int borrow = 0;
    for (int i = 31; i >= 0; i--) {
        int d = n[i] - s[i] - borrow;
        borrow = d < 0;
        out[i] = (unsigned char)(d + (borrow ? 256 : 0));
    }
    return out;
}

// Encodes an unsigned big-endian number as a DER integer: tag 02, length, then the shortest form
// that doesn't read as negative. The input must not be empty, as the first byte is looked at
// without a check.
std::vector<unsigned char> DerInteger(std::vector<unsigned char> v)
{
    // A leading zero goes only while the byte after it has its top bit clear: 00 00 05 becomes 05,
    // but 00 00 80 stops at 00 80.
    while (v.size() > 1 && v[0] == 0 && v[1] < 0x80)
        v.erase(v.begin());
    // DER integers are signed, so a value such as 80 needs a zero in front to stay positive.
    if (v[0] & 0x80)
        v.insert(v.begin(), 0);
    // The length is put in before the tag, because each insertion goes to the front and must not
    // count the bytes added after it.
    v.insert(v.begin(), (unsigned char)v.size());
    v.insert(v.begin(), 0x02);
    return v;
}

// Joins both integers under the sequence tag 30. For 32-byte r and s the body has at most 70
// bytes, two times 33 plus tag and length, so a one-byte length is enough.
std::vector<unsigned char> DerSignature(const std::vector<unsigned char>& r,
                                        const std::vector<unsigned char>& s)
{
    std::vector<unsigned char> body = DerInteger(r);
    const std::vector<unsigned char> sint = DerInteger(s);
    body.insert(body.end(), sint.begin(), sint.end());
    body.insert(body.begin(), (unsigned char)body.size());
    body.insert(body.begin(), 0x30);
    return body;
}

// The kilobytes of the process's memory locked in physical memory.
long ReadVmLckKb()
{
    std::ifstream status("/proc/self/status");
    // Looks for the line starting with VmLck: and lets stol skip the blanks before the number and
    // stop at the unit after it. Relies on Linux's /proc.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned;
    // -1 can't be a real size.
    ADD_FAILURE() << "no VmLck line";
    return -1;
}

class KeyTest : public KeyContextTest
{
};

}  // namespace

// Runs 4 secrets, 4 digests and 2 extra values, 32 combinations, against the reference, each with
// both public key forms. All reference arguments go out in one call, so the loops that build them
// and the loops that read the answers must nest in the same order.
TEST_F(KeyTest, SignaturesEqualIndependentRfc6979)
{
    std::vector<std::string> args;
    for (const char* secret : SECRETS)
        for (const char* digest : DIGESTS)
            for (int extra : {0, 1})
                args.push_back(std::string(secret) + ":" + digest + ":" + std::to_string(extra));
    const std::vector<std::string> lines = RunReference(args);

    size_t i = 0;
    for (const char* secret : SECRETS) {
        for (const char* digest : DIGESTS) {
            for (uint32_t extra : {0u, 1u}) {
                SCOPED_TRACE(args[i]);
                // The five words are the DER signature, r and s joined as hex, the recovery id,
                // and the compressed and uncompressed public key.
                const std::vector<std::string> want = SplitWords(lines[i++]);
                ASSERT_EQ(want.size(), 5u);
                const uint256 hash = HashFromHex(digest);
                for (bool fCompressed : {true, false}) {
                    const CSecretKey key = KeyFromHex(secret, fCompressed);
                    const CPubKey pubkey = key.GetPubKey();
                    EXPECT_EQ(ToHex(pubkey), fCompressed ? want[3] : want[4]);

                    std::vector<unsigned char> sig;
                    ASSERT_TRUE(key.Sign(hash, sig, extra));
                    EXPECT_EQ(ToHex(sig), want[0]);
                    EXPECT_TRUE(pubkey.Verify(hash, sig));
                    EXPECT_TRUE(CPubKey::HasLowS(sig));

                    std::vector<unsigned char> again;
                    // Signing again must give the same bytes, as the nonce comes from key, digest
                    // and extra value and not from the random generator.
                    ASSERT_TRUE(key.Sign(hash, again, extra));
                    EXPECT_EQ(again, sig);

                    std::vector<unsigned char> compact;
                    // No extra value is passed here, so the reference words for the recoverable
                    // signature must be the same for extra 0 and extra 1.
                    ASSERT_TRUE(key.SignRecoverable(hash, compact));
                    ASSERT_EQ(compact.size(), 65u);
                    EXPECT_EQ(ToHex(compact.begin() + 1, compact.end()), want[1]);
                    // The header byte is 27 plus the recovery id, plus 4 for a compressed key: id
                    // 1 gives 28 uncompressed and 32 compressed.
                    EXPECT_EQ(compact[0], 27 + std::stoi(want[2]) + (fCompressed ? 4 : 0));

                    CPubKey recovered;
                    ASSERT_TRUE(recovered.RecoverFromSignature(hash, compact));
                    EXPECT_EQ(recovered, pubkey);
                }
            }
        }
    }
}

// The extra value changes the nonce and so the signature, yet each result verifies under the same
// public key. A caller who dislikes one signature can thus ask for another without using
// randomness.
TEST_F(KeyTest, ExtraEntropyGivesAnotherRepeatableSignature)
{
    const CSecretKey key = KeyFromHex(SECRETS[2], true);
    const uint256 hash = HashFromHex(DIGESTS[0]);
    std::vector<unsigned char> sig0, sig1, sig2, sig1again;
    ASSERT_TRUE(key.Sign(hash, sig0, 0));
    ASSERT_TRUE(key.Sign(hash, sig1, 1));
    ASSERT_TRUE(key.Sign(hash, sig2, 2));
    ASSERT_TRUE(key.Sign(hash, sig1again, 1));
    EXPECT_NE(sig0, sig1);
    EXPECT_NE(sig1, sig2);
    EXPECT_EQ(sig1, sig1again);
    const CPubKey pubkey = key.GetPubKey();
    EXPECT_TRUE(pubkey.Verify(hash, sig1));
    EXPECT_TRUE(pubkey.Verify(hash, sig2));
}

TEST_F(KeyTest, FlippedBytesFailVerification)
{
    const CSecretKey key = KeyFromHex(SECRETS[2], true);
    const CPubKey pubkey = key.GetPubKey();
    const uint256 hash = HashFromHex(DIGESTS[1]);
    std::vector<unsigned char> sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    ASSERT_TRUE(pubkey.Verify(hash, sig));

    // Every byte of r and s (the integers start after 30 len 02 len).
    const size_t rlen = sig[3];
    for (size_t pos = 4; pos < sig.size(); pos++) {
        // With a 32-byte r, r fills bytes 4 to 35, the tag of s is byte 36 and its length byte 37,
        // so these two are skipped and s starts at 38.
        if (pos == 4 + rlen || pos == 5 + rlen)
            continue;  // S's tag and length: covered by the lax reader's own tests
        std::vector<unsigned char> bad = sig;
        bad[pos] ^= 0x01;
        EXPECT_FALSE(pubkey.Verify(hash, bad)) << "byte " << pos;
    }

    // Changing one bit of the digest, or using another key, must break a signature that is itself
    // intact.
    uint256 otherHash = hash;
    *otherHash.begin() ^= 0x01;
    EXPECT_FALSE(pubkey.Verify(otherHash, sig));

    CPubKey otherKey = KeyFromHex(SECRETS[3], true).GetPubKey();
    EXPECT_FALSE(otherKey.Verify(hash, sig));

    // The lax reader ignores the sequence length, so that byte may change.
    std::vector<unsigned char> looseLength = sig;
    looseLength[1] ^= 0x01;
    EXPECT_TRUE(pubkey.Verify(hash, looseLength));

    EXPECT_FALSE(pubkey.Verify(hash, std::vector<unsigned char>()));
}

// If (r, s) is valid for a digest, so is (r, n - s). Verification takes both forms, while HasLowS
// accepts only the one with s in the lower half, so the two checks must stay separate.
TEST_F(KeyTest, HighSVerifiesButIsNotLow)
{
    const CSecretKey key = KeyFromHex(SECRETS[2], false);
    const CPubKey pubkey = key.GetPubKey();
    const uint256 hash = HashFromHex(DIGESTS[0]);
    std::vector<unsigned char> compact;
    ASSERT_TRUE(key.SignRecoverable(hash, compact));
    // The compact form has fixed places: header at 0, r at 1 to 32, s at 33 to 64. That gives both
    // numbers without parsing DER.
    const std::vector<unsigned char> r(compact.begin() + 1, compact.begin() + 33);
    const std::vector<unsigned char> s(compact.begin() + 33, compact.end());

    const std::vector<unsigned char> low = DerSignature(r, s);
    const std::vector<unsigned char> high = DerSignature(r, NegateModOrder(s));
    EXPECT_TRUE(pubkey.Verify(hash, low));
    EXPECT_TRUE(CPubKey::HasLowS(low));
    EXPECT_TRUE(pubkey.Verify(hash, high));
    EXPECT_FALSE(CPubKey::HasLowS(high));
}

TEST_F(KeyTest, TooLongIntegerCountsAsLowAndNeverVerifies)
{
    const CPubKey pubkey = KeyFromHex(SECRETS[0], true).GetPubKey();
    // R claims 0x21 = 33 bytes and starts with 01, so it can't fit in 32. The reader accepts the
    // encoding but sets both r and s to zero: a zero s counts as low, and a zero signature
    // verifies for nothing.
    const std::vector<unsigned char> sig = FromHex("3026022101" + std::string(64, '1') + "020101");
    EXPECT_TRUE(CPubKey::HasLowS(sig));
    EXPECT_FALSE(pubkey.Verify(HashFromHex(DIGESTS[0]), sig));
    // Here the outer tag is wrong and the reader refuses the input, which HasLowS reports as
    // false.
    EXPECT_FALSE(CPubKey::HasLowS(FromHex("3106020101020101")));
}

TEST_F(KeyTest, RecoveryHeaderAndLength)
{
    const uint256 hash = HashFromHex(DIGESTS[1]);
    for (bool fCompressed : {true, false}) {
        const CSecretKey key = KeyFromHex(SECRETS[2], fCompressed);
        std::vector<unsigned char> sig;
        ASSERT_TRUE(key.SignRecoverable(hash, sig));
        // Taking off 27 leaves the id in the low two bits and the compression flag in the next
        // one: header 32 gives 5, so id 1 and compressed.
        const int recid = (sig[0] - 27) & 3;

        // The header's meaning repeats every 8 values: +8 and -8 read the same.
        for (int shift : {8, -8, 16}) {
            std::vector<unsigned char> shifted = sig;
            // Headers made by signing lie in 27 to 34, so subtracting 8 lands in 19 to 26 and also
            // exercises values below 27.
            shifted[0] = (unsigned char)(sig[0] + shift);
            CPubKey recovered;
            ASSERT_TRUE(recovered.RecoverFromSignature(hash, shifted)) << shift;
            EXPECT_EQ(recovered, key.GetPubKey()) << shift;
        }

        // The other compression flag gives the same point in the other form.
        std::vector<unsigned char> otherForm = sig;
        otherForm[0] = (unsigned char)(27 + recid + (fCompressed ? 0 : 4));
        CPubKey other;
        ASSERT_TRUE(other.RecoverFromSignature(hash, otherForm));
        EXPECT_EQ(other.IsCompressed(), !fCompressed);
        // Both keys are brought to the uncompressed form first, since keys for the same point in
        // different forms don't compare equal.
        ASSERT_TRUE(other.Decompress());
        CPubKey mine = key.GetPubKey();
        ASSERT_TRUE(mine.Decompress());
        EXPECT_EQ(other, mine);

        // A flipped byte of s recovers another key or none.
        std::vector<unsigned char> flipped = sig;
        // Byte 40 lies inside s, which fills bytes 33 to 64.
        flipped[40] ^= 0x01;
        CPubKey wrong;
        // Either outcome is allowed, because the changed s may or may not lead to a point; it must
        // just not lead back to the signer's key.
        if (wrong.RecoverFromSignature(hash, flipped)) {
            EXPECT_NE(wrong, key.GetPubKey());
        }

        // Wrong lengths fail and leave the key as it was.
        CPubKey kept = key.GetPubKey();
        std::vector<unsigned char> shortSig(sig.begin(), sig.end() - 1);
        std::vector<unsigned char> longSig = sig;
        longSig.push_back(0);
        EXPECT_FALSE(kept.RecoverFromSignature(hash, shortSig));
        EXPECT_FALSE(kept.RecoverFromSignature(hash, longSig));
        EXPECT_EQ(kept, key.GetPubKey());
    }
}

TEST_F(KeyTest, RecoveryHeaderWrapsBelow27)
{
    // 35 reads like 27 and 26 like 34: recovery id 3, compressed.
    const uint256 hash = HashFromHex(DIGESTS[0]);
    const CSecretKey key = KeyFromHex(SECRETS[2], true);
    std::vector<unsigned char> sig;
    ASSERT_TRUE(key.SignRecoverable(hash, sig));
    for (int header = 0; header < 256; header++) {
        std::vector<unsigned char> a = sig, b = sig;
        a[0] = (unsigned char)header;
        // In C++ the remainder of a negative number is negative, so 8 is added and the remainder
        // taken again. Header 0 gives -27 % 8 = -3, then 5, so it must act like 32; header 26
        // gives -1, then 7, so 34.
        b[0] = (unsigned char)(27 + (((header - 27) % 8 + 8) % 8));
        CPubKey ka, kb;
        const bool oka = ka.RecoverFromSignature(hash, a);
        const bool okb = kb.RecoverFromSignature(hash, b);
        // Some recovery ids fit no point for this signature, so failure is a proper result; what
        // counts is that both headers fail or succeed together.
        ASSERT_EQ(oka, okb) << header;
        if (oka) {
            EXPECT_EQ(ka, kb) << header;
        }
    }
}

TEST_F(KeyTest, InvalidKeyLeavesSignatureUntouched)
{
    CSecretKey key;
    EXPECT_FALSE(key.IsValid());
    EXPECT_EQ(key.size(), 0u);
    // Filled beforehand so that a refused signing call which cleared or resized the vector would
    // show up.
    std::vector<unsigned char> sig = {1, 2, 3};
    EXPECT_FALSE(key.Sign(HashFromHex(DIGESTS[0]), sig));
    EXPECT_FALSE(key.SignRecoverable(HashFromHex(DIGESTS[0]), sig));
    EXPECT_EQ(sig, std::vector<unsigned char>({1, 2, 3}));
}

TEST_F(KeyTest, SetSecretAcceptsOnlyValidSecrets)
{
    struct Case
    {
        std::string hex;
        bool valid;
    } cases[] = {
        {SECRETS[0], true},
        {ORDER_MINUS_1, true},
        {std::string(64, '0'), false},
        {ORDER, false},
        {std::string(64, 'f'), false},
        {std::string(62, '0') + "01", true},
        {std::string(62, '0'), false},        // 31 bytes
        {std::string(66, '0') + "1", false},  // 33 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::vector<unsigned char> bytes = FromHex(c.hex);
        // Starts from a valid uncompressed key and then asks for a compressed one, so the flag
        // afterwards tells whether SetSecret took effect.
        CSecretKey key = KeyFromHex(SECRETS[2], false);
        EXPECT_EQ(key.SetSecret(bytes.begin(), bytes.end(), true), c.valid);
        EXPECT_EQ(key.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_TRUE(key.IsCompressed());
            EXPECT_EQ(ToHex(key), c.hex);
        } else {
            // The flags stay, and the earlier secret is wiped.
            EXPECT_FALSE(key.IsCompressed());
            // The 32 bytes can still be read after the key has become invalid, and they must be
            // zero rather than the old secret.
            EXPECT_EQ(ToHex(key), std::string(64, '0'));
        }
    }
}

TEST_F(KeyTest, CopiesAreIndependent)
{
    CSecretKey a = KeyFromHex(SECRETS[2], true);
    CSecretKey b(a);
    CSecretKey c;
    c = a;
    const std::vector<unsigned char> one = FromHex(SECRETS[0]);
    // Overwrites the source with another secret and the other compression flag; copies that shared
    // anything with it would change too.
    ASSERT_TRUE(a.SetSecret(one.begin(), one.end(), false));
    EXPECT_EQ(ToHex(b), SECRETS[2]);
    EXPECT_EQ(ToHex(c), SECRETS[2]);
    EXPECT_TRUE(b.IsCompressed());
    EXPECT_TRUE(c.IsCompressed());

    CSecretKey& same = c;
    // Self-assignment must not wipe the secret before reading it.
    c = same;
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(ToHex(c), SECRETS[2]);
}

TEST_F(KeyTest, MatchesPubKeyNeedsSamePointAndForm)
{
    const CSecretKey compressed = KeyFromHex(SECRETS[2], true);
    const CSecretKey uncompressed = KeyFromHex(SECRETS[2], false);
    EXPECT_TRUE(compressed.MatchesPubKey(compressed.GetPubKey()));
    EXPECT_TRUE(uncompressed.MatchesPubKey(uncompressed.GetPubKey()));
    EXPECT_FALSE(compressed.MatchesPubKey(uncompressed.GetPubKey()));
    EXPECT_FALSE(uncompressed.MatchesPubKey(compressed.GetPubKey()));
    EXPECT_FALSE(compressed.MatchesPubKey(KeyFromHex(SECRETS[3], true).GetPubKey()));
    // The key must be checked for validity before its public key is asked for, as GetPubKey on an
    // invalid key ends the process.
    EXPECT_FALSE(CSecretKey().MatchesPubKey(CPubKey()));
}

TEST_F(KeyTest, GeneratedKeysAreValidDistinctAndPassSelfTest)
{
    CSecretKey a, b;
    a.GenerateNew(true);
    b.GenerateNew(false);
    EXPECT_TRUE(a.IsValid());
    EXPECT_TRUE(a.IsCompressed());
    EXPECT_TRUE(b.IsValid());
    EXPECT_FALSE(b.IsCompressed());
    EXPECT_NE(ToHex(a), ToHex(b));
    EXPECT_TRUE(a.MatchesPubKey(a.GetPubKey()));
    EXPECT_TRUE(b.MatchesPubKey(b.GetPubKey()));
    EXPECT_TRUE(KeySigningSelfTest());
}

TEST_F(KeyTest, SecretBytesLiveOnLockedPages)
{
    LockedPageRegistry& registry = LockedPageRegistry::Instance();
    // Other objects in the process may already hold locked pages, so the test compares with the
    // counts at the start and not with zero.
    const int before = registry.GetLockedPageCount();
    const long lockedKbBefore = ReadVmLckKb();
    {
        // At 32 bytes each, 2000 secrets take 64000 bytes, more than 15 pages of 4096, so the rise
        // can't be hidden by space left on a page locked earlier.
        std::vector<CSecretKey> keys(2000);  // spans many pages
        keys[0].GenerateNew(true);
        CPrivKey der = keys[0].GetPrivKey();
        EXPECT_GT(registry.GetLockedPageCount(), before);
        // The registry counts pages even where the system doesn't lock them, so the kernel's own
        // figure is expected to rise only where locking works.
        if (kSystemLocksPages) {
            EXPECT_GT(ReadVmLckKb(), lockedKbBefore);
        }
    }
    // The keys and the DER copy ended with the block above; both counts must be back where they
    // began, or pages would stay locked for the life of the process.
    EXPECT_EQ(registry.GetLockedPageCount(), before);
    EXPECT_EQ(ReadVmLckKb(), lockedKbBefore);
}

using KeyDeathTest = KeyTest;

TEST_F(KeyDeathTest, InvalidKeyHasNoPublicOrDerForm)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    CSecretKey key;
    // The statement runs in a child process, which must die with the given text in its error
    // output; the test process goes on unharmed.
    EXPECT_DEATH((void)key.GetPubKey(), "fValid");
    EXPECT_DEATH((void)key.GetPrivKey(), "fValid");
}

TEST(KeyContextDeathTest, SigningContextStartsOnce)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            StartKeySigningContext();
            StartKeySigningContext();
        },
        "secp256k1_context_sign == NULL");
}

TEST(KeyContext, VerifyContextLivesWhileHandlesDo)
{
    // The contexts are process-wide pointers, so this holds only if earlier tests in the same
    // process have released theirs.
    EXPECT_EQ(secp256k1_context_verify, nullptr);
    {
        VerifyContextHandle first;
        secp256k1_context* ctx = secp256k1_context_verify;
        EXPECT_NE(ctx, nullptr);
        {
            VerifyContextHandle second;
            // A second handle shares the running context, and its end must not destroy what the
            // first one still uses.
            EXPECT_EQ(secp256k1_context_verify, ctx);
        }
        EXPECT_EQ(secp256k1_context_verify, ctx);
    }
    EXPECT_EQ(secp256k1_context_verify, nullptr);

    StopKeySigningContext();  // none yet: nothing happens
    StartKeySigningContext();
    EXPECT_NE(secp256k1_context_sign, nullptr);
    StopKeySigningContext();
    EXPECT_EQ(secp256k1_context_sign, nullptr);
}

// A signing handle starts a context only if none is running and stops it only if it was the one to
// start it. Nested handles therefore leave the pointer alone, unlike a second direct call to
// StartKeySigningContext, which ends the process.
TEST(KeyContext, SigningHandlesStopOnlyAContextTheyStarted)
{
    ASSERT_EQ(secp256k1_context_sign, nullptr);
    {
        SigningContextHandle first;
        secp256k1_context* ctx = secp256k1_context_sign;
        EXPECT_NE(ctx, nullptr);
        {
            KeyContextsHandle both;
            EXPECT_EQ(secp256k1_context_sign, ctx);
            // The combined handle finds signing already running but has to bring up verification
            // itself; the checks after both blocks show that it also takes it down.
            EXPECT_NE(secp256k1_context_verify, nullptr);
        }
        EXPECT_EQ(secp256k1_context_sign, ctx);
    }
    EXPECT_EQ(secp256k1_context_sign, nullptr);
    EXPECT_EQ(secp256k1_context_verify, nullptr);

    // Started by start-up: the handles use it and leave it running.
    StartKeySigningContext();
    secp256k1_context* ctx = secp256k1_context_sign;
    {
        SigningContextHandle handle;
        EXPECT_EQ(secp256k1_context_sign, ctx);
    }
    EXPECT_EQ(secp256k1_context_sign, ctx);
    StopKeySigningContext();
    {
        SigningContextHandle handle;  // and a later handle starts its own
        EXPECT_NE(secp256k1_context_sign, nullptr);
    }
    EXPECT_EQ(secp256k1_context_sign, nullptr);
}

namespace {

// Returning 0 reports failure, and the buffer stays unfilled, so code that ignored the result
// would go on with bytes that aren't random.
int FailingRandBytes(unsigned char*, int)
{
    return 0;
}

// The stopping path may write the log; keep it inside a temporary home.
void UseTemporaryHome()
{
    const std::string home = ::testing::TempDir();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
}

}  // namespace

TEST_F(KeyDeathTest, FailingGeneratorStopsKeyGeneration)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The replaced generator and the changed environment exist only in the child process, so later
    // tests still get the real generator and home.
    EXPECT_DEATH(
        {
            UseTemporaryHome();
            SetRandBytesFunction(FailingRandBytes);
            CSecretKey key;
            key.GenerateNew(true);
        },
        "random number generator failed");
}

TEST(KeyContextDeathTest, FailingGeneratorStopsContextStart)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Starting the signing context draws random bytes too, so a broken generator must stop the
    // program there, before any key is used.
    EXPECT_DEATH(
        {
            UseTemporaryHome();
            SetRandBytesFunction(FailingRandBytes);
            StartKeySigningContext();
        },
        "random number generator failed");
}
