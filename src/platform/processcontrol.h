// What the node program needs of the operating system around its own process: the file-creation
// mask, the exclusive lock on the data directory, signal handlers that only set flags, going to
// the background, and the permission bits of a file. Called from the program's main thread before
// other threads exist, except where said.
#pragma once

#include <string>

// Sets the process's file-creation mask (077: files for the owner alone).
void SetProcessFileMask(unsigned int nMask);

enum class FileLockResult
{
    LOCKED,          // this process holds the lock now (or held it already)
    HELD_ELSEWHERE,  // another process holds it
    FAILED,          // the file could not be opened or locked; strError says why
};
// Takes an exclusive, non-blocking flock(2) on the file (created 0600 when missing) and keeps its
// descriptor open for the process's life: the lock ends only with the process. A second call on
// the same path answers LOCKED without a new descriptor.
[[nodiscard]] FileLockResult LockFileForProcessLife(const std::string& strPath,
                                                    std::string& strError);

// Calls fnTerminate on SIGTERM and SIGINT and fnReopenLog on SIGHUP (each must only set an atomic
// flag: it runs inside the signal handler), and ignores SIGPIPE.
void InstallProcessSignalHandlers(void (*fnTerminate)(), void (*fnReopenLog)());

// Forks: the parent returns true in fParent and should exit at once; the child leaves the
// terminal's session, its standard streams on /dev/null. False (strError set) when the fork failed.
[[nodiscard]] bool DetachIntoBackground(bool& fParent, std::string& strError);

// The file's permission bits; false when it cannot be examined.
[[nodiscard]] bool GetFilePermissions(const std::string& strPath, unsigned int& nModeRet);
