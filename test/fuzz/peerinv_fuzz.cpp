// The "inv" command of a peer with an arbitrary payload (see peermessage_fuzz.h).
#include "peermessage_fuzz.h"

FUZZ_SETUP(peerfuzz::SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    peerfuzz::Run("inv", data, size);
    return 0;
}
