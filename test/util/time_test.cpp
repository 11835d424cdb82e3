#include "util/time.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

TEST(FormatTimestamp, WritesUtcTextInThePattern)
{
    struct Case
    {
        const char* pszFormat;
        int64_t nTime;
        const char* pszExpected;
    };
    // Expected texts as `date -u -d @<time> '+<pattern>'` prints them.
    const std::vector<Case> cases = {
        {"%Y-%m-%d %H:%M:%S", 0, "1970-01-01 00:00:00"},
        {"%Y-%m-%d %H:%M:%S", 1497946155, "2017-06-20 08:09:15"},
        {"%Y-%m-%d %H:%M:%S", -1, "1969-12-31 23:59:59"},
        // Past the 32-bit wrap of January 2038.
        {"%Y-%m-%d %H:%M:%S", 2147483648, "2038-01-19 03:14:08"},
        {"%Y-%m-%d %H:%M:%S", 4102444800, "2100-01-01 00:00:00"},
        {strUtcTimestampFormat, 1234567890, "2009-02-13 23:31:30 UTC"},
        {"%d/%m/%y", 951782400, "29/02/00"},
        // The ends of the date library's range stand for anything beyond them.
        {"%Y-%m-%d %H:%M:%S", 253402300799, "9999-12-31 23:59:59"},
        {"%Y-%m-%d %H:%M:%S", std::numeric_limits<int64_t>::max(), "9999-12-31 23:59:59"},
        {"%Y-%m-%d %H:%M:%S", std::numeric_limits<int64_t>::min(), "1400-01-01 00:00:00"},
        // The patterns of the block log lines, the HTTP date and the dump file.
        {"%x %H:%M:%S", 1497946155, "06/20/17 08:09:15"},
        {"%x %H:%M:%S", -1, "12/31/69 23:59:59"},
        {"%x %H:%M:%S", 4102444800, "01/01/00 00:00:00"},
        {"%a, %d %b %Y %H:%M:%S +0000", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {"%a, %d %b %Y %H:%M:%S +0000", 951782400, "Tue, 29 Feb 2000 00:00:00 +0000"},
        {"%a, %d %b %Y %H:%M:%S +0000", -17987443200, "Wed, 01 Jan 1400 00:00:00 +0000"},
        {"%a, %d %b %Y %H:%M:%S +0000", 253402300799, "Fri, 31 Dec 9999 23:59:59 +0000"},
        {"%Y-%m-%dT%H:%M:%SZ", 1234567890, "2009-02-13T23:31:30Z"},
        {"wallet.dat.%Y-%m-%d-%H.%M", 1600000000, "wallet.dat.2020-09-13-12.26"},
        // Conversions written by the date library alone.
        {"%j %A %B", 1497946155, "171 Tuesday June"},
        {"no conversion", 5, "no conversion"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimestamp(c.pszFormat, c.nTime), c.pszExpected) << c.nTime;
    }
}

// Over days of every month, leap years and the range's ends, every conversion the node uses
// reads as the date library's own time facet writes it.
TEST(FormatTimestamp, EqualsTheDateLibrarysFacet)
{
    const auto facetText = [](const char* pszFormat, int64_t nTime) {
        const boost::posix_time::ptime time = boost::posix_time::from_time_t(0) +
                                              boost::posix_time::seconds(static_cast<long>(nTime));
        std::ostringstream ss;
        ss.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(pszFormat)));
        ss << time;
        return ss.str();
    };
    const char* pszAll = "%Y %y %m %d %H %M %S %x %a %b";
    std::vector<int64_t> vTimes = {-17987443200, 253402300799, 951868799, 951868800, -2208988800};
    for (int64_t nTime = -17987443200; nTime < 253402300799; nTime += 86400 * 37 + 3917)
        vTimes.push_back(nTime);
    for (int64_t nTime : vTimes)
        ASSERT_EQ(FormatTimestamp(pszAll, nTime), facetText(pszAll, nTime)) << nTime;
}

TEST(Clocks, OverrideMovesOnlyTheSecondsClock)
{
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    OverrideClockTime(1000000);
    EXPECT_EQ(GetUnixTime(), 1000000);
    const int64_t nBefore = nowMs();
    const int64_t nMs = GetTimeMilliseconds();
    const int64_t nUs = GetTimeMicroseconds();
    const int64_t nAfter = nowMs();
    EXPECT_GE(nMs, nBefore);
    EXPECT_LE(nMs, nAfter);
    EXPECT_GE(nUs / 1000, nMs);
    EXPECT_LE(nUs / 1000, nAfter);

    OverrideClockTime(0);
    const int64_t nSystem = nowMs() / 1000;
    // time(2) reads the coarse clock, which may trail the precise one by a tick.
    EXPECT_GE(GetUnixTime(), nSystem - 1);
    EXPECT_LE(GetUnixTime(), nSystem + 1);
}

TEST(SleepMilliseconds, EndsWithTheThreadsInterruption)
{
    bool fInterrupted = false;
    boost::thread sleeper([&] {
        try {
            SleepMilliseconds(60000);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    sleeper.interrupt();
    sleeper.join();
    EXPECT_TRUE(fInterrupted);
}
