// The contracts of the seams block processing and the checks call upwards: after an accepted
// block the masternode services hear of the payee, the winner's payment and the next winner, and
// the mixing services do their block work (not in lite mode), all under cs_main and in that
// order; the spork services decide whether the lock checks run at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "blockfixture.h"
#include "validation/anchoredtx.h"
#include "validation/sporkservices.h"

namespace {

// Another thread cannot take cs_main while the calling thread holds it.
bool CsMainHeldElsewhere()
{
    return std::async(std::launch::async,
                      [] {
                          TRY_LOCK(cs_main, lockMain);
                          return !lockMain;
                      })
        .get();
}

struct CCallLog
{
    std::vector<std::string> vCalls;
    bool fAllUnderCsMain = true;

    void Record(const std::string& strCall)
    {
        vCalls.push_back(strCall);
        fAllUnderCsMain = fAllUnderCsMain && CsMainHeldElsewhere();
    }
};

class CRecordingMasternodes : public CMasternodeServices
{
public:
    explicit CRecordingMasternodes(CCallLog& logIn) : log(logIn) {}

    bool PayeeForBlock(int nHeight, CScript& payeeRet, CTxIn& vinRet) const override
    {
        log.Record("PayeeForBlock " + std::to_string(nHeight));
        payeeRet = txbuild::PayToKeyHash(txbuild::Key(3));
        vinRet.prevout = COutPoint(uint256(7), 1);
        return true;
    }
    bool SetLastPaid(const CTxIn& vin, int64_t) override
    {
        log.Record("SetLastPaid " + std::to_string(vin.prevout.n));
        return true;
    }
    bool ProcessBlock(int nHeight) override
    {
        log.Record("ProcessBlock " + std::to_string(nHeight));
        return true;
    }

    CCallLog& log;
};

class CRecordingMixing : public CMixingServices
{
public:
    explicit CRecordingMixing(CCallLog& logIn) : log(logIn) {}
    void CheckMixingTimeout() override { log.Record("CheckMixingTimeout"); }
    void MixingNewBlock() override { log.Record("MixingNewBlock"); }
    bool FindTransactionLock(const uint256&, int& nVotesRet, int64_t& nTimeoutRet) const override
    {
        nVotesRet = 12;
        nTimeoutRet = 0;
        return true;
    }

    CCallLog& log;
};

class CRecordingSporks : public CSporkServices
{
public:
    bool SporkIsOn(int nSporkID) const override
    {
        vAsked.push_back(nSporkID);
        return nSporkID == nOnly;
    }
    int nOnly = -1;
    mutable std::vector<int> vAsked;
};

using SeamsTest = BlockChainTest;

TEST_F(SeamsTest, AcceptedBlockReachesMasternodeThenMixingServicesUnderCsMain)
{
    AddWorkBlocks(2);
    for (const bool fLite : {false, true}) {
        SCOPED_TRACE(fLite ? "lite mode" : "full mode");
        CCallLog log;
        CRecordingMasternodes masternodes(log);
        CRecordingMixing mixing(log);
        const CScopedInstall<CMasternodeServices> scopeMasternodes(g_masternodeServices,
                                                                   masternodes);
        const CScopedInstall<CMixingServices> scopeMixing(g_mixingServices, mixing);
        fLiteMode = fLite;
        const int nHeight = AddWorkBlock()->nHeight;
        fLiteMode = false;
        // The block check asks for the payee first (no stake block: it is not looked at), then
        // the hooks after the block joined the chain.
        std::vector<std::string> vExpected = {"PayeeForBlock " + std::to_string(nHeight),
                                              "SetLastPaid 1"};
        if (!fLite)
            vExpected.insert(vExpected.end(), {"CheckMixingTimeout", "MixingNewBlock"});
        vExpected.push_back("ProcessBlock " + std::to_string(nHeight + 10));
        EXPECT_EQ(log.vCalls, vExpected);
        EXPECT_TRUE(log.fAllUnderCsMain);
    }
}

TEST_F(SeamsTest, SporkServicesDecideTheLockChecks)
{
    CCallLog log;
    CRecordingMixing mixing(log);
    CRecordingSporks sporks;
    const CScopedInstall<CMixingServices> scopeMixing(g_mixingServices, mixing);
    const CScopedInstall<CSporkServices> scopeSporks(g_sporkServices, sporks);

    // Every check of the block asks for the block-filtering spork, and nothing else.
    AddWorkBlock();
    ASSERT_FALSE(sporks.vAsked.empty());
    EXPECT_EQ(
        std::count(sporks.vAsked.begin(), sporks.vAsked.end(), SPORK_3_SWIFTLOCK_BLOCK_FILTERING),
        static_cast<long>(sporks.vAsked.size()));

    LOCK(cs_main);
    const CAnchoredTx anchored(ReadCoinbase(Tip()));
    // Spork 2 off: the lock is not looked up.
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), -3);
    sporks.nOnly = SPORK_2_SWIFTLOCK;
    EXPECT_EQ(anchored.GetSwiftlockSignatures(), 12);
}

}  // namespace
