/*
 * Checks the platform helpers for folders, file renaming and flushing, and process information
 * against the real system. The fixture redirects HOME to a temporary folder and clears the XDG
 * variables, so folder lookups start from a known state and create nothing in the user's own home.
 * The process tests need no such setup and run without the fixture.
 */
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

class PlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("pelmora-platform-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        setenv("HOME", dir.c_str(), 1);
        // An XDG variable inherited from the caller would take precedence over HOME and lead the
        // lookups out of the temporary folder.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { boost::filesystem::remove_all(dir); }

    boost::filesystem::path dir;
};

}  // namespace

TEST_F(PlatformTest, AppDataFolderIsCreatedPrivatelyWithParents)
{
    EXPECT_EQ(GetAppDataFolder(false), dir / ".local" / "share");
    // With false the path is only worked out; with true the missing parents are created too, as
    // the next call shows.
    EXPECT_FALSE(boost::filesystem::exists(dir / ".local"));
    EXPECT_EQ(GetAppDataFolder(true), dir / ".local" / "share");
    struct stat st;
    ASSERT_EQ(::stat((dir / ".local" / "share").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlatformTest, FoldersNeedHomeUnlessXdgIsAbsolute)
{
    unsetenv("HOME");
    EXPECT_TRUE(GetAppDataFolder(true).empty());
    EXPECT_TRUE(GetAutostartFolder(true).empty());
    // An empty HOME counts as no HOME, not as a path relative to the current folder.
    setenv("HOME", "", 1);
    EXPECT_TRUE(GetAppDataFolder(false).empty());
    setenv("XDG_DATA_HOME", (dir / "d").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "c").c_str(), 1);
    EXPECT_EQ(GetAppDataFolder(true), dir / "d");
    EXPECT_EQ(GetAutostartFolder(true), dir / "c" / "autostart");
    EXPECT_TRUE(boost::filesystem::is_directory(dir / "c" / "autostart"));
}

TEST_F(PlatformTest, FolderThatCannotBeMadeIsEmpty)
{
    const boost::filesystem::path pathFile = dir / "file";
    {
        // The temporary stream closes at the end of the statement, so the file exists before it is
        // used as a parent folder.
        boost::filesystem::ofstream(pathFile) << "x";
    }
    setenv("XDG_DATA_HOME", (pathFile / "sub").c_str(), 1);
    // A regular file can't contain "sub", so creation fails and the empty path reports it. The
    // call with false creates nothing and still returns the path.
    EXPECT_TRUE(GetAppDataFolder(true).empty());
    EXPECT_EQ(GetAppDataFolder(false), pathFile / "sub");
}

TEST_F(PlatformTest, RenameOverReplacesAndReportsFailure)
{
    const boost::filesystem::path a = dir / "a", b = dir / "b";
    {
        boost::filesystem::ofstream(a) << "A";
    }
    {
        boost::filesystem::ofstream(b) << "B";
    }
    EXPECT_TRUE(RenameOver(a.c_str(), b.c_str()));
    EXPECT_FALSE(boost::filesystem::exists(a));
    EXPECT_EQ(boost::filesystem::file_size(b), 1u);
    // The first rename consumed a, so the same call now has no source and must return false.
    EXPECT_FALSE(RenameOver(a.c_str(), b.c_str()));
}

TEST_F(PlatformTest, FlushToDisk)
{
    FILE* file = std::fopen((dir / "f").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    EXPECT_TRUE(FlushToDisk(file));
    // Measured while the stream is still open: the three bytes are in the file only because
    // FlushToDisk emptied the stdio buffer first.
    EXPECT_EQ(boost::filesystem::file_size(dir / "f"), 3u);
    std::fclose(file);
    EXPECT_FALSE(FlushToDisk(nullptr));
}

TEST(PlatformProcess, ExecutablePathIsThisTestProgram)
{
    const std::string strPath = GetExecutablePath();
    ASSERT_FALSE(strPath.empty());
    EXPECT_EQ(strPath[0], '/');
    // Tied to the name of the built program: renaming the test executable breaks this line.
    EXPECT_EQ(boost::filesystem::path(strPath).filename(), "test_platform");
    EXPECT_TRUE(boost::filesystem::equivalent(strPath, "/proc/self/exe"));
}

TEST(PlatformProcess, ShellCommandStatusIsDecoded)
{
    struct
    {
        const char* pszCommand;
        // The shell's own convention: an exit code as it is, 128 plus the number for a death by
        // signal (SIGTERM, 15, gives 143), and 127 for a command not found. A pipeline reports its
        // last command, so the grep without a match gives 1.
        int nExpected;
    } const cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + 15},
        {"echo a | grep -q b", 1},
        {"/nonexistent/program 2>/dev/null", 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunShellCommand(c.pszCommand), c.nExpected) << c.pszCommand;
    }
}
