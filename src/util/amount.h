// Coin amounts: the amount type, the coin unit, the valid range and the decimal text form used in
// logs, messages and options. Pure functions: any thread may call them.
#pragma once

#include <cstdint>
#include <string>

// A signed count of the smallest unit.
typedef int64_t CAmount;

static constexpr CAmount COIN = 100000000;

// The largest amount of one output or of any sum of outputs: 84,000,000 coins.
static constexpr CAmount MAX_MONEY = 84000000 * COIN;

[[nodiscard]] inline bool MoneyRange(CAmount nValue)
{
    return nValue >= 0 && nValue <= MAX_MONEY;
}

// Whole coins, ".", the eight decimals with trailing zeros cut down to two; "-" before a
// negative amount, and "+" before a positive one when fPlus is set.
[[nodiscard]] std::string FormatCoinAmount(CAmount n, bool fPlus = false);

// Decimal coins with at most 10 whole digits and 8 decimals, white space around them; no sign.
// The empty text, white space only and a lone "." give 0. nRet is written only on success.
[[nodiscard]] bool ParseCoinAmount(const char* psz, CAmount& nRet);
[[nodiscard]] bool ParseCoinAmount(const std::string& str, CAmount& nRet);
