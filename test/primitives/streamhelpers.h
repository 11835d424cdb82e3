// Small helpers of the primitives tests: serialize into and read from the three stream kinds.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "primitives/transaction.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"

namespace streamhelpers {

template <typename T>
std::string ToHex(const T& obj, int nType, int nVersion = ProtocolVersion)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    const std::vector<unsigned char> bytes(ss.begin(), ss.end());
    return EncodeHex(bytes.begin(), bytes.end());
}

// Reads one T from the bytes; leftover gives the number of bytes not consumed.
template <typename T>
T FromHex(const std::string& hex, int nType, size_t* leftover = nullptr)
{
    const std::vector<unsigned char> bytes = DecodeHex(hex);
    CDataStream ss(bytes.begin(), bytes.end(), nType, ProtocolVersion);
    T obj;
    ss >> obj;
    if (leftover) {
        *leftover = ss.size();
    }
    return obj;
}

// Writes obj to a temporary file through CAutoFile, then reads it back the same way; also
// gives the file's bytes as hex.
template <typename T>
T ThroughFile(const T& obj, int nType, std::string* fileHex)
{
    FILE* f = std::tmpfile();
    if (!f) {
        throw std::runtime_error("tmpfile");
    }
    CAutoFile out(f, nType, CLIENT_VERSION);
    out << obj;
    f = out.Release();
    std::fflush(f);
    const long size = std::ftell(f);
    std::rewind(f);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        throw std::runtime_error("fread");
    }
    *fileHex = EncodeHex(bytes.begin(), bytes.end());
    std::rewind(f);
    CAutoFile in(f, nType, CLIENT_VERSION);
    T back;
    in >> back;
    return back;
}

}  // namespace streamhelpers
