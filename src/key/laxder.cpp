// The tolerant DER signature reader.
#include "key/laxder.h"

#include <cstring>

namespace {

// Reads the length of an INTEGER at pos: a short form below 0x80, else a count of length bytes
// (leading zero length bytes skipped, at most three significant ones). Advances pos past it.
bool ReadIntegerLength(const unsigned char* input, size_t inputlen, size_t& pos, size_t& len)
{
    if (pos == inputlen)
        return false;
    size_t lenbyte = input[pos++];
    if ((lenbyte & 0x80) == 0) {
        len = lenbyte;
        return true;
    }
    lenbyte &= 0x7f;
    if (lenbyte > inputlen - pos)
        return false;
    while (lenbyte > 0 && input[pos] == 0) {
        pos++;
        lenbyte--;
    }
    if (lenbyte >= 4)
        return false;
    len = 0;
    while (lenbyte > 0) {
        len = (len << 8) | input[pos++];
        lenbyte--;
    }
    return true;
}

// Reads one INTEGER's tag, length and bounds; gives where its bytes start and how many there are.
bool ReadInteger(const unsigned char* input, size_t inputlen, size_t& pos, size_t& start,
                 size_t& len)
{
    if (pos == inputlen || input[pos] != 0x02)
        return false;
    pos++;
    if (!ReadIntegerLength(input, inputlen, pos, len))
        return false;
    if (len > inputlen - pos)
        return false;
    start = pos;
    pos += len;
    return true;
}

// Right-aligns the integer without its leading zeros into a 32-byte field; false when too long.
bool PlaceInteger(const unsigned char* input, size_t start, size_t len, unsigned char* out32)
{
    while (len > 0 && input[start] == 0) {
        start++;
        len--;
    }
    if (len > 32)
        return false;
    std::memcpy(out32 + 32 - len, input + start, len);
    return true;
}

}  // namespace

bool ParseDerSignatureLax(const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig,
                          const unsigned char* input, size_t inputlen)
{
    unsigned char compact[64] = {0};
    // r = s = 0 parses (only values at or above the order are refused) and never verifies.
    (void)secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact);

    size_t pos = 0;
    if (pos == inputlen || input[pos] != 0x30)
        return false;
    pos++;

    // The sequence length is skipped, never checked.
    if (pos == inputlen)
        return false;
    size_t lenbyte = input[pos++];
    if (lenbyte & 0x80) {
        lenbyte &= 0x7f;
        if (lenbyte > inputlen - pos)
            return false;
        pos += lenbyte;
    }

    size_t rstart = 0, rlen = 0, sstart = 0, slen = 0;
    if (!ReadInteger(input, inputlen, pos, rstart, rlen))
        return false;
    if (!ReadInteger(input, inputlen, pos, sstart, slen))
        return false;

    bool fits = PlaceInteger(input, rstart, rlen, compact) &&
                PlaceInteger(input, sstart, slen, compact + 32);
    if (fits && secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact))
        return true;
    std::memset(compact, 0, sizeof(compact));
    (void)secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact);
    return true;
}
