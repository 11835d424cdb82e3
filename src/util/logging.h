// The node's log "debug.log" in the network-specific data directory, the category filter, error
// and exception reports, and the general warning text. Any thread may call these: file writes are
// serialised by the log's own mutex (a leaf lock), the warning text by another leaf lock, and the
// category set is per thread. The flags are set by their owners (start-up, log rotation).
#pragma once

#include "util/format.h"

#include <atomic>
#include <exception>
#include <string>

// Console mode: text goes to standard output instead of the log file, unstamped.
extern std::atomic<bool> fLogToConsole;
// Prefix each new line of the file with "%Y-%m-%d %H:%M:%S " in UTC.
extern std::atomic<bool> fStampLogLines;
// Debug logging is on: gates every categorised message.
extern std::atomic<bool> fDebugLogging;
// Set from outside (log rotation): the next file write first closes and reopens "debug.log".
extern std::atomic<bool> fReopenLogFile;

// Writes the text unchanged and returns its byte count (0 when the file cannot be opened). Until
// the data directory is settled the text is held in memory and written when the file opens.
int WriteToDebugLog(const std::string& str);

// The same, for reports made while the log may be opening: written to the file when it is
// already open, else to standard error. Never opens the file.
int WriteToDebugLogWithoutOpening(const std::string& str);

// The data directory is known (the configuration file has been read): the next write opens the
// log file there and writes the text held until then.
void SettleDebugLogLocation();

// Opens the log file and writes the held text; runs once, from the first write that needs it.
void OpenDebugLog();

// True for a null category; otherwise only when debug logging is on and "-debug" named the
// category or was given without a value.
[[nodiscard]] bool IsLogCategoryEnabled(const char* pszCategory);

// Formats (only when the category is on) and writes; without arguments the text is written as it
// stands. Returns the byte count, 0 when the category is off.
template <typename... Args>
int LogPrintWithCategory(const char* pszCategory, const char* pszFormat, const Args&... args)
{
    if (!IsLogCategoryEnabled(pszCategory))
        return 0;
    if constexpr (sizeof...(Args) == 0) {
        return WriteToDebugLog(pszFormat);
    } else {
        return WriteToDebugLog(FormatString(pszFormat, args...));
    }
}

// Always written.
template <typename... Args>
int LogFormatted(const char* pszFormat, const Args&... args)
{
    return LogPrintWithCategory(nullptr, pszFormat, args...);
}

// Writes "ERROR: ", the message and "\n" whatever the debug settings, and returns false.
template <typename... Args>
bool ReportError(const char* pszFormat, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        WriteToDebugLog("ERROR: " + std::string(pszFormat) + "\n");
    } else {
        WriteToDebugLog("ERROR: " + FormatString(pszFormat, args...) + "\n");
    }
    return false;
}
inline bool ReportError(const std::string& strMessage)
{
    WriteToDebugLog("ERROR: " + strMessage + "\n");
    return false;
}

// The report text for an exception (null: one not derived from std::exception) that escaped the
// named thread.
[[nodiscard]] std::string DescribeException(const std::exception* pex, const char* pszThread);
// Writes the report to the log and to standard error and keeps it as the general warning.
void ReportException(const std::exception* pex, const char* pszThread);
// The same, then rethrows the exception being handled; call only inside a handler.
[[noreturn]] void ReportExceptionAndRethrow(const std::exception* pex, const char* pszThread);

// At start-up: a log over 10,000,000 bytes is cut to its last 200,000 bytes.
void TrimDebugLog();

// Runs the command through the shell, waits, and logs a non-zero result.
void runCommand(const std::string& strCommand);

// The miscellaneous warning text shown in the status bar and by "getinfo". Written and read from
// any thread: reads copy the text out under its lock.
class CWarningText
{
public:
    constexpr CWarningText() = default;
    CWarningText& operator=(const std::string& str);
    [[nodiscard]] std::string Get() const;
    // Raised after every assignment, for readers that keep what they composed from the text.
    [[nodiscard]] uint64_t Changes() const;
    operator std::string() const { return Get(); }
    [[nodiscard]] bool empty() const { return Get().empty(); }
};
extern CWarningText strGeneralWarning;
