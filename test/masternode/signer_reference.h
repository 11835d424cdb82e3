// Runs the independent Python reference of the masternode signer (signer_reference.py, on
// Debian's python3-ecdsa) on a batch of commands and hands back one answer line per command.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace mntest {

inline std::vector<std::string> RunSignerReference(const std::vector<std::string>& vCommands)
{
    std::string input;
    for (const std::string& command : vCommands)
        input += command + "\n";
    bool ok = false;
    const std::string out = testtools::RunCommandWithInput(
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/masternode/signer_reference.py", input, ok);
    EXPECT_TRUE(ok) << "the reference needs /usr/bin/python3 with python3-ecdsa";
    std::vector<std::string> vLines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        vLines.push_back(line);
    EXPECT_EQ(vLines.size(), vCommands.size());
    vLines.resize(vCommands.size());
    return vLines;
}

// Hex of a text's bytes, "-" for the empty text (the reference's spelling).
inline std::string TextHex(const std::string& str)
{
    static const char digits[] = "0123456789abcdef";
    if (str.empty())
        return "-";
    std::string out;
    for (unsigned char c : str) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace mntest
