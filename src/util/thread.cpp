#include "util/thread.h"

void NameCurrentThread(const char* pszName)
{
    (void)pszName;
}
