/*
 * Keeps keys, redeem scripts and watch-only scripts in memory, with cs_KeyStore held around each
 * access to them. The base-class helpers are built on AddKeyWithPubKey and LookupKey, so they take
 * no lock themselves. Lookups copy the entry out under the lock, so the result stays valid when
 * the store changes later, and a failed lookup leaves the output argument untouched.
 */
#include "script/keystore.h"

#include "util/logging.h"

bool CKeyStore::AddKey(const CSecretKey& key)
{
    return AddKeyWithPubKey(key, key.GetPubKey());
}

bool CKeyStore::LookupPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    // The public key is derived from a temporary copy of the secret key, so this works only for
    // ids whose secret key can be looked up.
    CSecretKey key;
    if (!LookupKey(address, key))
        return false;
    vchPubKeyOut = key.GetPubKey();
    return true;
}

CBasicKeyStore::~CBasicKeyStore()
{
    LOCK(cs_KeyStore);
    mapPlainKeys.clear();
    mapRedeemScripts.clear();
    setWatchScripts.clear();
}

bool CBasicKeyStore::AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    // The pair is not checked for a match: the caller must pass the public key that belongs to
    // this secret key, since its id is the only index. Adding the same id again replaces the
    // entry.
    mapPlainKeys[pubkey.GetKeyId()] = key;
    return true;
}

bool CBasicKeyStore::HasKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapPlainKeys.count(address) > 0;
}

bool CBasicKeyStore::LookupKey(const CKeyID& address, CSecretKey& keyOut) const
{
    LOCK(cs_KeyStore);
    const auto it = mapPlainKeys.find(address);
    if (it == mapPlainKeys.end())
        return false;
    keyOut = it->second;
    return true;
}

void CBasicKeyStore::ListKeyIds(std::set<CKeyID>& setAddress) const
{
    // Earlier contents of the caller's set are dropped, so the result is exactly the ids held
    // while the lock is taken.
    setAddress.clear();
    LOCK(cs_KeyStore);
    for (const auto& entry : mapPlainKeys)
        setAddress.insert(entry.first);
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript)
{
    // A script of exactly the limit is accepted; a larger one is refused before the map is
    // touched.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE)
        return ReportError("CBasicKeyStore::AddCScript() : redeemScripts > %i bytes are invalid",
                           MAX_REDEEM_SCRIPT_SIZE);
    LOCK(cs_KeyStore);
    mapRedeemScripts[CScriptID(redeemScript)] = redeemScript;
    return true;
}

bool CBasicKeyStore::HasRedeemScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapRedeemScripts.count(hash) > 0;
}

bool CBasicKeyStore::LookupRedeemScript(const CScriptID& hash, CScript& redeemScriptOut) const
{
    LOCK(cs_KeyStore);
    const auto it = mapRedeemScripts.find(hash);
    if (it == mapRedeemScripts.end())
        return false;
    redeemScriptOut = it->second;
    return true;
}

bool CBasicKeyStore::AddWatchScript(const CScript& dest)
{
    LOCK(cs_KeyStore);
    setWatchScripts.insert(dest);
    return true;
}

bool CBasicKeyStore::RemoveWatchScript(const CScript& dest)
{
    LOCK(cs_KeyStore);
    // Erasing an absent script does nothing, so true does not mean that one was removed.
    setWatchScripts.erase(dest);
    return true;
}

bool CBasicKeyStore::HasWatchScript(const CScript& dest) const
{
    LOCK(cs_KeyStore);
    return setWatchScripts.count(dest) > 0;
}

bool CBasicKeyStore::HasAnyWatchScript() const
{
    LOCK(cs_KeyStore);
    return !setWatchScripts.empty();
}
