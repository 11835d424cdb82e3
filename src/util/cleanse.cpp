/*
 * Overwrites a buffer in place, ignoring a null or empty one.
 */
#include "util/cleanse.h"

#include <openssl/crypto.h>

void CleanseMemory(void* ptr, size_t len)
{
    if (ptr == nullptr || len == 0)
        return;
    OPENSSL_cleanse(ptr, len);
}
