// Stealth addresses held by the wallet: the helpers the address, encryption and payment code
// share, and the standard-output diagnostics of that code. Plain functions without state; the
// wallet operations themselves are the stealth part's (walletstealth.h) and run under cs_wallet.
#pragma once

#include "key/stealth.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/uint256.h"

#include <cstdio>
#include <string>

// Owned: the wallet holds the scan secret (32 bytes; a longer one also counts).
[[nodiscard]] inline bool IsOwnedStealthAddress(const CStealthAddress& sx)
{
    return sx.scan_privkey.size() >= CEcSecret::SIZE;
}

// The IV seed of a spend secret encrypted under the master key: the double SHA-256 of the
// address's spend public key.
[[nodiscard]] uint256 StealthSecretIv(const CStealthAddress& sx);

// The first 32 bytes of a secret vector as a curve secret; false when it is shorter.
[[nodiscard]] bool ToEcSecret(const SecureByteVector& vch, CEcSecret& secretOut);

// Diagnostics of the stealth code go to standard output; the debug ones only while debug
// logging is on.
template <typename... Args>
void StealthPrint(const char* pszFormat, const Args&... args)
{
    std::string str;
    if constexpr (sizeof...(Args) == 0)
        str = pszFormat;
    else
        str = FormatString(pszFormat, args...);
    std::fputs(str.c_str(), stdout);
    std::fflush(stdout);
}
template <typename... Args>
void StealthDebugPrint(const char* pszFormat, const Args&... args)
{
    if (fDebugLogging)
        StealthPrint(pszFormat, args...);
}
