// Helpers of the tests that use keys: the two library contexts around each test, hex, and the
// independent reference tools (Debian's python3-ecdsa and the openssl command).
#pragma once

#include "key/ecc.h"
#include "key/key.h"
#include "support/command.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace keytest {

using testsupport::FromHex;
using testsupport::ToHex;

// A key with the given secret; the test fails when the secret is not valid.
inline CSecretKey KeyFromHex(const std::string& hex, bool fCompressed)
{
    const std::vector<unsigned char> bytes = FromHex(hex);
    CSecretKey key;
    EXPECT_TRUE(key.SetSecret(bytes.begin(), bytes.end(), fCompressed)) << hex;
    return key;
}

using testtools::RunCommand;

// One output line of the python3-ecdsa reference per argument (see ecdsa_reference.py). Fails
// the test when Debian's python3 or its ecdsa module is missing.
inline std::vector<std::string> RunReference(const std::vector<std::string>& args)
{
    std::string command = "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/key/ecdsa_reference.py";
    for (const std::string& arg : args)
        command += " " + arg;
    bool ok = false;
    const std::string out = RunCommand(command, ok);
    EXPECT_TRUE(ok) << "the reference needs /usr/bin/python3 with python3-ecdsa: " << command;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), args.size());
    lines.resize(args.size());
    return lines;
}

inline std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Both contexts exist for the length of each test, as they do while the node runs.
class KeyContextTest : public ::testing::Test
{
protected:
private:
    KeyContextsHandle contexts;
};

}  // namespace keytest
