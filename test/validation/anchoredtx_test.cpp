// Anchored transactions: the byte form against an independent reference
// (test/validation/anchored_ref.py), and the fields of a new one.
#include "validation/anchoredtx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"

namespace {

uint256 H(const std::string& hex)
{
    uint256 h;
    h.SetHexString(hex);
    return h;
}

CScript S(const std::string& hex)
{
    const std::vector<unsigned char> b = DecodeHex(hex);
    return CScript(b.data(), b.data() + b.size());
}

// The "-" stands for an empty script, so the field never vanishes between the colons of the
// reference's arguments.
std::string ScriptArg(const CScript& s)
{
    return s.empty() ? "-" : EncodeHex(s.begin(), s.end());
}

// Runs the reference on the fields of tx; gives (byte form, id).
std::pair<std::string, std::string> Reference(const CAnchoredTx& tx)
{
    std::string ins, outs, branch;
    // Each input becomes hash:n:script:sequence, with a comma before all but the first. The first
    // input of the cases below ends in ":3:4730440220:4294967294", since the sequence goes out in
    // decimal.
    for (const CTxIn& in : tx.vin) {
        ins += (ins.empty() ? "" : ",") + in.prevout.hash.ToString() + ":" +
               std::to_string(in.prevout.n) + ":" + ScriptArg(in.scriptSig) + ":" +
               std::to_string(in.nSequence);
    }
    for (const CTxOut& out : tx.vout) {
        outs += (outs.empty() ? "" : ",") + std::to_string(out.nValue) + ":" +
                ScriptArg(out.scriptPubKey);
    }
    for (const uint256& b : tx.vMerkleBranch) {
        branch += (branch.empty() ? "" : ",") + b.ToString();
    }
    // The arguments are positional and split at spaces, so an empty list is sent as "-"; without
    // it the later ones would shift. The order is version, time, lock time, inputs, outputs, block
    // hash, branch, index. fMerkleVerified is not passed, so the reference's bytes cannot depend
    // on it.
    const std::string cmd = "/usr/bin/python3 " PELMORA_SOURCE_DIR
                            "/test/validation/anchored_ref.py " +
                            std::to_string(tx.nVersion) + " " + std::to_string(tx.nTime) + " " +
                            std::to_string(tx.nLockTime) + " " + (ins.empty() ? "-" : ins) + " " +
                            (outs.empty() ? "-" : outs) + " " + tx.hashBlock.ToString() + " " +
                            (branch.empty() ? "-" : branch) + " " + std::to_string(tx.nIndex);
    bool ok = false;
    const std::string out = testtools::RunCommand(cmd, ok);
    EXPECT_TRUE(ok) << cmd;
    // The first output line is the byte form and the 64 hex digits after it are the id; anything
    // further is cut off. With no newline, npos + 1 wraps to 0, so both parts are taken from the
    // start and nothing throws. A failed run therefore shows up as failed expectations in the
    // caller.
    const size_t nl = out.find('\n');
    return {out.substr(0, nl), out.substr(nl + 1, 64)};
}

// Serializes with the given stream type and version and returns hex, so the result compares
// directly with the reference's first line.
template <typename T>
std::string Bytes(const T& obj, int nType, int nVersion)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return EncodeHex(ss.begin(), ss.end());
}

TEST(AnchoredTxTest, NewOneIsUnanchored)
{
    const CAnchoredTx fresh;
    EXPECT_TRUE(fresh.hashBlock == uint256());
    EXPECT_TRUE(fresh.vMerkleBranch.empty());
    EXPECT_EQ(fresh.nIndex, -1);
    EXPECT_FALSE(fresh.fMerkleVerified);

    CTransaction base;
    base.nTime = 1500000000;
    base.vout.emplace_back(5, S("51"));
    const CAnchoredTx fromBase(base);
    // The cast limits the comparison to the transaction's own fields; the anchor fields are
    // checked separately below.
    EXPECT_TRUE(static_cast<const CTransaction&>(fromBase) == base);
    EXPECT_EQ(fromBase.nIndex, -1);
    EXPECT_TRUE(fromBase.hashBlock == uint256());
}

TEST(AnchoredTxTest, ByteFormMatchesTheReferenceAndReadsBack)
{
    struct Case
    {
        const char* name;
        std::vector<uint256> branch;
        int32_t nIndex;
        bool fWithInputs;
    };
    const uint256 a = H("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const uint256 b = H("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
    // The branches are arbitrary hashes that form no real tree, as only their bytes matter here.
    // The first case has neither inputs nor branch, so both go to the reference as "-", and its
    // index is negative.
    const std::vector<Case> cases = {
        {"unanchored", {}, -1, false},
        {"index zero, no branch", {}, 0, true},
        {"two-level branch", {a, b}, 2, true},
        {"one sibling, last position", {b}, 1, true},
    };
    for (const Case& c : cases) {
        CAnchoredTx tx;
        tx.nVersion = 1;
        tx.nTime = 1500000123;
        tx.nLockTime = 77;
        if (c.fWithInputs) {
            tx.vin.emplace_back(a, 3, S("4730440220"), 0xfffffffe);
            tx.vin.emplace_back(b, 0, CScript(), 0xffffffff);
        }
        tx.vout.emplace_back(123456789, S("76a914000102030405060708090a0b0c0d0e0f1011121388ac"));
        // A zero value with an empty script reaches the reference as "0:-".
        tx.vout.emplace_back(0, CScript());
        if (c.nIndex >= 0) {
            tx.hashBlock = H("0000000000000000000000000000000000000000000000000000000000abcdef");
        }
        tx.vMerkleBranch = c.branch;
        tx.nIndex = c.nIndex;
        // Set so that a mark leaking into the byte form would show as a difference from the
        // reference.
        tx.fMerkleVerified = true;

        const auto ref = Reference(tx);
        // The same bytes on the wire, on disk and into a hash.
        EXPECT_EQ(Bytes(tx, SerTypeNetwork, ProtocolVersion), ref.first) << c.name;
        EXPECT_EQ(Bytes(tx, SerTypeDisk, CLIENT_VERSION), ref.first) << c.name;
        // The id is the transaction's own, the anchor does not enter it.
        EXPECT_EQ(tx.GetHash().ToString(), ref.second) << c.name;

        const std::vector<unsigned char> bytes = DecodeHex(ref.first);
        CDataStream ss(bytes, SerTypeDisk, CLIENT_VERSION);
        CAnchoredTx back;
        // A new object starts with the mark false, so it is set first; the last check then passes
        // only if reading clears it.
        back.fMerkleVerified = true;
        ss >> back;
        // Leftover bytes would mean that reading consumed less than writing produced.
        EXPECT_TRUE(ss.empty()) << c.name;
        EXPECT_TRUE(static_cast<const CTransaction&>(back) == tx) << c.name;
        EXPECT_EQ(back.hashBlock, tx.hashBlock) << c.name;
        EXPECT_EQ(back.vMerkleBranch, tx.vMerkleBranch) << c.name;
        EXPECT_EQ(back.nIndex, tx.nIndex) << c.name;
        // The verified mark is not part of the record: a read object checks its branch anew.
        EXPECT_FALSE(back.fMerkleVerified) << c.name;
    }
}

TEST(AnchoredTxTest, TruncatedRecordThrows)
{
    CAnchoredTx tx;
    tx.vout.emplace_back(1, S("51"));
    tx.vMerkleBranch.push_back(H("01"));
    tx.nIndex = 1;
    const std::string hex = Bytes(tx, SerTypeDisk, CLIENT_VERSION);
    // Lengths count hex digits, two to a byte, so the cuts drop 1, 4 and 35 bytes. The block hash
    // and the one branch hash alone take 128 digits, so the subtractions cannot wrap.
    for (size_t cut : {hex.size() - 2, hex.size() - 8, hex.size() - 70}) {
        const std::vector<unsigned char> bytes = DecodeHex(hex.substr(0, cut));
        CDataStream ss(bytes, SerTypeDisk, CLIENT_VERSION);
        CAnchoredTx back;
        EXPECT_THROW(ss >> back, std::ios_base::failure) << cut;
    }
}

}  // namespace
