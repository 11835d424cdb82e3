#include "mining/blockhash.h"

#include <cstring>

#include "crypto/common.h"
#include "crypto/sha256.h"
#include "primitives/block.h"

using crypto_detail::ReadBE32;
using crypto_detail::ReadLE32;
using crypto_detail::WriteBE32;
using crypto_detail::WriteLE32;

void CompressSha256Block(uint32_t out[8], const uint32_t words[16], const uint32_t init[8])
{
    unsigned char chunk[64];
    for (int i = 0; i < 16; i++)
        WriteBE32(chunk + 4 * i, words[i]);
    uint32_t s[8];
    std::memcpy(s, init, sizeof(s));
    CSha256Engine::Compress(s, chunk);
    std::memcpy(out, s, sizeof(s));
}

void SerializeHeader80(const CBlock& block, unsigned char out[80])
{
    WriteLE32(out, static_cast<uint32_t>(block.nVersion));
    std::memcpy(out + 4, block.hashPrevBlock.begin(), 32);
    std::memcpy(out + 36, block.hashMerkleRoot.begin(), 32);
    WriteLE32(out + 68, block.nTime);
    WriteLE32(out + 72, block.nBits);
    WriteLE32(out + 76, block.nNonce);
}

void PrepareHashBuffers(const CBlock* pblock, unsigned char midstate[32],
                        unsigned char data[128], unsigned char hash1[64])
{
    unsigned char area[240] = {};
    SerializeHeader80(*pblock, area);
    area[80] = 0x80;
    area[126] = 0x02;
    area[127] = 0x80;
    area[176] = 0x80;
    area[206] = 0x01;
    area[207] = 0x00;
    // Outside miners take the buffers as host-order words of the big-endian message.
    uint32_t words[60];
    for (int i = 0; i < 60; i++) {
        words[i] = ReadBE32(area + 4 * i);
        WriteLE32(area + 4 * i, words[i]);
    }
    uint32_t init[8];
    CSha256Engine::Initialize(init);
    uint32_t state[8];
    CompressSha256Block(state, words, init);
    for (int i = 0; i < 8; i++)
        WriteLE32(midstate + 4 * i, state[i]);
    std::memcpy(data, area, 128);
    std::memcpy(hash1, area + 144, 64);
}

CHeaderHasher::CHeaderHasher(const unsigned char header80[80])
{
    CSha256Engine::Initialize(midstate);
    CSha256Engine::Compress(midstate, header80);
    std::memset(tail, 0, sizeof(tail));
    std::memcpy(tail, header80 + 64, 16);
    tail[16] = 0x80;
    tail[62] = 0x02;  // 640 bits
    tail[63] = 0x80;
}

namespace {

// Second hash of a 32-byte first digest held as state words.
inline void FinishDouble(const uint32_t first[8], uint32_t out[8])
{
    unsigned char block[64] = {};
    for (int i = 0; i < 8; i++)
        WriteBE32(block + 4 * i, first[i]);
    block[32] = 0x80;
    block[62] = 0x01;  // 256 bits
    CSha256Engine::Initialize(out);
    CSha256Engine::Compress(out, block);
}

inline uint256 StateToHash(const uint32_t s[8])
{
    uint256 hash;
    for (int i = 0; i < 8; i++)
        WriteBE32(hash.begin() + 4 * i, s[i]);
    return hash;
}

}  // namespace

uint256 CHeaderHasher::HashWithNonce(uint32_t nNonce) const
{
    unsigned char block[64];
    std::memcpy(block, tail, 64);
    WriteLE32(block + 12, nNonce);
    uint32_t s[8];
    std::memcpy(s, midstate, sizeof(s));
    CSha256Engine::Compress(s, block);
    uint32_t out[8];
    FinishDouble(s, out);
    return StateToHash(out);
}

bool CHeaderHasher::Scan(uint32_t nFirst, uint32_t nCount, const uint256& target,
                         uint32_t& nNonceRet, uint64_t& nTried) const
{
    unsigned char block[64];
    std::memcpy(block, tail, 64);
    unsigned char second[64] = {};
    second[32] = 0x80;
    second[62] = 0x01;
    uint32_t init[8];
    CSha256Engine::Initialize(init);
    // The hash's most significant 32 bits are the last state word, byte-swapped; most nonces
    // are refused on that word alone.
    const uint32_t nTargetTop = ReadLE32(target.begin() + 28);
    uint32_t nNonce = nFirst;
    for (uint32_t i = 0; i < nCount; i++, nNonce++) {
        WriteLE32(block + 12, nNonce);
        uint32_t s[8];
        std::memcpy(s, midstate, sizeof(s));
        CSha256Engine::Compress(s, block);
        for (int w = 0; w < 8; w++)
            WriteBE32(second + 4 * w, s[w]);
        uint32_t out[8];
        std::memcpy(out, init, sizeof(out));
        CSha256Engine::Compress(out, second);
        nTried++;
        const uint32_t nTop = __builtin_bswap32(out[7]);
        if (nTop <= nTargetTop && StateToHash(out) <= target) {
            nNonceRet = nNonce;
            return true;
        }
        if (nNonce == 0xffffffffu)
            break;
    }
    return false;
}
