// Coin amounts: the parse of arbitrary text and the text of arbitrary amounts. An amount the
// parser takes formats to text that parses back to it; any amount in the valid range does too.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "util/amount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string str(reinterpret_cast<const char*>(data), size);
    CAmount n = -12345;
    if (ParseCoinAmount(str, n)) {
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
