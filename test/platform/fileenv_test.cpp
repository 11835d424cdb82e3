/*
 * Drives whole-file replacement and the file environment beneath it, using real files in a
 * temporary folder. A typical test installs a fault-injecting environment through CScopedFileEnv,
 * arms one fault, calls ReplaceFileContents, then checks the target's bytes, the error text and
 * the other names in the folder. Arming has no effect on code that reaches files through
 * GetFileEnv until the scope object is in place, so the scope comes first. The last two tests need
 * no fixture: one checks that nested scopes restore the previous environment, the other which open
 * modes are accepted and which errno each failure leaves.
 */
#include "platform/fileenv.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace {

// Gives each test its own uniquely named folder, so a leftover file from one test can't be taken
// for the result of another.
class FileReplaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("pelmora-fileenv-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        target = (dir / "peers.dat").string();
    }
    void TearDown() override { boost::filesystem::remove_all(dir); }

    // Read and Write go through standard streams rather than GetFileEnv, so an armed fault can't
    // disturb the test's own setup or checks.
    static std::string Read(const std::string& strPath)
    {
        std::ifstream stream(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& strPath, const std::string& str)
    {
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << str;
    }
    static mode_t ModeOf(const std::string& strPath)
    {
        struct stat st;
        EXPECT_EQ(::stat(strPath.c_str(), &st), 0) << strPath;
        // The mask drops the file type bits and keeps the nine permission bits, which makes the
        // result comparable with a literal such as 0600.
        return st.st_mode & 0777;
    }
    // Every entry in the folder but the target: what a replacement may have left behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> v;
        for (const auto& entry : boost::filesystem::directory_iterator(dir)) {
            // The iterator yields dir joined with the entry name, the same way target was built,
            // so comparing the strings is enough to skip the target.
            if (entry.path().string() != target)
                v.push_back(entry.path().filename().string());
        }
        return v;
    }

    boost::filesystem::path dir;
    std::string target;
    // Belongs to the fixture, so it outlives any CScopedFileEnv declared in a test body. Tests
    // that never install it run on the default environment.
    CFaultyFileEnv env;
};

}  // namespace

TEST_F(FileReplaceTest, ReplacesWithTheModeGivenAndLeavesNothingBehind)
{
    // A fixed umask makes the expected modes independent of the calling shell. 022 clears only
    // group and other write bits, so 0600 and 0644 both pass through unchanged.
    const mode_t nUmask = ::umask(022);
    struct
    {
        bool fOldExists;
        bool fStaleTemp;  // a temporary file a crash left behind
        mode_t nMode;
    } const cases[] = {{false, false, 0600}, {true, false, 0644}, {true, true, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fOldExists << c.fStaleTemp << std::oct << c.nMode);
        boost::filesystem::remove(target);
        if (c.fOldExists)
            Write(target, "old contents, longer than the new");
        if (c.fStaleTemp) {
            // The stale file takes the name target + ".new" and is then opened up to 0666 by
            // chmod, which ignores the umask. The case asks for 0600, so neither the old bytes nor
            // the old mode may carry over to the result.
            Write(target + ".new", "stale");
            ::chmod((target + ".new").c_str(), 0666);
        }
        std::string strError;
        // The length 8 is needed because of the embedded zero byte: 3 + 1 + 4 characters. Built
        // from the literal alone, the string would stop after "new".
        ASSERT_TRUE(ReplaceFileContents(target, std::string("new\0data", 8), c.nMode, strError))
            << strError;
        EXPECT_EQ(strError, "");
        EXPECT_EQ(Read(target), std::string("new\0data", 8));
        EXPECT_EQ(ModeOf(target), c.nMode);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    ::umask(nUmask);
}

TEST_F(FileReplaceTest, FailingStepLeavesTheOldFileWholeAndSaysWhy)
{
    const std::string strOld(100000, 'o');  // larger than a stream buffer: writes happen early
    // Old and new differ in both letter and length, so a partly overwritten or truncated target
    // can't pass for the old one.
    const std::string strNew(150000, 'n');
    struct
    {
        FileFault fault;
        // Text the error must begin with. The three write faults require only "cannot ", which
        // leaves open the step that reports them; sync and rename name their step.
        const char* pszStep;
        const char* pszReason;
    } const cases[] = {
        {FileFault::WRITE_ERROR, "cannot ", "Input/output error"},
        {FileFault::SHORT_WRITE, "cannot ", ""},
        {FileFault::DISK_FULL, "cannot ", "No space left on device"},
        {FileFault::SYNC_ERROR, "cannot flush ", "Input/output error"},
        {FileFault::RENAME_ERROR, "cannot rename over ", "Input/output error"},
    };
    CScopedFileEnv scope(env);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        Write(target, strOld);
        env.Arm(c.fault);
        // Taken after Arm, so the later comparison counts only hits from this replacement and
        // holds even if arming resets the counter.
        const int nHitsBefore = env.Hits();
        std::string strError;
        EXPECT_FALSE(ReplaceFileContents(target, strNew, 0600, strError));
        env.Disarm();
        EXPECT_GT(env.Hits(), nHitsBefore);  // the fault did strike
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, 100000
        // characters or more, on failure.
        EXPECT_TRUE(Read(target) == strOld);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(strError.rfind(c.pszStep, 0), 0u) << strError;
        EXPECT_NE(strError.find(c.pszReason), std::string::npos) << strError;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    // Disarmed, the same environment replaces the file.
    std::string strError;
    EXPECT_TRUE(ReplaceFileContents(target, strNew, 0600, strError)) << strError;
    EXPECT_TRUE(Read(target) == strNew);
}

TEST_F(FileReplaceTest, FailingFolderSyncIsReportedWithTheNewFileInPlace)
{
    CScopedFileEnv scope(env);
    Write(target, "old");
    env.Arm(FileFault::FOLDER_SYNC_ERROR, dir.string());
    std::string strError;
    // False does not always mean that the old file is still there: the folder sync comes after the
    // rename, so the new contents are already visible under the target's name.
    EXPECT_FALSE(ReplaceFileContents(target, "new", 0600, strError));
    EXPECT_EQ(strError, "cannot flush folder " + dir.string() + ": Input/output error");
    EXPECT_EQ(Read(target), "new");
}

TEST_F(FileReplaceTest, WriterThatGivesUpLeavesTheOldFile)
{
    Write(target, "old");
    std::string strError;
    EXPECT_FALSE(ReplaceFile(
        target, 0600,
        [](FILE* file) {
            // Some bytes have been handed to the stream before the callback refuses, so the
            // replacement has a started temporary file to discard.
            std::fputs("partial", file);
            return false;
        },
        strError));
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(strError.empty());

    // A folder that does not exist: nothing to create the temporary file in.
    EXPECT_FALSE(ReplaceFileContents((dir / "absent" / "f").string(), "x", 0600, strError));
    EXPECT_EQ(strError.rfind("cannot create ", 0), 0u) << strError;
}

TEST_F(FileReplaceTest, FaultsStrikeOnlyMatchingPathsAndStreamsStayUsable)
{
    CScopedFileEnv scope(env);
    // The second argument limits the fault to matching paths: "blk0001.dat" below is hit, "other"
    // is not.
    env.Arm(FileFault::DISK_FULL, "blk");
    const std::string strOther = (dir / "other").string();
    FILE* file = GetFileEnv().OpenFile(strOther.c_str(), "w+b", 0600);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite("abcdef", 1, 6, file), 6u);
    EXPECT_TRUE(GetFileEnv().SyncFile(file));
    EXPECT_EQ(ModeOf(strOther), 0600u);
    // The stream reads and seeks like a plain one.
    ASSERT_EQ(std::fseek(file, 2, SEEK_SET), 0);
    // Four zeroed bytes for a three-byte read leave a terminator for std::string(buf). Reading
    // from offset 2 of "abcdef" gives "cde".
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, file), 3u);
    EXPECT_EQ(std::string(buf), "cde");
    EXPECT_TRUE(GetFileEnv().CloseFile(file));
    EXPECT_EQ(env.Hits(), 0);

    const std::string strBlock = (dir / "blk0001.dat").string();
    file = GetFileEnv().OpenFile(strBlock.c_str(), "ab", 0600);
    ASSERT_NE(file, nullptr);
    // Unbuffered, so fwrite meets the fault at once. With a buffer the three bytes would be
    // accepted and the error would surface only at a flush or close. setvbuf has to come before
    // any other operation on the stream.
    std::setvbuf(file, nullptr, _IONBF, 0);
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 0u);
    EXPECT_NE(std::ferror(file), 0);
    EXPECT_EQ(env.Hits(), 1);
    (void)GetFileEnv().CloseFile(file);  // the stream already failed
    EXPECT_EQ(boost::filesystem::file_size(strBlock), 0u);
}

TEST(FileEnv, ScopedEnvironmentIsPutBack)
{
    CFileEnv& real = GetFileEnv();
    CFaultyFileEnv outer, inner;
    {
        // Scopes must end in reverse order of creation, which the nested blocks guarantee: inner
        // gives way to outer, and outer to the environment found at the start.
        CScopedFileEnv scopeOuter(outer);
        EXPECT_EQ(&GetFileEnv(), &outer);
        {
            CScopedFileEnv scopeInner(inner);
            EXPECT_EQ(&GetFileEnv(), &inner);
        }
        EXPECT_EQ(&GetFileEnv(), &outer);
    }
    EXPECT_EQ(&GetFileEnv(), &real);
}

TEST(FileEnv, OpenModeTexts)
{
    const boost::filesystem::path path = boost::filesystem::temp_directory_path() /
                                         boost::filesystem::unique_path("pelmora-mode-%%%%-%%%%");
    CFileEnv& env = GetFileEnv();
    EXPECT_EQ(env.OpenFile(path.c_str(), "rb", 0600), nullptr);  // absent
    // errno is checked right after the failing call, before another library call can overwrite it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(env.OpenFile(path.c_str(), "q", 0600), nullptr);
    EXPECT_EQ(errno, EINVAL);
    FILE* file = env.OpenFile(path.c_str(), "wbx", 0600);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(env.CloseFile(file));
    EXPECT_EQ(env.OpenFile(path.c_str(), "wbx", 0600), nullptr);  // exclusive: it exists now
    EXPECT_EQ(errno, EEXIST);
    // The first removal succeeds and also cleans up after the test; the second finds nothing and
    // must say so through errno.
    EXPECT_TRUE(env.RemoveFile(path.c_str()));
    EXPECT_FALSE(env.RemoveFile(path.c_str()));
    EXPECT_EQ(errno, ENOENT);
}
