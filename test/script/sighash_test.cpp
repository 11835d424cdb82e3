// The signature hash against an independent implementation (test/support/txvectors.py), and its
// edge cases.
#include "script/sighash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "crypto/hashingstream.h"
#include "primitives/transaction.h"
#include "support/txvectors.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/streams.h"

namespace {

const std::string ONE_HEX = std::string(63, '0') + "1";

TEST(SignatureHashTest, MatchesIndependentDigestsForEveryHashType)
{
    const txvectors::Vectors& ref = txvectors::Reference();
    ASSERT_GT(ref.sighashes.size(), 500u);
    size_t nOne = 0;
    for (const txvectors::SighashRecord& rec : ref.sighashes) {
        const CTransaction& tx = ref.txs.at(rec.txName).tx;
        const uint256 hash = SignatureHash(rec.scriptCode, tx, rec.nIn, rec.nHashType);
        EXPECT_EQ(hash.ToString(), rec.expectedHex)
            << rec.txName << " input " << rec.nIn << " type " << rec.nHashType << " code "
            << rec.scriptCode.ToString();
        nOne += rec.expectedHex == ONE_HEX;
    }
    // The reference covers the out-of-range cases too.
    EXPECT_GT(nOne, 0u);
}

class SignatureHashLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetDebugLogForTests();
        fLogToConsole = true;
    }
    void TearDown() override { fLogToConsole = false; }

    static CTransaction TwoInThreeOut()
    {
        CTransaction tx;
        tx.nTime = 1500000000;
        tx.vin.emplace_back(COutPoint(uint256(1), 0), CScript(), 7);
        tx.vin.emplace_back(COutPoint(uint256(2), 5), CScript(), 8);
        for (int i = 0; i < 3; ++i) {
            tx.vout.emplace_back(1000 * (i + 1), CScript() << OP_TRUE);
        }
        return tx;
    }
};

TEST_F(SignatureHashLogTest, OutOfRangeGivesOneAndLogs)
{
    CTransaction tx = TwoInThreeOut();
    const CScript code = CScript() << OP_DUP;

    ::testing::internal::CaptureStdout();
    const uint256 pastInputs = SignatureHash(code, tx, 2, SIGHASH_ALL);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(pastInputs.ToString(), ONE_HEX);
    EXPECT_EQ(*pastInputs.begin(), 0x01);
    EXPECT_NE(out.find("ERROR: SignatureHash() : nIn=2 out of range\n"), std::string::npos) << out;

    // SINGLE past the outputs: three inputs, two outputs, input 2.
    tx.vin.emplace_back(COutPoint(uint256(3), 1), CScript(), 9);
    tx.vout.pop_back();
    ::testing::internal::CaptureStdout();
    const uint256 pastOutputs = SignatureHash(code, tx, 2, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(pastOutputs.ToString(), ONE_HEX);
    EXPECT_NE(out.find("ERROR: SignatureHash() : nOut=2 out of range\n"), std::string::npos) << out;

    // Within range nothing is logged and the hash is an ordinary digest.
    ::testing::internal::CaptureStdout();
    const uint256 inRange = SignatureHash(code, tx, 1, SIGHASH_SINGLE);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(inRange.ToString(), ONE_HEX);
    EXPECT_EQ(out, "");
}

TEST_F(SignatureHashLogTest, WhatEachTypeCovers)
{
    const CTransaction base = TwoInThreeOut();
    const CScript code = CScript() << OP_DUP << OP_HASH160;
    auto sighash = [&](const CTransaction& tx, int type) {
        return SignatureHash(code, tx, 0, type);
    };

    // The creation time is covered by every type.
    CTransaction later = base;
    later.nTime += 1;
    for (int type : {1, 2, 3, 0x81, 0x82, 0x83}) {
        EXPECT_NE(sighash(base, type), sighash(later, type)) << type;
    }

    // Another input's sequence: covered by ALL only; another input's outpoint: not under
    // ANYONECANPAY.
    CTransaction otherSeq = base;
    otherSeq.vin[1].nSequence = 99;
    EXPECT_NE(sighash(base, SIGHASH_ALL), sighash(otherSeq, SIGHASH_ALL));
    EXPECT_EQ(sighash(base, SIGHASH_NONE), sighash(otherSeq, SIGHASH_NONE));
    EXPECT_EQ(sighash(base, SIGHASH_SINGLE), sighash(otherSeq, SIGHASH_SINGLE));
    CTransaction otherPrevout = base;
    otherPrevout.vin[1].prevout.n = 6;
    EXPECT_NE(sighash(base, SIGHASH_ALL), sighash(otherPrevout, SIGHASH_ALL));
    EXPECT_EQ(sighash(base, 0x81), sighash(otherPrevout, 0x81));

    // A later output: covered by ALL, not by NONE or by SINGLE on input 0.
    CTransaction otherOut = base;
    otherOut.vout[2].nValue += 1;
    EXPECT_NE(sighash(base, SIGHASH_ALL), sighash(otherOut, SIGHASH_ALL));
    EXPECT_EQ(sighash(base, SIGHASH_NONE), sighash(otherOut, SIGHASH_NONE));
    EXPECT_EQ(sighash(base, SIGHASH_SINGLE), sighash(otherOut, SIGHASH_SINGLE));

    // Undefined low bits select ALL's outputs but hash the full type.
    EXPECT_NE(sighash(base, 0x01), sighash(base, 0x21));
    EXPECT_NE(sighash(base, 0x01), sighash(base, 0x81));

    // The inputs' own scripts and in-memory fields are not hashed.
    CTransaction signedAlready = base;
    signedAlready.vin[0].scriptSig = CScript() << OP_1 << OP_2;
    signedAlready.vin[1].scriptSig = CScript() << OP_3;
    signedAlready.vin[1].spentScriptPubKey = CScript() << OP_4;
    signedAlready.vout[0].nMixingRounds = 3;
    EXPECT_EQ(sighash(base, SIGHASH_ALL), sighash(signedAlready, SIGHASH_ALL));
}

TEST(SignatureHashTest, CodeSeparatorsRemovedOnlyAsOps)
{
    CTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256(7), 0));
    tx.vout.emplace_back(5, CScript());
    const CScript plain = CScript() << OP_DUP << OP_CHECKSIG;
    const CScript separated = CScript() << OP_CODESEPARATOR << OP_DUP << OP_CODESEPARATOR
                                        << OP_CODESEPARATOR << OP_CHECKSIG << OP_CODESEPARATOR;
    EXPECT_EQ(SignatureHash(plain, tx, 0, SIGHASH_ALL),
              SignatureHash(separated, tx, 0, SIGHASH_ALL));
    const std::vector<unsigned char> data = {0xab, 0xab};
    const CScript pushed = CScript() << data;
    const CScript pushedStripped = CScript() << std::vector<unsigned char>{};
    EXPECT_NE(SignatureHash(pushed, tx, 0, SIGHASH_ALL),
              SignatureHash(pushedStripped, tx, 0, SIGHASH_ALL));
}

// The hash as the plain procedure builds it: a working copy of the transaction cut to the hash
// type's shape, serialized whole. Only the in-range cases are asked of it.
uint256 PlainSignatureHash(CScript scriptCode, const CTransaction& txTo, uint32_t nIn,
                           int32_t nHashType)
{
    CTransaction txTmp(txTo);
    scriptCode.RemoveSubScript(CScript().PushOpcode(OP_CODESEPARATOR));
    for (CTxIn& txin : txTmp.vin)
        txin.scriptSig.clear();
    txTmp.vin[nIn].scriptSig = scriptCode;
    const int nBase = nHashType & 0x1f;
    if (nBase == SIGHASH_NONE || nBase == SIGHASH_SINGLE) {
        if (nBase == SIGHASH_NONE) {
            txTmp.vout.clear();
        } else {
            txTmp.vout.resize(nIn + 1);
            for (uint32_t i = 0; i < nIn; ++i)
                txTmp.vout[i].SetNull();
        }
        for (uint32_t i = 0; i < txTmp.vin.size(); ++i) {
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
        }
    }
    if (nHashType & SIGHASH_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }
    CHashingStream ss(SerTypeHash, 0);
    ss << txTmp << nHashType;
    return ss.GetHash();
}

// Transactions of one to many inputs and outputs, with signed-looking scripts, sequences,
// lock times and script codes holding separators, under every hash-type byte and some wider
// values: the hash written straight from the transaction is the plain procedure's.
TEST(SignatureHashTest, SameAsThePlainProcedureOnVariedTransactions)
{
    std::mt19937 rng(20261227);
    const auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const auto bytes = [&](size_t n) {
        std::vector<unsigned char> v(n);
        for (unsigned char& b : v)
            b = static_cast<unsigned char>(rng());
        return v;
    };
    std::vector<int32_t> vTypes;
    for (int32_t t = 0; t < 256; ++t)
        vTypes.push_back(t);
    for (int32_t t : {0x101, 0x182, 0x10003, -1, -127, INT32_MIN, INT32_MAX})
        vTypes.push_back(t);

    for (int nCase = 0; nCase < 40; ++nCase) {
        CTransaction tx;
        tx.nVersion = static_cast<int32_t>(pick(3));
        tx.nTime = rng();
        tx.nLockTime = nCase % 3 ? 0 : rng();
        const uint32_t nIns = 1 + pick(nCase < 30 ? 4 : 40);
        const uint32_t nOuts = pick(nCase < 30 ? 5 : 40);
        for (uint32_t i = 0; i < nIns; ++i) {
            CTxIn txin(COutPoint(uint256(rng()), pick(6)), CScript() << bytes(71) << bytes(33),
                       pick(2) ? 0xffffffff : rng());
            tx.vin.push_back(txin);
        }
        for (uint32_t i = 0; i < nOuts; ++i)
            tx.vout.emplace_back(static_cast<int64_t>(rng()), CScript() << bytes(pick(40)));
        CScript code = CScript() << OP_DUP << OP_HASH160 << bytes(20) << OP_EQUALVERIFY;
        if (nCase % 4 == 1)
            code << OP_CODESEPARATOR << bytes(3) << OP_CODESEPARATOR;
        code << OP_CHECKSIG;

        for (uint32_t nIn = 0; nIn < nIns; ++nIn) {
            for (int32_t nType : vTypes) {
                if ((nType & 0x1f) == SIGHASH_SINGLE && nIn >= nOuts)
                    continue;  // the value one, checked with its log line elsewhere
                ASSERT_EQ(SignatureHash(code, tx, nIn, nType),
                          PlainSignatureHash(code, tx, nIn, nType))
                    << "case " << nCase << " input " << nIn << " type " << nType;
            }
        }
    }
}

}  // namespace
