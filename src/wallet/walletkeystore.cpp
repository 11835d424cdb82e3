// Key, script and watch-only operations that also write their records, key generation, key
// creation times and the file's version.
#include "wallet/walletkeystore.h"

#include "script/standard.h"
#include "util/logging.h"
#include "util/time.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Carries out key and script changes on a CWallet it refers to: the wallet's base key stores are
// updated first, then caches and metadata, and the file record last. The wallet's cs_wallet guards
// the metadata, first key time and versions used here, while fStoringGeneratedKey tells
// AddKeyWithPubKey and AddEncryptedKey that GenerateNewKey is at work. Without a file-backed
// wallet the changes stay in memory. Creation times recorded at generation later feed
// CollectKeyCreationTimes, which falls back on block times for the other keys.
void LowerTimeFirstKey(int64_t& nTimeFirstKey, int64_t nTime)
{
    // The first test keeps an unknown time of 0 from counting as the earliest; the second lets a
    // first real time replace an unset one.
    if (nTime && (!nTimeFirstKey || nTime < nTimeFirstKey))
        nTimeFirstKey = nTime;
}

}  // namespace

// Using the open handle puts a record inside the transaction running there, if there is one: a key
// made during a pool top-up goes through pwalletdbBatch and vanishes from the file if that batch
// is aborted. On null the callers open a handle of their own for one record.
CWalletDB* CWalletKeyStore::KeyRecordHandle() const
{
    if (wallet.pwalletdbEncryption)
        return wallet.pwalletdbEncryption;
    return wallet.pwalletdbBatch ? wallet.pwalletdbBatch : wallet.pwalletdbSend;
}

bool CWalletKeyStore::AddKeyWithPubKey(const CSecretKey& secret, const CPubKey& pubkey)
{
    LOCK(wallet.cs_wallet);
    // The qualified call runs the base class's version on the wallet. A refusal there returns
    // before caches, watch scripts or the file are touched.
    if (!wallet.CCryptoKeyStore::AddKeyWithPubKey(secret, pubkey))
        return false;
    // A key the wallet did not make may own outputs it holds already (an import without a
    // rescan): every amount and ownership kept without it is stale.
    if (!fStoringGeneratedKey)
        wallet.InvalidateCaches();
    const CScript script = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
    if (wallet.HasWatchScript(script) && !wallet.RemoveWatchScript(script))
        LogFormatted("CWallet::AddKeyWithPubKey: could not erase the watch-only record\n");
    // Past this point the secret is written unencrypted, so wallets that are encrypted or have no
    // file must leave here.
    if (!wallet.fFileBacked || wallet.IsEncrypted())
        return true;
    CKeyCreationInfo meta;
    const auto it = wallet.mapKeyMetadata.find(pubkey.GetKeyId());
    if (it != wallet.mapKeyMetadata.end())
        meta = it->second;
    // A key made here has passed its check against pubkey: its public key is not derived again.
    const CPrivKey privkey = fStoringGeneratedKey ? secret.GetPrivKey(pubkey) : secret.GetPrivKey();
    if (CWalletDB* pdb = KeyRecordHandle())
        return pdb->StorePlainKey(pubkey, privkey, meta);
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.StorePlainKey(pubkey, privkey, meta);
}

bool CWalletKeyStore::AddEncryptedKey(const CPubKey& vchPubKey,
                                      const std::vector<unsigned char>& vchCryptedSecret)
{
    // The base store is updated before cs_wallet is taken here; the lock below covers the
    // ownership note, and a second one the metadata and the write.
    if (!wallet.CCryptoKeyStore::AddEncryptedKey(vchPubKey, vchCryptedSecret))
        return false;
    {
        LOCK(wallet.cs_wallet);
        if (!fStoringGeneratedKey)
            wallet.NoteOwnershipChanged();
    }
    if (!wallet.fFileBacked)
        return true;
    LOCK(wallet.cs_wallet);
    // A key with no metadata gets a default entry, in the map as well as in the record.
    const CKeyCreationInfo& meta = wallet.mapKeyMetadata[vchPubKey.GetKeyId()];
    if (CWalletDB* pdb = KeyRecordHandle())
        return pdb->StoreEncryptedKey(vchPubKey, vchCryptedSecret, meta);
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.StoreEncryptedKey(vchPubKey, vchCryptedSecret, meta);
}

bool CWalletKeyStore::AddCScript(const CScript& redeemScript)
{
    if (!wallet.CBasicKeyStore::AddCScript(redeemScript))
        return false;
    wallet.InvalidateCaches();  // the kept ownership too
    if (!wallet.fFileBacked)
        return true;
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.StoreRedeemScript(CScriptID(redeemScript), redeemScript);
}

bool CWalletKeyStore::AddWatchScript(const CScript& dest)
{
    if (!wallet.CBasicKeyStore::AddWatchScript(dest))
        return false;
    // Outputs to it become watch-only: every amount cached without it is stale.
    wallet.InvalidateCaches();
    {
        LOCK(wallet.cs_wallet);
        // This overwrites even a known first key time: from 500 it drops to 1, so the wallet no
        // longer counts as having started at its first key.
        wallet.nTimeFirstKey = 1;
    }
    if (!wallet.fFileBacked)
        return true;
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.StoreWatchScript(dest);
}

bool CWalletKeyStore::RemoveWatchScript(const CScript& dest)
{
    if (!wallet.CBasicKeyStore::RemoveWatchScript(dest))
        return false;
    wallet.InvalidateCaches();
    // Listeners are told only once the last watch script has gone; removing one of several sends
    // nothing.
    if (!wallet.HasAnyWatchScript())
        wallet.NotifyWatchonlyChanged(false);
    if (!wallet.fFileBacked)
        return true;
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    return walletdb.EraseWatchScript(dest);
}

CPubKey CWalletKeyStore::GenerateNewKey()
{
    LOCK(wallet.cs_wallet);
    const bool fCompressed = wallet.nWalletMaxVersion >= FEATURE_COMPRPUBKEY;
    CSecretKey secret;
    secret.GenerateNew(fCompressed);
    // The wallet's minimum version goes up before the compressed key is stored, so the key is not
    // added under a lower version.
    if (fCompressed)
        wallet.RaiseMinVersion(FEATURE_COMPRPUBKEY);
    const CPubKey pubkey = secret.GetPubKey();
    // A key pair that fails its own check ends the process before anything is stored, as payments
    // to such a key could not be spent.
    if (!secret.MatchesPubKey(pubkey)) {
        LogFormatted("CWallet::GenerateNewKey() : the new key fails its own check\n");
        std::abort();
    }
    const int64_t nCreationTime = GetUnixTime();
    wallet.mapKeyMetadata[pubkey.GetKeyId()] = CKeyCreationInfo(nCreationTime);
    LowerTimeFirstKey(wallet.nTimeFirstKey, nCreationTime);
    bool fAdded = false;
    fStoringGeneratedKey = true;
    try {
        // The lock taken at the top is held through this call, so other threads that take
        // cs_wallet do not see the flag set.
        fAdded = wallet.AddKeyWithPubKey(secret, pubkey);
    } catch (...) {
        fStoringGeneratedKey = false;
        throw;
    }
    fStoringGeneratedKey = false;
    if (!fAdded)
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return pubkey;
}

void CWalletKeyStore::CollectKeyCreationTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    mapKeyBirth.clear();
    // cs_main comes before cs_wallet, as in the key pool's methods; the reverse order could
    // deadlock against them.
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& entry : wallet.mapKeyMetadata) {
        if (entry.second.nCreateTime)
            mapKeyBirth[entry.first] = entry.second.nCreateTime;
    }
    const CBlockIndexEntry* pentryMax =
        wallet.Chain().EntryAtHeight(std::max(0, wallet.Chain().BestHeight() - 144));
    // Without a block at that height no estimate is possible, and the map returns with the
    // recorded times alone.
    if (!pentryMax)
        return;
    std::map<CKeyID, const CBlockIndexEntry*> mapKeyFirstBlock;
    std::set<CKeyID> setKeys;
    wallet.ListKeyIds(setKeys);
    for (const CKeyID& keyid : setKeys) {
        if (mapKeyBirth.count(keyid) == 0)
            mapKeyFirstBlock[keyid] = pentryMax;
    }
    if (mapKeyFirstBlock.empty())
        return;
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx& wtx = entry.second;
        const CBlockIndexEntry* pentry = wallet.Chain().LookupEntry(wtx.hashBlock);
        // Transactions that are unconfirmed or in a block off the main chain say nothing reliable
        // about a key's age.
        if (!pentry || !wallet.Chain().IsOnMainChain(pentry))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            std::vector<CKeyID> vAffected;
            CollectScriptKeyIds(wallet, txout.scriptPubKey, vAffected);
            for (const CKeyID& keyid : vAffected) {
                auto it = mapKeyFirstBlock.find(keyid);
                // A key missing from the map has a recorded time already and is left alone. With
                // the bound at height 856, a payment at 700 moves it to 700, and one at 900 does
                // not.
                if (it != mapKeyFirstBlock.end() && pentry->nHeight < it->second->nHeight)
                    it->second = pentry;
            }
        }
    }
    // Keys no transaction pays keep the bound's block, so they too get a time, 7200 before that
    // block's.
    for (const auto& entry : mapKeyFirstBlock)
        mapKeyBirth[entry.first] = entry.second->GetBlockTime() - 7200;
}

bool CWalletKeyStore::RaiseMinVersion(int nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    LOCK(wallet.cs_wallet);
    // The version is never lowered by this early exit: asking for the current version or less
    // succeeds without a write.
    if (wallet.nWalletVersion >= nVersion)
        return true;
    if (fExplicit && nVersion > wallet.nWalletMaxVersion)
        nVersion = FEATURE_COMPRPUBKEY;
    wallet.nWalletVersion = nVersion;
    // getinfo's kept figures show the version.
    wallet.NotePoolChanged();
    // Keeps the maximum from falling below the version just set.
    if (nVersion > wallet.nWalletMaxVersion)
        wallet.nWalletMaxVersion = nVersion;
    if (wallet.fFileBacked && wallet.nWalletVersion > FEATURE_WALLETCRYPT) {
        // The caller's handle comes first, then one already open, then a new one. The write's
        // result is dropped, so true does not prove that the version reached the file.
        CWalletDB* pdb = pwalletdbIn ? pwalletdbIn : KeyRecordHandle();
        if (pdb) {
            (void)pdb->StoreMinVersion(wallet.nWalletVersion);
        } else {
            CWalletDB walletdb(wallet.strWalletFile, "r+");
            (void)walletdb.StoreMinVersion(wallet.nWalletVersion);
        }
    }
    return true;
}

bool CWalletKeyStore::RaiseMaxVersion(int nVersion)
{
    LOCK(wallet.cs_wallet);
    // Refusing a maximum below the current version keeps nWalletVersion within nWalletMaxVersion.
    // GenerateNewKey reads this maximum to choose between compressed and uncompressed keys.
    if (wallet.nWalletVersion > nVersion)
        return false;
    wallet.nWalletMaxVersion = nVersion;
    return true;
}
