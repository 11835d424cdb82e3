// The hardening check of scripts/check-hardening: a small program built with the release flags
// passes, and the same program built without each one in turn is refused, naming what it lacks.
#include "support/command.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

namespace {

namespace fs = boost::filesystem;

// A program that has a stack buffer (for the canary) and a copy the fortified headers check.
const char* const PROGRAM =
    "#include <stdio.h>\n"
    "#include <string.h>\n"
    "int main(int argc, char** argv)\n"
    "{\n"
    "    char buf[64];\n"
    "    strcpy(buf, argc > 1 ? argv[1] : \"x\");\n"
    "    printf(\"%s\\n\", buf);\n"
    "    return 0;\n"
    "}\n";

const char* const HARDENED =
    "-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fPIE -pie "
    "-Wl,-z,relro -Wl,-z,now";

}  // namespace

TEST(CheckHardening, PassesTheReleaseFlagsAndNamesEachOneLeftOut)
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("pelmora-harden-%%%%-%%%%");
    fs::create_directories(dir);
    std::ofstream((dir / "p.c").string()) << PROGRAM;
    const struct
    {
        const char* pszName;
        const char* pszFlags;  // appended to the hardened flags: a later flag undoes an earlier one
        const char* pszReport;
    } cases[] = {
        {"hardened", "", nullptr},
        {"not position-independent", "-fno-PIE -no-pie", "lacks PIE"},
        {"lazy binding", "-Wl,-z,lazy", "lacks full RELRO"},
        {"no RELRO", "-Wl,-z,norelro", "lacks full RELRO"},
        {"no stack protector", "-fno-stack-protector", "lacks stack protector"},
        {"not fortified", "-U_FORTIFY_SOURCE", "lacks fortified calls"},
    };
    for (const auto& c : cases) {
        const std::string strBinary = (dir / "p").string();
        bool fBuilt = false;
        const std::string strBuild =
            testtools::RunCommand(std::string("cc ") + HARDENED + " " + c.pszFlags + " -o '" +
                                      strBinary + "' '" + (dir / "p.c").string() + "' 2>&1",
                                  fBuilt);
        ASSERT_TRUE(fBuilt) << c.pszName << "\n" << strBuild;
        bool fOk = false;
        const std::string strOut = testtools::RunCommand("/usr/bin/python3 " PELMORA_SOURCE_DIR
                                                         "/scripts/check-hardening '" +
                                                             strBinary + "' 2>&1",
                                                         fOk);
        EXPECT_EQ(fOk, c.pszReport == nullptr) << c.pszName << "\n" << strOut;
        if (c.pszReport) {
            EXPECT_NE(strOut.find(c.pszReport), std::string::npos) << c.pszName << "\n" << strOut;
        } else {
            EXPECT_EQ(strOut, "") << c.pszName;
        }
    }
    bool fMissingOk = true;
    const std::string strMissing =
        testtools::RunCommand("/usr/bin/python3 " PELMORA_SOURCE_DIR "/scripts/check-hardening '" +
                                  (dir / "absent").string() + "' 2>&1",
                              fMissingOk);
    EXPECT_FALSE(fMissingOk);
    EXPECT_NE(strMissing.find("not built"), std::string::npos) << strMissing;
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
}
