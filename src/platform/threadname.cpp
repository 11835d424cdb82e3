/*
 * Acts on the calling thread alone through pthread and Linux calls, and hands a system failure
 * back as false or an empty string.
 */
#include "platform/threadname.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool SetCurrentThreadName(const std::string& strName)
{
    // Cut first, since pthread_setname_np fails with ERANGE on a longer name.
    const std::string strCut = strName.substr(0, MAX_THREAD_NAME_LENGTH);
    return pthread_setname_np(pthread_self(), strCut.c_str()) == 0;
}

std::string GetCurrentThreadName()
{
    char buf[MAX_THREAD_NAME_LENGTH + 1] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof(buf)) != 0)
        return std::string();
    return std::string(buf);
}

bool LowerCurrentThreadPriority()
{
    // On Linux the nice value belongs to the thread named by its id.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, 1) == 0;
}
