// The masternode tests' side of mnwire_reference.py, the independent writer of the masternode,
// payment-vote and spork payloads, texts and signatures: one JSON request in, one flat JSON
// object of strings and numbers out.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chain/chainparams.h"
#include "support/command.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"

namespace mnwire {

// Two test keys' secrets; the tests sign with them in the reference only.
const std::string SECRET_A = "1111111111111111111111111111111111111111111111111111111111111111";
const std::string SECRET_B = "2222222222222222222222222222222222222222222222222222222222222222";

// The flat members of one JSON object, values as their text (strings without quotes).
inline std::map<std::string, std::string> ParseFlat(const std::string& str)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while ((pos = str.find('"', pos)) != std::string::npos) {
        const size_t endKey = str.find('"', pos + 1);
        const std::string strKey = str.substr(pos + 1, endKey - pos - 1);
        size_t v = str.find(':', endKey) + 1;
        while (str[v] == ' ')
            v++;
        size_t endValue;
        if (str[v] == '"') {
            endValue = str.find('"', v + 1);
            out[strKey] = str.substr(v + 1, endValue - v - 1);
            endValue++;
        } else {
            endValue = str.find_first_of(",}", v);
            out[strKey] = str.substr(v, endValue - v);
        }
        pos = endValue;
    }
    return out;
}

// The answer of a reference script below test/ (its path from there) to one JSON request.
inline std::map<std::string, std::string> ReferenceOf(const std::string& strScript,
                                                      const std::string& strJson)
{
    bool fOk = false;
    std::string strEscaped;
    for (char c : strJson)
        strEscaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string strOut =
        testtools::RunCommand("/usr/bin/python3 " + std::string(PELMORA_SOURCE_DIR) + "/test/" +
                                  strScript + " '" + strEscaped + "'",
                              fOk);
    EXPECT_TRUE(fOk) << "the reference needs /usr/bin/python3 with python3-ecdsa: " << strJson;
    return ParseFlat(strOut);
}

inline std::map<std::string, std::string> Reference(const std::string& strJson)
{
    return ReferenceOf("masternode/mnwire_reference.py", strJson);
}

// A test key: its secret as 64 hex digits, its base58 text on the current network and its
// compressed public key in hex.
struct TestKey
{
    std::string strSecretHex;
    std::string strWif;
    std::string strPubKeyHex;
};

inline TestKey MakeTestKey(const std::string& strSecretHex)
{
    const auto out =
        Reference("{\"kind\": \"secret\", \"secret\": \"" + strSecretHex + "\", \"prefix\": \"" +
                  EncodeHex(GetCurrentParams().Base58Prefix(SECRET_KEY)) + "\"}");
    return {strSecretHex, out.at("wif"), out.at("compressed")};
}

inline CDataStream StreamOf(const std::string& strHex)
{
    const std::vector<unsigned char> vch = DecodeHex(strHex);
    return CDataStream(vch.begin(), vch.end(), SerTypeNetwork, ProtocolVersion);
}

inline std::string HexOf(const CDataStream& ss)
{
    return EncodeHex(std::vector<unsigned char>(ss.begin(), ss.end()));
}

}  // namespace mnwire
