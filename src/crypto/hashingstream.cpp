#include "crypto/hashingstream.h"

#include "util/cleanse.h"

CHashingStream::~CHashingStream()
{
    // The engine's block buffer may hold the tail of a serialized secret.
    CleanseMemory(&ctx, sizeof(ctx));
}

uint256 CHashingStream::GetHash()
{
    unsigned char digest[CSha256Engine::OUTPUT_SIZE];
    ctx.Finish(digest);
    uint256 hash;
    CSha256Engine().Update(digest, sizeof(digest)).Finish(hash.begin());
    CleanseMemory(digest, sizeof(digest));
    return hash;
}
