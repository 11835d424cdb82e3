// The wallet file's typed records: a CDB handle on the wallet file with one store, load or erase
// operation per record type, in the exact key and value layout of the file. Takes no lock of its
// own: callers that change wallet state hold cs_wallet, and dbEnvMain serializes file access.
#pragma once

#include "chain/blocktree.h"
#include "key/crypter.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "key/stealth.h"
#include "primitives/script.h"
#include "util/uint256.h"
#include "wallet/accountmove.h"
#include "wallet/db.h"
#include "wallet/walletrecords.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CWalletTx;
class CWalletLoadTarget;

// Results of loading the wallet file.
enum WalletLoadResult : int
{
    WALLET_LOAD_OK = 0,
    WALLET_LOAD_CORRUPT = 1,
    WALLET_LOAD_NONCRITICAL_ERROR = 2,
    WALLET_LOAD_TOO_NEW = 3,
    WALLET_LOAD_FAILED = 4,
    WALLET_LOAD_NEEDS_REWRITE = 5,
};

// Versions of the wallet file's features (see the wallet's version fields).
static constexpr int FEATURE_BASE = 10500;
static constexpr int FEATURE_WALLETCRYPT = 40000;
static constexpr int FEATURE_COMPRPUBKEY = 60000;

// Store operations return true when the database stored the record; erase operations true when
// the record was removed or was not there; both false without an open database. Every store and
// erase except StoreMinVersion, StoreAccount and StoreAccountMove counts one change in
// nWalletFileChanges, whether or not it then succeeds.
class CWalletDB : public CDB
{
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+")
        : CDB(strFilename, pszMode)
    {
    }

    // "name": address text -> label.
    [[nodiscard]] bool StoreLabel(const std::string& strAddress, const std::string& strLabel);
    [[nodiscard]] bool EraseLabel(const std::string& strAddress);

    // "tx": txid -> wallet transaction.
    [[nodiscard]] bool StoreTransaction(const uint256& hash, const CWalletTx& wtx);
    [[nodiscard]] bool EraseTransaction(const uint256& hash);

    // "keymeta" then "key", neither overwriting: false, and no "key" record, when the key
    // already has creation info.
    [[nodiscard]] bool StorePlainKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey,
                                     const CKeyCreationInfo& keyMeta);
    // "keymeta" (overwriting) then "ckey", then erases "key" and "wkey". "ckey" never replaces a
    // stored secret, except a placeholder's empty one, which gives way to the completed key.
    [[nodiscard]] bool StoreEncryptedKey(const CPubKey& vchPubKey,
                                         const std::vector<unsigned char>& vchCryptedSecret,
                                         const CKeyCreationInfo& keyMeta);
    // "mkey": id -> master key, overwriting.
    [[nodiscard]] bool StoreMasterKey(unsigned int nID, const CMasterKey& kMasterKey);
    // "cscript": script id -> redeem script, never overwriting.
    [[nodiscard]] bool StoreRedeemScript(const uint160& hash, const CScript& redeemScript);
    // "watchs": script -> '1'.
    [[nodiscard]] bool StoreWatchScript(const CScript& dest);
    [[nodiscard]] bool EraseWatchScript(const CScript& dest);

    // "sxAddr": scan public key -> address. A record that holds secrets is never replaced by one
    // without: that would lose the funds the secrets spend.
    [[nodiscard]] bool StoreStealthAddress(const CStealthAddress& sxAddr);
    // Fills every stored field of the address whose scan public key it holds.
    [[nodiscard]] bool LoadStealthAddress(CStealthAddress& sxAddr);
    // "sxKeyMeta": key id -> stealth key info.
    [[nodiscard]] bool StoreStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta);
    [[nodiscard]] bool EraseStealthKeyInfo(const CKeyID& keyId);

    // "pool": index -> key-pool entry.
    [[nodiscard]] bool StorePoolEntry(int64_t nPool, const CKeyPoolEntry& keypool);
    [[nodiscard]] bool LoadPoolEntry(int64_t nPool, CKeyPoolEntry& keypool);
    [[nodiscard]] bool ErasePoolEntry(int64_t nPool);

    // "bestblock": the locator of the chain the wallet has seen.
    [[nodiscard]] bool StoreBestBlockLocator(const CBlockLocator& locator);
    [[nodiscard]] bool LoadBestBlockLocator(CBlockLocator& locator);

    // "defaultkey", "orderposnext", "minversion": one value each, overwriting.
    [[nodiscard]] bool StoreDefaultKey(const CPubKey& vchPubKey);
    [[nodiscard]] bool StoreOrderPosNext(int64_t nOrderPosNext);
    [[nodiscard]] bool StoreMinVersion(int nVersion);

    // "acc": account name -> account record. LoadAccount clears the record first.
    [[nodiscard]] bool StoreAccount(const std::string& strAccount, const CAccountRecord& account);
    [[nodiscard]] bool LoadAccount(const std::string& strAccount, CAccountRecord& account);

    // "acentry": (account, entry number) -> entry, overwriting. Refuses an entry whose comment
    // holds a NUL byte: read back, the rest would be taken for the value map.
    [[nodiscard]] bool StoreAccountMove(uint64_t nAccEntryNum, const CAccountMove& acentry);
    // The same under the next entry number (nLastAccountMoveNumber + 1).
    [[nodiscard]] bool StoreAccountMove(const CAccountMove& acentry);
    // Appends the entries of one account, or of every account for "*", in key order. Throws
    // std::runtime_error on a database failure or a malformed entry.
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountMove>& entries);
    [[nodiscard]] int64_t SumAccountMoves(const std::string& strAccount);

    // The loader and its relatives: the walks hold the target's wallet lock.
    [[nodiscard]] WalletLoadResult LoadWallet(CWalletLoadTarget* pwallet);
    [[nodiscard]] WalletLoadResult AssignOrderPositions(CWalletLoadTarget* pwallet);
    [[nodiscard]] WalletLoadResult ListTransactionHashes(CWalletLoadTarget* pwallet,
                                                         std::vector<uint256>& vTxHash);
    [[nodiscard]] WalletLoadResult EraseAllTransactionRecords(CWalletLoadTarget* pwallet);
    // The walk both of those make: the default key cleared, the minimum version checked, then
    // visit(key, value) for each record under the wallet's lock. A record the database cannot
    // read, or an exception out of visit, makes the file corrupt.
    [[nodiscard]] WalletLoadResult VisitRecords(
        CWalletLoadTarget* pwallet,
        const std::function<void(CDataStream& ssKey, CDataStream& ssValue)>& visit);

    // Salvage: renames the file aside as "wallet.<time>.bak" and writes a new file from the
    // records the database can still read; with fOnlyKeys only the records that hold keys,
    // scripts and stealth secrets.
    [[nodiscard]] static bool Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys);
    [[nodiscard]] static bool Recover(CDBEnv& dbenv, const std::string& strFile);
};
