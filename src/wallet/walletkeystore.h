// The wallet's key store part: adding keys, scripts and watch-only scripts to the store with
// their records, making new keys, the keys' creation times and the file's version. It takes the
// wallet's cs_wallet, and the store's cs_KeyStore inside it.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <map>
#include <vector>

class CWalletKeyStore
{
public:
    explicit CWalletKeyStore(CWallet& walletIn) : wallet(walletIn) {}
    CWalletKeyStore(const CWalletKeyStore&) = delete;
    CWalletKeyStore& operator=(const CWalletKeyStore&) = delete;

    bool AddKeyWithPubKey(const CSecretKey& secret, const CPubKey& pubkey);
    bool AddEncryptedKey(const CPubKey& vchPubKey,
                         const std::vector<unsigned char>& vchCryptedSecret);
    bool AddCScript(const CScript& redeemScript);
    bool AddWatchScript(const CScript& dest);
    bool RemoveWatchScript(const CScript& dest);
    // Throws std::runtime_error when the key cannot be stored.
    CPubKey GenerateNewKey();
    void CollectKeyCreationTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const;
    bool RaiseMinVersion(int nVersion, CWalletDB* pwalletdbIn, bool fExplicit);
    bool RaiseMaxVersion(int nVersion);

private:
    CWallet& wallet;

    // The handle a key record is written through: the encryption's, the batch's, the send's, or
    // null (open a fresh one).
    CWalletDB* KeyRecordHandle() const;

    // Set while GenerateNewKey stores its key: the key store's additions then leave the kept
    // ownership alone.
    bool fStoringGeneratedKey GUARDED_BY(wallet.cs_wallet) = false;
};
