// The system's own incremental SHA-1 engine (FIPS 180-4), for the script opcode OP_SHA1.
// A plain value for one computation; no shared state.
#pragma once

#include "crypto/mdengine.h"

#include <cstdint>

class CSha1Engine : public CMdEngine<CSha1Engine, 5, true>
{
public:
    static void Initialize(uint32_t* s);
    static void Compress(uint32_t* s, const unsigned char* chunk);
};
