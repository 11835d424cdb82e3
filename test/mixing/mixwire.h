// The mixing tests' side of mixwire_reference.py, the independent writer of the mixing payloads,
// texts and signatures: requests built from the node's own values, answers as flat members.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "masternode/mnwire.h"
#include "primitives/transaction.h"
#include "util/strencodings.h"

namespace mixwire {

inline std::map<std::string, std::string> Reference(const std::string& strJson)
{
    return mnwire::ReferenceOf("mixing/mixwire_reference.py", strJson);
}

// Adds the quotes but escapes nothing, so the text must hold no quote, backslash or control
// character; hex and decimal text qualify.
inline std::string Quoted(const std::string& str)
{
    return "\"" + str + "\"";
}

inline std::string ScriptHex(const CScript& script)
{
    return EncodeHex(std::vector<unsigned char>(script.begin(), script.end()));
}

// Members go by position, not by name: previous hash, output index, script hex, sequence.
// Reordering them changes what the reader gets.
inline std::string InJson(const CTxIn& txin)
{
    return "[" + Quoted(txin.prevout.hash.ToString()) + ", " + std::to_string(txin.prevout.n) +
           ", " + Quoted(ScriptHex(txin.scriptSig)) + ", " + std::to_string(txin.nSequence) + "]";
}

inline std::string OutJson(const CTxOut& txout)
{
    return "[" + std::to_string(txout.nValue) + ", " + Quoted(ScriptHex(txout.scriptPubKey)) + "]";
}

// The callback must return finished JSON text, since elements are joined unquoted: results a and b
// give [a, b], and an empty vector gives [].
template <typename T, typename F>
std::string ListJson(const std::vector<T>& v, F one)
{
    std::string str = "[";
    for (size_t i = 0; i < v.size(); i++)
        str += (i ? ", " : "") + one(v[i]);
    return str + "]";
}

// Scripts are copied as they stand, so sign the transaction before calling this if the payload
// should carry its signatures.
inline std::string TxJson(const CTransaction& tx)
{
    return "{\"version\": " + std::to_string(tx.nVersion) +
           ", \"time\": " + std::to_string(tx.nTime) + ", \"vin\": " + ListJson(tx.vin, InJson) +
           ", \"vout\": " + ListJson(tx.vout, OutJson) +
           ", \"locktime\": " + std::to_string(tx.nLockTime) + "}";
}

// Serializes with the network type and protocol version, so the result can be compared with a
// captured message payload.
template <typename T>
std::string HexOf(const T& value)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << value;
    return mnwire::HexOf(ss);
}

}  // namespace mixwire
