// Loading the wallet file into a wallet: the per-record decoder, the tally of one load, and the
// interface through which the loader fills the wallet (CWallet implements it). The loader holds
// the target's wallet lock while it walks the records; the target's Load operations write
// nothing to the file.
#pragma once

#include "key/crypter.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "key/stealth.h"
#include "primitives/script.h"
#include "script/destination.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"
#include "wallet/accountmove.h"
#include "wallet/walletdb.h"
#include "wallet/walletrecords.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CWalletTx;

// What a wallet offers the loader, named after the wallet fields each operation touches.
class CWalletLoadTarget
{
public:
    virtual ~CWalletLoadTarget() = default;

    // cs_wallet.
    virtual CRecursiveMutex& WalletLock() = 0;

    // A "minversion" record: nWalletVersion = the value, nWalletMaxVersion raised to it.
    virtual void LoadMinVersion(int nVersion) = 0;
    // mapAddressBook[dest] = label.
    virtual void LoadAddressLabel(const CTxDestination& dest, const std::string& strLabel) = 0;
    // The mapWallet entry, or null.
    virtual CWalletTx* FindWalletTx(const uint256& hash) = 0;
    // The load path of AddToWallet: mapWallet[hash] = a copy bound to the wallet, entered into
    // mapOrderedTx under its position, spends indexed.
    virtual bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet) = 0;
    // Every mapWallet entry, in txid order.
    virtual std::vector<CWalletTx*> ListWalletTxs() = 0;
    // Inserted into stealthAddresses; an address with the same scan key already there stays.
    virtual void LoadStealthAddress(const CStealthAddress& sxAddr) = 0;
    virtual bool LoadWatchScript(const CScript& dest) = 0;
    virtual int64_t GetTimeFirstKey() = 0;
    virtual void SetTimeFirstKey(int64_t nTime) = 0;
    // The key store's own add (CCryptoKeyStore::AddKeyWithPubKey), without any record write.
    virtual bool LoadKey(const CSecretKey& key, const CPubKey& pubkey) = 0;
    virtual bool HasMasterKey(unsigned int nID) = 0;
    // mapMasterKeys[nID] = the key, nMasterKeyMaxID raised to nID.
    virtual void LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey) = 0;
    virtual bool LoadCryptedKey(const CPubKey& vchPubKey,
                                const std::vector<unsigned char>& vchCryptedSecret) = 0;
    // Stores the info in mapKeyMetadata and lowers nTimeFirstKey by its time.
    virtual bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyCreationInfo& meta) = 0;
    // Adds the info to mapKeyMetadata only when the key has none; nTimeFirstKey stays.
    virtual void LoadPoolKeyMetadata(const CKeyID& keyId, const CKeyCreationInfo& meta) = 0;
    // mapStealthKeyMeta[keyId] = info.
    virtual void LoadStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta) = 0;
    // vchDefaultKey = the key (an invalid key clears it).
    virtual void LoadDefaultKey(const CPubKey& vchPubKey) = 0;
    [[nodiscard]] virtual bool HasDefaultKey() = 0;
    // The index joins setKeyPool.
    virtual void LoadKeyPoolIndex(int64_t nIndex) = 0;
    // Empties setKeyPool.
    virtual void ClearKeyPool() = 0;
    virtual bool LoadCScript(const CScript& redeemScript) = 0;
    virtual int64_t GetOrderPosNext() = 0;
    virtual void SetOrderPosNext(int64_t nOrderPosNext) = 0;
    // listAccountMoves = the entries; each is entered into mapOrderedTx under its position.
    virtual void LoadAccountMoves(std::list<CAccountMove>& entries) = 0;
};

// What one load counted and found.
struct WalletLoadTally
{
    unsigned int nPlainKeys = 0;
    unsigned int nEncryptedKeys = 0;
    unsigned int nKeysWithMeta = 0;
    bool fEncryptedKeySeen = false;
    bool fUnorderedSeen = false;
    int nFileVersion = 0;
    std::vector<uint256> vTxToRewrite;
};

// "key", "wkey", "mkey" and "ckey": a failure of these makes the whole load fail.
[[nodiscard]] bool IsKeyRecordType(const std::string& strType);

// Decodes one record into the wallet. False when the record is rejected; strErr gets a message
// for some records, also on success (upgrade notes). Exceptions while decoding give false.
[[nodiscard]] bool ReadKeyValue(CWalletLoadTarget* pwallet, CDataStream& ssKey,
                                CDataStream& ssValue, WalletLoadTally& wss, std::string& strType,
                                std::string& strErr);

// Encrypting a wallet erases its plain keys, whose bytes stay in the file's free space and in
// the database log until the rewrite that follows. A mark file beside the wallet file
// ("<file>.encrypting") is made before the encryption and removed once that rewrite is done;
// a mark found at load means the process ended in between, and the load does the rewrite.
// Without a database folder (an in-memory environment) nothing is marked. A mark that cannot be
// made is logged and the encryption goes on.
void MarkEncryptionStarted(const std::string& strWalletFile);
void MarkEncryptionFinished(const std::string& strWalletFile);
[[nodiscard]] bool IsEncryptionMarked(const std::string& strWalletFile);

// The wallet's own load and erase-all (CWallet::LoadWallet, CWallet::EraseAllTransactions): a
// "cr+" handle on the file, and for WALLET_LOAD_NEEDS_REWRITE a rewrite without the key pool.
// A load that finds the encryption mark rewrites the file and then removes the mark.
// fFirstRun is set when the file has no default key.
[[nodiscard]] WalletLoadResult LoadWalletFile(CWalletLoadTarget& wallet,
                                              const std::string& strWalletFile, bool& fFirstRun);
[[nodiscard]] WalletLoadResult EraseAllWalletTransactions(CWalletLoadTarget& wallet,
                                                          const std::string& strWalletFile);
