// The pieces of start-up and shutdown that run inside one process: the help text against its
// golden file, the console handlers, the data directory's lock, the wallet backups, and the
// shutdown of a process that never held the lock.
#include "chain/blockindex.h"
#include "node/consolehandlers.h"
#include "node/helptext.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "node/shutdown.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Gives each test a scratch home directory and clears the process-wide start-up state on both
// sides of it, so neither the directory lock nor a shutdown request leaks from one test into
// another.
class StartupTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        ResetStartupStateForTests();
    }
    // Undoes SetUp() in reverse: the start-up state goes first, including a lock held on a file
    // inside the home directory, and the base class's set-up goes last.
    void TearDown() override
    {
        ResetStartupStateForTests();
        ResetShutdownRequestForTests();
        ScratchHomeTest::TearDown();
    }
    // Parses the options with the scratch home as data directory, then settles the log location,
    // which has to follow the parsing. Tests that read Log() call this first.
    void Start(std::vector<std::string> vArgs)
    {
        vArgs.push_back("-datadir=" + home.string());
        Parse(vArgs);
        SettleDebugLogLocation();
    }
    std::string Log() const { return ReadFile(home / "debug.log"); }
};

// The golden file holds the option list as published, padded by hand to each group's width.
TEST_F(StartupTest, HelpTextMatchesTheGoldenFile)
{
    const std::string strGolden =
        ReadFile(fs::path(PELMORA_TEST_DATA_DIR) / "node_help_golden.txt");
    ASSERT_FALSE(strGolden.empty());
    const std::string strHelp = BuildOptionsHelpText();
    EXPECT_EQ(strHelp, strGolden);
    // These fragments are checked on their own too, so a golden file regenerated from wrong output
    // would still fail. In the first two, a single space separates the option from its
    // description.
    for (const char* psz :
         {"  -createwalletbackups=<n> Number", "  -anonymizepelmoraamount=<n> Keep",
          "(default: 20000)", "(default: 20001)", ", qt.\n"})
        EXPECT_NE(strHelp.find(psz), std::string::npos) << psz;
}

TEST_F(StartupTest, HelpTextShowsTheLockDepthSettingOfTheMoment)
{
    const int32_t nSaved = nSwiftlockDepth;
    // A value set at run time must appear in the text, which shows that the help is built from the
    // variable on each call. The old value is restored before the check.
    nSwiftlockDepth = 42;
    const std::string strHelp = BuildOptionsHelpText();
    nSwiftlockDepth = nSaved;
    EXPECT_NE(strHelp.find("(0-9999, default: 42)\n"), std::string::npos);
}

// Translates one description and returns every other text unchanged. It matches the string with
// "%u" still in it, so translation has to happen before the number is filled in.
std::string TranslatePortLine(const char* psz)
{
    return std::string(psz) == "Listen for connections on <port> (default: %u)"
               ? std::string("Ecouter sur <port> (defaut : %u)")
               : std::string(psz);
}

TEST_F(StartupTest, HelpTextDescriptionsPassThroughTranslation)
{
    // The signal hub is shared by the whole process, so the slot is disconnected as soon as the
    // text is built.
    auto connection = uiSignals.TranslateText.connect(&TranslatePortLine);
    const std::string strHelp = BuildOptionsHelpText();
    connection.disconnect();
    // The default 20000 lands in the translated sentence, while the option name and its padding
    // stay untranslated.
    EXPECT_NE(strHelp.find("  -port=<port>           Ecouter sur <port> (defaut : 20000)\n"),
              std::string::npos);
}

// The style is compared as a whole value, not by its bits: StyleError alone forces the caption
// "Error", but StyleError | 0x800 is a different value and keeps the caller's "Mine".
TEST_F(StartupTest, ConsoleMessageBoxCaptionComesFromTheExactStyle)
{
    struct Case
    {
        uint32_t nStyle;
        std::string strCaption;
        std::string strLine;
    };
    const std::vector<Case> cases = {
        {MessageBoxStyle::StyleError, "", "Error: the message\n"},
        {MessageBoxStyle::StyleWarning, "ignored", "Warning: the message\n"},
        {MessageBoxStyle::StyleInformation, "", "Information: the message\n"},
        // Extra flags: the caller's caption stays, even an empty one.
        {MessageBoxStyle::StyleError | 0x800, "Mine", "Mine: the message\n"},
        {MessageBoxStyle::IconError, "", ": the message\n"},
    };
    Start({});
    for (const Case& c : cases) {
        // Googletest allows one stderr capture at a time, so each case starts its own and collects
        // it before the next begins.
        testing::internal::CaptureStderr();
        ConsoleMessageBox("the message", c.strCaption, c.nStyle);
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(strErr, c.strLine);
        // The log is searched, not compared, because it also holds the lines of earlier cases.
        EXPECT_NE(Log().find(c.strLine), std::string::npos) << c.strLine;
    }
}

TEST_F(StartupTest, ConsoleHandlersAnswerTheHubOnceConnected)
{
    Start({});
    ConnectConsoleHandlers();
    // The console handler agrees without a prompt, even to a fee this large.
    EXPECT_TRUE(uiSignals.AskFee(999999999, "fee"));
    uiSignals.NotifyInitMessage("Loading wallet...");
    testing::internal::CaptureStderr();
    // Takes the route through the hub's message box signal to ConsoleMessageBox, which prints the
    // "Error: " caption.
    ShowStartupError("it broke");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: it broke\n");
    // The handlers are disconnected by function, as ConnectConsoleHandlers() is called here
    // without getting connection objects back. Left connected, they would answer the signals of
    // later tests.
    uiSignals.NotifyMessageBox.disconnect(ConsoleMessageBox);
    uiSignals.AskFee.disconnect(ConsoleAskFee);
    uiSignals.NotifyInitMessage.disconnect(ConsoleInitMessage);
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("init message: Loading wallet...\n"), std::string::npos);
    EXPECT_NE(strLog.find("Error: it broke\n"), std::string::npos);
}

// flock(1) from another process tells whether the lock is held, whatever descriptors this
// process opens and closes on the file meanwhile (an fcntl lock would vanish with the first close).
TEST_F(StartupTest, DataDirectoryLockHoldsAgainstOtherProcessesForTheProcessLife)
{
    const fs::path pathLock = home / ".lock";
    // With -n flock gives up at once instead of waiting, and -E 7 sets the exit status for a
    // conflict. If it gets the lock it runs "true", so the command succeeds exactly when the lock
    // was free.
    const std::string strProbe = "flock -n -E 7 '" + pathLock.string() + "' true";
    bool ok = false;
    EXPECT_FALSE(HoldsDataDirectoryLock());
    ASSERT_TRUE(LockDataDirectory(home));
    EXPECT_TRUE(HoldsDataDirectoryLock());
    EXPECT_TRUE(fs::exists(pathLock));
    // The mask 077 picks the permission bits of group and others: mode 0600 gives 0, whereas 0644
    // would give 044.
    EXPECT_EQ(fs::status(pathLock).permissions() & 077, 0);
    {
        // The inner block closes this second descriptor before the probe runs, which is the event
        // the lock has to survive.
        std::ofstream other(pathLock.string(), std::ios::app);
    }
    testtools::RunCommand(strProbe, ok);
    EXPECT_FALSE(ok) << "another process took the lock";
    // Asking again in the same process is no conflict.
    EXPECT_TRUE(LockDataDirectory(home));
    // Releases the lock within the running process. The probe succeeding now also shows that its
    // earlier failure came from the lock and not from a flock command that cannot run.
    ResetStartupStateForTests();
    testtools::RunCommand(strProbe, ok);
    EXPECT_TRUE(ok) << "released lock still held";
}

TEST_F(StartupTest, LockHeldByAnotherProcessIsRefusedWithTheMessage)
{
    const fs::path pathLock = home / ".lock";
    std::vector<std::string> vBoxes;
    auto connection = uiSignals.NotifyMessageBox.connect(
        [&](const std::string& s, const std::string&, uint32_t) { vBoxes.push_back(s); });
    // A child process takes the lock, says so through the pipe and waits to be killed.
    int fds[2];
    // The pipe has to exist before the fork so that both processes share it.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child keeps to plain system calls and leaves through _exit, so none of the parent's
        // exit handlers or test code run a second time in the copy.
        const int fd = open(pathLock.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        (void)!write(fds[1], "L", 1);
        while (true)
            pause();
    }
    // The parent must close its copy of the write end. Otherwise a child that exits without
    // writing would never produce end of file, and the read below would block forever.
    close(fds[1]);
    char c = 0;
    const bool fHeld = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    // The lock is tried only once the child has confirmed that it holds it; without the
    // confirmation a success would prove nothing.
    const bool fLocked = fHeld && LockDataDirectory(home);
    // The child is killed and reaped before the first ASSERT, because a failing ASSERT returns
    // from the test and would leave the child paused for good.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    connection.disconnect();
    ASSERT_TRUE(fHeld);
    EXPECT_FALSE(fLocked);
    EXPECT_FALSE(HoldsDataDirectoryLock());
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0], "Cannot obtain a lock on data directory " + home.string() +
                             ". Pelmora is probably already running.");
}

// Shutdown in a process that never held the lock writes and deletes none of the files of the
// instance that holds it.
TEST_F(StartupTest, ShutdownWithoutTheLockLeavesTheDirectoryAlone)
{
    Start({});
    // Stands for the file of the instance that holds the lock; Shutdown() must not remove it.
    WriteFile(home / "Ruriveze.pid", "123\n");
    EXPECT_FALSE(ShutdownRequested());
    Shutdown();
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(fs::exists(home / "Ruriveze.pid"));
    // Neither file existed before the call, so finding one would mean that Shutdown() had written
    // into a directory it does not own.
    EXPECT_FALSE(fs::exists(home / "peers.dat"));
    EXPECT_FALSE(fs::exists(home / "banlist.dat"));
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("Shutdown : In progress...\n"), std::string::npos);
    EXPECT_NE(strLog.find("Shutdown : done\n"), std::string::npos);
}

// Two threads at once: the second returns while the first is still inside the sequence, which
// runs to its end once. The first is held inside by cs_main, which the sequence takes after its
// try-lock; the memory pool's update count tells that it got past the try-lock.
TEST_F(StartupTest, ConcurrentShutdownReturnsAtOnceAndTheSequenceRunsOnce)
{
    Start({});
    // Baseline for two questions: whether the first call got inside, and at the end, whether the
    // sequence ran exactly once.
    const uint32_t nUpdatesBefore = mempool.GetUpdateCount();
    // Declared outside the locked block because the join must wait until cs_main is released;
    // joining inside would deadlock with a thread that is waiting for that lock.
    std::thread first;
    std::string strLogWhileHeld;
    {
        LOCK(cs_main);
        first = std::thread([] { Shutdown(); });
        const int64_t nDeadline = GetTimeMilliseconds() + 30000;
        // Polls every 5 ms for at most 30 seconds, so a sequence that never starts ends in a
        // failure, not in a hang.
        while (mempool.GetUpdateCount() == nUpdatesBefore && GetTimeMilliseconds() < nDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(mempool.GetUpdateCount(), nUpdatesBefore) << "the first call never got in";
        // Runs on the thread that holds cs_main. If this call waited for the first one, neither
        // could finish, so getting past this line is part of the test.
        Shutdown();
        strLogWhileHeld = Log();
    }
    first.join();
    // Counts the occurrences of a line by restarting the search one character after each hit.
    auto count = [](const std::string& strLog, const std::string& strLine) {
        size_t n = 0;
        for (size_t nPos = strLog.find(strLine); nPos != std::string::npos;
             nPos = strLog.find(strLine, nPos + 1))
            n++;
        return n;
    };
    // Both calls log the opening line, the second one before it turns back, while "done" is still
    // absent because the first call is held by cs_main.
    EXPECT_EQ(count(strLogWhileHeld, "Shutdown : In progress...\n"), 2u);
    EXPECT_EQ(count(strLogWhileHeld, "Shutdown : done\n"), 0u) << "the second call waited";
    EXPECT_EQ(mempool.GetUpdateCount(), nUpdatesBefore + 1) << "the sequence ran twice";
    EXPECT_EQ(count(Log(), "Shutdown : done\n"), 1u);
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(StartupTest, TerminateAndReopenRequestsOnlySetFlags)
{
    EXPECT_FALSE(ShutdownRequested());
    OnTerminateRequest();
    EXPECT_TRUE(ShutdownRequested());
    // The flag is process-wide and may be set already, so it is cleared before the request and
    // again after the check.
    fReopenLogFile = false;
    OnLogReopenRequest();
    EXPECT_TRUE(fReopenLogFile.load());
    fReopenLogFile = false;
}

// Backups: the copy, then only the newest "-createwalletbackups" automatic copies kept.
TEST_F(StartupTest, WalletBackupsKeepTheNewestCopies)
{
    struct Case
    {
        std::string strCount;
        int nKept;  // automatic copies left, the new one included
        bool fCopyMade;
    };
    // Each case starts with five old copies. "0" and "-1" make no copy and delete nothing, so 5
    // stay; "3" makes a sixth and prunes to 3; "20" makes a sixth, and 6 is under the limit.
    const std::vector<Case> cases = {
        {"0", 5, false}, {"3", 3, true}, {"-1", 5, false}, {"20", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strCount);
        // The cases share one home directory, so the copies left by the previous case must go or
        // the counts would be off.
        fs::remove_all(home / "backups");
        Start({"-createwalletbackups=" + c.strCount});
        OverrideClockTime(1700000000);  // 2023-11-14 22:13 UTC
        WriteFile(home / "wallet.dat", "wallet bytes");
        fs::create_directories(home / "backups");
        for (int i = 0; i < 5; i++) {
            // The old copies are one minute apart, starting at 2020-09-13 12:26:40 UTC.
            const fs::path p = home / "backups" /
                               FormatTimestamp("wallet.dat.%Y-%m-%d-%H.%M", 1600000000 + i * 60);
            WriteFile(p, "old");
            // The modification time is set to match the name. Files written in this loop would
            // otherwise all carry the present time, and age by name and age by file time would
            // disagree.
            fs::last_write_time(p, 1600000000 + i * 60);
        }
        // Has the wallet's name as prefix but no timestamp after it, so pruning must neither
        // delete it nor count it among the automatic copies.
        WriteFile(home / "backups" / "wallet.dat.mine", "the user's own file");
        BackupWalletFile(home, "wallet.dat");
        // The overridden clock stands at 22:13:20; the name keeps minutes and drops the seconds.
        const fs::path pathNew = home / "backups" / "wallet.dat.2023-11-14-22.13";
        EXPECT_EQ(fs::exists(pathNew), c.fCopyMade);
        if (c.fCopyMade) {
            EXPECT_EQ(ReadFile(pathNew), "wallet bytes");
            EXPECT_EQ(fs::status(pathNew).permissions() & 077, 0);
        }
        int nAutomatic = 0;
        // The comparison adds 1 for every entry except the user's own file.
        for (fs::directory_iterator it(home / "backups"), end; it != end; ++it)
            nAutomatic += it->path().filename() != "wallet.dat.mine";
        EXPECT_EQ(nAutomatic, c.nKept);
        EXPECT_TRUE(fs::exists(home / "backups" / "wallet.dat.mine"));
        // With three kept, the new copy and the old ones with i = 4 and i = 3 survive, so i = 2 is
        // the newest that must be gone.
        if (c.nKept == 3) {  // the oldest went first
            EXPECT_TRUE(
                fs::exists(home / "backups" /
                           FormatTimestamp("wallet.dat.%Y-%m-%d-%H.%M", 1600000000 + 4 * 60)));
            EXPECT_FALSE(
                fs::exists(home / "backups" /
                           FormatTimestamp("wallet.dat.%Y-%m-%d-%H.%M", 1600000000 + 2 * 60)));
        }
        ResetState();
    }
}

TEST_F(StartupTest, BackupOfTheSameMinuteFailsAndStartUpGoesOn)
{
    Start({});
    OverrideClockTime(1700000000);
    WriteFile(home / "wallet.dat", "new");
    fs::create_directories(home / "backups");
    // Occupies the very name that the overridden clock gives the next backup.
    WriteFile(home / "backups" / "wallet.dat.2023-11-14-22.13", "earlier this minute");
    BackupWalletFile(home, "wallet.dat");
    // The existing copy keeps its content: the name clash is logged as a failed backup, and
    // BackupWalletFile() returns normally so start-up can continue.
    EXPECT_EQ(ReadFile(home / "backups" / "wallet.dat.2023-11-14-22.13"), "earlier this minute");
    EXPECT_NE(Log().find("Failed to create backup "), std::string::npos);
}

}  // namespace
