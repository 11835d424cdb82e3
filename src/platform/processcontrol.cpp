/*
 * Controls the process's own surroundings: file mask, file locks, signals, detaching and
 * permission bits. Locks live as open descriptors in mapLockedFiles, guarded by csLockedFiles.
 * Signals travel from the C handlers to the two callback pointers, which are therefore set before
 * the handlers are installed.
 */
#include "platform/processcontrol.h"

#include "testonly/testresets.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex csLockedFiles;
std::map<std::string, int> mapLockedFiles;  // path -> descriptor holding the flock

void (*pfnTerminate)() = nullptr;
void (*pfnReopenLog)() = nullptr;

extern "C" void HandleTerminateSignal(int)
{
    if (pfnTerminate)
        pfnTerminate();
}

extern "C" void HandleReopenSignal(int)
{
    if (pfnReopenLog)
        pfnReopenLog();
}

}  // namespace

void SetProcessFileMask(unsigned int nMask)
{
    umask(static_cast<mode_t>(nMask));
}

FileLockResult LockFileForProcessLife(const std::string& strPath, std::string& strError)
{
    // Held for the whole call, so two threads asking for the same path cannot both get past the
    // lookup.
    std::lock_guard<std::mutex> guard(csLockedFiles);
    // flock belongs to the open file, not the process: a second open here would conflict with our
    // own lock and look like HELD_ELSEWHERE.
    if (mapLockedFiles.count(strPath))
        return FileLockResult::LOCKED;
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        strError = std::strerror(errno);
        return FileLockResult::FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may overwrite errno.
        const int nErr = errno;
        close(fd);
        if (nErr == EWOULDBLOCK || nErr == EAGAIN)
            return FileLockResult::HELD_ELSEWHERE;
        strError = std::strerror(nErr);
        return FileLockResult::FAILED;
    }
    // The descriptor stays open on purpose, since closing it would drop the lock.
    mapLockedFiles[strPath] = fd;
    return FileLockResult::LOCKED;
}

void ReleaseProcessFileLocksForTests()
{
    std::lock_guard<std::mutex> guard(csLockedFiles);
    // Closing each descriptor ends its flock, so the same paths can be locked again within this
    // process.
    for (const auto& entry : mapLockedFiles)
        close(entry.second);
    mapLockedFiles.clear();
}

void InstallProcessSignalHandlers(void (*fnTerminate)(), void (*fnReopenLog)())
{
    pfnTerminate = fnTerminate;
    pfnReopenLog = fnReopenLog;

    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    // With no flags set, SA_RESTART is off: a blocking call interrupted by these signals can
    // return EINTR, which lets its loop notice the flag.
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = HandleTerminateSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    struct sigaction saHup;
    std::memset(&saHup, 0, sizeof(saHup));
    sigemptyset(&saHup.sa_mask);
    saHup.sa_handler = HandleReopenSignal;
    sigaction(SIGHUP, &saHup, nullptr);

    // Writing to a pipe or socket whose reader is gone then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

bool DetachIntoBackground(bool& fParent, std::string& strError)
{
    const pid_t pid = fork();
    if (pid < 0) {
        strError = std::strerror(errno);
        return false;
    }
    fParent = pid > 0;
    if (!fParent) {
        // Works because a freshly forked child does not lead a process group, which setsid
        // requires.
        setsid();
        // Nobody reads the terminal any more: the log holds what the node reports.
        const int fd = open("/dev/null", O_RDWR);
        if (fd >= 0) {
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            // If a standard stream was closed at the start, open may have returned 0, 1 or 2;
            // closing that would undo the redirection.
            if (fd > STDERR_FILENO)
                close(fd);
        }
    }
    return true;
}

bool GetFilePermissions(const std::string& strPath, unsigned int& nModeRet)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return false;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
    // becomes 0600.
    nModeRet = static_cast<unsigned int>(st.st_mode & 07777);
    return true;
}
