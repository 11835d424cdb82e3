#include "util/datadir.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <map>
#include <string>

namespace {

struct DataDirCache
{
    CRecursiveMutex csDataDirCache;
    boost::filesystem::path pathBaseDir GUARDED_BY(csDataDirCache);
    // The network-specific directory of each subfolder name asked for, "" for the base itself.
    std::map<std::string, boost::filesystem::path> mapNetworkDirs GUARDED_BY(csDataDirCache);
    std::string strNetworkDirName GUARDED_BY(csDataDirCache);
};

// Never destroyed: paths handed out by reference must outlive every thread.
DataDirCache& Cache()
{
    static DataDirCache* pCache = new DataDirCache();
    return *pCache;
}

}  // namespace

const boost::filesystem::path& ResolveDataDir(bool fNetSpecific)
{
    DataDirCache& cache = Cache();
    LOCK(cache.csDataDirCache);

    const std::string strNetworkDir = cache.strNetworkDirName;
    boost::filesystem::path& path =
        fNetSpecific ? cache.mapNetworkDirs[strNetworkDir] : cache.pathBaseDir;
    if (!path.empty())
        return path;

    boost::filesystem::path pathNew;
    if (HasOption("-datadir")) {
        pathNew = boost::filesystem::absolute(GetOptionString("-datadir", ""));
        if (!boost::filesystem::is_directory(pathNew)) {
            path.clear();
            return path;
        }
    } else {
        pathNew = ComputeDefaultDataDir();
    }
    if (fNetSpecific && !strNetworkDir.empty()) {
        pathNew /= strNetworkDir;
    }
    // Only the last component: its parent must exist already. Private: it will hold keys and
    // the RPC password.
    if (!MakePrivateFolder(pathNew)) {
        throw boost::filesystem::filesystem_error(
            "cannot create the data directory", pathNew,
            boost::system::error_code(errno, boost::system::generic_category()));
    }
    path = pathNew;
    return path;
}

boost::filesystem::path ComputeDefaultDataDir()
{
    return GetShellFolderPath(SHELL_FOLDER_APPDATA, true) / "Pelmora";
}

boost::filesystem::path GetShellFolderPath(ShellFolder folder, bool fCreate)
{
    boost::filesystem::path path =
        folder == SHELL_FOLDER_STARTUP ? GetAutostartFolder(fCreate) : GetAppDataFolder(fCreate);
    if (path.empty()) {
        // Called while the log may be opening (it asks for the data directory): this report
        // must not ask for the log file itself.
        WriteToDebugLogWithoutOpening(
            "SHGetSpecialFolderPathA() failed, could not obtain requested path.\n");
    }
    return path;
}

void ClearDataDirCache()
{
    DataDirCache& cache = Cache();
    LOCK(cache.csDataDirCache);
    // Cleared rather than erased: a reference handed out earlier stays valid.
    cache.pathBaseDir.clear();
    for (auto& [strName, path] : cache.mapNetworkDirs)
        path.clear();
}

void SetNetworkDataDirName(const std::string& strName)
{
    DataDirCache& cache = Cache();
    LOCK(cache.csDataDirCache);
    cache.strNetworkDirName = strName;
}

namespace {

boost::filesystem::path CompleteInNetDir(const std::string& strOption, const char* pszDefault)
{
    boost::filesystem::path path(GetOptionString(strOption, pszDefault));
    if (!path.is_absolute())
        path = ResolveDataDir(true) / path;
    return path;
}

}  // namespace

boost::filesystem::path ResolveMasternodeConfigPath()
{
    return CompleteInNetDir("-mnconf", "masternode.conf");
}

boost::filesystem::path ResolvePidFilePath()
{
    return CompleteInNetDir("-pid", "Ruriveze.pid");
}

bool RenameFileOver(const boost::filesystem::path& source, const boost::filesystem::path& target)
{
    return RenameOver(source.c_str(), target.c_str());
}

bool FlushFileToDisk(FILE* file)
{
    return FlushToDisk(file);
}
