// The text pieces of the wallet dump file: label escaping, the time stamps written and the time
// forms read back, and the test that keeps a dump or a backup off the wallet's own files. Pure
// functions apart from the file-system look-ups; any thread.
#pragma once

#include <cstdint>
#include <string>

// Bytes 0x00-0x20, '%' and 0x80-0xFF as "%" and two lower-case hex digits.
[[nodiscard]] std::string EscapeDumpLabel(const std::string& str);
// "%" and two hex digits (either case) as that byte; anything else as it is.
[[nodiscard]] std::string UnescapeDumpLabel(const std::string& str);
// "%Y-%m-%dT%H:%M:%SZ" in UTC.
[[nodiscard]] std::string FormatDumpTime(int64_t nTime);
// The first of the dump's time forms that reads the whole text, in UTC; false when none does.
[[nodiscard]] bool ParseDumpTime(const std::string& str, int64_t& nTime);

// Whether writing to strDest (a folder when fFolderTakesName and it is one: the file of the
// wallet's name in it) would hit the wallet file or a file of its database environment.
[[nodiscard]] bool IsWalletEnvironmentPath(const std::string& strDest,
                                           const std::string& strWalletFile, bool fFolderTakesName);
