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

namespace {

// The date library covers the years 1400 to 9999 and overflows or throws beyond them; a time
// read from a peer or a file must not do either.
int64_t ClampToDateRange(int64_t nTime)
{
    constexpr int64_t nFirst = -17987443200;  // 1400-01-01 00:00:00
    constexpr int64_t nLast = 253402300799;   // 9999-12-31 23:59:59
    return nTime < nFirst ? nFirst : nTime > nLast ? nLast : nTime;
}

// Whole days since 1970-01-01 and the seconds into the last of them.
void SplitDays(int64_t nTime, int64_t& nDays, int64_t& nSecondsOfDay)
{
    nDays = nTime / 86400;
    nSecondsOfDay = nTime % 86400;
    if (nSecondsOfDay < 0) {
        nSecondsOfDay += 86400;
        --nDays;
    }
}

std::string FormatWithDateLibrary(const char* pszFormat, int64_t nTime)
{
    int64_t nDays, nSecondsOfDay;
    SplitDays(nTime, nDays, nSecondsOfDay);
    const boost::posix_time::ptime time(
        boost::gregorian::date(1970, 1, 1) + boost::gregorian::days(static_cast<long>(nDays)),
        boost::posix_time::seconds(static_cast<long>(nSecondsOfDay)));

    std::ostringstream ss;
    // The locale owns the facet and deletes it.
    ss.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(pszFormat)));
    ss << time;
    return ss.str();
}

struct CivilTime
{
    int64_t nYear;
    int nMonth, nDay, nHour, nMinute, nSecond, nWeekday;  // month 1-12, weekday 0 = Sunday
};

// The proleptic Gregorian calendar date of a day count from 1970-01-01, by 400-year eras.
CivilTime ToCivilTime(int64_t nTime)
{
    int64_t nDays, nSecondsOfDay;
    SplitDays(nTime, nDays, nSecondsOfDay);
    CivilTime t;
    t.nHour = static_cast<int>(nSecondsOfDay / 3600);
    t.nMinute = static_cast<int>(nSecondsOfDay / 60 % 60);
    t.nSecond = static_cast<int>(nSecondsOfDay % 60);
    t.nWeekday = static_cast<int>(((nDays + 4) % 7 + 7) % 7);
    const int64_t z = nDays + 719468;  // days from 0000-03-01
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    t.nDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.nYear = yoe + era * 400 + (t.nMonth <= 2 ? 1 : 0);
    return t;
}

void AppendTwoDigits(std::string& str, int n)
{
    str += static_cast<char>('0' + n / 10 % 10);
    str += static_cast<char>('0' + n % 10);
}

// Appends one conversion as the classic locale writes it; false for one not handled here.
bool AppendConversion(std::string& str, char c, const CivilTime& t)
{
    static const char* const pszDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const pszMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch (c) {
        case 'Y':
            AppendTwoDigits(str, static_cast<int>(t.nYear / 100));
            AppendTwoDigits(str, static_cast<int>(t.nYear % 100));
            return true;
        case 'y':
            AppendTwoDigits(str, static_cast<int>(t.nYear % 100));
            return true;
        case 'm':
            AppendTwoDigits(str, t.nMonth);
            return true;
        case 'd':
            AppendTwoDigits(str, t.nDay);
            return true;
        case 'H':
            AppendTwoDigits(str, t.nHour);
            return true;
        case 'M':
            AppendTwoDigits(str, t.nMinute);
            return true;
        case 'S':
            AppendTwoDigits(str, t.nSecond);
            return true;
        case 'x':
            AppendConversion(str, 'm', t);
            str += '/';
            AppendConversion(str, 'd', t);
            str += '/';
            return AppendConversion(str, 'y', t);
        case 'a':
            str += pszDays[t.nWeekday];
            return true;
        case 'b':
            str += pszMonths[t.nMonth - 1];
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string FormatTimestamp(const char* pszFormat, int64_t nTime)
{
    nTime = ClampToDateRange(nTime);
    // Written by hand for the conversions the node uses (a log line per block carries one):
    // building a locale and a facet per call cost more than the rest of the line.
    const CivilTime t = ToCivilTime(nTime);
    std::string str;
    str.reserve(32);
    for (const char* p = pszFormat; *p != '\0'; ++p) {
        if (*p != '%') {
            str += *p;
        } else if (p[1] == '\0' || !AppendConversion(str, *++p, t)) {
            return FormatWithDateLibrary(pszFormat, nTime);
        }
    }
    return str;
}

void SleepMilliseconds(int64_t nMilliseconds)
{
    // The relative wait runs on the thread library's monotonic clock.
    boost::this_thread::sleep(boost::posix_time::milliseconds(nMilliseconds));
}
