// The hashing stream against double SHA-256 digests computed independently.
#include "crypto/hashingstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "util/strencodings.h"

namespace {

// Reads the vector file into a map from name to expected digest, skipping empty lines and lines
// starting with '#'. A file that cannot be opened gives an empty map, and a repeated name keeps
// its last digest.
std::map<std::string, std::string> LoadHashVectors()
{
    std::ifstream file(PELMORA_TEST_DATA_DIR "/hashing_stream_vectors.txt");
    std::map<std::string, std::string> digests;
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        std::istringstream line(strLine);
        std::string strName, strData, strDigest;
        // The data column is read only to reach the digest after it; the test writes its inputs
        // itself.
        line >> strName >> strData >> strDigest;
        digests[strName] = strDigest;
    }
    return digests;
}

std::string HashHex(CHashingStream& ss)
{
    const uint256 hash = ss.GetHash();
    return EncodeHex(hash.begin(), hash.end());
}

}  // namespace

TEST(CHashingStream, GivesTheDoubleSha256OfWhatWasWritten)
{
    const std::map<std::string, std::string> digests = LoadHashVectors();
    // Stops here on an incomplete file, before at() would throw for a missing name.
    ASSERT_EQ(digests.size(), 4u);

    CHashingStream ssEmpty(SerTypeHash, 95605);
    EXPECT_EQ(HashHex(ssEmpty), digests.at("empty"));

    CHashingStream ss(SerTypeHash, 95605);
    EXPECT_EQ(ss.GetType(), SerTypeHash);
    EXPECT_EQ(ss.GetVersion(), 95605);
    ss << uint32_t(1) << std::string("abc");
    EXPECT_EQ(HashHex(ss), digests.at("uint32-1-string-abc"));

    // The digest of a signed message: two length-prefixed strings.
    CHashingStream ssMessage(SerTypeHash, 0);
    ssMessage << std::string("Pelmora Signed Message:\n") << std::string("hello");
    EXPECT_EQ(HashHex(ssMessage), digests.at("signed-message-hello"));

    // Fed in pieces of every size up to 257 bytes, across the 64-byte blocks.
    const std::string strA(1000000, 'a');
    CHashingStream ssPieces(SerTypeHash, 0);
    // Piece sizes run 1, 2, ... 257 and then start over, since 257 % 257 + 1 is 1.
    for (size_t nPos = 0, nPiece = 1; nPos < strA.size(); nPiece = nPiece % 257 + 1) {
        // Cuts the last piece to what is left: after 30 full rounds of 33153 bytes and pieces 1 to
        // 103, 54 bytes remain for a piece of 104.
        const size_t n = std::min(nPiece, strA.size() - nPos);
        ssPieces.write(strA.data() + nPos, n);
        nPos += n;
    }
    EXPECT_EQ(HashHex(ssPieces), digests.at("million-a"));
    // One byte per write must give the same digest, so how the input is split cannot matter.
    CHashingStream ssBytes(SerTypeHash, 0);
    for (char c : strA)
        ssBytes.write(&c, 1);
    EXPECT_EQ(HashHex(ssBytes), digests.at("million-a"));
}
