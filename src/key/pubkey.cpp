// Public keys: key ids, verification, recovery and point checks.
#include "key/pubkey.h"

#include "crypto/hash.h"
#include "key/ecc.h"
#include "key/laxder.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

CKeyID CPubKey::GetKeyId() const
{
    return CKeyID(Sha256Ripemd160(begin(), end()));
}

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid())
        return false;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(secp256k1_context_verify, &pubkey, vch, size()))
        return false;
    if (vchSig.empty())
        return false;
    secp256k1_ecdsa_signature sig;
    if (!ParseDerSignatureLax(secp256k1_context_verify, &sig, vchSig.data(), vchSig.size()))
        return false;
    // The library verifies only lower-half S; signatures with upper-half S are still valid here.
    secp256k1_ecdsa_signature_normalize(secp256k1_context_verify, &sig, &sig);
    return secp256k1_ecdsa_verify(secp256k1_context_verify, &sig, hash.begin(), &pubkey) == 1;
}

bool CPubKey::HasLowS(const std::vector<unsigned char>& vchSig)
{
    // Parsing and normalising need no tables, so the library's static context serves: the
    // canonical-encoding checks of scripts run whether or not a verifying context was started.
    secp256k1_ecdsa_signature sig;
    if (!ParseDerSignatureLax(secp256k1_context_static, &sig, vchSig.data(), vchSig.size()))
        return false;
    return !secp256k1_ecdsa_signature_normalize(secp256k1_context_static, nullptr, &sig);
}

bool CPubKey::RecoverFromSignature(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != COMPACT_SIGNATURE_SIZE)
        return false;
    const int header = (int)vchSig[0] - 27;
    const int recid = header & 3;
    const bool fComp = (header & 4) != 0;
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(secp256k1_context_verify, &sig,
                                                             &vchSig[1], recid))
        return false;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ecdsa_recover(secp256k1_context_verify, &pubkey, &sig, hash.begin()))
        return false;
    unsigned char pub[PUBLIC_KEY_SIZE];
    size_t publen = PUBLIC_KEY_SIZE;
    secp256k1_ec_pubkey_serialize(secp256k1_context_verify, pub, &publen, &pubkey,
                                  fComp ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::IsOnCurve() const
{
    if (!IsValid())
        return false;
    // Parsing needs no tables, so the static context serves: built-in keys are checked by
    // static initialisers, before start-up creates the verifying context.
    secp256k1_pubkey pubkey;
    return secp256k1_ec_pubkey_parse(secp256k1_context_static, &pubkey, vch, size()) == 1;
}

bool CPubKey::Decompress()
{
    if (!IsValid())
        return false;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(secp256k1_context_verify, &pubkey, vch, size()))
        return false;
    unsigned char pub[PUBLIC_KEY_SIZE];
    size_t publen = PUBLIC_KEY_SIZE;
    secp256k1_ec_pubkey_serialize(secp256k1_context_verify, pub, &publen, &pubkey,
                                  SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}
