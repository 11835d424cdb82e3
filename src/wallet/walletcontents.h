// What a wallet file holds, decoded into plain containers: the scratch wallet the keys-only
// salvage checks records with, and a reader for whoever needs a file's content without a whole
// wallet. cs_wallet guards every member, as in a wallet.
#pragma once

#include "key/crypter.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "key/stealth.h"
#include "primitives/script.h"
#include "script/standard.h"
#include "util/sync.h"
#include "util/uint256.h"
#include "wallet/accountmove.h"
#include "wallet/walletload.h"
#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The members refer to each other by address, so change mapWallet, listAccountMoves and
// mapOrderedTx together, through AddToWallet and LoadAccountMoves.
class CWalletFileContents : public CWalletLoadTarget
{
public:
    // Recursive, so a thread that already holds it may take it again.
    CRecursiveMutex cs_wallet;
    int nWalletVersion = FEATURE_BASE;
    int nWalletMaxVersion = FEATURE_BASE;
    std::map<CTxDestination, std::string> mapAddressBook;
    std::map<uint256, CWalletTx> mapWallet;
    // One pointer of each pair is set and the other null, which tells a transaction from an
    // account move. It is a multimap because two entries may carry the same position.
    std::multimap<int64_t, std::pair<CWalletTx*, CAccountMove*> > mapOrderedTx;
    std::set<CStealthAddress> stealthAddresses;
    std::set<CScript> setWatchScripts;
    // 0 until a key with a known creation time is loaded.
    int64_t nTimeFirstKey = 0;
    std::map<CKeyID, std::pair<CPubKey, CSecretKey> > mapKeys;
    std::map<unsigned int, CMasterKey> mapMasterKeys;
    // Highest ID passed to LoadMasterKey, whatever the order the IDs come in.
    unsigned int nMasterKeyMaxID = 0;
    // Secrets stay as the encrypted bytes that were loaded; a key found here has no plain form in
    // mapKeys unless LoadKey stored one too.
    std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char> > > mapCryptedKeys;
    std::map<CKeyID, CKeyCreationInfo> mapKeyMetadata;
    std::map<CKeyID, CStealthKeyInfo> mapStealthKeyMeta;
    CPubKey vchDefaultKey;
    std::set<int64_t> setKeyPool;
    std::map<CScriptID, CScript> mapScripts;
    int64_t nOrderPosNext = 0;
    // A list, because its nodes keep their addresses while mapOrderedTx points at them.
    std::list<CAccountMove> listAccountMoves;

    CRecursiveMutex& WalletLock() override { return cs_wallet; }
    void LoadMinVersion(int nVersion) override;
    void LoadAddressLabel(const CTxDestination& dest, const std::string& strLabel) override;
    CWalletTx* FindWalletTx(const uint256& hash) override;
    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet) override;
    std::vector<CWalletTx*> ListWalletTxs() override;
    void LoadStealthAddress(const CStealthAddress& sxAddr) override;
    bool LoadWatchScript(const CScript& dest) override;
    int64_t GetTimeFirstKey() override { return nTimeFirstKey; }
    // Overwrites without comparing, so it can also move the time later; LoadKeyMetadata only moves
    // it earlier, or sets it when it is 0.
    void SetTimeFirstKey(int64_t nTime) override { nTimeFirstKey = nTime; }
    bool LoadKey(const CSecretKey& key, const CPubKey& pubkey) override;
    bool HasMasterKey(unsigned int nID) override { return mapMasterKeys.count(nID) != 0; }
    void LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey) override;
    bool LoadCryptedKey(const CPubKey& vchPubKey,
                        const std::vector<unsigned char>& vchCryptedSecret) override;
    bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyCreationInfo& meta) override;
    void LoadPoolKeyMetadata(const CKeyID& keyId, const CKeyCreationInfo& meta) override;
    void LoadStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta) override;
    void LoadDefaultKey(const CPubKey& vchPubKey) override { vchDefaultKey = vchPubKey; }
    // Judged by validity: an invalid key that was loaded counts as no default key.
    bool HasDefaultKey() override { return vchDefaultKey.IsValid(); }
    void LoadKeyPoolIndex(int64_t nIndex) override { setKeyPool.insert(nIndex); }
    // Forgets the pool's indexes only; keys and their metadata remain.
    void ClearKeyPool() override { setKeyPool.clear(); }
    bool LoadCScript(const CScript& redeemScript) override;
    int64_t GetOrderPosNext() override { return nOrderPosNext; }
    // Taken as given: AddToWallet does not advance it, whatever nOrderPos a transaction carries.
    void SetOrderPosNext(int64_t nOrderPosNextIn) override { nOrderPosNext = nOrderPosNextIn; }
    void LoadAccountMoves(std::list<CAccountMove>& entries) override;
};
