// The lock check of scripts/check-thread-safety: over a planted file in a temporary tree it fails
// on guarded state touched without its lock, on a call without the lock it requires, on an
// untested try guard, on locks taken against their declared order and on a file clang cannot
// parse, and passes the same code with its locks in order.
#include "support/command.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

namespace {

namespace fs = boost::filesystem;

// A tree with one source file in a folder of src/ and a build folder listing only that file.
class PlantedTree
{
public:
    explicit PlantedTree(const std::string& strBody)
    {
        root = fs::temp_directory_path() / fs::unique_path("pelmora-tsa-%%%%-%%%%");
        const fs::path file = root / "src" / "planted" / "planted.cpp";
        fs::create_directories(file.parent_path());
        fs::create_directories(root / "build");
        std::ofstream(file.string())
            << "#include \"util/sync.h\"\n"
               "struct CState\n{\n"
               "    CMutex cs;\n"
               "    int nValue GUARDED_BY(cs) = 0;\n"
               "    void Bump() EXCLUSIVE_LOCKS_REQUIRED(cs) { ++nValue; }\n"
               "};\n"
            << strBody;
        std::ofstream((root / "build" / "compile_commands.json").string())
            << "[{\"directory\": \"" << root.string() << "\", \"file\": \"" << file.string()
            << "\", \"arguments\": [\"/usr/bin/c++\", \"-std=c++17\", \"-I" PELMORA_SOURCE_DIR
               "/src\", \"-c\", \""
            << file.string() << "\", \"-o\", \"planted.o\"]}]\n";
    }
    ~PlantedTree()
    {
        boost::system::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
};

// Two locks and a member lock with a declared order: csOuter, csInner, then a holder's cs_held.
#define ORDERED_LOCKS                           \
    "CRecursiveMutex csOuter;\n"                \
    "CMutex csInner ACQUIRED_AFTER(csOuter);\n" \
    "struct CHolder\n{\n    CMutex cs_held ACQUIRED_AFTER(csInner);\n};\n"

}  // namespace

TEST(CheckThreadSafety, FailsOnPlantedFaultsAndPassesTheLockedForms)
{
    bool fHaveClang = false;
    testtools::RunCommand("command -v clang++ >/dev/null", fHaveClang);
    if (!fHaveClang)
        GTEST_SKIP() << "clang++ is not installed";
    const struct
    {
        const char* pszName;
        const char* pszBody;
        bool fPasses;
        const char* pszReport;  // a text the check prints when it fails
    } cases[] = {
        {"guarded state under its lock",
         "void Use(CState& s) { LOCK(s.cs); s.nValue = 1; s.Bump(); }\n", true, ""},
        {"a tested try guard",
         "void Use(CState& s) { TRY_LOCK(s.cs, lockState); if (!lockState) return; s.Bump(); }\n",
         true, ""},
        {"an asserted lock", "void Use(CState& s) { AssertLockHeld(s.cs); s.nValue = 2; }\n", true,
         ""},
        {"an unannotated access", "int Use(CState& s) { return s.nValue; }\n", false,
         "reading variable 'nValue' requires holding mutex 's.cs'"},
        {"a call without its required lock", "void Use(CState& s) { s.Bump(); }\n", false,
         "calling function 'Bump' requires holding mutex 's.cs' exclusively"},
        {"a try guard used untested",
         "void Use(CState& s) { TRY_LOCK(s.cs, lockState); s.nValue = 3; }\n", false,
         "writing variable 'nValue' requires holding mutex 's.cs' exclusively"},
        {"a file clang cannot parse", "void Use(CState& s) { s.nMissing = 1; }\n", false,
         "check-thread-safety: clang cannot parse"},
        {"declared orders kept (one lock a line, two by LOCK2; a try never waits, so orders "
         "nothing)",
         ORDERED_LOCKS "void Use(CHolder& h)\n{\n    LOCK(csOuter);\n    LOCK(csInner);\n"
                       "    LOCK(h.cs_held);\n}\n"
                       "void Both() { LOCK2(csOuter, csInner); }\n"
                       "void Tried()\n{\n    LOCK(csInner);\n    TRY_LOCK(csOuter, lockOuter);\n"
                       "    if (!lockOuter)\n        return;\n}\n",
         true, ""},
        {"a declared pair reversed",
         ORDERED_LOCKS "void Use()\n{\n    LOCK(csInner);\n    LOCK(csOuter);\n}\n", false,
         "mutex 'csOuter' must be acquired before 'csInner'"},
        {"a declared pair reversed by LOCK2",
         ORDERED_LOCKS "void Use() { LOCK2(csInner, csOuter); }\n", false,
         "mutex 'csOuter' must be acquired before 'csInner'"},
        {"a member lock taken before what it is declared after",
         ORDERED_LOCKS "void Use(CHolder& h)\n{\n    LOCK(h.cs_held);\n    LOCK(csOuter);\n}\n",
         false, "mutex 'csOuter' must be acquired before 'cs_held'"},
    };
    for (const auto& c : cases) {
        const PlantedTree tree(c.pszBody);
        bool fOk = false;
        const std::string strOut = testtools::RunCommand(
            "/usr/bin/python3 " PELMORA_SOURCE_DIR "/scripts/check-thread-safety --root '" +
                tree.root.string() + "' '" + (tree.root / "build").string() + "' 2>&1",
            fOk);
        EXPECT_EQ(fOk, c.fPasses) << c.pszName << "\n" << strOut;
        EXPECT_NE(
            strOut.find(c.fPasses ? "check-thread-safety: clean (1 files read)" : c.pszReport),
            std::string::npos)
            << c.pszName << "\n"
            << strOut;
        if (!c.fPasses) {
            EXPECT_NE(strOut.find("src/planted/planted.cpp"), std::string::npos) << c.pszName;
        }
    }
}
