// The "masternode.conf" reader on arbitrary file contents: it never throws, and every entry it
// keeps is five non-empty words without white space.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "masternode/masternodeconf.h"

namespace {

template <typename Text>
bool IsWord(const Text& str)
{
    if (str.empty())
        return false;
    for (char c : str) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            return false;
    }
    return true;
}

}  // namespace

FUZZ_SETUP((void)FuzzScratchDir("mnconf-fuzz"))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strPath = FuzzScratchDir("mnconf-fuzz") + "/masternode.conf";
    FILE* file = std::fopen(strPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    CMasternodeConfFile conf;
    (void)conf.Read(strPath);
    for (const CMasternodeConfLine& line : conf.GetEntries()) {
        FUZZ_CHECK(IsWord(line.alias) && IsWord(line.ip) && IsWord(line.privKey) &&
                   IsWord(line.txHash) && IsWord(line.outputIndex));
    }
    return 0;
}
