// Hashing through OpenSSL's EVP interface: DoubleSha256 (ids and checksums), Sha256Ripemd160
// (key and script ids), one-shot digests and an incremental SHA-256 context. Any thread may call
// them; each thread reuses its own digest contexts, so nothing is shared or locked.
#pragma once

#include "util/uint256.h"

#include <cstddef>
#include <memory>
#include <vector>

#include <openssl/types.h>

// The crypto library's one-shot digests (empty input hashes the empty message).
void EvpSha256(const unsigned char* data, size_t len, unsigned char out[32]);
void EvpSha1(const unsigned char* data, size_t len, unsigned char out[20]);
void EvpRipemd160(const unsigned char* data, size_t len, unsigned char out[20]);

// Incremental SHA-256 of the crypto library, for streams that hash as they are written.
class CEvpSha256
{
public:
    static constexpr size_t OUTPUT_SIZE = 32;

    CEvpSha256();
    CEvpSha256(const CEvpSha256& other);
    CEvpSha256& operator=(const CEvpSha256& other);
    ~CEvpSha256();

    CEvpSha256& Update(const unsigned char* data, size_t len);
    // Writes the digest and starts over, so the context can hash the next message.
    void Finish(unsigned char hash[OUTPUT_SIZE]);
    CEvpSha256& Reset();

private:
    EVP_MD_CTX* ctx;
};

uint256 DoubleSha256Bytes(const unsigned char* data, size_t len);
uint256 DoubleSha256Bytes(const unsigned char* data1, size_t len1, const unsigned char* data2,
                          size_t len2);
uint160 Sha256Ripemd160Bytes(const unsigned char* data, size_t len);

namespace hash_detail {
// The bytes of a contiguous range given by two iterators or pointers; an empty range is valid.
template <typename T>
inline const unsigned char* RangeBytes(const T pbegin, const T pend)
{
    return pbegin == pend ? nullptr : reinterpret_cast<const unsigned char*>(&pbegin[0]);
}
template <typename T>
inline size_t RangeSize(const T pbegin, const T pend)
{
    return (pend - pbegin) * sizeof(pbegin[0]);
}
}  // namespace hash_detail

// SHA-256 of the SHA-256 digest of the range; the digest's byte i is the value's byte i.
template <typename T>
uint256 DoubleSha256(const T pbegin, const T pend)
{
    return DoubleSha256Bytes(hash_detail::RangeBytes(pbegin, pend),
                             hash_detail::RangeSize(pbegin, pend));
}

// The same over the concatenation of two ranges.
template <typename T1, typename T2>
uint256 DoubleSha256(const T1 p1begin, const T1 p1end, const T2 p2begin, const T2 p2end)
{
    return DoubleSha256Bytes(
        hash_detail::RangeBytes(p1begin, p1end), hash_detail::RangeSize(p1begin, p1end),
        hash_detail::RangeBytes(p2begin, p2end), hash_detail::RangeSize(p2begin, p2end));
}

// RIPEMD-160 of the SHA-256 digest of the range.
template <typename T>
uint160 Sha256Ripemd160(const T pbegin, const T pend)
{
    return Sha256Ripemd160Bytes(hash_detail::RangeBytes(pbegin, pend),
                                hash_detail::RangeSize(pbegin, pend));
}

template <typename A>
uint256 DoubleSha256(const std::vector<unsigned char, A>& vch)
{
    return DoubleSha256Bytes(vch.data(), vch.size());
}
template <typename A>
uint160 Sha256Ripemd160(const std::vector<unsigned char, A>& vch)
{
    return Sha256Ripemd160Bytes(vch.data(), vch.size());
}
