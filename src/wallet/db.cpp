/*
 * Runs the Berkeley DB files through one shared environment, dbEnvMain, and moves raw records
 * between them and data streams. A CDB raises its file's use count and borrows the handle cached
 * in mapDbHandle; closing the CDB only lowers the count, and Flush or a rewrite closes the cached
 * handle once the count is zero. cs_dbFiles guards both maps. To free a file from the log, its
 * handle is closed, a checkpoint is forced and its log positions are reset, in that order.
 */
#include "wallet/db.h"

#include "platform/fileenv.h"
#include "testonly/testresets.h"
#include "util/cleanse.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/time.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

std::atomic<uint32_t> nWalletFileChanges{0};

CDBEnv dbEnvMain;

namespace {

// Owner read and write only: the wallet file holds private keys.
constexpr int DB_FILE_MODE = S_IRUSR | S_IWUSR;

CDBWriteFault faultWrite;
CDBReleasedBufferObserver observeReleasedBuffer;

const char* const DUMP_HEADER_END = "HEADER=END";
const char* const DUMP_DATA_END = "DATA=END";

// Appends to the file, creating it owner-only; null when it cannot be opened.
FILE* OpenAppendOwnerOnly(const boost::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, DB_FILE_MODE);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "a");
    // A successful fdopen hands the descriptor to the stream, so it is closed here only when that
    // fails.
    if (!file)
        ::close(fd);
    return file;
}

// A nonzero result stands in for the library's error code and the write that asked is not carried
// out; 0 lets it go ahead.
int InjectedWriteFault()
{
    return faultWrite ? faultWrite() : 0;
}

std::atomic<uint64_t> nForcedCheckpoints{0};

// A checkpoint whatever the log's size or age: what makes the writes before it durable, and
// what a send pays once.
void ForceCheckpoint(DbEnv& env)
{
    ++nForcedCheckpoints;
    env.txn_checkpoint(0, 0, 0);
}

// The library builds a new page in a buffer and clears only the page's header: the gap between
// the item index and the items keeps what the memory held before (freed records, secrets among
// them) and is written to the file with the page. So every allocation of the library starts
// zeroed, and what it frees is wiped.
void* ZeroedAlloc(size_t nSize)
{
    // A request for zero bytes still gets one, so a null result means that memory ran out.
    return std::calloc(1, nSize == 0 ? 1 : nSize);
}

void WipingFree(void* ptr)
{
    if (!ptr)
        return;
    // The usable size covers the whole block, which can be larger than what was asked for, and no
    // size has to be kept beside the pointer.
    CleanseMemory(ptr, ::malloc_usable_size(ptr));
    std::free(ptr);
}

void* ZeroedRealloc(void* ptr, size_t nSize)
{
    if (!ptr)
        return ZeroedAlloc(nSize);
    // The block always moves by hand, since std::realloc could free the old one without wiping it.
    // When no memory is left the old block stays valid and unchanged, as callers of a realloc
    // function expect.
    void* ptrNew = ZeroedAlloc(nSize);
    if (!ptrNew)
        return nullptr;
    // Growing a block of 24 usable bytes to 100 copies 24 and leaves the rest zero; shrinking it
    // to 10 copies 10.
    std::memcpy(ptrNew, ptr, std::min(::malloc_usable_size(ptr), nSize));
    WipingFree(ptr);
    return ptrNew;
}

// Process-wide, before the first library environment exists.
void InstallLibraryAllocator()
{
    // The initializer of a local static runs once, even when several threads construct
    // environments at the same time.
    static const bool fInstalled = [] {
        // Each call only stores its pointer.
        (void)db_env_set_func_malloc(ZeroedAlloc);
        (void)db_env_set_func_realloc(ZeroedRealloc);
        (void)db_env_set_func_free(WipingFree);
        return true;
    }();
    (void)fInstalled;
}

// Overwrites the file with zeros, pushes that to the disk and removes it; false when it could
// not be removed.
bool WipeAndRemoveFile(const boost::filesystem::path& path)
{
    CFileEnv& fileEnv = GetFileEnv();
    boost::system::error_code ec;
    const uintmax_t nSize = boost::filesystem::file_size(path, ec);
    // When the size cannot be read or the file cannot be opened, the overwriting is skipped and
    // the removal is still tried.
    if (!ec) {
        // "r+b" keeps the file's length and content, so the zeros land on the old bytes; a "w"
        // mode would cut the file to nothing first.
        FILE* file = fileEnv.OpenFile(path.c_str(), "r+b", DB_FILE_MODE);
        if (file) {
            static const char zeros[65536] = {};
            bool fWritten = true;
            for (uintmax_t nDone = 0; nDone < nSize && fWritten;) {
                // A file of 150000 bytes is written as 65536, 65536 and 18928.
                const size_t nChunk =
                    static_cast<size_t>(std::min<uintmax_t>(sizeof(zeros), nSize - nDone));
                fWritten = std::fwrite(zeros, 1, nChunk, file) == nChunk;
                nDone += nChunk;
            }
            if (!fWritten || !fileEnv.SyncFile(file))
                LogFormatted("Cannot overwrite %s: %s\n", path.string(), std::strerror(errno));
            if (!fileEnv.CloseFile(file))
                LogFormatted("Cannot overwrite %s: %s\n", path.string(), std::strerror(errno));
        }
    }
    if (!fileEnv.RemoveFile(path.c_str())) {
        LogFormatted("Cannot remove %s: %s\n", path.string(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void SetDatabaseWriteFaultForTests(CDBWriteFault fault)
{
    faultWrite = std::move(fault);
}

uint64_t ForcedCheckpointsForTests()
{
    return nForcedCheckpoints.load();
}

void SetReleasedBufferObserverForTests(CDBReleasedBufferObserver observer)
{
    observeReleasedBuffer = std::move(observer);
}

void WipeReadBuffer(void* p, size_t nSize)
{
    if (!p || nSize == 0)
        return;
    CleanseMemory(p, nSize);
    // The observer runs after the wipe and while the memory is still allocated, so a test can read
    // what was left in it.
    if (observeReleasedBuffer)
        observeReleasedBuffer(static_cast<const unsigned char*>(p), nSize);
}

CDBEnv::CDBEnv() : fEnvOpen(false), fInMemory(false), fileErr(nullptr)
{
    // Goes before ResetEnvObject, whose DbEnv would otherwise already allocate through the
    // library's default functions.
    InstallLibraryAllocator();
    ResetEnvObject();
}

CDBEnv::~CDBEnv()
{
    EnvShutdown();
}

void CDBEnv::ResetEnvObject()
{
    // With this flag the library's methods report failures as return codes instead of throwing.
    bdbEnv.reset(new DbEnv(DB_CXX_NO_EXCEPTIONS));
}

// An environment that is already open is left as it is, whatever directory is passed. Otherwise
// the sizes and the log directory are set before the library's open, because they shape the
// regions it creates. A failure leaves a fresh environment object behind, so the call can be
// repeated.
bool CDBEnv::Open(const boost::filesystem::path& pathDir)
{
    if (fEnvOpen)
        return true;
    boost::this_thread::interruption_point();

    if (pathDir.empty())
        return ReportError("CDB() : no data directory for the database environment");
    pathEnv = pathDir;
    strEnvHome = pathEnv.string();
    const boost::filesystem::path pathLogDir = pathEnv / "database";
    boost::system::error_code ec;
    boost::filesystem::create_directory(pathLogDir, ec);
    const boost::filesystem::path pathErrorFile = pathEnv / "db.log";
    LogFormatted("dbenv.open LogDir=%s ErrorFile=%s\n", pathLogDir.string(),
                 pathErrorFile.string());

    const bool fPrivDb = GetOptionBool("-privdb", true);
    const int64_t nDbCache = std::max<int64_t>(0, GetOptionInt64("-dbcache", 100));

    if (!bdbEnv)
        ResetEnvObject();
    bdbEnv->set_lg_dir(pathLogDir.string().c_str());
    // The option counts megabytes, and the library wants whole gigabytes and the remaining bytes:
    // 1500 becomes 1 and 476 * 1048576 = 499122176. The default of 100 becomes 0 and 104857600.
    bdbEnv->set_cachesize(static_cast<u_int32_t>(nDbCache / 1024),
                          static_cast<u_int32_t>((nDbCache % 1024) * 1048576), 1);
    bdbEnv->set_lg_bsize(1048576);
    bdbEnv->set_lg_max(10485760);
    bdbEnv->set_lk_max_locks(537000);
    bdbEnv->set_lk_max_objects(10000);
    fileErr = OpenAppendOwnerOnly(pathErrorFile);
    if (fileErr)
        bdbEnv->set_errfile(fileErr);
    bdbEnv->set_flags(DB_AUTO_COMMIT, 1);
    // A commit hands its log records to the operating system without waiting for the disk. It
    // survives the end of this process, but a power failure can take the latest commits until a
    // checkpoint has synced them.
    bdbEnv->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    bdbEnv->log_set_config(DB_LOG_AUTO_REMOVE, 1);

    // DB_RECOVER replays a log left by an earlier run before any database is opened. DB_PRIVATE
    // keeps the regions in this process's memory, so no other process can share the environment;
    // "-privdb=0" drops it.
    const u_int32_t nFlags = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN |
                             DB_THREAD | DB_RECOVER | (fPrivDb ? DB_PRIVATE : 0);
    const int ret = bdbEnv->open(strEnvHome.c_str(), nFlags, DB_FILE_MODE);
    if (ret != 0) {
        // A library environment whose open failed can only be closed; the next try needs a new
        // one.
        bdbEnv->close(0);
        ResetEnvObject();
        // The error file closes after the environment that writes to it, here and in EnvShutdown.
        if (fileErr) {
            std::fclose(fileErr);
            fileErr = nullptr;
        }
        return ReportError("CDB() : error %s (%d) opening database environment",
                           DbEnv::strerror(ret), ret);
    }
    fEnvOpen = true;
    fInMemory = false;
    return true;
}

// Opens an environment that lives in memory: no home directory, and a log that is not written to
// disk. It must come before anything opens the real one, since an open environment makes it throw.
void CDBEnv::MakeMock()
{
    if (fEnvOpen)
        throw std::runtime_error("CDBEnv::MakeMock(): already initialized");
    boost::this_thread::interruption_point();
    LogPrintWithCategory("db", "CDBEnv::MakeMock()\n");

    if (!bdbEnv)
        ResetEnvObject();
    bdbEnv->set_cachesize(1, 0, 1);
    // A log kept in memory needs a buffer larger than one log file: 41943040 bytes against
    // 10485760.
    bdbEnv->set_lg_bsize(10485760 * 4);
    bdbEnv->set_lg_max(10485760);
    bdbEnv->set_lk_max_locks(10000);
    bdbEnv->set_lk_max_objects(10000);
    bdbEnv->set_flags(DB_AUTO_COMMIT, 1);
    bdbEnv->log_set_config(DB_LOG_IN_MEMORY, 1);
    const int ret = bdbEnv->open(nullptr,
                                 DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL |
                                     DB_INIT_TXN | DB_THREAD | DB_PRIVATE,
                                 DB_FILE_MODE);
    if (ret > 0) {
        bdbEnv->close(0);
        ResetEnvObject();
        throw std::runtime_error(
            FormatString("CDBEnv::MakeMock(): error %d opening database environment", ret));
    }
    fEnvOpen = true;
    // Steers later calls away from steps that need files on disk: detaching a file from the log,
    // removing the environment, discarding the log and opening a scratch environment.
    fInMemory = true;
}

void CDBEnv::EnvShutdown()
{
    if (!fEnvOpen)
        return;
    {
        // A database handle must close before its environment; no CDB may be open now.
        LOCK(cs_dbFiles);
        for (auto& entry : mapDbHandle) {
            // CloseDatabaseFile leaves a null handle under the file's name, so an entry may have
            // nothing to close.
            if (entry.second) {
                entry.second->close(0);
                delete entry.second;
            }
        }
        mapDbHandle.clear();
        mapFileUseCount.clear();
    }
    fEnvOpen = false;
    const int ret = bdbEnv->close(0);
    if (ret != 0)
        LogFormatted("EnvShutdown exception: %s (%d)\n", DbEnv::strerror(ret), ret);
    // A DbEnv cannot be used again after its close, so a fresh object removes the environment's
    // region files, and ResetEnvObject then supplies the one a later Open will use.
    if (!fInMemory) {
        DbEnv envRemove(DB_CXX_NO_EXCEPTIONS);
        envRemove.remove(strEnvHome.c_str(), 0);
    }
    ResetEnvObject();
    if (fileErr) {
        std::fclose(fileErr);
        fileErr = nullptr;
    }
    fInMemory = false;
}

CDBEnv::VerifyOutcome CDBEnv::Verify(const std::string& strFile, RecoverFunc recoverFunc)
{
    LOCK(cs_dbFiles);
    // An entry whose count is zero trips this too. The file must not have been opened through a
    // CDB yet, or Flush or a rewrite must have dropped its entry since.
    assert(mapFileUseCount.count(strFile) == 0);

    int nResult;
    {
        // The library destroys the handle inside verify, whatever it finds.
        Db db(bdbEnv.get(), 0);
        nResult = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    }
    if (nResult == 0)
        return VERIFY_CLEAN;
    if (recoverFunc == nullptr)
        return REPAIR_FAILED;
    // The repair runs while cs_dbFiles is held, so no other thread can open the file through a CDB
    // in the meantime.
    return (*recoverFunc)(*this, strFile) ? REPAIR_OK : REPAIR_FAILED;
}

// Has the library dump the records it can find as text, then parses that text and appends the
// pairs to vResult. The plain mode gives up on a damaged file without parsing; the aggressive mode
// goes on with what was found.
bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult)
{
    LOCK(cs_dbFiles);
    assert(mapFileUseCount.count(strFile) == 0);

    u_int32_t nFlags = DB_SALVAGE;
    if (fAggressive)
        nFlags |= DB_AGGRESSIVE;

    // The dump holds every secret of the file in hex: its buffer is wiped when released.
    std::basic_stringstream<char, std::char_traits<char>, CleansingAllocator<char> > strDump;
    int nResult;
    {
        Db db(bdbEnv.get(), 0);
        nResult = db.verify(strFile.c_str(), nullptr, &strDump, nFlags);
    }
    if (nResult == DB_VERIFY_BAD) {
        LogFormatted("Error: Salvage found errors, all data may not be recoverable.\n");
        if (!fAggressive) {
            LogFormatted("Error: Rerun with aggressive mode to ignore errors and continue.\n");
            return false;
        }
    }
    if (nResult != 0 && nResult != DB_VERIFY_BAD) {
        LogFormatted("ERROR: db salvage failed: %d\n", nResult);
        return false;
    }

    // auto keeps the stream's allocator in the string's type, so this second copy of the dump is
    // wiped on release as well.
    const auto strText = strDump.str();
    ParseDatabaseDump(std::string_view(strText.data(), strText.size()), vResult);
    // After damage in aggressive mode this is false although vResult may hold records, so the
    // result alone does not tell whether something was recovered.
    return nResult == 0;
}

namespace {

// Bytes from hex digit pairs, white space allowed before each pair; stops at the first other
// character where a byte should begin or end.
std::vector<unsigned char> DecodeHexLine(std::string_view line)
{
    std::vector<unsigned char> vch;
    size_t i = 0;
    while (true) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        // A single digit at the end makes no byte: " 0a1" decodes to the one byte 0x0a.
        if (i + 1 >= line.size())
            break;
        const signed char hi = HexDigitValue(line[i]);
        const signed char lo = HexDigitValue(line[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        vch.push_back(static_cast<unsigned char>((hi << 4) | lo));
        i += 2;
    }
    return vch;
}

// The next line of the text without its line end; false past the end.
bool NextLine(std::string_view& rest, std::string_view& line)
{
    if (rest.empty())
        return false;
    const size_t nEnd = rest.find('\n');
    line = rest.substr(0, nEnd);
    // Text after the last line end still counts as a line: "ab\ncd" yields "ab", then "cd", then
    // false. An empty line in the middle yields true with an empty view.
    rest = nEnd == std::string_view::npos ? std::string_view() : rest.substr(nEnd + 1);
    return true;
}

}  // namespace

// Skips the header, then reads lines in pairs, a key and its value, up to the end mark. A text
// without the header's end mark yields no records. The lines are views into strDump, so the dump
// is not copied again before its hex is decoded.
void ParseDatabaseDump(std::string_view strDump, std::vector<CDBEnv::KeyValPair>& vResult)
{
    std::string_view rest = strDump;
    std::string_view line;
    while (NextLine(rest, line) && line != DUMP_HEADER_END) {
    }
    std::string_view keyLine;
    std::string_view valueLine;
    while (NextLine(rest, keyLine) && keyLine != DUMP_DATA_END) {
        // A key that has no value line is dropped, not paired with the end mark.
        if (!NextLine(rest, valueLine) || valueLine == DUMP_DATA_END)
            break;
        vResult.emplace_back(DecodeHexLine(keyLine), DecodeHexLine(valueLine));
    }
}

// Closes and detaches each file that no CDB uses, and drops its count entry. With fShutdown the
// environment closes too, provided no file was left in use.
void CDBEnv::Flush(bool fShutdown)
{
    const int64_t nStart = GetTimeMilliseconds();
    const char* pszShutdown = fShutdown ? "true" : "false";
    LogPrintWithCategory("db", "Flush(%s)%s\n", pszShutdown, fEnvOpen ? "" : " db not started");
    if (!fEnvOpen)
        return;

    LOCK(cs_dbFiles);
    for (auto it = mapFileUseCount.begin(); it != mapFileUseCount.end();) {
        const std::string strFile = it->first;
        const int nRefCount = it->second;
        LogPrintWithCategory("db", "%s refcount=%d\n", strFile, nRefCount);
        // A file in use keeps its entry for a later Flush, and that entry also stops the shutdown
        // below.
        if (nRefCount != 0) {
            ++it;
            continue;
        }
        // Closing writes the handle's cached pages out, the checkpoint then settles the log up to
        // that point, and lsn_reset clears the log positions in the file's pages, so the file can
        // be opened without this log. Detaching any earlier would leave changes that exist only in
        // the log.
        CloseDatabaseFile(strFile);
        LogPrintWithCategory("db", "%s checkpoint\n", strFile);
        ForceCheckpoint(*bdbEnv);
        LogPrintWithCategory("db", "%s detach\n", strFile);
        if (!fInMemory)
            bdbEnv->lsn_reset(strFile.c_str(), 0);
        LogPrintWithCategory("db", "%s closed\n", strFile);
        it = mapFileUseCount.erase(it);
    }
    LogPrintWithCategory("db", "DBFlush(%s)%s ended %15dms\n", pszShutdown,
                         fEnvOpen ? "" : " db not started", GetTimeMilliseconds() - nStart);
    if (fShutdown && mapFileUseCount.empty()) {
        char** listp = nullptr;
        // DB_ARCH_REMOVE deletes the log files that are no longer needed. A list, if one is
        // returned, is a single block that the caller has to free.
        if (bdbEnv->log_archive(&listp, DB_ARCH_REMOVE) == 0 && listp)
            std::free(listp);
        EnvShutdown();
    }
}

// Callers such as Flush already hold cs_dbFiles when this takes it, so the lock has to be
// recursive. The entry stays with a null handle, which makes the next CDB on the file open it
// anew.
void CDBEnv::CloseDatabaseFile(const std::string& strFile)
{
    LOCK(cs_dbFiles);
    auto it = mapDbHandle.find(strFile);
    if (it != mapDbHandle.end() && it->second != nullptr) {
        it->second->close(0);
        delete it->second;
        it->second = nullptr;
    }
}

// The file's handle has to be closed first, because lsn_reset rewrites the pages in the file
// itself.
void CDBEnv::CheckpointFile(const std::string& strFile)
{
    ForceCheckpoint(*bdbEnv);
    if (!fInMemory)
        bdbEnv->lsn_reset(strFile.c_str(), 0);
}

// The use count must be zero: a CDB still working with the file would be left holding a deleted
// handle. The same holds for RenameDatabaseFile.
bool CDBEnv::RemoveDatabaseFile(const std::string& strFile)
{
    CloseDatabaseFile(strFile);
    LOCK(cs_dbFiles);
    return bdbEnv->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT) == 0;
}

bool CDBEnv::RenameDatabaseFile(const std::string& strFrom, const std::string& strTo)
{
    CloseDatabaseFile(strFrom);
    LOCK(cs_dbFiles);
    return bdbEnv->dbrename(nullptr, strFrom.c_str(), nullptr, strTo.c_str(), DB_AUTO_COMMIT) == 0;
}

DbTxn* CDBEnv::BeginTransaction()
{
    DbTxn* ptxn = nullptr;
    const int ret = bdbEnv->txn_begin(nullptr, &ptxn, DB_TXN_WRITE_NOSYNC);
    if (ret != 0 || ptxn == nullptr)
        return nullptr;
    return ptxn;
}

// Gets rid of old records that survive in the log files. It detaches every known file, shuts the
// environment down, wipes the logs and opens the environment again. Any file in use, or one that
// cannot be detached, ends it before a log is touched.
bool CDBEnv::DiscardLogHistory()
{
    LOCK(cs_dbFiles);
    if (!fEnvOpen || fInMemory)
        return false;
    for (const auto& entry : mapFileUseCount) {
        if (entry.second != 0) {
            LogFormatted("The database log keeps its history while %s is open\n", entry.first);
            return false;
        }
    }
    // Every file closed and detached first: then none of them needs the log any more.
    std::vector<std::string> vFiles;
    for (const auto& entry : mapFileUseCount)
        vFiles.push_back(entry.first);
    // A handle can be cached for a file that has no count entry, so both maps are read. A name
    // found in both is listed twice, and the second close finds nothing to do.
    for (const auto& entry : mapDbHandle) {
        if (entry.second)
            vFiles.push_back(entry.first);
    }
    for (const std::string& strFile : vFiles)
        CloseDatabaseFile(strFile);
    ForceCheckpoint(*bdbEnv);
    for (const std::string& strFile : vFiles) {
        boost::system::error_code ec;
        if (!boost::filesystem::exists(pathEnv / strFile, ec))
            continue;
        const int ret = bdbEnv->lsn_reset(strFile.c_str(), 0);
        if (ret != 0) {
            // The file may still need the log: keep it.
            LogFormatted("The database log keeps its history: cannot detach %s: %s\n", strFile,
                         DbEnv::strerror(ret));
            return false;
        }
    }
    mapFileUseCount.clear();

    const boost::filesystem::path pathLogDir = pathEnv / "database";
    std::vector<boost::filesystem::path> vLogs;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(pathLogDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        // rfind with position 0 tests the start of the name: "log.0000000001" matches, "db.log"
        // does not.
        if (it->path().filename().string().rfind("log.", 0) == 0)
            vLogs.push_back(it->path());
    }
    const boost::filesystem::path pathDir = pathEnv;
    // The library has to let go of its log files before they are overwritten.
    EnvShutdown();
    bool fRemoved = true;
    // The call stands to the left of &&, so one file that cannot be removed does not keep the
    // others from being wiped.
    for (const boost::filesystem::path& path : vLogs)
        fRemoved = WipeAndRemoveFile(path) && fRemoved;
    if (!GetFileEnv().SyncFolder(pathLogDir.c_str()))
        LogFormatted("Cannot sync %s: %s\n", pathLogDir.string(), std::strerror(errno));
    // The environment was open before; a pending interruption must not leave it closed.
    boost::this_thread::disable_interruption noInterruption;
    if (!Open(pathDir))
        return false;
    return fRemoved;
}

// Opens an environment with a page cache and nothing else: without log, locks or transactions,
// what is written through it leaves no trace in the shared log. It has no DB_THREAD, so one thread
// at a time may use it. The caller closes its databases first and then the environment.
std::unique_ptr<DbEnv> CDBEnv::OpenScratchEnv()
{
    if (!fEnvOpen || fInMemory)
        return nullptr;
    auto env = std::make_unique<DbEnv>(DB_CXX_NO_EXCEPTIONS);
    const int64_t nDbCache = std::max<int64_t>(1, GetOptionInt64("-dbcache", 100));
    env->set_cachesize(static_cast<u_int32_t>(nDbCache / 1024),
                       static_cast<u_int32_t>((nDbCache % 1024) * 1048576), 1);
    // The error stream is borrowed, so the scratch environment has to be closed before EnvShutdown
    // closes that stream. RewriteFile does this before it calls DiscardLogHistory.
    if (fileErr)
        env->set_errfile(fileErr);
    const int ret =
        env->open(strEnvHome.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, DB_FILE_MODE);
    if (ret != 0) {
        env->close(0);
        LogFormatted("Cannot open a scratch database environment in %s: %s (%d)\n", strEnvHome,
                     DbEnv::strerror(ret), ret);
        return nullptr;
    }
    return env;
}

std::string RewriteCopyName(const std::string& strFile)
{
    return strFile + ".rewrite";
}

// The name the original bears from the moment it makes room for the copy until it is removed.
std::string RewriteAsideName(const std::string& strFile)
{
    return strFile + ".rewrite-old";
}

// Returns the text for the first leftover found, the copy before the original moved aside, or an
// empty string when neither exists.
std::string FindRewriteLeftover(const boost::filesystem::path& pathDir, const std::string& strFile)
{
    for (const std::string& strName : {RewriteCopyName(strFile), RewriteAsideName(strFile)}) {
        boost::system::error_code ec;
        if (boost::filesystem::exists(pathDir / strName, ec)) {
            return FormatString(
                "Error: %s is left in %s by an interrupted rewrite of %s. Keep copies of both "
                "files, then move %s out of the data directory before starting again.",
                strName, pathDir.string(), strFile, strName);
        }
    }
    return std::string();
}

CDB::CDB(const std::string& strFilename, const char* pszMode)
    : pDbHandle(nullptr), pTxn(nullptr), fNoWrite(true)
{
    // "r" only reads, "r+" and "w" also write, and a "c" in the mode creates a missing file.
    fNoWrite = !(std::strchr(pszMode, '+') || std::strchr(pszMode, 'w'));
    // Without a file name the object stays unopened: its null handle makes the operations below
    // fail and Close do nothing.
    if (strFilename.empty())
        return;
    const bool fCreate = std::strchr(pszMode, 'c') != nullptr;
    u_int32_t nFlags = DB_THREAD;
    if (fCreate)
        nFlags |= DB_CREATE;

    LOCK(dbEnvMain.cs_dbFiles);
    if (!dbEnvMain.IsOpen() && !dbEnvMain.Open(ResolveDataDir(true)))
        throw std::runtime_error("env open failed");

    strFile = strFilename;
    // A file seen for the first time starts at zero here. The failure paths below lower the count
    // again before they throw, since a constructor that throws gets no destructor call.
    ++dbEnvMain.mapFileUseCount[strFile];
    pDbHandle = dbEnvMain.mapDbHandle[strFile];
    // Another CDB has already opened the file; its handle serves this one too, and the version
    // check is skipped.
    if (pDbHandle != nullptr)
        return;

    Db* pdb = new Db(dbEnvMain.GetDbEnv(), 0);
    const bool fMockDb = dbEnvMain.IsMock();
    int ret = 0;
    if (fMockDb) {
        DbMpoolFile* mpf = pdb->get_mpf();
        // Keeps the library from backing the database with a temporary file when the cache
        // overflows.
        if (mpf->set_flags(DB_MPOOL_NOFILE, 1) != 0) {
            delete pdb;
            --dbEnvMain.mapFileUseCount[strFile];
            const std::string strName = strFile;
            strFile.clear();
            throw std::runtime_error(FormatString(
                "CDB : Failed to configure for no temp file backing for database %s", strName));
        }
    }
    // On disk, each file holds one B-tree named "main". In memory there is no file name, and
    // strFile becomes the database's name instead, which keeps several of them apart.
    ret = pdb->open(nullptr, fMockDb ? nullptr : strFile.c_str(),
                    fMockDb ? strFile.c_str() : "main", DB_BTREE, nFlags, DB_FILE_MODE);
    if (ret != 0) {
        pdb->close(0);
        delete pdb;
        --dbEnvMain.mapFileUseCount[strFile];
        strFile.clear();
        throw std::runtime_error(
            FormatString("CDB : Error %d, can't open database %s", ret, strFilename));
    }
    pDbHandle = pdb;

    // Needs pDbHandle, which is why that is set before the handle goes into the shared map.
    if (fCreate && !Exists(std::string("version"))) {
        const bool fTmp = fNoWrite;
        // A new file gets its version record even through a handle opened without write access, so
        // the ban is lifted for this one write and then restored.
        fNoWrite = false;
        if (!WriteFileVersion(CLIENT_VERSION))
            LogFormatted("CDB : could not mark %s with its version\n", strFile);
        fNoWrite = fTmp;
    }
    dbEnvMain.mapDbHandle[strFile] = pDbHandle;
}

// Gives the file back without closing the library's handle, which stays cached for the next CDB. A
// transaction that was not committed is aborted and its writes are lost. A second call finds
// pDbHandle null and does nothing.
void CDB::Close()
{
    if (!pDbHandle)
        return;
    if (pTxn)
        pTxn->abort();
    pTxn = nullptr;
    pDbHandle = nullptr;

    // A reading handle checkpoints only when enough log or time has gone by.
    if (fNoWrite) {
        // With the default of 100 the checkpoint waits for 102400 kilobytes of new log or for one
        // minute since the last one, whichever comes first.
        const u_int32_t nKiloBytes =
            static_cast<u_int32_t>(std::max<int64_t>(0, GetOptionInt64("-dblogsize", 100)) * 1024);
        dbEnvMain.GetDbEnv()->txn_checkpoint(nKiloBytes, 1, 0);
    } else {
        ForceCheckpoint(*dbEnvMain.GetDbEnv());
    }

    LOCK(dbEnvMain.cs_dbFiles);
    // Lowered last: until then Flush and RewriteFile see the file as in use, and neither closes it
    // or the environment during the checkpoint above.
    --dbEnvMain.mapFileUseCount[strFile];
}

void CDB::AssertWritable(const char* pszWhat) const
{
    if (fNoWrite) {
        std::fprintf(stderr, "%s\n", pszWhat);
        assert(!"read-only database handle");
    }
}

namespace {

// The stream's unread bytes as the library's item; the stream must stay alive and unchanged.
Dbt StreamItem(const CDataStream& ss)
{
    // An empty stream has no first byte to point at, so its item is null with size 0. The cast is
    // there because Dbt takes a plain pointer even for bytes the library only reads.
    return Dbt(ss.empty() ? nullptr : const_cast<char*>(&*ss.begin()),
               static_cast<u_int32_t>(ss.size()));
}

void CleanseItem(Dbt& item)
{
    if (item.get_data() && item.get_size() > 0)
        CleanseMemory(item.get_data(), item.get_size());
}

// Wipes and frees what the library allocated for a returned item.
void ReleaseMallocItem(Dbt& item)
{
    if (item.get_data()) {
        WipeReadBuffer(item.get_data(), item.get_size());
        std::free(item.get_data());
        // Cleared so that a second release of the same item does nothing.
        item.set_data(nullptr);
    }
}

}  // namespace

int CDB::GetRaw(CDataStream& ssKey, std::vector<unsigned char>& vchValue)
{
    Dbt datKey = StreamItem(ssKey);
    Dbt datValue;
    // A handle opened with DB_THREAD may not return data in memory of its own, since another
    // thread's call could overwrite it. The library allocates a block for this call instead, which
    // ReleaseMallocItem wipes and frees.
    datValue.set_flags(DB_DBT_MALLOC);
    const int ret = pDbHandle->get(pTxn, &datKey, &datValue, 0);
    // The item points into ssKey, so this wipes the caller's key bytes, and the stream has to be
    // filled again before another call. PutRaw, DelRaw and ExistsRaw treat their streams the same
    // way.
    CleanseItem(datKey);
    // A missing record and an empty value both leave the vector empty; the return code tells them
    // apart.
    vchValue.clear();
    if (datValue.get_data()) {
        const unsigned char* p = static_cast<const unsigned char*>(datValue.get_data());
        vchValue.assign(p, p + datValue.get_size());
        ReleaseMallocItem(datValue);
    }
    return ret;
}

int CDB::PutRaw(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite)
{
    if (const int nFault = InjectedWriteFault())
        return nFault;
    Dbt datKey = StreamItem(ssKey);
    Dbt datValue = StreamItem(ssValue);
    // Without fOverwrite an existing record stays as it is and the library answers DB_KEYEXIST.
    // With no transaction in pTxn, the environment's DB_AUTO_COMMIT makes the write a transaction
    // of its own.
    const int ret = pDbHandle->put(pTxn, &datKey, &datValue, fOverwrite ? 0 : DB_NOOVERWRITE);
    CleanseItem(datKey);
    CleanseItem(datValue);
    return ret;
}

int CDB::DelRaw(CDataStream& ssKey)
{
    if (const int nFault = InjectedWriteFault())
        return nFault;
    Dbt datKey = StreamItem(ssKey);
    const int ret = pDbHandle->del(pTxn, &datKey, 0);
    CleanseItem(datKey);
    return ret;
}

int CDB::ExistsRaw(CDataStream& ssKey)
{
    Dbt datKey = StreamItem(ssKey);
    const int ret = pDbHandle->exists(pTxn, &datKey, 0);
    CleanseItem(datKey);
    return ret;
}

int CDB::WriteRawBytes(const std::vector<unsigned char>& vchKey,
                       const std::vector<unsigned char>& vchValue, bool fOverwrite)
{
    if (!pDbHandle)
        return EINVAL;
    AssertWritable("Write called on database in read-only mode");
    // The bytes go into streams of their own because PutRaw wipes what it is given; the caller's
    // vectors stay intact.
    CDataStream ssKey(vchKey, DB_STREAM_TYPE, DB_STREAM_VERSION);
    CDataStream ssValue(vchValue, DB_STREAM_TYPE, DB_STREAM_VERSION);
    return PutRaw(ssKey, ssValue, fOverwrite);
}

Dbc* CDB::OpenCursor()
{
    if (!pDbHandle)
        return nullptr;
    Dbc* pcursor = nullptr;
    // The cursor reads outside pTxn, even when a transaction is running on this object. The caller
    // has to close it before the database handle closes.
    if (pDbHandle->cursor(nullptr, &pcursor, 0) != 0)
        return nullptr;
    return pcursor;
}

int CDB::ReadCursorRecord(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue,
                          unsigned int fFlags)
{
    // The positioning forms look for the caller's bytes; the library hands back its own copies.
    SerializeBuffer vchKeyIn(ssKey.begin(), ssKey.end());
    SerializeBuffer vchValueIn(ssValue.begin(), ssValue.end());
    Dbt datKey;
    Dbt datValue;
    // DB_SET and DB_SET_RANGE search by the key, and the two DB_GET_BOTH forms by key and value.
    // For the other flags, such as DB_NEXT, the contents of the streams on entry play no part.
    if (fFlags == DB_SET || fFlags == DB_SET_RANGE || fFlags == DB_GET_BOTH ||
        fFlags == DB_GET_BOTH_RANGE) {
        datKey.set_data(vchKeyIn.empty() ? nullptr : vchKeyIn.data());
        datKey.set_size(static_cast<u_int32_t>(vchKeyIn.size()));
    }
    if (fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datValue.set_data(vchValueIn.empty() ? nullptr : vchValueIn.data());
        datValue.set_size(static_cast<u_int32_t>(vchValueIn.size()));
    }
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);
    const int ret = pcursor->get(&datKey, &datValue, fFlags);
    if (ret != 0)
        return ret;
    // Success without data is turned into a nonzero result, and whichever item did arrive is
    // released first.
    if (datKey.get_data() == nullptr || datValue.get_data() == nullptr) {
        ReleaseMallocItem(datKey);
        ReleaseMallocItem(datValue);
        return 99999;
    }

    // The streams are overwritten only from here on, so after a nonzero result they still hold
    // what the caller put in.
    ssKey.SetType(SerTypeDisk);
    ssKey.clear();
    ssKey.write(static_cast<const char*>(datKey.get_data()), datKey.get_size());
    ssValue.SetType(SerTypeDisk);
    ssValue.clear();
    ssValue.write(static_cast<const char*>(datValue.get_data()), datValue.get_size());
    ReleaseMallocItem(datKey);
    ReleaseMallocItem(datValue);
    return 0;
}

bool CDB::BeginDbTxn()
{
    // One transaction per object: a second begin is refused, not nested. While pTxn is set, the
    // raw reads and writes above take part in it.
    if (!pDbHandle || pTxn)
        return false;
    DbTxn* ptxn = dbEnvMain.BeginTransaction();
    if (!ptxn)
        return false;
    pTxn = ptxn;
    return true;
}

bool CDB::CommitDbTxn()
{
    if (!pDbHandle || !pTxn)
        return false;
    const int ret = pTxn->commit(0);
    // The library's transaction object is gone after commit even when that reports an error, so
    // the pointer is dropped before the result is looked at. Abort works the same way.
    pTxn = nullptr;
    return ret == 0;
}

bool CDB::AbortDbTxn()
{
    if (!pDbHandle || !pTxn)
        return false;
    const int ret = pTxn->abort();
    pTxn = nullptr;
    return ret == 0;
}

bool CDB::ReadFileVersion(int& nVersion)
{
    nVersion = 0;
    return Read(std::string("version"), nVersion);
}

bool CDB::WriteFileVersion(int nVersion)
{
    return Write(std::string("version"), nVersion);
}

namespace {

// Copies every record of the source handle into the open copy; false on the first failure.
bool CopyRecords(CDB& dbSource, Db& dbCopy, const char* pszSkip)
{
    Dbc* pcursor = dbSource.OpenCursor();
    if (!pcursor)
        return false;
    // A serialized string starts with its length, 7 here, which makes the key 8 bytes long.
    static const char VERSION_KEY[] = "\x07version";
    const size_t nSkip = pszSkip ? std::strlen(pszSkip) : 0;
    bool fSuccess = true;
    while (fSuccess) {
        CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
        CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
        const int ret = dbSource.ReadCursorRecord(pcursor, ssKey, ssValue, DB_NEXT);
        if (ret == DB_NOTFOUND)
            break;
        if (ret != 0) {
            fSuccess = false;
            break;
        }
        const char* pchKey = ssKey.empty() ? "" : &*ssKey.begin();
        // Leaves out the records whose key starts with pszSkip. The comparison works on serialized
        // bytes, so pszSkip must begin with the length byte of the string that opens the key.
        if (pszSkip && std::strncmp(pchKey, pszSkip, std::min(ssKey.size(), nSkip)) == 0)
            continue;
        if (ssKey.size() >= 8 && std::memcmp(pchKey, VERSION_KEY, 8) == 0) {
            // The copy carries the version of the program that wrote it, not the one found in the
            // original.
            ssValue.clear();
            ssValue << CLIENT_VERSION;
        }
        Dbt datKey = StreamItem(ssKey);
        Dbt datValue = StreamItem(ssValue);
        // DB_NOOVERWRITE makes a key that turns up twice fail the copy instead of replacing the
        // earlier record.
        if (InjectedWriteFault() != 0 ||
            dbCopy.put(nullptr, &datKey, &datValue, DB_NOOVERWRITE) != 0)
            fSuccess = false;
        CleanseItem(datKey);
        CleanseItem(datValue);
    }
    pcursor->close();
    return fSuccess;
}

}  // namespace

// Copies the records into a new file and swaps it in, so the remains of erased records in free
// pages are not carried over. It waits until no CDB uses the file, looking every 100 milliseconds
// with the lock released in between, so a caller that keeps one open itself would wait forever.
// Once it starts, cs_dbFiles is held to the end and no other thread can open a database.
bool CDB::RewriteFile(const std::string& strFile, const char* pszSkip)
{
    while (true) {
        {
            LOCK(dbEnvMain.cs_dbFiles);
            auto itUse = dbEnvMain.mapFileUseCount.find(strFile);
            if (itUse == dbEnvMain.mapFileUseCount.end() || itUse->second == 0) {
                dbEnvMain.CloseDatabaseFile(strFile);
                dbEnvMain.CheckpointFile(strFile);
                dbEnvMain.mapFileUseCount.erase(strFile);

                LogFormatted("Rewriting %s...\n", strFile);
                const std::string strFileRes = RewriteCopyName(strFile);
                const std::string strFileAside = RewriteAsideName(strFile);
                bool fSuccess = true;
                bool fCopyMade = false;
                const std::string strLeftover = FindRewriteLeftover(dbEnvMain.Directory(), strFile);
                if (!strLeftover.empty()) {
                    // Mixing an old copy into this one could resurrect erased records.
                    LogFormatted("%s\n", strLeftover);
                    fSuccess = false;
                }
                if (fSuccess)
                    try {
                        CDB db(strFile, "r");
                        // The copy is built in an environment of its own: the buffers of the
                        // shared cache hold the original's pages, free space and all, and would
                        // pass those bytes on to the copy's new pages.
                        std::unique_ptr<DbEnv> pScratchEnv = dbEnvMain.OpenScratchEnv();
                        std::unique_ptr<Db> pdbCopy;
                        // This value stays when there is no scratch environment, which sends that
                        // case, an in-memory environment included, down the same failure path as a
                        // failed open.
                        int ret = EINVAL;
                        if (pScratchEnv) {
                            pdbCopy.reset(new Db(pScratchEnv.get(), 0));
                            ret = pdbCopy->open(nullptr, strFileRes.c_str(), "main", DB_BTREE,
                                                DB_CREATE, DB_FILE_MODE);
                        }
                        if (ret != 0) {
                            LogFormatted("Cannot create database file %s\n", strFileRes);
                            fSuccess = false;
                        } else {
                            // From here on a failure has to remove the copy, until the rename
                            // gives it the original's name.
                            fCopyMade = true;
                        }
                        if (fSuccess)
                            fSuccess = CopyRecords(db, *pdbCopy, pszSkip);
                        // Lowers the use count to zero, as DiscardLogHistory will require; the
                        // next call closes the library's handle, which must be gone before the
                        // file is renamed.
                        db.Close();
                        dbEnvMain.CloseDatabaseFile(strFile);
                        // Closing writes the copy's pages out and syncs the file.
                        if (pdbCopy && pdbCopy->close(0) != 0)
                            fSuccess = false;
                        // The database object has to go before the environment it was opened in.
                        pdbCopy.reset();
                        if (pScratchEnv && pScratchEnv->close(0) != 0)
                            fSuccess = false;
                    } catch (const std::runtime_error& e) {
                        LogFormatted("Cannot read %s: %s\n", strFile, e.what());
                        fSuccess = false;
                    }
                if (fSuccess) {
                    // The original stays whole until the copy has taken its name.
                    dbEnvMain.CheckpointFile(strFileRes);
                    // First the original steps aside, then the copy takes its name; if the second
                    // rename fails, the original is moved back. A stop between the two leaves the
                    // aside file behind, and FindRewriteLeftover reports it at the next attempt.
                    if (!dbEnvMain.RenameDatabaseFile(strFile, strFileAside)) {
                        fSuccess = false;
                    } else if (!dbEnvMain.RenameDatabaseFile(strFileRes, strFile)) {
                        fSuccess = false;
                        if (!dbEnvMain.RenameDatabaseFile(strFileAside, strFile))
                            LogFormatted("Cannot move %s back to %s\n", strFileAside, strFile);
                    } else {
                        // The rewrite now counts as done. An aside file that cannot be removed is
                        // only logged, but it makes a later rewrite of this file refuse to start.
                        fCopyMade = false;
                        if (!dbEnvMain.RemoveDatabaseFile(strFileAside))
                            LogFormatted("Cannot remove %s after rewriting %s\n", strFileAside,
                                         strFile);
                    }
                }
                // The result is ignored because the file itself is already rewritten; with another
                // database still in use, the log simply keeps its history.
                if (fSuccess) {
                    // The log still holds the original's records and page images.
                    (void)dbEnvMain.DiscardLogHistory();
                }
                // fCopyMade is set only for a copy made in this call, so a leftover from an
                // earlier run is not deleted here.
                if (!fSuccess) {
                    // An incomplete copy is worth nothing; the original is still in place.
                    if (fCopyMade && !dbEnvMain.RemoveDatabaseFile(strFileRes))
                        LogFormatted("Cannot remove %s\n", strFileRes);
                    LogFormatted("Rewriting of %s FAILED!\n", strFileRes);
                }
                return fSuccess;
            }
        }
        SleepMilliseconds(100);
    }
}
