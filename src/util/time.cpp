#include "util/time.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <ctime>
#include <locale>
#include <sstream>

const char* const strUtcTimestampFormat = "%Y-%m-%d %H:%M:%S UTC";

namespace {

std::atomic<int64_t> nClockOverride{0};

const boost::posix_time::ptime& Epoch()
{
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch;
}

}  // namespace

int64_t GetUnixTime()
{
    const int64_t nOverride = nClockOverride.load(std::memory_order_relaxed);
    if (nOverride != 0) {
        return nOverride;
    }
    return static_cast<int64_t>(std::time(nullptr));
}

void OverrideClockTime(int64_t nSeconds)
{
    nClockOverride.store(nSeconds, std::memory_order_relaxed);
}

int64_t GetTimeMicroseconds()
{
    return (boost::posix_time::microsec_clock::universal_time() - Epoch()).total_microseconds();
}

int64_t GetTimeMilliseconds()
{
    return GetTimeMicroseconds() / 1000;
}

std::string FormatTimestamp(const char* pszFormat, int64_t nTime)
{
    // The date library covers the years 1400 to 9999 and overflows or throws beyond them; a time
    // read from a peer or a file must not do either.
    constexpr int64_t nFirst = -17987443200;  // 1400-01-01 00:00:00
    constexpr int64_t nLast = 253402300799;   // 9999-12-31 23:59:59
    nTime = nTime < nFirst ? nFirst : nTime > nLast ? nLast : nTime;
    int64_t nDays = nTime / 86400;
    int64_t nSecondsOfDay = nTime % 86400;
    if (nSecondsOfDay < 0) {
        nSecondsOfDay += 86400;
        --nDays;
    }
    const boost::posix_time::ptime time(
        boost::gregorian::date(1970, 1, 1) + boost::gregorian::days(static_cast<long>(nDays)),
        boost::posix_time::seconds(static_cast<long>(nSecondsOfDay)));

    std::ostringstream ss;
    // The locale owns the facet and deletes it.
    ss.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(pszFormat)));
    ss << time;
    return ss.str();
}

void SleepMilliseconds(int64_t nMilliseconds)
{
    // The relative wait runs on the thread library's monotonic clock.
    boost::this_thread::sleep(boost::posix_time::milliseconds(nMilliseconds));
}
