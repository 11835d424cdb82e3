// The generic readers on arbitrary bytes: compact sizes, byte strings, vectors, pairs, maps and
// sets. The first byte picks the shape. Where the byte form is canonical (every form but those
// of maps and sets, which a writer sorts and a reader may see repeated keys in) what reads writes
// back to the bytes it took; for all, a second read of what was written gives the same value.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/uint256.h"

namespace {

template <typename T>
void RoundTrip(const uint8_t* data, size_t size, bool fCanonical)
{
    T value{};
    std::vector<unsigned char> vchOut;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, SerTypeNetwork, 0, value, vchOut, nConsumed))
        return;
    if (fCanonical) {
        FUZZ_CHECK(vchOut.size() == nConsumed);
        FUZZ_CHECK(std::equal(vchOut.begin(), vchOut.end(), data));
    } else {
        FUZZ_CHECK(vchOut.size() <= nConsumed);
    }
    CDataStream in(vchOut, SerTypeNetwork, 0);
    T again{};
    in >> again;
    FUZZ_CHECK(again == value && in.empty());
}

void CompactSize(const uint8_t* data, size_t size)
{
    CDataStream ss(data, data + size, SerTypeNetwork, 0);
    uint64_t n = 0;
    try {
        n = ReadCompactSize(ss);
    } catch (const std::ios_base::failure&) {
        return;
    }
    const size_t nConsumed = size - ss.size();
    FUZZ_CHECK(n <= MAX_SIZE);
    FUZZ_CHECK(GetSizeOfCompactSize(n) == nConsumed);
    CDataStream out(SerTypeNetwork, 0);
    WriteCompactSize(out, n);
    FUZZ_CHECK(StreamHolds(out, data, nConsumed));
}

// A read past the end with the exceptions cleared leaves the fail bit and zeros, never raises.
void QuietReadPastEnd(const uint8_t* data, size_t size)
{
    CDataStream ss(data, data + size, SerTypeNetwork, 0);
    ss.exceptions(std::ios_base::goodbit);
    std::vector<char> buf(size + 3, 'x');
    ss.read(buf.data(), buf.size());
    FUZZ_CHECK(ss.fail() && ss.empty());
    FUZZ_CHECK(std::equal(data, data + size, buf.begin(),
                          [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    FUZZ_CHECK(buf[size] == 0 && buf[size + 1] == 0 && buf[size + 2] == 0);
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    data++;
    size--;
    switch (selector % 11) {
        case 0:
            CompactSize(data, size);
            break;
        case 1:
            RoundTrip<std::vector<unsigned char>>(data, size, true);
            break;
        case 2:
            RoundTrip<std::string>(data, size, true);
            break;
        case 3:
            RoundTrip<std::vector<uint32_t>>(data, size, true);
            break;
        case 4:
            RoundTrip<std::vector<std::vector<unsigned char>>>(data, size, true);
            break;
        case 5:
            RoundTrip<std::pair<std::string, int64_t>>(data, size, true);
            break;
        case 6:
            RoundTrip<std::map<std::string, std::vector<unsigned char>>>(data, size, false);
            break;
        case 7:
            RoundTrip<std::set<uint256>>(data, size, false);
            break;
        case 8:
            RoundTrip<std::vector<uint256>>(data, size, true);
            break;
        case 9:
            RoundTrip<std::map<uint32_t, std::set<std::string>>>(data, size, false);
            break;
        case 10:
            QuietReadPastEnd(data, size);
            break;
    }
    return 0;
}
