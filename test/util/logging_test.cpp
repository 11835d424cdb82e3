/*
 * Follows the debug log from text held before the start to files that are trimmed, rotated or
 * failing, and covers category filters, error and exception reports and failed commands besides.
 * Text written before the data directory is settled is kept and comes out ahead of later writes.
 * The outcome depends on settings shared by the whole process, such as fDebugLogging,
 * fStampLogLines, fLogToConsole and fReopenLogFile, which the tests set directly. LoggingFaultTest
 * adds a file layer that fails on demand, to reach the error paths of writing and trimming.
 */
#include "platform/fileenv.h"
#include "support/scratch_home.h"

#include <ctime>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

// The UTC time as strftime writes it, independent of the log's own formatter.
std::string UtcStamp(time_t nTime)
{
    struct tm tmUtc;
    gmtime_r(&nTime, &tmUtc);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tmUtc);
    return buf;
}

}  // namespace

namespace probe {
// Exception reports spell out the qualified type name. A named namespace gives it a fixed spelling
// to compare with.
struct ParseFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
}  // namespace probe

class LoggingTest : public ScratchHomeTest
{
protected:
    // The log outside testnet; the one test on testnet builds its own path, a folder deeper.
    boost::filesystem::path LogPath() const { return DefaultDataDir() / "debug.log"; }
    std::string ReadLog() const { return ReadFile(LogPath()); }
};

TEST_F(LoggingTest, TestnetLogGetsUtcStampsAndEarlyText)
{
    setenv("TZ", "Asia/Tokyo", 1);  // a local-time stamp would be nine hours off
    tzset();
    Parse({"-testnet"});
    SelectNetworkDir();
    // Written before the data directory is settled: held, and no file is created for it.
    EXPECT_EQ(LogFormatted("early %d\n", 1), 8);
    EXPECT_FALSE(boost::filesystem::exists(home / ".local"));
    // Settles the data directory, so that the next write can open the log and put the held text
    // first.
    LoadConfigFile();
    fStampLogLines = true;
    const time_t nBefore = std::time(nullptr);
    // The result counts the text alone: "late line" and its newline make 10, without the 20
    // characters of stamp and blank.
    EXPECT_EQ(LogFormatted("late %s\n", "line"), 10);
    const time_t nAfter = std::time(nullptr);
    // Undone before the ASSERT below, which may leave the test early.
    unsetenv("TZ");
    tzset();

    const boost::filesystem::path pathTestnet = DefaultDataDir() / "testnet";
    EXPECT_FALSE(boost::filesystem::exists(DefaultDataDir() / "debug.log"));
    EXPECT_TRUE(boost::filesystem::exists(DefaultDataDir() / "Pelmora.conf"));
    EXPECT_FALSE(boost::filesystem::exists(pathTestnet / "Pelmora.conf"));
    const std::string strLog = ReadFile(pathTestnet / "debug.log");
    // Written while stamps were off, the early line has none, so it takes up exactly the first 8
    // characters.
    ASSERT_EQ(strLog.compare(0, 8, "early 1\n"), 0) << strLog;
    const std::string strLate = strLog.substr(8);
    bool fMatched = false;
    // The clock may tick during the call, so a stamp of any second from nBefore to nAfter is
    // accepted.
    for (time_t t = nBefore; t <= nAfter; t++)
        fMatched |= strLate == UtcStamp(t) + " late line\n";
    EXPECT_TRUE(fMatched) << strLate;
}

TEST_F(LoggingTest, OneStampPerLineAcrossPieces)
{
    StartUp({});
    fStampLogLines = true;
    OverrideClockTime(1000000000);  // 2001-09-09 01:46:40 UTC
    // A stamp is due at the start of a line, so the second piece continues the first without one.
    // The results are the text lengths, 11 and 10, with the stamp left out.
    EXPECT_EQ(WriteToDebugLog("piece one, "), 11);
    EXPECT_EQ(WriteToDebugLog("piece two\n"), 10);
    WriteToDebugLog("second\n");
    // An empty write at a line start writes the stamp and clears the flag: the next text
    // continues that line without a stamp of its own.
    WriteToDebugLog("");
    WriteToDebugLog("after empty\n");
    fStampLogLines = false;
    WriteToDebugLog("plain\n");
    EXPECT_EQ(ReadLog(),
              "2001-09-09 01:46:40 piece one, piece two\n"
              "2001-09-09 01:46:40 second\n"
              "2001-09-09 01:46:40 after empty\n"
              "plain\n");
}

TEST_F(LoggingTest, EarlyTextKeepsItsStampsAndOrder)
{
    fStampLogLines = true;
    OverrideClockTime(1000000000);
    // Held pieces follow the same line rule as written ones: these two share one stamp, and the
    // line written after the start comes behind them with its own.
    WriteToDebugLog("held ");
    WriteToDebugLog("line\n");
    StartUp({});
    WriteToDebugLog("after\n");
    EXPECT_EQ(ReadLog(), "2001-09-09 01:46:40 held line\n2001-09-09 01:46:40 after\n");
}

TEST_F(LoggingTest, ConsoleModeWritesStdoutAndCreatesNoLog)
{
    // Kept through the start, this line comes out on standard output during the capture below,
    // ahead of the first new one.
    LogFormatted("before settling\n");
    StartUp({"-printtoconsole"});
    fLogToConsole = GetOptionBool("-printtoconsole", false);
    // Stamps are on, yet the expected console text has none.
    fStampLogLines = true;
    ASSERT_TRUE(fLogToConsole);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LogFormatted("hello %s\n", "console"), 14);
    EXPECT_FALSE(ReportError("bad %d", 7));
    const std::string strOut = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOut, "before settling\nhello console\nERROR: bad 7\n");
    // The start did use the data directory, so the log is not absent for want of a folder.
    EXPECT_TRUE(boost::filesystem::exists(DefaultDataDir() / "Pelmora.conf"));
    EXPECT_FALSE(boost::filesystem::exists(LogPath()));
}

TEST_F(LoggingTest, UnopenableLogDropsText)
{
    StartUp({});
    // Opening a folder for writing fails even for root, whom a read-only file would not stop.
    boost::filesystem::create_directory(LogPath());  // a folder where the file should be
    EXPECT_EQ(WriteToDebugLog("lost\n"), 0);
    EXPECT_EQ(ReportError("also lost"), false);
}

TEST_F(LoggingTest, ReportErrorAlwaysWritesAndReturnsFalse)
{
    StartUp({});
    // Debug logging is off here, and the reports below must reach the log all the same.
    ASSERT_FALSE(fDebugLogging);
    EXPECT_FALSE(ReportError("%s failed at %d", "ReadBlock", 42));
    EXPECT_FALSE(ReportError("100% sure"));  // a lone message is not a format
    EXPECT_FALSE(ReportError(std::string("from a string")));
    EXPECT_EQ(ReadLog(), "ERROR: ReadBlock failed at 42\nERROR: 100% sure\nERROR: from a string\n");
}

TEST_F(LoggingTest, CategoryFilter)
{
    // fDebug stands for the master switch; fNet and fDb are the answers expected for those two
    // categories. A bare -debug lets both through, a value lets through the category of exactly
    // that spelling, and with the switch off neither passes whatever the options say.
    struct
    {
        std::vector<std::string> vArgs;
        bool fDebug;
        bool fNet, fDb;
    } const cases[] = {
        {{"-debug"}, true, true, true},
        {{"-debug=net"}, true, true, false},
        {{"-debug=net", "-debug=db"}, true, true, true},
        {{"-debug=NET"}, true, false, false},
        {{"-debug=1"}, true, false, false},
        {{"-debug"}, false, false, false},
        {{"--debug"}, true, false, false},  // the double-dash form never reaches the value list
    };
    for (const auto& c : cases) {
        Parse(c.vArgs);
        fDebugLogging = c.fDebug;
        // Each thread builds its own set at its first categorised call.
        bool fNet = false, fDb = false, fNull = false;
        // A thread keeps the set it first built, so on the test's own thread later cases would be
        // judged by the options of an earlier one. Joining at once makes the results ready to
        // read.
        std::thread([&] {
            fNet = IsLogCategoryEnabled("net");
            fDb = IsLogCategoryEnabled("db");
            fNull = IsLogCategoryEnabled(nullptr);
        }).join();
        EXPECT_EQ(fNet, c.fNet) << c.vArgs[0] << " debug=" << c.fDebug;
        EXPECT_EQ(fDb, c.fDb) << c.vArgs[0] << " debug=" << c.fDebug;
        // A null category passes in all cases, even with debug logging off.
        EXPECT_TRUE(fNull);
    }
}

TEST_F(LoggingTest, ThreadCategorySetIsFixedAtFirstCallWithDebugOn)
{
    Parse({"-debug=net"});
    // A new thread is sure to have no category set yet.
    std::thread([&] {
        EXPECT_FALSE(IsLogCategoryEnabled("net"));  // debug logging still off: no set is built
        fDebugLogging = true;
        EXPECT_TRUE(IsLogCategoryEnabled("net"));
        // New options do not reach a thread whose set is built: it keeps net and does not gain db.
        Parse({"-debug=db"});
        EXPECT_TRUE(IsLogCategoryEnabled("net"));
        EXPECT_FALSE(IsLogCategoryEnabled("db"));
    }).join();
}

TEST_F(LoggingTest, DisabledCategoryIsNeitherFormattedNorWritten)
{
    StartUp({"-debug=net"});
    fDebugLogging = true;
    // Formatting this would throw, so the plain 0 shows that the category is checked first.
    EXPECT_EQ(LogPrintWithCategory("db", "%d %d\n", 1), 0);  // would not fit its arguments
    EXPECT_EQ(LogPrintWithCategory("net", "peer %d\n", 3), 7);
    EXPECT_EQ(LogPrintWithCategory("net", "100%\n"), 5);  // no arguments: written as it stands
    // With its category on, the same misfit is formatted and throws. Nothing of it may reach the
    // log, as the last comparison shows.
    try {
        LogPrintWithCategory("net", "%d %d\n", 1);
        ADD_FAILURE() << "a format without enough arguments was accepted";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("tinyformat: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(ReadLog(), "peer 3\n100%\n");
}

TEST_F(LoggingTest, ExceptionReportTexts)
{
    // The report names the running program by its full path, read here from the link that Linux
    // keeps for the process.
    const std::string strProgram = boost::filesystem::read_symlink("/proc/self/exe").string();
    probe::ParseFailure failure("bad input");
    EXPECT_EQ(DescribeException(&failure, "net"),
              "EXCEPTION: probe::ParseFailure       \nbad input       \n" + strProgram +
                  " in net       \n");
    // With no exception object, a single fixed line takes the place of type and message.
    EXPECT_EQ(DescribeException(nullptr, "ProcessMessages()"),
              "UNKNOWN EXCEPTION       \n" + strProgram + " in ProcessMessages()       \n");
}

TEST_F(LoggingTest, ExceptionReportsGoToLogStderrAndWarning)
{
    StartUp({});
    const std::runtime_error error("disk gone");
    const std::string strText = DescribeException(&error, "loadblk");
    // Log and standard error receive the text inside this frame; the general warning receives it
    // bare.
    const std::string strBlock = "\n\n************************\n" + strText + "\n";

    ::testing::internal::CaptureStderr();
    ReportException(&error, "loadblk");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), strBlock);
    EXPECT_EQ(ReadLog(), strBlock);
    EXPECT_EQ(std::string(strGeneralWarning), strText);

    ::testing::internal::CaptureStderr();
    try {
        try {
            throw probe::ParseFailure("again");
        } catch (const std::exception& e) {
            // Called inside the handler, where the exception is still in flight. The outer handler
            // can match the derived type because the original object travels on; throwing `e`
            // instead would cut it down to std::exception.
            ReportExceptionAndRethrow(&e, "msghand");
        }
    } catch (const probe::ParseFailure& e) {
        EXPECT_STREQ(e.what(), "again");  // the very exception, rethrown unchanged
    }
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("EXCEPTION: probe::ParseFailure"), std::string::npos);
    // The newer report has replaced the one about the disk.
    EXPECT_NE(strGeneralWarning.Get().find(" in msghand"), std::string::npos);
}

TEST_F(LoggingTest, TrimKeepsTheLastBytesOnlyAboveTheLimit)
{
    StartUp({});
    // One size at the limit and one just above: 10,000,000 bytes stay whole, 10,000,001 are cut to
    // the last 200,000.
    struct
    {
        size_t nSize;
        bool fTrimmed;
    } const cases[] = {{10000000, false}, {10000001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSize);
        std::string strContent(c.nSize, '\0');
        // The letters repeat after 23 bytes. The expected tail starts at offset 9,800,001, a
        // multiple of 23, and so with 'a'; a cut one byte off would start with another letter.
        for (size_t i = 0; i < c.nSize; i++)
            strContent[i] = static_cast<char>('a' + i % 23);
        WriteFile(LogPath(), strContent);
        TrimDebugLog();
        const std::string strAfter = ReadLog();
        if (c.fTrimmed) {
            EXPECT_EQ(strAfter.size(), 200000u);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole contents.
            EXPECT_TRUE(strAfter == strContent.substr(c.nSize - 200000));
        } else {
            EXPECT_TRUE(strAfter == strContent);
        }
    }
    boost::filesystem::remove(LogPath());
    TrimDebugLog();  // no log: nothing happens
    EXPECT_FALSE(boost::filesystem::exists(LogPath()));
}

TEST_F(LoggingTest, TrimLeavesTheWorkingDirectoryAloneWithoutADataDirectory)
{
    const boost::filesystem::path pathCwd = boost::filesystem::current_path();
    boost::filesystem::current_path(home);
    // An empty data directory joined with debug.log would leave a relative name, which leads to
    // this very file. It is large enough to be trimmed if that happened.
    const std::string strOther(10000001, 'o');
    WriteFile(home / "debug.log", strOther);
    Parse({"-datadir=" + (home / "missing").string()});
    ASSERT_TRUE(ResolveDataDir(true).empty());
    TrimDebugLog();
    EXPECT_EQ(boost::filesystem::file_size(home / "debug.log"), strOther.size());
    boost::filesystem::current_path(pathCwd);
}

TEST_F(LoggingTest, TrimmedLogKeepsTakingAppends)
{
    StartUp({});
    WriteToDebugLog("opened\n");
    WriteFile(LogPath(), std::string(10000001, 'x'));
    TrimDebugLog();
    // Trimming renames a new file over the log. A line sent to the stream opened earlier would go
    // to the replaced file and be missing below.
    WriteToDebugLog("tail\n");
    EXPECT_EQ(ReadLog(), std::string(200000, 'x') + "tail\n");
}

// For tests in which chosen file operations fail: CScopedFileEnv puts `env` in place, Arm names
// the fault and the file, and Disarm ends it.
class LoggingFaultTest : public LoggingTest
{
protected:
    CFaultyFileEnv env;  // outlives TearDown, which closes the streams it opened
};

TEST_F(LoggingFaultTest, TrimThatCannotCommitLeavesTheLogWholeAndSaysWhy)
{
    StartUp({});
    CScopedFileEnv scope(env);
    EXPECT_EQ(WriteToDebugLog("opened\n"), 7);
    const std::string strBig(10000001, 'x');
    const std::string strTemp = LogPath().string() + ".new";
    // The tail goes to debug.log.new, is flushed, and is then renamed over the log. One case
    // breaks the flush and the other the rename, so in both the log itself has not been replaced
    // yet.
    struct
    {
        FileFault fault;
        std::string strReport;
    } const cases[] = {
        {FileFault::SYNC_ERROR, "cannot flush " + strTemp + ": Input/output error"},
        {FileFault::RENAME_ERROR,
         "cannot rename over " + LogPath().string() + ": Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strReport);
        WriteFile(LogPath(), strBig);
        env.Arm(c.fault, "debug.log");
        TrimDebugLog();
        env.Disarm();
        const std::string strLog = ReadLog();
        // The log may have grown, because the failure is reported in it. Stopping here if it
        // shrank also keeps the substr below from throwing on a position past the end.
        ASSERT_GE(strLog.size(), strBig.size());
        EXPECT_TRUE(strLog.compare(0, strBig.size(), strBig) == 0);
        EXPECT_EQ(strLog.substr(strBig.size()),
                  "ERROR: cannot trim the log: " + c.strReport + "\n");
        EXPECT_FALSE(boost::filesystem::exists(strTemp));
    }
    // Disarmed: the log is trimmed, keeps the owner-only mode, and goes on taking lines.
    const std::string strBefore = ReadLog();
    TrimDebugLog();
    EXPECT_EQ(WriteToDebugLog("tail\n"), 5);
    // The kept tail is the end of the log as it stood, so the report of the last failure is still
    // in it.
    EXPECT_TRUE(ReadLog() == strBefore.substr(strBefore.size() - 200000) + "tail\n");
    EXPECT_EQ(boost::filesystem::status(LogPath()).permissions(),
              boost::filesystem::owner_read | boost::filesystem::owner_write);
}

TEST_F(LoggingFaultTest, FailedWriteCountsNothingAndLaterLinesStillLand)
{
    StartUp({});
    CScopedFileEnv scope(env);
    EXPECT_EQ(WriteToDebugLog("a\n"), 2);
    for (FileFault fault : {FileFault::DISK_FULL, FileFault::WRITE_ERROR}) {
        env.Arm(fault, "debug.log");
        // A failed write returns 0, and its text is not held back for later: the log ends up with
        // the lines before and after it.
        EXPECT_EQ(WriteToDebugLog("lost\n"), 0);
        env.Disarm();
    }
    EXPECT_EQ(WriteToDebugLog("b\n"), 2);
    EXPECT_EQ(ReadLog(), "a\nb\n");
    // One hit for each armed write, so the zeros above do come from the two faults.
    EXPECT_EQ(env.Hits(), 2);
}

TEST_F(LoggingTest, ReopenRequestMovesWritesToTheNewFile)
{
    StartUp({});
    const boost::filesystem::path pathRotated = LogPath().string() + ".1";
    WriteToDebugLog("one\n");
    boost::filesystem::rename(LogPath(), pathRotated);  // what a log rotator does
    WriteToDebugLog("two\n");                           // still the open, renamed file
    // Merely a request: the next write opens the log by its name again and clears the flag.
    fReopenLogFile = true;
    WriteToDebugLog("three\n");
    EXPECT_FALSE(fReopenLogFile);
    WriteToDebugLog("four\n");
    EXPECT_EQ(ReadFile(pathRotated), "one\ntwo\n");
    EXPECT_EQ(ReadLog(), "three\nfour\n");

    // A log that cannot be reopened keeps the file it has.
    boost::filesystem::rename(LogPath(), pathRotated);
    boost::filesystem::create_directory(LogPath());
    fReopenLogFile = true;
    // The folder now at the log's path makes reopening fail, so the write goes on to the file
    // already open and still counts its 5 characters.
    EXPECT_EQ(WriteToDebugLog("five\n"), 5);
    // The second rename replaced the first rotated file, which is why lines one and two are gone.
    EXPECT_EQ(ReadFile(pathRotated), "three\nfour\nfive\n");
}

TEST_F(LoggingTest, RunCommandLogsOnlyFailures)
{
    StartUp({});
    runCommand("true");
    runCommand("exit 3");
    // The successful command leaves no line. The failed one is reported with its exit code 3, not
    // with the raw status from system(), which on Linux would be 768.
    EXPECT_EQ(ReadLog(), "runCommand error: system(exit 3) returned 3\n");
}

TEST_F(LoggingTest, ConcurrentWritersNeverInterleaveALine)
{
    StartUp({});
    fStampLogLines = true;
    constexpr int THREADS = 8, LINES = 300;
    std::vector<std::thread> vThreads;
    for (int t = 0; t < THREADS; t++) {
        // The number is captured by value, since `t` changes while the threads run.
        vThreads.emplace_back([t] {
            for (int i = 0; i < LINES; i++)
                LogFormatted("thread %d line %d of the test\n", t, i);
        });
    }
    for (std::thread& thread : vThreads)
        thread.join();
    std::istringstream stream(ReadLog());
    // One digit is enough for threads 0 to 7; more than ten threads would need a wider pattern.
    const std::regex re(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread (\d) line (\d+) of the test)");
    std::vector<int> vNext(THREADS, 0);
    std::string strLine;
    int nLines = 0;
    while (std::getline(stream, strLine)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(strLine, m, re)) << strLine;
        const int t = std::stoi(m[1]);
        // vNext[t] is the line number due next from thread t, so a lost, repeated or swapped line
        // breaks the count.
        EXPECT_EQ(std::stoi(m[2]), vNext[t]++);  // each thread's lines in its own order
        nLines++;
    }
    EXPECT_EQ(nLines, THREADS * LINES);
}

TEST_F(LoggingTest, GeneralWarningIsSharedSafely)
{
    // The two texts differ in length and letters, so a read that caught a half-finished assignment
    // would match neither.
    std::thread writer([] {
        for (int i = 0; i < 2000; i++)
            strGeneralWarning = i % 2 ? "odd warning" : "even";
    });
    for (int i = 0; i < 2000; i++) {
        const std::string str = strGeneralWarning;
        // Empty is accepted for reads that come before the writer's first assignment.
        EXPECT_TRUE(str.empty() || str == "odd warning" || str == "even") << str;
    }
    writer.join();
    // The last assignment, at i = 1999, leaves "odd warning", and the join guarantees that it has
    // happened.
    EXPECT_FALSE(strGeneralWarning.empty());
}
