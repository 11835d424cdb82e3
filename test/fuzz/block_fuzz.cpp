// A block read from an arbitrary stream, whole or header only. What reads writes back to the
// bytes it took, and a file of those bytes gives the same block; the hash is that of the 80 header
// bytes; every merkle branch leads to the root.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "crypto/hash.h"
#include "fuzz_check.h"
#include "net/protocol.h"
#include "primitives/block.h"
#include "util/logging.h"
#include "util/streams.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int types[] = {SerTypeNetwork, SerTypeDisk, SerTypeHash,
                                SerTypeNetwork | SerTypeHeaderOnly};
    const int nType = types[data[0] & 3];
    CBlock block;
    size_t nConsumed = 0;
    if (!RoundTrips(data + 1, size - 1, nType, ProtocolVersion, block, nConsumed))
        return 0;
    FUZZ_CHECK(nConsumed >= 80);
    FUZZ_CHECK(block.GetHash() == DoubleSha256(data + 1, data + 81));

    // A block file gives the same block as a buffer of the same bytes.
    FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    FUZZ_CHECK(file != nullptr);
    CAutoFile fileIn(file, nType, ProtocolVersion);
    CBlock fromFile;
    fileIn >> fromFile;
    FUZZ_CHECK(fromFile.GetHash() == block.GetHash() && fromFile.vtx == block.vtx &&
               fromFile.vchBlockSig == block.vchBlockSig);
    FUZZ_CHECK(std::ftell(fileIn.Get()) == static_cast<long>(nConsumed));

    const uint256 root = block.ComputeMerkleTree();
    FUZZ_CHECK(block.vtx.empty() == (root == uint256()));
    for (size_t i = 0; i < block.vtx.size() && i < 64; i++) {
        const std::vector<uint256> branch = block.GetMerkleBranch(static_cast<int>(i));
        FUZZ_CHECK(CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), branch, static_cast<int>(i)) ==
                   root);
    }
    (void)block.IsStakeBlock();
    (void)block.GetStakeProof();
    (void)block.MaxTxTime();
    (void)block.ToString();
    return 0;
}
