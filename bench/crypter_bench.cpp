// Unlock latency: the passphrase derivation at the stored round count, next to the bare library
// call it wraps, and the decryption of one key under the master key.
#include "key/crypter.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// EVP_BytesToKey reads exactly 8 bytes of salt, so the length must stay 8. Both derivation
// benchmarks use it.
const std::vector<unsigned char> SALT = {0x3c, 0x91, 0x07, 0xee, 0x58, 0x12, 0xa4, 0x6d};

SecretString BenchPassphrase()
{
    SecretString s;
    // Reserved first so that assigning the 28 characters needs no second allocation.
    s.reserve(64);
    s.assign("correct horse battery staple");
    return s;
}

void DeriveKeyFromPassphraseAtRounds(benchmark::State& state)
{
    const SecretString pass = BenchPassphrase();
    const auto nRounds = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // A new crypter for each pass, so its construction and destruction are part of the time.
        CKeyCrypter crypter;
        bool fOk =
            crypter.DeriveKeyFromPassphrase(pass, SALT, nRounds, CMasterKey::DERIVE_METHOD_SHA512);
        benchmark::DoNotOptimize(fOk);
    }
}
// The same round count as the bare call below, which leaves the wrapper's own cost as the
// difference.
BENCHMARK(DeriveKeyFromPassphraseAtRounds)
    ->Arg(CMasterKey::DEFAULT_DERIVE_ITERATIONS)
    ->Unit(benchmark::kMillisecond);

void BareEvpBytesToKeyAtRounds(benchmark::State& state)
{
    const SecretString pass = BenchPassphrase();
    unsigned char key[32];
    unsigned char iv[32];
    for (auto _ : state) {
        // AES-256-CBC needs 32 bytes of key and 16 of IV. One SHA-512 result has 64, enough for
        // both, so the rounds are run through once per call.
        int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), SALT.data(),
                               reinterpret_cast<const unsigned char*>(pass.data()),
                               static_cast<int>(pass.size()), static_cast<int>(state.range(0)), key,
                               iv);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BareEvpBytesToKeyAtRounds)
    ->Arg(CMasterKey::DEFAULT_DERIVE_ITERATIONS)
    ->Unit(benchmark::kMillisecond);

void DecryptSecretUnderMasterKey(benchmark::State& state)
{
    const SecureByteVector master(32, 0x42);
    const SecureByteVector secret(32, 0x17);
    // Encryption and decryption must be given the same seed, or the secret would not come back.
    const uint256 ivSeed(std::vector<unsigned char>(32, 0x99));
    std::vector<unsigned char> cipher;
    // Done once, before the loop, so only decryption is timed.
    if (!EncryptSecretWithMasterKey(master, secret, ivSeed, cipher)) {
        state.SkipWithError("encryption failed");
        return;
    }
    SecureByteVector out;
    for (auto _ : state) {
        bool fOk = DecryptSecretWithMasterKey(master, cipher, ivSeed, out);
        benchmark::DoNotOptimize(fOk);
    }
}
BENCHMARK(DecryptSecretUnderMasterKey);

}  // namespace
