// Passphrase protection: encrypting the wallet under a random master key, unlocking, locking
// and changing the passphrase, with the stealth spend secrets following the keys.
#include "wallet/walletcrypter.h"

#include "crypto/hash.h"
#include "key/stealth.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"
#include "wallet/stealthaddress.h"
#include "wallet/walletbackup.h"
#include "wallet/walletload.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int MASTER_KEY_SIZE = 32;
// Both the count the first timing runs with and the floor of every refined count.
constexpr uint32_t MIN_DERIVE_ITERATIONS = 25000;

// A measurement of 0 ms counts as 1 ms: the rates below divide by it.
int64_t ElapsedMs(int64_t nStart)
{
    const int64_t nElapsed = GetTimeMilliseconds() - nStart;
    // A clock set back during the measurement gives a negative difference, which also becomes 1.
    return nElapsed > 0 ? nElapsed : 1;
}

// Times one derivation of strPassphrase with nRounds.
int64_t TimeDerivation(const SecretString& strPassphrase, const CMasterKey& kMasterKey,
                       uint32_t nRounds)
{
    // The derived key is dropped with the crypter, as only the time matters. Salt and method come
    // from kMasterKey, so they must be set before calibrating.
    CKeyCrypter crypter;
    const int64_t nStart = GetTimeMilliseconds();
    (void)crypter.DeriveKeyFromPassphrase(strPassphrase, kMasterKey.vchKeySalt, nRounds,
                                          kMasterKey.nDeriveMethod);
    return ElapsedMs(nStart);
}

// The second calibration step: the mean of the count and the count that takes 100 ms.
uint32_t RefineIterations(const SecretString& strPassphrase, const CMasterKey& kMasterKey,
                          uint32_t nRounds)
{
    const int64_t nElapsed = TimeDerivation(strPassphrase, kMasterKey, nRounds);
    const uint32_t nProduct = nRounds * 100u;
    // If 1,000,000 rounds took 50 ms, 100 ms would allow 100,000,000 / 50 = 2,000,000, and the
    // mean is 1,500,000. Averaging softens the effect of one odd measurement.
    const double dRounds =
        (static_cast<double>(nRounds) + static_cast<double>(nProduct) / nElapsed) / 2;
    // The cap comes before the cast, since converting a double beyond the range of uint32_t is
    // undefined.
    uint32_t nResult = dRounds >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(dRounds);
    // On a slow machine the floor wins over the 100 ms target: 30,000 rounds in 300 ms give a mean
    // of 20,000, raised to 25,000.
    return nResult < MIN_DERIVE_ITERATIONS ? MIN_DERIVE_ITERATIONS : nResult;
}

uint32_t ToIterations(double d)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up as 1.
    if (!(d >= 1.0))
        return 1;
    return d >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(d);
}

// Success here does not settle that the passphrase was right: callers still compare the key with
// the one in use or let CCryptoKeyStore::Unlock accept or refuse it.
bool DecryptMasterKey(const SecretString& strPassphrase, const CMasterKey& kMasterKey,
                      SecureByteVector& vMasterKey)
{
    CKeyCrypter crypter;
    if (!crypter.DeriveKeyFromPassphrase(strPassphrase, kMasterKey.vchKeySalt,
                                         kMasterKey.nDeriveIterations, kMasterKey.nDeriveMethod))
        return false;
    return crypter.Decrypt(kMasterKey.vchEncryptedKey, vMasterKey);
}

// Salt, iteration count and method must be final before this call. They are stored beside the
// encrypted key and DecryptMasterKey derives from them, so changing one afterwards makes the key
// impossible to open.
bool EncryptMasterKey(const SecretString& strPassphrase, const SecureByteVector& vMasterKey,
                      CMasterKey& kMasterKey)
{
    CKeyCrypter crypter;
    if (!crypter.DeriveKeyFromPassphrase(strPassphrase, kMasterKey.vchKeySalt,
                                         kMasterKey.nDeriveIterations, kMasterKey.nDeriveMethod))
        return false;
    return crypter.Encrypt(vMasterKey, kMasterKey.vchEncryptedKey);
}

}  // namespace

// Elements of a set cannot be edited in place, so a new set is built and swapped in only when
// every owned secret was encrypted. After a failure the addresses in memory are unchanged, and the
// caller aborts the transaction that took the records written so far.
bool CWalletCrypter::EncryptStealthSecrets(const SecureByteVector& vMasterKey)
{
    std::set<CStealthAddress> setNew;
    for (const CStealthAddress& sx : wallet.stealthAddresses) {
        CStealthAddress sxNew = sx;
        if (IsOwnedStealthAddress(sx)) {
            StealthDebugPrint("Encrypting stealth key %s\n", sx.Encoded());
            // A spend secret left plain in a file that says it is encrypted would be exposed.
            std::vector<unsigned char> vchCrypted;
            // The length test guards the range copied below it. The IV comes from
            // StealthSecretIv(sx), and decryption must use the same one, so nothing it depends on
            // may change between the two.
            if (sx.spend_privkey.size() < CEcSecret::SIZE ||
                !EncryptSecretWithMasterKey(
                    vMasterKey,
                    SecureByteVector(sx.spend_privkey.begin(),
                                     sx.spend_privkey.begin() + CEcSecret::SIZE),
                    StealthSecretIv(sx), vchCrypted)) {
                StealthPrint("Error: Failed encrypting stealth key %s\n", sx.Encoded());
                return false;
            }
            sxNew.spend_privkey.assign(vchCrypted.begin(), vchCrypted.end());
            // Written through the encryption's open transaction, so the stealth records become
            // permanent together with the master key and the other keys, or not at all.
            if (wallet.fFileBacked && wallet.pwalletdbEncryption &&
                !wallet.pwalletdbEncryption->StoreStealthAddress(sxNew))
                return false;
        }
        setNew.insert(sxNew);
    }
    wallet.stealthAddresses.swap(setNew);
    return true;
}

// One address that cannot be decrypted does not fail the unlock: it is logged, keeps the bytes it
// had, and the others go on. The return value is therefore true in every case.
bool CWalletCrypter::UnlockStealthSecrets(const SecureByteVector& vMasterKey)
{
    std::set<CStealthAddress> setNew;
    std::unique_ptr<CWalletDB> pwalletdb;
    for (const CStealthAddress& sx : wallet.stealthAddresses) {
        CStealthAddress sxNew = sx;
        if (IsOwnedStealthAddress(sx)) {
            StealthDebugPrint("Decrypting stealth key %s\n", sx.Encoded());
            std::vector<unsigned char> vchCrypted(sx.spend_privkey.begin(), sx.spend_privkey.end());
            // A lock that could not read the record left no secret in memory: read it now.
            if (vchCrypted.empty() && wallet.fFileBacked) {
                // Opened for the first address that needs it and reused for the rest; usually
                // memory already holds the encrypted secret and no handle is needed.
                if (!pwalletdb)
                    pwalletdb = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
                CStealthAddress sxStored;
                // The scan public key is the only field filled in before the lookup, so it has to
                // identify the record.
                sxStored.scan_pubkey = sx.scan_pubkey;
                if (pwalletdb->LoadStealthAddress(sxStored))
                    vchCrypted.assign(sxStored.spend_privkey.begin(), sxStored.spend_privkey.end());
            }
            SecureByteVector vchSecret;
            CEcSecret secret;
            EcPointBytes pkSpend;
            // The size is checked as well, because a decryption can succeed and still not yield a
            // secret of the right length.
            if (!DecryptSecretWithMasterKey(vMasterKey, vchCrypted, StealthSecretIv(sx),
                                            vchSecret) ||
                vchSecret.size() != CEcSecret::SIZE) {
                StealthPrint("Error: Failed decrypting stealth key %s\n", sx.Encoded());
            } else if (!ToEcSecret(vchSecret, secret) || SecretToPublicKey(secret, pkSpend) != 0 ||
                       pkSpend != sx.spend_pubkey) {
                StealthPrint("Error: Failed decrypting stealth key, public key mismatch %s\n",
                             sx.Encoded());
            } else {
                sxNew.spend_privkey = vchSecret;
            }
        }
        setNew.insert(sxNew);
    }
    wallet.stealthAddresses.swap(setNew);
    pwalletdb.reset();
    // Runs after the swap, so it works on the addresses with their decrypted secrets, and after
    // this function's own file handle is closed.
    wallet.CompleteStealthKeys();
    return true;
}

// Puts the stored (encrypted) spend secrets back. A record that cannot be read still loses its
// plain secret in memory: a locked wallet holds none; the next unlock reads the record again.
void CWalletCrypter::WipeStealthSecrets()
{
    std::set<CStealthAddress> setNew;
    std::unique_ptr<CWalletDB> pwalletdb;
    if (wallet.fFileBacked)
        pwalletdb = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
    SecureByteVector vMasterKey;
    // Needed only by the branch for wallets without a file, which encrypts again in memory. Lock
    // calls this function before CCryptoKeyStore::Lock, while the master key can still be read.
    if (wallet.IsEncrypted()) {
        LOCK(wallet.cs_KeyStore);
        vMasterKey = wallet.vchMasterKey;
    }
    for (const CStealthAddress& sx : wallet.stealthAddresses) {
        CStealthAddress sxNew = sx;
        if (IsOwnedStealthAddress(sx)) {
            StealthDebugPrint("Recrypting stealth key %s\n", sx.Encoded());
            CStealthAddress sxStored;
            sxStored.scan_pubkey = sx.scan_pubkey;
            std::vector<unsigned char> vchCrypted;
            if (pwalletdb && pwalletdb->LoadStealthAddress(sxStored)) {
                // The file's record replaces the secret in memory, so no encryption is needed
                // here.
                sxNew.spend_privkey = sxStored.spend_privkey;
            } else if (!wallet.fFileBacked && !vMasterKey.empty() &&
                       sx.spend_privkey.size() == CEcSecret::SIZE &&
                       EncryptSecretWithMasterKey(vMasterKey, sx.spend_privkey, StealthSecretIv(sx),
                                                  vchCrypted)) {
                // Without a file memory is the only copy: it keeps the encrypted form.
                sxNew.spend_privkey.assign(vchCrypted.begin(), vchCrypted.end());
            } else {
                StealthPrint("Error: Failed to read stealth key from db %s\n", sx.Encoded());
                sxNew.spend_privkey.clear();
            }
        }
        setNew.insert(sxNew);
    }
    wallet.stealthAddresses.swap(setNew);
}

// Keys are encrypted under a random master key, and only that key under the passphrase, so a later
// change of passphrase need not touch the keys. Every return of false comes before the wallet's
// keys in memory change; from then on a failure ends the process.
bool CWalletCrypter::EncryptWithPassphrase(const SecretString& strWalletPassphrase)
{
    if (wallet.IsEncrypted())
        return false;

    SecureByteVector vMasterKey(MASTER_KEY_SIZE);
    RandAddSeed();
    if (!GetRandBytes(vMasterKey.data(), MASTER_KEY_SIZE))
        return false;

    CMasterKey kMasterKey;
    kMasterKey.nDeriveMethod = CMasterKey::DERIVE_METHOD_SHA512;
    kMasterKey.nDeriveIterations = MIN_DERIVE_ITERATIONS;
    RandAddSeed();
    kMasterKey.vchKeySalt.resize(CKeyCrypter::SALT_SIZE);
    if (!GetRandBytes(kMasterKey.vchKeySalt.data(), CKeyCrypter::SALT_SIZE))
        return false;

    {
        // The constant below is 25,000 rounds times 100 ms. If they take 10 ms, the first estimate
        // is 2,500,000 / 10 = 250,000; if those then take 125 ms, refining gives (250,000 +
        // 200,000) / 2 = 225,000.
        const int64_t nElapsed = TimeDerivation(strWalletPassphrase, kMasterKey, 25000);
        uint32_t nRounds = ToIterations(2500000.0 / static_cast<double>(nElapsed));
        nRounds = RefineIterations(strWalletPassphrase, kMasterKey, nRounds);
        kMasterKey.nDeriveIterations = nRounds;
        LogFormatted("Encrypting Wallet with an nDeriveIterations of %i\n",
                     kMasterKey.nDeriveIterations);
    }
    if (!EncryptMasterKey(strWalletPassphrase, vMasterKey, kMasterKey))
        return false;

    bool fRewritten = false;
    {
        LOCK(wallet.cs_wallet);
        // One above the highest ID in use, so no existing master key is overwritten.
        const unsigned int nID = wallet.nMasterKeyMaxID + 1;
        std::unique_ptr<CWalletDB> pwalletdb;
        if (wallet.fFileBacked) {
            // Set before the first write; the matching finished mark follows only once the file
            // has been rewritten.
            MarkEncryptionStarted(wallet.strWalletFile);
            pwalletdb = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
            if (!pwalletdb->BeginDbTxn())
                return false;
            // Without its master key the file's encrypted keys could never be opened again.
            if (!pwalletdb->StoreMasterKey(nID, kMasterKey)) {
                (void)pwalletdb->AbortDbTxn();
                return false;
            }
            // A borrowed pointer: pwalletdb owns the handle, so this is set to null before the
            // handle is closed. While it is set, the steps below write inside this one
            // transaction.
            wallet.pwalletdbEncryption = pwalletdb.get();
        }
        wallet.nMasterKeyMaxID = nID;
        wallet.mapMasterKeys[nID] = kMasterKey;

        if (!wallet.EncryptAllKeys(vMasterKey) || !EncryptStealthSecrets(vMasterKey)) {
            if (wallet.pwalletdbEncryption)
                (void)wallet.pwalletdbEncryption->AbortDbTxn();
            // Memory now holds keys partly encrypted; the file is still whole and unencrypted.
            LogFormatted("CWallet::EncryptWithPassphrase() : encrypting the keys failed\n");
            std::exit(1);
        }

        // Given the same transaction, so the raised version is committed with the encrypted keys.
        wallet.RaiseMinVersion(FEATURE_WALLETCRYPT, wallet.pwalletdbEncryption, true);

        if (wallet.fFileBacked) {
            if (!wallet.pwalletdbEncryption->CommitDbTxn()) {
                LogFormatted("CWallet::EncryptWithPassphrase() : committing failed\n");
                // Memory is already encrypted while the file is not, and carrying on would let the
                // two drift apart.
                std::exit(1);
            }
            wallet.pwalletdbEncryption = nullptr;
            pwalletdb.reset();
        }

        // Keys of the old pool were once stored unencrypted, so a new pool is made, which needs
        // the wallet unlocked for a moment. All this follows the commit because locking and
        // unlocking may read stealth records through handles of their own. The wallet ends up
        // locked.
        Lock();
        Unlock(strWalletPassphrase);
        wallet.NewKeyPool();
        Lock();

        // Replaced records can linger in the unused space of a database file, so the whole file is
        // written anew to drop the plain keys.
        if (wallet.fFileBacked && CDB::RewriteFile(wallet.strWalletFile)) {
            MarkEncryptionFinished(wallet.strWalletFile);
            fRewritten = true;
        }
    }
    // Outside cs_wallet: the copy waits until no other thread holds a handle on the file.
    if (fRewritten && !dbEnvMain.IsMock())
        ReplaceAutomaticBackups(dbEnvMain.Directory(), wallet.strWalletFile);
    wallet.StatusChanged(&wallet);
    return true;
}

bool CWalletCrypter::Unlock(const SecretString& strWalletPassphrase, bool fMixingOnly)
{
    // Without encryption there is nothing to check: any passphrase succeeds and only the mixing
    // flag changes.
    if (!wallet.IsEncrypted()) {
        wallet.fUnlockForMixingOnly = fMixingOnly;
        return true;
    }
    const SecretString strPassphrase = strWalletPassphrase;
    LOCK(wallet.cs_wallet);
    // Every master key is tried: a wallet may hold more than one.
    for (const auto& entry : wallet.mapMasterKeys) {
        SecureByteVector vMasterKey;
        if (!DecryptMasterKey(strPassphrase, entry.second, vMasterKey))
            continue;
        // With the wallet already open the passphrase is still verified, by comparing the master
        // key it yields with the one in use. This lets a caller switch the mixing-only flag, in
        // either direction, without locking first.
        if (!wallet.IsLocked()) {
            bool fSame = false;
            {
                LOCK(wallet.cs_KeyStore);
                fSame = wallet.vchMasterKey == vMasterKey;
            }
            if (!fSame)
                continue;
            wallet.fUnlockForMixingOnly = fMixingOnly;
            return true;
        }
        // The key store has the final say on the key; if it refuses, the next master key is tried.
        if (!wallet.CCryptoKeyStore::Unlock(vMasterKey))
            continue;
        wallet.fUnlockForMixingOnly = fMixingOnly;
        UnlockStealthSecrets(vMasterKey);
        // Stealth payments found while locked become spendable.
        wallet.NoteStatusInputsChanged();
        return true;
    }
    // No master key fitted, and the mixing flag keeps its earlier value.
    return false;
}

bool CWalletCrypter::Lock()
{
    // Returning early avoids opening the file and rebuilding the stealth set when nothing is
    // unlocked.
    if (wallet.IsEncrypted() && wallet.IsLocked())
        return true;
    if (IsLogCategoryEnabled("debug"))
        std::printf("Locking wallet.\n");
    {
        LOCK(wallet.cs_wallet);
        // Must precede CCryptoKeyStore::Lock below, because a wallet without a file needs the
        // master key to encrypt its stealth secrets again.
        WipeStealthSecrets();
        wallet.NoteStatusInputsChanged();
    }
    return wallet.CCryptoKeyStore::Lock();
}

// Only the master key is encrypted anew; the wallet's keys stay as they are. The first master key
// that the old passphrase opens is changed, and any others keep theirs.
bool CWalletCrypter::ChangePassphrase(const SecretString& strOldWalletPassphrase,
                                      const SecretString& strNewWalletPassphrase)
{
    // Read before the Lock() below, which would hide the state to go back to.
    const bool fWasLocked = wallet.IsLocked();
    const SecretString strOld = strOldWalletPassphrase;
    LOCK(wallet.cs_wallet);
    Lock();
    for (auto& entry : wallet.mapMasterKeys) {
        SecureByteVector vMasterKey;
        if (!DecryptMasterKey(strOld, entry.second, vMasterKey))
            continue;
        if (!wallet.CCryptoKeyStore::Unlock(vMasterKey))
            continue;
        UnlockStealthSecrets(vMasterKey);

        // Work goes on in a copy, so a failure on the way leaves the entry in memory usable with
        // the old passphrase.
        CMasterKey kNew = entry.second;
        const int64_t nElapsed =
            TimeDerivation(strNewWalletPassphrase, kNew, kNew.nDeriveIterations);
        // Scales the present count to 100 ms: 200,000 rounds in 80 ms give 100 / 80 * 200,000 =
        // 250,000, which is then measured and averaged again.
        uint32_t nRounds = ToIterations((100.0 / static_cast<double>(nElapsed)) *
                                        static_cast<double>(kNew.nDeriveIterations));
        nRounds = RefineIterations(strNewWalletPassphrase, kNew, nRounds);
        kNew.nDeriveIterations = nRounds;
        LogFormatted("Wallet passphrase changed to an nDeriveIterations of %i\n",
                     kNew.nDeriveIterations);
        if (!EncryptMasterKey(strNewWalletPassphrase, vMasterKey, kNew))
            return false;
        if (wallet.fFileBacked) {
            CWalletDB walletdb(wallet.strWalletFile, "r+");
            // The file must hold what memory holds, or the new passphrase fails after a restart.
            if (!walletdb.StoreMasterKey(entry.first, kNew)) {
                if (fWasLocked)
                    Lock();
                return false;
            }
        }
        // Memory switches only after the file has accepted the new record.
        entry.second = kNew;
        // A wallet that was open before stays open, with its stealth secrets already decrypted
        // above.
        if (fWasLocked)
            Lock();
        return true;
    }
    return false;
}
