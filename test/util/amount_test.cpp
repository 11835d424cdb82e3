/*
 * Checks the conversion between coin amounts, held as 64-bit counts of a hundred-millionth of a
 * coin, and their decimal text. Tables of cases pin down the writer and the reader separately,
 * including the int64 limits and malformed input. A round trip then feeds the writer's output to
 * the reader, and the last test fixes the constants and the bounds of the valid range.
 */
#include "util/amount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

// Trailing zeros are dropped only down to two decimals: 12300000 is 0.12300000 and becomes
// "0.123", while 100000000 keeps "1.00".
TEST(FormatCoinAmount, KeepsTwoToEightDecimals)
{
    struct Case
    {
        CAmount n;
        bool fPlus;
        const char* pszExpected;
    };
    const CAmount nMin = std::numeric_limits<int64_t>::min();
    const CAmount nMax = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {0, false, "0.00"},
        {-150000000, false, "-1.50"},
        {123456789, false, "1.23456789"},
        {100000000, false, "1.00"},
        {12300000, false, "0.123"},
        {1, false, "0.00000001"},
        {-1, false, "-0.00000001"},
        {10, false, "0.0000001"},
        {1000000, false, "0.01"},
        {1010000000, false, "10.10"},
        {MAX_MONEY, false, "84000000.00"},
        {nMax, false, "92233720368.54775807"},
        {nMin, false, "-92233720368.54775808"},  // its magnitude has no int64 form
        {COIN, true, "+1.00"},
        {1, true, "+0.00000001"},
        {0, true, "0.00"},  // "+" only before a positive amount
        {-COIN, true, "-1.00"},
        {nMin, true, "-92233720368.54775808"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the same assertion.
        SCOPED_TRACE(std::to_string(c.n) + (c.fPlus ? " with plus" : ""));
        EXPECT_EQ(FormatCoinAmount(c.n, c.fPlus), c.pszExpected);
    }
    EXPECT_EQ(FormatCoinAmount(5 * COIN), "5.00");
}

// Ten whole digits is the limit, which also keeps results inside int64: the largest text,
// 9999999999.99999999, is 999999999999999999 units, well below 2^63. Blank text and a lone "."
// read as zero rather than fail.
TEST(ParseCoinAmount, ReadsDecimalCoinsStrictly)
{
    struct Case
    {
        std::string str;
        bool fOk;
        CAmount nExpected;
    };
    const Case cases[] = {
        {" 12.5 ", true, 1250000000},
        {"12.12345678", true, 1212345678},
        {"12.123456789", false, 0},  // a ninth decimal
        {"9999999999", true, 999999999900000000},
        {"12345678901", false, 0},  // eleven whole digits
        {"00000000001", false, 0},  // leading zeros count as digits
        {"0001.10", true, 110000000},
        {"1,5", false, 0},
        {"", true, 0},
        {" \t\n", true, 0},
        {".", true, 0},
        {"1.", true, COIN},
        {".5", true, 50000000},
        {"0.00000001", true, 1},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.2.3", false, 0},
        {"1 2", false, 0},
        {"1. 5", false, 0},
        {"1e5", false, 0},
        {"\t3\r\n", true, 3 * COIN},
        {"84000000", true, MAX_MONEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.str + "\"");
        // No case expects a negative amount, so -7 can only survive if the parser left the output
        // alone.
        CAmount n = -7;
        EXPECT_EQ(ParseCoinAmount(c.str, n), c.fOk);
        EXPECT_EQ(n, c.fOk ? c.nExpected : -7);  // untouched on failure
        // The same text through the const char* form must give the same result and amount.
        CAmount n2 = -7;
        EXPECT_EQ(ParseCoinAmount(c.str.c_str(), n2), c.fOk);
        EXPECT_EQ(n2, n);
    }
}

TEST(ParseCoinAmount, ReadsBackWhatFormatCoinAmountWrites)
{
    // Every value here is non-negative, because the reader refuses a sign. The last is the largest
    // that ten whole digits and eight decimals can hold.
    for (CAmount n : {CAmount(0), CAmount(1), CAmount(99999999), COIN, 123456789 * COIN + 1,
                      MAX_MONEY, CAmount(9999999999) * COIN + 99999999}) {
        CAmount nBack = -1;
        EXPECT_TRUE(ParseCoinAmount(FormatCoinAmount(n), nBack)) << n;
        EXPECT_EQ(nBack, n);
    }
}

// Both ends belong to the range: 84000000 coins times 100000000 units is 8400000000000000, and one
// unit more is out.
TEST(MoneyRange, IsZeroToEightyFourMillionCoins)
{
    EXPECT_EQ(COIN, 100000000);
    EXPECT_EQ(MAX_MONEY, 8400000000000000);
    EXPECT_FALSE(MoneyRange(-1));
    EXPECT_TRUE(MoneyRange(0));
    EXPECT_TRUE(MoneyRange(MAX_MONEY));
    EXPECT_FALSE(MoneyRange(MAX_MONEY + 1));
    EXPECT_FALSE(MoneyRange(std::numeric_limits<int64_t>::min()));
}
