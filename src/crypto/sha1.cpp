/*
 * Supplies the starting state and block compression that turn CMdEngine into SHA-1. For each
 * 64-byte block, Compress copies the chaining state into five working variables, runs 80 steps in
 * four groups of twenty, and adds the outcome back to the state. The message words for later steps
 * are worked out on the way in a window of sixteen variables, so the steps must stay in their
 * written order.
 */
#include "crypto/sha1.h"

#include "crypto/common.h"

using namespace crypto_detail;

namespace {

// One step; the caller rotates the roles of the five working variables instead of moving them.
inline void RoundCh(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t kw)
{
    // The bracket picks c where b has a 1 bit and d where it has a 0 bit, without needing ~b. kw
    // is the group's constant plus the step's message word, summed by the caller; all sums wrap
    // modulo 2^32.
    e += Rotl(a, 5) + (d ^ (b & (c ^ d))) + kw;
    // Rotating left by 30 equals rotating right by 2: 0xefcdab89 becomes 0x7bf36ae2. It comes
    // after the sum, which needs the old b.
    b = Rotl(b, 30);
}
// Same step with the parity of b, c and d; it serves two of the four groups.
inline void RoundParity(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t kw)
{
    e += Rotl(a, 5) + (b ^ c ^ d) + kw;
    b = Rotl(b, 30);
}
inline void RoundMaj(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t kw)
{
    // Each bit is the majority of the three: 1, 0, 1 gives 1, and 1, 0, 0 gives 0.
    e += Rotl(a, 5) + ((b & c) | (d & (b | c))) + kw;
    b = Rotl(b, 30);
}

}  // namespace

// Must run before the first block of a message; Compress only builds on what s already holds.
void CSha1Engine::Initialize(uint32_t* s)
{
    s[0] = 0x67452301;
    s[1] = 0xefcdab89;
    s[2] = 0x98badcfe;
    s[3] = 0x10325476;
    s[4] = 0xc3d2e1f0;
}

// Reads 64 bytes from chunk and updates the five words of s in place, so blocks have to be passed
// in message order.
void CSha1Engine::Compress(uint32_t* s, const unsigned char* chunk)
{
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    uint32_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // Steps 0 to 15 load the block's big-endian words and keep them in w0 to w15 for later. The
    // argument names shift by one per step and return after five. For the initial state and a zero
    // first word, e becomes 0xc3d2e1f0 + 0xe8a4602c + 0x98badcfe + 0x5a827999 = 0x9fb498b3.
    RoundCh(a, b, c, d, e, 0x5a827999 + (w0 = ReadBE32(chunk + 0)));
    RoundCh(e, a, b, c, d, 0x5a827999 + (w1 = ReadBE32(chunk + 4)));
    RoundCh(d, e, a, b, c, 0x5a827999 + (w2 = ReadBE32(chunk + 8)));
    RoundCh(c, d, e, a, b, 0x5a827999 + (w3 = ReadBE32(chunk + 12)));
    RoundCh(b, c, d, e, a, 0x5a827999 + (w4 = ReadBE32(chunk + 16)));
    RoundCh(a, b, c, d, e, 0x5a827999 + (w5 = ReadBE32(chunk + 20)));
    RoundCh(e, a, b, c, d, 0x5a827999 + (w6 = ReadBE32(chunk + 24)));
    RoundCh(d, e, a, b, c, 0x5a827999 + (w7 = ReadBE32(chunk + 28)));
    RoundCh(c, d, e, a, b, 0x5a827999 + (w8 = ReadBE32(chunk + 32)));
    RoundCh(b, c, d, e, a, 0x5a827999 + (w9 = ReadBE32(chunk + 36)));
    RoundCh(a, b, c, d, e, 0x5a827999 + (w10 = ReadBE32(chunk + 40)));
    RoundCh(e, a, b, c, d, 0x5a827999 + (w11 = ReadBE32(chunk + 44)));
    RoundCh(d, e, a, b, c, 0x5a827999 + (w12 = ReadBE32(chunk + 48)));
    RoundCh(c, d, e, a, b, 0x5a827999 + (w13 = ReadBE32(chunk + 52)));
    RoundCh(b, c, d, e, a, 0x5a827999 + (w14 = ReadBE32(chunk + 56)));
    RoundCh(a, b, c, d, e, 0x5a827999 + (w15 = ReadBE32(chunk + 60)));
    // From step 16 on, a new word is the XOR of those 3, 8, 14 and 16 steps back, rotated by 1.
    // Step 16 therefore reads w13, w8, w2 and w0, and overwrites w0, which no later step needs in
    // its old form.
    RoundCh(e, a, b, c, d, 0x5a827999 + (w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1)));
    RoundCh(d, e, a, b, c, 0x5a827999 + (w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1)));
    RoundCh(c, d, e, a, b, 0x5a827999 + (w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1)));
    // Step 19 is the first to read a word already replaced: w0 here is the one made in step 16.
    RoundCh(b, c, d, e, a, 0x5a827999 + (w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1)));
    // Steps 20 to 39 use parity and a new constant; the word schedule runs on unchanged.
    RoundParity(a, b, c, d, e, 0x6ed9eba1 + (w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1)));
    RoundParity(e, a, b, c, d, 0x6ed9eba1 + (w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1)));
    RoundParity(d, e, a, b, c, 0x6ed9eba1 + (w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1)));
    RoundParity(c, d, e, a, b, 0x6ed9eba1 + (w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1)));
    RoundParity(b, c, d, e, a, 0x6ed9eba1 + (w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1)));
    RoundParity(a, b, c, d, e, 0x6ed9eba1 + (w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1)));
    RoundParity(e, a, b, c, d, 0x6ed9eba1 + (w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1)));
    RoundParity(d, e, a, b, c, 0x6ed9eba1 + (w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1)));
    RoundParity(c, d, e, a, b, 0x6ed9eba1 + (w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1)));
    RoundParity(b, c, d, e, a, 0x6ed9eba1 + (w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1)));
    RoundParity(a, b, c, d, e, 0x6ed9eba1 + (w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1)));
    RoundParity(e, a, b, c, d, 0x6ed9eba1 + (w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1)));
    RoundParity(d, e, a, b, c, 0x6ed9eba1 + (w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1)));
    RoundParity(c, d, e, a, b, 0x6ed9eba1 + (w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1)));
    RoundParity(b, c, d, e, a, 0x6ed9eba1 + (w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1)));
    RoundParity(a, b, c, d, e, 0x6ed9eba1 + (w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1)));
    RoundParity(e, a, b, c, d, 0x6ed9eba1 + (w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1)));
    RoundParity(d, e, a, b, c, 0x6ed9eba1 + (w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1)));
    RoundParity(c, d, e, a, b, 0x6ed9eba1 + (w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1)));
    RoundParity(b, c, d, e, a, 0x6ed9eba1 + (w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1)));
    // Steps 40 to 59 use the majority function.
    RoundMaj(a, b, c, d, e, 0x8f1bbcdc + (w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1)));
    RoundMaj(e, a, b, c, d, 0x8f1bbcdc + (w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1)));
    RoundMaj(d, e, a, b, c, 0x8f1bbcdc + (w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1)));
    RoundMaj(c, d, e, a, b, 0x8f1bbcdc + (w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1)));
    RoundMaj(b, c, d, e, a, 0x8f1bbcdc + (w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1)));
    RoundMaj(a, b, c, d, e, 0x8f1bbcdc + (w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1)));
    RoundMaj(e, a, b, c, d, 0x8f1bbcdc + (w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1)));
    RoundMaj(d, e, a, b, c, 0x8f1bbcdc + (w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1)));
    RoundMaj(c, d, e, a, b, 0x8f1bbcdc + (w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1)));
    RoundMaj(b, c, d, e, a, 0x8f1bbcdc + (w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1)));
    RoundMaj(a, b, c, d, e, 0x8f1bbcdc + (w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1)));
    RoundMaj(e, a, b, c, d, 0x8f1bbcdc + (w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1)));
    RoundMaj(d, e, a, b, c, 0x8f1bbcdc + (w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1)));
    RoundMaj(c, d, e, a, b, 0x8f1bbcdc + (w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1)));
    RoundMaj(b, c, d, e, a, 0x8f1bbcdc + (w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1)));
    RoundMaj(a, b, c, d, e, 0x8f1bbcdc + (w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1)));
    RoundMaj(e, a, b, c, d, 0x8f1bbcdc + (w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1)));
    RoundMaj(d, e, a, b, c, 0x8f1bbcdc + (w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1)));
    RoundMaj(c, d, e, a, b, 0x8f1bbcdc + (w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1)));
    RoundMaj(b, c, d, e, a, 0x8f1bbcdc + (w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1)));
    // Steps 60 to 79 return to parity, differing from the second group only in the constant.
    RoundParity(a, b, c, d, e, 0xca62c1d6 + (w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1)));
    RoundParity(e, a, b, c, d, 0xca62c1d6 + (w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1)));
    RoundParity(d, e, a, b, c, 0xca62c1d6 + (w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1)));
    RoundParity(c, d, e, a, b, 0xca62c1d6 + (w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1)));
    RoundParity(b, c, d, e, a, 0xca62c1d6 + (w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1)));
    RoundParity(a, b, c, d, e, 0xca62c1d6 + (w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1)));
    RoundParity(e, a, b, c, d, 0xca62c1d6 + (w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1)));
    RoundParity(d, e, a, b, c, 0xca62c1d6 + (w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1)));
    RoundParity(c, d, e, a, b, 0xca62c1d6 + (w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1)));
    RoundParity(b, c, d, e, a, 0xca62c1d6 + (w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1)));
    RoundParity(a, b, c, d, e, 0xca62c1d6 + (w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1)));
    RoundParity(e, a, b, c, d, 0xca62c1d6 + (w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1)));
    RoundParity(d, e, a, b, c, 0xca62c1d6 + (w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1)));
    RoundParity(c, d, e, a, b, 0xca62c1d6 + (w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1)));
    RoundParity(b, c, d, e, a, 0xca62c1d6 + (w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1)));
    RoundParity(a, b, c, d, e, 0xca62c1d6 + (w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1)));
    RoundParity(e, a, b, c, d, 0xca62c1d6 + (w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1)));
    RoundParity(d, e, a, b, c, 0xca62c1d6 + (w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1)));
    RoundParity(c, d, e, a, b, 0xca62c1d6 + (w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1)));
    RoundParity(b, c, d, e, a, 0xca62c1d6 + (w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1)));

    // After 80 steps, sixteen turns of five, each name is back in its own place, so a belongs to
    // s[0] and so on. Adding to the old state, not replacing it, links this block to the ones
    // before.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
}
