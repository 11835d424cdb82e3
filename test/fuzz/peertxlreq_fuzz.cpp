// The "txlreq" command of a peer with an arbitrary payload (see swiftlockmessage_fuzz.h).
#include "swiftlockmessage_fuzz.h"

FUZZ_SETUP(swiftlockfuzz::SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    swiftlockfuzz::Run("txlreq", data, size);
    return 0;
}
