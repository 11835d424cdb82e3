// Hex, Base64, Base32 and the strict 32-bit decimal parse on arbitrary text. What a decoder calls
// valid encodes back to the text it read; arbitrary bytes encode to text that decodes back to
// them; the decimal parse agrees with an independent reading of the same text.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/strencodings.h"

namespace {

std::string Lower(std::string str)
{
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

void Hex(const std::string& str, const std::vector<unsigned char>& bytes)
{
    const std::vector<unsigned char> vch = DecodeHex(str);
    if (IsHexString(str)) {
        FUZZ_CHECK(vch.size() == str.size() / 2);
        FUZZ_CHECK(EncodeHex(vch) == Lower(str));
    }
    FUZZ_CHECK(DecodeHex(EncodeHex(vch)) == vch);
    FUZZ_CHECK(DecodeHex(EncodeHex(vch, true)) == vch);
    const std::string strHex = EncodeHex(bytes);
    FUZZ_CHECK(DecodeHex(strHex) == bytes);
    FUZZ_CHECK(bytes.empty() != IsHexString(strHex));
}

// Base32 reads either case and writes lower case, so it compares without case.
template <std::vector<unsigned char> (*Decode)(const char*, bool*),
          std::string (*Encode)(const unsigned char*, size_t), bool fAnyCase>
void Padded(const std::string& str, const std::vector<unsigned char>& bytes)
{
    bool fInvalid = true;
    const std::vector<unsigned char> vch = Decode(str.c_str(), &fInvalid);
    const std::string strBack = Encode(vch.data(), vch.size());
    if (!fInvalid) {
        // Valid text is the encoding of what it decodes to, followed by whatever stopped it.
        const std::string strRead = str.substr(0, strBack.size());
        FUZZ_CHECK((fAnyCase ? Lower(strRead) : strRead) == strBack);
    }
    bool fBackInvalid = true;
    FUZZ_CHECK(Decode(strBack.c_str(), &fBackInvalid) == vch && !fBackInvalid);
    const std::string strBytes = Encode(bytes.data(), bytes.size());
    FUZZ_CHECK(Decode(strBytes.c_str(), &fBackInvalid) == bytes && !fBackInvalid);
}

void Decimal(const std::string& str)
{
    int32_t n = 0;
    const bool fOk = ParseDecimalInt32(str, &n);
    // Independently: optional leading white space, an optional sign, then at least one digit
    // and nothing else, the value within 32 bits.
    size_t i = 0;
    while (i < str.size() && IsAsciiSpace(str[i]))
        i++;
    bool fNegative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-'))
        fNegative = str[i++] == '-';
    const size_t nDigitsAt = i;
    __int128 value = 0;
    while (i < str.size() && IsAsciiDigit(str[i])) {
        if (value < (static_cast<__int128>(1) << 40))
            value = value * 10 + (str[i] - '0');
        i++;
    }
    if (fNegative)
        value = -value;
    const bool fExpected = str.empty() || (i == str.size() && i > nDigitsAt && value >= INT32_MIN &&
                                           value <= INT32_MAX);
    FUZZ_CHECK(fOk == fExpected);
    if (fOk)
        FUZZ_CHECK(n == static_cast<int32_t>(value));
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string str(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<unsigned char> bytes(data + 1, data + size);
    switch (data[0] % 4) {
        case 0:
            Hex(str, bytes);
            break;
        case 1:
            Padded<DecodeBase64, EncodeBase64, false>(str, bytes);
            break;
        case 2:
            Padded<DecodeBase32, EncodeBase32, true>(str, bytes);
            break;
        case 3:
            Decimal(str);
            break;
    }
    (void)KeepSafeCharacters(str);
    return 0;
}
