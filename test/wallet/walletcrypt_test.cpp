#include "crypto/hash.h"
#include "testonly/testresets.h"
#include "wallet/walletbackup.h"
#include "wallet/walletdb.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using WalletCryptTest = WalletObjectTest;

std::set<CKeyID> KeyIds(const CWallet& wallet)
{
    std::set<CKeyID> ids;
    wallet.ListKeyIds(ids);
    return ids;
}

// Every key the wallet lists signs, and its public key verifies the signature.
void ExpectEveryKeySigns(const CWallet& wallet, const std::set<CKeyID>& ids)
{
    const uint256 hash = DoubleSha256Bytes(reinterpret_cast<const unsigned char*>("sign me"), 7);
    for (const CKeyID& id : ids) {
        CSecretKey key;
        ASSERT_TRUE(wallet.LookupKey(id, key));
        CPubKey pubkey;
        ASSERT_TRUE(wallet.LookupPubKey(id, pubkey));
        std::vector<unsigned char> vchSig;
        ASSERT_TRUE(key.Sign(hash, vchSig));
        EXPECT_TRUE(pubkey.Verify(hash, vchSig));
    }
}

std::string HexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace

// Encrypt, lock, a wrong passphrase, unlock, change the passphrase, restart: the file keeps only
// encrypted keys, one master key and a fresh pool, no byte of a plain secret survives in any file
// of the data directory, and every key still signs under the new passphrase.
TEST_F(WalletCryptTest, EncryptLockUnlockChangeAndRestart)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const std::set<CKeyID> oldIds = KeyIds(*wallet);
    ASSERT_EQ(oldIds.size(), 6u);
    std::vector<std::string> oldSecrets;
    for (const CKeyID& id : oldIds) {
        CSecretKey key;
        ASSERT_TRUE(wallet->LookupKey(id, key));
        oldSecrets.emplace_back(reinterpret_cast<const char*>(key.begin()), key.size());
    }
    // An owned stealth address: its spend secret is an old secret too (its scan secret stays
    // plain by design).
    {
        CStealthAddress sx;
        std::string strError;
        ASSERT_TRUE(wallet->NewStealthAddress(strError, "own", sx)) << strError;
        oldSecrets.emplace_back(reinterpret_cast<const char*>(sx.spend_privkey.data()),
                                sx.spend_privkey.size());
        ASSERT_EQ(oldSecrets.back().size(), 32u);
        ASSERT_TRUE(wallet->AddStealthAddress(sx));
    }
    int nStatusSignals = 0;
    wallet->StatusChanged.connect([&](CCryptoKeyStore*) { ++nStatusSignals; });

    DetachFiles();
    // The scan sees each of them while they are plain.
    for (const std::string& secret : oldSecrets)
        EXPECT_FALSE(WhereBytesLie(dataDir, {secret}).empty());
    ASSERT_TRUE(wallet->EncryptWithPassphrase("first pass"));
    // Not a byte of an old secret is left in any file of the data directory: neither in the
    // wallet file's free space nor in the database log.
    {
        const std::vector<std::string> where = WhereBytesLie(dataDir, oldSecrets);
        EXPECT_TRUE(where.empty()) << ::testing::PrintToString(where);
    }
    // The rewrite is done: the next load has nothing left to finish.
    EXPECT_FALSE(IsEncryptionMarked("wallet.dat"));
    EXPECT_TRUE(wallet->IsEncrypted());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_GT(nStatusSignals, 0);
    EXPECT_FALSE(wallet->EncryptWithPassphrase("other"));
    {
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->mapMasterKeys.size(), 1u);
        EXPECT_EQ(wallet->mapMasterKeys.begin()->first, 1u);
        EXPECT_GE(wallet->mapMasterKeys.begin()->second.nDeriveIterations, 25000u);
        EXPECT_EQ(wallet->nWalletVersion, FEATURE_COMPRPUBKEY);
        EXPECT_EQ(wallet->setKeyPool.size(), 5u);
    }
    EXPECT_NE(LogText().find("Encrypting Wallet with an nDeriveIterations of "), std::string::npos);

    EXPECT_FALSE(wallet->Unlock("wrong pass"));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(wallet->Unlock("first pass", true));
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(wallet->fUnlockForMixingOnly);
    // Unlocked: a wrong passphrase fails and leaves the flag; the right one clears it.
    EXPECT_FALSE(wallet->Unlock("wrong pass", false));
    EXPECT_TRUE(wallet->fUnlockForMixingOnly);
    EXPECT_TRUE(wallet->Unlock("first pass", false));
    EXPECT_FALSE(wallet->fUnlockForMixingOnly);
    const std::set<CKeyID> allIds = KeyIds(*wallet);
    EXPECT_EQ(allIds.size(), 11u);
    EXPECT_TRUE(std::includes(allIds.begin(), allIds.end(), oldIds.begin(), oldIds.end()));
    ExpectEveryKeySigns(*wallet, allIds);
    EXPECT_TRUE(wallet->Lock());
    EXPECT_TRUE(wallet->IsLocked());

    EXPECT_FALSE(wallet->ChangePassphrase("wrong pass", "second pass"));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(wallet->ChangePassphrase("first pass", "second pass"));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_NE(LogText().find("Wallet passphrase changed to an nDeriveIterations of "),
              std::string::npos);
    EXPECT_FALSE(wallet->Unlock("first pass"));

    // The pool is new: none of its keys existed before the encryption.
    std::set<int64_t> setPool;
    {
        LOCK(wallet->cs_wallet);
        setPool = wallet->setKeyPool;
    }
    {
        CWalletDB walletdb("wallet.dat", "r+");
        for (int64_t nIndex : setPool) {
            CKeyPoolEntry entry;
            ASSERT_TRUE(walletdb.LoadPoolEntry(nIndex, entry));
            EXPECT_EQ(oldIds.count(entry.vchPubKey.GetKeyId()), 0u);
        }
    }
    Close();

    const auto types = RecordTypes();
    EXPECT_EQ(types.count("key"), 0u);
    EXPECT_EQ(types.count("wkey"), 0u);
    EXPECT_EQ(types.at("mkey"), 1);
    EXPECT_EQ(types.at("ckey"), 11);
    EXPECT_EQ(types.at("pool"), 5);
    EXPECT_EQ(types.at("minversion"), 1);
    {
        const std::vector<std::string> where = WhereBytesLie(dataDir, oldSecrets);
        EXPECT_TRUE(where.empty()) << ::testing::PrintToString(where);
    }
    // No record of the file holds an old secret, as db5.3_dump sees the records.
    bool ok = false;
    const std::string dump =
        testtools::RunCommand("db5.3_dump -s main " + Quote(FilePath("wallet.dat")) + " 2>&1", ok);
    ASSERT_TRUE(ok) << dump;
    for (const std::string& secret : oldSecrets)
        EXPECT_EQ(dump.find(HexOf(secret)), std::string::npos);

    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet->IsEncrypted());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(wallet->Unlock("first pass"));
    ASSERT_TRUE(wallet->Unlock("second pass"));
    EXPECT_EQ(KeyIds(*wallet), allIds);
    ExpectEveryKeySigns(*wallet, allIds);
}

// Unlock tries every master key: a second record under another passphrase opens the wallet too.
TEST_F(WalletCryptTest, UnlockTriesEachMasterKey)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->EncryptWithPassphrase("one"));
    ASSERT_TRUE(wallet->Unlock("one"));
    {
        LOCK(wallet->cs_wallet);
        // A second record holding the same master key under "two".
        CMasterKey kSecond = wallet->mapMasterKeys.begin()->second;
        SecureByteVector vMasterKey;
        {
            CKeyCrypter crypter;
            ASSERT_TRUE(crypter.DeriveKeyFromPassphrase("one", kSecond.vchKeySalt,
                                                        kSecond.nDeriveIterations, 0));
            ASSERT_TRUE(crypter.Decrypt(kSecond.vchEncryptedKey, vMasterKey));
        }
        CKeyCrypter crypter;
        ASSERT_TRUE(crypter.DeriveKeyFromPassphrase("two", kSecond.vchKeySalt, 25000, 0));
        kSecond.nDeriveIterations = 25000;
        ASSERT_TRUE(crypter.Encrypt(vMasterKey, kSecond.vchEncryptedKey));
        wallet->mapMasterKeys[2] = kSecond;
    }
    ASSERT_TRUE(wallet->Lock());
    EXPECT_FALSE(wallet->Unlock("three"));
    EXPECT_TRUE(wallet->Unlock("two"));
    EXPECT_FALSE(wallet->IsLocked());
}

// A master key that cannot be written stops the encryption before any key is encrypted: no file
// with encrypted keys and no master key. A failed write in a passphrase change is reported and
// the old passphrase still opens the wallet after a restart.
TEST_F(WalletCryptTest, FailedMasterKeyWritesAreReported)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const std::set<CKeyID> ids = KeyIds(*wallet);
    // The master-key record is the first write of each operation.
    SetDatabaseWriteFaultForTests([] { return EIO; });
    EXPECT_FALSE(wallet->EncryptWithPassphrase("pass"));
    EXPECT_FALSE(wallet->IsEncrypted());
    EXPECT_EQ(KeyIds(*wallet), ids);
    SetDatabaseWriteFaultForTests(nullptr);
    Close();
    auto types = RecordTypes();
    EXPECT_EQ(types.count("mkey"), 0u);
    EXPECT_EQ(types.count("ckey"), 0u);
    EXPECT_EQ(types.at("key"), 6);

    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->EncryptWithPassphrase("pass"));
    // The master-key record is the first write of each operation.
    SetDatabaseWriteFaultForTests([] { return EIO; });
    EXPECT_FALSE(wallet->ChangePassphrase("pass", "new pass"));
    SetDatabaseWriteFaultForTests(nullptr);
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_FALSE(wallet->Unlock("new pass"));
    EXPECT_TRUE(wallet->Unlock("pass"));
}

// An unencrypted wallet "unlocks" with anything and only takes the mixing flag.
TEST_F(WalletCryptTest, UnlockOfAPlainWalletOnlySetsTheMixingFlag)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet->Unlock("anything", true));
    EXPECT_TRUE(wallet->fUnlockForMixingOnly);
    EXPECT_FALSE(wallet->IsEncrypted());
    EXPECT_TRUE(wallet->Unlock("", false));
    EXPECT_FALSE(wallet->fUnlockForMixingOnly);
}

// Encryption replaces the node's own automatic backups: the copies start-up made before hold
// every key unencrypted, so they are overwritten and removed and one encrypted copy takes their
// place; afterwards no file under the data directory holds an old secret. A copy the user made
// elsewhere is not touched, and the log says such copies still hold the keys.
TEST_F(WalletCryptTest, EncryptionReplacesTheAutomaticBackups)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    std::vector<std::string> oldSecrets;
    for (const CKeyID& id : KeyIds(*wallet)) {
        CSecretKey key;
        ASSERT_TRUE(wallet->LookupKey(id, key));
        oldSecrets.emplace_back(reinterpret_cast<const char*>(key.begin()), key.size());
    }
    const boost::filesystem::path backups = dataDir / "backups";
    boost::filesystem::create_directories(backups);
    const std::vector<std::string> vOld = {AutomaticBackupName("wallet.dat", 1600000000),
                                           AutomaticBackupName("wallet.dat", 1700000000)};
    for (const std::string& strName : vOld)
        ASSERT_TRUE(CopyWalletFileTo("wallet.dat", (backups / strName).string()));
    ASSERT_TRUE(CopyWalletFileTo("wallet.dat", (home / "mine.dat").string()));
    DetachFiles();
    ASSERT_FALSE(WhereBytesLie(backups, oldSecrets).empty());

    ASSERT_TRUE(wallet->EncryptWithPassphrase("pass"));
    {
        const std::vector<std::string> where = WhereBytesLie(dataDir, oldSecrets);
        EXPECT_TRUE(where.empty()) << ::testing::PrintToString(where);
    }
    std::vector<std::string> vNow;
    for (boost::filesystem::directory_iterator it(backups), end; it != end; ++it)
        vNow.push_back(it->path().filename().string());
    ASSERT_EQ(vNow.size(), 1u);
    EXPECT_TRUE(IsAutomaticBackupName(vNow[0], "wallet.dat")) << vNow[0];
    EXPECT_EQ(FileMode(backups / vNow[0]), 0600u);
    const std::string strLog = LogText();
    for (const std::string& strName : vOld)
        EXPECT_NE(strLog.find("Overwrote and removed the automatic backup " +
                              (backups / strName).string()),
                  std::string::npos);
    EXPECT_NE(strLog.find("Made an automatic backup of the encrypted wallet: "), std::string::npos);
    EXPECT_NE(strLog.find("Copies of the wallet made by hand before it was encrypted still hold "
                          "the private keys unencrypted"),
              std::string::npos);
    EXPECT_FALSE(WhereBytesLie(home, oldSecrets).empty());

    // The fresh copy is the encrypted wallet: it opens with encrypted keys only.
    Close();
    boost::filesystem::copy_file(backups / vNow[0], dataDir / "wallet.dat",
                                 boost::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet->IsEncrypted());
}
