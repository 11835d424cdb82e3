// masternode.conf reading: blank and CRLF lines, white space, extra words, "#" lines, duplicate
// aliases and a stop on a short line that keeps the earlier entries and keeps keys out of the log.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "masternode/masternodeconf.h"
#include "support/scratch_home.h"

namespace {

// Gives each test a data directory without a masternode.conf. The parsed entries live in the
// global masternodeConfFile, which is therefore cleared both before and after a test.
class MasternodeConfTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        boost::filesystem::create_directories(home / "data");
        Parse({"-datadir=" + (home / "data").string()});
        // Follows Parse() so that the new -datadir is used instead of a remembered one.
        ClearDataDirCache();
        masternodeConfFile.Clear();
    }
    void TearDown() override
    {
        masternodeConfFile.Clear();
        ScratchHomeTest::TearDown();
    }

    // The place where the file is looked for when no -mnconf option is given.
    boost::filesystem::path ConfPath() const { return home / "data" / "masternode.conf"; }

    std::string Log()
    {
        WriteToDebugLog("end\n");
        return ReadFile(home / "data" / "debug.log");
    }
};

// KEY and TXID are plain character pointers, so joining them with literals needs a std::string on
// one side, as the tables below do with std::string(KEY).
const char* const KEY = "7rAkbR1wQ2dpvDLy9gJB8tHgAqNpTEsvzKEbW5qDZ3x9PkHeUN9";
const char* const TXID = "2c8b3c6ab8e1e8b1a1e5fb3b0b8aaf4a7c62f31de4b9f3fd0b8a5f4c1e2d3a4b";

// Builds a line of the five required words: alias, address, key, transaction id and output index.
// strRest follows the index directly, so it brings its own space: " extra" makes a sixth word.
std::string Line(const std::string& strAlias, const std::string& strRest = "")
{
    return strAlias + " 127.0.0.1:20000 " + KEY + " " + TXID + " 0" + strRest;
}

TEST_F(MasternodeConfTest, ReadsTheFileLikeTextMode)
{
    // vAliases lists what must be held after the read, even when it fails. With the third of four
    // lines short, "a" and "b" stay and "d" is not reached. An empty line is skipped, but one made
    // of spaces counts as a short line.
    const struct
    {
        const char* pszCase;
        std::string strFile;
        bool fResult;
        std::vector<std::string> vAliases;
    } vCases[] = {
        {"empty file", "", true, {}},
        {"empty lines", "\n\n\n", true, {}},
        {"blank CRLF lines",
         "\r\n" + Line("mn1") + "\r\n\r\n" + Line("mn2") + "\r\n",
         true,
         {"mn1", "mn2"}},
        {"no final line end", Line("mn1"), true, {"mn1"}},
        {"a line of spaces stops", Line("mn1") + "\n   \n" + Line("mn2") + "\n", false, {"mn1"}},
        {"tabs and runs of blanks",
         "mn1\t127.0.0.1:20000  " + std::string(KEY) + "\t" + TXID + "   0\n",
         true,
         {"mn1"}},
        {"six words", Line("mn1", " extra") + "\n", true, {"mn1"}},
        {"# is no comment", Line("#") + "\n", true, {"#"}},
        {"short # line stops", "# alias ip key\n" + Line("mn1") + "\n", false, {}},
        {"duplicate aliases", Line("mn") + "\n" + Line("mn") + "\n", true, {"mn", "mn"}},
        {"error on line three",
         Line("a") + "\n" + Line("b") + "\nc 127.0.0.1:20000 " + KEY + "\n" + Line("d") + "\n",
         false,
         {"a", "b"}},
    };
    for (const auto& c : vCases) {
        // Starts every case with an empty list, so that vAliases holds this file's entries alone.
        masternodeConfFile.Clear();
        WriteFile(ConfPath(), c.strFile);
        EXPECT_EQ(masternodeConfFile.Read(), c.fResult) << c.pszCase;
        std::vector<std::string> vAliases;
        for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries())
            vAliases.push_back(line.alias);
        EXPECT_EQ(vAliases, c.vAliases) << c.pszCase;
    }
}

TEST_F(MasternodeConfTest, EntryFieldsAndAppends)
{
    WriteFile(ConfPath(), Line("mn1", " ignored") + "\r\n");
    ASSERT_TRUE(masternodeConfFile.Read());
    // Adds to the list in memory, behind the entry that was read; the last check shows that the
    // file keeps its bytes.
    masternodeConfFile.AddEntry("mn2", "10.0.0.2:20000", SecretString("key2"), "ab", "3");
    const auto vEntries = masternodeConfFile.GetEntries();
    // An ASSERT, because the lines below index both elements.
    ASSERT_EQ(vEntries.size(), 2u);
    EXPECT_EQ(vEntries[0].ip, "127.0.0.1:20000");
    // The key is held in a SecretString, so it is copied into a std::string for the comparison.
    EXPECT_EQ(std::string(vEntries[0].privKey.begin(), vEntries[0].privKey.end()), KEY);
    EXPECT_EQ(vEntries[0].txHash, TXID);
    EXPECT_EQ(vEntries[0].outputIndex, "0") << "the carriage return is no part of the word";
    EXPECT_EQ(vEntries[1].alias, "mn2");
    EXPECT_EQ(ReadFile(ConfPath()), Line("mn1", " ignored") + "\r\n") << "the file is not written";
}

TEST_F(MasternodeConfTest, MissingFileIsNotCreated)
{
    // A missing file is no error: the result is true and the list stays empty, the same as for an
    // empty file.
    EXPECT_TRUE(masternodeConfFile.Read());
    EXPECT_TRUE(masternodeConfFile.GetEntries().empty());
    EXPECT_FALSE(boost::filesystem::exists(ConfPath()));
}

TEST_F(MasternodeConfTest, OptionNamesTheFile)
{
    WriteFile(home / "other.conf", Line("elsewhere") + "\n");
    // The data directory has no masternode.conf in this test, so the entry "elsewhere" can only
    // have come from the file named by the option.
    Parse({"-datadir=" + (home / "data").string(), "-mnconf=" + (home / "other.conf").string()});
    ClearDataDirCache();
    ASSERT_TRUE(masternodeConfFile.Read());
    ASSERT_EQ(masternodeConfFile.GetEntries().size(), 1u);
    EXPECT_EQ(masternodeConfFile.GetEntries()[0].alias, "elsewhere");
}

TEST_F(MasternodeConfTest, ShortLinesLeaveNoKeyInTheLog)
{
    SettleDebugLogLocation();
    // One line lacks the output index, the other lacks the transaction id as well, so a stop after
    // four words and one after three are both covered.
    const std::string vLines[] = {
        std::string("mn1 127.0.0.1:20000 ") + KEY + " " + TXID,
        std::string("mn2 127.0.0.1:20000 ") + KEY,
    };
    for (const std::string& strLine : vLines) {
        masternodeConfFile.Clear();
        WriteFile(ConfPath(), strLine + "\n");
        EXPECT_FALSE(masternodeConfFile.Read()) << strLine;
    }
    const std::string strLog = Log();
    // The first two words are logged as they are and each later one as "***": four words give two
    // masks, three words give one.
    EXPECT_NE(strLog.find("Could not parse masternode.conf line: mn1 127.0.0.1:20000 *** ***\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Could not parse masternode.conf line: mn2 127.0.0.1:20000 ***\n"),
              std::string::npos);
    // These search the whole log, so they also cover messages other than the two expected above.
    EXPECT_EQ(strLog.find(KEY), std::string::npos);
    EXPECT_EQ(strLog.find(TXID), std::string::npos);
}

}  // namespace
