/*
 * Computes SHA-256 one 64-byte block at a time, with a portable routine and, on x86, one built on
 * the processor's SHA instructions. Callers reach either through a shared atomic function pointer,
 * filled on first use from a CPU check or set beforehand by SelectSha256Kernel.
 * CSha256Engine::Compress passes single blocks through that pointer, while Sha256DoubleHash pads a
 * whole message itself and runs both hashes through it. Both routines take the same state layout
 * and give the same result, so the choice affects speed alone. The state must be initialized
 * before the first block of each hash.
 */
#include "crypto/sha256.h"

#include "crypto/common.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Says only that the SHA instruction code is built in. Whether the processor can run it is decided
// at run time by DetectShaExtensions.
#define PELMORA_SHA256_X86 1
#endif

using namespace crypto_detail;

// CompressShaExtensions loads these four at a time with an aligned load, which faults if the table
// loses its 16-byte alignment. CompressPortable has the same values written into its rounds, so
// the two copies must agree.
alignas(16) const uint32_t SHA256_ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z)
{
    // Picks y where a bit of x is 1 and z where it is 0, without a NOT. With x=1, y=0, z=1 it
    // gives 1 ^ (1 & 1) = 0, which is y.
    return z ^ (x & (y ^ z));
}
inline uint32_t Maj(uint32_t x, uint32_t y, uint32_t z)
{
    // A result bit is 1 when at least two inputs have it set: either x and y both do, or z does
    // together with one of them.
    return (x & y) | (z & (x | y));
}
inline uint32_t Sigma0(uint32_t x)
{
    return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22);
}
inline uint32_t Sigma1(uint32_t x)
{
    return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25);
}
inline uint32_t sigma0(uint32_t x)
{
    return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3);
}
inline uint32_t sigma1(uint32_t x)
{
    return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10);
}

// One round; the caller rotates the roles of the eight working variables instead of moving them.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t& h, uint32_t k)
{
    // All sums wrap modulo 2^32, as the hash requires. The argument k already holds the round
    // constant plus the schedule word.
    uint32_t t1 = h + Sigma1(e) + Ch(e, f, g) + k;
    uint32_t t2 = Sigma0(a) + Maj(a, b, c);
    // Only d and h change. Afterwards d holds the new e and h the new a, which is why the next
    // call passes the old h first and shifts every other name by one place. t1 and t2 are both
    // taken before either write.
    d += t1;
    h = t1 + t2;
}

}  // namespace

// Resets all eight words, so nothing of an earlier message remains. Sha256DoubleHash calls it
// again between its two hashes for that reason.
void CSha256Engine::Initialize(uint32_t* s)
{
    s[0] = 0x6a09e667;
    s[1] = 0xbb67ae85;
    s[2] = 0x3c6ef372;
    s[3] = 0xa54ff53a;
    s[4] = 0x510e527f;
    s[5] = 0x9b05688c;
    s[6] = 0x1f83d9ab;
    s[7] = 0x5be0cd19;
}

namespace {

void CompressPortable(uint32_t* s, const unsigned char* chunk)
{
    // Working copies, because the starting state is needed again for the additions at the end.
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint32_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // The first sixteen rounds read the message as big-endian words and keep each one in w0 to
    // w15, since the later rounds build their words from these.
    Round(a, b, c, d, e, f, g, h, 0x428a2f98 + (w0 = ReadBE32(chunk + 0)));
    Round(h, a, b, c, d, e, f, g, 0x71374491 + (w1 = ReadBE32(chunk + 4)));
    Round(g, h, a, b, c, d, e, f, 0xb5c0fbcf + (w2 = ReadBE32(chunk + 8)));
    Round(f, g, h, a, b, c, d, e, 0xe9b5dba5 + (w3 = ReadBE32(chunk + 12)));
    Round(e, f, g, h, a, b, c, d, 0x3956c25b + (w4 = ReadBE32(chunk + 16)));
    Round(d, e, f, g, h, a, b, c, 0x59f111f1 + (w5 = ReadBE32(chunk + 20)));
    Round(c, d, e, f, g, h, a, b, 0x923f82a4 + (w6 = ReadBE32(chunk + 24)));
    Round(b, c, d, e, f, g, h, a, 0xab1c5ed5 + (w7 = ReadBE32(chunk + 28)));
    Round(a, b, c, d, e, f, g, h, 0xd807aa98 + (w8 = ReadBE32(chunk + 32)));
    Round(h, a, b, c, d, e, f, g, 0x12835b01 + (w9 = ReadBE32(chunk + 36)));
    Round(g, h, a, b, c, d, e, f, 0x243185be + (w10 = ReadBE32(chunk + 40)));
    Round(f, g, h, a, b, c, d, e, 0x550c7dc3 + (w11 = ReadBE32(chunk + 44)));
    Round(e, f, g, h, a, b, c, d, 0x72be5d74 + (w12 = ReadBE32(chunk + 48)));
    Round(d, e, f, g, h, a, b, c, 0x80deb1fe + (w13 = ReadBE32(chunk + 52)));
    Round(c, d, e, f, g, h, a, b, 0x9bdc06a7 + (w14 = ReadBE32(chunk + 56)));
    Round(b, c, d, e, f, g, h, a, 0xc19bf174 + (w15 = ReadBE32(chunk + 60)));
    // From here the sixteen variables act as a ring: w0 still holds word 0 and becomes word 16,
    // from words 14, 9, 1 and 0. The order of the lines matters, as two rounds later w2 needs the
    // new w0 while w1 must still be old when w0 is computed.
    Round(a, b, c, d, e, f, g, h, 0xe49b69c1 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
    Round(h, a, b, c, d, e, f, g, 0xefbe4786 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
    Round(g, h, a, b, c, d, e, f, 0x0fc19dc6 + (w2 += sigma1(w0) + w11 + sigma0(w3)));
    Round(f, g, h, a, b, c, d, e, 0x240ca1cc + (w3 += sigma1(w1) + w12 + sigma0(w4)));
    Round(e, f, g, h, a, b, c, d, 0x2de92c6f + (w4 += sigma1(w2) + w13 + sigma0(w5)));
    Round(d, e, f, g, h, a, b, c, 0x4a7484aa + (w5 += sigma1(w3) + w14 + sigma0(w6)));
    Round(c, d, e, f, g, h, a, b, 0x5cb0a9dc + (w6 += sigma1(w4) + w15 + sigma0(w7)));
    Round(b, c, d, e, f, g, h, a, 0x76f988da + (w7 += sigma1(w5) + w0 + sigma0(w8)));
    Round(a, b, c, d, e, f, g, h, 0x983e5152 + (w8 += sigma1(w6) + w1 + sigma0(w9)));
    Round(h, a, b, c, d, e, f, g, 0xa831c66d + (w9 += sigma1(w7) + w2 + sigma0(w10)));
    Round(g, h, a, b, c, d, e, f, 0xb00327c8 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
    Round(f, g, h, a, b, c, d, e, 0xbf597fc7 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
    Round(e, f, g, h, a, b, c, d, 0xc6e00bf3 + (w12 += sigma1(w10) + w5 + sigma0(w13)));
    Round(d, e, f, g, h, a, b, c, 0xd5a79147 + (w13 += sigma1(w11) + w6 + sigma0(w14)));
    Round(c, d, e, f, g, h, a, b, 0x06ca6351 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
    Round(b, c, d, e, f, g, h, a, 0x14292967 + (w15 += sigma1(w13) + w8 + sigma0(w0)));
    Round(a, b, c, d, e, f, g, h, 0x27b70a85 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
    Round(h, a, b, c, d, e, f, g, 0x2e1b2138 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
    Round(g, h, a, b, c, d, e, f, 0x4d2c6dfc + (w2 += sigma1(w0) + w11 + sigma0(w3)));
    Round(f, g, h, a, b, c, d, e, 0x53380d13 + (w3 += sigma1(w1) + w12 + sigma0(w4)));
    Round(e, f, g, h, a, b, c, d, 0x650a7354 + (w4 += sigma1(w2) + w13 + sigma0(w5)));
    Round(d, e, f, g, h, a, b, c, 0x766a0abb + (w5 += sigma1(w3) + w14 + sigma0(w6)));
    Round(c, d, e, f, g, h, a, b, 0x81c2c92e + (w6 += sigma1(w4) + w15 + sigma0(w7)));
    Round(b, c, d, e, f, g, h, a, 0x92722c85 + (w7 += sigma1(w5) + w0 + sigma0(w8)));
    Round(a, b, c, d, e, f, g, h, 0xa2bfe8a1 + (w8 += sigma1(w6) + w1 + sigma0(w9)));
    Round(h, a, b, c, d, e, f, g, 0xa81a664b + (w9 += sigma1(w7) + w2 + sigma0(w10)));
    Round(g, h, a, b, c, d, e, f, 0xc24b8b70 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
    Round(f, g, h, a, b, c, d, e, 0xc76c51a3 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
    Round(e, f, g, h, a, b, c, d, 0xd192e819 + (w12 += sigma1(w10) + w5 + sigma0(w13)));
    Round(d, e, f, g, h, a, b, c, 0xd6990624 + (w13 += sigma1(w11) + w6 + sigma0(w14)));
    Round(c, d, e, f, g, h, a, b, 0xf40e3585 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
    Round(b, c, d, e, f, g, h, a, 0x106aa070 + (w15 += sigma1(w13) + w8 + sigma0(w0)));
    Round(a, b, c, d, e, f, g, h, 0x19a4c116 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
    Round(h, a, b, c, d, e, f, g, 0x1e376c08 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
    Round(g, h, a, b, c, d, e, f, 0x2748774c + (w2 += sigma1(w0) + w11 + sigma0(w3)));
    Round(f, g, h, a, b, c, d, e, 0x34b0bcb5 + (w3 += sigma1(w1) + w12 + sigma0(w4)));
    Round(e, f, g, h, a, b, c, d, 0x391c0cb3 + (w4 += sigma1(w2) + w13 + sigma0(w5)));
    Round(d, e, f, g, h, a, b, c, 0x4ed8aa4a + (w5 += sigma1(w3) + w14 + sigma0(w6)));
    Round(c, d, e, f, g, h, a, b, 0x5b9cca4f + (w6 += sigma1(w4) + w15 + sigma0(w7)));
    Round(b, c, d, e, f, g, h, a, 0x682e6ff3 + (w7 += sigma1(w5) + w0 + sigma0(w8)));
    Round(a, b, c, d, e, f, g, h, 0x748f82ee + (w8 += sigma1(w6) + w1 + sigma0(w9)));
    Round(h, a, b, c, d, e, f, g, 0x78a5636f + (w9 += sigma1(w7) + w2 + sigma0(w10)));
    Round(g, h, a, b, c, d, e, f, 0x84c87814 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
    Round(f, g, h, a, b, c, d, e, 0x8cc70208 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
    Round(e, f, g, h, a, b, c, d, 0x90befffa + (w12 += sigma1(w10) + w5 + sigma0(w13)));
    Round(d, e, f, g, h, a, b, c, 0xa4506ceb + (w13 += sigma1(w11) + w6 + sigma0(w14)));
    Round(c, d, e, f, g, h, a, b, 0xbef9a3f7 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
    Round(b, c, d, e, f, g, h, a, 0xc67178f2 + (w15 += sigma1(w13) + w8 + sigma0(w0)));

    // 64 rounds are eight full turns of the eight names, so each variable is back in its own role
    // and can be added to the matching state word.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

#ifdef PELMORA_SHA256_X86
// The processor's SHA rounds over consecutive blocks: the state stays in the ABEF and CDGH halves
// the instructions want from the first block to the last, and each step of four rounds extends
// the message schedule by four words.
__attribute__((target("sha,sse4.1"))) void CompressShaExtensions(uint32_t* s,
                                                                 const unsigned char* chunk,
                                                                 size_t nBlocks)
{
    // Reverses the bytes within each 32-bit lane, turning big-endian message words into native
    // ones. The lowest four index bytes are 3, 2, 1, 0.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Lanes are listed from the lowest up: the load gives a, b, c, d and this shuffle makes b, a,
    // d, c. The next one turns e, f, g, h into h, g, f, e.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0xB1);
    __m128i cdgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), 0x1B);
    // Takes f, e from cdgh and b, a from tmp. It has to precede the blend, which overwrites the
    // upper half of cdgh with d, c.
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

    for (; nBlocks != 0; --nBlocks, chunk += 64) {
        // Kept for the addition that closes each block.
        const __m128i abefStart = abef, cdghStart = cdgh;
        __m128i w[4];  // the schedule's last sixteen words, four to a register, used in turn
#pragma GCC unroll 16
        // Sixteen steps of four rounds make the 64 rounds. Step i uses schedule words 4i to 4i+3,
        // held in w[i % 4].
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                w[i] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i)), byteSwap);
            }
            __m128i msg = _mm_add_epi32(
                w[i % 4],
                _mm_load_si128(reinterpret_cast<const __m128i*>(SHA256_ROUND_CONSTANTS + 4 * i)));
            // Each call does two rounds with the two low lanes of msg and returns the new ABEF
            // half, while the old ABEF serves as the new CDGH. The result therefore goes into
            // cdgh, and the second call, with the arguments swapped, puts the names right again.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
            // Finishes the four words for step i+1, so it runs for steps 3 to 14 and yields words
            // 16 to 63. At i=3 carry holds words 9 to 12, the ones seven places before words 16 to
            // 19, and msg2 adds the sigma1 terms.
            if (i >= 3 && i <= 14) {
                const __m128i carry = _mm_alignr_epi8(w[i % 4], w[(i + 3) % 4], 4);
                w[(i + 1) % 4] =
                    _mm_sha256msg2_epu32(_mm_add_epi32(w[(i + 1) % 4], carry), w[i % 4]);
            }
            // Moves the two upper sums to the low lanes, where the next instruction reads them.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
            // Starts the later words by adding the sigma0 terms to the register of step i-1, which
            // is completed two steps on. It must follow the carry above, which still reads that
            // register's old words. It stops at 12, because step 14 completes the last group.
            if (i >= 1 && i <= 12)
                w[(i + 3) % 4] = _mm_sha256msg1_epu32(w[(i + 3) % 4], w[i % 4]);
        }

        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Undoes the entry shuffles: tmp becomes a, b, e, f and cdgh becomes g, h, c, d. The blend
    // then gives a to d, and the byte shift gives e to h.
    tmp = _mm_shuffle_epi32(abef, 0x1B);
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), _mm_blend_epi16(tmp, cdgh, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), _mm_alignr_epi8(cdgh, tmp, 8));
}
#endif

// Gives the one-block routine the signature shared by both kernels. A count of zero leaves the
// state as it was.
void CompressPortableBlocks(uint32_t* s, const unsigned char* chunk, size_t nBlocks)
{
    for (; nBlocks != 0; --nBlocks, chunk += 64)
        CompressPortable(s, chunk);
}

using CompressFunction = void (*)(uint32_t*, const unsigned char*, size_t);

bool DetectShaExtensions()
{
#ifdef PELMORA_SHA256_X86
    // The feature bits are read directly: clang's __builtin_cpu_supports does not know "sha".
    // SSE4.1 is leaf 1, ECX bit 19; the SHA extensions are leaf 7, EBX bit 29.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor lacks the leaf, which counts as no support.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 19)) == 0)
        return false;
    // __cpuid_count does not check the leaf number itself, so the highest supported leaf is tested
    // first.
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 29)) != 0;
#else
    return false;
#endif
}

// Does not ask whether the processor can run the result, so callers must have checked. Without the
// x86 code every kernel maps to the portable function.
CompressFunction KernelFunction(Sha256Kernel kernel)
{
#ifdef PELMORA_SHA256_X86
    if (kernel == Sha256Kernel::SHA_EXTENSIONS)
        return CompressShaExtensions;
#endif
    (void)kernel;
    return CompressPortableBlocks;
}

// Null means that no kernel has been chosen yet.
std::atomic<CompressFunction> g_compress{nullptr};

CompressFunction ActiveCompress()
{
    // Relaxed order is enough: the pointer leads to code, not to data that another thread must
    // have written first.
    CompressFunction fn = g_compress.load(std::memory_order_relaxed);
    if (fn == nullptr) {
        // With the pointer still null, ActiveSha256Kernel falls through to the CPU check, so this
        // does not loop back here.
        fn = KernelFunction(ActiveSha256Kernel());
        g_compress.store(fn, std::memory_order_relaxed);
    }
    return fn;
}

}  // namespace

void CSha256Engine::Compress(uint32_t* s, const unsigned char* chunk)
{
    ActiveCompress()(s, chunk, 1);
}

namespace {

// Whole words at a time, so that a block built from a digest is read back at full speed.
void WriteState(const uint32_t* s, unsigned char out[32])
{
    // The swap yields big-endian digest bytes on a little-endian host. Copying through memcpy lets
    // out have any alignment.
    uint32_t words[8];
    for (int i = 0; i < 8; i++)
        words[i] = __builtin_bswap32(s[i]);
    std::memcpy(out, words, sizeof(words));
}

// The padding of a 32-byte message: 0x80, zeros, the bit length 256.
alignas(16) const
    unsigned char PAD_AFTER_32_BYTES[32] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};

}  // namespace

void Sha256DoubleHash(const unsigned char* data, size_t len, unsigned char out[32])
{
    // Read once, so both hashes use the same kernel even if another is selected meanwhile.
    const CompressFunction compress = ActiveCompress();
    uint32_t s[8];
    CSha256Engine::Initialize(s);
    // For len 150 this is 128, leaving a tail of 22 bytes.
    const size_t nWhole = len - len % 64;
    // The tail, 0x80, zeros and the bit length fill one or two blocks. Built before the whole
    // blocks are hashed, so its bytes have reached the cache when they are read.
    alignas(16) unsigned char tail[128] = {};
    const size_t nTail = len - nWhole;
    if (nTail != 0)
        std::memcpy(tail, data + nWhole, nTail);
    tail[nTail] = 0x80;
    // The 9 is the 0x80 byte plus the 8-byte length. A 55-byte tail just fits in one block, while
    // 56 bytes need 65 and so take two.
    const size_t nTailBlocks = nTail + 9 <= 64 ? 1 : 2;
    // The length field ends the last block used, at offset 56 or 120, and counts bits: 150 bytes
    // give 1200.
    WriteBE64(tail + 64 * nTailBlocks - 8, static_cast<uint64_t>(len) << 3);
    if (nWhole != 0)
        compress(s, data, nWhole / 64);
    compress(s, tail, nTailBlocks);

    // The 32-byte digest and its padding make exactly one block.
    alignas(16) unsigned char block[64];
    // Saves the first digest before the state is reset for the second hash.
    WriteState(s, block);
    std::memcpy(block + 32, PAD_AFTER_32_BYTES, sizeof(PAD_AFTER_32_BYTES));
    CSha256Engine::Initialize(s);
    compress(s, block, 1);
    // The only write to out, made after data was last read, so the two buffers may overlap.
    WriteState(s, out);
}

bool HasSha256Extensions()
{
    // A function-local static is initialized once even when threads arrive together, so the CPU is
    // queried a single time.
    static const bool fHas = DetectShaExtensions();
    return fHas;
}

// Reports the choice without storing it: before the first hash it gives what ActiveCompress would
// pick.
Sha256Kernel ActiveSha256Kernel()
{
    const CompressFunction fn = g_compress.load(std::memory_order_relaxed);
    if (fn != nullptr)
        return fn == CompressPortableBlocks ? Sha256Kernel::PORTABLE : Sha256Kernel::SHA_EXTENSIONS;
    return HasSha256Extensions() ? Sha256Kernel::SHA_EXTENSIONS : Sha256Kernel::PORTABLE;
}

bool SelectSha256Kernel(Sha256Kernel kernel)
{
    // Tested before the store, since a processor without these instructions would fault on the
    // first block. On refusal the current kernel stays.
    if (kernel == Sha256Kernel::SHA_EXTENSIONS && !HasSha256Extensions())
        return false;
    g_compress.store(KernelFunction(kernel), std::memory_order_relaxed);
    return true;
}
