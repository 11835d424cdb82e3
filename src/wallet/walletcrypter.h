// The wallet's crypter: encrypting the wallet under a random master key kept encrypted by the
// passphrase, unlocking, locking and changing the passphrase, with the stealth spend secrets
// following the keys. It takes the wallet's cs_wallet, then the key store's cs_KeyStore.
#pragma once

#include "wallet/wallet.h"

class CWalletCrypter
{
public:
    explicit CWalletCrypter(CWallet& walletIn) : wallet(walletIn) {}
    CWalletCrypter(const CWalletCrypter&) = delete;
    CWalletCrypter& operator=(const CWalletCrypter&) = delete;

    bool EncryptWithPassphrase(const SecretString& strWalletPassphrase);
    bool Unlock(const SecretString& strWalletPassphrase, bool fMixingOnly = false);
    bool Lock();
    bool ChangePassphrase(const SecretString& strOldWalletPassphrase,
                          const SecretString& strNewWalletPassphrase);

private:
    CWallet& wallet;

    bool EncryptStealthSecrets(const SecureByteVector& vMasterKey)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    // Always true: each address or placeholder that cannot be completed is reported and skipped.
    bool UnlockStealthSecrets(const SecureByteVector& vMasterKey)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    void WipeStealthSecrets() EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
};
