#include "platform/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::string GetExecutablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf))
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

int RunShellCommand(const std::string& strCommand)
{
    const int nStatus = std::system(strCommand.c_str());
    if (nStatus == -1)
        return -1;
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus))
        return 128 + WTERMSIG(nStatus);
    return nStatus;
}
