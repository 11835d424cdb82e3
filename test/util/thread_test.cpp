/*
 * Runs the two thread wrappers through a normal return, an interruption and an escaping exception,
 * and checks what each leaves in the debug log. Each test compares the whole log, so an extra line
 * fails it too. Where a wrapper runs on a second thread, that thread is joined before the log is
 * read.
 */
#include "support/scratch_home.h"

#include "util/thread.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <stdexcept>

class ThreadRunnerTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        // The override replaces the base's SetUp, so it has to be called explicitly.
        ScratchHomeTest::SetUp();
        StartUp({});
    }
    std::string ReadLog() const { return ReadFile(DefaultDataDir() / "debug.log"); }
};

TEST_F(ThreadRunnerTest, TracedThreadLogsStartAndExit)
{
    int nCalls = 0;
    RunTracedThread("addcon", [&] { nCalls++; });
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(ReadLog(), "addcon thread start\naddcon thread exit\n");
}

TEST_F(ThreadRunnerTest, InterruptedTracedThreadLogsInterrupt)
{
    std::atomic<bool> fStarted{false};
    boost::thread thread([&] {
        RunTracedThread("net", [&] {
            fStarted = true;
            SleepMilliseconds(60000);
        });
    });
    // Interrupts only once the callback has been entered. Boost keeps the request pending until an
    // interruption point, so it need not arrive during the sleep.
    while (!fStarted)
        boost::this_thread::yield();
    thread.interrupt();
    thread.join();
    EXPECT_EQ(ReadLog(), "net thread start\nnet thread interrupt\n");
    EXPECT_TRUE(strGeneralWarning.empty());  // no exception report
}

TEST_F(ThreadRunnerTest, InterruptedRepeatingThreadLogsStop)
{
    std::atomic<int> nCalls{0};
    boost::thread thread([&] {
        RunRepeatingThread(
            "dumpaddr", [&] { nCalls++; }, 1);
    });
    // Waiting for a third call proves that the function is repeated before the interrupt ends it.
    while (nCalls < 3)
        boost::this_thread::yield();
    thread.interrupt();
    thread.join();
    EXPECT_EQ(ReadLog(), "dumpaddr thread start\ndumpaddr thread stop\n");
    EXPECT_TRUE(strGeneralWarning.empty());
}

TEST_F(ThreadRunnerTest, EscapingExceptionsAreReportedAndRethrown)
{
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(RunTracedThread("opencon", [] { throw std::runtime_error("no sockets"); }),
                 std::runtime_error);
    int nCalls = 0;
    EXPECT_THROW(RunRepeatingThread(
                     "msghand",
                     [&] {
                         // Calls one to three return and the fourth throws. An int is no
                         // std::exception, so the report has no type or message to show.
                         if (++nCalls == 4)
                             throw 42;
                     },
                     0),
                 int);
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(nCalls, 4);

    const std::string strProgram = boost::filesystem::read_symlink("/proc/self/exe").string();
    const std::string strFirst = "EXCEPTION: std::runtime_error       \nno sockets       \n" +
                                 strProgram + " in opencon       \n";
    const std::string strSecond =
        "UNKNOWN EXCEPTION       \n" + strProgram + " in msghand       \n";
    const std::string strStars = "\n\n************************\n";
    // Neither wrapper logs an exit or stop line after an exception.
    EXPECT_EQ(ReadLog(), "opencon thread start\n" + strStars + strFirst + "\n" +
                             "msghand thread start\n" + strStars + strSecond + "\n");
    EXPECT_EQ(strErr, strStars + strFirst + "\n" + strStars + strSecond + "\n");
    // Only the later report remains as the warning.
    EXPECT_EQ(strGeneralWarning.Get(), strSecond);
}
