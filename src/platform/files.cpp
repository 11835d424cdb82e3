/*
 * Replaces whole files by way of a sibling named with ".new", and forwards single renames and
 * flushes to the installed file environment. ReplaceFile runs remove, create, write, sync, close,
 * rename and folder sync in that order, and each step must succeed before the next starts. The
 * data is synced before the rename, so a crash cannot leave the target name on contents that had
 * not reached the disk. ReplaceFileContents is the same path for data already at hand.
 */
#include "platform/files.h"

#include "platform/fileenv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool RenameOver(const char* pszSource, const char* pszTarget)
{
    return GetFileEnv().RenameFile(pszSource, pszTarget);
}

bool FlushToDisk(FILE* file)
{
    return GetFileEnv().SyncFile(file);
}

namespace {

std::string StepFailed(const char* pszStep, const std::string& strPath, int nError)
{
    return std::string(pszStep) + " " + strPath + ": " + std::strerror(nError);
}

// "wallet.dat" gives ".", "/wallet.dat" gives "/" and "/data/wallet.dat" gives "/data".
std::string FolderOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

}  // namespace

bool ReplaceFile(const std::string& strPath, mode_t nMode,
                 const std::function<bool(FILE*)>& fnWrite, std::string& strError)
{
    CFileEnv& env = GetFileEnv();
    const std::string strTemp = strPath + ".new";
    // A temporary file left by a crash is stale: start from nothing, so nMode applies.
    if (!env.RemoveFile(strTemp.c_str()) && errno != ENOENT) {
        strError = StepFailed("cannot remove", strTemp, errno);
        return false;
    }
    // The x makes creation fail with EEXIST if the name has reappeared since the removal, instead
    // of truncating that file.
    FILE* file = env.OpenFile(strTemp.c_str(), "wbx", nMode);
    if (file == nullptr) {
        strError = StepFailed("cannot create", strTemp, errno);
        return false;
    }
    // The caller builds strWhy before this runs, so the errno in it is read before the cleanup can
    // change it.
    const auto fnAbandon = [&](const std::string& strWhy) {
        (void)env.CloseFile(file);              // already failing: the first error is the one told
        (void)env.RemoveFile(strTemp.c_str());  // a leftover is removed by the next replacement
        strError = strWhy;
        return false;
    };
    // Cleared so that a fnWrite that gives up without a system error is reported as EIO, not with
    // a stale code.
    errno = 0;
    if (!fnWrite(file) || std::ferror(file))
        return fnAbandon(StepFailed("cannot write", strTemp, errno != 0 ? errno : EIO));
    if (!env.SyncFile(file))
        return fnAbandon(StepFailed("cannot flush", strTemp, errno));
    // The stream is gone even when closing fails, so from here on fnAbandon, which closes it, must
    // not be used.
    if (!env.CloseFile(file)) {
        const int nError = errno;
        (void)env.RemoveFile(strTemp.c_str());  // as above
        strError = StepFailed("cannot close", strTemp, nError);
        return false;
    }
    if (!env.RenameFile(strTemp.c_str(), strPath.c_str())) {
        const int nError = errno;
        (void)env.RemoveFile(strTemp.c_str());  // as above
        strError = StepFailed("cannot rename over", strPath, nError);
        return false;
    }
    const std::string strFolder = FolderOf(strPath);
    if (!env.SyncFolder(strFolder.c_str())) {
        strError = StepFailed("cannot flush folder", strFolder, errno);
        return false;
    }
    return true;
}

bool ReplaceFileContents(const std::string& strPath, std::string_view data, mode_t nMode,
                         std::string& strError)
{
    return ReplaceFile(
        strPath, nMode,
        [data](FILE* file) {
            return std::fwrite(data.data(), 1, data.size(), file) == data.size();
        },
        strError);
}

bool IsSpecialFileAt(const std::string& strPath)
{
    struct stat st;
    if (::lstat(strPath.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}
