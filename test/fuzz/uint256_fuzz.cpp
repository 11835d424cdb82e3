// The wide integers' outside forms: hex text (RPC arguments, configuration) and the compact
// target of block headers, on arbitrary input. Hex text reads to its last 64 digits after an
// optional blank run and "0x"; a compact value without overflow encodes back to a compact value
// that decodes to the same number; a few arithmetic identities hold on arbitrary values.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "util/strencodings.h"
#include "util/uint256.h"

namespace {

void Hex(const std::string& str)
{
    const uint256 value(str);
    size_t i = 0;
    while (i < str.size() && IsAsciiSpace(str[i]))
        i++;
    if (str.compare(i, 2, "0x") == 0 || str.compare(i, 2, "0X") == 0)
        i += 2;
    size_t nEnd = i;
    while (nEnd < str.size() && HexDigitValue(str[nEnd]) >= 0)
        nEnd++;
    std::string strDigits = str.substr(i, nEnd - i);
    if (strDigits.size() > 64)
        strDigits = strDigits.substr(strDigits.size() - 64);
    for (char& c : strDigits)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(value.GetHexString() == std::string(64 - strDigits.size(), '0') + strDigits);
    FUZZ_CHECK(uint256(value.GetHexString()) == value);
}

void Compact(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    uint32_t nCompact;
    std::memcpy(&nCompact, data, 4);
    bool fNegative = false;
    bool fOverflow = false;
    uint256 value;
    value.DecodeCompact(nCompact, &fNegative, &fOverflow);
    if (fOverflow)
        return;
    const uint32_t nBack = value.EncodeCompact(fNegative);
    bool fNegativeBack = false;
    bool fOverflowBack = false;
    uint256 again;
    again.DecodeCompact(nBack, &fNegativeBack, &fOverflowBack);
    FUZZ_CHECK(again == value && !fOverflowBack);
    FUZZ_CHECK(fNegativeBack == (fNegative && value != uint256()));
    FUZZ_CHECK(value.EncodeCompact(fNegative) == nBack);
}

void Arithmetic(const uint8_t* data, size_t size)
{
    if (size < 65)
        return;
    uint256 a;
    uint256 b;
    std::memcpy(a.begin(), data, 32);
    std::memcpy(b.begin(), data + 32, 32);
    const unsigned int nShift = data[64];
    FUZZ_CHECK((a + b) - b == a);
    FUZZ_CHECK(a - a == uint256());
    FUZZ_CHECK((((a >> nShift) << nShift) >> nShift) == (a >> nShift));
    FUZZ_CHECK((((a << nShift) >> nShift) << nShift) == (a << nShift));
    if (b != uint256()) {
        const uint256 q = a / b;
        FUZZ_CHECK(q * b <= a && a - q * b < b);
    }
    FUZZ_CHECK((a < b) == (a.Compare(b) < 0));
    (void)a.BitLength();
    (void)a.Low64();
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
        case 0:
            Hex(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
            break;
        case 1:
            Compact(data + 1, size - 1);
            break;
        case 2:
            Arithmetic(data + 1, size - 1);
            break;
    }
    return 0;
}
