#include "util/random.h"

#include "platform/entropy.h"
#include "testonly/testresets.h"
#include "util/cleanse.h"
#include "util/logging.h"
#include "util/time.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<RandBytesFunction> randBytesFunction{nullptr};

std::atomic<int64_t> nLastPerfDataSeed{0};

// The fast generator's state; relaxed atomics keep concurrent use free of data races, and a
// single user sees exactly the specified sequence.
std::atomic<uint32_t> nFastRandomZ{11};
std::atomic<uint32_t> nFastRandomW{11};

const size_t PERF_DATA_BUFFER_SIZE = 250000;
const int64_t PERF_DATA_SPACING = 600;

// True when the generator filled the buffer. Not only 0 is a failure: -1 says the generator
// cannot give bytes at all, and then the buffer holds nothing drawn.
bool CallRandBytes(unsigned char* buf, int num)
{
    RandBytesFunction fn = randBytesFunction.load();
    return (fn != nullptr ? fn(buf, num) : RAND_bytes(buf, num)) > 0;
}

std::string LatestCryptoErrorText()
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return text;
}

// Draws one 32-bit word that is neither 0 nor the value at which the word would never change.
// A failed generator leaves the start value 11, which keeps the generator moving.
uint32_t DrawFastRandomWord(uint32_t fixedPoint)
{
    uint32_t v;
    do {
        v = 0;
        if (!GetRandBytes(reinterpret_cast<unsigned char*>(&v), sizeof(v)))
            return 11;
    } while (v == 0 || v == fixedPoint);
    return v;
}

// The crypto library of this system locks internally; what remains of its start-up is the
// first stir of the pool.
struct CryptoStartup
{
    CryptoStartup() { AddCounterEntropy(); }
} cryptoStartup;

}  // namespace

void AddCounterEntropy()
{
    int64_t counter = ReadPerformanceCounter();
    RAND_add(&counter, sizeof(counter), 1.5);
    CleanseMemory(&counter, sizeof(counter));
}

void RandAddSeed()
{
    AddCounterEntropy();

    const int64_t now = GetUnixTime();
    if (now < nLastPerfDataSeed.load() + PERF_DATA_SPACING)
        return;
    // Set before reading, so that a failed read also waits its 600 s.
    nLastPerfDataSeed.store(now);

    std::vector<unsigned char> data(PERF_DATA_BUFFER_SIZE, 0);
    size_t nRead = 0;
    if (ReadSystemPerformanceData(data.data(), data.size(), &nRead)) {
        RAND_add(data.data(), static_cast<int>(nRead), nRead / 100.0);
        CleanseMemory(data.data(), nRead);
        LogPrintWithCategory("rand", "RandAddSeed() %lu bytes\n",
                             static_cast<unsigned long>(nRead));
    } else {
        CleanseMemory(data.data(), data.size());
    }
}

bool GetRandBytes(unsigned char* buf, int num)
{
    if (!CallRandBytes(buf, num)) {
        LogPrintWithCategory("rand", "%s : OpenSSL RAND_bytes() failed with error: %s\n",
                             "GetRandBytes", LatestCryptoErrorText());
        return false;
    }
    return true;
}

void GetSecretRandBytes(unsigned char* buf, int num)
{
    if (!CallRandBytes(buf, num)) {
        CleanseMemory(buf, static_cast<size_t>(num));
        const std::string text = FormatString(
            "Fatal error: the random number generator failed (%s); no secret can be made "
            "safely, stopping.\n",
            LatestCryptoErrorText());
        LogFormatted("%s", text);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        std::abort();
    }
}

uint64_t GetRandBelow(uint64_t max)
{
    // One choice (a lone peer, say) needs no draw.
    if (max <= 1)
        return 0;
    CRandomBatch batch(1);
    return batch.Below(max);
}

uint64_t CRandomBatch::NextWord()
{
    if (nPos == nHeld) {
        nHeld = std::min(BLOCK_WORDS, std::max<size_t>(nWanted, 1));
        nWanted -= std::min(nWanted, nHeld);
        nPos = 0;
        std::memset(buf, 0, nHeld * 8);
        // A failed generator is logged; the zero draws it leaves are always accepted, so a
        // caller still ends.
        (void)GetRandBytes(buf, static_cast<int>(nHeld * 8));
    }
    const unsigned char* p = buf + 8 * nPos++;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint64_t CRandomBatch::Below(uint64_t max)
{
    if (max == 0)
        return 0;
    // Draws at or above the largest multiple of max that fits are rejected, so every residue is
    // equally likely. A draw is below that multiple exactly when the whole multiple of max under
    // it, v - v % max, still has max values above it: one division per draw, the same draws.
    for (;;) {
        const uint64_t v = NextWord();
        const uint64_t r = v % max;
        if (v - r <= UINT64_MAX - max)
            return r;
    }
}

int GetRandIntBelow(int max)
{
    return static_cast<int>(GetRandBelow(static_cast<int64_t>(max)));
}

uint256 GetRandUint256()
{
    uint256 v;
    // Not for secrets (those use GetSecretRandBytes): a logged failure leaves zero, still a value.
    (void)GetRandBytes(v.begin(), static_cast<int>(v.size()));
    return v;
}

void SeedFastRandom(bool fDeterministic)
{
    if (fDeterministic) {
        nFastRandomZ.store(11, std::memory_order_relaxed);
        nFastRandomW.store(11, std::memory_order_relaxed);
        return;
    }
    nFastRandomZ.store(DrawFastRandomWord(0x9068FFFF), std::memory_order_relaxed);
    nFastRandomW.store(DrawFastRandomWord(0x464FFFFF), std::memory_order_relaxed);
}

uint32_t FastRandom32()
{
    uint32_t z = nFastRandomZ.load(std::memory_order_relaxed);
    uint32_t w = nFastRandomW.load(std::memory_order_relaxed);
    z = 36969 * (z & 65535) + (z >> 16);
    w = 18000 * (w & 65535) + (w >> 16);
    nFastRandomZ.store(z, std::memory_order_relaxed);
    nFastRandomW.store(w, std::memory_order_relaxed);
    return (w << 16) + z;
}

RandBytesFunction SetRandBytesFunction(RandBytesFunction fn)
{
    return randBytesFunction.exchange(fn);
}

int64_t GetLastPerfDataSeedTime()
{
    return nLastPerfDataSeed.load();
}

void ResetRandomStateForTests()
{
    SeedFastRandom(true);
    nLastPerfDataSeed.store(0);
}
