// Random numbers: the crypto library's generator (fed with extra entropy) with exact uniform
// ranges, and a fast non-cryptographic generator for choices where only speed matters.
// Any thread may call; the crypto library locks internally, the small state here is atomic.
#pragma once

#include "util/uint256.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// Adds 8 bytes of the system's high-resolution counter to the pool.
void AddCounterEntropy();

// Stirs the pool: the counter every call, the system's performance data at most every 600 s.
void RandAddSeed();

// Fills the buffer from the crypto library's generator. False (logged under "rand") when the
// generator failed; the buffer then holds nothing usable.
[[nodiscard]] bool GetRandBytes(unsigned char* buf, int num);

// For every caller that makes a secret (keys, master keys, salts, stealth secrets, context
// seeds): as GetRandBytes, but a failed generator stops the process with a message rather than
// let a predictable secret out.
void GetSecretRandBytes(unsigned char* buf, int num);

// Uniform in [0, max); 0, drawing nothing, when max is 0 or 1.
[[nodiscard]] uint64_t GetRandBelow(uint64_t max);
// GetRandBelow of max widened with its sign; callers pass max > 0.
[[nodiscard]] int GetRandIntBelow(int max);
[[nodiscard]] uint256 GetRandUint256();

// Draws below bounds, each exactly as GetRandBelow's (8 little-endian bytes, the biased top
// rejected), from the crypto library's bytes read in blocks: a caller that needs many draws (a
// shuffle) pays a few library calls instead of one per draw. One thread at a time.
class CRandomBatch
{
public:
    // nExpected: the draws the caller means to make; no block read is larger than that need.
    explicit CRandomBatch(size_t nExpected) : nWanted(nExpected) {}
    CRandomBatch(const CRandomBatch&) = delete;
    CRandomBatch& operator=(const CRandomBatch&) = delete;

    // Uniform in [0, max); 0, drawing nothing, when max is 0.
    [[nodiscard]] uint64_t Below(uint64_t max);

private:
    static constexpr size_t BLOCK_WORDS = 256;
    uint64_t NextWord();

    unsigned char buf[BLOCK_WORDS * 8];
    size_t nWanted;
    size_t nHeld = 0;
    size_t nPos = 0;
};

// Puts [first, last) in a uniformly random order (Fisher-Yates: element k swapped with one of
// the first k + 1), all draws from one batch.
template <typename RandomIt>
void RandomShuffle(RandomIt first, RandomIt last)
{
    const size_t n = static_cast<size_t>(last - first);
    if (n < 2)
        return;
    CRandomBatch batch(n - 1);
    for (size_t k = 1; k < n; k++) {
        const size_t j = static_cast<size_t>(batch.Below(k + 1));
        using std::swap;
        swap(first[k], first[j]);
    }
}

// Seeds the fast generator from the crypto library's, or, deterministic, with its start values.
void SeedFastRandom(bool fDeterministic = false);
// The next value of the fast generator (multiply-with-carry; predictable, never for secrets).
[[nodiscard]] uint32_t FastRandom32();

// Test seam: the generator behind GetRandBytes (same contract as RAND_bytes). nullptr restores
// the crypto library's. Returns the previous one.
typedef int (*RandBytesFunction)(unsigned char* buf, int num);
RandBytesFunction SetRandBytesFunction(RandBytesFunction fn);

// When RandAddSeed last read the system's performance data (0 before the first time).
[[nodiscard]] int64_t GetLastPerfDataSeedTime();
