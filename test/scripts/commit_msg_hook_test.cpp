// The commit message hook of scripts/hooks/: in a scratch repository using it, a commit that
// changes src/ needs a body, and any commit needs a subject under 72 characters.
#include "support/command.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

namespace {

namespace fs = boost::filesystem;

// Makes one shell word of a path that may have spaces; str must hold no single quote, which would
// end the quoting.
std::string Quote(const std::string& str)
{
    return "'" + str + "'";
}

}  // namespace

TEST(CommitMsgHook, AsksForABodyOnSourceChangesAndAShortSubject)
{
    bool fHaveGit = false;
    testtools::RunCommand("command -v git >/dev/null", fHaveGit);
    if (!fHaveGit)
        GTEST_SKIP() << "git is not installed";
    const fs::path repo = fs::temp_directory_path() / fs::unique_path("pelmora-hook-%%%%-%%%%");
    fs::create_directories(repo / "src");
    // With -C git works inside the scratch repository, so the file names in the cases are relative
    // to it.
    const std::string git = "git -C " + Quote(repo.string()) + " ";
    bool fOk = false;
    // The identity is set in the scratch repository so that commits work on a machine without one,
    // and core.hooksPath makes git run the hooks of this source tree.
    testtools::RunCommand(git + "init -q && " + git + "config user.name t && " + git +
                              "config user.email t@localhost && " + git +
                              "config core.hooksPath " PELMORA_SOURCE_DIR "/scripts/hooks",
                          fOk);
    ASSERT_TRUE(fOk);

    // The shortest refused length; the case of 71 characters pins the other side of the limit.
    const std::string strLong(72, 's');
    const struct
    {
        const char* pszName;
        const char* pszFile;  // the file the commit changes
        std::string strMessage;
        bool fAccepted;
        const char* pszReport;
    } cases[] = {
        {"source change with a body", "src/a.cpp", "Fix a thing\n\nBecause it broke.\n", true, ""},
        {"source change without a body", "src/a.cpp", "Fix a thing\n", false, "has no body"},
        {"source change whose body is only comments", "src/a.cpp",
         "Fix a thing\n\n# Please enter the commit message\n", false, "has no body"},
        {"other change without a body", "README.md", "Say more\n", true, ""},
        {"a subject of 71 characters", "README.md", std::string(71, 's') + "\n", true, ""},
        {"a subject of 72 characters", "README.md", strLong + "\n", false, "keep it under 72"},
        {"a long subject on a source change", "src/b.cpp", strLong + "\n\nWhy.\n", false,
         "keep it under 72"},
    };
    int nChange = 0;
    for (const auto& c : cases) {
        // Appending a new number gives each commit a real change, as git refuses one with nothing
        // staged: README.md gets 4, then 5, then 6.
        std::ofstream((repo / c.pszFile).string(), std::ios::app) << ++nChange << "\n";
        const fs::path message = repo / "message.txt";
        std::ofstream(message.string()) << c.strMessage;
        const std::string strOut =
            testtools::RunCommand(git + "add " + c.pszFile + " && " + git + "commit -q -F " +
                                      Quote(message.string()) + " 2>&1",
                                  fOk);
        EXPECT_EQ(fOk, c.fAccepted) << c.pszName << "\n" << strOut;
        if (!c.fAccepted) {
            EXPECT_NE(strOut.find(c.pszReport), std::string::npos) << c.pszName << "\n" << strOut;
            // A refused commit leaves its file staged. Without the reset, the src/a.cpp change
            // refused in the third case would join the README.md commit after it, which has no
            // body and would then count as a source change.
            testtools::RunCommand(git + "reset -q", fOk);
        }
    }
    boost::system::error_code ec;
    fs::remove_all(repo, ec);
}
