// The key library's two process-wide contexts (signing and verifying), their start-up and
// shutdown, and the key self-test. Start-up and shutdown alone create and destroy the contexts;
// between them every thread uses them without a lock, since the library only reads them.
#pragma once

#include <secp256k1.h>

// Used for every private-key operation: secret test, public key creation, signing, DER import.
extern secp256k1_context* secp256k1_context_sign;
// Used for every public-key operation: parse, verify, normalise, recover, serialize.
extern secp256k1_context* secp256k1_context_verify;

// Create the signing context and blind it with a fresh random seed.
void StartKeySigningContext();
// Destroy the signing context, if there is one.
void StopKeySigningContext();

// A reference on the verifying context: the first handle creates it, the last one destroys it.
// The count is a plain integer: only start-up, shutdown and the exit-time release change it.
class VerifyContextHandle
{
public:
    VerifyContextHandle();
    ~VerifyContextHandle();
    VerifyContextHandle(const VerifyContextHandle&) = delete;
    VerifyContextHandle& operator=(const VerifyContextHandle&) = delete;
};

// A reference on the signing context for a scope (tests, benchmarks): the first handle starts it
// unless start-up already did, and the last one stops it only if a handle started it. Counted,
// like the verifying handle, by a plain integer: make and drop handles on one thread at a time.
class SigningContextHandle
{
public:
    SigningContextHandle();
    ~SigningContextHandle();
    SigningContextHandle(const SigningContextHandle&) = delete;
    SigningContextHandle& operator=(const SigningContextHandle&) = delete;
};

// Both contexts for a scope.
struct KeyContextsHandle
{
    SigningContextHandle sign;
    VerifyContextHandle verify;
};

// A fresh compressed key, its public key, and the key-pair check between them.
[[nodiscard]] bool KeySigningSelfTest();
