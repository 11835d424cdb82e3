// Coin amounts: the parse of arbitrary text and the text of arbitrary amounts. The parser agrees
// with an independent reading of the form; an amount it takes formats to text that parses back to
// it; any amount in the valid range does too.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "util/amount.h"
#include "util/strencodings.h"

namespace {

// An independent reading of the accepted form: blanks, up to 10 whole digits, optionally a point
// and up to 8 decimals, blanks; the text ends at its first NUL. -1 when the form is not met.
CAmount ReadAmount(const std::string& strIn)
{
    const std::string str = strIn.substr(0, strIn.find('\0'));
    size_t i = 0;
    while (i < str.size() && IsAsciiSpace(str[i]))
        i++;
    CAmount nWhole = 0;
    size_t nWholeDigits = 0;
    for (; i < str.size() && IsAsciiDigit(str[i]); i++, nWholeDigits++) {
        if (nWholeDigits < 10)
            nWhole = nWhole * 10 + (str[i] - '0');
    }
    if (nWholeDigits > 10)
        return -1;
    CAmount nUnits = 0;
    if (i < str.size() && str[i] == '.') {
        i++;
        CAmount nMult = COIN / 10;
        for (; i < str.size() && IsAsciiDigit(str[i]) && nMult > 0; i++, nMult /= 10)
            nUnits += nMult * (str[i] - '0');
    }
    while (i < str.size() && IsAsciiSpace(str[i]))
        i++;
    return i == str.size() ? nWhole * COIN + nUnits : -1;
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string str(reinterpret_cast<const char*>(data), size);
    CAmount n = -12345;
    const bool fParsed = ParseCoinAmount(str, n);
    const CAmount nExpected = ReadAmount(str);
    FUZZ_CHECK(fParsed == (nExpected >= 0));
    if (fParsed) {
        FUZZ_CHECK(n == nExpected);
        FUZZ_CHECK(n >= 0);
        CAmount back = -1;
        FUZZ_CHECK(ParseCoinAmount(FormatCoinAmount(n), back) && back == n);
    } else {
        FUZZ_CHECK(n == -12345);
    }

    if (size >= 8) {
        int64_t value;
        std::memcpy(&value, data, 8);
        const std::string strAmount = FormatCoinAmount(value);
        const std::string strPlus = FormatCoinAmount(value, true);
        FUZZ_CHECK(strPlus == (value > 0 ? "+" + strAmount : strAmount));
        CAmount back = -1;
        const bool fBack = ParseCoinAmount(strAmount, back);
        if (MoneyRange(value))
            FUZZ_CHECK(fBack && back == value);
        if (value < 0)
            FUZZ_CHECK(!fBack);
    }
    return 0;
}
