// The index database's stored values read from arbitrary bytes: block index records (with and
// without the stake fields), transaction index records and block locators. What reads writes back
// to the bytes it took, apart from the leading version, which the writer replaces with its own;
// a record's header hash is that of the header it describes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/diskpos.h"
#include "fuzz_check.h"
#include "util/clientversion.h"
#include "util/streams.h"

FUZZ_SETUP()

namespace {

// Reads a T; when it reads, its bytes after the 4-byte version are the bytes written back.
template <typename T>
bool ReadsBack(const uint8_t* data, size_t size, T& value)
{
    std::vector<unsigned char> out;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, SerTypeDisk, CLIENT_VERSION, value, out, nConsumed))
        return false;
    FUZZ_CHECK(nConsumed >= 4 && out.size() == nConsumed);
    FUZZ_CHECK(std::equal(out.begin() + 4, out.end(), data + 4));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 3;
    data++;
    size--;
    if (kind == 0) {
        CBlockIndexRecord record;
        if (!ReadsBack(data, size, record))
            return 0;
        FUZZ_CHECK((record.nEntryFlags & ENTRY_PROOF_OF_STAKE) || record.prevoutStake.IsNull());
        const CBlock header = record.GetBlockHeader();
        FUZZ_CHECK(record.ComputeBlockHash() == header.GetHash());
        (void)record.ToString();
    } else if (kind == 1) {
        CTxIndexRecord txindex;
        if (!ReadsBack(data, size, txindex))
            return 0;
        (void)txindex.pos.ToString();
        for (const CDiskTxPos& pos : txindex.vSpent)
            FUZZ_CHECK(pos.IsNull() == (pos.nFile == CDiskTxPos::NULL_FILE));
    } else {
        CBlockLocator locator;
        if (!ReadsBack(data, size, locator))
            return 0;
        FUZZ_CHECK(locator.IsNull() == locator.vHashes.empty());
    }
    return 0;
}
