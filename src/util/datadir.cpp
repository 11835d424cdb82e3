#include "util/datadir.h"

#include "chain/chainparams.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>

namespace {

// Slots 0 to 2: the network-specific directory of that network id; slot 3: the base directory.
struct DataDirCache
{
    CRecursiveMutex csDataDirCache;
    boost::filesystem::path pathDataDirCache[4];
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

    const int nSlot = fNetSpecific ? static_cast<int>(GetCurrentParams().GetNetworkKind()) : 3;
    boost::filesystem::path& path = cache.pathDataDirCache[nSlot];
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
    if (fNetSpecific && !GetCurrentParams().NetworkDir().empty()) {
        pathNew /= GetCurrentParams().NetworkDir();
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
    for (boost::filesystem::path& path : cache.pathDataDirCache)
        path.clear();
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
