// Reads the records printed by test/support/txvectors.py, the independent reference for
// transaction and block byte forms, ids, merkle roots, signature hashes and signatures.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "primitives/block.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "support/command.h"
#include "util/strencodings.h"
#include "util/uint256.h"

namespace txvectors {

// Filled in two steps: a TX line gives the transaction, a later TXHASH line of the same name the
// two expected texts.
struct TxRecord
{
    CTransaction tx;
    std::string serializedHex;
    std::string txidHex;
};

// A BLOCK line fills the block, a later BLOCKHASH line of the same name the expected values.
struct BlockRecord
{
    CBlock block;  // hashMerkleRoot left zero: the test fills it
    std::string merkleRootHex;
    std::string headerHex;
    std::string blockHashHex;
    std::string fullHex;
    size_t treeSize = 0;
};

struct SighashRecord
{
    // Key into Vectors::txs of the transaction being signed; nIn is the input's position in it.
    std::string txName;
    uint32_t nIn = 0;
    int32_t nHashType = 0;
    CScript scriptCode;
    std::string expectedHex;
};

struct SigRecord
{
    std::string txName;
    uint32_t nIn = 0;
    int32_t nHashType = 0;
    CScript scriptCode;
    std::vector<unsigned char> pubkey;
    std::vector<unsigned char> signature;  // hash-type byte last
};

struct Vectors
{
    std::map<std::string, TxRecord> txs;
    // Names in the order printed, which the map loses because it sorts by name.
    std::vector<std::string> txOrder;
    std::map<std::string, BlockRecord> blocks;
    std::vector<SighashRecord> sighashes;
    std::vector<SigRecord> sigs;
};

// An empty field is printed as "-". Parse splits on white space, so a field left blank would
// vanish and every later one would shift by one place.
inline std::vector<unsigned char> Bytes(const std::string& hex)
{
    return hex == "-" ? std::vector<unsigned char>() : DecodeHex(hex);
}

inline CScript ScriptOf(const std::string& hex)
{
    const std::vector<unsigned char> b = Bytes(hex);
    return CScript(b.data(), b.data() + b.size());
}

inline uint256 HashOf(const std::string& hex)
{
    uint256 h;
    h.SetHexString(hex);
    return h;
}

// Throws when the command fails, so a missing interpreter or broken script cannot pass for a
// reference with no records.
inline std::string RunReference()
{
    const std::string command =
        std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR + "/test/support/txvectors.py";
    bool ok = false;
    std::string out = testtools::RunCommand(command, ok);
    if (!ok) {
        throw std::runtime_error(command + " failed");
    }
    return out;
}

// Each line is a kind, a name and that kind's fields. Order matters: TXHASH needs its TX line,
// BLOCK the TX lines of its transactions and BLOCKHASH its BLOCK line to have come before,
// otherwise at() throws std::out_of_range. Lines of an unknown kind are passed over.
inline Vectors Parse(const std::string& text)
{
    Vectors v;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind, name;
        in >> kind >> name;
        if (kind == "TX") {
            CTransaction tx;
            size_t nIn, nOut;
            in >> tx.nVersion >> tx.nTime >> tx.nLockTime >> nIn;
            // The counts come before the items: with nIn = 2, two groups of hash, index, script
            // and sequence follow, and then the number of outputs.
            for (size_t i = 0; i < nIn; ++i) {
                std::string hash, script;
                uint32_t n, seq;
                in >> hash >> n >> script >> seq;
                tx.vin.emplace_back(HashOf(hash), n, ScriptOf(script), seq);
            }
            in >> nOut;
            for (size_t i = 0; i < nOut; ++i) {
                int64_t value;
                std::string script;
                in >> value >> script;
                tx.vout.emplace_back(value, ScriptOf(script));
            }
            v.txs[name].tx = tx;
            v.txOrder.push_back(name);
        } else if (kind == "TXHASH") {
            in >> v.txs.at(name).serializedHex >> v.txs.at(name).txidHex;
        } else if (kind == "BLOCK") {
            BlockRecord& rec = v.blocks[name];
            std::string prev, sig;
            size_t nTx;
            in >> rec.block.nVersion >> prev >> rec.block.nTime >> rec.block.nBits >>
                rec.block.nNonce >> sig >> nTx;
            rec.block.hashPrevBlock = HashOf(prev);
            rec.block.vchBlockSig = Bytes(sig);
            for (size_t i = 0; i < nTx; ++i) {
                std::string txName;
                in >> txName;
                // Copies the transaction, so the block does not depend on the map afterwards.
                rec.block.vtx.push_back(v.txs.at(txName).tx);
            }
        } else if (kind == "BLOCKHASH") {
            BlockRecord& rec = v.blocks.at(name);
            in >> rec.merkleRootHex >> rec.headerHex >> rec.blockHashHex >> rec.fullHex >>
                rec.treeSize;
        } else if (kind == "SIGHASH") {
            SighashRecord rec;
            std::string code;
            rec.txName = name;
            in >> rec.nIn >> rec.nHashType >> code >> rec.expectedHex;
            rec.scriptCode = ScriptOf(code);
            v.sighashes.push_back(rec);
        } else if (kind == "SIG") {
            SigRecord rec;
            std::string code, pub, sig;
            rec.txName = name;
            in >> rec.nIn >> rec.nHashType >> code >> pub >> sig;
            rec.scriptCode = ScriptOf(code);
            rec.pubkey = Bytes(pub);
            rec.signature = Bytes(sig);
            v.sigs.push_back(rec);
        }
        // Catches a missing or malformed field in one place for all kinds. It tests fail() because
        // reading the last field up to the end of the line sets only the end-of-file flag. A blank
        // line also fails to read, hence the check on kind. Surplus fields go unnoticed.
        if (!kind.empty() && in.fail()) {
            throw std::runtime_error("bad reference line: " + line.substr(0, 80));
        }
    }
    return v;
}

// Runs the reference once per test program.
inline const Vectors& Reference()
{
    // A function-local static is initialised once, even with several threads calling. If the run
    // or the parsing throws, it stays uninitialised and the next call tries again.
    static const Vectors vectors = Parse(RunReference());
    return vectors;
}

}  // namespace txvectors
