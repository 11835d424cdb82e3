// Reads test/data/verify_vectors.txt: keys and transactions signed by python3-ecdsa over
// signature hashes computed outside the node (test/data/verify_vectors.py).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/strencodings.h"
#include "util/uint256.h"

namespace verifyvectors {

struct TxRecord
{
    CTransaction tx;
    // The expected id as read from the data file, not computed here, so a test can compare it with
    // the transaction's own hash.
    std::string txidHex;  // most significant byte first
};

struct Vectors
{
    std::map<std::string, std::vector<unsigned char>> keys;
    // Keyed by record name; a later record with the same name replaces the earlier one.
    std::map<std::string, TxRecord> txs;
};

// Fields are split at whitespace, so an empty one could not be read as a token; "-" stands in for
// it.
inline std::vector<unsigned char> Bytes(const std::string& field)
{
    return field == "-" ? std::vector<unsigned char>() : DecodeHex(field);
}

inline CScript ScriptField(const std::string& field)
{
    const std::vector<unsigned char> b = Bytes(field);
    return CScript(b.begin(), b.end());
}

inline Vectors Load()
{
    const std::string path = std::string(PELMORA_TEST_DATA_DIR) + "/verify_vectors.txt";
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    Vectors v;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string kind, name;
        in >> kind >> name;
        // Lines of a kind other than KEY or TX are passed over without an error.
        if (kind == "KEY") {
            std::string hex;
            in >> hex;
            v.keys[name] = DecodeHex(hex);
        } else if (kind == "TX") {
            TxRecord rec;
            CTransaction& tx = rec.tx;
            size_t nIn = 0, nOut = 0;
            in >> tx.nVersion >> tx.nTime >> tx.nLockTime >> nIn;
            tx.vin.clear();
            tx.vout.clear();
            for (size_t i = 0; i < nIn; i++) {
                std::string hash, script;
                CTxIn txin;
                in >> hash >> txin.prevout.n >> script >> txin.nSequence;
                const std::vector<unsigned char> h = DecodeHex(hash);
                // Copied in the byte order of the file, with no reversal, unlike txidHex, which is
                // written most significant byte first.
                std::copy(h.begin(), h.end(), txin.prevout.hash.begin());
                txin.scriptSig = ScriptField(script);
                tx.vin.push_back(txin);
            }
            in >> nOut;
            for (size_t i = 0; i < nOut; i++) {
                std::string script;
                int64_t nValue = 0;
                in >> nValue >> script;
                tx.vout.emplace_back(nValue, ScriptField(script));
            }
            in >> rec.txidHex;
            // One check covers the whole record: once an extraction fails the stream stays failed,
            // so a missing or malformed number anywhere before still shows here.
            if (!in) {
                throw std::runtime_error("bad record: " + line);
            }
            v.txs[name] = rec;
        }
    }
    return v;
}

// The file is read once, on first use. The result lives until the program ends, so callers may
// keep references into it.
inline const Vectors& Reference()
{
    static const Vectors v = Load();
    return v;
}

// An unknown name throws std::out_of_range from at() instead of adding an empty transaction.
inline const CTransaction& Tx(const std::string& name)
{
    return Reference().txs.at(name).tx;
}

// The data of every push in a script, in order.
inline std::vector<std::vector<unsigned char>> Pushes(const CScript& script)
{
    std::vector<std::vector<unsigned char>> out;
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    while (script.ReadNextOp(pc, opcode, data)) {
        // OP_0 lies below this bound and counts as a push. OP_1 to OP_16 lie above it and are left
        // out, although they too put a value on the stack.
        if (opcode <= OP_PUSHDATA4) {
            out.push_back(data);
        }
    }
    return out;
}

}  // namespace verifyvectors
