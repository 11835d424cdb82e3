// The "getsporks" command of a peer with an arbitrary payload (see masternodemessage_fuzz.h).
#include "masternodemessage_fuzz.h"

FUZZ_SETUP(masternodefuzz::SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    masternodefuzz::Run("getsporks", data, size);
    return 0;
}
