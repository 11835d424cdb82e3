// The anchored-transaction fixture: a built chain of solved blocks whose block 2 holds three
// spends of block 1's coinbase, with instant-lock votes and the lock spork under the test's
// control.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "chainfixture.h"
#include "validation/anchoredtx.h"
#include "validation/mixingservices.h"
#include "validation/policy.h"
#include "validation/sporkservices.h"

namespace {

using txbuild::Key;
using txbuild::LoggedBy;
using txbuild::PayToKeyHash;
using txbuild::SignAll;
using txbuild::Spend;

class VotesOnly : public CMixingServices
{
public:
    std::map<uint256, int> mapVotes;
    bool FindTransactionLock(const uint256& txid, int& nVotes, int64_t& nTimeout) const override
    {
        const auto it = mapVotes.find(txid);
        if (it == mapVotes.end())
            return false;
        nVotes = it->second;
        nTimeout = 1700000000;
        return true;
    }
};

class LockSporkOnly : public CSporkServices
{
public:
    bool fSporkOn = true;
    bool SporkIsOn(int nSporkId) const override
    {
        return nSporkId == SPORK_2_SWIFTLOCK && fSporkOn;
    }
};

class AnchoredChainTest : public ValidationChainTest
{
protected:
    AnchoredChainTest() : ValidationChainTest(true) {}

    void SetUp() override
    {
        ValidationChainTest::SetUp();
        // Block 1 pays key 1; block 2 holds three spends of it, so its tree has four leaves.
        Connect(MakeFundingBlock(NextBlockTime(), {CTxOut(10 * COIN, PayToKeyHash(Key(1))),
                                                   CTxOut(10 * COIN, PayToKeyHash(Key(1))),
                                                   CTxOut(10 * COIN, PayToKeyHash(Key(1)))}));
        Extend(10);
        {
            LOCK(cs_main);
            funding = BlockAt(1).vtx[0];
        }
        const uint32_t nTime = NextBlockTime();
        for (uint32_t n = 0; n < 3; n++) {
            CTransaction tx = Spend({COutPoint(funding.GetHash(), n)},
                                    {CTxOut(9 * COIN, PayToKeyHash(Key(2)))}, nTime);
            SignAll(tx, {&funding});
            vSpends.push_back(tx);
        }
        block2 = MakeFundingBlock(nTime, {CTxOut(COIN, PayToKeyHash(Key(3)))}, vSpends);
        Connect(block2);
        LOCK(cs_main);
        block2 = BlockAt(pentryBest->nHeight);
    }

    void TearDown() override
    {
        scopeSporks.reset();
        ValidationChainTest::TearDown();
    }

    // The vote and spork stand-ins (`locks`, `sporks`) answer for the rest of the test.
    void InstallLockStandIns()
    {
        g_mixingServices.Install(&locks);
        scopeSporks.emplace(g_sporkServices, sporks);
    }

    // The main-chain block at that height, read back whole.
    static CBlock BlockAt(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const CBlockIndexEntry* p = pentryBest;
        while (p && p->nHeight > nHeight)
            p = p->pprev;
        CBlock block;
        EXPECT_TRUE(p && ReadBlockFromDisk(block, p, true));
        return block;
    }

    // A signed payment to key 4 of block 2's spend n, that many seconds after block 2; no block
    // or pool holds it.
    CTransaction SpendOfSpend(size_t n, uint32_t nSecondsAfter) const
    {
        CTransaction tx =
            Spend({COutPoint(vSpends[n].GetHash(), 0)}, {CTxOut(8 * COIN, PayToKeyHash(Key(4)))},
                  block2.nTime + nSecondsAfter);
        SignAll(tx, {&vSpends[n]});
        return tx;
    }

    CTransaction funding;
    std::vector<CTransaction> vSpends;
    CBlock block2;
    VotesOnly locks;
    LockSporkOnly sporks;

private:
    std::optional<CScopedInstall<CSporkServices>> scopeSporks;
};

}  // namespace
