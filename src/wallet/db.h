// The wallet file's Berkeley DB environment (one per process: dbEnvMain) and the short-lived
// handles (CDB) opened on one of its files at a time. cs_dbFiles guards the file maps and every
// opening and closing of a database file; a CDB handle belongs to one thread at a time.
#pragma once

#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <db_cxx.h>
#include <boost/filesystem/path.hpp>

// Counts every store and erase of a wallet record (a few are left out, see walletdb.h); the
// flush thread only watches it change.
extern std::atomic<uint32_t> nWalletFileChanges;

// The stream type and version of every key and value in a database file.
static constexpr int DB_STREAM_TYPE = SerTypeDisk;
static constexpr int DB_STREAM_VERSION = CLIENT_VERSION;

class CDBEnv
{
public:
    enum VerifyOutcome
    {
        VERIFY_CLEAN = 0,
        REPAIR_OK = 1,
        REPAIR_FAILED = 2,
    };
    // The raw key and value bytes of one salvaged record.
    typedef std::pair<std::vector<unsigned char>, std::vector<unsigned char> > KeyValPair;
    // Rebuilds a file that failed verification; called with cs_dbFiles held.
    typedef bool (*RecoverFunc)(CDBEnv& env, const std::string& strFile);

    CDBEnv();
    ~CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    // Opens the environment on the directory ("database" below it holds the logs, "db.log" the
    // library's messages); true at once when already open. An interruption point.
    [[nodiscard]] bool Open(const boost::filesystem::path& pathDir);
    // Opens an in-memory environment instead: no file is ever written. Throws when already open.
    void MakeMock();
    // Closes the environment (any cached database handle first) and removes its region files.
    void EnvShutdown();
    void Close() { EnvShutdown(); }

    [[nodiscard]] bool IsOpen() const { return fEnvOpen; }
    [[nodiscard]] bool IsMock() const { return fInMemory; }
    [[nodiscard]] const boost::filesystem::path& Directory() const { return pathEnv; }

    // Verifies a file that no handle uses; on failure calls the recovery function, if any.
    [[nodiscard]] VerifyOutcome Verify(const std::string& strFile, RecoverFunc recoverFunc);
    // The readable records of a file that no handle uses, in dump order. True only when the
    // library found no error; aggressive mode also gives what it found despite errors.
    [[nodiscard]] bool Salvage(const std::string& strFile, bool fAggressive,
                               std::vector<KeyValPair>& vResult);
    // Checkpoints and closes every file without an open handle; with fShutdown and no handle
    // open anywhere, also removes unneeded logs and closes the environment.
    void Flush(bool fShutdown);
    // Closes and forgets the cached database handle of the file.
    void CloseDatabaseFile(const std::string& strFile);
    // Checkpoints the log and detaches the file from it, so that it can be copied or moved.
    void CheckpointFile(const std::string& strFile);
    // Closes the file's handle and deletes the file through the environment.
    [[nodiscard]] bool RemoveDatabaseFile(const std::string& strFile);
    // Renames a file that no handle uses through the environment, so the log agrees.
    [[nodiscard]] bool RenameDatabaseFile(const std::string& strFrom, const std::string& strTo);
    // A transaction whose commit is written to the log but not forced to disk; null on failure.
    [[nodiscard]] DbTxn* BeginTransaction();

    // When no handle is open on any file: detaches every file from the log, closes the
    // environment, overwrites and removes its log files and opens it again, so that neither the
    // log nor the cache keeps anything written before (erased records, old page images). False,
    // with nothing changed, while a handle is open, and for the in-memory environment.
    [[nodiscard]] bool DiscardLogHistory();
    // A private environment on the same folder with a cache only (no log, locks or
    // transactions): a file built in it gets pages that never held another file's bytes. Null
    // when it cannot be opened; close it before the main environment uses the file.
    [[nodiscard]] std::unique_ptr<DbEnv> OpenScratchEnv();

    // The library environment; valid while the environment is open.
    [[nodiscard]] DbEnv* GetDbEnv() { return bdbEnv.get(); }

    CRecursiveMutex cs_dbFiles;
    std::map<std::string, int> mapFileUseCount GUARDED_BY(cs_dbFiles);
    std::map<std::string, Db*> mapDbHandle GUARDED_BY(cs_dbFiles);

private:
    bool fEnvOpen;
    bool fInMemory;
    boost::filesystem::path pathEnv;
    std::string strEnvHome;
    // Created with DB_CXX_NO_EXCEPTIONS: every call gives an error number. A closed library
    // environment cannot be opened again, so each open makes a new one.
    std::unique_ptr<DbEnv> bdbEnv;
    FILE* fileErr;

    void ResetEnvObject();
};

// The process's environment; handles open it on the network-specific data directory.
extern CDBEnv dbEnvMain;

// What every released read buffer goes through: wiped, shown to the test observer if any.
void WipeReadBuffer(void* p, size_t nSize);

// Reads a Berkeley DB dump (header up to "HEADER=END", then key and value lines in hex, then
// "DATA=END") into pairs; a key line without its value line is dropped.
void ParseDatabaseDump(std::string_view strDump, std::vector<CDBEnv::KeyValPair>& vResult);

// The names a rewrite of strFile leaves when it stops half way: the fresh copy and the original
// moved aside. Start-up refuses to go on while either exists.
[[nodiscard]] std::string RewriteCopyName(const std::string& strFile);
[[nodiscard]] std::string RewriteAsideName(const std::string& strFile);
// Empty when neither leftover of a rewrite of strFile exists in the directory; else the message
// that names the one found.
[[nodiscard]] std::string FindRewriteLeftover(const boost::filesystem::path& pathDir,
                                              const std::string& strFile);

// A handle on one database file of dbEnvMain: typed reads and writes of serialized keys and
// values, cursors, and one optional database transaction.
class CDB
{
public:
    // Mode letters: 'c' creates the file (marking it with the "version" record), '+' or 'w'
    // allow writing. An empty file name gives a handle that fails every operation. Throws
    // std::runtime_error when the environment or the file cannot be opened.
    explicit CDB(const std::string& strFilename, const char* pszMode = "r+");
    ~CDB() { Close(); }
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    // Aborts an open transaction, checkpoints, and gives up the handle's use of the file.
    void Close();

    template <typename K, typename T>
    [[nodiscard]] bool Read(const K& key, T& value)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        std::vector<unsigned char> vchValue;
        const int ret = GetRaw(ssKey, vchValue);
        if (ret != 0 || vchValue.empty())
            return false;
        try {
            CDataStream ssValue(vchValue, DB_STREAM_TYPE, DB_STREAM_VERSION);
            CleanseVector(vchValue);
            ssValue >> value;
        } catch (const std::exception&) {
            CleanseVector(vchValue);
            return false;
        }
        return true;
    }

    template <typename K, typename T>
    [[nodiscard]] bool Write(const K& key, const T& value, bool fOverwrite = true)
    {
        if (!pDbHandle)
            return false;
        AssertWritable("Write called on database in read-only mode");
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        return PutRaw(ssKey, ssValue, fOverwrite) == 0;
    }

    template <typename K>
    [[nodiscard]] bool Erase(const K& key)
    {
        if (!pDbHandle)
            return false;
        AssertWritable("Erase called on database in read-only mode");
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        const int ret = DelRaw(ssKey);
        return ret == 0 || ret == DB_NOTFOUND;
    }

    template <typename K>
    [[nodiscard]] bool Exists(const K& key)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return ExistsRaw(ssKey) == 0;
    }

    // Raw bytes, for the salvage and for tests that craft records the typed forms cannot.
    [[nodiscard]] int WriteRawBytes(const std::vector<unsigned char>& vchKey,
                                    const std::vector<unsigned char>& vchValue, bool fOverwrite);

    // A cursor over the whole file, outside any transaction; null on failure. Close it with
    // Dbc::close before the handle closes.
    [[nodiscard]] Dbc* OpenCursor();
    // Moves the cursor (DB_NEXT, DB_SET_RANGE, ...) and fills both streams. 0 on success, the
    // library's error number otherwise (DB_NOTFOUND past the end), 99999 when a record came back
    // without key or value bytes.
    [[nodiscard]] int ReadCursorRecord(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue,
                                       unsigned int fFlags = DB_NEXT);

    [[nodiscard]] bool BeginDbTxn();
    [[nodiscard]] bool CommitDbTxn();
    [[nodiscard]] bool AbortDbTxn();

    // The "version" record; 0 when it is absent.
    [[nodiscard]] bool ReadFileVersion(int& nVersion);
    [[nodiscard]] bool WriteFileVersion(int nVersion);

    // Replaces the file by a fresh copy of its records, leaving out those whose serialized key
    // starts with pszSkip (may be null) and giving the "version" record this program's version.
    // The swap is atomic: the original is moved aside, the copy moved in, the original removed.
    // No byte of the original's free space reaches the copy, and when no other handle is open
    // the log is cleared afterwards (DiscardLogHistory), so an erased secret is gone from every
    // file of the environment.
    [[nodiscard]] static bool RewriteFile(const std::string& strFile,
                                          const char* pszSkip = nullptr);

    [[nodiscard]] bool IsOpen() const { return pDbHandle != nullptr; }
    [[nodiscard]] const std::string& FileName() const { return strFile; }

protected:
    Db* pDbHandle;
    std::string strFile;
    DbTxn* pTxn;
    bool fNoWrite;

private:
    void AssertWritable(const char* pszWhat) const;
    int GetRaw(CDataStream& ssKey, std::vector<unsigned char>& vchValue);
    int PutRaw(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite);
    int DelRaw(CDataStream& ssKey);
    int ExistsRaw(CDataStream& ssKey);
    static void CleanseVector(std::vector<unsigned char>& vch)
    {
        if (!vch.empty())
            WipeReadBuffer(vch.data(), vch.size());
    }
};
