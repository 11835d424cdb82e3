/*
 * Holds private keys as ciphertext under a master key, and leaves the work to the plain base store
 * until the store is marked encrypted. AddKeyWithPubKey and EncryptAllKeys encrypt a secret and
 * pass it to AddEncryptedKey; LookupKey and Unlock go the other way through DecryptKey. Methods
 * call one another with cs_KeyStore already held, so the lock has to be recursive. fEncrypted
 * picks the path in each method, and an empty vchMasterKey means locked.
 */
#include "script/cryptokeystore.h"

#include "crypto/hash.h"
#include "key/crypter.h"

namespace {

// The IV seed of a key's encryption: SHA-256d of its public key's bytes.
uint256 IvSeedOf(const CPubKey& pubkey)
{
    // The compressed and uncompressed forms of a public key have different bytes and so give
    // different seeds. Encryption and decryption must be given the same form.
    return DoubleSha256(pubkey.begin(), pubkey.end());
}

// Releases the buffer itself: clear() alone would leave the bytes in the kept capacity.
void ForgetSecret(SecureByteVector& v)
{
    SecureByteVector().swap(v);
}

// A stored secret decrypted into a valid key of its public key's compression; false on any
// failure.
bool DecryptKey(const SecureByteVector& vMasterKeyIn, const CPubKey& vchPubKey,
                const std::vector<unsigned char>& vchCryptedSecret, CSecretKey& keyOut)
{
    SecureByteVector vchSecret;
    if (!DecryptSecretWithMasterKey(vMasterKeyIn, vchCryptedSecret, IvSeedOf(vchPubKey), vchSecret))
        return false;
    if (vchSecret.size() != CSecretKey::SECRET_SIZE)
        return false;
    return keyOut.SetSecret(vchSecret.begin(), vchSecret.end(), vchPubKey.IsCompressed());
}

}  // namespace

CCryptoKeyStore::~CCryptoKeyStore()
{
    StatusChanged.disconnect_all_slots();
    LOCK(cs_KeyStore);
    ForgetSecret(vchMasterKey);
    mapEncryptedKeys.clear();
}

bool CCryptoKeyStore::IsLocked() const
{
    if (!IsEncrypted())
        return false;
    // The flag is never cleared, so the store cannot turn plain between the test above and this
    // lock.
    LOCK(cs_KeyStore);
    return vchMasterKey.empty();
}

bool CCryptoKeyStore::SwitchToEncrypted()
{
    LOCK(cs_KeyStore);
    if (fEncrypted)
        return true;
    if (!mapPlainKeys.empty())
        return false;
    fEncrypted = true;
    return true;
}

bool CCryptoKeyStore::EncryptAllKeys(const SecureByteVector& vMasterKeyIn)
{
    LOCK(cs_KeyStore);
    if (!mapEncryptedKeys.empty() || IsEncrypted())
        return false;

    // Set before the loop because AddEncryptedKey calls SwitchToEncrypted, which refuses a store
    // that is not yet marked encrypted while plain keys are present.
    fEncrypted = true;
    for (const auto& entry : mapPlainKeys) {
        const CSecretKey& key = entry.second;
        const CPubKey vchPubKey = key.GetPubKey();
        const SecureByteVector vchSecret(key.begin(), key.end());
        std::vector<unsigned char> vchCryptedSecret;
        if (!EncryptSecretWithMasterKey(vMasterKeyIn, vchSecret, IvSeedOf(vchPubKey),
                                        vchCryptedSecret))
            return false;
        if (!AddEncryptedKey(vchPubKey, vchCryptedSecret))
            return false;
    }
    // The plain keys go only once every one has its encrypted entry, so a failure in the loop
    // loses none of them.
    mapPlainKeys.clear();
    return true;
}

bool CCryptoKeyStore::Unlock(const SecureByteVector& vMasterKeyIn)
{
    {
        LOCK(cs_KeyStore);
        if (!SwitchToEncrypted())
            return false;

        // Placeholders with no secret yet (stealth payments found while locked) prove nothing.
        for (const auto& entry : mapEncryptedKeys) {
            if (entry.second.second.empty())
                continue;
            CSecretKey key;
            if (!DecryptKey(vMasterKeyIn, entry.second.first, entry.second.second, key))
                return false;
            // A wrong master key could still yield bytes that form a valid secret. Deriving the
            // public key and comparing it with the stored one settles the matter.
            if (key.GetPubKey() != entry.second.first)
                return false;
            break;
        }
        // Reached also when the loop found no secret to test.
        vchMasterKey = vMasterKeyIn;
    }
    StatusChanged(this);
    return true;
}

bool CCryptoKeyStore::Lock()
{
    if (!SwitchToEncrypted())
        return false;
    {
        LOCK(cs_KeyStore);
        // The inner scope ends before the signal below, so handlers run without the lock.
        ForgetSecret(vchMasterKey);
    }
    StatusChanged(this);
    return true;
}

bool CCryptoKeyStore::AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    if (!IsEncrypted())
        return CBasicKeyStore::AddKeyWithPubKey(key, pubkey);
    // Without the master key there is nothing to encrypt with, and storing the key in plain form
    // is not an option here.
    if (IsLocked())
        return false;

    const SecureByteVector vchSecret(key.begin(), key.end());
    std::vector<unsigned char> vchCryptedSecret;
    if (!EncryptSecretWithMasterKey(vchMasterKey, vchSecret, IvSeedOf(pubkey), vchCryptedSecret))
        return false;
    return AddEncryptedKey(pubkey, vchCryptedSecret);
}

bool CCryptoKeyStore::AddEncryptedKey(const CPubKey& vchPubKey,
                                      const std::vector<unsigned char>& vchCryptedSecret)
{
    LOCK(cs_KeyStore);
    if (!SwitchToEncrypted())
        return false;
    mapEncryptedKeys[vchPubKey.GetKeyId()] = std::make_pair(vchPubKey, vchCryptedSecret);
    return true;
}

bool CCryptoKeyStore::HasKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    if (!IsEncrypted())
        return CBasicKeyStore::HasKey(address);
    // True for placeholders and while locked as well, so a true answer does not promise that
    // LookupKey succeeds.
    return mapEncryptedKeys.count(address) > 0;
}

bool CCryptoKeyStore::LookupKey(const CKeyID& address, CSecretKey& keyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsEncrypted())
        return CBasicKeyStore::LookupKey(address, keyOut);
    const auto it = mapEncryptedKeys.find(address);
    if (it == mapEncryptedKeys.end())
        return false;
    // A locked store holds an empty master key, which the cipher refuses.
    CSecretKey key;
    if (!DecryptKey(vchMasterKey, it->second.first, it->second.second, key))
        return false;
    // Assigned only now, so a failed decryption leaves the caller's key as it was.
    keyOut = key;
    return true;
}

void CCryptoKeyStore::ListKeyIds(std::set<CKeyID>& setAddress) const
{
    LOCK(cs_KeyStore);
    if (!IsEncrypted()) {
        CBasicKeyStore::ListKeyIds(setAddress);
        return;
    }
    // The caller's set is replaced, not added to.
    setAddress.clear();
    for (const auto& entry : mapEncryptedKeys)
        setAddress.insert(entry.first);
}

bool CCryptoKeyStore::LookupPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsEncrypted())
        return CKeyStore::LookupPubKey(address, vchPubKeyOut);
    const auto it = mapEncryptedKeys.find(address);
    if (it == mapEncryptedKeys.end())
        return false;
    vchPubKeyOut = it->second.first;
    return true;
}
