/*
 * Keeps each decoded wallet record in a map, set or list and hands it back on request; nothing
 * here opens a file or decrypts a secret. Wherever the key is the record's own identity, loading
 * it again replaces the earlier value, except for pool key metadata, where the first one stays.
 * mapOrderedTx holds bare pointers into mapWallet and listAccountMoves, so AddToWallet and
 * LoadAccountMoves take the old pointers out before they change what those point at. The loaders
 * take no lock themselves: the caller holds the one from WalletLock().
 */
#include "wallet/walletcontents.h"

#include "script/keystore.h"

void CWalletFileContents::LoadMinVersion(int nVersion)
{
    nWalletVersion = nVersion;
    // The maximum only rises: loading a lower version later lowers nWalletVersion and leaves this
    // alone.
    nWalletMaxVersion = std::max(nWalletMaxVersion, nVersion);
}

void CWalletFileContents::LoadAddressLabel(const CTxDestination& dest, const std::string& strLabel)
{
    mapAddressBook[dest] = strLabel;
}

CWalletTx* CWalletFileContents::FindWalletTx(const uint256& hash)
{
    auto it = mapWallet.find(hash);
    // Points into the map itself, so edits reach the stored transaction; inserting others does not
    // move it.
    return it == mapWallet.end() ? nullptr : &it->second;
}

bool CWalletFileContents::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    const uint256 hash = wtxIn.GetHash();
    auto itOld = mapWallet.find(hash);
    if (itOld != mapWallet.end()) {
        // The ordered index never points at a replaced or erased entry.
        for (auto it = mapOrderedTx.begin(); it != mapOrderedTx.end();) {
            // An overwrite reuses the map node, so an old index entry would still look valid: a
            // transaction moved from position 5 to 9 would be listed at both.
            it = it->second.first == &itOld->second ? mapOrderedTx.erase(it) : std::next(it);
        }
    }
    CWalletTx& wtx = mapWallet[hash];
    wtx = wtxIn;
    (void)fFromLoadWallet;
    mapOrderedTx.insert(std::make_pair(wtx.nOrderPos, std::make_pair(&wtx, nullptr)));
    return true;
}

std::vector<CWalletTx*> CWalletFileContents::ListWalletTxs()
{
    std::vector<CWalletTx*> vpwtx;
    // The order is that of the hashes, not of nOrderPos; mapOrderedTx gives the latter.
    for (auto& entry : mapWallet)
        vpwtx.push_back(&entry.second);
    return vpwtx;
}

void CWalletFileContents::LoadStealthAddress(const CStealthAddress& sxAddr)
{
    stealthAddresses.insert(sxAddr);
}

bool CWalletFileContents::LoadWatchScript(const CScript& dest)
{
    setWatchScripts.insert(dest);
    return true;
}

bool CWalletFileContents::LoadKey(const CSecretKey& key, const CPubKey& pubkey)
{
    if (!key.IsValid() || !pubkey.IsValid())
        return false;
    mapKeys[pubkey.GetKeyId()] = std::make_pair(pubkey, key);
    return true;
}

void CWalletFileContents::LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    mapMasterKeys[nID] = kMasterKey;
    if (nMasterKeyMaxID < nID)
        nMasterKeyMaxID = nID;
}

bool CWalletFileContents::LoadCryptedKey(const CPubKey& vchPubKey,
                                         const std::vector<unsigned char>& vchCryptedSecret)
{
    if (!vchPubKey.IsValid())
        return false;
    mapCryptedKeys[vchPubKey.GetKeyId()] = std::make_pair(vchPubKey, vchCryptedSecret);
    return true;
}

bool CWalletFileContents::LoadKeyMetadata(const CPubKey& pubkey, const CKeyCreationInfo& meta)
{
    // Zero stands for an unknown time on both sides: times 0, 500, 300 and 0 leave 300.
    if (meta.nCreateTime && (!nTimeFirstKey || meta.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = meta.nCreateTime;
    mapKeyMetadata[pubkey.GetKeyId()] = meta;
    return true;
}

void CWalletFileContents::LoadPoolKeyMetadata(const CKeyID& keyId, const CKeyCreationInfo& meta)
{
    // insert keeps metadata already loaded for the key, and nTimeFirstKey is not touched, unlike
    // in LoadKeyMetadata.
    mapKeyMetadata.insert(std::make_pair(keyId, meta));
}

void CWalletFileContents::LoadStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta)
{
    mapStealthKeyMeta[keyId] = sxKeyMeta;
}

bool CWalletFileContents::LoadCScript(const CScript& redeemScript)
{
    // A script too long to be redeemed is left out, as a wallet leaves it out.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE)
        return true;
    mapScripts[CScriptID(redeemScript)] = redeemScript;
    return true;
}

void CWalletFileContents::LoadAccountMoves(std::list<CAccountMove>& entries)
{
    // Old account moves leave the index before the swap, which hands their list nodes to the
    // caller; transaction entries have a null second pointer and stay.
    for (auto it = mapOrderedTx.begin(); it != mapOrderedTx.end();)
        it = it->second.second ? mapOrderedTx.erase(it) : std::next(it);
    listAccountMoves.swap(entries);
    for (CAccountMove& entry : listAccountMoves)
        mapOrderedTx.insert(std::make_pair(entry.nOrderPos, std::make_pair(nullptr, &entry)));
}
