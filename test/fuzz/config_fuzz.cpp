// The configuration-file reader on arbitrary file contents. The reader may refuse a malformed
// line with its own exception; nothing else may escape, and every setting it took is there to
// look up afterwards.
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/errors.hpp>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "util/logging.h"
#include "util/options.h"

namespace {

std::string strDataDir;
std::string strConfPath;

// A scratch home and data directory for the whole run, removed when the program ends.
void MakeScratchHome()
{
    char szTemplate[] = "/tmp/pelmora-config-fuzz-XXXXXX";
    if (!mkdtemp(szTemplate))
        std::abort();
    strDataDir = szTemplate;
    strConfPath = strDataDir + "/fuzz.conf";
    setenv("HOME", strDataDir.c_str(), 1);
    std::atexit([] {
        boost::system::error_code ec;
        boost::filesystem::remove_all(strDataDir, ec);
    });
}

}  // namespace

FUZZ_SETUP(MakeScratchHome())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(strConfPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    const std::string strDataArg = "-datadir=" + strDataDir;
    const std::string strConfArg = "-conf=" + strConfPath;
    const char* argv[] = {"pelmora", strDataArg.c_str(), strConfArg.c_str()};
    ParseCommandLine(3, argv);
    try {
        LoadConfigFile();
    } catch (const boost::program_options::error&) {
    }
    // The command line wins over the file.
    FUZZ_CHECK(GetOptionString("-datadir", "") == strDataDir);
    FUZZ_CHECK(GetOptionString("-conf", "") == strConfPath);
    for (const char* pszName : {"-datadir", "-conf", "-testnet", "-lang", "-debug"}) {
        const std::vector<std::string> values = GetOptionValues(pszName);
        if (!values.empty())
            FUZZ_CHECK(HasOption(pszName));
    }
    (void)GetOptionInt64("-port", 0);
    (void)GetOptionBool("-testnet", false);
    return 0;
}
