/*
 * Resolves the data directory and the files in it under varying options and environments, with
 * `home` as the scratch folder of the running test. Options go through Parse, the network is then
 * chosen by SelectNetworkDir, and paths are asked for last; StartUp takes over where a started
 * node's files are wanted. A folder once resolved is cached, so tests that change -datadir or the
 * working directory call ClearDataDirCache to have it looked up again. The later tests turn to
 * replacing and flushing files, a missing HOME, the autostart folder and the scratch home itself.
 */
#include "support/scratch_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class DataDirTest : public ScratchHomeTest
{
};

TEST_F(DataDirTest, DefaultDirectoriesOnBothNetworks)
{
    // With no network chosen the argument makes no difference: both calls give the base folder.
    Parse({});
    EXPECT_EQ(ResolveDataDir(false), DefaultDataDir());
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir());
    EXPECT_TRUE(boost::filesystem::is_directory(DefaultDataDir()));

    // The calls above have already made the base folder, so the testnet folder can be created
    // inside it. The configuration file stays in the base folder even on testnet.
    Parse({"-testnet"});
    SelectNetworkDir();
    EXPECT_EQ(ResolveDataDir(false), DefaultDataDir());
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir() / "testnet");
    EXPECT_TRUE(boost::filesystem::is_directory(DefaultDataDir() / "testnet"));
    EXPECT_EQ(ResolveConfigFilePath(), DefaultDataDir() / "Pelmora.conf");
}

TEST_F(DataDirTest, NodeFilesAreTheOwnersOnly)
{
    const mode_t nUmask = ::umask(022);  // what would leave them readable by all
    StartUp({"-testnet"});
    // Makes sure debug.log has been opened, and so exists, when its mode is compared below.
    WriteToDebugLog("opened\n");
    ::umask(nUmask);
    struct
    {
        boost::filesystem::path path;
        mode_t nMode;
    } const cases[] = {
        {DefaultDataDir(), 0700},
        {DefaultDataDir() / "testnet", 0700},
        {DefaultDataDir() / "Pelmora.conf", 0600},
        {DefaultDataDir() / "testnet" / "debug.log", 0600},
    };
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        // The mask drops the file type bits: a private folder has st_mode 040700 and compares as
        // 0700.
        EXPECT_EQ(st.st_mode & 0777, c.nMode) << c.path;
    }
    // A file in the way of the network folder is reported as the system's error.
    WriteFile(home / "testnet", "not a folder");
    Parse({"-datadir=" + home.string(), "-testnet"});
    // StartUp has resolved the default folder already; dropping it makes the next lookup take the
    // new -datadir.
    ClearDataDirCache();
    try {
        (void)ResolveDataDir(true);
        // Reached when nothing was thrown. An exception of another type passes the handler below
        // and fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const boost::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code().value(), ENOTDIR);
        EXPECT_EQ(e.path1(), home / "testnet");
    }
}

TEST_F(DataDirTest, AppDataFolderFollowsXdgDataHome)
{
    const boost::filesystem::path pathXdg = home / "xdg" / "data";
    setenv("XDG_DATA_HOME", pathXdg.c_str(), 1);
    EXPECT_EQ(ComputeDefaultDataDir(), pathXdg / "Pelmora");
    EXPECT_TRUE(boost::filesystem::is_directory(pathXdg));  // made with its parents
    // A relative value is passed over, and the result is the ordinary default again.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(ComputeDefaultDataDir(), DefaultDataDir());
}

TEST_F(DataDirTest, TestnetBeforeBaseThrowsThenSucceedsAfterBase)
{
    Parse({"-testnet"});
    SelectNetworkDir();
    // The testnet folder cannot be made while its parent is missing, hence the exception. The base
    // lookup that follows creates the parent, and the same call then succeeds, so the failure was
    // not remembered.
    EXPECT_THROW(ResolveDataDir(true), boost::filesystem::filesystem_error);
    EXPECT_EQ(ResolveDataDir(false), DefaultDataDir());
    EXPECT_EQ(ResolveDataDir(true), DefaultDataDir() / "testnet");
}

TEST_F(DataDirTest, DataDirThatIsNoDirectoryGivesEmptyEveryTime)
{
    const boost::filesystem::path pathFile = home / "afile";
    WriteFile(pathFile, "x");
    // One path is a plain file and the other does not exist; neither can serve as a data
    // directory.
    for (const boost::filesystem::path& path : {pathFile, home / "missing"}) {
        SCOPED_TRACE(path.string());
        Parse({"-datadir=" + path.string()});
        ClearDataDirCache();
        EXPECT_TRUE(ResolveDataDir(false).empty());
        // The second call must not turn the empty answer of the first into a path.
        EXPECT_TRUE(ResolveDataDir(false).empty());
        EXPECT_TRUE(ResolveDataDir(true).empty());
    }
    // The lookup does not create a folder named by -datadir, unlike the default one.
    EXPECT_FALSE(boost::filesystem::exists(home / "missing"));
    // The lookup is retried: once the directory exists it is found.
    boost::filesystem::create_directory(home / "missing");
    // The options still name `missing`, the last path of the loop, and the cache is not cleared
    // here: an empty result does not stick.
    EXPECT_EQ(ResolveDataDir(false), home / "missing");
}

TEST_F(DataDirTest, RelativeDataDirIsMadeAbsoluteOnce)
{
    // Two folders share the name `node`, so the result tells which working directory it was
    // resolved against.
    boost::filesystem::create_directories(home / "work" / "node");
    boost::filesystem::create_directories(home / "node");
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end for later tests.
    const boost::filesystem::path pathCwd = boost::filesystem::current_path();
    boost::filesystem::current_path(home / "work");
    Parse({"-datadir=node"});
    EXPECT_EQ(ResolveDataDir(false), home / "work" / "node");
    boost::filesystem::current_path(home);
    EXPECT_EQ(ResolveDataDir(false), home / "work" / "node");  // cached
    // With the cache dropped, `node` is resolved afresh against the present working directory,
    // which is now home.
    ClearDataDirCache();
    EXPECT_EQ(ResolveDataDir(false), home / "node");
    boost::filesystem::current_path(pathCwd);
}

TEST_F(DataDirTest, MasternodeAndPidPathsCompleteInTheNetworkDirectory)
{
    Parse({"-testnet"});
    SelectNetworkDir();
    // Settles the base folder first, since the testnet folder below it cannot be made without its
    // parent.
    ASSERT_EQ(ResolveDataDir(false), DefaultDataDir());
    EXPECT_EQ(ResolveMasternodeConfigPath(), DefaultDataDir() / "testnet" / "masternode.conf");
    EXPECT_EQ(ResolvePidFilePath(), DefaultDataDir() / "testnet" / "Ruriveze.pid");

    // Absolute values are taken as given, whatever the network.
    Parse({"-testnet", "-mnconf=/etc/mn.conf", "-pid=/run/p.pid"});
    EXPECT_EQ(ResolveMasternodeConfigPath(), boost::filesystem::path("/etc/mn.conf"));
    EXPECT_EQ(ResolvePidFilePath(), boost::filesystem::path("/run/p.pid"));

    // Relative values are joined to the testnet folder, subfolders included: sub/p.pid ends up as
    // testnet/sub/p.pid.
    Parse({"-testnet", "-mnconf=mn.conf", "-pid=sub/p.pid"});
    EXPECT_EQ(ResolveMasternodeConfigPath(), DefaultDataDir() / "testnet" / "mn.conf");
    EXPECT_EQ(ResolvePidFilePath(), DefaultDataDir() / "testnet" / "sub" / "p.pid");
}

TEST_F(DataDirTest, RenameFileOverReplacesTarget)
{
    const boost::filesystem::path pathSource = home / "peers.dat.new";
    const boost::filesystem::path pathTarget = home / "peers.dat";
    WriteFile(pathSource, "new");
    WriteFile(pathTarget, "old contents");
    // The target exists with longer contents, so a leftover of the old text would show in the
    // comparison.
    EXPECT_TRUE(RenameFileOver(pathSource, pathTarget));
    EXPECT_EQ(ReadFile(pathTarget), "new");
    EXPECT_FALSE(boost::filesystem::exists(pathSource));
    // A missing source gives false and must leave the target as it was.
    EXPECT_FALSE(RenameFileOver(home / "absent", pathTarget));
    EXPECT_EQ(ReadFile(pathTarget), "new");
}

TEST_F(DataDirTest, FlushFileToDiskPushesBufferedData)
{
    const boost::filesystem::path path = home / "blk0001.dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // So short a text normally waits in the stream's buffer, where a separate open of the file
    // cannot see it.
    std::fputs("buffered", file);
    EXPECT_TRUE(FlushFileToDisk(file));
    EXPECT_EQ(ReadFile(path), "buffered");  // visible before the stream is closed
    std::fclose(file);
}

TEST_F(DataDirTest, UnsetHomeReportsOnStandardErrorAndUsesRelativeFolder)
{
    unsetenv("HOME");
    const boost::filesystem::path pathCwd = boost::filesystem::current_path();
    // The default folder becomes a relative path without HOME, so working inside the scratch home
    // keeps it from landing elsewhere.
    boost::filesystem::current_path(home);
    ::testing::internal::CaptureStderr();
    StartUp({});
    EXPECT_EQ(ResolveDataDir(false), boost::filesystem::path("Pelmora"));
    // The first write opens the log, which asks for the data directory again: no hang, and the
    // report goes to standard error.
    EXPECT_EQ(LogFormatted("after start\n"), 12);
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("SHGetSpecialFolderPathA() failed, could not obtain requested path.\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(home / "Pelmora" / "Pelmora.conf"), "lang=zh_CN\n");
    EXPECT_EQ(ReadFile(home / "Pelmora" / "debug.log"), "after start\n");
    boost::filesystem::current_path(pathCwd);
}

TEST_F(DataDirTest, StartupFolderIsXdgAutostart)
{
    // The second argument asks for creation: with false the path is merely worked out, with true
    // the folder is made along with its missing parent.
    EXPECT_EQ(GetShellFolderPath(SHELL_FOLDER_STARTUP, false), home / ".config" / "autostart");
    EXPECT_FALSE(boost::filesystem::exists(home / ".config"));
    const boost::filesystem::path pathXdg = home / "cfg";
    setenv("XDG_CONFIG_HOME", pathXdg.c_str(), 1);
    EXPECT_EQ(GetShellFolderPath(SHELL_FOLDER_STARTUP, true), pathXdg / "autostart");
    EXPECT_TRUE(boost::filesystem::is_directory(pathXdg / "autostart"));
}

// A death test in the threadsafe style sets the test up again in a new copy of the program, which
// dies without its tear-down: the copy's scratch home lies inside this test's, so this test's
// tear-down removes it.
TEST_F(DataDirTest, ADeathTestsCopyMakesItsHomeInsideTheStartingTests)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the copy at once, skipping its tear-down, so its scratch home is still there to
    // be counted below.
    EXPECT_EXIT(std::_Exit(boost::filesystem::is_directory(home) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    std::vector<std::string> vInside;
    for (const boost::filesystem::directory_entry& entry :
         boost::filesystem::directory_iterator(home)) {
        const std::string strName = entry.path().filename().string();
        // Searching backwards from position 0 can match there and nowhere else, which makes this a
        // test for the prefix.
        if (strName.rfind("pelmora-test-", 0) == 0)
            vInside.push_back(strName);
    }
    EXPECT_EQ(vInside.size(), 1u);
}
