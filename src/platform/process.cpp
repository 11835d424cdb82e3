/*
 * Finds the running executable and runs shell commands, waiting for each to end. Both run
 * functions pass the wait status through ExitCodeOf, so callers see one numbering; the variant
 * with a variable spawns the shell itself to give it a private environment.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

std::string GetExecutablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // truncated and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf))
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

namespace {

// An exit with 3 gives 3; death by SIGKILL (9) gives 137.
int ExitCodeOf(int nStatus)
{
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return nStatus;
}

}  // namespace

int RunShellCommand(const std::string& strCommand)
{
    const int nStatus = std::system(strCommand.c_str());
    if (nStatus == -1)
        return -1;
    return ExitCodeOf(nStatus);
}

int RunShellCommandWithVariable(const std::string& strCommand, const std::string& strName,
                                const std::string& strValue)
{
    // The "=" keeps the match to the whole name: setting FOO drops an inherited FOO but keeps
    // FOOBAR.
    const std::string strPrefix = strName + "=";
    const std::string strAssignment = strPrefix + strValue;
    // Holds borrowed pointers into environ and strAssignment, which must stay valid until the
    // spawn returns.
    std::vector<char*> vEnv;
    for (char** pp = environ; pp && *pp; ++pp) {
        if (std::string(*pp).compare(0, strPrefix.size(), strPrefix) != 0)
            vEnv.push_back(*pp);
    }
    vEnv.push_back(const_cast<char*>(strAssignment.c_str()));
    vEnv.push_back(nullptr);
    const char* argv[] = {"/bin/sh", "-c", strCommand.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv),
                    vEnv.data()) != 0)
        return -1;
    int nStatus = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return ExitCodeOf(nStatus);
}
