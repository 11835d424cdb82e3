// Nonce search for tests: the lowest nonce whose header hash meets the header's own target,
// searched by one thread per core with the miner's midstate hasher. Used by the solver program
// that the whole-node tests call and by gtest fixtures that need valid proof-of-work blocks.
// No shared state between calls; each call owns its threads and joins them before returning.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mining/blockhash.h"
#include "primitives/block.h"
#include "util/uint256.h"

namespace testsupport {

// The target an "nBits" value stands for; nullopt when it is negative, overflows or is zero.
inline std::optional<uint256> TargetOfBits(uint32_t nBits)
{
    bool fNegative = false, fOverflow = false;
    uint256 target;
    target.DecodeCompact(nBits, &fNegative, &fOverflow);
    if (fNegative || fOverflow || target == uint256())
        return std::nullopt;
    return target;
}

// The lowest nonce (of all 2^32) for which the 80-byte header meets its "nBits" target, or
// nullopt when none does or the bits are unusable. nThreads 0 means one per core.
inline std::optional<uint32_t> SolveHeader80(const unsigned char header80[80],
                                             unsigned nThreads = 0)
{
    const uint32_t nBits =
        static_cast<uint32_t>(header80[72]) | static_cast<uint32_t>(header80[73]) << 8 |
        static_cast<uint32_t>(header80[74]) << 16 | static_cast<uint32_t>(header80[75]) << 24;
    const std::optional<uint256> target = TargetOfBits(nBits);
    if (!target)
        return std::nullopt;
    if (nThreads == 0)
        nThreads = std::max(1u, std::thread::hardware_concurrency());

    const CHeaderHasher hasher(header80);
    // Work is handed out in chunks in nonce order; once a chunk holds a solution, chunks after
    // it are not started, but earlier ones still finish, so the result is the lowest nonce
    // whatever the thread count.
    constexpr uint64_t CHUNK = 1u << 16;
    constexpr uint64_t CHUNKS = (uint64_t{1} << 32) / CHUNK;
    std::atomic<uint64_t> nNextChunk{0};
    std::atomic<uint64_t> nFoundChunk{CHUNKS};
    std::mutex csBest;
    std::optional<uint32_t> best;

    auto worker = [&] {
        for (;;) {
            const uint64_t nChunk = nNextChunk.fetch_add(1);
            if (nChunk >= CHUNKS || nChunk > nFoundChunk.load())
                return;
            uint32_t nNonce = 0;
            uint64_t nTried = 0;
            if (!hasher.Scan(static_cast<uint32_t>(nChunk * CHUNK), CHUNK, *target, nNonce, nTried))
                continue;
            std::lock_guard<std::mutex> lock(csBest);
            if (!best || nNonce < *best)
                best = nNonce;
            uint64_t nSeen = nFoundChunk.load();
            while (nChunk < nSeen && !nFoundChunk.compare_exchange_weak(nSeen, nChunk)) {
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < nThreads; i++)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    return best;
}

// Sets block.nNonce so that the block meets its own target; false (nonce unchanged) when no
// nonce does. The merkle root must already match the transactions.
[[nodiscard]] inline bool SolveBlock(CBlock& block, unsigned nThreads = 0)
{
    unsigned char header[80];
    SerializeHeader80(block, header);
    const std::optional<uint32_t> nonce = SolveHeader80(header, nThreads);
    if (!nonce)
        return false;
    block.nNonce = *nonce;
    return true;
}

}  // namespace testsupport
