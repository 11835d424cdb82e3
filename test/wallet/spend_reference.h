// The independent decoder and signature check of signed transactions (spend_reference.py, run
// by Debian's Python with python3-ecdsa): per input "ok" or the fault, per output value and
// script.
#pragma once

#include "primitives/transaction.h"
#include "support/command.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct DecodedTx
{
    std::vector<std::string> inputs;
    std::vector<std::pair<int64_t, std::string>> outputs;
};

inline std::string ScriptHex(const CScript& script)
{
    return EncodeHex(script.begin(), script.end());
}

// vPrevScripts: the locking script each input spends, in input order.
inline DecodedTx DecodeIndependently(const CTransaction& tx,
                                     const std::vector<CScript>& vPrevScripts)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << tx;
    std::string cmd = "/usr/bin/python3 " + std::string(PELMORA_SOURCE_DIR) +
                      "/test/wallet/spend_reference.py " + EncodeHex(ss.begin(), ss.end());
    for (const CScript& script : vPrevScripts)
        cmd += " " + ScriptHex(script);
    bool ok = false;
    const std::string out = testtools::RunCommand(cmd + " 2>&1", ok);
    EXPECT_TRUE(ok) << out;
    DecodedTx d;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word == "in") {
            int n;
            std::string status;
            in >> n >> status;
            d.inputs.push_back(status);
        } else if (word == "out") {
            int64_t v;
            std::string hex;
            in >> v >> hex;
            d.outputs.emplace_back(v, hex == "-" ? std::string() : hex);
        }
    }
    return d;
}
