// File operations that commit data: replacing a file by renaming over it, and pushing a
// stream's data through to the disk. Stateless; safe from any thread.
#pragma once

#include <cstdio>

// rename(2): atomically replaces an existing target on the same file system. False on any error.
[[nodiscard]] bool RenameOver(const char* pszSource, const char* pszTarget);

// fflush, then fsync of the descriptor behind the stream. False when either fails.
bool FlushToDisk(FILE* file);
