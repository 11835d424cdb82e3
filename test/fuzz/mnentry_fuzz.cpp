// A masternode record and a whole masternode list read from arbitrary stored bytes (the body of
// "mncache.dat"). Reading may refuse with the stream's failure only; what it reads writes back to
// a form that reads to the same thing and writes back to itself (the version byte, an overlong
// key and non-zero flags are the only bytes the writer normalises).
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "masternode/masternodeman.h"

FUZZ_SETUP()

namespace {

template <typename T>
void CheckStable(const uint8_t* data, size_t size)
{
    T value;
    std::vector<unsigned char> out;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, SerTypeDisk, 2010500, value, out, nConsumed))
        return;
    FUZZ_CHECK(out.size() <= nConsumed);
    T again;
    std::vector<unsigned char> outAgain;
    size_t nConsumedAgain = 0;
    FUZZ_CHECK(ReadAndWriteBack(out.data(), out.size(), SerTypeDisk, 2010500, again, outAgain,
                                nConsumedAgain));
    FUZZ_CHECK(nConsumedAgain == out.size() && outAgain == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        CheckStable<CMasternodeMan>(data + 1, size - 1);
    else
        CheckStable<CMasternodeEntry>(data + 1, size - 1);
    return 0;
}
