// The ciphers on arbitrary ciphertext: a stealth narration as a peer's transaction carries it,
// an encrypted secret and a master-key record as the wallet file holds them. Whatever decrypts
// encrypts back to the same ciphertext (CBC under a fixed key and IV, PKCS#7 padding); the
// master-key record writes back to the bytes it took. The first byte picks.
#include <cstdint>
#include <vector>

#include "crypto/hash.h"
#include "fuzz_check.h"
#include "key/crypter.h"

namespace {

const unsigned char chKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void Narration(const uint8_t* data, size_t size)
{
    CNarrationCrypter crypter;
    crypter.SetKey(chKey, chKey + 16);
    std::vector<unsigned char> vchPlain;
    if (!crypter.Decrypt(data, static_cast<uint32_t>(size), vchPlain))
        return;
    FUZZ_CHECK(size % 16 == 0 && size > 0 && vchPlain.size() < size);
    std::vector<unsigned char> vchCipher;
    FUZZ_CHECK(crypter.Encrypt(vchPlain.data(), static_cast<uint32_t>(vchPlain.size()), vchCipher));
    FUZZ_CHECK(vchCipher.size() == size && std::equal(vchCipher.begin(), vchCipher.end(), data));
}

void Secret(const uint8_t* data, size_t size)
{
    const SecureByteVector vMasterKey(chKey, chKey + 32);
    const uint256 nIV = DoubleSha256Bytes(chKey, 16);
    const std::vector<unsigned char> vchCipher(data, data + size);
    SecureByteVector vchPlain;
    if (!DecryptSecretWithMasterKey(vMasterKey, vchCipher, nIV, vchPlain))
        return;
    std::vector<unsigned char> vchBack;
    FUZZ_CHECK(EncryptSecretWithMasterKey(vMasterKey, vchPlain, nIV, vchBack));
    FUZZ_CHECK(vchBack == vchCipher);
}

void MasterKey(const uint8_t* data, size_t size)
{
    CMasterKey masterKey;
    size_t nConsumed = 0;
    (void)RoundTrips(data, size, SerTypeDisk, 0, masterKey, nConsumed);
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
        case 0:
            Narration(data + 1, size - 1);
            break;
        case 1:
            Secret(data + 1, size - 1);
            break;
        case 2:
            MasterKey(data + 1, size - 1);
            break;
    }
    return 0;
}
