// The "vmc" command of a peer with an arbitrary payload (see mixingmessage_fuzz.h).
#include "mixingmessage_fuzz.h"

FUZZ_SETUP(mixingfuzz::SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mixingfuzz::Run("vmc", data, size);
    return 0;
}
