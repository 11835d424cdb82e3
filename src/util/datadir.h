// Where the node keeps its files: the base data directory, the network-specific one (the base,
// or the subfolder the selected network names), and the files placed relative to them. The cache
// of resolved paths and the subfolder name are guarded by csDataDirCache (recursive, a leaf: no
// other lock is taken under it); any thread may call these.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <string>

// The shell folders the system asks for.
enum ShellFolder
{
    SHELL_FOLDER_APPDATA,  // per-user application data ($XDG_DATA_HOME)
    SHELL_FOLDER_STARTUP,  // programs started at log-in ($XDG_CONFIG_HOME/autostart)
};

// The data directory, created if needed (only its last component, mode 0700). Empty when "-datadir"
// does not name an existing directory. Throws the file-system error when the directory cannot be
// created. The reference stays valid for the life of the process.
const boost::filesystem::path& ResolveDataDir(bool fNetSpecific);

// The user's application-data folder joined with "Pelmora" ("Pelmora" alone when it is unknown).
[[nodiscard]] boost::filesystem::path ComputeDefaultDataDir();

// A per-user folder, created with its parents when fCreate is set; empty (and the failure
// reported) when it cannot be found.
[[nodiscard]] boost::filesystem::path GetShellFolderPath(ShellFolder folder, bool fCreate);

// Forgets every resolved data directory; the next lookup computes it again.
void ClearDataDirCache();

// The subfolder of the data directory that holds the selected network's files; empty (the data
// directory itself) until the chain parameters hand over the selected network's.
void SetNetworkDataDirName(const std::string& strName);

// "-mnconf" (default "masternode.conf") and "-pid" (default "Ruriveze.pid"); relative paths lie
// in the network-specific data directory.
[[nodiscard]] boost::filesystem::path ResolveMasternodeConfigPath();
[[nodiscard]] boost::filesystem::path ResolvePidFilePath();

// Renames source to target, replacing an existing target; false on failure.
[[nodiscard]] bool RenameFileOver(const boost::filesystem::path& source,
                                  const boost::filesystem::path& target);

// Flushes the stream's buffer and pushes the file's data to the disk; false when either fails.
[[nodiscard]] bool FlushFileToDisk(FILE* file);
