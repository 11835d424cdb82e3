/*
 * Encrypts and decrypts byte strings with AES-256-CBC through OpenSSL. Both cipher classes hold a
 * key and IV in locked memory and pass them to AesCbcInto, which sizes the output and calls
 * AesCbcPass for the work. A flag in each object records whether a key is loaded, and Encrypt and
 * Decrypt refuse to run before that. The two master-key functions wrap one such object, made for
 * the call and destroyed on return.
 */
#include "key/crypter.h"

#include "util/cleanse.h"

#include <climits>
#include <cstring>

#include <openssl/evp.h>

namespace {

// Padding adds 1 to 16 bytes, so this is also the most that a ciphertext can exceed its plaintext.
constexpr size_t AES_BLOCK_SIZE = 16;

// One AES-256-CBC pass with PKCS#7 padding (checked when decrypting) over len bytes. out must
// have room for len + AES_BLOCK_SIZE bytes. Gives the count written, or -1 when a step fails.
int AesCbcPass(bool fEncrypt, const unsigned char* key, const unsigned char* iv,
               const unsigned char* in, size_t len, unsigned char* out)
{
    // OpenSSL counts in int. Subtracting on the right keeps len plus one block within int without
    // the test itself overflowing.
    if (len > size_t(INT_MAX) - AES_BLOCK_SIZE)
        return -1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return -1;
    int nUpdate = 0;
    int nFinal = 0;
    bool fOk = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, fEncrypt ? 1 : 0) == 1;
    // Empty input skips the update, as its pointer may be null. Encrypting nothing still gives one
    // 16-byte padding block, while decrypting nothing fails in the final step.
    if (fOk && len > 0)
        fOk = EVP_CipherUpdate(ctx, out, &nUpdate, in, static_cast<int>(len)) == 1;
    // Writes or checks the padding, right after the bytes already produced. Encrypting 32 bytes
    // gives 32 here and 16 more from this step, 48 in all.
    if (fOk)
        fOk = EVP_CipherFinal_ex(ctx, out + nUpdate, &nFinal) == 1;
    // Freeing wipes the expanded key schedule held by the context.
    EVP_CIPHER_CTX_free(ctx);
    return fOk ? nUpdate + nFinal : -1;
}

// A template so that output can go to a plain vector or a SecureByteVector. The input must not lie
// inside out, which is overwritten before the cipher runs. After false, the contents of out mean
// nothing.
template <typename Vector>
bool AesCbcInto(bool fEncrypt, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, size_t len, Vector& out)
{
    out.assign(len + AES_BLOCK_SIZE, 0);
    const int nWritten = AesCbcPass(fEncrypt, key, iv, in, len, out.data());
    if (nWritten < 0)
        return false;
    // Only ever shrinks, to the count really written.
    out.resize(nWritten);
    return true;
}

}  // namespace

CKeyCrypter::CKeyCrypter() : fKeyed(false)
{
    // Locked before any key bytes arrive. The arrays are not filled here, so fKeyed alone tells
    // whether they hold a key.
    LockObjectMemory(chCipherKey);
    LockObjectMemory(chCipherIv);
}

CKeyCrypter::~CKeyCrypter()
{
    // Wipes each array before its pages are released.
    UnlockObjectMemory(chCipherKey);
    UnlockObjectMemory(chCipherIv);
    fKeyed = false;
}

bool CKeyCrypter::DeriveKeyFromPassphrase(const SecretString& strKeyData,
                                          const std::vector<unsigned char>& chSalt,
                                          uint32_t nRounds, uint32_t nDerivationMethod)
{
    // EVP_BytesToKey reads exactly 8 salt bytes and is told no length, so the size must be checked
    // first. A key loaded earlier stays in use after this return.
    if (nRounds < 1 || chSalt.size() != SALT_SIZE)
        return false;

    int nKeyLength = 0;
    // An unknown method leaves nKeyLength at 0 and so ends in the wiping branch below.
    if (nDerivationMethod == CMasterKey::DERIVE_METHOD_SHA512) {
        // Returns the key length, 32, on success. It fills the whole key but just the first 16
        // bytes of chCipherIv, the part that CBC uses.
        nKeyLength = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), chSalt.data(),
                                    reinterpret_cast<const unsigned char*>(strKeyData.data()),
                                    static_cast<int>(strKeyData.size()), static_cast<int>(nRounds),
                                    chCipherKey, chCipherIv);
    }
    if (nKeyLength != static_cast<int>(KEY_SIZE)) {
        CleanseMemory(chCipherKey, sizeof(chCipherKey));
        CleanseMemory(chCipherIv, sizeof(chCipherIv));
        // A wiped key must not stay usable: encrypting under all zeros would pass as success.
        fKeyed = false;
        return false;
    }
    fKeyed = true;
    return true;
}

bool CKeyCrypter::SetKey(const SecureByteVector& chNewKey,
                         const std::vector<unsigned char>& chNewIV)
{
    // Both sizes are checked before either copy, so a refusal cannot leave a new key beside an old
    // IV.
    if (chNewKey.size() != KEY_SIZE || chNewIV.size() != KEY_SIZE)
        return false;
    std::memcpy(chCipherKey, chNewKey.data(), KEY_SIZE);
    std::memcpy(chCipherIv, chNewIV.data(), KEY_SIZE);
    fKeyed = true;
    return true;
}

bool CKeyCrypter::Encrypt(const SecureByteVector& vchPlaintext,
                          std::vector<unsigned char>& vchCiphertext) const
{
    if (!fKeyed)
        return false;
    return AesCbcInto(true, chCipherKey, chCipherIv, vchPlaintext.data(), vchPlaintext.size(),
                      vchCiphertext);
}

// True means that the padding was well formed, which alone does not prove that the key was the
// right one.
bool CKeyCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext,
                          SecureByteVector& vchPlaintext) const
{
    if (!fKeyed)
        return false;
    return AesCbcInto(false, chCipherKey, chCipherIv, vchCiphertext.data(), vchCiphertext.size(),
                      vchPlaintext);
}

bool EncryptSecretWithMasterKey(const SecureByteVector& vMasterKey,
                                const SecureByteVector& vchPlaintext, const uint256& nIV,
                                std::vector<unsigned char>& vchCiphertext)
{
    CKeyCrypter cKeyCrypter;
    // A uint256 gives 32 bytes, the IV size that SetKey insists on.
    const std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Encrypt(vchPlaintext, vchCiphertext);
}

// Needs the same nIV that was used to encrypt, because CBC mixes it into the first block.
bool DecryptSecretWithMasterKey(const SecureByteVector& vMasterKey,
                                const std::vector<unsigned char>& vchCiphertext, const uint256& nIV,
                                SecureByteVector& vchPlaintext)
{
    CKeyCrypter cKeyCrypter;
    const std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Decrypt(vchCiphertext, vchPlaintext);
}

CNarrationCrypter::CNarrationCrypter() : fKeyed(false)
{
    LockObjectMemory(chCipherKey);
    LockObjectMemory(chCipherIv);
}

CNarrationCrypter::~CNarrationCrypter()
{
    UnlockObjectMemory(chCipherKey);
    UnlockObjectMemory(chCipherIv);
    fKeyed = false;
}

// The pointers carry no lengths, so the caller must supply at least 32 and 16 readable bytes.
bool CNarrationCrypter::SetKey(const unsigned char* chNewKey, const unsigned char* chNewIV)
{
    std::memcpy(chCipherKey, chNewKey, KEY_SIZE);
    std::memcpy(chCipherIv, chNewIV, IV_SIZE);
    fKeyed = true;
    return true;
}

bool CNarrationCrypter::Encrypt(const unsigned char* chPlaintext, uint32_t nPlain,
                                std::vector<unsigned char>& vchCiphertext) const
{
    if (!fKeyed)
        return false;
    return AesCbcInto(true, chCipherKey, chCipherIv, chPlaintext, nPlain, vchCiphertext);
}

// A count that is not a multiple of 16 fails in the cipher's final step.
bool CNarrationCrypter::Decrypt(const unsigned char* chCiphertext, uint32_t nCipher,
                                std::vector<unsigned char>& vchPlaintext) const
{
    if (!fKeyed)
        return false;
    return AesCbcInto(false, chCipherKey, chCipherIv, chCiphertext, nCipher, vchPlaintext);
}
