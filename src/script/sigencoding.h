// The canonical encodings of signatures and public keys that the interpreters enforce. Pure
// functions over bytes: no shared state, no lock; any thread may call them.
#pragma once

#include "primitives/script.h"

#include <cstdint>
#include <vector>

// Canonical encodings. A failing test logs one "ERROR: " line (except where noted) and gives
// false.
[[nodiscard]] bool CheckCanonicalSignature(const std::vector<unsigned char>& vchSig,
                                           bool fWithHashType);
// No log line for an empty signature.
[[nodiscard]] bool CheckDefinedHashType(const std::vector<unsigned char>& vchSig);
[[nodiscard]] bool CheckCanonicalPublicKey(const std::vector<unsigned char>& vchPubKey);
// DER with hash type, low S, defined hash type (the transaction-bound interpreter's test).
[[nodiscard]] bool CheckCanonicalLowSSignature(const std::vector<unsigned char>& vchSig);
// The same tests chosen by CHECK_STRICT_ENCODING, CHECK_DER_SIGNATURES and CHECK_LOW_S.
[[nodiscard]] bool CheckSignatureForFlags(const std::vector<unsigned char>& vchSig, uint32_t flags,
                                          ScriptErrorCode* serror);
