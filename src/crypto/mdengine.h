// The shared frame of the own hash engines: a chaining state, a 64-byte block buffer and the byte
// count, with the standard padding and length. A plain value for one computation; no shared state.
#pragma once

#include "crypto/common.h"

#include <cstddef>
#include <cstdint>

// Derived supplies Initialize(state) and Compress(state, 64-byte block).
template <typename Derived, int WORDS, bool BIG_ENDIAN_WORDS>
class CMdEngine
{
public:
    static constexpr size_t OUTPUT_SIZE = WORDS * 4;

    CMdEngine() : bytes(0) { Derived::Initialize(s); }

    Derived& Update(const unsigned char* data, size_t len)
    {
        crypto_detail::UpdateBlocks(buf, bytes, data, len, [this](const unsigned char* block) {
            Derived::Compress(s, block);
        });
        return static_cast<Derived&>(*this);
    }

    // Writes the digest; the engine must be Reset before it hashes another message.
    void Finish(unsigned char hash[OUTPUT_SIZE])
    {
        unsigned char pad[72];
        Update(pad, crypto_detail::MakePadding(pad, bytes, BIG_ENDIAN_WORDS));
        for (int i = 0; i < WORDS; i++) {
            if (BIG_ENDIAN_WORDS) {
                crypto_detail::WriteBE32(hash + 4 * i, s[i]);
            } else {
                crypto_detail::WriteLE32(hash + 4 * i, s[i]);
            }
        }
    }

    Derived& Reset()
    {
        bytes = 0;
        Derived::Initialize(s);
        return static_cast<Derived&>(*this);
    }

private:
    uint32_t s[WORDS];
    unsigned char buf[64];
    uint64_t bytes;
};
