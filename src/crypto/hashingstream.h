// CHashingStream: a serialization stream into a running SHA-256, for the double SHA-256 of an
// object's bytes without holding them. No lock: a stream belongs to one thread at a time.
#pragma once

#include <cstddef>

#include "crypto/sha256.h"
#include "util/serialize.h"
#include "util/uint256.h"

// Feeds everything written straight into SHA-256, with no buffer; GetHash gives the double
// SHA-256 of it. Used for one object: written, then asked once.
class CHashingStream
{
public:
    CHashingStream(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}
    ~CHashingStream();

    [[nodiscard]] int GetType() const { return nType; }
    [[nodiscard]] int GetVersion() const { return nVersion; }

    void write(const char* pch, size_t n)
    {
        ctx.Update(reinterpret_cast<const unsigned char*>(pch), n);
    }

    template <typename T>
    CHashingStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }

    // SHA-256 of the 32-byte SHA-256 digest of everything written.
    [[nodiscard]] uint256 GetHash();

private:
    CSha256Engine ctx;
    int nType;
    int nVersion;
};
