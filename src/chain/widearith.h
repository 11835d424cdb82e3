// Products of a 256-bit number and a 64-bit factor kept whole (320 bits), so that consensus
// targets never wrap modulo 2^256. Plain values, no shared state.
#pragma once

#include "util/uint256.h"

#include <cstdint>

class CWideProduct
{
public:
    // a × b, exactly.
    CWideProduct(const uint256& a, uint64_t b);

    // Integer division by a non-zero divisor.
    void DivideBy(uint32_t nDivisor);

    // Compared with a 256-bit number: -1, 0 or 1.
    [[nodiscard]] int Compare(const uint256& b) const;
    [[nodiscard]] bool FitsIn256() const { return pn[8] == 0 && pn[9] == 0; }
    // The value when it fits in 256 bits, else 2^256 - 1.
    [[nodiscard]] uint256 Saturated() const;

private:
    static constexpr int WIDTH = 10;
    // Least significant word first.
    uint32_t pn[WIDTH];
};
