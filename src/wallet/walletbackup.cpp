/*
 * Keeps the wallet's database file flushed to disk and makes or replaces copies of it. A
 * background loop closes and checkpoints the file once changes have settled, while the copy
 * routine does the same on demand before reading the file. Both work under cs_dbFiles and rely on
 * the use counts in mapFileUseCount, so neither closes the wallet file while it is counted as in
 * use. Replacing the automatic backups wipes the old copies, recognised by the shape of their
 * names, and then makes a new one through the same copy routine.
 */
#include "wallet/walletbackup.h"

#include "platform/fileenv.h"
#include "platform/files.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/thread.h"
#include "util/time.h"
#include "wallet/db.h"
#include "wallet/walletsettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

namespace {

std::atomic<bool> fFlushThreadStarted{false};

// When set, runs in place of the flush loop's half-second sleep. The loop reads it without a lock,
// so it has to be in place before the thread starts.
std::function<void()> pauseFlushForTests;

constexpr mode_t OWNER_ONLY = S_IRUSR | S_IWUSR;

// Copies source over the destination through the crash-safe replacement: a reader sees the old
// file or the whole new one, never a part. Empty on success, else the reason.
std::string CopyFileOwnerOnly(const boost::filesystem::path& source,
                              const boost::filesystem::path& dest)
{
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
        return FormatString("cannot open %s: %s", source.string(), std::strerror(errno));
    std::string strError;
    const bool fCopied = ReplaceFile(
        dest.string(), OWNER_ONLY,
        [in](FILE* out) {
            char buf[65536];
            size_t n;
            // A zero count from fread means either the end of the file or an error. The ferror
            // test after the loop separates them, so a source that was only partly read is
            // reported as a failure.
            while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0) {
                if (std::fwrite(buf, 1, n, out) != n)
                    return false;
            }
            return !std::ferror(in);
        },
        strError);
    std::fclose(in);
    return fCopied ? std::string() : strError;
}

}  // namespace

void ResetWalletFlushThreadForTests()
{
    fFlushThreadStarted = false;
}

void SetWalletFlushPauseForTests(std::function<void()> pause)
{
    pauseFlushForTests = std::move(pause);
}

void WalletFlushThread(const std::string& strWalletFile)
{
    NameCurrentThread("Pelmora-wallet");
    // The exchange sets the flag and returns its old value in one step, so of two threads starting
    // together just one goes on. The flag is set even when the option below turns flushing off.
    if (fFlushThreadStarted.exchange(true))
        return;
    if (!GetOptionBool("-flushwallet", true))
        return;

    // Two marks follow the change counter: nLastSeen restarts the quiet period at each new change,
    // nLastFlushed tells whether anything is unflushed. With changes noticed at seconds 100 and
    // 101, the flush waits until at least 103.
    uint32_t nLastSeen = nWalletFileChanges;
    uint32_t nLastFlushed = nWalletFileChanges;
    int64_t nLastWalletUpdate = GetUnixTime();
    while (true) {
        if (pauseFlushForTests)
            pauseFlushForTests();
        else
            SleepMilliseconds(500);

        if (nLastSeen != nWalletFileChanges) {
            nLastSeen = nWalletFileChanges;
            nLastWalletUpdate = GetUnixTime();
        }
        if (nLastFlushed == nWalletFileChanges || GetUnixTime() - nLastWalletUpdate < 2)
            continue;

        // Gives up at once if the lock is taken, instead of waiting. nLastFlushed is still old, so
        // the next round tries again.
        TRY_LOCK(dbEnvMain.cs_dbFiles, lockDb);
        if (!lockDb)
            continue;
        int nRefCount = 0;
        // The counts of all database files are summed, so one in use anywhere postpones the flush,
        // not just the wallet's.
        for (const auto& entry : dbEnvMain.mapFileUseCount)
            nRefCount += entry.second;
        if (nRefCount != 0)
            continue;
        // A pending interruption ends the thread here, before the close and checkpoint have begun.
        boost::this_thread::interruption_point();
        auto it = dbEnvMain.mapFileUseCount.find(strWalletFile);
        if (it == dbEnvMain.mapFileUseCount.end())
            continue;
        LogPrintWithCategory("db", "Flushing wallet.dat\n");
        // Recorded before the work starts, so a change counted during the flush leaves the numbers
        // different and leads to another flush.
        nLastFlushed = nWalletFileChanges;
        const int64_t nStart = GetTimeMilliseconds();
        dbEnvMain.CloseDatabaseFile(strWalletFile);
        dbEnvMain.CheckpointFile(strWalletFile);
        dbEnvMain.mapFileUseCount.erase(it);
        LogPrintWithCategory("db", "Flushed wallet.dat %dms\n", GetTimeMilliseconds() - nStart);
    }
}

bool CopyWalletFileTo(const std::string& strWalletFile, const std::string& strDest)
{
    // Retries without limit until the use count is zero, so a caller that keeps the wallet file in
    // use itself would wait forever.
    while (true) {
        {
            LOCK(dbEnvMain.cs_dbFiles);
            auto it = dbEnvMain.mapFileUseCount.find(strWalletFile);
            if (it == dbEnvMain.mapFileUseCount.end() || it->second == 0) {
                // The copy reads the file straight from disk, so the database is closed and
                // checkpointed first. The lock stays held until the copy ends, which keeps out
                // other code that takes it before opening the file.
                dbEnvMain.CloseDatabaseFile(strWalletFile);
                dbEnvMain.CheckpointFile(strWalletFile);
                dbEnvMain.mapFileUseCount.erase(strWalletFile);

                const boost::filesystem::path pathSrc = ResolveDataDir(true) / strWalletFile;
                boost::filesystem::path pathDest(strDest);
                boost::system::error_code ec;
                if (boost::filesystem::is_directory(pathDest, ec))
                    pathDest /= strWalletFile;
                // Copying a file onto itself would truncate it.
                if (boost::filesystem::exists(pathDest, ec) &&
                    boost::filesystem::equivalent(pathSrc, pathDest, ec)) {
                    LogFormatted("error copying wallet.dat to %s - %s\n", pathDest.string(),
                                 "the destination is the wallet file itself");
                    return false;
                }
                // Renaming over a device, a FIFO or a socket would put the keys in its place.
                if (IsSpecialFileAt(pathDest.string())) {
                    LogFormatted("error copying wallet.dat to %s - %s\n", pathDest.string(),
                                 "the destination is not a regular file");
                    return false;
                }
                const std::string strErr = CopyFileOwnerOnly(pathSrc, pathDest);
                if (!strErr.empty()) {
                    LogFormatted("error copying wallet.dat to %s - %s\n", pathDest.string(),
                                 strErr);
                    return false;
                }
                LogFormatted("copied wallet.dat to %s\n", pathDest.string());
                return true;
            }
        }
        // Sleeps outside the locked block, so users of the file can take the lock and bring the
        // count down.
        SleepMilliseconds(100);
    }
}

std::string AutomaticBackupName(const std::string& strWalletFile, int64_t nTime)
{
    // The pattern must keep the shape that IsAutomaticBackupName tests, or old copies would no
    // longer be found. Its finest unit is the minute, so two backups within one minute share a
    // name and the later replaces the earlier.
    return strWalletFile + FormatTimestamp(".%Y-%m-%d-%H.%M", nTime);
}

// Only the copies start-up makes are rotated away, never another file that happens to contain
// the wallet's name.
bool IsAutomaticBackupName(const std::string& strName, const std::string& strWalletFile)
{
    static const char* const pszShape = ".dddd-dd-dd-dd.dd";
    const size_t nShape = std::char_traits<char>::length(pszShape);
    // The exact length is required first, which keeps the indexing below in bounds: "wallet.dat"
    // has 10 characters and the suffix 17, so only names of 27 go on. Digits are checked by
    // position, not as a real date, so a month of 99 passes.
    if (strName.size() != strWalletFile.size() + nShape ||
        strName.compare(0, strWalletFile.size(), strWalletFile) != 0)
        return false;
    for (size_t i = 0; i < nShape; ++i) {
        const char c = strName[strWalletFile.size() + i];
        if (pszShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pszShape[i])
            return false;
    }
    return true;
}

namespace {

// Overwrites the file's bytes with zeros, pushes them to the disk and removes the file, so that
// neither its name nor its blocks keep what it held. Empty on success, else the reason.
std::string WipeAndRemove(const boost::filesystem::path& path)
{
    CFileEnv& env = GetFileEnv();
    boost::system::error_code ec;
    const uintmax_t nSize = boost::filesystem::file_size(path, ec);
    if (ec)
        return ec.message();
    // Mode "r+b" opens the existing file without truncating it, so the zeros are written over the
    // old content from its start.
    FILE* f = env.OpenFile(path.c_str(), "r+b", OWNER_ONLY);
    if (!f)
        return std::strerror(errno);
    const std::vector<char> vZeros(65536, 0);
    bool fOk = true;
    for (uintmax_t nDone = 0; fOk && nDone < nSize;) {
        // The last piece is cut to what remains, so the file doesn't grow: 150000 bytes are
        // written as 65536, 65536 and 18928.
        const size_t n = static_cast<size_t>(std::min<uintmax_t>(vZeros.size(), nSize - nDone));
        fOk = std::fwrite(vZeros.data(), 1, n, f) == n;
        nDone += n;
    }
    // The call stands left of && so that the sync and the close still run after a failed write.
    fOk = env.SyncFile(f) && fOk;
    fOk = env.CloseFile(f) && fOk;
    // After a failure the file keeps its name, so a later run can find it again.
    if (!fOk)
        return "overwriting failed";
    if (!env.RemoveFile(path.c_str()))
        return std::strerror(errno);
    return std::string();
}

}  // namespace

// The wallet file must already be encrypted when this runs, since the new copy is taken from it as
// it stands.
void ReplaceAutomaticBackups(const boost::filesystem::path& pathDataDir,
                             const std::string& strWalletFile)
{
    const boost::filesystem::path pathBackups = pathDataDir / "backups";
    boost::system::error_code ec;
    std::vector<boost::filesystem::path> vOld;
    if (boost::filesystem::is_directory(pathBackups, ec)) {
        for (boost::filesystem::directory_iterator it(pathBackups, ec), end; !ec && it != end;
             it.increment(ec)) {
            // symlink_status doesn't follow links, so a link with a matching name is skipped and
            // its target isn't overwritten.
            if (boost::filesystem::is_regular_file(it->symlink_status(ec)) &&
                IsAutomaticBackupName(it->path().filename().string(), strWalletFile))
                vOld.push_back(it->path());
        }
    }
    for (const boost::filesystem::path& path : vOld) {
        const std::string strErr = WipeAndRemove(path);
        if (strErr.empty())
            LogFormatted(
                "Overwrote and removed the automatic backup %s: it held the private keys "
                "unencrypted\n",
                path.string());
        else
            LogFormatted("ERROR: could not remove the unencrypted automatic backup %s - %s\n",
                         path.string(), strErr);
    }
    // The new copy comes after the wiping because its name has the same shape and would otherwise
    // be collected as an old one. It is made even if a removal failed, but not when the backup
    // count is zero or the folder doesn't exist.
    if (nWalletBackupCount > 0 && boost::filesystem::is_directory(pathBackups, ec)) {
        const boost::filesystem::path pathCopy =
            pathBackups / AutomaticBackupName(strWalletFile, GetUnixTime());
        if (CopyWalletFileTo(strWalletFile, pathCopy.string()))
            LogFormatted("Made an automatic backup of the encrypted wallet: %s\n",
                         pathCopy.string());
    }
    LogFormatted(
        "Copies of the wallet made by hand before it was encrypted still hold the "
        "private keys unencrypted\n");
}
