#include "platform/files.h"

#include <unistd.h>

bool RenameOver(const char* pszSource, const char* pszTarget)
{
    return std::rename(pszSource, pszTarget) == 0;
}

bool FlushToDisk(FILE* file)
{
    if (file == nullptr)
        return false;
    if (std::fflush(file) != 0)
        return false;
    return ::fsync(::fileno(file)) == 0;
}
