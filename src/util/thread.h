// Bodies for the network's long-running threads: they log the thread's start and end, and report
// any exception that escapes it before it leaves the thread. Call from the thread being run.
#pragma once

#include "util/logging.h"
#include "util/time.h"

#include <boost/thread/exceptions.hpp>

#include <cstdint>
#include <exception>

// Names the calling thread for the system, cut to the 15 characters Linux keeps.
void NameCurrentThread(const char* pszName);

namespace thread_detail {

// Names the thread, logs its start and runs the body; an interruption is logged with
// pszInterruptFormat and rethrown, any other exception is reported and rethrown.
template <typename Body>
void RunNamedThread(const char* pszName, const char* pszInterruptFormat, Body body)
{
    NameCurrentThread(FormatString("Pelmora-%s", pszName).c_str());
    try {
        LogFormatted("%s thread start\n", pszName);
        body();
    } catch (const boost::thread_interrupted&) {
        LogFormatted(pszInterruptFormat, pszName);
        throw;
    } catch (const std::exception& e) {
        ReportExceptionAndRethrow(&e, pszName);
    } catch (...) {
        ReportExceptionAndRethrow(nullptr, pszName);
    }
}

}  // namespace thread_detail

// Runs the function once. An interruption is logged and rethrown; any other exception is
// reported and rethrown.
template <typename Callable>
void RunTracedThread(const char* pszName, Callable func)
{
    thread_detail::RunNamedThread(pszName, "%s thread interrupt\n", [&] {
        func();
        LogFormatted("%s thread exit\n", pszName);
    });
}

// Forever: sleeps the period (interruptibly; a period of 0 or less does not sleep), then calls the
// function. An interruption is logged as a stop and rethrown; other exceptions as above.
template <typename Callable>
void RunRepeatingThread(const char* pszName, Callable func, int64_t nPeriodMs)
{
    thread_detail::RunNamedThread(pszName, "%s thread stop\n", [&] {
        while (true) {
            if (nPeriodMs > 0)
                SleepMilliseconds(nPeriodMs);
            func();
        }
    });
}
