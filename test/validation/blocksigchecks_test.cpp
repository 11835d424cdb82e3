// Signature checks spread over the worker pool give the verdict, the reason and the scores that
// checking inline gives, whatever else is wrong with the block and wherever it lies.
#include "blockfixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chain/txdb.h"
#include "validation/blockconnect.h"
#include "validation/blocksigchecks.h"

namespace {

using txbuild::Key;

// Enough transactions for a bad signature to lie well before or after another fault. In the cases
// below it is also the index of the last spend.
constexpr int SPENDS = 30;

// Prepares one transaction with an output for each spend, so every case can spend many coins in
// one block. Connect then runs the same block repeatedly under different thread counts without
// changing the chain.
class BlockSignatureChecksTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        // The number of threads is shared by the whole process; it is remembered here and put back
        // in TearDown.
        nThreadsBefore = SignatureCheckThreads();
        // Matured coinbases of key 1, one of them fanned out into one output per spend.
        AddWorkBlocks(1);
        coinbase = ReadCoinbase(Tip());
        // The coinbases at heights 1 and 2 get ten more blocks on top before anything spends them.
        fundingSecond = ReadCoinbase(AddWorkBlock());
        AddWorkBlocks(10);
        const uint32_t nTime = Tip()->nTime + 64;
        // Thirty outputs of a tenth of a coin take 3 coins of the coinbase; the remainder is fee.
        fanOut = txbuild::Spend(
            {COutPoint(coinbase.GetHash(), 0)},
            std::vector<CTxOut>(SPENDS, CTxOut(COIN / 10, txbuild::PayToKey(Key(1)))), nTime);
        txbuild::SignAll(fanOut, {&coinbase});
        AddWorkBlock({fanOut});
    }

    void TearDown() override
    {
        SetSignatureCheckThreads(nThreadsBefore);
        BlockChainTest::TearDown();
    }

    // Spend i of the candidate block: fan-out output i to key 2, signed unless fSign is off.
    CTransaction SpendOf(int i, uint32_t nTime, bool fSign = true) const
    {
        // Leaves 1000 units as fee. An nTime before that of fanOut makes a spend older than its
        // input, which two of the cases use.
        CTransaction tx =
            txbuild::Spend({COutPoint(fanOut.GetHash(), static_cast<uint32_t>(i))},
                           {CTxOut(COIN / 10 - 1000, txbuild::PayToKey(Key(2)))}, nTime);
        if (fSign)
            txbuild::SignAll(tx, {&fanOut});
        return tx;
    }

    // A signature byte flipped: still well formed, no longer valid.
    static void BreakSignature(CTransaction& tx, unsigned int nIn = 0)
    {
        CScript& script = tx.vin[nIn].scriptSig;
        std::vector<unsigned char> vch(script.begin(), script.end());
        // Byte 0 is the push length and bytes 1 to 4 are the signature's header, so byte 10 lies
        // inside its first number. The lengths stay right and only the value changes. The
        // transaction's id changes too, so this is done before the block is sealed.
        vch[10] ^= 0x01;
        script = CScript(vch.data(), vch.data() + vch.size());
    }

    // All that may be compared between an inline run and a pooled one: the verdict, the log text
    // and the scores of the block and its transactions.
    struct Outcome
    {
        bool fConnected;
        std::string strErrors;
        int nBlockScore;
        // In block order, so index 0 is the coinbase.
        std::vector<int> vTxScores;
    };

    // Connects the block on the tip inside a transaction that is dropped again.
    Outcome Connect(const CBlock& block, CBlockIndexEntry* pentry)
    {
        // Each block is connected seven times, once inline and three times for each of two pool
        // sizes. Scores can be written through a const block, so those of the last run are cleared
        // first.
        block.nDoSScore = 0;
        for (const CTransaction& tx : block.vtx)
            tx.nDoSScore = 0;
        Outcome outcome{};
        outcome.strErrors = Errors([&] {
            LOCK(cs_main);
            CTxDB txdb("r+");
            txdb.TxnBegin();
            outcome.fConnected = ConnectBlock(block, txdb, pentry);
            // Dropped even after a success, so the coins are unspent again for the next run.
            txdb.TxnAbort();
        });
        outcome.nBlockScore = block.nDoSScore;
        for (const CTransaction& tx : block.vtx)
            outcome.vTxScores.push_back(tx.nDoSScore);
        return outcome;
    }

    CTransaction coinbase;
    // A second coin, independent of fanOut, for the cases that need a transaction with one good
    // and one bad input.
    CTransaction fundingSecond;
    CTransaction fanOut;
    int nThreadsBefore = 0;
};

TEST_F(BlockSignatureChecksTest, PoolGivesTheInlineVerdictReasonAndScores)
{
    const uint32_t nTime = Tip()->nTime + 64;
    // Each case changes the spends (v[i] spends fan-out output i - 1; v[0] is the coinbase's
    // place, dropped again) or the
    // coinbase's pay, and names the reason checking inline gives.
    struct Case
    {
        const char* pszName;
        std::function<void(std::vector<CTransaction>&)> change;
        // Added to what the coinbase pays beyond the work reward. One unit is already too much,
        // even though the spends leave fees.
        int64_t nExtraPay;
        const char* pszReason;  // null: connected
        int nScoredTx;          // the transaction whose score is raised, -1 none
    };
    // Makes v[i] spend the coin that v[i - 1] already takes: for i = 20 that is output 18. The
    // fault is met at transaction i, because the earlier spend is the one that stands.
    const auto spendTwice = [&](std::vector<CTransaction>& v, int i) {
        v[i] = SpendOf(i - 2, nTime);
        v[i].vout[0].nValue -= 1;  // another id, the same coin
        txbuild::SignAll(v[i], {&fanOut});
    };
    const std::vector<Case> cases = {
        {"all valid", [](auto&) {}, 0, nullptr, -1},
        {"one bad signature", [](auto& v) { BreakSignature(v[6]); }, 0, "VerifySignature failed",
         6},
        {"the last signature", [](auto& v) { BreakSignature(v[SPENDS]); }, 0,
         "VerifySignature failed", SPENDS},
        {"two bad signatures: the earlier",
         [](auto& v) {
             // Broken in reverse order on purpose of the result: the reason must come from
             // transaction 3, the first in the block, not from the first one broken.
             BreakSignature(v[8]);
             BreakSignature(v[3]);
         },
         0, "VerifySignature failed", 3},
        {"bad signature before a double spend",
         [&](auto& v) {
             BreakSignature(v[5]);
             spendTwice(v, 20);
         },
         0, "VerifySignature failed", 5},
        {"double spend before a bad signature",
         [&](auto& v) {
             spendTwice(v, 12);
             BreakSignature(v[25]);
         },
         0, "prev tx already used", -1},
        {"bad signature before an unknown input",
         [&](auto& v) {
             BreakSignature(v[4]);
             v[15] = txbuild::Spend({COutPoint(uint256(std::string("ab")), 0)},
                                    {CTxOut(1, txbuild::PayToKey(Key(2)))}, nTime);
         },
         0, "VerifySignature failed", 4},
        {"bad signature before an input younger than its spender",
         [&](auto& v) {
             BreakSignature(v[2]);
             // The usual coin for this place, but one second older than the transaction that
             // created it.
             v[9] = SpendOf(8, fanOut.nTime - 1);
         },
         0, "VerifySignature failed", 2},
        {"input younger than its spender before a bad signature",
         [&](auto& v) {
             v[9] = SpendOf(8, fanOut.nTime - 1);
             BreakSignature(v[22]);
         },
         0, "transaction timestamp earlier than input transaction", 9},
        {"bad signature before too large a reward", [](auto& v) { BreakSignature(v[17]); }, 1,
         "VerifySignature failed", 17},
        {"too large a reward alone", [](auto&) {}, 1, "coinbase reward exceeded", -1},
        {"a bad second input after a double-spending first",
         [&](auto& v) {
             // Output 4 is already taken by v[5], so the first input fails before the broken
             // signature on the second can count, and no transaction is scored.
             v[7] = txbuild::Spend(
                 {COutPoint(fanOut.GetHash(), 4), COutPoint(fundingSecond.GetHash(), 0)},
                 {CTxOut(COIN, txbuild::PayToKey(Key(2)))}, nTime);
             txbuild::SignAll(v[7], {&fanOut, &fundingSecond});
             BreakSignature(v[7], 1);
         },
         0, "prev tx already used", -1},
        {"a bad first input before a double-spending second",
         [&](auto& v) {
             // The same two coins the other way round: now the bad signature comes first and must
             // be reported, although the double spend needs no signature check to be found.
             v[7] = txbuild::Spend(
                 {COutPoint(fundingSecond.GetHash(), 0), COutPoint(fanOut.GetHash(), 4)},
                 {CTxOut(COIN, txbuild::PayToKey(Key(2)))}, nTime);
             txbuild::SignAll(v[7], {&fanOut, &fundingSecond});
             BreakSignature(v[7], 0);
         },
         0, "VerifySignature failed", 7},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<CTransaction> vSpends;
        vSpends.emplace_back();  // the coinbase's place
        for (int i = 0; i < SPENDS; i++)
            vSpends.push_back(SpendOf(i, nTime));
        c.change(vSpends);
        // WorkBlock puts the real coinbase in front, so v[i] becomes transaction i of the block
        // and nScoredTx can be used as an index there.
        vSpends.erase(vSpends.begin());
        const int nHeight = Tip()->nHeight + 1;
        CBlock block = WorkBlock(
            Tip(), vSpends,
            {CTxOut(WorkRewardForHeight(nHeight) + c.nExtraPay, txbuild::PayToKey(Key(1)))});
        Seal(block);
        // The listener is away while the block is accepted, so the block gets its index entry
        // without becoming part of the best chain, and Connect can run it on an unchanged tip.
        g_blockTreeListener.Install(nullptr);
        CBlockIndexEntry* pentry = Accept(block);
        RegisterBestChainWithBlockTree();
        ASSERT_NE(pentry, nullptr);

        // No pool threads: this run gives the answers that the pooled ones are measured against.
        SetSignatureCheckThreads(0);
        const Outcome inline_ = Connect(block, pentry);
        EXPECT_EQ(inline_.fConnected, c.pszReason == nullptr) << inline_.strErrors;
        if (c.pszReason) {
            EXPECT_NE(inline_.strErrors.find(c.pszReason), std::string::npos) << inline_.strErrors;
        }
        // With nScoredTx at -1 no index matches, so every score has to be 0.
        for (size_t i = 0; i < inline_.vTxScores.size(); i++)
            EXPECT_EQ(inline_.vTxScores[i], static_cast<int>(i) == c.nScoredTx ? 100 : 0) << i;

        for (const int nThreads : {1, 4}) {
            SCOPED_TRACE(nThreads);
            SetSignatureCheckThreads(nThreads);
            // Repeated because the threads may finish in another order each time, and the outcome
            // must not depend on it.
            for (int nRun = 0; nRun < 3; nRun++) {
                const Outcome pooled = Connect(block, pentry);
                EXPECT_EQ(pooled.fConnected, inline_.fConnected);
                EXPECT_EQ(pooled.strErrors, inline_.strErrors);
                EXPECT_EQ(pooled.nBlockScore, inline_.nBlockScore);
                EXPECT_EQ(pooled.vTxScores, inline_.vTxScores);
            }
        }
    }
}

// A set of checks dropped before its results are asked for (a rule failed that needs no
// answer) waits for the running checks and leaves the pool serving the next block.
TEST_F(BlockSignatureChecksTest, DroppedChecksLeaveThePoolReady)
{
    SetSignatureCheckThreads(3);
    const uint32_t nTime = Tip()->nTime + 64;
    std::vector<CTransaction> vSpends;
    for (int i = 0; i < SPENDS; i++)
        vSpends.push_back(SpendOf(i, nTime));
    // Each round queues 30 checks and destroys the set without asking for its result. The
    // transactions live outside the loop, so they outlast the checks made on them.
    for (int nRound = 0; nRound < 5; nRound++) {
        CBlockSignatureChecks checks;
        for (const CTransaction& tx : vSpends)
            checks.Add(tx, 0, fanOut.vout[tx.vin[0].prevout.n].scriptPubKey, 1);
    }
    BreakSignature(vSpends[11]);
    CBlockSignatureChecks checks;
    for (const CTransaction& tx : vSpends)
        checks.Add(tx, 0, fanOut.vout[tx.vin[0].prevout.n].scriptPubKey, 1);
    // The failure is number 11 of 30, and the valid checks around it must not hide it. The exact
    // text is compared, so no second line may be logged.
    std::string strErrors = Errors([&] { EXPECT_TRUE(checks.ReportFirstFailure()); });
    EXPECT_EQ(strErrors, "ConnectInputs() : " + vSpends[11].GetHash().ToString() +
                             " VerifySignature failed\n");
    EXPECT_EQ(vSpends[11].nDoSScore, 100);
    // Reported once.
    strErrors = Errors([&] { EXPECT_TRUE(checks.ReportFirstFailure()); });
    EXPECT_EQ(strErrors, "");
    // Still 100 and not 200: asking again repeats the answer but neither the message nor the
    // score.
    EXPECT_EQ(vSpends[11].nDoSScore, 100);
}

}  // namespace
