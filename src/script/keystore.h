// Key stores: the abstract interface through which signing and ownership reach keys, redeem
// scripts and watch-only scripts, and the in-memory store of plain keys. cs_KeyStore guards the
// containers of every derived store; each operation takes it, so any thread may call them.
#pragma once

#include "key/key.h"
#include "key/pubkey.h"
#include "primitives/script.h"
#include "script/standard.h"
#include "util/sync.h"
#include "util/threadsafety.h"

#include <map>
#include <set>

class CKeyStore
{
public:
    // Recursive: operations of a store call other operations of the same store under it.
    mutable CRecursiveMutex cs_KeyStore;

    virtual ~CKeyStore() = default;

    // The slot order is kept: derived stores override in place, the encrypted store appends.
    [[nodiscard]] virtual bool AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey) = 0;
    // Adds the key under its own public key, through AddKeyWithPubKey.
    [[nodiscard]] virtual bool AddKey(const CSecretKey& key);
    [[nodiscard]] virtual bool HasKey(const CKeyID& address) const = 0;
    [[nodiscard]] virtual bool LookupKey(const CKeyID& address, CSecretKey& keyOut) const = 0;
    virtual void ListKeyIds(std::set<CKeyID>& setAddress) const = 0;
    // The public key of a held key, through LookupKey; out untouched on a miss.
    [[nodiscard]] virtual bool LookupPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;
    [[nodiscard]] virtual bool AddCScript(const CScript& redeemScript) = 0;
    [[nodiscard]] virtual bool HasRedeemScript(const CScriptID& hash) const = 0;
    [[nodiscard]] virtual bool LookupRedeemScript(const CScriptID& hash,
                                                  CScript& redeemScriptOut) const = 0;
    [[nodiscard]] virtual bool AddWatchScript(const CScript& dest) = 0;
    [[nodiscard]] virtual bool RemoveWatchScript(const CScript& dest) = 0;
    [[nodiscard]] virtual bool HasWatchScript(const CScript& dest) const = 0;
    [[nodiscard]] virtual bool HasAnyWatchScript() const = 0;
};

// The largest redeem script a store takes: the largest item a script may push.
static constexpr unsigned int MAX_REDEEM_SCRIPT_SIZE = 520;

// Keys in plain form. The base operations touch only the containers, so a derived store may call
// them by qualification (a wallet loading its file) without its own side effects.
class CBasicKeyStore : public CKeyStore
{
public:
    ~CBasicKeyStore() override;

    bool AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey) override;
    bool HasKey(const CKeyID& address) const override;
    bool LookupKey(const CKeyID& address, CSecretKey& keyOut) const override;
    void ListKeyIds(std::set<CKeyID>& setAddress) const override;
    // Refuses, with a logged error, a script longer than MAX_REDEEM_SCRIPT_SIZE.
    bool AddCScript(const CScript& redeemScript) override;
    bool HasRedeemScript(const CScriptID& hash) const override;
    bool LookupRedeemScript(const CScriptID& hash, CScript& redeemScriptOut) const override;
    bool AddWatchScript(const CScript& dest) override;
    // True also when the script was not watched.
    bool RemoveWatchScript(const CScript& dest) override;
    bool HasWatchScript(const CScript& dest) const override;
    bool HasAnyWatchScript() const override;

protected:
    std::map<CKeyID, CSecretKey> mapPlainKeys GUARDED_BY(cs_KeyStore);
    std::map<CScriptID, CScript> mapRedeemScripts GUARDED_BY(cs_KeyStore);
    std::set<CScript> setWatchScripts GUARDED_BY(cs_KeyStore);
};
