// The form rules of a lock request as a table, the scripts its outputs may have, the switches
// that keep the handler out of the way (lite mode, the spork, an unsynced chain), and what a
// complete lock does to the memory pool, the block checks and the wallet's depth.
#include <gtest/gtest.h>

#include <limits>

#include "masternode/mnwire.h"
#include "masternode/spork.h"
#include "swiftlockfixture.h"
#include "testonly/testresets.h"
#include "validation/mempool.h"
#include "validation/policy.h"
#include "validation/txadmission.h"
#include "validation/txcheck.h"

namespace {

class SwiftlockRulesTest : public sltest::SwiftlockTest
{
protected:
    void SetUp() override
    {
        SwiftlockTest::SetUp();
        ResetSporksForTests();
        const mnwire::TestKey key = mnwire::MakeTestKey(mnwire::SECRET_A);
        std::string strError;
        ASSERT_TRUE(sporkManager.SetPublicKeyText(key.strPubKeyHex, strError));
        ASSERT_TRUE(sporkManager.SetPrivKey(key.strWif));
        g_sporkServices.Install(&sporkManager);
    }
    void TearDown() override
    {
        g_sporkServices.Install(nullptr);
        ResetSporksForTests();
        SwiftlockTest::TearDown();
    }
};

TEST_F(SwiftlockRulesTest, FormRulesOfARequest)
{
    const CScript script = txbuild::PayToKeyHash(txbuild::Key(5));
    const CTransaction txCoins =
        Fund({CTxOut(1000 * COIN + 1000000, script), CTxOut(10 * COIN, script)});
    const COutPoint big(txCoins.GetHash(), 0);
    const COutPoint small(txCoins.GetHash(), 1);
    const COutPoint unknown(uint256("dd" + std::string(62, '4')), 0);
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    const struct
    {
        const char* pszCase;
        std::vector<COutPoint> vIn;
        std::vector<int64_t> vOut;
        uint32_t nLockTime;
        bool fValid;
    } cases[] = {
        {"a lock time", {big}, {1000 * COIN}, 1, false},
        {"no outputs", {big}, {}, 0, false},
        {"a total at the maximum", {big}, {1000 * COIN}, 0, true},
        {"one unit above it", {big}, {1000 * COIN + 1}, 0, false},
        {"a fee of 999,999", {small}, {10 * COIN - 999999}, 0, false},
        {"a fee of 1,000,000", {small}, {10 * COIN - 1000000}, 0, true},
        {"an unknown input", {unknown}, {COIN}, 0, true},
        {"an unknown input skips the fee", {small, unknown}, {10 * COIN}, 0, true},
        {"an index past the outputs adds nothing",
         {COutPoint(txCoins.GetHash(), 9)},
         {COIN},
         0,
         false},
        {"a negative output", {small}, {-5 * COIN, 10 * COIN}, 0, false},
        {"an output above the money range", {unknown}, {MAX_MONEY + 1}, 0, false},
        {"outputs that would overflow", {unknown}, {MAX, MAX}, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<CTxOut> vOut;
        for (int64_t nValue : c.vOut)
            vOut.emplace_back(nValue, script);
        CTransaction tx = txbuild::Spend(c.vIn, vOut, static_cast<uint32_t>(GetUnixTime()));
        tx.nLockTime = c.nLockTime;
        EXPECT_EQ(sl->IsSLTXValid(tx), c.fValid) << c.pszCase;
    }
    // The first unknown input decides: the others are not looked up.
    std::vector<COutPoint> vUnknown;
    for (uint32_t n = 0; n < 1000; n++)
        vUnknown.emplace_back(uint256("dd" + std::string(62, '5')), n);
    slContext.nLookups = 0;
    EXPECT_TRUE(sl->IsSLTXValid(
        txbuild::Spend(vUnknown, {CTxOut(COIN, script)}, static_cast<uint32_t>(GetUnixTime()))));
    EXPECT_EQ(slContext.nLookups, 1);
    // The maximum follows the spork, in whole coins.
    ASSERT_TRUE(sporkManager.BroadcastSpork(SPORK_5_MAX_VALUE, 999));
    const CTransaction txAtOld =
        txbuild::Spend({big}, {CTxOut(1000 * COIN, script)}, static_cast<uint32_t>(GetUnixTime()));
    EXPECT_FALSE(sl->IsSLTXValid(txAtOld));
    // At the edges of the amount range: the largest value that can be counted in units limits
    // as any other, one above it sets no limit, and none below the range lets anything through.
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    const struct
    {
        int64_t nSporkValue;
        bool fValid;
    } edges[] = {
        {MAX / COIN, true},  {MAX / COIN + 1, true},  {MAX, true},  {-1, false},
        {MIN / COIN, false}, {MIN / COIN - 1, false}, {MIN, false},
    };
    for (const auto& e : edges) {
        ASSERT_TRUE(sporkManager.BroadcastSpork(SPORK_5_MAX_VALUE, e.nSporkValue));
        EXPECT_EQ(sl->IsSLTXValid(txAtOld), e.fValid) << e.nSporkValue;
    }
}

TEST_F(SwiftlockRulesTest, OutputScriptsAllowed)
{
    DeepenTo(9);
    const mixtest::Participant& p = vParticipants[0];
    const int64_t nPay = ONE - SWIFTLOCK_MIN_REQUEST_FEE;
    const struct
    {
        const char* pszCase;
        CScript script;
        bool fAllowed;
    } cases[] = {
        {"pay to script hash", txbuild::S("a914" + std::string(40, '2') + "87"), false},
        {"pay to key", txbuild::PayToKey(txbuild::Key(6)), false},
        {"OP_RETURN alone", txbuild::S("6a"), true},
        {"OP_RETURN with data", txbuild::S("6a0401020304"), true},
        {"pay to key hash", txbuild::PayToKeyHash(txbuild::Key(6)), true},
    };
    for (const auto& c : cases) {
        CTransaction tx = txbuild::Spend(
            {p.vDenomCoins[1]}, {CTxOut(nPay, txbuild::PayToKeyHash(p.key)), CTxOut(0, c.script)},
            static_cast<uint32_t>(GetUnixTime()));
        txbuild::SignAll(tx, {&p.txFunding});
        const std::string strLog = Send("txlreq", tx);
        EXPECT_EQ(!c.fAllowed, strLog.find("ProcessMessageSwiftlock::txlreq - Invalid Script") !=
                                   std::string::npos)
            << c.pszCase;
        // Only an allowed form starts a lock.
        EXPECT_EQ(VoteCount(tx.GetHash()) != -100, c.fAllowed) << c.pszCase;
    }
}

// What a peer makes large stays small here: a request the pool could never take is dropped before
// anything is looked up or kept, and a refused script is logged by its hash.
TEST_F(SwiftlockRulesTest, ALargeRequestIsDroppedAndALongScriptLoggedByHash)
{
    DeepenTo(9);
    const COutPoint unknown(uint256("dd" + std::string(62, '6')), 0);
    const CScript script = txbuild::PayToKeyHash(txbuild::Key(5));
    const struct
    {
        const char* pszCase;
        size_t nScriptBytes;  // of an output that no request may have
        bool fDropped;
    } cases[] = {
        {"a standard size", 200000, false},
        // The test network's pool takes what the validity limit allows.
        {"past the standard size", MAX_STANDARD_TX_SIZE, false},
        {"past the validity limit", MAX_TX_SIZE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CScript scriptLong;
        scriptLong << OP_1;
        scriptLong.insert(scriptLong.end(), c.nScriptBytes, static_cast<unsigned char>(OP_NOP));
        const CTransaction tx =
            txbuild::Spend({unknown}, {CTxOut(COIN, script), CTxOut(0, scriptLong)},
                           static_cast<uint32_t>(GetUnixTime()));
        slContext.nLookups = 0;
        const std::string strLog = Send("txlreq", tx);
        EXPECT_EQ(slContext.nLookups, c.fDropped ? 0 : 1);
        EXPECT_LT(strLog.size(), 10000u);
        EXPECT_EQ(strLog.find("Invalid Script " + tx.GetHash().ToString()) == std::string::npos,
                  c.fDropped)
            << strLog.substr(0, 2000);
        const CSwiftlockSizes sizes = sl->Sizes();
        EXPECT_EQ(sizes.nRequests + sizes.nRejectedRequests + sizes.nLocks, 0u);
    }
}

TEST_F(SwiftlockRulesTest, LiteModeTheSporkAndAnUnsyncedChainRecordNothing)
{
    DeepenTo(9);
    const CTransaction tx = Payment(0);
    const int32_t nHeight = BestHeightNow() - 5;
    const auto Quiet = [&](const char* pszCase) {
        (void)Send("txlreq", tx);
        (void)Send("txlvote", Vote(AtRank(1, nHeight), tx.GetHash(), nHeight));
        const CSwiftlockSizes sizes = sl->Sizes();
        EXPECT_EQ(sizes.nRequests + sizes.nRejectedRequests + sizes.nVotes + sizes.nLocks +
                      sizes.nRefusedVotes + sizes.nUnknownVoteTimes,
                  0u)
            << pszCase;
        EXPECT_FALSE(mempool.Contains(tx.GetHash())) << pszCase;
    };
    slContext.fLite = true;
    Quiet("lite mode");
    slContext.fLite = false;
    slContext.fSynced = false;
    Quiet("not synced");
    slContext.fSynced = true;
    ASSERT_TRUE(sporkManager.BroadcastSpork(SPORK_2_SWIFTLOCK, SPORK_OFF_TIME));
    Quiet("spork off");
}

TEST_F(SwiftlockRulesTest, CompleteLockHoldsThePoolTheBlocksAndTheDepth)
{
    DeepenTo(9);
    const CTransaction txLocked = Payment(0, SWIFTLOCK_MIN_REQUEST_FEE, 30);
    const CTransaction txOther = Payment(0, SWIFTLOCK_MIN_REQUEST_FEE, 31);
    Send("txlreq", txLocked);
    const int32_t nHeight = BestHeightNow() - 5;
    SendTopVotes(txLocked.GetHash(), nHeight, 19);

    // The wallet's depth: raised only once the lock is complete.
    const CAnchoredTx wtx(txLocked);
    const auto Depth = [&](bool fEnableSL) {
        LOCK(cs_main);
        return wtx.GetChainDepth(fEnableSL);
    };
    EXPECT_EQ(Depth(true), 0);
    EXPECT_EQ(GetSwiftlockDepth(txLocked.GetHash()), 0);
    SendTopVotes(txLocked.GetHash(), nHeight, 1, 20);
    EXPECT_EQ(Depth(true), 10);
    EXPECT_EQ(Depth(false), 0);
    EXPECT_EQ(GetSwiftlockDepth(txLocked.GetHash()), 10);

    // The pool refuses a conflicting spend, whatever else it would say.
    mempool.Clear();
    std::string strErrors = Errors([&] {
        LOCK(cs_main);
        EXPECT_FALSE(AcceptToMemoryPool(mempool, txOther, true, nullptr));
    });
    EXPECT_NE(strErrors.find("AcceptToMemoryPool : conflicts with existing transaction lock: " +
                             txOther.GetHash().ToString() + " spends " +
                             vParticipants[0].vDenomCoins[0].hash.ToString() + "-" +
                             std::to_string(vParticipants[0].vDenomCoins[0].n) + ", locked to " +
                             txLocked.GetHash().ToString() + "\n"),
              std::string::npos)
        << strErrors;

    // A block holding it fails while block filtering is on, and passes once it is switched off.
    CBlock block = WorkBlock(Tip(), {txOther});
    Seal(block);
    strErrors = Errors([&] { EXPECT_FALSE(Process(block)); });
    EXPECT_NE(strErrors.find("CheckBlock() : found conflicting transaction with transaction lock"),
              std::string::npos);
    ASSERT_TRUE(sporkManager.BroadcastSpork(SPORK_3_SWIFTLOCK_BLOCK_FILTERING, SPORK_OFF_TIME));
    CBlock blockLater = WorkBlock(Tip(), {txOther}, {}, Tip()->nTime + 65);
    Seal(blockLater);
    EXPECT_TRUE(Process(blockLater));
    EXPECT_EQ(Tip()->GetBlockHash(), blockLater.GetHash());
}

}  // namespace
