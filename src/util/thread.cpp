/*
 * Passes a name for the calling thread on to the platform layer.
 */
#include "util/thread.h"

#include "platform/threadname.h"

void NameCurrentThread(const char* pszName)
{
    SetCurrentThreadName(pszName);
}
