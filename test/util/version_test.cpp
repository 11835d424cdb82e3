/*
 * Checks how a version number becomes text and how that text goes into the user agent and build
 * strings. Each part takes two decimal digits, so 12345678 reads 12.34.56.78.
 */
#include "util/version.h"

#include "util/clientversion.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

TEST(FormatVersionNumber, ShowsTheBuildPartOnlyWhenSet)
{
    // 2010500 splits into 2, 01, 05 and 00; a last part of zero is left out.
    EXPECT_EQ(FormatVersionNumber(2010500), "2.1.5");
    EXPECT_EQ(FormatVersionNumber(2010501), "2.1.5.1");
    EXPECT_EQ(FormatVersionNumber(0), "0.0.0");
    EXPECT_EQ(FormatVersionNumber(12345678), "12.34.56.78");
    EXPECT_EQ(FormatVersionNumber(CLIENT_VERSION), "2.1.5");
}

TEST(FormatUserAgent, JoinsCommentsInParentheses)
{
    EXPECT_EQ(FormatUserAgent("N", 2010500, {"a", "b"}), "/N:2.1.5(a; b)/");
    // Without comments the parentheses disappear too.
    EXPECT_EQ(FormatUserAgent("N", 2010500, {}), "/N:2.1.5/");
    EXPECT_EQ(FormatUserAgent("N", 2010501, {"x"}), "/N:2.1.5.1(x)/");
    EXPECT_EQ(FormatUserAgent(strClientName, CLIENT_VERSION, {}), "/Pelmora:2.1.5/");
}

TEST(GetClientBuildString, GivesTheBuildText)
{
    EXPECT_EQ(GetClientBuildString(), strClientBuild);
    EXPECT_TRUE(std::regex_match(GetClientBuildString(), std::regex(R"(v2\.1\.5\.0-[0-9]+)")))
        << GetClientBuildString();
}
