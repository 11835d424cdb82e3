/*
 * Implements the two functions that CMdEngine needs to become RIPEMD-160: the starting state and
 * the compression of one 64-byte block. The base class collects input into blocks, calls Compress
 * for each full one and adds the padding at the end. Compress runs two independent lines of 80
 * steps over the same sixteen words, then mixes both results into the five-word chaining state.
 * The functions keep no data of their own, so the order of blocks matters only through the state
 * passed in.
 */
#include "crypto/ripemd160.h"

#include "crypto/common.h"

using namespace crypto_detail;

namespace {

// The five mixing functions work bit by bit. The left line uses them in the order f1 to f5 and the
// right line in the order f5 to f1, one per sixteen steps. This one gives the parity of the three
// bits.
inline uint32_t f1(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
// Here x chooses: a 1 bit takes y, a 0 bit takes z. For x=1100, y=1010, z=0110 the low four bits
// are 1010.
inline uint32_t f2(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & y) | (~x & z);
}
// With x=0 and y=1 the bracket is 0 and z passes through; any other pair inverts z.
inline uint32_t f3(uint32_t x, uint32_t y, uint32_t z)
{
    return (x | ~y) ^ z;
}
// The same choice as f2 with other roles: z chooses, 1 taking x and 0 taking y.
inline uint32_t f4(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & z) | (y & ~z);
}
// This is f3 with its arguments moved round: x passes through only where y=0 and z=1, and is
// inverted elsewhere.
inline uint32_t f5(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ (y | ~z);
}

// One step of either line; the caller rotates the roles of the five variables.
inline void Step(uint32_t& a, uint32_t f, uint32_t& c, uint32_t e, uint32_t x, uint32_t k, int r)
{
    // The sums wrap modulo 2^32, and e is added after the rotation, not before. For a=1, f=2, x=0,
    // k=0, r=8 and e=5 the result is 3*256+5=773.
    a = Rotl(a + f + x + k, r) + e;
    // The caller's f was evaluated before this call, so it saw c before this rotation. The rotated
    // c is what the following steps read.
    c = Rotl(c, 10);
}
}  // namespace

// Sets the state for an empty message, and must run before the first Compress of each message.
// These are the same five words that CSha1Engine starts from; written as little-endian bytes, the
// first is 01 23 45 67.
void CRipemd160Engine::Initialize(uint32_t* s)
{
    s[0] = 0x67452301;
    s[1] = 0xefcdab89;
    s[2] = 0x98badcfe;
    s[3] = 0x10325476;
    s[4] = 0xc3d2e1f0;
}

// Folds one block into s, which must hold five words set by Initialize or by the preceding block.
// It reads exactly 64 bytes from chunk and writes s only at the end.
void CRipemd160Engine::Compress(uint32_t* s, const unsigned char* chunk)
{
    uint32_t a1 = s[0], b1 = s[1], c1 = s[2], d1 = s[3], e1 = s[4];
    // Both lines start from the same state and do not exchange values until the final additions.
    uint32_t a2 = a1, b2 = b1, c2 = c1, d2 = d1, e2 = e1;
    // Words are little-endian here, unlike in SHA-1: bytes 01 02 03 04 load as 0x04030201. Reading
    // byte by offset gives the sixteen words w0 to w15, which stay unchanged through all the
    // steps.
    uint32_t w0 = ReadLE32(chunk + 0), w1 = ReadLE32(chunk + 4), w2 = ReadLE32(chunk + 8),
             w3 = ReadLE32(chunk + 12);
    uint32_t w4 = ReadLE32(chunk + 16), w5 = ReadLE32(chunk + 20), w6 = ReadLE32(chunk + 24),
             w7 = ReadLE32(chunk + 28);
    uint32_t w8 = ReadLE32(chunk + 32), w9 = ReadLE32(chunk + 36), w10 = ReadLE32(chunk + 40),
             w11 = ReadLE32(chunk + 44);
    uint32_t w12 = ReadLE32(chunk + 48), w13 = ReadLE32(chunk + 52), w14 = ReadLE32(chunk + 56),
             w15 = ReadLE32(chunk + 60);

    // Steps alternate between left line (names ending in 1) and right line (ending in 2), sixteen
    // each per round. Instead of moving five values after each step, the names shift by one: a, e,
    // d, c, b, then a again. For the initial state and w0=0, f1 gives 0x67452301, the sum is
    // 0xce8a4602, rotating by 11 gives 0x52301674, and adding e makes a1 0x1602f864.
    Step(a1, f1(b1, c1, d1), c1, e1, w0, 0x00000000, 11);
    // In the first round the left line takes the words in order, while the right line starts at w5
    // and moves on by 9 modulo 16: 5, 14, 7, 0, 9 and so on.
    Step(a2, f5(b2, c2, d2), c2, e2, w5, 0x50a28be6, 8);
    Step(e1, f1(a1, b1, c1), b1, d1, w1, 0x00000000, 14);
    Step(e2, f5(a2, b2, c2), b2, d2, w14, 0x50a28be6, 9);
    Step(d1, f1(e1, a1, b1), a1, c1, w2, 0x00000000, 15);
    Step(d2, f5(e2, a2, b2), a2, c2, w7, 0x50a28be6, 9);
    Step(c1, f1(d1, e1, a1), e1, b1, w3, 0x00000000, 12);
    Step(c2, f5(d2, e2, a2), e2, b2, w0, 0x50a28be6, 11);
    Step(b1, f1(c1, d1, e1), d1, a1, w4, 0x00000000, 5);
    Step(b2, f5(c2, d2, e2), d2, a2, w9, 0x50a28be6, 13);
    Step(a1, f1(b1, c1, d1), c1, e1, w5, 0x00000000, 8);
    Step(a2, f5(b2, c2, d2), c2, e2, w2, 0x50a28be6, 15);
    Step(e1, f1(a1, b1, c1), b1, d1, w6, 0x00000000, 7);
    Step(e2, f5(a2, b2, c2), b2, d2, w11, 0x50a28be6, 15);
    Step(d1, f1(e1, a1, b1), a1, c1, w7, 0x00000000, 9);
    Step(d2, f5(e2, a2, b2), a2, c2, w4, 0x50a28be6, 5);
    Step(c1, f1(d1, e1, a1), e1, b1, w8, 0x00000000, 11);
    Step(c2, f5(d2, e2, a2), e2, b2, w13, 0x50a28be6, 7);
    Step(b1, f1(c1, d1, e1), d1, a1, w9, 0x00000000, 13);
    Step(b2, f5(c2, d2, e2), d2, a2, w6, 0x50a28be6, 7);
    Step(a1, f1(b1, c1, d1), c1, e1, w10, 0x00000000, 14);
    Step(a2, f5(b2, c2, d2), c2, e2, w15, 0x50a28be6, 8);
    Step(e1, f1(a1, b1, c1), b1, d1, w11, 0x00000000, 15);
    Step(e2, f5(a2, b2, c2), b2, d2, w8, 0x50a28be6, 11);
    Step(d1, f1(e1, a1, b1), a1, c1, w12, 0x00000000, 6);
    Step(d2, f5(e2, a2, b2), a2, c2, w1, 0x50a28be6, 14);
    Step(c1, f1(d1, e1, a1), e1, b1, w13, 0x00000000, 7);
    Step(c2, f5(d2, e2, a2), e2, b2, w10, 0x50a28be6, 14);
    Step(b1, f1(c1, d1, e1), d1, a1, w14, 0x00000000, 9);
    Step(b2, f5(c2, d2, e2), d2, a2, w3, 0x50a28be6, 12);
    Step(a1, f1(b1, c1, d1), c1, e1, w15, 0x00000000, 8);
    Step(a2, f5(b2, c2, d2), c2, e2, w12, 0x50a28be6, 6);
    // Second round: f2 on the left, f4 on the right. It starts at e because sixteen steps are
    // three full turns of the five names plus one. Each line still uses every word once, in a new
    // order.
    Step(e1, f2(a1, b1, c1), b1, d1, w7, 0x5a827999, 7);
    Step(e2, f4(a2, b2, c2), b2, d2, w6, 0x5c4dd124, 9);
    Step(d1, f2(e1, a1, b1), a1, c1, w4, 0x5a827999, 6);
    Step(d2, f4(e2, a2, b2), a2, c2, w11, 0x5c4dd124, 13);
    Step(c1, f2(d1, e1, a1), e1, b1, w13, 0x5a827999, 8);
    Step(c2, f4(d2, e2, a2), e2, b2, w3, 0x5c4dd124, 15);
    Step(b1, f2(c1, d1, e1), d1, a1, w1, 0x5a827999, 13);
    Step(b2, f4(c2, d2, e2), d2, a2, w7, 0x5c4dd124, 7);
    Step(a1, f2(b1, c1, d1), c1, e1, w10, 0x5a827999, 11);
    Step(a2, f4(b2, c2, d2), c2, e2, w0, 0x5c4dd124, 12);
    Step(e1, f2(a1, b1, c1), b1, d1, w6, 0x5a827999, 9);
    Step(e2, f4(a2, b2, c2), b2, d2, w13, 0x5c4dd124, 8);
    Step(d1, f2(e1, a1, b1), a1, c1, w15, 0x5a827999, 7);
    Step(d2, f4(e2, a2, b2), a2, c2, w5, 0x5c4dd124, 9);
    Step(c1, f2(d1, e1, a1), e1, b1, w3, 0x5a827999, 15);
    Step(c2, f4(d2, e2, a2), e2, b2, w10, 0x5c4dd124, 11);
    Step(b1, f2(c1, d1, e1), d1, a1, w12, 0x5a827999, 7);
    Step(b2, f4(c2, d2, e2), d2, a2, w14, 0x5c4dd124, 7);
    Step(a1, f2(b1, c1, d1), c1, e1, w0, 0x5a827999, 12);
    Step(a2, f4(b2, c2, d2), c2, e2, w15, 0x5c4dd124, 7);
    Step(e1, f2(a1, b1, c1), b1, d1, w9, 0x5a827999, 15);
    Step(e2, f4(a2, b2, c2), b2, d2, w8, 0x5c4dd124, 12);
    Step(d1, f2(e1, a1, b1), a1, c1, w5, 0x5a827999, 9);
    Step(d2, f4(e2, a2, b2), a2, c2, w12, 0x5c4dd124, 7);
    Step(c1, f2(d1, e1, a1), e1, b1, w2, 0x5a827999, 11);
    Step(c2, f4(d2, e2, a2), e2, b2, w4, 0x5c4dd124, 6);
    Step(b1, f2(c1, d1, e1), d1, a1, w14, 0x5a827999, 7);
    Step(b2, f4(c2, d2, e2), d2, a2, w9, 0x5c4dd124, 15);
    Step(a1, f2(b1, c1, d1), c1, e1, w11, 0x5a827999, 13);
    Step(a2, f4(b2, c2, d2), c2, e2, w1, 0x5c4dd124, 13);
    Step(e1, f2(a1, b1, c1), b1, d1, w8, 0x5a827999, 12);
    Step(e2, f4(a2, b2, c2), b2, d2, w2, 0x5c4dd124, 11);
    // Third round: both lines use f3, so only the constants, word order and rotation counts set
    // them apart.
    Step(d1, f3(e1, a1, b1), a1, c1, w3, 0x6ed9eba1, 11);
    Step(d2, f3(e2, a2, b2), a2, c2, w15, 0x6d703ef3, 9);
    Step(c1, f3(d1, e1, a1), e1, b1, w10, 0x6ed9eba1, 13);
    Step(c2, f3(d2, e2, a2), e2, b2, w5, 0x6d703ef3, 7);
    Step(b1, f3(c1, d1, e1), d1, a1, w14, 0x6ed9eba1, 6);
    Step(b2, f3(c2, d2, e2), d2, a2, w1, 0x6d703ef3, 15);
    Step(a1, f3(b1, c1, d1), c1, e1, w4, 0x6ed9eba1, 7);
    Step(a2, f3(b2, c2, d2), c2, e2, w3, 0x6d703ef3, 11);
    Step(e1, f3(a1, b1, c1), b1, d1, w9, 0x6ed9eba1, 14);
    Step(e2, f3(a2, b2, c2), b2, d2, w7, 0x6d703ef3, 8);
    Step(d1, f3(e1, a1, b1), a1, c1, w15, 0x6ed9eba1, 9);
    Step(d2, f3(e2, a2, b2), a2, c2, w14, 0x6d703ef3, 6);
    Step(c1, f3(d1, e1, a1), e1, b1, w8, 0x6ed9eba1, 13);
    Step(c2, f3(d2, e2, a2), e2, b2, w6, 0x6d703ef3, 6);
    Step(b1, f3(c1, d1, e1), d1, a1, w1, 0x6ed9eba1, 15);
    Step(b2, f3(c2, d2, e2), d2, a2, w9, 0x6d703ef3, 14);
    Step(a1, f3(b1, c1, d1), c1, e1, w2, 0x6ed9eba1, 14);
    Step(a2, f3(b2, c2, d2), c2, e2, w11, 0x6d703ef3, 12);
    Step(e1, f3(a1, b1, c1), b1, d1, w7, 0x6ed9eba1, 8);
    Step(e2, f3(a2, b2, c2), b2, d2, w8, 0x6d703ef3, 13);
    Step(d1, f3(e1, a1, b1), a1, c1, w0, 0x6ed9eba1, 13);
    Step(d2, f3(e2, a2, b2), a2, c2, w12, 0x6d703ef3, 5);
    Step(c1, f3(d1, e1, a1), e1, b1, w6, 0x6ed9eba1, 6);
    Step(c2, f3(d2, e2, a2), e2, b2, w2, 0x6d703ef3, 14);
    Step(b1, f3(c1, d1, e1), d1, a1, w13, 0x6ed9eba1, 5);
    Step(b2, f3(c2, d2, e2), d2, a2, w10, 0x6d703ef3, 13);
    Step(a1, f3(b1, c1, d1), c1, e1, w11, 0x6ed9eba1, 12);
    Step(a2, f3(b2, c2, d2), c2, e2, w0, 0x6d703ef3, 13);
    Step(e1, f3(a1, b1, c1), b1, d1, w5, 0x6ed9eba1, 7);
    Step(e2, f3(a2, b2, c2), b2, d2, w4, 0x6d703ef3, 7);
    Step(d1, f3(e1, a1, b1), a1, c1, w12, 0x6ed9eba1, 5);
    Step(d2, f3(e2, a2, b2), a2, c2, w13, 0x6d703ef3, 5);
    // Fourth round: the functions of the second round change sides, f4 on the left and f2 on the
    // right.
    Step(c1, f4(d1, e1, a1), e1, b1, w1, 0x8f1bbcdc, 11);
    Step(c2, f2(d2, e2, a2), e2, b2, w8, 0x7a6d76e9, 15);
    Step(b1, f4(c1, d1, e1), d1, a1, w9, 0x8f1bbcdc, 12);
    Step(b2, f2(c2, d2, e2), d2, a2, w6, 0x7a6d76e9, 5);
    Step(a1, f4(b1, c1, d1), c1, e1, w11, 0x8f1bbcdc, 14);
    Step(a2, f2(b2, c2, d2), c2, e2, w4, 0x7a6d76e9, 8);
    Step(e1, f4(a1, b1, c1), b1, d1, w10, 0x8f1bbcdc, 15);
    Step(e2, f2(a2, b2, c2), b2, d2, w1, 0x7a6d76e9, 11);
    Step(d1, f4(e1, a1, b1), a1, c1, w0, 0x8f1bbcdc, 14);
    Step(d2, f2(e2, a2, b2), a2, c2, w3, 0x7a6d76e9, 14);
    Step(c1, f4(d1, e1, a1), e1, b1, w8, 0x8f1bbcdc, 15);
    Step(c2, f2(d2, e2, a2), e2, b2, w11, 0x7a6d76e9, 14);
    Step(b1, f4(c1, d1, e1), d1, a1, w12, 0x8f1bbcdc, 9);
    Step(b2, f2(c2, d2, e2), d2, a2, w15, 0x7a6d76e9, 6);
    Step(a1, f4(b1, c1, d1), c1, e1, w4, 0x8f1bbcdc, 8);
    Step(a2, f2(b2, c2, d2), c2, e2, w0, 0x7a6d76e9, 14);
    Step(e1, f4(a1, b1, c1), b1, d1, w13, 0x8f1bbcdc, 9);
    Step(e2, f2(a2, b2, c2), b2, d2, w5, 0x7a6d76e9, 6);
    Step(d1, f4(e1, a1, b1), a1, c1, w3, 0x8f1bbcdc, 14);
    Step(d2, f2(e2, a2, b2), a2, c2, w12, 0x7a6d76e9, 9);
    Step(c1, f4(d1, e1, a1), e1, b1, w7, 0x8f1bbcdc, 5);
    Step(c2, f2(d2, e2, a2), e2, b2, w2, 0x7a6d76e9, 12);
    Step(b1, f4(c1, d1, e1), d1, a1, w15, 0x8f1bbcdc, 6);
    Step(b2, f2(c2, d2, e2), d2, a2, w13, 0x7a6d76e9, 9);
    Step(a1, f4(b1, c1, d1), c1, e1, w14, 0x8f1bbcdc, 8);
    Step(a2, f2(b2, c2, d2), c2, e2, w9, 0x7a6d76e9, 12);
    Step(e1, f4(a1, b1, c1), b1, d1, w5, 0x8f1bbcdc, 6);
    Step(e2, f2(a2, b2, c2), b2, d2, w7, 0x7a6d76e9, 5);
    Step(d1, f4(e1, a1, b1), a1, c1, w6, 0x8f1bbcdc, 5);
    Step(d2, f2(e2, a2, b2), a2, c2, w10, 0x7a6d76e9, 15);
    Step(c1, f4(d1, e1, a1), e1, b1, w2, 0x8f1bbcdc, 12);
    Step(c2, f2(d2, e2, a2), e2, b2, w14, 0x7a6d76e9, 8);
    // Fifth round: f5 on the left and f1 on the right, the reverse of the first round, and now the
    // right line has the zero constant.
    Step(b1, f5(c1, d1, e1), d1, a1, w4, 0xa953fd4e, 9);
    Step(b2, f1(c2, d2, e2), d2, a2, w12, 0x00000000, 8);
    Step(a1, f5(b1, c1, d1), c1, e1, w0, 0xa953fd4e, 15);
    Step(a2, f1(b2, c2, d2), c2, e2, w15, 0x00000000, 5);
    Step(e1, f5(a1, b1, c1), b1, d1, w5, 0xa953fd4e, 5);
    Step(e2, f1(a2, b2, c2), b2, d2, w10, 0x00000000, 12);
    Step(d1, f5(e1, a1, b1), a1, c1, w9, 0xa953fd4e, 11);
    Step(d2, f1(e2, a2, b2), a2, c2, w4, 0x00000000, 9);
    Step(c1, f5(d1, e1, a1), e1, b1, w7, 0xa953fd4e, 6);
    Step(c2, f1(d2, e2, a2), e2, b2, w1, 0x00000000, 12);
    Step(b1, f5(c1, d1, e1), d1, a1, w12, 0xa953fd4e, 8);
    Step(b2, f1(c2, d2, e2), d2, a2, w5, 0x00000000, 5);
    Step(a1, f5(b1, c1, d1), c1, e1, w2, 0xa953fd4e, 13);
    Step(a2, f1(b2, c2, d2), c2, e2, w8, 0x00000000, 14);
    Step(e1, f5(a1, b1, c1), b1, d1, w10, 0xa953fd4e, 12);
    Step(e2, f1(a2, b2, c2), b2, d2, w7, 0x00000000, 6);
    Step(d1, f5(e1, a1, b1), a1, c1, w14, 0xa953fd4e, 5);
    Step(d2, f1(e2, a2, b2), a2, c2, w6, 0x00000000, 8);
    Step(c1, f5(d1, e1, a1), e1, b1, w1, 0xa953fd4e, 12);
    Step(c2, f1(d2, e2, a2), e2, b2, w2, 0x00000000, 13);
    Step(b1, f5(c1, d1, e1), d1, a1, w3, 0xa953fd4e, 13);
    Step(b2, f1(c2, d2, e2), d2, a2, w13, 0x00000000, 6);
    Step(a1, f5(b1, c1, d1), c1, e1, w8, 0xa953fd4e, 14);
    Step(a2, f1(b2, c2, d2), c2, e2, w14, 0x00000000, 5);
    Step(e1, f5(a1, b1, c1), b1, d1, w11, 0xa953fd4e, 11);
    Step(e2, f1(a2, b2, c2), b2, d2, w0, 0x00000000, 15);
    Step(d1, f5(e1, a1, b1), a1, c1, w6, 0xa953fd4e, 8);
    Step(d2, f1(e2, a2, b2), a2, c2, w3, 0x00000000, 13);
    Step(c1, f5(d1, e1, a1), e1, b1, w15, 0xa953fd4e, 5);
    Step(c2, f1(d2, e2, a2), e2, b2, w9, 0x00000000, 11);
    Step(b1, f5(c1, d1, e1), d1, a1, w13, 0xa953fd4e, 6);
    Step(b2, f1(c2, d2, e2), d2, a2, w11, 0x00000000, 11);

    // Eighty steps are sixteen full turns of the names, so a1 to e1 and a2 to e2 are back in their
    // own places. Each new word adds an old word, a left value and a right value, each taken from
    // a different position. The new s[0] waits in t because s[4] below still needs the old s[0].
    uint32_t t = s[1] + c1 + d2;
    s[1] = s[2] + d1 + e2;
    s[2] = s[3] + e1 + a2;
    s[3] = s[4] + a1 + b2;
    s[4] = s[0] + b1 + c2;
    s[0] = t;
}
