// Private keys: generation, the DER private-key form, signing and the key-pair check.
#include "key/key.h"

#include "crypto/sha256.h"
#include "key/ecc.h"
#include "util/random.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cassert>
#include <cstring>

namespace {

// The SEC 1 ECPrivateKey structure with explicit secp256k1 parameters (SEC 2) and a compressed
// public key: the part before the secret, then the part between the secret and the public key.
const unsigned char DER_BEGIN[] = {0x30, 0x81, 0xD3, 0x02, 0x01, 0x01, 0x04, 0x20};
const unsigned char DER_MIDDLE[] = {
    0xA0, 0x81, 0x85, 0x30, 0x81, 0x82, 0x02, 0x01, 0x01, 0x30, 0x2C, 0x06, 0x07, 0x2A, 0x86, 0x48,
    0xCE, 0x3D, 0x01, 0x01, 0x02, 0x21, 0x00,
    // field prime p
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F,
    // a = 0, b = 7
    0x30, 0x06, 0x04, 0x01, 0x00, 0x04, 0x01, 0x07,
    // base point G, compressed
    0x04, 0x21, 0x02, 0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE,
    0x87, 0x0B, 0x07, 0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16,
    0xF8, 0x17, 0x98,
    // group order n
    0x02, 0x21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0,
    0x36, 0x41, 0x41,
    // cofactor 1, then the public key's tag and bit string header
    0x02, 0x01, 0x01, 0xA1, 0x24, 0x03, 0x22, 0x00};

// With the 141 bytes of DER_MIDDLE this is 8 + 32 + 141 + 33 = 214. The length bytes inside both
// arrays are fixed for these sizes too: 0xD3 is 211, the 214 bytes less the three of the outer tag
// and length.
static_assert(sizeof(DER_BEGIN) + 32 + sizeof(DER_MIDDLE) + 33 ==
                  CSecretKey::COMPRESSED_PRIVATE_KEY_SIZE,
              "DER private key layout");

// The form around the secret and its compressed public key.
CPrivKey AssembleDerPrivateKey(const unsigned char* secret, const unsigned char* pubkey33)
{
    // The secret lands at offset 8, DER_MIDDLE at 40 and the public key at 181.
    CPrivKey der(CSecretKey::COMPRESSED_PRIVATE_KEY_SIZE);
    unsigned char* p = der.data();
    std::memcpy(p, DER_BEGIN, sizeof(DER_BEGIN));
    p += sizeof(DER_BEGIN);
    std::memcpy(p, secret, 32);
    p += 32;
    std::memcpy(p, DER_MIDDLE, sizeof(DER_MIDDLE));
    p += sizeof(DER_MIDDLE);
    std::memcpy(p, pubkey33, CPubKey::COMPRESSED_PUBLIC_KEY_SIZE);
    return der;
}

// Derives the public key with a curve multiplication; the GetPrivKey overload that is given a
// public key goes straight to the assembly instead. The secret must be in range, or the assert
// stops the process.
CPrivKey ExportDerPrivateKey(const unsigned char* secret)
{
    secp256k1_pubkey pubkey;
    int ret = secp256k1_ec_pubkey_create(secp256k1_context_sign, &pubkey, secret);
    assert(ret);
    unsigned char pub[CPubKey::COMPRESSED_PUBLIC_KEY_SIZE];
    size_t publen = sizeof(pub);
    secp256k1_ec_pubkey_serialize(secp256k1_context_sign, pub, &publen, &pubkey,
                                  SECP256K1_EC_COMPRESSED);
    return AssembleDerPrivateKey(secret, pub);
}

// Takes only the secret; what follows it (curve parameters, public key) is not read, so both
// the 214-byte and the 279-byte layouts import.
bool ImportDerPrivateKey(unsigned char* out32, const unsigned char* der, size_t derlen)
{
    // Cleared first, so that every early return leaves zeros and a secret shorter than 32 bytes is
    // already padded in front.
    std::memset(out32, 0, 32);
    size_t pos = 0;
    // pos never passes derlen, so the unsigned subtraction cannot wrap, and the count is tested
    // before the byte is read.
    if (derlen - pos < 1 || der[pos] != 0x30)
        return false;
    pos++;
    // Only the long form of the length is accepted. The 214-byte layout has one length byte (0x81
    // 0xD3), the 279-byte layout two (0x82 0x01 0x13, that is 275).
    if (derlen - pos < 1 || (der[pos] & 0x80) == 0)
        return false;
    const size_t lenbytes = der[pos] & 0x7F;
    pos++;
    if (lenbytes < 1 || lenbytes > 2 || derlen - pos < lenbytes)
        return false;
    size_t seqlen = 0;
    for (size_t i = 0; i < lenbytes; i++)
        seqlen = (seqlen << 8) | der[pos + i];
    pos += lenbytes;
    // The sequence may claim less than what remains, never more; surplus bytes are tolerated.
    if (seqlen > derlen - pos)
        return false;
    if (derlen - pos < 3 || der[pos] != 0x02 || der[pos + 1] != 0x01 || der[pos + 2] != 0x01)
        return false;
    pos += 3;
    if (derlen - pos < 2 || der[pos] != 0x04)
        return false;
    // Read as a single byte: a long-form length here is at least 0x80 and so fails the limit of 32
    // below.
    const size_t oslen = der[pos + 1];
    pos += 2;
    if (oslen > 32 || derlen - pos < oslen)
        return false;
    // Right-aligned as a big-endian number: a 30-byte secret starts at out32 + 2 behind two zero
    // bytes. An empty one leaves zero, which the range check refuses.
    std::memcpy(out32 + (32 - oslen), der + pos, oslen);
    if (!secp256k1_ec_seckey_verify(secp256k1_context_sign, out32)) {
        std::memset(out32, 0, 32);
        return false;
    }
    return true;
}

}  // namespace

bool CSecretKey::IsValidSecret(const unsigned char* vchSecret)
{
    return secp256k1_ec_seckey_verify(secp256k1_context_sign, vchSecret) == 1;
}

void CSecretKey::GenerateNew(bool fCompressedIn)
{
    RandAddSeed();
    // Draws again in the rare case of zero or a value at or above the group order. fValid is set
    // only after the loop has accepted a secret.
    do {
        GetSecretRandBytes(vch, sizeof(vch));
    } while (!IsValidSecret(vch));
    fValid = true;
    fCompressedPubKey = fCompressedIn;
}

CPubKey CSecretKey::GetPubKey() const
{
    assert(fValid);
    secp256k1_pubkey pubkey;
    int ret = secp256k1_ec_pubkey_create(secp256k1_context_sign, &pubkey, vch);
    assert(ret);
    unsigned char pub[CPubKey::PUBLIC_KEY_SIZE];
    // Goes in as the buffer's capacity and comes back as the bytes written, 33 or 65.
    size_t clen = sizeof(pub);
    secp256k1_ec_pubkey_serialize(
        secp256k1_context_sign, pub, &clen, &pubkey,
        fCompressedPubKey ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    // CPubKey keeps the bytes only if their count fits the header byte, so the asserts below
    // confirm that the serialized form was accepted.
    CPubKey result(pub, pub + clen);
    assert(result.size() == clen);
    assert(result.IsValid());
    return result;
}

CPrivKey CSecretKey::GetPrivKey() const
{
    assert(fValid);
    return ExportDerPrivateKey(vch);
}

CPrivKey CSecretKey::GetPrivKey(const CPubKey& pubkey) const
{
    assert(fValid);
    assert(pubkey.IsValid());
    // The compressed form is the x coordinate behind the parity of y: no curve work.
    unsigned char pub[CPubKey::COMPRESSED_PUBLIC_KEY_SIZE];
    if (pubkey.IsCompressed()) {
        std::memcpy(pub, pubkey.begin(), sizeof(pub));
    } else {
        // The last of the 65 bytes is the lowest byte of y: one ending in 0xB8 is even and gives
        // 0x02, an odd one 0x03. x sits in bytes 1 to 32 of both forms.
        pub[0] = (pubkey.begin()[CPubKey::PUBLIC_KEY_SIZE - 1] & 1) ? 0x03 : 0x02;
        std::memcpy(pub + 1, pubkey.begin() + 1, sizeof(pub) - 1);
    }
    return AssembleDerPrivateKey(vch, pub);
}

bool CSecretKey::SetPrivKey(const CPrivKey& privkey, bool fCompressedIn)
{
    // A failed import zeroes the secret, so the key may no longer claim to be valid.
    if (!ImportDerPrivateKey(vch, privkey.data(), privkey.size())) {
        fValid = false;
        return false;
    }
    fValid = true;
    fCompressedPubKey = fCompressedIn;
    return true;
}

bool CSecretKey::LoadPrivKey(const CPrivKey& privkey, const CPubKey& pubkey, bool fSkipCheck)
{
    if (!ImportDerPrivateKey(vch, privkey.data(), privkey.size())) {
        fValid = false;
        return false;
    }
    // Both flags must be set before MatchesPubKey, which compares the compressed flag and signs
    // only with a valid key. When that check returns false, the imported secret and the flags stay
    // set, unlike after a failed import.
    fCompressedPubKey = pubkey.IsCompressed();
    fValid = true;
    if (fSkipCheck)
        return true;
    return MatchesPubKey(pubkey);
}

bool CSecretKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig,
                      uint32_t nExtraEntropy) const
{
    if (!fValid)
        return false;
    // The longest DER signature is 2 + 35 + 35 = 72 bytes; the vector is cut to the real length
    // after serialization.
    vchSig.resize(CPubKey::SIGNATURE_SIZE);
    size_t nSigLen = CPubKey::SIGNATURE_SIZE;
    unsigned char extra_entropy[32] = {0};
    // Lowest byte first: 0x0102 gives 02 01 followed by zeros.
    extra_entropy[0] = nExtraEntropy & 0xFF;
    extra_entropy[1] = (nExtraEntropy >> 8) & 0xFF;
    extra_entropy[2] = (nExtraEntropy >> 16) & 0xFF;
    extra_entropy[3] = (nExtraEntropy >> 24) & 0xFF;
    secp256k1_ecdsa_signature sig;
    // Zero passes a null pointer rather than 32 zero bytes, which would be mixed into the nonce
    // and change the signature.
    int ret = secp256k1_ecdsa_sign(secp256k1_context_sign, &sig, hash.begin(), vch,
                                   secp256k1_nonce_function_rfc6979,
                                   nExtraEntropy ? extra_entropy : nullptr);
    assert(ret);
    secp256k1_ecdsa_signature_serialize_der(secp256k1_context_sign, vchSig.data(), &nSigLen, &sig);
    vchSig.resize(nSigLen);
    return true;
}

bool CSecretKey::SignRecoverable(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid)
        return false;
    vchSig.resize(CPubKey::COMPACT_SIGNATURE_SIZE);
    int rec = -1;
    secp256k1_ecdsa_recoverable_signature sig;
    int ret = secp256k1_ecdsa_sign_recoverable(secp256k1_context_sign, &sig, hash.begin(), vch,
                                               secp256k1_nonce_function_rfc6979, nullptr);
    assert(ret);
    secp256k1_ecdsa_recoverable_signature_serialize_compact(secp256k1_context_sign, &vchSig[1],
                                                            &rec, &sig);
    assert(rec != -1);
    // Recovery id 1 gives 32 for a compressed key and 28 otherwise. RecoverFromSignature undoes
    // it: 32 - 27 = 5, whose low two bits are the id 1 and whose bit 4 means compressed.
    vchSig[0] = 27 + rec + (fCompressedPubKey ? 4 : 0);
    return true;
}

bool CSecretKey::MatchesPubKey(const CPubKey& pubkey) const
{
    // The same point in the other encoding does not match, and no signing is done for it.
    if (pubkey.IsCompressed() != fCompressedPubKey)
        return false;
    // The message only has to be one the key has not signed before; it is no secret.
    unsigned char rnd[8];
    (void)GetRandBytes(rnd, sizeof(rnd));
    static const char strVerification[] = "Tavrin key verification\n";
    const unsigned char* text = reinterpret_cast<const unsigned char*>(strVerification);
    uint256 hash;
    CSha256Engine engine;
    // Hashes the 24 text bytes, without the terminating zero, and the 8 random ones; the next line
    // hashes that digest again.
    engine.Update(text, sizeof(strVerification) - 1).Update(rnd, sizeof(rnd)).Finish(hash.begin());
    engine.Reset().Update(hash.begin(), CSha256Engine::OUTPUT_SIZE).Finish(hash.begin());
    std::vector<unsigned char> vchSig;
    // An invalid key leaves the signature empty, which Verify refuses, so the answer is false.
    if (fValid)
        (void)Sign(hash, vchSig);
    return pubkey.Verify(hash, vchSig);
}
