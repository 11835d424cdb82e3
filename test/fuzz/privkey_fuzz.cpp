// The DER private-key reader on arbitrary bytes, as a wallet file hands it over. A key it takes
// exports to the standard form, which imports to the same secret, and signs what its public key
// verifies.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/hash.h"
#include "fuzz_check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "util/uint256.h"

FUZZ_SETUP(StartKeySigningContext(); static VerifyContextHandle verifyContext)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool fCompressed = data[0] & 1;
    const CPrivKey der(data + 1, data + size);
    CSecretKey key;
    if (!key.SetPrivKey(der, fCompressed)) {
        FUZZ_CHECK(!key.IsValid());
        return 0;
    }
    FUZZ_CHECK(key.IsValid() && key.IsCompressed() == fCompressed);
    FUZZ_CHECK(CSecretKey::IsValidSecret(key.begin()));

    const CPrivKey exported = key.GetPrivKey();
    FUZZ_CHECK(exported.size() == CSecretKey::COMPRESSED_PRIVATE_KEY_SIZE);
    CSecretKey again;
    FUZZ_CHECK(again.SetPrivKey(exported, fCompressed));
    FUZZ_CHECK(std::equal(key.begin(), key.end(), again.begin()));

    const CPubKey pubkey = key.GetPubKey();
    FUZZ_CHECK(pubkey.IsOnCurve() && pubkey.IsCompressed() == fCompressed);
    CSecretKey loaded;
    FUZZ_CHECK(loaded.LoadPrivKey(der, pubkey, false));

    const uint256 hash = DoubleSha256Bytes(data, size);
    std::vector<unsigned char> vchSig;
    FUZZ_CHECK(key.Sign(hash, vchSig) && pubkey.Verify(hash, vchSig));
    FUZZ_CHECK(CPubKey::HasLowS(vchSig));
    std::vector<unsigned char> vchCompact;
    CPubKey recovered;
    FUZZ_CHECK(key.SignRecoverable(hash, vchCompact) &&
               recovered.RecoverFromSignature(hash, vchCompact) && recovered == pubkey);
    return 0;
}
