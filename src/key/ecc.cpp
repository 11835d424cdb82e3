// The key library's contexts and the key self-test.
#include "key/ecc.h"

#include "key/key.h"
#include "key/pubkey.h"
#include "util/random.h"
#include "util/secure.h"

#include <cassert>

// Null whenever the context does not exist. The start and stop code relies on this to tell the two
// states apart.
secp256k1_context* secp256k1_context_sign = nullptr;
secp256k1_context* secp256k1_context_verify = nullptr;

namespace {
int nVerifyContextRefCount = 0;
int nSigningContextRefCount = 0;
bool fSigningContextFromHandle = false;  // the first handle started it, so the last one stops it
}  // namespace

void StartKeySigningContext()
{
    // A second start would overwrite the pointer and leak the first context.
    assert(secp256k1_context_sign == NULL);

    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    assert(ctx != NULL);

    // Blinding hides the secret from timing and power side channels; a guessable seed would
    // defeat it, so a failing generator stops here.
    unsigned char vseed[32];
    LockObjectMemory(vseed);
    GetSecretRandBytes(vseed, sizeof(vseed));
    bool ret = secp256k1_context_randomize(ctx, vseed);
    // Wipes the seed before the result is checked, so it does not linger even when blinding
    // failed.
    UnlockObjectMemory(vseed);
    assert(ret);

    // Published only once blinded, so no caller can sign with an unblinded context.
    secp256k1_context_sign = ctx;
}

void StopKeySigningContext()
{
    secp256k1_context* ctx = secp256k1_context_sign;
    // Cleared before the destroy, so the global never points to freed memory.
    secp256k1_context_sign = nullptr;
    if (ctx)
        secp256k1_context_destroy(ctx);
}

VerifyContextHandle::VerifyContextHandle()
{
    if (nVerifyContextRefCount == 0) {
        assert(secp256k1_context_verify == NULL);
        secp256k1_context_verify = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
        assert(secp256k1_context_verify != NULL);
    }
    nVerifyContextRefCount++;
}

VerifyContextHandle::~VerifyContextHandle()
{
    nVerifyContextRefCount--;
    // With two handles alive, dropping one takes the count from 2 to 1 and keeps the context.
    if (nVerifyContextRefCount == 0) {
        assert(secp256k1_context_verify != NULL);
        secp256k1_context_destroy(secp256k1_context_verify);
        secp256k1_context_verify = nullptr;
    }
}

SigningContextHandle::SigningContextHandle()
{
    if (nSigningContextRefCount == 0) {
        // Decided only when the count leaves zero. If start-up made the context, this is false and
        // the last handle leaves it alone.
        fSigningContextFromHandle = secp256k1_context_sign == nullptr;
        if (fSigningContextFromHandle)
            StartKeySigningContext();
    }
    nSigningContextRefCount++;
}

SigningContextHandle::~SigningContextHandle()
{
    nSigningContextRefCount--;
    if (nSigningContextRefCount == 0 && fSigningContextFromHandle) {
        StopKeySigningContext();
        fSigningContextFromHandle = false;
    }
}

bool KeySigningSelfTest()
{
    CSecretKey key;
    key.GenerateNew(true);
    CPubKey pubkey = key.GetPubKey();
    // Needs both contexts to exist, since it uses private-key and public-key operations.
    return key.MatchesPubKey(pubkey);
}
