// The system's own incremental SHA-256 engine (FIPS 180-4), used by the script interpreter's
// hashing opcodes and the key-pair self-check. A plain value for one computation; no shared state.
#pragma once

#include "crypto/mdengine.h"

#include <cstdint>

class CSha256Engine : public CMdEngine<CSha256Engine, 8, true>
{
public:
    static void Initialize(uint32_t* s);
    static void Compress(uint32_t* s, const unsigned char* chunk);
};
