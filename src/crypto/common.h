// Byte-order helpers and the 64-byte block buffering shared by the hash engines.
// Plain functions with no state; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Kept in their own namespace so they never clash with the serializer's byte helpers.
namespace crypto_detail {

inline uint32_t ReadBE32(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline uint32_t ReadLE32(const unsigned char* p)
{
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
inline void WriteBE32(unsigned char* p, uint32_t x)
{
    p[0] = x >> 24;
    p[1] = x >> 16;
    p[2] = x >> 8;
    p[3] = x;
}
inline void WriteLE32(unsigned char* p, uint32_t x)
{
    p[0] = x;
    p[1] = x >> 8;
    p[2] = x >> 16;
    p[3] = x >> 24;
}
inline void WriteBE64(unsigned char* p, uint64_t x)
{
    WriteBE32(p, x >> 32);
    WriteBE32(p + 4, static_cast<uint32_t>(x));
}
inline void WriteLE64(unsigned char* p, uint64_t x)
{
    WriteLE32(p, static_cast<uint32_t>(x));
    WriteLE32(p + 4, x >> 32);
}
inline uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}
inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Appends data to a message hashed in 64-byte blocks: completes a pending partial block, then
// compresses whole blocks straight from the caller's buffer and keeps only the tail.
template <typename Compress>
void UpdateBlocks(unsigned char (&buf)[64], uint64_t& bytes, const unsigned char* data, size_t len,
                  Compress compress)
{
    size_t bufsize = bytes % 64;
    if (bufsize && bufsize + len >= 64) {
        std::memcpy(buf + bufsize, data, 64 - bufsize);
        bytes += 64 - bufsize;
        data += 64 - bufsize;
        len -= 64 - bufsize;
        compress(buf);
        bufsize = 0;
    }
    while (len >= 64) {
        compress(data);
        bytes += 64;
        data += 64;
        len -= 64;
    }
    if (len > 0) {
        std::memcpy(buf + bufsize, data, len);
        bytes += len;
    }
}

// The padding of a 64-byte-block digest: 0x80, zeros up to 56 mod 64, then the bit length.
// Writes 9 to 72 bytes into pad and returns how many.
inline size_t MakePadding(unsigned char (&pad)[72], uint64_t bytes, bool fBigEndianLength)
{
    size_t npad = 1 + ((119 - (bytes % 64)) % 64);
    std::memset(pad, 0, sizeof(pad));
    pad[0] = 0x80;
    if (fBigEndianLength) {
        WriteBE64(pad + npad, bytes << 3);
    } else {
        WriteLE64(pad + npad, bytes << 3);
    }
    return npad + 8;
}

}  // namespace crypto_detail
