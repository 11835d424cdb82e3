// File operations that commit data: replacing a file crash-safely, renaming over, and pushing a
// stream's data through to the disk. All go through the file environment (platform/fileenv.h).
// Stateless; safe from any thread (two threads must not replace the same file at once).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// rename(2): atomically replaces an existing target on the same file system. False on any error.
[[nodiscard]] bool RenameOver(const char* pszSource, const char* pszTarget);

// fflush, then fsync of the descriptor behind the stream. False when either fails.
[[nodiscard]] bool FlushToDisk(FILE* file);

// Replaces the file at strPath so that a crash leaves either the old file or the new one whole:
// fnWrite writes the new contents into a temporary file beside it (created with nMode), which is
// flushed and fsynced, renamed over the target, and the folder fsynced. fnWrite returns false to
// give up. On failure strError names the step and the system's reason, the temporary file is
// gone and the old file is untouched, except when only the folder's fsync failed: then the new
// file is in place but may not survive a crash, and false is still returned.
[[nodiscard]] bool ReplaceFile(const std::string& strPath, mode_t nMode,
                               const std::function<bool(FILE*)>& fnWrite, std::string& strError);

// Whether something that is neither a regular file nor a symbolic link stands at the path (a
// device, a FIFO, a socket, a folder): what a replacing write must not take the place of. A link
// is not followed; a missing path gives false.
[[nodiscard]] bool IsSpecialFileAt(const std::string& strPath);

// The same with the whole contents at hand.
[[nodiscard]] bool ReplaceFileContents(const std::string& strPath, std::string_view data,
                                       mode_t nMode, std::string& strError);
