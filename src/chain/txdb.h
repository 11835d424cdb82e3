// CTxDB: a short-lived handle on the node's one index database, the LevelDB folder "txleveldb"
// of the network's data directory (transaction index, block index records, address index, best
// chain, invalid trust, format version). Handles are not shared between threads; callers make
// one on the stack, normally holding cs_main. All handles share one database object, opened by
// the first handle of the process; the open path is guarded by a leaf lock of this file.
#pragma once

#include "chain/blockindex.h"
#include "chain/bytewriter.h"
#include "chain/diskpos.h"
#include "primitives/transaction.h"
#include "util/clientversion.h"
#include "util/installedservice.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace leveldb {
class DB;
class Env;
class WriteBatch;
}  // namespace leveldb

// The format version this code writes; an older stored one wipes the index and the block files.
static constexpr int32_t DATABASE_VERSION = 70510;

// Start-up sets it from "-fastindex" (default true) before the block index is loaded: block
// index records of blocks older than a day may then reuse their stored hash.
extern bool fFastIndex;

// "-dbcache" in megabytes as the block cache is sized from it: 64-bit, clamped to
// [MIN_DB_CACHE_MB, MAX_DB_CACHE_MB].
static constexpr int64_t DEFAULT_DB_CACHE_MB = 100;
static constexpr int64_t MIN_DB_CACHE_MB = 4;
static constexpr int64_t MAX_DB_CACHE_MB = 16384;
[[nodiscard]] int64_t DbCacheBytesFromOption();
// Table files LevelDB may keep open: modest, so sockets and block files keep descriptors.
static constexpr int DB_MAX_OPEN_FILES = 200;

// The file-system seam of the index database: the next first open uses this environment,
// LevelDB's default unless a test installs one that fails writes.
extern CInstalledService<leveldb::Env> g_txDbEnv;

class CTxDB
{
public:
    // pszMode: "r" (read only), "r+", "rw" or "cr+" ('c': a new database gets its version).
    // Throws std::runtime_error when the database cannot be opened or its stored version
    // cannot be read.
    explicit CTxDB(const char* pszMode);
    ~CTxDB();
    CTxDB(const CTxDB&) = delete;
    CTxDB& operator=(const CTxDB&) = delete;

    // Starts an empty batch; none may be active. Reads through this handle see its pending
    // changes until TxnCommit writes them in one atomic write or TxnAbort drops them.
    bool TxnBegin();
    [[nodiscard]] bool TxnCommit();
    bool TxnAbort();

    // Resets the record (null position, no spent entries) first.
    [[nodiscard]] bool ReadTxIndex(const uint256& hash, CTxIndexRecord& txindex);
    [[nodiscard]] bool UpdateTxIndex(const uint256& hash, const CTxIndexRecord& txindex);
    // A fresh record: the position and one unspent entry per output.
    [[nodiscard]] bool AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos);
    [[nodiscard]] bool EraseTxIndex(const CTransaction& tx);
    [[nodiscard]] bool ContainsTx(const uint256& hash);
    // Resets tx, reads its record and then the transaction from the block files.
    [[nodiscard]] bool LoadTxByHash(const uint256& hash, CTransaction& tx,
                                    CTxIndexRecord* pTxIndex = nullptr);
    [[nodiscard]] bool LoadTxByHash(const COutPoint& outpoint, CTransaction& tx,
                                    CTxIndexRecord* pTxIndex = nullptr);

    [[nodiscard]] bool ReadHashBestChain(uint256& hashBestChainOut);
    [[nodiscard]] bool WriteHashBestChain(const uint256& hashBestChainIn);
    [[nodiscard]] bool ReadBestInvalidTrust(uint256& nTrust);
    [[nodiscard]] bool WriteBestInvalidTrust(const uint256& nTrust);
    // Sets nVersionOut to 0 before reading.
    [[nodiscard]] bool ReadVersion(int32_t& nVersionOut);
    [[nodiscard]] bool WriteVersion(int32_t nVersionIn);

    // Written under ("blockindex", hash): the stored hash when fast indexing allows it, else
    // the header's hash, which is then also stored into the record.
    [[nodiscard]] bool WriteBlockIndex(CBlockIndexRecord& record);
    // Stored records by hash, in key order, until the callback returns false; false when the
    // scan failed or a record could not be decoded (for the loader).
    template <typename Callback>
    [[nodiscard]] bool ForEachBlockIndexRecord(Callback&& callback);
    // Stored transaction index records (hash, record) in key order, as above; the batch is not
    // looked at (recovery reads each record again through the handle before changing it).
    template <typename Callback>
    [[nodiscard]] bool ForEachTxIndexRecord(Callback&& callback);

    // The list of transactions that pay to or from a key or script id.
    [[nodiscard]] bool ReadAddrIndex(const uint160& id, std::vector<uint256>& vTxHashes);
    [[nodiscard]] bool WriteAddrIndex(const uint160& id, const std::vector<uint256>& vTxHashes);

    // Drops this handle's batch; releases the shared database only when no other handle is
    // left. The handle must not be used afterwards.
    void Close();

    [[nodiscard]] bool IsReadOnly() const { return fReadOnly; }
    // The version the first handle read while opening (0 for later handles and a new folder).
    [[nodiscard]] int32_t GetOpenedVersion() const { return nVersion; }

    // The generic operations on a serialized key.
    template <typename K, typename T>
    [[nodiscard]] bool Read(const K& key, T& value)
    {
        std::string strValue;
        if (!ReadRaw(SerializeKey(key), strValue))
            return false;
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SerTypeDisk,
                                CLIENT_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    template <typename K, typename T>
    [[nodiscard]] bool Write(const K& key, const T& value)
    {
        strKeyBuffer.clear();
        CStringWriter(strKeyBuffer, SerTypeDisk, CLIENT_VERSION) << key;
        strValueBuffer.clear();
        CStringWriter(strValueBuffer, SerTypeDisk, CLIENT_VERSION) << value;
        return WriteRaw(strKeyBuffer, strValueBuffer);
    }
    template <typename K>
    [[nodiscard]] bool Erase(const K& key)
    {
        return EraseRaw(SerializeKey(key));
    }
    template <typename K>
    [[nodiscard]] bool Exists(const K& key)
    {
        return ExistsRaw(SerializeKey(key));
    }

private:
    leveldb::DB* pdb = nullptr;
    leveldb::WriteBatch* activeBatch = nullptr;
    bool fReadOnly = true;
    int32_t nVersion = 0;
    // Counted among the live handles until Close or destruction.
    bool fCounted = false;

    // Reused by every write of this handle, reserved once. Index records hold no secrets, so
    // they need no wiped buffer.
    std::string strKeyBuffer;
    std::string strValueBuffer;

    template <typename K>
    static std::string SerializeKey(const K& key)
    {
        std::string strKey;
        strKey.reserve(64);
        CStringWriter(strKey, SerTypeDisk, CLIENT_VERSION) << key;
        return strKey;
    }

    bool ReadRaw(const std::string& strKey, std::string& strValue);
    bool WriteRaw(const std::string& strKey, const std::string& strValue);
    bool EraseRaw(const std::string& strKey);
    bool ExistsRaw(const std::string& strKey);
    // The batch's last operation on the key: found, and whether it was a delete.
    bool ScanBatch(const std::string& strKey, std::string* pstrValue, bool* pfDeleted) const;
    // Visits the stored values whose keys start with strPrefix, in key order.
    bool ScanPrefix(const std::string& strPrefix,
                    bool (*pfnVisit)(void* pContext, const std::string& strKey,
                                     const std::string& strValue),
                    void* pContext);
    // The records under the key type (keys: type, hash) decoded as Record, as the two walks above.
    template <typename Record, typename Callback>
    bool ForEachRecord(const std::string& strType, Callback&& callback);

    void OpenSharedDatabase(bool fCreate);
};

template <typename Record, typename Callback>
bool CTxDB::ForEachRecord(const std::string& strType, Callback&& callback)
{
    struct Context
    {
        std::remove_reference_t<Callback>* pCallback;
        bool fDecodeFailed;
    } context{&callback, false};
    const bool fScanned = ScanPrefix(
        SerializeKey(strType),
        [](void* pContext, const std::string& strKey, const std::string& strValue) -> bool {
            Context& ctx = *static_cast<Context*>(pContext);
            uint256 hash;
            Record record;
            try {
                CDataStream ssKey(strKey.data(), strKey.data() + strKey.size(), SerTypeDisk,
                                  CLIENT_VERSION);
                std::string strKeyType;
                ssKey >> strKeyType >> hash;
                CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SerTypeDisk,
                                    CLIENT_VERSION);
                ssValue >> record;
            } catch (const std::exception&) {
                ctx.fDecodeFailed = true;
                return false;
            }
            return (*ctx.pCallback)(hash, record);
        },
        &context);
    return fScanned && !context.fDecodeFailed;
}

template <typename Callback>
bool CTxDB::ForEachBlockIndexRecord(Callback&& callback)
{
    return ForEachRecord<CBlockIndexRecord>("blockindex", std::forward<Callback>(callback));
}

template <typename Callback>
bool CTxDB::ForEachTxIndexRecord(Callback&& callback)
{
    return ForEachRecord<CTxIndexRecord>("tx", std::forward<Callback>(callback));
}
