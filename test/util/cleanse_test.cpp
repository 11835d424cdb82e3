/*
 * Fills eight bytes with 0xAB and checks that clearing four from offset 2 leaves the two on either
 * side alone.
 */
#include "util/cleanse.h"

#include <gtest/gtest.h>

#include <array>

TEST(CleanseMemory, ZeroesExactlyTheGivenRange)
{
    std::array<unsigned char, 8> buf;
    buf.fill(0xAB);
    CleanseMemory(buf.data() + 2, 4);
    EXPECT_EQ(buf, (std::array<unsigned char, 8>{0xAB, 0xAB, 0, 0, 0, 0, 0xAB, 0xAB}));
    CleanseMemory(buf.data(), 0);  // a zero length touches nothing
    CleanseMemory(nullptr, 0);
    EXPECT_EQ(buf[0], 0xAB);
}
