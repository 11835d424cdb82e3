// The include check of scripts/check-layers: it passes on this tree, and in a temporary copy it
// fails on each kind of use that points up the order (and only on those), on a GUI view that
// includes a core header only the models may, and on each use of the test resets outside the
// tests and the files defining them.
#include "support/command.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

// Both halves are needed to judge a run: the status says whether the tree was accepted, the text
// says for which reason it was not.
struct CheckResult
{
    bool fPassed;
    std::string strOutput;
};

// Runs the script on the tree at root. The 2>&1 folds the error stream into strOutput, so a Python
// traceback also shows up when an expectation fails. The root stands between single quotes for the
// shell, so it may have spaces but must hold no single quote.
CheckResult RunCheck(const fs::path& root)
{
    bool fOk = false;
    const std::string strOut = testtools::RunCommand("/usr/bin/python3 " PELMORA_SOURCE_DIR
                                                     "/scripts/check-layers --root '" +
                                                         root.string() + "' 2>&1",
                                                     fOk);
    return {fOk, strOut};
}

// The whole text of a file in the real tree, strPath being relative to its root. A file that
// cannot be opened gives an empty string and no error.
std::string ReadSource(const std::string& strPath)
{
    std::ifstream file(PELMORA_SOURCE_DIR "/" + strPath);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copy of the parts of the tree that the check reads, removed with the object.
class TreeCopy
{
public:
    // Each copy gets a random folder name, so test runs at the same time do not collide. A failed
    // copy is only recorded as a test failure: the ASSERT macros return from the function and
    // cannot be used in a constructor, so the caller goes on with whatever was copied.
    TreeCopy()
    {
        root = fs::temp_directory_path() / fs::unique_path("pelmora-layers-%%%%-%%%%");
        fs::create_directories(root);
        bool fOk = false;
        // Given several sources, cp needs the target folder to exist already. It puts src, test
        // and CMakeLists.txt below it under their own names, which keeps the relative paths that
        // the reports name.
        testtools::RunCommand("cp -r " PELMORA_SOURCE_DIR "/src " PELMORA_SOURCE_DIR
                              "/test " PELMORA_SOURCE_DIR "/CMakeLists.txt '" +
                                  root.string() + "'",
                              fOk);
        EXPECT_TRUE(fOk);
    }
    // With an error_code the removal does not throw on a file error, which in a destructor would
    // end the test program. A folder that cannot be removed stays behind and fails no test.
    ~TreeCopy()
    {
        boost::system::error_code ec;
        fs::remove_all(root, ec);
    }

    // Plants strText as the file strPath, relative to the copy's root. Missing folders are made
    // first, since an output stream makes none; src/extras comes about this way. An existing file
    // loses its old text, so the case that adds an include to testresets.h has to pass the present
    // text along with it.
    void Write(const std::string& strPath, const std::string& strText) const
    {
        fs::create_directories((root / strPath).parent_path());
        std::ofstream(fs::path(root / strPath).string(), std::ios::trunc) << strText;
    }

    fs::path root;
};

}  // namespace

// Runs on the source tree itself and not on a copy, so an include against the order in the working
// tree fails here with the check's own report. Success must also be silent.
TEST(CheckLayers, PassesOnThisTree)
{
    const CheckResult result = RunCheck(PELMORA_SOURCE_DIR);
    EXPECT_TRUE(result.fPassed) << result.strOutput;
    EXPECT_EQ(result.strOutput, "");
}

// Several cases differ from a neighbour in one point, to pin where a rule begins. The same helper
// reaching key/ is refused to a test in test/util and allowed to one in test/script;
// chain/blockindex.h is refused to plantedview.cpp and allowed to plantedtablemodel.cpp.
TEST(CheckLayers, FailsOnAPlantedUseUpTheOrder)
{
    const struct
    {
        const char* pszName;
        // Written before the check runs. An empty list leaves the copy as it is, which shows that
        // copying alone causes no report.
        std::vector<std::pair<std::string, std::string>> files;  // path, text
        bool fPasses;
        std::string strReport;  // a line the check prints, when it fails
    } cases[] = {
        {"an untouched copy", {}, true, ""},
        {"util reaches up to chain",
         {{"src/util/planted.h", "#pragma once\n#include \"chain/chainparams.h\"\n"}},
         false,
         "src/util/planted.h: includes \"chain/chainparams.h\": chain/ stands above or beside "
         "util/"},
        {"primitives reaches up to script, in a source file",
         {{"src/primitives/planted.cpp", "#include <vector>\n  #  include \"script/sign.h\"\n"}},
         false,
         "src/primitives/planted.cpp: includes \"script/sign.h\""},
        {"net reaches beside itself to validation",
         {{"src/net/planted.cpp", "#include \"validation/anchoredtx.h\"\n"}},
         false,
         "src/net/planted.cpp: includes \"validation/anchoredtx.h\": validation/ stands above or "
         "beside net/"},
        {"net reaches down to chain and util",
         {{"src/net/planted.cpp", "#include \"chain/chainparams.h\"\n#include \"util/sync.h\"\n"}},
         true,
         ""},
        {"a util test reaches up to net",
         {{"test/util/planted_test.cpp", "#include \"net/netaddress.h\"\n"}},
         false,
         "test/util/planted_test.cpp: includes \"net/netaddress.h\""},
        {"a util test takes a shared helper that reaches key",
         {{"test/support/planted_keys.h", "#pragma once\n#include \"key/key.h\"\n"},
          {"test/util/planted_test.cpp", "#include \"support/planted_keys.h\"\n"}},
         false,
         "test/util/planted_test.cpp: includes \"support/planted_keys.h\", a helper that reaches "
         "key/"},
        {"a script test takes the same helper",
         {{"test/support/planted_keys.h", "#pragma once\n#include \"key/key.h\"\n"},
          {"test/script/planted_test.cpp", "#include \"support/planted_keys.h\"\n"}},
         true,
         ""},
        {"a library depends on one above it",
         {{"src/key/CMakeLists.txt", "pelmora_library(key DEPENDS util crypto script)\n"}},
         false,
         "src/key/CMakeLists.txt: depends on script, which stands above or beside key"},
        {"a second folder of test helpers",
         {{"test/tools/planted.h", "#pragma once\n"}},
         false,
         "test/tools/: a folder outside the order"},
        {"a folder outside the order",
         {{"src/extras/planted.h", "#pragma once\n"}},
         false,
         "src/extras/: a folder outside the order"},
        {"a production header declares a test reset",
         {{"src/util/planted.h", "#pragma once\n// Clears.\nvoid ResetPlantedForTests();\n"}},
         false,
         "src/util/planted.h:3: declares ResetPlantedForTests, which belongs in "
         "src/testonly/testresets.h"},
        {"a production header declares a test reset as a member",
         {{"src/util/planted.h",
           "#pragma once\nclass CPlanted\n{\npublic:\n    void ClearForTests();\n};\n"}},
         false,
         "src/util/planted.h:5: declares ClearForTests"},
        {"a production header grants a test reset its private state",
         {{"src/util/planted.h",
           "#pragma once\nclass CPlanted\n{\n    friend void ResetPlantedForTests();\n"
           "    // ResetPlantedForTests() reads this.\n    int n;\n};\n"}},
         true,
         ""},
        {"production code takes the test resets to call one",
         {{"src/net/planted.cpp",
           "#include \"testonly/testresets.h\"\n\nvoid Planted() { ResetNetworkStateForTests(); "
           "}\n"}},
         false,
         "src/net/planted.cpp: includes \"testonly/testresets.h\", the test-reset header, and "
         "defines none of its functions"},
        {"a production header takes the test resets",
         {{"src/net/planted.h",
           "#pragma once\n#include \"testonly/testresets.h\"\n"
           "inline void ResetNetworkStateForTests()\n{\n}\n"}},
         false,
         "src/net/planted.h: includes \"testonly/testresets.h\", the test-reset header"},
        {"the file defining a test reset takes the header",
         {{"src/net/planted.cpp",
           "#include \"testonly/testresets.h\"\n\n"
           "uint64_t SocketWakesForTests()\n{\n    return 0;\n}\n"}},
         true,
         ""},
        {"a test of the lowest folder takes the test resets",
         {{"test/platform/planted_test.cpp", "#include \"testonly/testresets.h\"\n"}},
         true,
         ""},
        {"the test-reset header reaches a folder",
         {{"src/testonly/testresets.h",
           ReadSource("src/testonly/testresets.h") + "#include \"util/uint256.h\"\n"}},
         false,
         "src/testonly/testresets.h: includes \"util/uint256.h\"; the test-reset header declares "
         "with forward-declared types only"},
        {"a GUI view includes a chain header",
         {{"src/qt/plantedview.cpp", "#include \"chain/blockindex.h\"\n"}},
         false,
         "src/qt/plantedview.cpp: includes \"chain/blockindex.h\", a core header a GUI view "
         "reads only through a model"},
        {"a GUI dialog's header includes a validation header",
         {{"src/qt/planteddialog.h", "#pragma once\n#include \"validation/mempool.h\"\n"}},
         false,
         "src/qt/planteddialog.h: includes \"validation/mempool.h\", a core header"},
        {"a GUI view includes the node list and the masternode list",
         {{"src/qt/plantedpage.cpp",
           "#include \"net/net.h\"\n#include \"masternode/masternodeman.h\"\n"}},
         false,
         "src/qt/plantedpage.cpp: includes \"masternode/masternodeman.h\", a core header"},
        {"a GUI model includes chain, validation and node-list headers",
         {{"src/qt/plantedtablemodel.cpp",
           "#include \"chain/blockindex.h\"\n#include \"validation/mempool.h\"\n"
           "#include \"net/net.h\"\n"}},
         true,
         ""},
        {"a GUI view includes value types and the wallet",
         {{"src/qt/plantedview.cpp",
           "#include \"chain/base58check.h\"\n#include \"chain/chainparams.h\"\n"
           "#include \"net/netaddress.h\"\n#include \"wallet/wallet.h\"\n"}},
         true,
         ""},
        {"a GUI test includes a chain header",
         {{"test/qt/planted_test.cpp", "#include \"chain/blockindex.h\"\n"}},
         true,
         ""},
    };
    for (const auto& c : cases) {
        // Made anew for each case and removed at the end of the iteration, so a file planted by
        // one case cannot cause a report in the next.
        const TreeCopy copy;
        for (const auto& [strPath, strText] : c.files)
            copy.Write(strPath, strText);
        const CheckResult result = RunCheck(copy.root);
        EXPECT_EQ(result.fPassed, c.fPasses) << c.pszName << "\n" << result.strOutput;
        // A refusal must also give the expected reason, or a case would pass when the check failed
        // over something else. A passing case is judged by its status alone.
        if (!c.fPasses) {
            EXPECT_NE(result.strOutput.find(c.strReport), std::string::npos) << c.pszName << "\n"
                                                                             << result.strOutput;
        }
    }
}
