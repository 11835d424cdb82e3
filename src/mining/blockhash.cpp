#include "mining/blockhash.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELMORA_MINER_SHA_X86 1
#endif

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

void PrepareHashBuffers(const CBlock* pblock, unsigned char midstate[32], unsigned char data[128],
                        unsigned char hash1[64])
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

#ifdef PELMORA_MINER_SHA_X86
// Independent nonces hashed side by side on the SHA extensions.
constexpr uint32_t MINER_LANES = 2;

// One compression of LANES independent blocks, their rounds interleaved: each SHA round
// instruction waits on the one before it in its own lane, so a second lane fills the wait.
// States are in the instructions' ABEF/CDGH layout; blocks are the big-endian message words
// already loaded.
template <int LANES>
__attribute__((target("sha,sse4.1"), always_inline)) inline void CompressLanes(__m128i abef[LANES],
                                                                               __m128i cdgh[LANES],
                                                                               __m128i w[LANES][4])
{
    __m128i abefStart[LANES], cdghStart[LANES];
    for (int l = 0; l < LANES; l++) {
        abefStart[l] = abef[l];
        cdghStart[l] = cdgh[l];
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const __m128i k =
            _mm_load_si128(reinterpret_cast<const __m128i*>(SHA256_ROUND_CONSTANTS + 4 * i));
        for (int l = 0; l < LANES; l++) {
            __m128i msg = _mm_add_epi32(w[l][i % 4], k);
            cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], msg);
            if (i >= 3 && i <= 14) {
                const __m128i carry = _mm_alignr_epi8(w[l][i % 4], w[l][(i + 3) % 4], 4);
                w[l][(i + 1) % 4] =
                    _mm_sha256msg2_epu32(_mm_add_epi32(w[l][(i + 1) % 4], carry), w[l][i % 4]);
            }
            msg = _mm_shuffle_epi32(msg, 0x0E);
            abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], msg);
            if (i >= 1 && i <= 12)
                w[l][(i + 3) % 4] = _mm_sha256msg1_epu32(w[l][(i + 3) % 4], w[l][i % 4]);
        }
    }
    for (int l = 0; l < LANES; l++) {
        abef[l] = _mm_add_epi32(abef[l], abefStart[l]);
        cdgh[l] = _mm_add_epi32(cdgh[l], cdghStart[l]);
    }
}

__attribute__((target("sha,sse4.1"))) inline void ToLanes(const uint32_t s[8], __m128i& abef,
                                                          __m128i& cdgh)
{
    const __m128i tmp =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0xB1);
    cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), 0x1B);
    abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
}

// The state words a..h back in order, as four-word halves: first a b c d, then e f g h.
__attribute__((target("sha,sse4.1"))) inline void FromLanes(__m128i abef, __m128i cdgh,
                                                            __m128i& abcd, __m128i& efgh)
{
    const __m128i tmp = _mm_shuffle_epi32(abef, 0x1B);
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    abcd = _mm_blend_epi16(tmp, cdgh, 0xF0);
    efgh = _mm_alignr_epi8(cdgh, tmp, 8);
}

// The double hash of the header for nonces nNonce .. nNonce + LANES - 1, as final state words.
template <int LANES>
__attribute__((target("sha,sse4.1"))) void DoubleHashLanes(const uint32_t midstate[8],
                                                           const unsigned char tail[64],
                                                           uint32_t nNonce, uint32_t out[][8])
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i abef[LANES], cdgh[LANES], w[LANES][4];
    for (int l = 0; l < LANES; l++) {
        ToLanes(midstate, abef[l], cdgh[l]);
        for (int i = 0; i < 4; i++)
            w[l][i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + 16 * i)), byteSwap);
        // The nonce is the fourth word of the tail, stored little-endian in the header.
        w[l][0] = _mm_insert_epi32(w[l][0], static_cast<int>(__builtin_bswap32(nNonce + l)), 3);
    }
    CompressLanes<LANES>(abef, cdgh, w);

    // The second hash: the 32-byte digest, then its padding and the length of 256 bits.
    const __m128i pad0 = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
    const __m128i pad1 = _mm_set_epi32(0x100, 0, 0, 0);
    uint32_t init[8];
    CSha256Engine::Initialize(init);
    for (int l = 0; l < LANES; l++) {
        FromLanes(abef[l], cdgh[l], w[l][0], w[l][1]);
        w[l][2] = pad0;
        w[l][3] = pad1;
        ToLanes(init, abef[l], cdgh[l]);
    }
    CompressLanes<LANES>(abef, cdgh, w);
    for (int l = 0; l < LANES; l++) {
        __m128i abcd, efgh;
        FromLanes(abef[l], cdgh[l], abcd, efgh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[l]), abcd);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[l] + 4), efgh);
    }
}
#endif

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
    uint32_t i = 0;
#ifdef PELMORA_MINER_SHA_X86
    if (ActiveSha256Kernel() == Sha256Kernel::SHA_EXTENSIONS) {
        // MINER_LANES nonces at a time while all are inside the count and before the wrap.
        uint32_t out[MINER_LANES][8];
        for (; nCount - i >= MINER_LANES && nNonce <= 0xffffffffu - (MINER_LANES - 1);
             i += MINER_LANES, nNonce += MINER_LANES) {
            DoubleHashLanes<MINER_LANES>(midstate, tail, nNonce, out);
            for (uint32_t l = 0; l < MINER_LANES; l++) {
                nTried++;
                if (__builtin_bswap32(out[l][7]) <= nTargetTop && StateToHash(out[l]) <= target) {
                    nNonceRet = nNonce + l;
                    return true;
                }
            }
            if (nNonce + (MINER_LANES - 1) == 0xffffffffu)
                return false;
        }
    }
#endif
    for (; i < nCount; i++, nNonce++) {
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
