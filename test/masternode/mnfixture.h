// Shared set-up of the masternode tests: a block index of synthetic entries (no block files)
// whose tip the test moves, a clock held still, the collateral test replaced by a table of
// spent inputs, and an empty list; all of it put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chain/blockindex.h"
#include "crypto/hash.h"
#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "support/command.h"
#include "testonly/testresets.h"
#include "util/time.h"

namespace mntest {

// Inputs the stub collateral test reports as spent.
inline std::set<COutPoint>& SpentCollaterals()
{
    static std::set<COutPoint> setSpent;
    return setSpent;
}

inline bool StubCollateralTest(const CTxIn& vin)
{
    return SpentCollaterals().count(vin.prevout) == 0;
}

// A collateral test that answers through a function.
class CollateralTestFunction final : public CCollateralSpendTest
{
public:
    explicit CollateralTestFunction(bool (*fnTest)(const CTxIn&)) : m_fnTest(fnTest) {}
    bool Spendable(const CTxIn& vin) override { return m_fnTest(vin); }

private:
    bool (*const m_fnTest)(const CTxIn&);
};

// The stub as an installable test.
inline CCollateralSpendTest& StubCollateralSpendTest()
{
    static CollateralTestFunction test(&StubCollateralTest);
    return test;
}

// The time the tests hold the clock at.
constexpr int64_t TEST_NOW = 1700000000;

// An enabled record for the outpoint, seen just now.
inline CMasternodeEntry MakeEntry(const uint256& txid, uint32_t n, int nProtocol = 95605,
                                  const std::string& strAddr = "10.1.2.3:20000")
{
    CMasternodeEntry entry(CService(strAddr), CTxIn(txid, n), CPubKey(), {}, TEST_NOW - 100,
                           CPubKey(), nProtocol, CScript(), 0);
    entry.nLastSeen = TEST_NOW;
    return entry;
}

class MasternodeTest : public ::testing::Test
{
protected:
    static constexpr int64_t NOW = TEST_NOW;

    void SetUp() override
    {
        ClearBlockIndexForTests();
        ClearBlockHashCacheForTests();
        OverrideClockTime(NOW);
        SpentCollaterals().clear();
        g_collateralSpendTest.Install(&StubCollateralSpendTest());
        masternodeMan.Clear();
        nMinMasternodeProtocol = MIN_MASTERNODE_PAYMENT_PROTOCOL;
    }

    void TearDown() override
    {
        masternodeMan.Clear();
        g_collateralSpendTest.Install(nullptr);
        SpentCollaterals().clear();
        OverrideClockTime(0);
        ClearBlockHashCacheForTests();
        ClearBlockIndexForTests();
    }

    // A block entry on pprev (null: the genesis) whose hash derives from the tag.
    static CBlockIndexEntry* AddBlock(CBlockIndexEntry* pprev, const std::string& strTag)
    {
        LOCK(cs_main);
        const uint256 hash = DoubleSha256(strTag.begin(), strTag.end());
        auto* pentry = new CBlockIndexEntry();
        const auto it = mapBlockIndex.emplace(hash, pentry).first;
        pentry->phashBlock = &it->first;
        pentry->pprev = pprev;
        pentry->nHeight = pprev ? pprev->nHeight + 1 : 0;
        return pentry;
    }

    // Blocks 0 to nTip in a row; the tip becomes the best block.
    std::vector<CBlockIndexEntry*> BuildChain(int nTip, const std::string& strTag = "main")
    {
        std::vector<CBlockIndexEntry*> vChain;
        for (int h = 0; h <= nTip; h++)
            vChain.push_back(AddBlock(h ? vChain.back() : nullptr, strTag + std::to_string(h)));
        SetTip(vChain.back());
        return vChain;
    }

    // Makes pentryTip the best block, with the main-chain links a reorganisation leaves.
    static void SetTip(CBlockIndexEntry* pentryTip)
    {
        LOCK(cs_main);
        for (auto& item : mapBlockIndex)
            item.second->pnextMain = nullptr;
        for (CBlockIndexEntry* p = pentryTip; p->pprev; p = p->pprev)
            p->pprev->pnextMain = p;
        pentryBest = pentryTip;
        nBestHeight = pentryTip->nHeight;
        hashBestChain = pentryTip->GetBlockHash();
    }
};

// Lines the Python reference prints for a command.
inline std::vector<std::string> RunPython(const std::string& strScriptAndArgs)
{
    bool ok = false;
    const std::string out = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/masternode/" + strScriptAndArgs, ok);
    EXPECT_TRUE(ok) << strScriptAndArgs;
    std::vector<std::string> vLines;
    size_t nStart = 0;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\n') {
            vLines.push_back(out.substr(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    return vLines;
}

}  // namespace mntest
