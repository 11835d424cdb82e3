// Header hashing for block production: one SHA-256 compression on given words, the pre-padded
// buffers and midstate handed to outside miners, and the miner's nonce scan, which compresses the
// header's first 64 bytes once per template and only the last 16 bytes and the second hash per
// nonce. Plain values and pure functions; no shared state, any thread may call them.
#pragma once

#include <cstdint>

#include "util/uint256.h"

class CBlock;

// One SHA-256 compression of 16 message words (the first 16 schedule words) from the given
// chaining state, without padding or finalisation. out may alias init.
void CompressSha256Block(uint32_t out[8], const uint32_t words[16], const uint32_t init[8]);

// The header laid out as pre-padded SHA-256 blocks with each 32-bit word byte-reversed, for
// "getwork": midstate after the first 64 header bytes (state words, host order), the 128 bytes
// of header and padding, and the 64-byte padded block for the first hash.
void PrepareHashBuffers(const CBlock* pblock, unsigned char midstate[32], unsigned char data[128],
                        unsigned char hash1[64]);

// SHA-256d of one 80-byte header for any nonce, reusing the state after its first 64 bytes.
class CHeaderHasher
{
public:
    // header80: nVersion .. nNonce as serialized (the nonce bytes are replaced per call).
    explicit CHeaderHasher(const unsigned char header80[80]);

    // The header hash with that nonce, as CBlock::GetHash gives it.
    [[nodiscard]] uint256 HashWithNonce(uint32_t nNonce) const;

    // Tries nonces nFirst, nFirst+1, ... for at most nCount nonces (stopping before the nonce
    // wraps); true with the nonce whose hash is <= target. nTried counts the hashes computed.
    [[nodiscard]] bool Scan(uint32_t nFirst, uint32_t nCount, const uint256& target,
                            uint32_t& nNonceRet, uint64_t& nTried) const;

private:
    uint32_t midstate[8];
    unsigned char tail[64];
};

// The 80 header bytes of a block, as hashed.
void SerializeHeader80(const CBlock& block, unsigned char out[80]);
