// The relay record "vmr" read from arbitrary bytes (no handler reads a received one): reading
// may refuse with the stream's failure only; what it reads writes back to a form that reads to
// the same record and writes back to itself.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "mixing/veilmixrelay.h"
#include "util/clientversion.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVeilMixRelay relay;
    std::vector<unsigned char> out;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, SerTypeNetwork, ProtocolVersion, relay, out, nConsumed))
        return 0;
    FUZZ_CHECK(out.size() <= nConsumed);
    CVeilMixRelay again;
    std::vector<unsigned char> outAgain;
    size_t nConsumedAgain = 0;
    FUZZ_CHECK(ReadAndWriteBack(out.data(), out.size(), SerTypeNetwork, ProtocolVersion, again,
                                outAgain, nConsumedAgain));
    FUZZ_CHECK(nConsumedAgain == out.size() && outAgain == out);
    FUZZ_CHECK(again.ToString() == relay.ToString());
    return 0;
}
