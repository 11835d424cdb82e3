// Signature checks against signatures made independently (python3-ecdsa through
// test/support/txvectors.py), and the cache of verified signatures.
#include "script/sigcheck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "key/ecc.h"
#include "primitives/transaction.h"
#include "script/sighash.h"
#include "support/txvectors.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/random.h"

namespace {

class SigCheckTest : public ::testing::Test
{
protected:
    // Every test starts from an empty process-wide cache, whatever ran before it.
    void SetUp() override
    {
        UseOptions({});
        ClearSignatureCacheForTests();
    }

    // Replaces every option with the given command line.
    static void UseOptions(std::vector<const char*> args)
    {
        args.insert(args.begin(), "test_script");
        ParseCommandLine(static_cast<int>(args.size()), args.data());
    }

    VerifyContextHandle verifyContext;
};

TEST_F(SigCheckTest, IndependentSignaturesVerifyAndAlteredOnesFail)
{
    const txvectors::Vectors& ref = txvectors::Reference();
    ASSERT_GE(ref.sigs.size(), 20u);
    for (const txvectors::SigRecord& rec : ref.sigs) {
        const CTransaction& tx = ref.txs.at(rec.txName).tx;
        const std::string where = rec.txName + " input " + std::to_string(rec.nIn) + " type " +
                                  std::to_string(rec.nHashType);
        // Connecting a block: no store, so every check below verifies in full.
        EXPECT_TRUE(CheckSignatureForTx(rec.signature, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0,
                                        CHECK_NO_CACHE_STORE))
            << where;
        EXPECT_TRUE(CheckSignatureForTx(rec.signature, rec.pubkey, rec.scriptCode, tx, rec.nIn,
                                        rec.nHashType, CHECK_NO_CACHE_STORE))
            << where;
        const SignatureChecker checker(&tx, rec.nIn);
        EXPECT_TRUE(checker.CheckSignature(rec.signature, rec.pubkey, rec.scriptCode)) << where;

        // Another hash-type byte signs another hash.
        std::vector<unsigned char> retyped = rec.signature;
        retyped.back() ^= (retyped.back() & 0x80) ? 0x03 : 0x80;
        EXPECT_FALSE(CheckSignatureForTx(retyped, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0,
                                         CHECK_NO_CACHE_STORE))
            << where;
        EXPECT_FALSE(checker.CheckSignature(retyped, rec.pubkey, rec.scriptCode)) << where;
        // A hash type that disagrees with the last byte, either way: here the signature signs
        // the hash of the type asked for, and only its last byte is off.
        EXPECT_FALSE(CheckSignatureForTx(rec.signature, rec.pubkey, rec.scriptCode, tx, rec.nIn,
                                         rec.nHashType ^ 0x80, CHECK_NO_CACHE_STORE))
            << where;
        std::vector<unsigned char> lastByteOff = rec.signature;
        lastByteOff.back() ^= 0x80;
        EXPECT_FALSE(CheckSignatureForTx(lastByteOff, rec.pubkey, rec.scriptCode, tx, rec.nIn,
                                         rec.nHashType, CHECK_NO_CACHE_STORE))
            << where;
        // Another input of the same transaction.
        const uint32_t other = rec.nIn == 0 ? 1 : 0;
        if (other < tx.vin.size()) {
            EXPECT_FALSE(SignatureChecker(&tx, other)
                             .CheckSignature(rec.signature, rec.pubkey, rec.scriptCode))
                << where;
        }
        // Another script code.
        const CScript otherCode = CScript() << OP_CHECKSIG;
        EXPECT_FALSE(checker.CheckSignature(rec.signature, rec.pubkey, otherCode)) << where;
    }
}

TEST_F(SigCheckTest, UnusableKeysAndEmptySignaturesFail)
{
    const txvectors::SigRecord& rec = txvectors::Reference().sigs.front();
    const CTransaction& tx = txvectors::Reference().txs.at(rec.txName).tx;
    const SignatureChecker checker(&tx, rec.nIn);

    std::vector<std::vector<unsigned char>> badKeys;
    badKeys.push_back({});
    std::vector<unsigned char> wrongHeader = rec.pubkey;
    wrongHeader[0] = 0x05;
    badKeys.push_back(wrongHeader);
    std::vector<unsigned char> shortKey = rec.pubkey;
    shortKey.pop_back();
    badKeys.push_back(shortKey);
    for (const auto& key : badKeys) {
        EXPECT_FALSE(CheckSignatureForTx(rec.signature, key, rec.scriptCode, tx, rec.nIn, 0, 0));
        EXPECT_FALSE(checker.CheckSignature(rec.signature, key, rec.scriptCode));
    }
    EXPECT_FALSE(CheckSignatureForTx({}, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0, 0));
    EXPECT_FALSE(checker.CheckSignature({}, rec.pubkey, rec.scriptCode));
    EXPECT_FALSE(BaseSignatureChecker().CheckSignature(rec.signature, rec.pubkey, rec.scriptCode));
}

TEST_F(SigCheckTest, HashTypeZeroTakesTheLastByte)
{
    // A signature ending in 0x81 is refused under hash type 0x01 and taken as 0x81 under 0.
    for (const txvectors::SigRecord& rec : txvectors::Reference().sigs) {
        if (rec.nHashType != 0x81) {
            continue;
        }
        const CTransaction& tx = txvectors::Reference().txs.at(rec.txName).tx;
        EXPECT_FALSE(CheckSignatureForTx(rec.signature, rec.pubkey, rec.scriptCode, tx, rec.nIn,
                                         0x01, CHECK_NO_CACHE_STORE));
        EXPECT_TRUE(CheckSignatureForTx(rec.signature, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0,
                                        CHECK_NO_CACHE_STORE));
        return;
    }
    FAIL() << "no 0x81 signature in the reference";
}

TEST_F(SigCheckTest, VerifiedSignaturesAreCachedUnlessTheCallerSaysNot)
{
    CVerifiedSignatureCache& cache = GetVerifiedSignatureCache();
    const txvectors::Vectors& ref = txvectors::Reference();
    ASSERT_GE(ref.sigs.size(), 2u);

    auto entryOf = [&](const txvectors::SigRecord& rec) {
        const CTransaction& tx = ref.txs.at(rec.txName).tx;
        const uint256 hash = SignatureHash(rec.scriptCode, tx, rec.nIn, rec.signature.back());
        std::vector<unsigned char> der(rec.signature.begin(), rec.signature.end() - 1);
        return std::make_tuple(hash, der, CPubKey(rec.pubkey));
    };

    // Never stored with CHECK_NO_CACHE_STORE.
    const txvectors::SigRecord& first = ref.sigs[0];
    const CTransaction& tx1 = ref.txs.at(first.txName).tx;
    auto [hash1, der1, key1] = entryOf(first);
    ASSERT_FALSE(cache.Contains(hash1, der1, key1));
    EXPECT_TRUE(CheckSignatureForTx(first.signature, first.pubkey, first.scriptCode, tx1, first.nIn,
                                    0, CHECK_NO_CACHE_STORE));
    EXPECT_FALSE(cache.Contains(hash1, der1, key1));

    // Stored by a check without the flag, and then found (also by a no-store check).
    EXPECT_TRUE(CheckSignatureForTx(first.signature, first.pubkey, first.scriptCode, tx1, first.nIn,
                                    0, CHECK_NONE));
    EXPECT_TRUE(cache.Contains(hash1, der1, key1));
    EXPECT_TRUE(CheckSignatureForTx(first.signature, first.pubkey, first.scriptCode, tx1, first.nIn,
                                    0, CHECK_NO_CACHE_STORE));

    // A failed verification is not stored.
    const txvectors::SigRecord& second = ref.sigs[1];
    const CTransaction& tx2 = ref.txs.at(second.txName).tx;
    std::vector<unsigned char> broken = second.signature;
    broken[10] ^= 0x01;
    EXPECT_FALSE(CheckSignatureForTx(broken, second.pubkey, second.scriptCode, tx2, second.nIn, 0,
                                     CHECK_NONE));
    auto [hash2, der2, key2] = entryOf(second);
    std::vector<unsigned char> brokenDer(broken.begin(), broken.end() - 1);
    EXPECT_FALSE(cache.Contains(hash2, brokenDer, key2));
    EXPECT_FALSE(cache.Contains(hash2, der2, key2));

    // A cached entry answers for exactly its triple.
    std::vector<unsigned char> otherDer = der1;
    otherDer.push_back(0);
    EXPECT_FALSE(cache.Contains(hash1, otherDer, key1));
    EXPECT_FALSE(cache.Contains(hash2, der1, key1));
}

std::vector<unsigned char> RandomBytes(size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        b = static_cast<unsigned char>(GetRandIntBelow(256));
    }
    return v;
}

TEST_F(SigCheckTest, CacheStaysWithinItsBoundAndEmptyAtZero)
{
    std::vector<unsigned char> keyBytes = RandomBytes(33);
    keyBytes[0] = 0x02;
    const CPubKey key(keyBytes);

    const struct
    {
        std::vector<const char*> args;
        size_t inserts;
        size_t expected;
    } cases[] = {
        {{"-maxsigcachesize=0"}, 100, 0},
        {{"-maxsigcachesize=-5"}, 100, 0},
        {{"-maxsigcachesize=1"}, 50, 2},
        {{"-maxsigcachesize=10"}, 500, 11},
        {{}, 50100, 50001},
    };
    for (const auto& c : cases) {
        UseOptions(c.args);
        CVerifiedSignatureCache cache;
        for (size_t i = 0; i < c.inserts; ++i) {
            cache.Add(GetRandUint256(), RandomBytes(8), key);
            ASSERT_LE(cache.size(), c.expected) << c.inserts;
        }
        EXPECT_EQ(cache.size(), c.expected) << c.inserts;
    }

    // Re-adding an entry that is there changes nothing.
    UseOptions({"-maxsigcachesize=10"});
    CVerifiedSignatureCache cache;
    const uint256 hash = GetRandUint256();
    const std::vector<unsigned char> sig = RandomBytes(8);
    cache.Add(hash, sig, key);
    cache.Add(hash, sig, key);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.Contains(hash, sig, key));
}

TEST_F(SigCheckTest, EvictionTakesTheFirstEntryAtOrAfterARandomHash)
{
    // Hashes at both ends of the range: a random draw falls between them (but for a chance of
    // about 2^-250), so which entry goes is known.
    auto top = [](int below) {
        uint256 h;
        h.SetHexString("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff" +
                       std::string(below == 1 ? "fe" : "fd"));
        return h;
    };
    std::vector<unsigned char> keyBytes = RandomBytes(33);
    keyBytes[0] = 0x02;
    const CPubKey key(keyBytes);
    const std::vector<unsigned char> sig = RandomBytes(8);

    UseOptions({"-maxsigcachesize=2"});
    CVerifiedSignatureCache cache;
    cache.Add(uint256(1), sig, key);
    cache.Add(top(2), sig, key);
    cache.Add(top(1), sig, key);
    ASSERT_EQ(cache.size(), 3u);

    // The first entry at or after the draw: the lower of the two top hashes.
    cache.Add(uint256(2), sig, key);
    EXPECT_FALSE(cache.Contains(top(2), sig, key));
    EXPECT_TRUE(cache.Contains(top(1), sig, key));
    cache.Add(uint256(3), sig, key);
    EXPECT_FALSE(cache.Contains(top(1), sig, key));
    // Nothing at or after the draw: the first entry of the set.
    cache.Add(uint256(4), sig, key);
    EXPECT_FALSE(cache.Contains(uint256(1), sig, key));
    for (int i = 2; i <= 4; ++i) {
        EXPECT_TRUE(cache.Contains(uint256(i), sig, key)) << i;
    }
    EXPECT_EQ(cache.size(), 3u);
}

TEST_F(SigCheckTest, ACachedTripleIsAcceptedWithoutVerification)
{
    // Only the cache can vouch for these bytes: they are no signature at all.
    const txvectors::SigRecord& rec = txvectors::Reference().sigs.front();
    const CTransaction& tx = txvectors::Reference().txs.at(rec.txName).tx;
    const std::vector<unsigned char> junk = {0x30, 0x01, 0x02};
    std::vector<unsigned char> junkWithType = junk;
    junkWithType.push_back(SIGHASH_ALL);

    EXPECT_FALSE(
        CheckSignatureForTx(junkWithType, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0, CHECK_NONE));
    const uint256 hash = SignatureHash(rec.scriptCode, tx, rec.nIn, SIGHASH_ALL);
    GetVerifiedSignatureCache().Add(hash, junk, CPubKey(rec.pubkey));
    EXPECT_TRUE(CheckSignatureForTx(junkWithType, rec.pubkey, rec.scriptCode, tx, rec.nIn, 0,
                                    CHECK_NO_CACHE_STORE));
    // The checker of the other interpreter keeps no cache.
    EXPECT_FALSE(
        SignatureChecker(&tx, rec.nIn).CheckSignature(junkWithType, rec.pubkey, rec.scriptCode));
}

TEST_F(SigCheckTest, ConcurrentLookupsAndInsertionsKeepTheBound)
{
    UseOptions({"-maxsigcachesize=64"});
    CVerifiedSignatureCache cache;
    std::vector<unsigned char> keyBytes = RandomBytes(33);
    keyBytes[0] = 0x03;
    const CPubKey key(keyBytes);
    // Every thread inserts the same shared triples and its own, and looks both up.
    std::vector<uint256> shared(16);
    for (uint256& h : shared) {
        h = GetRandUint256();
    }
    const std::vector<unsigned char> sig = RandomBytes(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&]() {
            for (int i = 0; i < 2000; ++i) {
                const uint256& h = shared[i % shared.size()];
                cache.Add(h, sig, key);
                (void)cache.Contains(h, sig, key);
                cache.Add(GetRandUint256(), sig, key);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_LE(cache.size(), 65u);
    EXPECT_GE(cache.size(), 64u);
}

}  // namespace

namespace {

// Lookups by reference answer exactly as membership of the triple does, for triples that share
// a hash, whose signatures are prefixes of each other and whose keys differ only in a header
// or a length.
TEST_F(SigCheckTest, LookupsFindExactlyTheStoredTriples)
{
    std::vector<unsigned char> compressed = RandomBytes(33);
    compressed[0] = 0x02;
    std::vector<unsigned char> otherHeader = compressed;
    otherHeader[0] = 0x03;
    std::vector<unsigned char> uncompressed = RandomBytes(65);
    uncompressed[0] = 0x04;
    std::vector<unsigned char> sameStart = uncompressed;
    sameStart[64] ^= 0x01;
    const std::vector<CPubKey> keys = {CPubKey(compressed), CPubKey(otherHeader),
                                       CPubKey(uncompressed), CPubKey(sameStart)};
    const std::vector<unsigned char> sig = RandomBytes(9);
    std::vector<unsigned char> longer = sig;
    longer.push_back(0x00);
    const std::vector<unsigned char> shorter(sig.begin(), sig.end() - 1);
    const std::vector<std::vector<unsigned char>> sigs = {sig, longer, shorter, {}};
    const std::vector<uint256> hashes = {uint256(1), uint256(2), GetRandUint256()};

    UseOptions({});
    CVerifiedSignatureCache cache;
    std::set<std::tuple<std::string, std::vector<unsigned char>, std::vector<unsigned char>>>
        stored;
    int n = 0;
    for (const uint256& hash : hashes)
        for (const auto& s : sigs)
            for (const CPubKey& key : keys)
                if (n++ % 3 == 0) {
                    cache.Add(hash, s, key);
                    stored.emplace(hash.ToString(), s,
                                   std::vector<unsigned char>(key.begin(), key.end()));
                }
    for (const uint256& hash : hashes)
        for (const auto& s : sigs)
            for (const CPubKey& key : keys)
                EXPECT_EQ(cache.Contains(hash, s, key),
                          stored.count({hash.ToString(), s,
                                        std::vector<unsigned char>(key.begin(), key.end())}) != 0)
                    << hash.ToString() << " sig " << s.size() << " key " << key.size();
}

}  // namespace
