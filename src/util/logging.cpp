#include "util/logging.h"

#include "platform/fileenv.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/time.h"

#include <boost/filesystem/path.hpp>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <typeinfo>
#include <vector>

std::atomic<bool> fLogToConsole{false};
std::atomic<bool> fStampLogLines{false};
std::atomic<bool> fDebugLogging{false};
std::atomic<bool> fReopenLogFile{false};
CWarningText strGeneralWarning;

namespace {

// Text held before the data directory is known is bounded; beyond this it is dropped.
constexpr size_t MAX_HELD_LOG_BYTES = 4 * 1024 * 1024;

struct DebugLogState
{
    CMutex mutexOpen;  // the one-time open; taken before csDataDirCache
    std::atomic<bool> fSettled{false};
    std::atomic<bool> fOpenAttempted{false};
    std::atomic<bool> fHoldingText{false};

    CMutex mutexDebugLog ACQUIRED_AFTER(mutexOpen);  // leaf: guards everything below
    FILE* fileout GUARDED_BY(mutexDebugLog) = nullptr;
    boost::filesystem::path pathLog GUARDED_BY(mutexDebugLog);  // where fileout was opened
    bool fAtLineStart GUARDED_BY(mutexDebugLog) = true;
    std::string strHeld GUARDED_BY(mutexDebugLog);  // text written before the file opened
    int64_t nStampTime GUARDED_BY(mutexDebugLog) = 0;
    std::string strStamp GUARDED_BY(mutexDebugLog);  // the stamp text of nStampTime
};

// Built on first use and never destroyed, so that writes during static initialisation and from
// threads that outlive main find it.
DebugLogState& LogState()
{
    static DebugLogState* pState = new DebugLogState();
    return *pState;
}

// Set on the thread that is opening the log: its own reports go to standard error.
thread_local bool tl_fOpeningLog = false;

using CategorySet = std::set<std::string, std::less<>>;
thread_local std::unique_ptr<CategorySet> tl_pCategories;

// The text is kept for the second it names: formatting it costs more than the write itself.
const std::string& TimestampPrefix(DebugLogState& state) REQUIRES(state.mutexDebugLog)
{
    const int64_t nNow = GetUnixTime();
    if (state.strStamp.empty() || nNow != state.nStampTime) {
        state.strStamp = FormatTimestamp("%Y-%m-%d %H:%M:%S", nNow) + ' ';
        state.nStampTime = nNow;
    }
    return state.strStamp;
}

void UpdateLineStart(DebugLogState& state, const std::string& str) REQUIRES(state.mutexDebugLog)
{
    state.fAtLineStart = !str.empty() && str.back() == '\n';
}

// The log is read by its owner only: peers' addresses and wallet events land in it.
constexpr mode_t LOG_FILE_MODE = 0600;

FILE* OpenLogFile(const boost::filesystem::path& pathLog)
{
    FILE* file = GetFileEnv().OpenFile(pathLog.c_str(), "a", LOG_FILE_MODE);
    if (file != nullptr)
        std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// fileout is open. A file that cannot be reopened (its folder gone) keeps the old one, so no text
// is lost to the request.
void ReopenIfAskedLocked(DebugLogState& state) REQUIRES(state.mutexDebugLog)
{
    if (!fReopenLogFile.load(std::memory_order_relaxed) || !fReopenLogFile.exchange(false))
        return;
    FILE* file = OpenLogFile(state.pathLog);
    if (file == nullptr)
        return;
    // Unbuffered: nothing is left to flush, and a failing close has no one to tell.
    (void)GetFileEnv().CloseFile(state.fileout);
    state.fileout = file;
}

// fileout is open.
int WriteToFileLocked(DebugLogState& state, const std::string& str) REQUIRES(state.mutexDebugLog)
{
    ReopenIfAskedLocked(state);
    int nWritten;
    if (fStampLogLines && state.fAtLineStart) {
        // One write for stamp and text: one system call on the unbuffered file.
        const std::string strStamped = TimestampPrefix(state) + str;
        const size_t nStamp = strStamped.size() - str.size();
        const size_t nTotal = std::fwrite(strStamped.data(), 1, strStamped.size(), state.fileout);
        nWritten = static_cast<int>(nTotal > nStamp ? nTotal - nStamp : 0);
    } else {
        nWritten = static_cast<int>(std::fwrite(str.data(), 1, str.size(), state.fileout));
    }
    UpdateLineStart(state, str);
    return nWritten;
}

// The file has not been opened yet.
int HoldLocked(DebugLogState& state, const std::string& str) REQUIRES(state.mutexDebugLog)
{
    std::string strStamp;
    if (fStampLogLines && state.fAtLineStart)
        strStamp = TimestampPrefix(state);
    if (state.strHeld.size() + strStamp.size() + str.size() > MAX_HELD_LOG_BYTES)
        return 0;
    state.strHeld += strStamp;
    state.strHeld += str;
    state.fHoldingText = true;
    UpdateLineStart(state, str);
    return static_cast<int>(str.size());
}

int WriteToStream(FILE* stream, const std::string& str)
{
    return static_cast<int>(std::fwrite(str.data(), 1, str.size(), stream));
}

int WriteToConsole(const std::string& str)
{
    DebugLogState& state = LogState();
    // Text held for the file belongs to the console once the console is the log.
    if (state.fHoldingText) {
        LOCK(state.mutexDebugLog);
        if (state.fileout == nullptr && !state.strHeld.empty()) {
            WriteToStream(stdout, state.strHeld);
            state.strHeld.clear();
        }
        state.fHoldingText = false;
    }
    const int nWritten = WriteToStream(stdout, str);
    std::fflush(stdout);
    return nWritten;
}

}  // namespace

void OpenDebugLog()
{
    DebugLogState& state = LogState();
    LOCK(state.mutexOpen);
    if (state.fOpenAttempted)
        return;

    FILE* file = nullptr;
    boost::filesystem::path pathLog;
    tl_fOpeningLog = true;
    try {
        const boost::filesystem::path& pathDataDir = ResolveDataDir(true);
        // An unusable data directory gives no log rather than one in the working directory.
        if (!pathDataDir.empty()) {
            pathLog = pathDataDir / "debug.log";
            file = OpenLogFile(pathLog);
        }
    } catch (const std::exception&) {
        // No data directory, no log: later writes are dropped, as when the open fails.
    }
    tl_fOpeningLog = false;

    LOCK(state.mutexDebugLog);
    state.fileout = file;
    state.pathLog = pathLog;
    if (file != nullptr)
        WriteToStream(file, state.strHeld);
    std::string().swap(state.strHeld);
    state.fHoldingText = false;
    state.fOpenAttempted = true;
}

void SettleDebugLogLocation()
{
    LogState().fSettled = true;
}

int WriteToDebugLog(const std::string& str)
{
    if (fLogToConsole)
        return WriteToConsole(str);
    if (tl_fOpeningLog)
        return WriteToStream(stderr, str);

    DebugLogState& state = LogState();
    if (state.fSettled && !state.fOpenAttempted)
        OpenDebugLog();

    LOCK(state.mutexDebugLog);
    if (state.fileout != nullptr)
        return WriteToFileLocked(state, str);
    if (!state.fOpenAttempted)
        return HoldLocked(state, str);
    return 0;
}

int WriteToDebugLogWithoutOpening(const std::string& str)
{
    if (fLogToConsole)
        return WriteToConsole(str);
    DebugLogState& state = LogState();
    {
        LOCK(state.mutexDebugLog);
        if (state.fileout != nullptr)
            return WriteToFileLocked(state, str);
    }
    return WriteToStream(stderr, str);
}

bool IsLogCategoryEnabled(const char* pszCategory)
{
    if (pszCategory == nullptr)
        return true;
    if (!fDebugLogging)
        return false;
    if (!tl_pCategories) {
        const std::vector<std::string> vValues = GetOptionValues("-debug");
        tl_pCategories = std::make_unique<CategorySet>(vValues.begin(), vValues.end());
    }
    const CategorySet& setCategories = *tl_pCategories;
    return setCategories.count(std::string()) != 0 ||
           setCategories.find(std::string_view(pszCategory)) != setCategories.end();
}

namespace {

std::string DemangledTypeName(const std::type_info& type)
{
    int nStatus = 0;
    std::unique_ptr<char, void (*)(void*)> pszName(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &nStatus), std::free);
    if (nStatus == 0 && pszName)
        return pszName.get();
    return type.name();
}

void WriteExceptionReport(const std::exception* pex, const char* pszThread)
{
    try {
        const std::string strReport = DescribeException(pex, pszThread);
        const std::string strBlock = FormatString("\n\n************************\n%s\n", strReport);
        WriteToDebugLog(strBlock);
        std::fwrite(strBlock.data(), 1, strBlock.size(), stderr);
        strGeneralWarning = strReport;
    } catch (...) {
        // A report must never replace the exception it reports.
    }
}

}  // namespace

std::string DescribeException(const std::exception* pex, const char* pszThread)
{
    const std::string strProgram = GetExecutablePath();
    if (pex != nullptr) {
        return FormatString("EXCEPTION: %s       \n%s       \n%s in %s       \n",
                            DemangledTypeName(typeid(*pex)), pex->what(), strProgram, pszThread);
    }
    return FormatString("UNKNOWN EXCEPTION       \n%s in %s       \n", strProgram, pszThread);
}

void ReportException(const std::exception* pex, const char* pszThread)
{
    WriteExceptionReport(pex, pszThread);
}

void ReportExceptionAndRethrow(const std::exception* pex, const char* pszThread)
{
    WriteExceptionReport(pex, pszThread);
    throw;
}

void TrimDebugLog()
{
    constexpr long MAX_LOG_BYTES = 10 * 1000 * 1000;
    constexpr size_t KEEP_LOG_BYTES = 200 * 1000;

    const boost::filesystem::path& pathDataDir = ResolveDataDir(true);
    // As for opening: an unusable data directory must not make this cut ./debug.log.
    if (pathDataDir.empty())
        return;
    const boost::filesystem::path pathLog = pathDataDir / "debug.log";
    CFileEnv& env = GetFileEnv();
    std::string strError;
    {
        // Held from the read to the reopen: no line written meanwhile is lost with the old file.
        DebugLogState& state = LogState();
        LOCK(state.mutexDebugLog);
        FILE* file = env.OpenFile(pathLog.c_str(), "rb", LOG_FILE_MODE);
        if (file == nullptr)
            return;
        std::string strTail;
        if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > MAX_LOG_BYTES &&
            std::fseek(file, -static_cast<long>(KEEP_LOG_BYTES), SEEK_END) == 0) {
            strTail.resize(KEEP_LOG_BYTES);
            strTail.resize(std::fread(strTail.data(), 1, strTail.size(), file));
        }
        (void)env.CloseFile(file);  // read only: nothing to lose
        if (strTail.empty())
            return;
        // The live file is replaced, never cut in place: a crash leaves the old log or the tail.
        if (ReplaceFileContents(pathLog.string(), strTail, LOG_FILE_MODE, strError) &&
            state.fileout != nullptr && state.pathLog == pathLog) {
            // The open stream still writes to the replaced file.
            FILE* fileNew = OpenLogFile(pathLog);
            if (fileNew != nullptr) {
                (void)env.CloseFile(state.fileout);  // unbuffered, as for a reopen
                state.fileout = fileNew;
            }
        }
    }
    if (!strError.empty())
        ReportError("cannot trim the log: %s", strError);
}

void runCommand(const std::string& strCommand)
{
    const int nResult = RunShellCommand(strCommand);
    if (nResult != 0) {
        LogFormatted("runCommand error: system(%s) returned %d\n", strCommand, nResult);
    }
}

namespace {

struct WarningState
{
    CMutex cs_warning;  // leaf
    std::string str GUARDED_BY(cs_warning);
    std::atomic<uint64_t> nChanges{1};
};

WarningState& Warning()
{
    static WarningState* pState = new WarningState();
    return *pState;
}

}  // namespace

CWarningText& CWarningText::operator=(const std::string& str)
{
    WarningState& state = Warning();
    LOCK(state.cs_warning);
    state.str = str;
    state.nChanges.fetch_add(1);
    return *this;
}

uint64_t CWarningText::Changes() const
{
    return Warning().nChanges.load();
}

std::string CWarningText::Get() const
{
    WarningState& state = Warning();
    LOCK(state.cs_warning);
    return state.str;
}

void ResetDebugLogForTests()
{
    DebugLogState& state = LogState();
    LOCK(state.mutexOpen);
    LOCK(state.mutexDebugLog);
    if (state.fileout != nullptr)
        (void)GetFileEnv().CloseFile(state.fileout);  // unbuffered: nothing left to lose
    state.fileout = nullptr;
    state.pathLog.clear();
    fReopenLogFile = false;
    state.fAtLineStart = true;
    state.strHeld.clear();
    state.fHoldingText = false;
    state.fSettled = false;
    state.fOpenAttempted = false;
    tl_pCategories.reset();
}
