// A transaction read from an arbitrary network, disk or hash stream. Whatever reads must write
// back to exactly the bytes it took, hash to the double SHA-256 of them, and report its size.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "crypto/hash.h"
#include "fuzz_check.h"
#include "net/protocol.h"
#include "primitives/transaction.h"
#include "util/logging.h"
#include "util/streams.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int types[] = {SerTypeNetwork, SerTypeDisk, SerTypeHash, SerTypeNetwork};
    const int nType = types[data[0] & 3];
    CTransaction tx;
    size_t nConsumed = 0;
    if (!RoundTrips(data + 1, size - 1, nType, ProtocolVersion, tx, nConsumed))
        return 0;
    const std::vector<unsigned char> vchOut(data + 1, data + 1 + nConsumed);
    FUZZ_CHECK(tx.SerializedSize() == nConsumed);
    FUZZ_CHECK(tx.GetHash() == DoubleSha256(vchOut));

    CTransaction again;
    CDataStream in(vchOut, nType, ProtocolVersion);
    in >> again;
    FUZZ_CHECK(again == tx && in.empty());

    try {
        (void)tx.GetValueOut();
    } catch (const std::runtime_error&) {
    }
    for (const CTxOut& txout : tx.vout)
        (void)txout.IsDustOutput();
    (void)tx.IsCoinbaseTx();
    (void)tx.IsCoinstakeTx();
    (void)tx.ToString();
    return 0;
}
