// The node's clocks (wall clock in seconds with a test override, microsecond and millisecond
// clocks) and its one way of writing a time as text. No lock: callable from any thread.
#pragma once

#include <cstdint>
#include <string>

// The pattern of block and message times shown to the user.
extern const char* const strUtcTimestampFormat;

// Seconds since 1970-01-01 UTC, or the override while it is non-zero.
[[nodiscard]] int64_t GetUnixTime();

// Makes GetUnixTime return nSeconds (0: follow the system clock again). The finer clocks are
// not affected.
void OverrideClockTime(int64_t nSeconds);

// Microseconds since 1970-01-01 UTC.
[[nodiscard]] int64_t GetTimeMicroseconds();

// Milliseconds since 1970-01-01 UTC (the microsecond reading divided by 1,000).
[[nodiscard]] int64_t GetTimeMilliseconds();

// nTime (seconds since 1970-01-01 UTC, 64 bits: no 2038 wrap) as UTC text in the strftime-like
// pattern, in the classic locale. Times outside the years 1400 to 9999 are shown as the nearest
// end of that range.
[[nodiscard]] std::string FormatTimestamp(const char* pszFormat, int64_t nTime);

// Sleeps on the steady clock; an interruption point of the thread library, so a thread asked to
// stop ends its sleep with boost::thread_interrupted.
void SleepMilliseconds(int64_t nMilliseconds);
