// The signature hash: the digest of a transaction, shaped by the hash type, that one input's
// signature signs. Works on a local copy and keeps no state; any thread may call it.
#pragma once

#include <cstdint>

#include "primitives/script.h"
#include "util/uint256.h"

class CTransaction;

// The value one (byte 0x01 then 31 zero bytes) stands for an input index past the inputs, and
// under SINGLE for an output index past the outputs; both are logged. Signatures over it are
// made and checked like any other, so it must stay exactly so.
[[nodiscard]] uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, uint32_t nIn,
                                    int32_t nHashType);
