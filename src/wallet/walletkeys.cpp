// Key, script and watch-only operations that also write their records, key generation, key
// creation times and the file's version.
#include "wallet/wallet.h"

#include "script/standard.h"
#include "util/logging.h"
#include "util/time.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Adds keys, redeem scripts and watch-only scripts to the in-memory key stores first and to the
// wallet file afterwards, so a false result can also mean that memory changed but the record was
// not written. GenerateNewKey prepares a key's metadata, then hands it to AddKeyWithPubKey with
// fStoringGeneratedKey set. Key and version records share an already open handle when
// KeyRecordHandle finds one. CollectKeyCreationTimes reads the metadata back and estimates missing
// times from the chain.
void LowerTimeFirstKey(int64_t& nTimeFirstKey, int64_t nTime)
{
    // Zero stands for unknown on both sides: a stored 500 becomes 300 for nTime 300, a stored 0
    // takes 300, and nTime 0 changes nothing.
    if (nTime && (!nTimeFirstKey || nTime < nTimeFirstKey))
        nTimeFirstKey = nTime;
}

}  // namespace

// The encryption's handle wins over the batch's, and that over the send's. GenerateKeyPoolEntries
// sets pwalletdbBatch while its transaction runs, so new keys commit or abort together with their
// pool entries. Null means none is open, and the caller opens the file itself.
CWalletDB* CWallet::KeyRecordHandle() const
{
    if (pwalletdbEncryption)
        return pwalletdbEncryption;
    return pwalletdbBatch ? pwalletdbBatch : pwalletdbSend;
}

bool CWallet::AddKeyWithPubKey(const CSecretKey& secret, const CPubKey& pubkey)
{
    LOCK(cs_wallet);
    if (!CCryptoKeyStore::AddKeyWithPubKey(secret, pubkey))
        return false;
    // A key the wallet did not make may own outputs it holds already (an import without a
    // rescan): every amount and ownership kept without it is stale.
    if (!fStoringGeneratedKey)
        InvalidateCaches();
    // With its secret held, the key's own script must not stay watch-only. Failing to remove it is
    // only logged, and the key is still added.
    const CScript script = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
    if (HasWatchScript(script) && !RemoveWatchScript(script))
        LogFormatted("CWallet::AddKeyWithPubKey: could not erase the watch-only record\n");
    // An encrypted wallet stops here, so the plain secret does not reach the file.
    if (!fFileBacked || IsEncrypted())
        return true;
    // GenerateNewKey fills mapKeyMetadata before it calls, so the creation time is found here; a
    // key without an entry is stored with a default record.
    CKeyCreationInfo meta;
    const auto it = mapKeyMetadata.find(pubkey.GetKeyId());
    if (it != mapKeyMetadata.end())
        meta = it->second;
    // A key made here has passed its check against pubkey: its public key is not derived again.
    const CPrivKey privkey = fStoringGeneratedKey ? secret.GetPrivKey(pubkey) : secret.GetPrivKey();
    if (CWalletDB* pdb = KeyRecordHandle())
        return pdb->StorePlainKey(pubkey, privkey, meta);
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.StorePlainKey(pubkey, privkey, meta);
}

bool CWallet::AddEncryptedKey(const CPubKey& vchPubKey,
                              const std::vector<unsigned char>& vchCryptedSecret)
{
    if (!CCryptoKeyStore::AddEncryptedKey(vchPubKey, vchCryptedSecret))
        return false;
    {
        LOCK(cs_wallet);
        if (!fStoringGeneratedKey)
            NoteOwnershipChanged();
    }
    if (!fFileBacked)
        return true;
    LOCK(cs_wallet);
    // The subscript inserts a default record for a key without metadata, which is why the lock is
    // needed even for this lookup.
    const CKeyCreationInfo& meta = mapKeyMetadata[vchPubKey.GetKeyId()];
    if (CWalletDB* pdb = KeyRecordHandle())
        return pdb->StoreEncryptedKey(vchPubKey, vchCryptedSecret, meta);
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.StoreEncryptedKey(vchPubKey, vchCryptedSecret, meta);
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    if (!CBasicKeyStore::AddCScript(redeemScript))
        return false;
    InvalidateCaches();  // the kept ownership too
    if (!fFileBacked)
        return true;
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.StoreRedeemScript(CScriptID(redeemScript), redeemScript);
}

bool CWallet::AddWatchScript(const CScript& dest)
{
    if (!CBasicKeyStore::AddWatchScript(dest))
        return false;
    // Outputs to it become watch-only: every amount cached without it is stale.
    InvalidateCaches();
    {
        LOCK(cs_wallet);
        // With 1 as the first key time, LowerTimeFirstKey sees a set value that no later positive
        // time replaces.
        nTimeFirstKey = 1;
    }
    if (!fFileBacked)
        return true;
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.StoreWatchScript(dest);
}

bool CWallet::RemoveWatchScript(const CScript& dest)
{
    if (!CBasicKeyStore::RemoveWatchScript(dest))
        return false;
    InvalidateCaches();
    if (!HasAnyWatchScript())
        NotifyWatchonlyChanged(false);
    if (!fFileBacked)
        return true;
    CWalletDB walletdb(strWalletFile, "r+");
    return walletdb.EraseWatchScript(dest);
}

CPubKey CWallet::GenerateNewKey()
{
    LOCK(cs_wallet);
    const bool fCompressed = nWalletMaxVersion >= FEATURE_COMPRPUBKEY;
    CSecretKey secret;
    secret.GenerateNew(fCompressed);
    if (fCompressed)
        RaiseMinVersion(FEATURE_COMPRPUBKEY);
    const CPubKey pubkey = secret.GetPubKey();
    if (!secret.MatchesPubKey(pubkey)) {
        LogFormatted("CWallet::GenerateNewKey() : the new key fails its own check\n");
        std::abort();
    }
    const int64_t nCreationTime = GetUnixTime();
    // The metadata must be in the map before AddKeyWithPubKey runs, since that call copies it into
    // the key's record.
    mapKeyMetadata[pubkey.GetKeyId()] = CKeyCreationInfo(nCreationTime);
    LowerTimeFirstKey(nTimeFirstKey, nCreationTime);
    bool fAdded = false;
    // While set, AddKeyWithPubKey keeps the caches and reuses the checked public key. It is
    // cleared on the throwing path too; left set, a later import would skip the invalidation it
    // needs.
    fStoringGeneratedKey = true;
    try {
        fAdded = AddKeyWithPubKey(secret, pubkey);
    } catch (...) {
        fStoringGeneratedKey = false;
        throw;
    }
    fStoringGeneratedKey = false;
    if (!fAdded)
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return pubkey;
}

void CWallet::CollectKeyCreationTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    mapKeyBirth.clear();
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapKeyMetadata) {
        if (entry.second.nCreateTime)
            mapKeyBirth[entry.first] = entry.second.nCreateTime;
    }
    // Upper bound for keys without a known time: a tip at 1000 gives height 856, and a tip below
    // 144 gives 0.
    const CBlockIndexEntry* pentryMax =
        Chain().EntryAtHeight(std::max(0, Chain().BestHeight() - 144));
    if (!pentryMax)
        return;
    std::map<CKeyID, const CBlockIndexEntry*> mapKeyFirstBlock;
    std::set<CKeyID> setKeys;
    ListKeyIds(setKeys);
    for (const CKeyID& keyid : setKeys) {
        if (mapKeyBirth.count(keyid) == 0)
            mapKeyFirstBlock[keyid] = pentryMax;
    }
    if (mapKeyFirstBlock.empty())
        return;
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        const CBlockIndexEntry* pentry = Chain().LookupEntry(wtx.hashBlock);
        if (!pentry || !Chain().IsOnMainChain(pentry))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            std::vector<CKeyID> vAffected;
            CollectScriptKeyIds(*this, txout.scriptPubKey, vAffected);
            for (const CKeyID& keyid : vAffected) {
                auto it = mapKeyFirstBlock.find(keyid);
                // Only a lower block replaces the bound, so the result does not depend on the
                // order of mapWallet.
                if (it != mapKeyFirstBlock.end() && pentry->nHeight < it->second->nHeight)
                    it->second = pentry;
            }
        }
    }
    // The estimate is set 7200 before the block's time, so 1000000 gives 992800.
    for (const auto& entry : mapKeyFirstBlock)
        mapKeyBirth[entry.first] = entry.second->GetBlockTime() - 7200;
}

bool CWallet::RaiseMinVersion(int nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    LOCK(cs_wallet);
    if (nWalletVersion >= nVersion)
        return true;
    // An explicit request above the maximum is replaced by FEATURE_COMPRPUBKEY; other callers get
    // the version they ask for, and the maximum follows below.
    if (fExplicit && nVersion > nWalletMaxVersion)
        nVersion = FEATURE_COMPRPUBKEY;
    nWalletVersion = nVersion;
    // getinfo's kept figures show the version.
    NotePoolChanged();
    if (nVersion > nWalletMaxVersion)
        nWalletMaxVersion = nVersion;
    if (fFileBacked && nWalletVersion > FEATURE_WALLETCRYPT) {
        CWalletDB* pdb = pwalletdbIn ? pwalletdbIn : KeyRecordHandle();
        if (pdb) {
            (void)pdb->StoreMinVersion(nWalletVersion);
        } else {
            CWalletDB walletdb(strWalletFile, "r+");
            (void)walletdb.StoreMinVersion(nWalletVersion);
        }
    }
    return true;
}

bool CWallet::RaiseMaxVersion(int nVersion)
{
    LOCK(cs_wallet);
    // The maximum may go down, but not below the version in use: at version 10, 9 is refused and
    // 10 accepted. Nothing is written to the file.
    if (nWalletVersion > nVersion)
        return false;
    nWalletMaxVersion = nVersion;
    return true;
}
