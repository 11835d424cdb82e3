// The system's own incremental RIPEMD-160 engine, for the script opcodes OP_RIPEMD160 and
// OP_HASH160. A plain value for one computation; no shared state.
#pragma once

#include "crypto/mdengine.h"

#include <cstdint>

class CRipemd160Engine : public CMdEngine<CRipemd160Engine, 5, false>
{
public:
    static void Initialize(uint32_t* s);
    static void Compress(uint32_t* s, const unsigned char* chunk);
};
