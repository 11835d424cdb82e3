// Public keys from arbitrary bytes: the stored form read from a stream, and the point checks,
// verification, low-S test and recovery. The first byte picks which. Each answer is held against
// what the curve library itself says about the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "fuzz_check.h"
#include "key/ecc.h"
#include "key/laxder.h"
#include "key/pubkey.h"
#include "util/streams.h"
#include "util/uint256.h"

namespace {

// Reads a key at stream version 0 and expects the writer to give back exactly the bytes taken. A
// failed read or a key that is not valid ends the check early, since the byte equality is claimed
// for valid keys only.
void ReadStored(const uint8_t* data, size_t size)
{
    CPubKey key;
    std::vector<unsigned char> out;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, SerTypeDisk, 0, key, out, nConsumed) || !key.IsValid())
        return;
    FUZZ_CHECK(out.size() == nConsumed && std::equal(out.begin(), out.end(), data));
    FUZZ_CHECK(key.GetSerializeSize() == nConsumed);
}

// Key bytes, hash and signature: [key length][key][32 hash bytes][signature].
void Check(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    // The remainder runs from 0 to 66, so the empty key, both real lengths and their neighbours
    // all occur: a length byte of 100 gives 33.
    const size_t nKeyLen = data[0] % 67;
    // Key and hash must be whole; the signature takes what is left and may be empty.
    if (size < 1 + nKeyLen + 32)
        return;
    const uint8_t* pKey = data + 1;
    uint256 hash;
    std::memcpy(hash.begin(), pKey + nKeyLen, 32);
    const std::vector<unsigned char> vchSig(pKey + nKeyLen + 32, data + size);

    const CPubKey key(pKey, pKey + nKeyLen);
    // Validity says nothing about the point: a valid key may still be off the curve, which is
    // compared separately below.
    FUZZ_CHECK(key.IsValid() ==
               (nKeyLen > 0 && (nKeyLen == 33 || nKeyLen == 65) && key.size() == nKeyLen));
    if (key.IsValid())
        FUZZ_CHECK(std::memcmp(key.begin(), pKey, nKeyLen) == 0);

    secp256k1_pubkey parsed;
    const bool fLibOnCurve =
        nKeyLen > 0 && secp256k1_ec_pubkey_parse(secp256k1_context_verify, &parsed, pKey, nKeyLen);
    FUZZ_CHECK(key.IsOnCurve() == (key.IsValid() && fLibOnCurve));

    secp256k1_ecdsa_signature sig;
    const bool fLax =
        ParseDerSignatureLax(secp256k1_context_verify, &sig, vchSig.data(), vchSig.size());
    const bool fVerified = key.Verify(hash, vchSig);
    if (fVerified) {
        FUZZ_CHECK(fLax && key.IsOnCurve());
        secp256k1_ecdsa_signature normal;
        // The library's verify rejects a high S, so the signature is normalised first; without
        // this a high-S signature that the key accepts would fail the check.
        secp256k1_ecdsa_signature_normalize(secp256k1_context_verify, &normal, &sig);
        FUZZ_CHECK(
            secp256k1_ecdsa_verify(secp256k1_context_verify, &normal, hash.begin(), &parsed) == 1);
    }
    if (fLax) {
        secp256k1_ecdsa_signature normal;
        const bool fWasHigh =
            secp256k1_ecdsa_signature_normalize(secp256k1_context_verify, &normal, &sig);
        FUZZ_CHECK(CPubKey::HasLowS(vchSig) == !fWasHigh);
    } else {
        FUZZ_CHECK(!CPubKey::HasLowS(vchSig));
    }

    // Works on a copy, so the original is there to compare with: a failed decompression must leave
    // the key unchanged.
    CPubKey decompressed = key;
    if (decompressed.Decompress()) {
        FUZZ_CHECK(key.IsOnCurve());
        FUZZ_CHECK(decompressed.size() == 65 && decompressed[0] == 4 && decompressed.IsOnCurve());
        FUZZ_CHECK(decompressed.Verify(hash, vchSig) == fVerified);
    } else {
        FUZZ_CHECK(!key.IsOnCurve() && decompressed == key);
    }

    CPubKey recovered;
    if (recovered.RecoverFromSignature(hash, vchSig)) {
        FUZZ_CHECK(vchSig.size() == 65 && recovered.IsOnCurve());
        // The header byte is 27 plus the recovery id, plus 4 for a compressed key: 31 - 27 = 4
        // means compressed with id 0, and 28 - 27 = 1 uncompressed with id 1.
        FUZZ_CHECK(recovered.IsCompressed() == (((vchSig[0] - 27) & 4) != 0));
        // The recovered key must verify the same (R, S) as an ordinary signature.
        secp256k1_ecdsa_recoverable_signature rsig;
        // The mask keeps the id within 0 to 3, the range the parser demands, whatever the header
        // byte; R and S start after that byte.
        FUZZ_CHECK(secp256k1_ecdsa_recoverable_signature_parse_compact(
            secp256k1_context_verify, &rsig, &vchSig[1], (vchSig[0] - 27) & 3));
        secp256k1_ecdsa_signature plain;
        secp256k1_ecdsa_recoverable_signature_convert(secp256k1_context_verify, &plain, &rsig);
        secp256k1_ecdsa_signature_normalize(secp256k1_context_verify, &plain, &plain);
        secp256k1_pubkey pub;
        FUZZ_CHECK(secp256k1_ec_pubkey_parse(secp256k1_context_verify, &pub, recovered.begin(),
                                             recovered.size()));
        FUZZ_CHECK(secp256k1_ecdsa_verify(secp256k1_context_verify, &plain, hash.begin(), &pub));
    }
}

}  // namespace

// Static, so the handle outlives the set-up and lasts for every input.
FUZZ_SETUP(static VerifyContextHandle verifyContext)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        ReadStored(data + 1, size - 1);
    else
        Check(data + 1, size - 1);
    return 0;
}
