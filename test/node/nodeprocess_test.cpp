// The process steps both programs share before start-up: the data directory option must name a
// folder, and the configuration file is read when present and left absent when not.
#include "node/nodeprocess.h"

#include "support/scratch_home.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>

namespace fs = boost::filesystem;

namespace {

using NodeProcessTest = ScratchHomeTest;

TEST_F(NodeProcessTest, ConfigurationNeedsAnExistingDataDirAndReadsThePresentFile)
{
    const fs::path missing = home / "nowhere";
    Parse({"-datadir=" + missing.string()});
    std::string strError;
    EXPECT_FALSE(LoadNodeConfiguration(strError));
    EXPECT_EQ(strError,
              "Error: Specified data directory \"" + missing.string() + "\" does not exist.");
    EXPECT_FALSE(fs::exists(missing));

    // No file: nothing is read and nothing is created.
    Parse({"-datadir=" + home.string()});
    strError.clear();
    EXPECT_TRUE(LoadNodeConfiguration(strError));
    EXPECT_EQ(strError, "");
    EXPECT_FALSE(fs::exists(home / "Pelmora.conf"));
    EXPECT_FALSE(HasOption("-rpcport"));

    WriteFile(home / "Pelmora.conf", "rpcport=18123\n");
    Parse({"-datadir=" + home.string()});
    EXPECT_TRUE(LoadNodeConfiguration(strError));
    EXPECT_EQ(GetOptionString("-rpcport", ""), "18123");
}

}  // namespace
