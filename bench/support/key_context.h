// The benchmarks run in one process, and several need the signing context: the first starts it
// and it stays for the rest of the run.
#pragma once

#include "key/ecc.h"

namespace benchsupport {

inline void StartKeySigningContextOnce()
{
    if (secp256k1_context_sign == nullptr)
        StartKeySigningContext();
}

}  // namespace benchsupport
