// Signing, verification and recovery, each next to the bare library call it wraps.
#include "key/ecc.h"
#include "key/key.h"
#include "key/pubkey.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <vector>

namespace {

// The node keeps both contexts for its whole life; so does the benchmark program.
void EnsureKeyContexts()
{
    // Built on the first call only, and held by a pointer that is never deleted, so no static
    // destructor takes the contexts away.
    static KeyContextsHandle* contexts = new KeyContextsHandle();
    (void)contexts;
}

// A key with one hash and both kinds of signature over it, made before timing starts; verification
// and recovery read them, while the signing benchmarks use only the key and hash.
struct SignedMessage
{
    CSecretKey key;
    CPubKey pubkey;
    uint256 hash;
    std::vector<unsigned char> sig;
    std::vector<unsigned char> compact;

    SignedMessage()
    {
        // Has to come first: the key operations below need the contexts.
        EnsureKeyContexts();
        key.GenerateNew(true);
        pubkey = key.GetPubKey();
        // Fixed bytes used directly as the hash, so no hashing of a message enters the timings.
        hash = uint256(std::vector<unsigned char>(32, 0x5a));
        (void)key.Sign(hash, sig);
        (void)key.SignRecoverable(hash, compact);
    }
};

}  // namespace

static void KeySign(benchmark::State& state)
{
    SignedMessage m;
    std::vector<unsigned char> sig;
    for (auto _ : state) {
        (void)m.key.Sign(m.hash, sig, 1);
        benchmark::DoNotOptimize(sig.data());
    }
}
BENCHMARK(KeySign);

// The same nonce input as KeySign (extra entropy 1 as 4 little-endian bytes padded to 32), so
// both compute the same signature and the difference is the wrapper alone.
static void KeySignLibraryFloor(benchmark::State& state)
{
    SignedMessage m;
    unsigned char extra_entropy[32] = {1};
    secp256k1_ecdsa_signature sig;
    std::vector<unsigned char> wrapped, bare(CPubKey::SIGNATURE_SIZE);
    // Goes into the serializer as the room available and comes back as the real DER length.
    size_t nLen = bare.size();
    // Checked once before timing: the bare call must give the wrapper's signature byte for byte,
    // or the program aborts. The comma expression trims the buffer to nLen before comparing, and
    // runs only if both library calls succeeded.
    if (!m.key.Sign(m.hash, wrapped, 1) ||
        !secp256k1_ecdsa_sign(secp256k1_context_sign, &sig, m.hash.begin(), m.key.begin(),
                              secp256k1_nonce_function_rfc6979, extra_entropy) ||
        !secp256k1_ecdsa_signature_serialize_der(secp256k1_context_sign, bare.data(), &nLen,
                                                 &sig) ||
        (bare.resize(nLen), bare != wrapped))
        std::abort();
    // Only the signing is timed here; the DER encoding, which the wrapper's output includes, stays
    // outside the loop.
    for (auto _ : state) {
        int ret = secp256k1_ecdsa_sign(secp256k1_context_sign, &sig, m.hash.begin(), m.key.begin(),
                                       secp256k1_nonce_function_rfc6979, extra_entropy);
        benchmark::DoNotOptimize(ret);
    }
}
BENCHMARK(KeySignLibraryFloor);

static void KeyVerify(benchmark::State& state)
{
    SignedMessage m;
    for (auto _ : state) {
        bool ok = m.pubkey.Verify(m.hash, m.sig);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(KeyVerify);

static void KeyVerifyLibraryFloor(benchmark::State& state)
{
    SignedMessage m;
    for (auto _ : state) {
        secp256k1_pubkey pubkey;
        secp256k1_ecdsa_signature sig;
        // Key and signature are parsed again in every round because the wrapper also starts from
        // serialized bytes. The chain stops at the first step that fails.
        int ok = secp256k1_ec_pubkey_parse(secp256k1_context_verify, &pubkey, m.pubkey.data(),
                                           m.pubkey.size()) &&
                 secp256k1_ecdsa_signature_parse_der(secp256k1_context_verify, &sig, m.sig.data(),
                                                     m.sig.size()) &&
                 secp256k1_ecdsa_verify(secp256k1_context_verify, &sig, m.hash.begin(), &pubkey);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(KeyVerifyLibraryFloor);

static void KeySignRecoverable(benchmark::State& state)
{
    SignedMessage m;
    std::vector<unsigned char> compact;
    for (auto _ : state) {
        (void)m.key.SignRecoverable(m.hash, compact);
        benchmark::DoNotOptimize(compact.data());
    }
}
BENCHMARK(KeySignRecoverable);

static void KeyRecover(benchmark::State& state)
{
    SignedMessage m;
    // One object for all rounds, overwritten by each recovery.
    CPubKey recovered;
    for (auto _ : state) {
        bool ok = recovered.RecoverFromSignature(m.hash, m.compact);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(KeyRecover);

static void KeyRecoverLibraryFloor(benchmark::State& state)
{
    SignedMessage m;
    for (auto _ : state) {
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        // Byte 0 is a header and the 64 signature bytes follow it. Subtracting 27 and keeping two
        // bits leaves the recovery id: a header of 28 gives 1, and 32 gives 5 & 3 = 1 too, since
        // the bit worth 4 is no part of the id.
        int ok = secp256k1_ecdsa_recoverable_signature_parse_compact(
                     secp256k1_context_verify, &sig, &m.compact[1], (m.compact[0] - 27) & 3) &&
                 secp256k1_ecdsa_recover(secp256k1_context_verify, &pubkey, &sig, m.hash.begin());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(pubkey);
    }
}
BENCHMARK(KeyRecoverLibraryFloor);
