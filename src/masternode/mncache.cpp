/*
 * Saves the masternode list to disk and restores it. Write lays out the magic text, the network's
 * four start bytes, the list and a checksum over all of them, and Read checks these from the
 * outside in before it decodes the list. LoadMasternodeCache fills the live list at start-up and
 * sets fCacheLoaded. SaveMasternodeCache first reads the old file into a scratch list, and that
 * result decides whether the file may be replaced.
 */
#include "masternode/mncache.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "platform/fileenv.h"
#include "platform/files.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/streams.h"
#include "util/time.h"

namespace {

constexpr size_t CHECKSUM_SIZE = 32;
// The stream version the file is written with.
constexpr int CACHE_FILE_VERSION = 2010500;
constexpr mode_t CACHE_FILE_MODE = 0600;

std::atomic<bool> fCacheLoaded{false};

// The file's bytes before the checksum, and the checksum; false (strError set) when either
// cannot be read.
bool ReadFrame(FILE* file, uint64_t nFileSize, std::vector<char>& vchData,
               unsigned char (&checksum)[CHECKSUM_SIZE], std::string& strError)
{
    // A 100-byte file splits into 68 data bytes and 32 of checksum. Below 32 bytes the data size
    // is 0 instead of wrapping around, and the short checksum read then fails.
    const size_t nDataSize = nFileSize >= CHECKSUM_SIZE ? nFileSize - CHECKSUM_SIZE : 0;
    vchData.assign(nDataSize, 0);
    if (std::fread(vchData.data(), 1, nDataSize, file) != nDataSize ||
        std::fread(checksum, 1, CHECKSUM_SIZE, file) != CHECKSUM_SIZE) {
        strError = "CAutoFile::read : end of file";
        return false;
    }
    return true;
}

void LogReadProblem(CacheReadResult result)
{
    if (result == ReadFileError) {
        LogFormatted("Missing masternode cache file - mncache.dat, will try to recreate\n");
        return;
    }
    LogFormatted("Error reading mncache.dat: ");
    // Only this result promises a new file, in step with SaveMasternodeCache, which overwrites
    // after ReadBadFormat but returns on the other errors that reach this point.
    if (result == ReadBadFormat)
        LogFormatted("magic is ok but data has invalid format, will try to recreate\n");
    else
        LogFormatted("file format is unknown or invalid, please fix it manually\n");
}

}  // namespace

CMasternodeCacheDB::CMasternodeCacheDB() : CMasternodeCacheDB(ResolveDataDir(true) / "mncache.dat")
{
}

CMasternodeCacheDB::CMasternodeCacheDB(const boost::filesystem::path& pathIn)
    : pathMN(pathIn), strMagicMessage("MasternodeCache")
{
}

bool CMasternodeCacheDB::Write(const CMasternodeMan& man)
{
    const int64_t nStart = GetTimeMilliseconds();
    CDataStream ss(SerTypeDisk, CACHE_FILE_VERSION);
    ss << strMagicMessage;
    ss.write(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
    ss << man;
    // Hashed before the checksum is appended, so it covers exactly the bytes that Read hashes
    // again.
    const uint256 hash = DoubleSha256(ss.begin(), ss.end());
    ss.write(reinterpret_cast<const char*>(hash.begin()), CHECKSUM_SIZE);

    std::string strError;
    // The view points into ss, which must stay unchanged until the file is replaced. It is not
    // empty, since the magic has been written.
    const std::string_view data(&*ss.begin(), ss.size());
    if (!ReplaceFileContents(pathMN.string(), data, CACHE_FILE_MODE, strError)) {
        // Chosen by the wording of the error, so a changed text in ReplaceFileContents would alter
        // the message logged here.
        if (strError.rfind("cannot create", 0) == 0)
            return ReportError("%s : Failed to open file %s", "Write", pathMN.string());
        return ReportError("%s : Serialize or I/O error - %s", "Write", strError);
    }
    LogFormatted("Written info to mncache.dat  %dms\n", GetTimeMilliseconds() - nStart);
    LogFormatted("  %s\n", man.ToString());
    return true;
}

CacheReadResult CMasternodeCacheDB::Read(CMasternodeMan& man)
{
    const int64_t nStart = GetTimeMilliseconds();
    CFileEnv& env = GetFileEnv();
    FILE* file = env.OpenFile(pathMN.string().c_str(), "rb", 0);
    if (file == nullptr) {
        ReportError("%s : Failed to open file %s", "Read", pathMN.string());
        return ReadFileError;
    }
    boost::system::error_code ec;
    const uint64_t nFileSize = boost::filesystem::file_size(pathMN, ec);
    std::vector<char> vchData;
    unsigned char checksum[CHECKSUM_SIZE];
    std::string strError = ec ? "cannot read the file size: " + ec.message() : "";
    // The file is closed before the result is looked at, so the failure path needs no close of its
    // own.
    const bool fRead = !ec && ReadFrame(file, nFileSize, vchData, checksum, strError);
    (void)env.CloseFile(file);
    if (!fRead) {
        ReportError("%s : Deserialize or I/O error - %s", "Read", strError);
        return ReadHashError;
    }
    // Checked before any decoding, so damaged bytes do not reach the list's parser.
    const uint256 hash = DoubleSha256(vchData.begin(), vchData.end());
    if (std::memcmp(hash.begin(), checksum, CHECKSUM_SIZE) != 0) {
        ReportError("%s : Checksum mismatch, data corrupted", "Read");
        return ReadChecksumMismatch;
    }

    CDataStream ss(vchData.begin(), vchData.end(), SerTypeDisk, CACHE_FILE_VERSION);
    try {
        std::string strMagicRead;
        ss >> strMagicRead;
        if (strMagicRead != strMagicMessage) {
            ReportError("%s : Invalid masternode cache magic message", "Read");
            return ReadBadMagicMessage;
        }
        char netMagic[4];
        ss.read(netMagic, sizeof(netMagic));
        if (std::memcmp(netMagic, GetCurrentParams().MessageStart(), sizeof(netMagic)) != 0) {
            ReportError("%s : Invalid network magic number", "Read");
            return ReadBadNetworkMagic;
        }
        ss >> man;
    } catch (const std::exception& e) {
        // The decoding may have stopped halfway, so the entries read so far are dropped.
        man.Clear();
        ReportError("%s : Deserialize or I/O error - %s", "Read", e.what());
        return ReadBadFormat;
    }

    man.CheckAndRemoveInactive();
    LogFormatted("Loaded info from mncache.dat  %dms\n", GetTimeMilliseconds() - nStart);
    LogFormatted("  %s\n", man.ToString());
    return ReadOk;
}

void LoadMasternodeCache()
{
    CMasternodeCacheDB cache;
    const CacheReadResult result = cache.Read(masternodeMan);
    if (result != ReadOk)
        LogReadProblem(result);
    // Set whatever the result: a first run without a file also counts as loaded and can write one
    // at shutdown.
    fCacheLoaded = true;
}

bool MasternodeCacheWasLoaded()
{
    return fCacheLoaded;
}

void SaveMasternodeCache()
{
    const int64_t nStart = GetTimeMilliseconds();
    CMasternodeCacheDB cache;
    LogFormatted("Verifying mncache.dat format...\n");
    // A scratch list keeps this test read from touching masternodeMan.
    CMasternodeMan manTemp;
    const CacheReadResult result = cache.Read(manTemp);
    if (result == ReadFileError) {
        LogFormatted("Missing masternode list file - mncache.dat, will try to recreate\n");
    } else if (result != ReadOk) {
        LogReadProblem(result);
        // A file that could not be opened, a good one and one of bad format go on to Write; after
        // any other result the file on disk stays as it is.
        if (result != ReadBadFormat)
            return;
    }
    LogFormatted("Writting info to mncache.dat...\n");
    (void)cache.Write(masternodeMan);
    LogFormatted("Masternode dump finished  %dms\n", GetTimeMilliseconds() - nStart);
}

void ResetMasternodeCacheStateForTests()
{
    fCacheLoaded = false;
}
