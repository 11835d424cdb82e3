/*
 * Converts between bytes and text through lookup tables built at compile time, in which -1 marks a
 * byte outside the alphabet. Base64 and Base32 share one bit-accumulator loop for encoding and one
 * for decoding, and differ in the alphabet, bits per character, group size and padding table
 * passed in. The decoders walk NUL-terminated text, so their std::string forms stop at an embedded
 * NUL. Malformed input never raises here: it shortens the result, sets a flag or returns false.
 */
#include "util/strencodings.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

const std::string strSafeCharacters(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@");

namespace {

constexpr char pszHexDigits[] = "0123456789abcdef";
constexpr char pszBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char pszBase32Alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

// Maps each byte to its value in the alphabet, -1 elsewhere; fUpperToo also maps A to Z like
// their lower-case forms.
constexpr std::array<int, 256> MakeDecodeTable(const char* alphabet, bool fUpperToo)
{
    std::array<int, 256> table{};
    for (int i = 0; i < 256; i++)
        table[i] = -1;
    // The alphabet's terminator is not entered, so NUL keeps -1 and ends the loop in DecodePadded.
    for (int i = 0; alphabet[i] != '\0'; i++) {
        const unsigned char c = static_cast<unsigned char>(alphabet[i]);
        table[c] = i;
        if (fUpperToo && c >= 'a' && c <= 'z')
            table[c - 'a' + 'A'] = i;
    }
    return table;
}

constexpr std::array<int, 256> decode64Table = MakeDecodeTable(pszBase64Alphabet, false);
constexpr std::array<int, 256> decode32Table = MakeDecodeTable(pszBase32Alphabet, true);

constexpr std::array<signed char, 256> MakeHexTable()
{
    std::array<signed char, 256> table{};
    for (int i = 0; i < 256; i++)
        table[i] = -1;
    for (int i = 0; i < 10; i++)
        table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; i++) {
        table['a' + i] = static_cast<signed char>(10 + i);
        table['A' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}

constexpr std::array<signed char, 256> hexTable = MakeHexTable();

int Decode(const std::array<int, 256>& table, char c)
{
    // Where char is signed, bytes above 127 would be negative indexes without the cast.
    return table[static_cast<unsigned char>(c)];
}

// Encodes whole groups of nGroupBytes into nGroupChars characters of nBits each; a final partial
// group gives the characters its bits need, the last one padded with zero bits, then "=" up to a
// whole group.
std::string EncodeBits(const unsigned char* pch, size_t len, const char* alphabet, int nBits,
                       size_t nGroupChars)
{
    std::string str;
    // The character count rounded up, plus room for padding: one byte in Base64 reserves 2 + 4 and
    // uses 4.
    str.reserve((len * 8 + nBits - 1) / nBits + nGroupChars);
    const unsigned int mask = (1u << nBits) - 1;
    unsigned int acc = 0;
    int nAccBits = 0;
    for (size_t i = 0; i < len; i++) {
        acc = (acc << 8) | pch[i];
        nAccBits += 8;
        // The byte 0x4D in Base64 gives its top six bits, 19 or "T", here; the two left over, 01,
        // become 010000, 16 or "Q", after the loop, and padding makes "TQ==".
        while (nAccBits >= nBits) {
            nAccBits -= nBits;
            str.push_back(alphabet[(acc >> nAccBits) & mask]);
        }
        // Drops the bits already written. Fewer than nBits remain, so acc stays small however long
        // the input is.
        acc &= (1u << nAccBits) - 1;
    }
    if (nAccBits > 0)
        str.push_back(alphabet[(acc << (nBits - nAccBits)) & mask]);
    // Empty input has size 0, already a multiple of the group, and stays empty.
    while (str.size() % nGroupChars != 0)
        str.push_back('=');
    return str;
}

// Decodes alphabet characters of nBits each up to the first other character. nPadFor[k] is the
// number of "=" that must follow when k characters of the last group of nGroupChars were read,
// or -1 when k characters cannot end a group; the leftover bits must be zero and no alphabet
// character may follow the padding. Anything else after that is ignored.
std::vector<unsigned char> DecodePadded(const char* p, const std::array<int, 256>& table, int nBits,
                                        size_t nGroupChars, const int* nPadFor, bool* pfInvalid)
{
    if (pfInvalid)
        *pfInvalid = false;
    std::vector<unsigned char> vch;
    vch.reserve(std::strlen(p) * nBits / 8);
    size_t n = 0;
    unsigned int acc = 0;
    int nAccBits = 0;
    for (int dec = Decode(table, *p); dec != -1; dec = Decode(table, *++p)) {
        acc = (acc << nBits) | static_cast<unsigned int>(dec);
        nAccBits += nBits;
        // One test is enough: fewer than 8 bits were pending and a character adds at most 6, so no
        // more than one byte can be complete.
        if (nAccBits >= 8) {
            nAccBits -= 8;
            vch.push_back(static_cast<unsigned char>(acc >> nAccBits));
        }
        // Besides bounding acc, this leaves only the unused bits in it when the loop ends, which
        // the zero test below relies on.
        acc &= (1u << nAccBits) - 1;
        n++;
    }

    // "TQ==" reads two characters, needs two "=" and leaves four zero bits, so it is valid; "TR=="
    // leaves 0001 and is not.
    const int nPad = nPadFor[n % nGroupChars];
    bool fInvalid = nPad < 0 || acc != 0;
    // Stopping at the first mismatch keeps p from moving past the terminator.
    for (int i = 0; i < nPad && !fInvalid; i++, p++)
        fInvalid = *p != '=';
    // Rejects joined texts such as "TQ==TQ==". Without padding no check is needed, since the loop
    // above already stopped at a character outside the alphabet.
    if (nPad > 0 && !fInvalid)
        fInvalid = Decode(table, *p) != -1;
    if (pfInvalid)
        *pfInvalid = fInvalid;
    return vch;
}

}  // namespace

namespace strencodings_detail {
void AppendHexByte(std::string& str, unsigned char b)
{
    str.push_back(pszHexDigits[b >> 4]);
    str.push_back(pszHexDigits[b & 15]);
}
}  // namespace strencodings_detail

signed char HexDigitValue(char c)
{
    return hexTable[static_cast<unsigned char>(c)];
}

std::vector<unsigned char> DecodeHex(const char* psz)
{
    std::vector<unsigned char> vch;
    while (true) {
        while (IsAsciiSpace(*psz))
            psz++;
        // The terminator gives -1 here and breaks before a second digit is read beyond it.
        const signed char hi = HexDigitValue(*psz++);
        if (hi == -1)
            break;
        // White space inside a pair also ends decoding: "41 4 2" gives the single byte 0x41.
        const signed char lo = HexDigitValue(*psz++);
        if (lo == -1)
            break;
        vch.push_back(static_cast<unsigned char>((hi << 4) | lo));
    }
    return vch;
}

std::vector<unsigned char> DecodeHex(const std::string& str)
{
    return DecodeHex(str.c_str());
}

bool IsHexString(const std::string& str)
{
    if (str.empty() || str.size() % 2 != 0)
        return false;
    for (char c : str) {
        if (HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

std::string EncodeBase64(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, pszBase64Alphabet, 6, 4);
}

std::string EncodeBase64(const std::string& str)
{
    return EncodeBase64(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid)
{
    // Indexed by characters in the last group: one holds 6 bits, less than a byte; two hold one
    // byte and three hold two.
    static const int nPadFor[4] = {0, -1, 2, 1};
    return DecodePadded(p, decode64Table, 6, 4, nPadFor, pfInvalid);
}

std::string DecodeBase64(const std::string& str)
{
    // No flag is passed, so a caller cannot tell malformed text from valid text here.
    const std::vector<unsigned char> vch = DecodeBase64(str.c_str());
    return std::string(vch.begin(), vch.end());
}

std::string EncodeBase32(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, pszBase32Alphabet, 5, 8);
}

std::string EncodeBase32(const std::string& str)
{
    return EncodeBase32(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid)
{
    // Endings of 2, 4, 5 and 7 characters hold 1, 2, 3 and 4 bytes. With 1, 3 or 6, at least 5
    // bits would be left over, a whole character that no encoder writes.
    static const int nPadFor[8] = {0, -1, 6, -1, 4, 3, -1, 1};
    return DecodePadded(p, decode32Table, 5, 8, nPadFor, pfInvalid);
}

std::string DecodeBase32(const std::string& str)
{
    const std::vector<unsigned char> vch = DecodeBase32(str.c_str());
    return std::string(vch.begin(), vch.end());
}

bool ParseDecimalInt32(const std::string& str, int32_t* pOut)
{
    char* pEnd = nullptr;
    // strtol does not reset errno on success, so an earlier ERANGE would be taken for this call's.
    errno = 0;
    long n = std::strtol(str.c_str(), &pEnd, 10);
    // long is 64 bits here: bound it as a 32-bit long would be, range error included.
    bool fRangeError = errno == ERANGE;
    // Out-of-range values are clamped: "2147483648" stores 2147483647 and returns false.
    if (n > std::numeric_limits<int32_t>::max()) {
        n = std::numeric_limits<int32_t>::max();
        fRangeError = true;
    } else if (n < std::numeric_limits<int32_t>::min()) {
        n = std::numeric_limits<int32_t>::min();
        fRangeError = true;
    }
    if (pOut)
        *pOut = static_cast<int32_t>(n);
    // Comparing with the full size rejects trailing text, as in "12 ", and anything after an
    // embedded NUL. For empty text both pointers are equal, which makes it a valid 0.
    return pEnd == str.c_str() + str.size() && !fRangeError;
}

std::string KeepSafeCharacters(const std::string& str)
{
    std::string strResult;
    for (char c : str) {
        // Works byte by byte; a multibyte UTF-8 character vanishes whole, as none of its bytes is
        // in the ASCII set.
        if (strSafeCharacters.find(c) != std::string::npos)
            strResult.push_back(c);
    }
    return strResult;
}

bool MatchesWildcard(const char* psz, const char* mask)
{
    while (true) {
        switch (*mask) {
            case '\0':
                return *psz == '\0';
            case '*':
                // Tries the star as an empty run first, then lets it take one character and stay
                // in force. For "abc" against "a*c", "bc" fails against "c", the star takes "b",
                // and "c" matches.
                return MatchesWildcard(psz, mask + 1) ||
                       (*psz != '\0' && MatchesWildcard(psz + 1, mask));
            case '?':
                if (*psz == '\0')
                    return false;
                break;
            default:
                // Also covers the end of the text, since the mask character is not NUL here.
                if (*psz != *mask)
                    return false;
                break;
        }
        psz++;
        mask++;
    }
}

bool MatchesWildcard(const std::string& str, const std::string& mask)
{
    return MatchesWildcard(str.c_str(), mask.c_str());
}

std::string StripLeadingChars(const std::string& str, char c)
{
    const size_t pos = str.find_first_not_of(c);
    // Text that is empty or made only of c has no such position, and substr would throw on npos.
    return pos == std::string::npos ? std::string() : str.substr(pos);
}
