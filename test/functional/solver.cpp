// pelmora-solver <80-byte header hex>: prints the header with the lowest nonce whose hash meets
// the header's "nBits" target (only the nonce bytes change). Exits 1 with a message when no
// nonce of the 2^32 does, 2 on a malformed request. The whole-node tests call it to build
// proof-of-work blocks faster than Python could.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "support/blocksolver.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) != 160) {
        std::fprintf(stderr, "usage: %s <80-byte block header as 160 hex digits>\n", argv[0]);
        return 2;
    }
    unsigned char header[80];
    for (int i = 0; i < 80; i++) {
        const int hi = HexDigit(argv[1][2 * i]), lo = HexDigit(argv[1][2 * i + 1]);
        if (hi < 0 || lo < 0) {
            std::fprintf(stderr, "not a hex digit at position %d\n", hi < 0 ? 2 * i : 2 * i + 1);
            return 2;
        }
        header[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    const uint32_t nBits =
        header[72] | header[73] << 8 | header[74] << 16 | static_cast<uint32_t>(header[75]) << 24;
    if (!testsupport::TargetOfBits(nBits)) {
        std::fprintf(stderr, "bits %08x give no usable target\n", nBits);
        return 2;
    }
    const std::optional<uint32_t> nonce = testsupport::SolveHeader80(header);
    if (!nonce) {
        std::fprintf(stderr, "no nonce meets the target of bits %08x\n", nBits);
        return 1;
    }
    header[76] = static_cast<unsigned char>(*nonce);
    header[77] = static_cast<unsigned char>(*nonce >> 8);
    header[78] = static_cast<unsigned char>(*nonce >> 16);
    header[79] = static_cast<unsigned char>(*nonce >> 24);
    for (unsigned char c : header)
        std::printf("%02x", c);
    std::printf("\n");
    return 0;
}
