#include "util/random.h"

#include "platform/entropy.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// A scripted generator: each call takes the next queued block of bytes; an empty queue fails.
std::deque<std::vector<unsigned char>> scriptedDraws;
int drawCalls = 0;

int ScriptedRandBytes(unsigned char* buf, int num)
{
    ++drawCalls;
    if (scriptedDraws.empty())
        return 0;
    std::vector<unsigned char> next = scriptedDraws.front();
    scriptedDraws.pop_front();
    EXPECT_EQ(next.size(), static_cast<size_t>(num));
    std::memcpy(buf, next.data(), next.size());
    return 1;
}

int FailingRandBytes(unsigned char*, int)
{
    return 0;
}

// The crypto library's other failure: no generator to draw from at all.
int UnsupportedRandBytes(unsigned char*, int)
{
    return -1;
}

std::vector<unsigned char> LittleEndian(uint64_t v, int bytes)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

// The words, each as LittleEndian's 8 bytes, one after the other.
std::vector<unsigned char> Words(const std::vector<uint64_t>& vWords)
{
    std::vector<unsigned char> out;
    for (uint64_t w : vWords) {
        const std::vector<unsigned char> b = LittleEndian(w, 8);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Installs a fake generator for one test and restores the crypto library's afterwards.
class ScriptedRandom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scriptedDraws.clear();
        drawCalls = 0;
        SetRandBytesFunction(ScriptedRandBytes);
    }
    void TearDown() override { SetRandBytesFunction(nullptr); }
};

// Debug logging with the "rand" category, written to standard output. Categories are read once
// per thread, so this comes before the first categorised write of the test's process.
void EnableRandLogOnConsole()
{
    const char* argv[] = {"pelmora", "-debug=rand"};
    ParseCommandLine(2, argv);
    fDebugLogging = true;
    // Drop the text held since start-up (the chain parameters' lines): it is not this test's.
    ResetDebugLogForTests();
    fLogToConsole = true;
}

}  // namespace

TEST(GetRandBelow, StaysInRange)
{
    const uint64_t maxima[] = {1, 2, 3, 7, 1000, (1ULL << 32) + 1, (1ULL << 63) + 1, UINT64_MAX};
    for (uint64_t max : maxima) {
        SCOPED_TRACE(max);
        for (int i = 0; i < 2000; ++i)
            ASSERT_LT(GetRandBelow(max), max);
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(GetRandBelow(1), 0u);

    const int intMaxima[] = {1, 2, 10, 1 << 30, INT32_MAX};
    for (int max : intMaxima) {
        SCOPED_TRACE(max);
        for (int i = 0; i < 2000; ++i) {
            int v = GetRandIntBelow(max);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, max);
        }
    }
}

TEST(GetRandBelow, ReachesEverySmallValue)
{
    std::vector<int> seen(6, 0);
    for (int i = 0; i < 600; ++i)
        ++seen[GetRandBelow(6)];
    for (int n : seen)
        EXPECT_GT(n, 0);
}

TEST_F(ScriptedRandom, GetRandBelowRejectsTheBiasedTopAndReadsLittleEndian)
{
    // No choice to make, nothing drawn.
    for (uint64_t max : {0ULL, 1ULL}) {
        EXPECT_EQ(GetRandBelow(max), 0u) << max;
        EXPECT_EQ(drawCalls, 0) << max;
    }
    EXPECT_EQ(GetRandIntBelow(1), 0);
    EXPECT_EQ(drawCalls, 0);

    // max = 2^63 + 1: only one whole multiple fits, every draw from 2^63 + 1 up is rejected.
    const uint64_t max = (1ULL << 63) + 1;
    scriptedDraws = {LittleEndian(UINT64_MAX, 8), LittleEndian(max, 8),
                     LittleEndian(0x0102030405060708ULL, 8)};
    EXPECT_EQ(GetRandBelow(max), 0x0102030405060708ULL);
    EXPECT_EQ(drawCalls, 3);

    // Below the cut-off the value is taken mod max: 2^63 mod 3 = 2.
    scriptedDraws = {LittleEndian(1ULL << 63, 8)};
    EXPECT_EQ(GetRandBelow(3), 2u);

    scriptedDraws = {LittleEndian(41, 8)};
    EXPECT_EQ(GetRandIntBelow(10), 1);
}

TEST_F(ScriptedRandom, FailingGeneratorIsReportedAndNeverHangs)
{
    unsigned char buf[16];
    EXPECT_FALSE(GetRandBytes(buf, sizeof(buf)));
    // The non-secret users go on: the draw starts from zero, which is always accepted.
    EXPECT_EQ(GetRandBelow(1000), 0u);
    EXPECT_EQ(GetRandIntBelow(5), 0);
    // The fast generator keeps its moving start values instead of looping on a zero word.
    SeedFastRandom();
    SetRandBytesFunction(nullptr);
    uint32_t afterFailedSeed = FastRandom32();
    SeedFastRandom(true);
    EXPECT_EQ(afterFailedSeed, FastRandom32());
}

TEST_F(ScriptedRandom, BatchReadsBlocksNoLargerThanItsNeed)
{
    // 300 draws expected: a block of 256 words, then the 44 left, then single words for what
    // rejections take beyond the need. Each draw reads as GetRandBelow's.
    std::vector<uint64_t> vFirst(256, 41);
    vFirst[0] = UINT64_MAX;
    vFirst[1] = 0x0102030405060708ULL;
    const std::vector<unsigned char> first = Words(vFirst);
    const std::vector<unsigned char> second = Words(std::vector<uint64_t>(44, 1ULL << 63));
    scriptedDraws = {first, second, LittleEndian(5, 8)};

    CRandomBatch batch(300);
    const uint64_t max = (1ULL << 63) + 1;
    EXPECT_EQ(batch.Below(max), 0x0102030405060708ULL);  // UINT64_MAX rejected first
    EXPECT_EQ(drawCalls, 1);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(batch.Below(10), 1u);
    EXPECT_EQ(batch.Below(0), 0u);  // draws nothing
    EXPECT_EQ(drawCalls, 1);
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ(batch.Below(3), 2u);
    EXPECT_EQ(drawCalls, 2);
    EXPECT_EQ(batch.Below(4), 1u);
    EXPECT_EQ(drawCalls, 3);
    EXPECT_TRUE(scriptedDraws.empty());
}

namespace {

// A word stream served to the batch in whatever block sizes it asks for.
std::vector<uint64_t> streamWords;
size_t streamPos = 0;
int StreamRandBytes(unsigned char* buf, int num)
{
    for (int i = 0; i < num; i++, buf++) {
        const size_t nWord = streamPos / 8 % streamWords.size();
        *buf = static_cast<unsigned char>(streamWords[nWord] >> (8 * (streamPos % 8)));
        ++streamPos;
    }
    return 1;
}

// The draw as first written: the largest multiple of max that fits computed per draw, words at
// or above it rejected, the residue returned.
uint64_t ReferenceBelow(uint64_t max, const std::vector<uint64_t>& vWords, size_t& nPos)
{
    if (max == 0)
        return 0;
    const uint64_t range = (UINT64_MAX / max) * max;
    uint64_t v;
    do {
        v = vWords[nPos++ % vWords.size()];
    } while (v >= range);
    return v % max;
}

}  // namespace

// For bounds of every size and word streams that put words at, just under and just over each
// bound's rejection threshold, the batch returns what the first form of the draw returns from the
// same words, word for word (a word rejected by one and kept by the other shifts every later
// draw).
TEST(RandomBatch, DrawsEqualTheFirstFormForTheSameBytes)
{
    std::mt19937_64 source(20261228);
    std::vector<uint64_t> vBounds = {1,
                                     2,
                                     3,
                                     5,
                                     7,
                                     10,
                                     1000,
                                     4001,
                                     (1ULL << 32) - 1,
                                     1ULL << 32,
                                     (1ULL << 32) + 1,
                                     UINT64_MAX / 3,
                                     UINT64_MAX / 3 + 1,
                                     (1ULL << 63) - 1,
                                     1ULL << 63,
                                     (1ULL << 63) + 1,
                                     UINT64_MAX - 1,
                                     UINT64_MAX};
    for (int i = 0; i < 300; i++)
        vBounds.push_back(std::max<uint64_t>(1, source() >> (source() % 64)));
    for (const uint64_t max : vBounds) {
        const uint64_t range = (UINT64_MAX / max) * max;
        const uint64_t vEdges[] = {0,
                                   1,
                                   max - 1,
                                   max,
                                   range - 1,
                                   range,
                                   range + 1,
                                   UINT64_MAX - max,
                                   UINT64_MAX - max + 1,
                                   UINT64_MAX - 1,
                                   UINT64_MAX};
        // A quarter of the words on an edge, the rest anywhere; long enough for blocks to wrap.
        streamWords.assign(1500, 0);
        for (uint64_t& w : streamWords)
            w = source() % 4 == 0 ? vEdges[source() % std::size(vEdges)] : source();
        streamPos = 0;
        SetRandBytesFunction(StreamRandBytes);
        CRandomBatch batch(1000);
        size_t nReferencePos = 0;
        for (int d = 0; d < 1000; d++) {
            const uint64_t nExpected = ReferenceBelow(max, streamWords, nReferencePos);
            ASSERT_EQ(batch.Below(max), nExpected) << "bound " << max << ", draw " << d;
        }
        SetRandBytesFunction(nullptr);
    }
}

TEST_F(ScriptedRandom, ShuffleSwapsEachElementWithAnEarlierOrItself)
{
    // Three elements, two draws in one block: k = 1 takes 1 (stays), k = 2 takes 0 (swaps with
    // the first).
    const std::vector<unsigned char> block = Words({1, 0});
    scriptedDraws = {block};
    std::vector<char> v = {'a', 'b', 'c'};
    RandomShuffle(v.begin(), v.end());
    EXPECT_EQ(std::string(v.begin(), v.end()), "cba");
    EXPECT_EQ(drawCalls, 1);

    // Fewer than two elements draw nothing.
    std::vector<char> one = {'a'};
    RandomShuffle(one.begin(), one.end());
    RandomShuffle(one.begin(), one.begin());
    EXPECT_EQ(drawCalls, 1);
}

namespace {

std::mt19937_64 seededSource;
int seededCalls = 0;
int SeededRandBytes(unsigned char* buf, int num)
{
    ++seededCalls;
    for (int i = 0; i < num; i++)
        buf[i] = static_cast<unsigned char>(seededSource());
    return 1;
}

// Pearson's statistic of observed counts against equal expectations.
double ChiSquare(const std::vector<int>& counts, int nTotal)
{
    const double dExpected = static_cast<double>(nTotal) / static_cast<double>(counts.size());
    double d = 0;
    for (int c : counts)
        d += (c - dExpected) * (c - dExpected) / dExpected;
    return d;
}

}  // namespace

// Over many shuffles from a seeded source every order of three turns up about equally often,
// and every element of five lands about equally often at every place. The bounds are the
// statistic's 0.1% points: 5 degrees of freedom for the orders, 16 for the places (each row
// and column of that table sums to the shuffles).
TEST(RandomShuffle, EveryOrderIsEquallyLikely)
{
    seededSource.seed(20261228);
    seededCalls = 0;
    SetRandBytesFunction(SeededRandBytes);
    const int N = 60000;
    std::vector<int> orders(6, 0);
    std::vector<int> places(25, 0);
    for (int r = 0; r < N; ++r) {
        std::string s = "abc";
        RandomShuffle(s.begin(), s.end());
        const char* kOrders[] = {"abc", "acb", "bac", "bca", "cab", "cba"};
        const auto it = std::find(std::begin(kOrders), std::end(kOrders), s);
        ASSERT_NE(it, std::end(kOrders)) << s;
        ++orders[static_cast<size_t>(it - std::begin(kOrders))];

        std::vector<int> five = {0, 1, 2, 3, 4};
        RandomShuffle(five.begin(), five.end());
        for (int i = 0; i < 5; ++i)
            ++places[static_cast<size_t>(5 * five[i] + i)];
    }
    for (int c : orders)
        EXPECT_GT(c, 0);
    EXPECT_LT(ChiSquare(orders, N), 20.52);
    EXPECT_LT(ChiSquare(places, 5 * N), 39.25);
    // One library call per shuffle of these sizes.
    EXPECT_EQ(seededCalls, 2 * N);

    // A long list costs a library call per block of draws and keeps its elements.
    seededCalls = 0;
    std::vector<int> v(1000);
    for (int i = 0; i < 1000; ++i)
        v[i] = i;
    RandomShuffle(v.begin(), v.end());
    EXPECT_EQ(seededCalls, 4);
    SetRandBytesFunction(nullptr);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(sorted[i], i);
    EXPECT_NE(sorted, v);
}

TEST(GetRandBytes, FillsFromTheCryptoLibrary)
{
    unsigned char a[32] = {0}, b[32] = {0};
    ASSERT_TRUE(GetRandBytes(a, sizeof(a)));
    ASSERT_TRUE(GetRandBytes(b, sizeof(b)));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_NE(GetRandUint256(), GetRandUint256());
}

TEST(GetSecretRandBytesDeathTest, FailingGeneratorStopsTheProcess)
{
    for (RandBytesFunction fn : {FailingRandBytes, UnsupportedRandBytes}) {
        EXPECT_DEATH(
            {
                SetRandBytesFunction(fn);
                unsigned char secret[32];
                GetSecretRandBytes(secret, sizeof(secret));
            },
            "random number generator failed.*no secret can be made safely");
    }
}

TEST(GetRandBytes, UnsupportedGeneratorIsAFailureToo)
{
    SetRandBytesFunction(UnsupportedRandBytes);
    unsigned char buf[8];
    EXPECT_FALSE(GetRandBytes(buf, sizeof(buf)));
    SetRandBytesFunction(nullptr);
    EXPECT_TRUE(GetRandBytes(buf, sizeof(buf)));
}

TEST(GetSecretRandBytes, WorkingGeneratorFillsTheBuffer)
{
    unsigned char zero[32] = {0}, secret[32] = {0};
    GetSecretRandBytes(secret, sizeof(secret));
    EXPECT_NE(std::memcmp(secret, zero, sizeof(secret)), 0);
}

// Expected values computed with python3 from the two multiply-with-carry recurrences, z = w = 11.
const uint32_t kSequenceFromEleven[] = {0x05763483, 0x70a239c1, 0xe5025dc8,
                                        0xc213179c, 0x6904a3e3, 0x1d28f56c};

// Process-wide state, put back as the process starts it.
TEST(FastRandom32, StartsFromTheSameStateInEveryProcess)
{
    ResetRandomStateForTests();
    for (uint32_t e : kSequenceFromEleven)
        EXPECT_EQ(FastRandom32(), e);
}

TEST(FastRandom32, DeterministicSeedRestartsTheSequence)
{
    SeedFastRandom();
    SeedFastRandom(true);
    for (uint32_t e : kSequenceFromEleven)
        EXPECT_EQ(FastRandom32(), e);
}

TEST_F(ScriptedRandom, SeedFastRandomRedrawsWordsThatWouldNeverChange)
{
    scriptedDraws = {LittleEndian(0, 4),          LittleEndian(0x9068FFFF, 4),
                     LittleEndian(0x12345678, 4), LittleEndian(0x464FFFFF, 4),
                     LittleEndian(0, 4),          LittleEndian(7, 4)};
    SeedFastRandom();
    EXPECT_TRUE(scriptedDraws.empty());
    // z = 0x12345678, w = 7, one step (python3 from the recurrences).
    EXPECT_EQ(FastRandom32(), 0x1cf7096cu);
}

// Process-wide state, as above: the first seeding of the process.
TEST(RandAddSeed, ReadsThePerformanceDataAtMostEvery600Seconds)
{
    ResetRandomStateForTests();
    EnableRandLogOnConsole();
    EXPECT_EQ(GetLastPerfDataSeedTime(), 0);
    OverrideClockTime(1000000);
    testing::internal::CaptureStdout();
    RandAddSeed();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetLastPerfDataSeedTime(), 1000000);
    unsigned long nBytes = 0;
    ASSERT_EQ(std::sscanf(log.c_str(), "RandAddSeed() %lu bytes\n", &nBytes), 1) << log;
    EXPECT_GT(nBytes, 64u);
    EXPECT_EQ(log, "RandAddSeed() " + std::to_string(nBytes) + " bytes\n");

    testing::internal::CaptureStdout();
    OverrideClockTime(1000599);
    RandAddSeed();
    EXPECT_EQ(GetLastPerfDataSeedTime(), 1000000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // counter only
    OverrideClockTime(1000600);
    RandAddSeed();
    EXPECT_EQ(GetLastPerfDataSeedTime(), 1000600);
    OverrideClockTime(0);
    fLogToConsole = false;
}

TEST_F(ScriptedRandom, FailureIsLoggedUnderRand)
{
    EnableRandLogOnConsole();
    unsigned char buf[4];
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetRandBytes(buf, sizeof(buf)));
    const std::string log = testing::internal::GetCapturedStdout();
    fLogToConsole = false;
    EXPECT_EQ(log.rfind("GetRandBytes : OpenSSL RAND_bytes() failed with error: error:", 0), 0u)
        << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST(SystemPerformanceData, HoldsKernelRandomnessAndCountersOrFailsWhenTooLarge)
{
    std::vector<unsigned char> buf(250000, 0);
    size_t n = 0;
    ASSERT_TRUE(ReadSystemPerformanceData(buf.data(), buf.size(), &n));
    EXPECT_GT(n, 64u + 100u);  // 64 random bytes and at least some counter text
    EXPECT_LE(n, buf.size());
    // The counters are text; /proc/stat opens with "cpu".
    EXPECT_NE(std::string(buf.begin() + 64, buf.begin() + n).find("cpu"), std::string::npos);

    std::vector<unsigned char> small(200, 0);
    EXPECT_FALSE(ReadSystemPerformanceData(small.data(), small.size(), &n));

    int64_t a = ReadPerformanceCounter(), b = ReadPerformanceCounter();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}
