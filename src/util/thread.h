// Bodies for the network's long-running threads: they log the thread's start and end, and report
// any exception that escapes it before it leaves the thread. Call from the thread being run.
#pragma once

#include "util/logging.h"
#include "util/time.h"

#include <boost/thread/exceptions.hpp>

#include <cstdint>
#include <exception>

// Announces the thread's name; threads keep the platform's default names.
void NameCurrentThread(const char* pszName);

// Runs the function once. An interruption is logged and rethrown; any other exception is
// reported and rethrown.
template <typename Callable>
void RunTracedThread(const char* pszName, Callable func)
{
    NameCurrentThread(FormatString("Pelmora-%s", pszName).c_str());
    try {
        LogFormatted("%s thread start\n", pszName);
        func();
        LogFormatted("%s thread exit\n", pszName);
    } catch (const boost::thread_interrupted&) {
        LogFormatted("%s thread interrupt\n", pszName);
        throw;
    } catch (const std::exception& e) {
        ReportExceptionAndRethrow(&e, pszName);
    } catch (...) {
        ReportExceptionAndRethrow(nullptr, pszName);
    }
}

// Forever: sleeps the period (interruptibly; a period of 0 or less does not sleep), then calls the
// function. An interruption is logged as a stop and rethrown; other exceptions as above.
template <typename Callable>
void RunRepeatingThread(const char* pszName, Callable func, int64_t nPeriodMs)
{
    NameCurrentThread(FormatString("Pelmora-%s", pszName).c_str());
    try {
        LogFormatted("%s thread start\n", pszName);
        while (true) {
            if (nPeriodMs > 0)
                SleepMilliseconds(nPeriodMs);
            func();
        }
    } catch (const boost::thread_interrupted&) {
        LogFormatted("%s thread stop\n", pszName);
        throw;
    } catch (const std::exception& e) {
        ReportExceptionAndRethrow(&e, pszName);
    } catch (...) {
        ReportExceptionAndRethrow(nullptr, pszName);
    }
}
