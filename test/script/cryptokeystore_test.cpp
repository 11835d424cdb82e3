#include "script/cryptokeystore.h"

#include "crypto/hash.h"
#include "key/crypter.h"
#include "support/crypter_test_util.h"
#include "support/key_test_util.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using keytest::KeyFromHex;

// Fixed secrets, so that the order of their key ids is the same in every run.
const char* const SECRETS[] = {
    "0101010101010101010101010101010101010101010101010101010101010101",
    "0202020202020202020202020202020202020202020202020202020202020202",
    "0303030303030303030303030303030303030303030303030303030303030303",
    "0404040404040404040404040404040404040404040404040404040404040404",
};

SecureByteVector Bytes(size_t len, unsigned char fill)
{
    return SecureByteVector(len, fill);
}

std::vector<unsigned char> Encrypted(const SecureByteVector& master, const CPubKey& pubkey,
                                     const SecureByteVector& secret)
{
    std::vector<unsigned char> out;
    EXPECT_TRUE(EncryptSecretWithMasterKey(master, secret,
                                           DoubleSha256(pubkey.begin(), pubkey.end()), out));
    return out;
}

bool SameKey(const CSecretKey& a, const CSecretKey& b)
{
    return a.IsValid() && b.IsValid() && a.IsCompressed() == b.IsCompressed() &&
           std::equal(a.begin(), a.end(), b.begin());
}

// Counts the status notices and what the store looked like from inside the handler.
struct StatusWatcher
{
    int nCalls = 0;
    bool fLastLocked = false;
    bool fLockFreeForOthers = true;

    explicit StatusWatcher(CCryptoKeyStore& store)
    {
        store.StatusChanged.connect([this](CCryptoKeyStore* ks) {
            ++nCalls;
            fLastLocked = ks->IsLocked();
            // Another thread can take the store's lock only if the raising thread let it go.
            bool fFree = false;
            std::thread other([ks, &fFree] {
                TRY_LOCK(ks->cs_KeyStore, lockStore);
                fFree = lockStore.OwnsLock();
            });
            other.join();
            fLockFreeForOthers = fLockFreeForOthers && fFree;
        });
    }
};

// A store that records what reaches AddEncryptedKey, as a wallet writes each record to its file.
class RecordingKeyStore : public CCryptoKeyStore
{
public:
    std::vector<CPubKey> vAdded;
    std::vector<std::vector<unsigned char>> vCrypted;
    bool fFailNext = false;

    bool AddEncryptedKey(const CPubKey& vchPubKey,
                         const std::vector<unsigned char>& vchCryptedSecret) override
    {
        if (fFailNext)
            return false;
        if (!CCryptoKeyStore::AddEncryptedKey(vchPubKey, vchCryptedSecret))
            return false;
        vAdded.push_back(vchPubKey);
        vCrypted.push_back(vchCryptedSecret);
        return true;
    }

    // What a wallet compares a re-entered passphrase's master key with.
    SecureByteVector HeldMasterKey() const
    {
        LOCK(cs_KeyStore);
        return vchMasterKey;
    }
};

class CryptoKeyStoreTest : public keytest::KeyContextTest
{
protected:
    void SetUp() override
    {
        keytest::KeyContextTest::SetUp();
        for (size_t i = 0; i < 4; ++i)
            keys.push_back(KeyFromHex(SECRETS[i], i % 2 == 0));
    }

    std::vector<CSecretKey> keys;
    const SecureByteVector master = Bytes(32, 0x6b);
};

}  // namespace

// What the wallet does: a random master key under a passphrase key of 25,000 rounds, every key
// encrypted, the store locked; the passphrase unlocks it again and a wrong one is refused.
TEST_F(CryptoKeyStoreTest, EncryptLockAndUnlockWithPassphraseAt25000Rounds)
{
    CCryptoKeyStore store;
    for (const CSecretKey& key : keys)
        ASSERT_TRUE(store.AddKey(key));

    SecureByteVector vMasterKey(32);
    GetSecretRandBytes(vMasterKey.data(), static_cast<int>(vMasterKey.size()));
    CMasterKey record;
    record.vchKeySalt.resize(CKeyCrypter::SALT_SIZE);
    GetSecretRandBytes(record.vchKeySalt.data(), static_cast<int>(record.vchKeySalt.size()));
    ASSERT_EQ(record.nDeriveIterations, 25000u);
    {
        CKeyCrypter crypter;
        ASSERT_TRUE(crypter.DeriveKeyFromPassphrase(Passphrase("open sesame"), record.vchKeySalt,
                                                    record.nDeriveIterations,
                                                    record.nDeriveMethod));
        ASSERT_TRUE(crypter.Encrypt(vMasterKey, record.vchEncryptedKey));
    }
    EXPECT_EQ(record.vchEncryptedKey.size(), 48u);

    StatusWatcher watcher(store);
    ASSERT_TRUE(store.EncryptAllKeys(vMasterKey));
    EXPECT_TRUE(store.IsEncrypted());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(watcher.nCalls, 0) << "the wallet raises the notice after encrypting";

    // The master key as the wallet recovers it from the record.
    auto recover = [&record](const char* pszPassphrase, SecureByteVector& vOut) {
        CKeyCrypter crypter;
        return crypter.DeriveKeyFromPassphrase(Passphrase(pszPassphrase), record.vchKeySalt,
                                               record.nDeriveIterations, record.nDeriveMethod) &&
               crypter.Decrypt(record.vchEncryptedKey, vOut);
    };

    SecureByteVector vWrong;
    if (recover("open sesamE", vWrong)) {
        EXPECT_FALSE(store.Unlock(vWrong)) << "a key the padding check let through";
    }
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(watcher.nCalls, 0);

    SecureByteVector vRecovered;
    ASSERT_TRUE(recover("open sesame", vRecovered));
    ASSERT_TRUE(store.Unlock(vRecovered));
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(watcher.nCalls, 1);
    EXPECT_FALSE(watcher.fLastLocked);
    for (const CSecretKey& key : keys) {
        CSecretKey found;
        ASSERT_TRUE(store.LookupKey(key.GetPubKey().GetKeyId(), found));
        EXPECT_TRUE(SameKey(found, key));
    }

    EXPECT_TRUE(store.Lock());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(watcher.nCalls, 2);
    EXPECT_TRUE(watcher.fLastLocked);
    EXPECT_TRUE(watcher.fLockFreeForOthers) << "the notice is raised after the lock is released";
    CSecretKey found;
    EXPECT_FALSE(store.LookupKey(keys[0].GetPubKey().GetKeyId(), found));
}

TEST_F(CryptoKeyStoreTest, WrongMasterKeyIsRefusedWithoutNotice)
{
    CCryptoKeyStore store;
    for (const CSecretKey& key : keys)
        ASSERT_TRUE(store.AddKey(key));
    ASSERT_TRUE(store.EncryptAllKeys(master));
    StatusWatcher watcher(store);

    for (const SecureByteVector& wrong : {Bytes(32, 0x6c), Bytes(31, 0x6b), Bytes(0, 0)}) {
        EXPECT_FALSE(store.Unlock(wrong));
        EXPECT_TRUE(store.IsLocked());
    }
    EXPECT_EQ(watcher.nCalls, 0);

    // A master key that decrypts cleanly, but into the secret of another public key.
    CCryptoKeyStore swapped;
    const SecureByteVector secretOf1(keys[1].begin(), keys[1].end());
    ASSERT_TRUE(swapped.AddEncryptedKey(keys[0].GetPubKey(),
                                        Encrypted(master, keys[0].GetPubKey(), secretOf1)));
    StatusWatcher swappedWatcher(swapped);
    EXPECT_FALSE(swapped.Unlock(master));
    EXPECT_TRUE(swapped.IsLocked());
    EXPECT_EQ(swappedWatcher.nCalls, 0);

    ASSERT_TRUE(store.Unlock(master));
    EXPECT_EQ(watcher.nCalls, 1);
    // While unlocked, a wrong key still fails and keeps the right one held.
    EXPECT_FALSE(store.Unlock(Bytes(32, 0x01)));
    EXPECT_FALSE(store.IsLocked());
    CSecretKey found;
    EXPECT_TRUE(store.LookupKey(keys[2].GetPubKey().GetKeyId(), found));
}

// Stealth payments found while locked are stored as placeholders without a secret; one with the
// smallest key id must not make the store impossible to unlock.
TEST_F(CryptoKeyStoreTest, PlaceholderWithSmallestKeyIdDoesNotBlockUnlock)
{
    std::vector<CPubKey> pubkeys;
    for (const CSecretKey& key : keys)
        pubkeys.push_back(key.GetPubKey());
    std::sort(pubkeys.begin(), pubkeys.end(),
              [](const CPubKey& a, const CPubKey& b) { return a.GetKeyId() < b.GetKeyId(); });

    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddEncryptedKey(pubkeys[0], {}));
    CCryptoKeyStore onlyPlaceholders;
    ASSERT_TRUE(onlyPlaceholders.AddEncryptedKey(pubkeys[0], {}));
    for (size_t i = 1; i < pubkeys.size(); ++i) {
        const CSecretKey& key = *std::find_if(keys.begin(), keys.end(), [&](const CSecretKey& k) {
            return k.GetPubKey() == pubkeys[i];
        });
        const SecureByteVector secret(key.begin(), key.end());
        ASSERT_TRUE(store.AddEncryptedKey(pubkeys[i], Encrypted(master, pubkeys[i], secret)));
    }
    std::set<CKeyID> ids;
    store.ListKeyIds(ids);
    ASSERT_EQ(*ids.begin(), pubkeys[0].GetKeyId()) << "the placeholder comes first";

    EXPECT_FALSE(store.Unlock(Bytes(32, 0x33))) << "the first real entry is still checked";
    StatusWatcher watcher(store);
    ASSERT_TRUE(store.Unlock(master));
    EXPECT_EQ(watcher.nCalls, 1);
    CSecretKey found;
    EXPECT_FALSE(store.LookupKey(pubkeys[0].GetKeyId(), found));
    EXPECT_TRUE(store.LookupKey(pubkeys[1].GetKeyId(), found));
    EXPECT_TRUE(store.HasKey(pubkeys[0].GetKeyId()));
    CPubKey pub;
    EXPECT_TRUE(store.LookupPubKey(pubkeys[0].GetKeyId(), pub));
    EXPECT_EQ(pub, pubkeys[0]);

    // Nothing to check against: any master key is taken.
    StatusWatcher placeholderWatcher(onlyPlaceholders);
    EXPECT_TRUE(onlyPlaceholders.Unlock(Bytes(32, 0x99)));
    EXPECT_EQ(placeholderWatcher.nCalls, 1);
}

// A stored secret that decrypts, but not into a valid secret, is no key: callers would stop on
// the invalid key's assertions.
TEST_F(CryptoKeyStoreTest, LookupKeyRefusesCorruptDecryptedSecret)
{
    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    ASSERT_TRUE(store.EncryptAllKeys(master));
    ASSERT_TRUE(store.Unlock(master));

    const std::vector<unsigned char> order =
        keytest::FromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    const SecureByteVector corrupt[] = {
        SecureByteVector(32, 0),                       // zero
        SecureByteVector(order.begin(), order.end()),  // the group order
        SecureByteVector(31, 0x05),                    // short
        SecureByteVector(33, 0x05),                    // long
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CPubKey pubkey = keys[1 + i % 3].GetPubKey();
        ASSERT_TRUE(store.AddEncryptedKey(pubkey, Encrypted(master, pubkey, corrupt[i])));
        CSecretKey found = keys[0];
        EXPECT_FALSE(store.LookupKey(pubkey.GetKeyId(), found));
        EXPECT_TRUE(SameKey(found, keys[0])) << "out untouched";
        EXPECT_TRUE(store.HasKey(pubkey.GetKeyId()));
    }
}

TEST_F(CryptoKeyStoreTest, EncryptAllKeysGoesThroughDispatchAndLeavesStoreLocked)
{
    RecordingKeyStore store;
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(store.AddKey(keys[i]));
    EXPECT_TRUE(store.vAdded.empty()) << "plain keys are not encrypted records";
    ASSERT_TRUE(store.EncryptAllKeys(master));
    EXPECT_EQ(store.vAdded.size(), 3u);
    EXPECT_TRUE(store.IsLocked());

    std::set<CKeyID> ids;
    store.ListKeyIds(ids);
    EXPECT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const CKeyID id = keys[i].GetPubKey().GetKeyId();
        EXPECT_TRUE(ids.count(id));
        EXPECT_TRUE(store.HasKey(id));
        // Locked: the public key is known, the private key is not.
        CPubKey pub;
        EXPECT_TRUE(store.LookupPubKey(id, pub));
        EXPECT_EQ(pub, keys[i].GetPubKey());
        CSecretKey found;
        EXPECT_FALSE(store.LookupKey(id, found));
    }
    EXPECT_FALSE(store.HasKey(keys[3].GetPubKey().GetKeyId()));
    EXPECT_FALSE(store.AddKey(keys[3])) << "nothing can be added while locked";
    EXPECT_EQ(store.vAdded.size(), 3u);

    EXPECT_FALSE(store.EncryptAllKeys(master)) << "already encrypted";

    // Unlocked, a new key is encrypted and reaches the derived store's record.
    ASSERT_TRUE(store.Unlock(master));
    ASSERT_TRUE(store.AddKey(keys[3]));
    ASSERT_EQ(store.vAdded.size(), 4u);
    EXPECT_EQ(store.vAdded.back(), keys[3].GetPubKey());
    ASSERT_TRUE(store.Lock());
    ASSERT_TRUE(store.Unlock(master));
    CSecretKey found;
    ASSERT_TRUE(store.LookupKey(keys[3].GetPubKey().GetKeyId(), found));
    EXPECT_TRUE(SameKey(found, keys[3]));
}

TEST_F(CryptoKeyStoreTest, FailedEncryptAllKeysKeepsPlainKeys)
{
    const CKeyID id = keys[0].GetPubKey().GetKeyId();
    RecordingKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    store.fFailNext = true;
    EXPECT_FALSE(store.EncryptAllKeys(master));
    EXPECT_TRUE(store.IsEncrypted());
    EXPECT_TRUE(store.CBasicKeyStore::HasKey(id));

    CCryptoKeyStore badMaster;
    ASSERT_TRUE(badMaster.AddKey(keys[0]));
    EXPECT_FALSE(badMaster.EncryptAllKeys(Bytes(16, 1)));
    EXPECT_TRUE(badMaster.IsEncrypted());
    CSecretKey plain;
    EXPECT_TRUE(badMaster.CBasicKeyStore::LookupKey(id, plain));
    EXPECT_TRUE(SameKey(plain, keys[0]));
}

// The stored records are what the wallet file keeps: each secret under the master key with the IV
// from SHA-256d of its public key, decrypted here by the openssl command with the IV Python's
// hashlib gives. After encryption no secret stays in the plain map, and the master key is held
// only between an unlock and the next lock.
TEST_F(CryptoKeyStoreTest, StoredSecretsAreTheWalletRecordFormAndPlainKeysGo)
{
    RecordingKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));  // compressed
    ASSERT_TRUE(store.AddKey(keys[1]));  // uncompressed
    ASSERT_TRUE(store.EncryptAllKeys(master));
    EXPECT_TRUE(store.HeldMasterKey().empty());
    for (size_t i = 0; i < 2; ++i) {
        const CKeyID id = keys[i].GetPubKey().GetKeyId();
        EXPECT_FALSE(store.CBasicKeyStore::HasKey(id)) << "a secret left in the clear";
        CSecretKey plain;
        EXPECT_FALSE(store.CBasicKeyStore::LookupKey(id, plain));
    }

    ASSERT_TRUE(store.Unlock(master));
    EXPECT_EQ(store.HeldMasterKey(), master);
    ASSERT_TRUE(store.AddKey(keys[2]));  // encrypted at once, under the held master key
    ASSERT_EQ(store.vAdded.size(), 3u);
    EXPECT_TRUE(store.Lock());
    EXPECT_TRUE(store.HeldMasterKey().empty());

    ScratchDir dir;
    for (size_t i = 0; i < store.vAdded.size(); ++i) {
        const CPubKey& pubkey = store.vAdded[i];
        SCOPED_TRACE(EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end())));
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const CSecretKey& k) { return k.GetPubKey() == pubkey; });
        ASSERT_NE(key, keys.end());
        EXPECT_EQ(store.vCrypted[i].size(), 48u);
        const std::string ivHex =
            PythonDoubleSha256IvHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end()));
        EXPECT_EQ(OpensslDecrypt(dir, store.vCrypted[i], EncodeHex(master), ivHex),
                  std::vector<unsigned char>(key->begin(), key->end()));
    }
}

// Only the first entry with a secret is checked: a damaged record further on does not stop the
// unlock, it only fails its own lookup.
TEST_F(CryptoKeyStoreTest, UnlockChecksOnlyTheFirstStoredSecret)
{
    std::vector<CSecretKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const CSecretKey& a, const CSecretKey& b) {
        return a.GetPubKey().GetKeyId() < b.GetPubKey().GetKeyId();
    });
    CCryptoKeyStore store;
    const CPubKey first = sorted[0].GetPubKey();
    ASSERT_TRUE(store.AddEncryptedKey(
        first, Encrypted(master, first, SecureByteVector(sorted[0].begin(), sorted[0].end()))));
    const CPubKey damaged = sorted[1].GetPubKey();
    ASSERT_TRUE(store.AddEncryptedKey(damaged, std::vector<unsigned char>(48, 0x5a)));
    const CPubKey otherMaster = sorted[2].GetPubKey();
    ASSERT_TRUE(store.AddEncryptedKey(
        otherMaster, Encrypted(Bytes(32, 0x01), otherMaster,
                               SecureByteVector(sorted[2].begin(), sorted[2].end()))));

    ASSERT_TRUE(store.Unlock(master));
    CSecretKey found;
    EXPECT_TRUE(store.LookupKey(first.GetKeyId(), found));
    EXPECT_TRUE(SameKey(found, sorted[0]));
    EXPECT_FALSE(store.LookupKey(damaged.GetKeyId(), found));
    EXPECT_FALSE(store.LookupKey(otherMaster.GetKeyId(), found));
}

TEST_F(CryptoKeyStoreTest, PlainStoreStatesAndTransitions)
{
    CCryptoKeyStore store;
    EXPECT_FALSE(store.IsEncrypted());
    EXPECT_FALSE(store.IsLocked());
    ASSERT_TRUE(store.AddKey(keys[0]));
    const CKeyID id = keys[0].GetPubKey().GetKeyId();
    CSecretKey found;
    EXPECT_TRUE(store.HasKey(id));
    EXPECT_TRUE(store.LookupKey(id, found));
    EXPECT_TRUE(SameKey(found, keys[0]));
    CPubKey pub;
    EXPECT_TRUE(store.LookupPubKey(id, pub));
    EXPECT_EQ(pub, keys[0].GetPubKey());

    StatusWatcher watcher(store);
    EXPECT_FALSE(store.Lock()) << "plain keys are held";
    EXPECT_FALSE(store.Unlock(master));
    EXPECT_FALSE(store.SwitchToEncrypted());
    EXPECT_FALSE(store.AddEncryptedKey(keys[1].GetPubKey(), std::vector<unsigned char>(48, 1)));
    EXPECT_FALSE(store.IsEncrypted());
    EXPECT_EQ(watcher.nCalls, 0);

    // Locking an empty plain store makes it an empty encrypted one.
    CCryptoKeyStore empty;
    StatusWatcher emptyWatcher(empty);
    EXPECT_TRUE(empty.Lock());
    EXPECT_TRUE(empty.IsEncrypted());
    EXPECT_TRUE(empty.IsLocked());
    EXPECT_EQ(emptyWatcher.nCalls, 1);
    EXPECT_FALSE(empty.AddKey(keys[0]));
    EXPECT_TRUE(empty.Unlock(master)) << "no key to check against";
    EXPECT_FALSE(empty.IsLocked());
    EXPECT_EQ(emptyWatcher.nCalls, 2);
    EXPECT_FALSE(empty.EncryptAllKeys(master));
}

TEST_F(CryptoKeyStoreTest, DestructionDisconnectsHandlers)
{
    int nCalls = 0;
    boost::signals2::connection conn;
    {
        CCryptoKeyStore store;
        conn = store.StatusChanged.connect([&nCalls](CCryptoKeyStore*) { ++nCalls; });
        EXPECT_TRUE(store.Lock());
        EXPECT_TRUE(conn.connected());
    }
    EXPECT_EQ(nCalls, 1);
    EXPECT_FALSE(conn.connected());
}
