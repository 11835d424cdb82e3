// The key store whose private keys are encrypted under a master key, held in locked memory while
// the store is unlocked. cs_KeyStore guards every container and the master key; StatusChanged is
// raised after it is released, so handlers may call back into the store from the raising thread.
#pragma once

#include "key/key.h"
#include "key/pubkey.h"
#include "script/keystore.h"
#include "util/secure.h"
#include "util/threadsafety.h"

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

// Plain until encrypted; once encrypted it never goes back, and it is locked or unlocked by
// whether it holds the master key.
class CCryptoKeyStore : public CBasicKeyStore
{
public:
    CCryptoKeyStore() : fEncrypted(false) {}
    ~CCryptoKeyStore() override;

    // Read without the lock.
    bool IsEncrypted() const { return fEncrypted; }
    // False while plain; else whether the master key is absent.
    bool IsLocked() const;

    // Marks the store encrypted; false while plain keys are held. True at once if already so.
    [[nodiscard]] bool SwitchToEncrypted();

    // Encrypts every plain key under the master key, which is not kept: the store ends encrypted
    // and locked. False with nothing changed if already encrypted. A failure midway leaves the
    // store encrypted with its plain keys, some also encrypted: callers treat it as fatal.
    [[nodiscard]] bool EncryptAllKeys(const SecureByteVector& vMasterKeyIn);

    // Keeps the master key if it decrypts the first stored key that has an encrypted secret (empty
    // placeholders are passed over) into the secret of its public key; with no such key any master
    // key is taken. Raises StatusChanged on success only.
    [[nodiscard]] bool Unlock(const SecureByteVector& vMasterKeyIn);
    // Forgets the master key and raises StatusChanged. Makes an empty plain store encrypted; false
    // for a plain store with keys.
    [[nodiscard]] bool Lock();

    // Plain while not encrypted; else encrypted under the master key (false while locked) and
    // handed to AddEncryptedKey through the dispatch table.
    bool AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey) override;
    bool HasKey(const CKeyID& address) const override;
    // Encrypted: false while locked, and false when the stored secret does not decrypt into a
    // valid secret.
    bool LookupKey(const CKeyID& address, CSecretKey& keyOut) const override;
    void ListKeyIds(std::set<CKeyID>& setAddress) const override;
    // Encrypted: the stored public key, also while locked.
    bool LookupPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;

    // Stores the public key and encrypted secret under the key's id, replacing what was there;
    // switches the store to encrypted first. A wallet overrides it to write the record as well.
    [[nodiscard]] virtual bool AddEncryptedKey(const CPubKey& vchPubKey,
                                               const std::vector<unsigned char>& vchCryptedSecret);

    // Raised with this store after each successful Unlock and Lock, outside cs_KeyStore.
    boost::signals2::signal<void(CCryptoKeyStore* keystore)> StatusChanged;

protected:
    typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> EncryptedKeyMap;
    EncryptedKeyMap mapEncryptedKeys GUARDED_BY(cs_KeyStore);
    // Empty while locked. The wallet reads it to compare a re-entered passphrase's master key and
    // to encrypt its stealth spend secrets.
    SecureByteVector vchMasterKey GUARDED_BY(cs_KeyStore);

private:
    // Written under cs_KeyStore, read alone by IsEncrypted.
    std::atomic<bool> fEncrypted;
};
