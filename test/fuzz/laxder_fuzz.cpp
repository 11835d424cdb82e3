// The lax DER reader against the library's strict one. Every signature the strict reader takes
// the lax one takes too, with the same R and S where both are in range; whatever the lax one takes
// writes back through the library as a strict encoding that both read to the same value again.
#include <cstdint>
#include <cstring>

#include <secp256k1.h>

#include "fuzz_check.h"
#include "key/laxder.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const secp256k1_context* ctx = secp256k1_context_static;
    secp256k1_ecdsa_signature lax;
    secp256k1_ecdsa_signature strict;
    const bool fLax = ParseDerSignatureLax(ctx, &lax, data, size);
    const bool fStrict = secp256k1_ecdsa_signature_parse_der(ctx, &strict, data, size) == 1;
    unsigned char laxCompact[64];
    unsigned char strictCompact[64];
    if (fStrict) {
        FUZZ_CHECK(fLax);
        secp256k1_ecdsa_signature_serialize_compact(ctx, laxCompact, &lax);
        secp256k1_ecdsa_signature_serialize_compact(ctx, strictCompact, &strict);
        // The strict reader zeroes only the part that is negative or out of range, the lax one
        // the whole signature or nothing (it reads a negative part as unsigned): neither of those
        // can verify, so the two agree where the strict one read both parts.
        static const unsigned char zero[32] = {};
        if (std::memcmp(strictCompact, zero, 32) != 0 &&
            std::memcmp(strictCompact + 32, zero, 32) != 0)
            FUZZ_CHECK(std::memcmp(laxCompact, strictCompact, 64) == 0);
    }
    if (fLax) {
        unsigned char der[72];
        size_t nDer = sizeof(der);
        FUZZ_CHECK(secp256k1_ecdsa_signature_serialize_der(ctx, der, &nDer, &lax));
        secp256k1_ecdsa_signature again;
        FUZZ_CHECK(secp256k1_ecdsa_signature_parse_der(ctx, &again, der, nDer));
        secp256k1_ecdsa_signature_serialize_compact(ctx, laxCompact, &lax);
        secp256k1_ecdsa_signature_serialize_compact(ctx, strictCompact, &again);
        FUZZ_CHECK(std::memcmp(laxCompact, strictCompact, 64) == 0);
        FUZZ_CHECK(ParseDerSignatureLax(ctx, &again, der, nDer));
        secp256k1_ecdsa_signature_serialize_compact(ctx, strictCompact, &again);
        FUZZ_CHECK(std::memcmp(laxCompact, strictCompact, 64) == 0);
    }
    return 0;
}
