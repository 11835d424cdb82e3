// Stealth addresses from arbitrary text and from arbitrary stored bytes (the first byte picks).
// A text the reader takes is one the text test calls a stealth address, and the address written
// back reads to the same options and keys; the stored form writes back to the bytes it took.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "key/stealth.h"
#include "util/logging.h"
#include "util/streams.h"

namespace {

void Text(const std::string& str)
{
    CStealthAddress address;
    const bool fOk = address.SetEncoded(str);
    FUZZ_CHECK(fOk == IsStealthAddressString(str));
    if (!fOk) {
        FUZZ_CHECK(address.scan_pubkey.empty() && address.spend_pubkey.empty());
        return;
    }
    FUZZ_CHECK(address.scan_pubkey.size() == 33 && address.spend_pubkey.size() == 33);
    const std::string strEncoded = address.Encoded();
    FUZZ_CHECK(IsStealthAddressString(strEncoded));
    CStealthAddress again;
    FUZZ_CHECK(again.SetEncoded(strEncoded));
    FUZZ_CHECK(again.options == address.options && again.scan_pubkey == address.scan_pubkey &&
               again.spend_pubkey == address.spend_pubkey);
    FUZZ_CHECK(again.Encoded() == strEncoded);
}

void Stored(const uint8_t* data, size_t size)
{
    CStealthAddress address;
    size_t nConsumed = 0;
    if (!RoundTrips(data, size, SerTypeDisk, 0, address, nConsumed))
        return;
    (void)address.Encoded();
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        Stored(data + 1, size - 1);
    else
        Text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
