/*
 * Turns amounts into decimal coin text and back with integers alone, so no rounding occurs.
 * Parsing checks the whole text before it writes the result.
 */
#include "util/amount.h"

#include <cstdlib>

#include "util/format.h"
#include "util/strencodings.h"

std::string FormatCoinAmount(CAmount n, bool fPlus)
{
    // In unsigned arithmetic the magnitude of the smallest int64 is defined too.
    const uint64_t nAbs = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t nCoinUnits = static_cast<uint64_t>(COIN);
    std::string str = FormatString("%d.%08d", nAbs / nCoinUnits, nAbs % nCoinUnits);

    // Keep at least two decimals: a zero goes only while two places to its left is a digit.
    size_t nEnd = str.size();
    // An amount of 150000000 gives "1.50000000", cut to "1.50", where the character two places
    // left of the last zero is the point.
    while (nEnd >= 3 && str[nEnd - 1] == '0' && IsAsciiDigit(str[nEnd - 3]))
        nEnd--;
    str.resize(nEnd);

    if (n < 0)
        str.insert(0, 1, '-');
    else if (fPlus && n > 0)
        str.insert(0, 1, '+');
    return str;
}

bool ParseCoinAmount(const char* p, CAmount& nRet)
{
    std::string strWhole;
    CAmount nUnits = 0;
    while (IsAsciiSpace(*p))
        p++;
    for (; *p != '\0'; p++) {
        if (*p == '.') {
            p++;
            // nMult reaches 0 after eight decimals, so a ninth digit stays unread and the trailing
            // check below refuses the text.
            for (CAmount nMult = COIN / 10; nMult > 0 && IsAsciiDigit(*p); nMult /= 10, p++)
                nUnits += nMult * (*p - '0');
            break;
        }
        if (IsAsciiSpace(*p))
            break;
        if (!IsAsciiDigit(*p))
            return false;
        strWhole.push_back(*p);
    }
    for (; *p != '\0'; p++) {
        if (!IsAsciiSpace(*p))
            return false;
    }
    // Ten digits keep nWhole * COIN below 10^18, which fits an int64; leading zeros count towards
    // the ten.
    if (strWhole.size() > 10)
        return false;

    const CAmount nWhole = std::strtoll(strWhole.c_str(), nullptr, 10);
    nRet = nWhole * COIN + nUnits;
    return true;
}

bool ParseCoinAmount(const std::string& str, CAmount& nRet)
{
    return ParseCoinAmount(str.c_str(), nRet);
}
