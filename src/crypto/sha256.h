// The system's own incremental SHA-256 engine (FIPS 180-4): transaction ids, block hashes, merkle
// trees and message checksums on machines with the SHA extensions, where it beats the crypto
// library's calls, and the script interpreter's hashing opcodes. A plain value for one computation;
// the block function in use is chosen once per process (an atomic), any thread may hash.
#pragma once

#include "crypto/mdengine.h"

#include <cstddef>
#include <cstdint>

class CSha256Engine : public CMdEngine<CSha256Engine, 8, true>
{
public:
    static void Initialize(uint32_t* s);
    static void Compress(uint32_t* s, const unsigned char* chunk);
};

// The 64 round constants (FIPS 180-4, 4.2.2), aligned for the SHA instructions' 16-byte loads.
alignas(16) extern const uint32_t SHA256_ROUND_CONSTANTS[64];

// SHA-256 of the SHA-256 of a message held whole, straight through the block function with no
// engine buffering: ids, headers, tree nodes and checksums.
void Sha256DoubleHash(const unsigned char* data, size_t len, unsigned char out[32]);

// The block functions: plain C everywhere, the processor's SHA instructions where it has them.
enum class Sha256Kernel : uint8_t
{
    PORTABLE,
    SHA_EXTENSIONS,
};

// The processor has the SHA and SSE4.1 instructions.
[[nodiscard]] bool HasSha256Extensions();
// The block function the engine uses: the SHA extensions when present, else the portable one.
[[nodiscard]] Sha256Kernel ActiveSha256Kernel();
// Tests and benchmarks: use this block function from now on (the SHA extensions only where
// present; false when they are not). Returns whether the kernel was taken.
[[nodiscard]] bool SelectSha256Kernel(Sha256Kernel kernel);
