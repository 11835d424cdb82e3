// Helpers shared by the network tests: byte forms of a value through a memory stream, in hex.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/streams.h"
#include "util/strencodings.h"

namespace nettest {

template <typename T>
std::string SerializedHex(const T& obj, int nType, int nVersion)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return EncodeHex(ss.begin(), ss.end());
}

template <typename T>
T Deserialized(const std::string& hex, int nType, int nVersion)
{
    std::vector<unsigned char> v = DecodeHex(hex);
    CDataStream ss(v, nType, nVersion);
    T obj;
    ss >> obj;
    EXPECT_TRUE(ss.empty()) << hex;
    return obj;
}

}  // namespace nettest
