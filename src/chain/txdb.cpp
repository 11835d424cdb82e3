/*
 * Keeps the index records in one LevelDB database that handles share through a counted,
 * mutex-guarded object. The first handle opens it and checks the stored format version, wiping an
 * outdated index together with the block files. The typed methods build a key from a type name,
 * often paired with a hash or id, and pass through the raw operations, which look at the handle's
 * pending batch before the database. Writes go into that batch while one is active and reach the
 * database at TxnCommit. The mutex covers opening, counting and closing, not the reads and writes
 * themselves.
 */
#include "chain/txdb.h"

#include "chain/blockfile.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/timedata.h"

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <stdexcept>

bool fFastIndex = true;

namespace {

// The one database of the process with what it was opened with: the block cache and filter
// policy live as long as the database that uses them, not as long as the handle that opened it.
struct SharedDatabase
{
    CMutex mutex;  // a leaf lock: LevelDB's own locks sit below it
    leveldb::DB* pdb GUARDED_BY(mutex) = nullptr;
    std::unique_ptr<leveldb::Cache> pBlockCache GUARDED_BY(mutex);
    std::unique_ptr<const leveldb::FilterPolicy> pFilterPolicy GUARDED_BY(mutex);
    // Handles constructed and not yet closed or destroyed. Reaching zero does not by itself close
    // the database; only Close does that.
    int nHandles GUARDED_BY(mutex) = 0;

    void Release() EXCLUSIVE_LOCKS_REQUIRED(mutex)
    {
        // The database goes first because it still uses the cache and the filter policy while it
        // shuts down.
        delete pdb;
        pdb = nullptr;
        pBlockCache.reset();
        pFilterPolicy.reset();
    }
};

SharedDatabase& Shared()
{
    // Never destroyed, so a handle that ends during static destruction still finds a live mutex
    // and count.
    static SharedDatabase* pShared = new SharedDatabase();
    return *pShared;
}

boost::filesystem::path IndexFolder()
{
    return ResolveDataDir(true) / "txleveldb";
}

// Finds the last operation on one key inside a write batch.
class CBatchScanner : public leveldb::WriteBatch::Handler
{
public:
    std::string needle;
    bool* deleted = nullptr;
    // Null when the caller only asks whether the key is present.
    std::string* foundValue = nullptr;
    bool foundEntry = false;

    // LevelDB replays a batch in the order its operations were added, so each match overwrites the
    // one before and the last one stands. Put then Delete of a key ends as deleted, though
    // foundValue still holds the earlier value.
    void Put(const leveldb::Slice& key, const leveldb::Slice& value) override
    {
        if (key.ToString() == needle) {
            foundEntry = true;
            *deleted = false;
            if (foundValue)
                *foundValue = value.ToString();
        }
    }
    void Delete(const leveldb::Slice& key) override
    {
        if (key.ToString() == needle) {
            foundEntry = true;
            *deleted = true;
        }
    }
};

// Opens the folder (wiping it and the block files first when asked), creating it when missing.
leveldb::DB* init_blockindex(leveldb::Options& options, bool fRemoveOld)
{
    const boost::filesystem::path directory = IndexFolder();
    if (fRemoveOld) {
        // Index records hold positions in the block files, so the two are removed together and
        // before the folder is opened.
        boost::filesystem::remove_all(directory);
        RemoveBlockFiles();
    }
    options.create_if_missing = true;
    boost::filesystem::create_directories(directory);
    LogFormatted("Opening LevelDB in %s\n", directory.string());
    leveldb::DB* pdb = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, directory.string(), &pdb);
    if (!status.ok()) {
        throw std::runtime_error(FormatString(
            "init_blockindex(): error opening database environment %s", status.ToString()));
    }
    return pdb;
}

}  // namespace

CInstalledService<leveldb::Env> g_txDbEnv{*leveldb::Env::Default()};

int64_t DbCacheBytesFromOption()
{
    // Clamping before the shift keeps the result in range: a setting of 1 becomes 4 MB, or 4194304
    // bytes, and the upper bound of 16384 MB needs the 64-bit type.
    const int64_t nMegabytes = std::clamp<int64_t>(GetOptionInt64("-dbcache", DEFAULT_DB_CACHE_MB),
                                                   MIN_DB_CACHE_MB, MAX_DB_CACHE_MB);
    return nMegabytes << 20;
}

CTxDB::CTxDB(const char* pszMode)
{
    assert(pszMode && "pszMode");
    activeBatch = nullptr;
    strKeyBuffer.reserve(1000);
    strValueBuffer.reserve(10000);
    // Without '+' or 'w' the handle is read-only, and WriteRaw and EraseRaw assert against its
    // use: "r" is read-only, "r+" and "cr+" are not.
    fReadOnly = !std::strchr(pszMode, '+') && !std::strchr(pszMode, 'w');

    SharedDatabase& shared = Shared();
    LOCK(shared.mutex);
    if (!shared.pdb) {
        OpenSharedDatabase(std::strchr(pszMode, 'c') != nullptr);
    }
    pdb = shared.pdb;
    // Counted only after the open has succeeded: a constructor that throws runs no destructor, so
    // nothing would take the count back.
    shared.nHandles++;
    fCounted = true;
}

// Runs once per opening, under the constructor's lock. It opens the folder, then uses this
// handle's own Read and Write for the version record, and leaves the shared database null on every
// path that throws.
void CTxDB::OpenSharedDatabase(bool fCreate)
{
    SharedDatabase& shared = Shared();
    AssertLockHeld(shared.mutex);  // the constructor's
    // Replaces the shared cache and filter policy, so it may run only while no database is open;
    // the wipe below therefore calls Release first.
    auto makeOptions = [&shared](bool fCreateIfMissing) EXCLUSIVE_LOCKS_REQUIRED(shared.mutex) {
        shared.pBlockCache.reset(
            leveldb::NewLRUCache(static_cast<size_t>(DbCacheBytesFromOption())));
        shared.pFilterPolicy.reset(leveldb::NewBloomFilterPolicy(10));
        leveldb::Options options;
        options.block_cache = shared.pBlockCache.get();
        options.filter_policy = shared.pFilterPolicy.get();
        options.create_if_missing = fCreateIfMissing;
        options.max_open_files = DB_MAX_OPEN_FILES;
        options.env = &g_txDbEnv.Get();
        return options;
    };

    leveldb::Options options = makeOptions(fCreate);
    try {
        shared.pdb = init_blockindex(options, false);
    } catch (...) {
        shared.Release();
        throw;
    }
    // Exists, ReadVersion and WriteVersion work through this handle's pointer, so it must be set
    // before the version check.
    pdb = shared.pdb;

    // Exists also returns true when the lookup fails with an error, so a damaged version record
    // leads to the exception below and is not taken for a new database.
    if (Exists(std::string("version"))) {
        int32_t nStored = 0;
        if (!ReadVersion(nStored)) {
            // An unreadable version says nothing about the format: wiping on it could throw the
            // whole chain away over one damaged record.
            pdb = nullptr;
            shared.Release();
            throw std::runtime_error(
                "CTxDB(): the stored index version cannot be read; the index database is "
                "damaged");
        }
        nVersion = nStored;
        LogFormatted("Transaction index version is %d\n", nVersion);
        // A stored 70509 is wiped, while 70510 or anything newer is kept. After a wipe nVersion
        // still holds the old number, which GetOpenedVersion reports.
        if (nVersion < DATABASE_VERSION) {
            LogFormatted("Required index version is %d, removing old database\n", DATABASE_VERSION);
            // Cleared before Release deletes the object it points to.
            pdb = nullptr;
            shared.Release();
            delete activeBatch;
            activeBatch = nullptr;
            options = makeOptions(true);
            try {
                shared.pdb = init_blockindex(options, true);
            } catch (...) {
                shared.Release();
                throw;
            }
            pdb = shared.pdb;
            const bool fReadOnlySaved = fReadOnly;
            // The first handle may be a read-only one, and WriteRaw asserts on that flag, so it is
            // lifted for this one write and then restored.
            fReadOnly = false;
            const bool fWritten = WriteVersion(DATABASE_VERSION);
            fReadOnly = fReadOnlySaved;
            (void)fWritten;
        }
    } else if (fCreate) {
        const bool fReadOnlySaved = fReadOnly;
        fReadOnly = false;
        const bool fWritten = WriteVersion(DATABASE_VERSION);
        fReadOnly = fReadOnlySaved;
        (void)fWritten;
    }
    LogFormatted("Opened LevelDB successfully\n");
}

// Drops an uncommitted batch, so leaving a scope without TxnCommit acts as an abort. The database
// stays open even when the count reaches zero, and the next handle reuses it without another open.
CTxDB::~CTxDB()
{
    delete activeBatch;
    activeBatch = nullptr;
    if (fCounted) {
        SharedDatabase& shared = Shared();
        LOCK(shared.mutex);
        shared.nHandles--;
        fCounted = false;
    }
}

void CTxDB::Close()
{
    delete activeBatch;
    activeBatch = nullptr;
    SharedDatabase& shared = Shared();
    LOCK(shared.mutex);
    // The flag keeps a handle from being counted down twice, whether by a second Close or by the
    // destructor after Close.
    if (fCounted) {
        shared.nHandles--;
        fCounted = false;
    }
    // Other handles still point at the database: it stays until the last one closes.
    if (shared.nHandles == 0 && shared.pdb) {
        shared.Release();
    }
    pdb = nullptr;
}

bool CTxDB::TxnBegin()
{
    assert(!activeBatch && "!activeBatch");
    activeBatch = new leveldb::WriteBatch();
    return true;
}

bool CTxDB::TxnCommit()
{
    assert(activeBatch && "activeBatch");
    // The default write options do not ask for a sync, so success does not mean the data has been
    // forced to disk.
    const leveldb::Status status = pdb->Write(leveldb::WriteOptions(), activeBatch);
    // The batch is gone whether or not the write succeeded; a failed commit cannot be retried
    // without queuing the changes again.
    delete activeBatch;
    activeBatch = nullptr;
    if (!status.ok()) {
        LogFormatted("LevelDB batch commit failure: %s\n", status.ToString());
        return false;
    }
    return true;
}

bool CTxDB::TxnAbort()
{
    // Harmless without an active batch, since deleting null does nothing.
    delete activeBatch;
    activeBatch = nullptr;
    return true;
}

// Walks the whole batch on each call, so lookups grow slower as a transaction queues more changes.
// A false return means the batch does not mention the key and the database must be asked.
bool CTxDB::ScanBatch(const std::string& strKey, std::string* pstrValue, bool* pfDeleted) const
{
    assert(activeBatch && "activeBatch");
    *pfDeleted = false;
    CBatchScanner scanner;
    scanner.needle = strKey;
    scanner.deleted = pfDeleted;
    scanner.foundValue = pstrValue;
    const leveldb::Status status = activeBatch->Iterate(&scanner);
    if (!status.ok()) {
        throw std::runtime_error(status.ToString());
    }
    return scanner.foundEntry;
}

bool CTxDB::ReadRaw(const std::string& strKey, std::string& strValue)
{
    if (!pdb)
        return false;
    if (activeBatch) {
        bool fDeleted = false;
        if (ScanBatch(strKey, &strValue, &fDeleted)) {
            // A pending delete must answer here: the database may still hold the old value. On
            // that false return strValue may have been overwritten by an earlier Put in the batch.
            return !fDeleted;
        }
    }
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), strKey, &strValue);
    if (!status.ok()) {
        // A missing key is an ordinary result and is not logged; the caller gets false for both
        // cases.
        if (!status.IsNotFound()) {
            LogFormatted("LevelDB read failure: %s\n", status.ToString());
        }
        return false;
    }
    return true;
}

bool CTxDB::WriteRaw(const std::string& strKey, const std::string& strValue)
{
    assert(!fReadOnly && "Write called on database in read-only mode");
    if (!pdb)
        return false;
    if (activeBatch) {
        // True here only means queued; a failure to store it shows up in TxnCommit.
        activeBatch->Put(strKey, strValue);
        return true;
    }
    const leveldb::Status status = pdb->Put(leveldb::WriteOptions(), strKey, strValue);
    if (!status.ok()) {
        LogFormatted("LevelDB write failure: %s\n", status.ToString());
        return false;
    }
    return true;
}

bool CTxDB::EraseRaw(const std::string& strKey)
{
    assert(!fReadOnly && "Erase called on database in read-only mode");
    if (!pdb)
        return false;
    if (activeBatch) {
        activeBatch->Delete(strKey);
        return true;
    }
    const leveldb::Status status = pdb->Delete(leveldb::WriteOptions(), strKey);
    // Erasing a key that is not there counts as success.
    return status.ok() || status.IsNotFound();
}

bool CTxDB::ExistsRaw(const std::string& strKey)
{
    if (!pdb)
        return false;
    if (activeBatch) {
        bool fDeleted = false;
        if (ScanBatch(strKey, nullptr, &fDeleted)) {
            return !fDeleted;
        }
    }
    std::string strValue;
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), strKey, &strValue);
    // Only a definite "not found" counts as absent; a read error reports the key as present, which
    // the version check relies on.
    return !status.IsNotFound();
}

// Seeks to the first key not below the prefix and stops at the first one without it, which works
// because LevelDB keeps keys sorted. A visitor that stops early still yields true; false means a
// closed handle or an iterator error. Pending batch changes are not seen.
bool CTxDB::ScanPrefix(const std::string& strPrefix,
                       bool (*pfnVisit)(void* pContext, const std::string& strKey,
                                        const std::string& strValue),
                       void* pContext)
{
    if (!pdb)
        return false;
    std::unique_ptr<leveldb::Iterator> iterator(pdb->NewIterator(leveldb::ReadOptions()));
    for (iterator->Seek(strPrefix); iterator->Valid(); iterator->Next()) {
        const leveldb::Slice key = iterator->key();
        if (!key.starts_with(strPrefix))
            break;
        if (!pfnVisit(pContext, key.ToString(), iterator->value().ToString()))
            break;
    }
    return iterator->status().ok();
}

bool CTxDB::ReadTxIndex(const uint256& hash, CTxIndexRecord& txindex)
{
    txindex.SetNull();
    // The type name leads the key, so records of one type lie together and ForEachRecord can find
    // them by prefix. All methods for these records must build the same key.
    return Read(std::make_pair(std::string("tx"), hash), txindex);
}

bool CTxDB::UpdateTxIndex(const uint256& hash, const CTxIndexRecord& txindex)
{
    return Write(std::make_pair(std::string("tx"), hash), txindex);
}

bool CTxDB::AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos)
{
    const CTxIndexRecord txindex(pos, tx.vout.size());
    return Write(std::make_pair(std::string("tx"), tx.GetHash()), txindex);
}

bool CTxDB::EraseTxIndex(const CTransaction& tx)
{
    return Erase(std::make_pair(std::string("tx"), tx.GetHash()));
}

bool CTxDB::ContainsTx(const uint256& hash)
{
    return Exists(std::make_pair(std::string("tx"), hash));
}

bool CTxDB::LoadTxByHash(const uint256& hash, CTransaction& tx, CTxIndexRecord* pTxIndex)
{
    tx.SetNull();
    CTxIndexRecord txindex;
    if (!ReadTxIndex(hash, txindex))
        return false;
    // Filled before the block file is read, so the caller has the record even when ReadTxFromDisk
    // fails.
    if (pTxIndex)
        *pTxIndex = txindex;
    return ReadTxFromDisk(tx, txindex.pos);
}

bool CTxDB::LoadTxByHash(const COutPoint& outpoint, CTransaction& tx, CTxIndexRecord* pTxIndex)
{
    // Only the hash matters here; the whole transaction is loaded, whichever output is meant.
    return LoadTxByHash(outpoint.hash, tx, pTxIndex);
}

bool CTxDB::ReadHashBestChain(uint256& hashBestChainOut)
{
    return Read(std::string("hashBestChain"), hashBestChainOut);
}

bool CTxDB::WriteHashBestChain(const uint256& hashBestChainIn)
{
    return Write(std::string("hashBestChain"), hashBestChainIn);
}

bool CTxDB::ReadBestInvalidTrust(uint256& nTrust)
{
    // The key text is part of the stored format; changing it would leave existing values
    // unreachable.
    return Read(std::string("bnBestInvalidTrust"), nTrust);
}

bool CTxDB::WriteBestInvalidTrust(const uint256& nTrust)
{
    return Write(std::string("bnBestInvalidTrust"), nTrust);
}

bool CTxDB::ReadVersion(int32_t& nVersionOut)
{
    nVersionOut = 0;
    return Read(std::string("version"), nVersionOut);
}

bool CTxDB::WriteVersion(int32_t nVersionIn)
{
    return Write(std::string("version"), nVersionIn);
}

bool CTxDB::WriteBlockIndex(CBlockIndexRecord& record)
{
    uint256 hash;
    // Only a block more than 24 hours old may reuse its hash. With the adjusted time at 1000000
    // the bound is 913600: a block time of 913599 reuses a non-zero stored hash, 913600 computes
    // it anew.
    if (fFastIndex && static_cast<int64_t>(record.nTime) < GetPeerAdjustedTime() - 24 * 60 * 60 &&
        record.blockHash != uint256()) {
        hash = record.blockHash;
    } else {
        hash = record.ComputeBlockHash();
        // Stored before Write serializes the record, so record and key agree.
        record.blockHash = hash;
    }
    return Write(std::make_pair(std::string("blockindex"), hash), record);
}

bool CTxDB::ReadAddrIndex(const uint160& id, std::vector<uint256>& vTxHashes)
{
    return Read(std::make_pair(std::string("adr"), id), vTxHashes);
}

bool CTxDB::WriteAddrIndex(const uint160& id, const std::vector<uint256>& vTxHashes)
{
    // Replaces the whole list under the id; to add one hash, a caller has to read the list, extend
    // it and write it back.
    return Write(std::make_pair(std::string("adr"), id), vTxHashes);
}
