// Admission to the memory pool: a table of hand-made transactions with the policy reason, the
// fee and the result each one gets, on a chain whose coins the test keys hold; the orphan round
// trip; the free-relay rate limiter over time; and the input test that stores nothing.
#include "validation/txadmission.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chain/txdb.h"
#include "chainfixture.h"
#include "testonly/testresets.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/orphantx.h"
#include "validation/policy.h"
#include "validation/walletregistry.h"

namespace {

using txbuild::Bytes;
using txbuild::Key;
using txbuild::LoggedBy;
using txbuild::PayToKeyHash;
using txbuild::SignAll;
using txbuild::Spend;

// Stands in for a wallet and keeps, in call order, the id of each transaction it is told of and
// whether a block came with it. The tests compare this list with what the pool admitted. A call
// with fConnect false fails the test, and the other callbacks do nothing.
class RecordingWallet : public CWalletInterface
{
public:
    std::vector<std::pair<uint256, bool>> vSynced;  // (id, block given)
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        EXPECT_TRUE(fConnect);
        vSynced.emplace_back(tx.GetHash(), pblock != nullptr);
    }
    void EraseFromWallet(const uint256&) override {}
    void SetBestChain(const CBlockLocator&) override {}
    bool UpdatedTransaction(const uint256&) override { return true; }
    void Inventory(const uint256&) override {}
    void ResendWalletTransactions(bool) override {}
};

// Instant locks and mixing broadcasts the test sets up.
class StubMixing : public CMixingServices
{
public:
    std::map<COutPoint, uint256> mapLocked;
    std::map<uint256, int> mapVotes;
    std::set<uint256> setBroadcasts;
    // Reports which transaction holds the lock on an outpoint. On a miss txidRet is left
    // untouched, so the return value has to be looked at first.
    bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const override
    {
        const auto it = mapLocked.find(outpoint);
        if (it == mapLocked.end())
            return false;
        txidRet = it->second;
        return true;
    }
    bool FindTransactionLock(const uint256& txid, int& nVotes, int64_t& nTimeout) const override
    {
        const auto it = mapVotes.find(txid);
        if (it == mapVotes.end())
            return false;
        nVotes = it->second;
        nTimeout = 2000000000;
        return true;
    }
    bool IsMixingBroadcast(const uint256& txid) const override
    {
        return setBroadcasts.count(txid) != 0;
    }
};

// Gives each test a chain with 41 spendable coins of 10 COIN, all outputs of one coinbase, along
// with helpers that sign spends of them and work out their fees. Tests pick coins by number; two
// transactions using the same number conflict, which some rows do on purpose.
class AdmissionTest : public ValidationChainTest
{
protected:
    void SetUp() override
    {
        ValidationChainTest::SetUp();
        // Outputs 0 to 39 pay key 1 by key hash, so the multisig output added next gets number 40,
        // the number the dummy-argument row spends.
        std::vector<CTxOut> vPay(40, CTxOut(10 * COIN, PayToKeyHash(Key(1))));
        // Output 40: a bare one-of-one multisig of key 1.
        vPay.emplace_back(10 * COIN, BuildMultisigScript(1, {Key(1).GetPubKey()}));
        Connect(MakeFundingBlock(NextBlockTime(), vPay));
        {
            LOCK(cs_main);
            // Has to be read before the chain is extended, because pentryBest then moves on to a
            // later block.
            funding = ReadCoinbase(pentryBest);
        }
        // Ten more blocks make the first coinbase spendable.
        Extend(10);
        LOCK(cs_main);
        // The coinbase of the newest block, which is still too young to spend; the
        // immature-coinbase row needs exactly that.
        tip = ReadCoinbase(pentryBest);
        nTxTime = pentryBest->nTime + 100;
        // Connected after the setup blocks, so vSynced starts empty and its size can be compared
        // with the number of admitted transactions.
        ConnectWallet(&wallet);
    }

    static CTransaction ReadCoinbase(const CBlockIndexEntry* pentry)
    {
        CTransaction tx;
        CTxDB txdb("r");
        CTxIndexRecord txindex;
        CBlock header;
        // The last argument asks for the header alone; the coinbase is read on its own below. Its
        // offset is the block's position plus 80 header bytes plus 1 byte for the count, so a
        // block at 1000 has it at 1081. One byte is enough for counts below 253.
        EXPECT_TRUE(ReadBlockFromDisk(header, pentry, false));
        // The coinbase is the first transaction after the header and the count.
        EXPECT_TRUE(ReadTxFromDisk(
            tx, CDiskTxPos(pentry->nFile, pentry->nBlockPos, pentry->nBlockPos + 80 + 1)));
        return tx;
    }

    COutPoint Coin(uint32_t n) const { return COutPoint(funding.GetHash(), n); }

    // A signed spend of the outpoints, whose previous transactions are among vKnown.
    CTransaction Signed(const std::vector<COutPoint>& prevouts, const std::vector<CTxOut>& outs)
    {
        // All spends carry the same time, a little after the tip's, so two spends of the same coin
        // differ by their outputs.
        CTransaction tx = Spend(prevouts, outs, nTxTime);
        std::vector<const CTransaction*> vPrev{&funding, &tip};
        // The loop variable must stay a reference: the address stored is that of the element in
        // vKnown, and a copy would be gone before signing.
        for (const CTransaction& known : vKnown)
            vPrev.push_back(&known);
        // Signing comes last because the signatures cover the outputs. A test that changes an
        // output afterwards gets a transaction whose signature no longer fits.
        SignAll(tx, vPrev);
        return tx;
    }

    // What the inputs hold minus what the outputs pay.
    CAmount FeeOf(const CTransaction& tx) const
    {
        // Inputs whose previous transaction isn't known here add nothing, so a coinbase comes out
        // as minus its outputs: the row paying COIN expects -COIN. For the first row the sum is 10
        // COIN - 9 COIN - (COIN - 1000000) = 1000000.
        CAmount nIn = 0, nOut = 0;
        for (const CTxIn& txin : tx.vin) {
            for (const CTransaction* prev : {&funding, &tip}) {
                if (prev->GetHash() == txin.prevout.hash)
                    nIn += prev->vout[txin.prevout.n].nValue;
            }
            for (const CTransaction& known : vKnown) {
                if (known.GetHash() == txin.prevout.hash)
                    nIn += known.vout[txin.prevout.n].nValue;
            }
        }
        for (const CTxOut& txout : tx.vout)
            nOut += txout.nValue;
        return nIn - nOut;
    }

    CTransaction funding;
    CTransaction tip;
    uint32_t nTxTime = 0;
    // Previous transactions beyond funding and tip that Signed and FeeOf may look up. A parent has
    // to be added before its spend is built, or its input can't be signed and counts as zero in
    // the fee.
    std::vector<CTransaction> vKnown;
    RecordingWallet wallet;
};

CTxOut To(unsigned char nKey, CAmount nValue)
{
    return CTxOut(nValue, PayToKeyHash(Key(nKey)));
}

TEST_F(AdmissionTest, HandMadeTransactionsGetTheirReasonFeeAndResult)
{
    StubMixing mixing;
    g_mixingServices.Install(&mixing);

    // One transaction with the outcome expected for it. The fee is checked against FeeOf,
    // independently of what the pool computes, and the log text has to match in full, so an
    // unexpected extra line fails the row too.
    struct Row
    {
        const char* name;
        // A function rather than a finished transaction, so that it is built when its turn comes.
        // Later rows spend what earlier ones made, and some builders first set up a lock or a
        // broadcast mark that earlier rows must not meet.
        std::function<CTransaction()> build;
        bool fAccepted;
        bool fMissingInputs;
        // The log lines, with %h standing for the transaction's id.
        std::string strLog;
        CAmount nFee;
        int nScore;
        bool fLimitFree = true;
        bool fRejectInsaneFee = false;
    };
    const std::string E = "ERROR: AcceptToMemoryPool : ";
    // Filled in by the builders through their reference captures and used again after the loop, so
    // these have to outlive the table.
    CTransaction parent;  // the pool transaction the later rows spend
    CTransaction orphanParent, orphan;
    CTransaction child;  // spends parent in the pool

    // 33 bytes starting with 0x02, the shape of a compressed public key.
    std::vector<unsigned char> ephemeral = Bytes(33, 0x5a);
    ephemeral[0] = 0x02;
    const CScript stealthMarker = CScript()
                                  << OP_RETURN << ephemeral << OP_RETURN << Bytes(32, 0x77);
    const CScript plainNarration = CScript()
                                   << OP_RETURN << std::vector<unsigned char>{'n', 'p'} << OP_RETURN
                                   << std::vector<unsigned char>{'t', 'h', 'a', 'n', 'k', 's'};
    // Differs from the stealth marker just in its second push, 20 bytes instead of 32, and is
    // refused as a non-standard script. This pins down that two pushes of data aren't enough by
    // themselves.
    const CScript otherTwoPush = CScript() << OP_RETURN << ephemeral << OP_RETURN << Bytes(20, 1);

    // The order of the rows matters. The first puts parent in the pool, which makes the later
    // spend of Coin(0) a conflict and lets another row spend parent's output. Refused rows leave
    // their coin free, so several of them share Coin(1), while the accepted rows take a coin of
    // their own.
    const std::vector<Row> rows = {
        {"valid payment",
         [&] {
             return parent = Signed({Coin(0)}, {To(2, 9 * COIN), To(1, COIN - 1000000)});
         },
         true, false, "", 1000000, 0},
        {"dust: a zero-value payment",
         [&] {
             return Signed({Coin(1)}, {To(2, 0), To(1, 9 * COIN)});
         },
         false, false, E + "nonstandard transaction: dust\n", COIN, 0},
        {"non-standard output script",
         [&] { return Signed({Coin(1)}, {CTxOut(9 * COIN, CScript() << OP_TRUE)}); }, false, false,
         E + "nonstandard transaction: scriptpubkey\n", COIN, 0},
        {"too many signature operations",
         [&] {
             // Each bare multisig output counts 20: 4,001 of them and the change's CHECKSIG.
             std::vector<CTxOut> outs(4001,
                                      CTxOut(1, BuildMultisigScript(1, {Key(3).GetPubKey()})));
             outs.push_back(To(1, 9 * COIN));
             // The 4001 multisig outputs pay 1 unit each, which is where the fee of COIN - 4001
             // comes from. With 20 operations each and 1 for the change the count is 80021, just
             // above the limit of 80000.
             return Signed({Coin(1)}, outs);
         },
         false, false, E + "too many sigops %h, 80021 > 80000\n", COIN - 4001, 0},
        {"conflicting: the valid payment's coin again",
         [&] { return Signed({Coin(0)}, {To(3, 9 * COIN)}); }, false, false, "", COIN, 0},
        {"conflicting with an instant lock",
         [&] {
             // The lock is entered here so that it exists before this transaction is submitted. 77
             // is 0x4d, hence the 62 zeros and 4d in the expected line.
             mixing.mapLocked[Coin(2)] = uint256(uint64_t{77});
             return Signed({Coin(2)}, {To(3, 9 * COIN)});
         },
         // The line names the spend, the locked input and the transaction holding its lock.
         false, false,
         E + "conflicts with existing transaction lock: %h spends " + funding.GetHash().ToString() +
             "-2, locked to " + std::string(62, '0') + "4d\n",
         COIN, 0},
        {"spending a pool transaction",
         [&] {
             // The parent has to be known before the child is signed. The fee is the parent's 9
             // COIN output less 9 COIN - 500000.
             vKnown.push_back(parent);
             return child = Signed({COutPoint(parent.GetHash(), 0)}, {To(4, 9 * COIN - 500000)});
         },
         true, false, "", 500000, 0},
        {"missing inputs",
         [&] {
             orphanParent = Signed({Coin(3)}, {To(5, 9 * COIN)});
             // The parent is known to the signing helper but isn't submitted, so the pool and the
             // chain lack it. That gives a correctly signed transaction with a missing input,
             // which is neither accepted nor scored.
             vKnown.push_back(orphanParent);
             return orphan = Signed({COutPoint(orphanParent.GetHash(), 0)}, {To(6, 8 * COIN)});
         },
         false, true, "", COIN, 0},
        {"immature coinbase",
         [&] { return Signed({COutPoint(tip.GetHash(), 0)}, {To(2, 9 * COIN)}); }, false, false,
         "ERROR: ConnectInputs() : tried to spend coinbase at depth 0\n" + E +
             "ConnectInputs failed %h\n",
         COIN, 0},
        {"signature of another transaction",
         [&] {
             CTransaction tx = Signed({Coin(4)}, {To(2, 9 * COIN)});
             // Changed after signing, so the signature belongs to a different set of outputs. The
             // lower output raises the fee to COIN + 1, and the failure is scored 100.
             tx.vout[0].nValue -= 1;
             return tx;
         },
         false, false,
         "ERROR: ConnectInputs() : %h VerifySignature failed\n" + E + "ConnectInputs failed %h\n",
         COIN + 1, 100},
        {"relay-only rule broken: non-empty multisig dummy",
         [&] {
             CTransaction tx = Signed({Coin(40)}, {To(2, 9 * COIN)});
             // The first byte of the input script is the extra argument that CHECKMULTISIG takes
             // off the stack. Signatures don't cover the input script, so this breaks the
             // empty-dummy rule and nothing else; being a relay rule, it refuses the transaction
             // with a score of 0.
             tx.vin[0].scriptSig[0] = OP_1;
             return tx;
         },
         false, false,
         "ERROR: CHECKMULTISIG dummy argument not null\n"
         "ERROR: ConnectInputs() : %h non-mandatory VerifySignature failed\n" +
             E + "ConnectInputs failed %h\n",
         COIN, 0},
        {"stealth marker with a narration",
         [&] {
             // The marker output has a value of zero, yet it isn't refused as dust the way a
             // zero-value payment is.
             return Signed({Coin(5)}, {To(2, 9 * COIN), CTxOut(0, stealthMarker)});
         },
         true, false, "", COIN, 0},
        {"plain narration",
         [&] {
             return Signed({Coin(6)}, {To(2, 9 * COIN), CTxOut(0, plainNarration)});
         },
         true, false, "", COIN, 0},
        {"other two-push null data",
         [&] {
             return Signed({Coin(7)}, {To(2, 9 * COIN), CTxOut(0, otherTwoPush)});
         },
         false, false, E + "nonstandard transaction: scriptpubkey\n", COIN, 0},
        {"large and free, limited",
         [&] {
             std::vector<CTxOut> outs(1500, To(2, 1000));
             // The change takes whatever the 1500 small outputs leave over, so the fee is exactly
             // zero while the transaction is large. This row is refused for its fee; the next two
             // send the same shape without the limit flag and as a mixing broadcast, and both
             // pass.
             outs.push_back(To(1, 10 * COIN - 1500 * 1000));
             return Signed({Coin(8)}, outs);
         },
         false, false, E + "not enough fees %h, 0 < 5200000\n", 0, 0},
        {"large and free, not limited",
         [&] {
             std::vector<CTxOut> outs(1500, To(2, 1000));
             outs.push_back(To(1, 10 * COIN - 1500 * 1000));
             return Signed({Coin(9)}, outs);
         },
         true, false, "", 0, 0, false},
        {"large and free, a mixing broadcast",
         [&] {
             std::vector<CTxOut> outs(1500, To(3, 1000));
             outs.push_back(To(1, 10 * COIN - 1500 * 1000));
             CTransaction tx = Signed({Coin(10)}, outs);
             // Must follow the signing, because the id covers the input scripts and would
             // otherwise be a different one.
             mixing.setBroadcasts.insert(tx.GetHash());
             return tx;
         },
         true, false, "", 0, 0},
        {"insane fee",
         [&] {
             // Two coins of 10 COIN pay 1 COIN, leaving a fee of 19 COIN, or 1900000000 units. The
             // limit is 10 COIN and the comparison is strict, so the next row's fee of exactly 10
             // COIN passes and the one a single unit higher fails.
             return Signed({Coin(11), Coin(12)}, {To(2, COIN)});
         },
         false, false, "ERROR: AcceptableInputs: : insane fees %h, 1900000000 > 1000000000\n",
         19 * COIN, 0, true, true},
        {"fee of exactly ten coins, the insane limit",
         [&] {
             return Signed({Coin(13), Coin(14)}, {To(2, 10 * COIN)});
         },
         true, false, "", 10 * COIN, 0, true, true},
        {"fee one unit over the insane limit",
         [&] {
             return Signed({Coin(15), Coin(16)}, {To(2, 10 * COIN - 1)});
         },
         false, false, "ERROR: AcceptableInputs: : insane fees %h, 1000000001 > 1000000000\n",
         10 * COIN + 1, 0, true, true},
        {"coinbase alone",
         [&] {
             CTransaction tx;
             tx.nTime = nTxTime;
             // The empty outpoint is what makes this a coinbase.
             tx.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
             tx.vout.push_back(To(1, COIN));
             return tx;
         },
         false, false, E + "coinbase as individual tx\n", -COIN, 100},
    };

    size_t nExpectedPool = 0;
    std::vector<uint256> vExpectedSynced;
    for (const Row& row : rows) {
        // Built once and kept: the id, the fee and the score below must all refer to the same
        // object that was submitted.
        const CTransaction tx = row.build();
        const std::string hash = tx.GetHash().ToString();
        EXPECT_EQ(FeeOf(tx), row.nFee) << row.name;

        // Starts as true so that a row expecting false fails unless the call clears it.
        bool fMissing = true;
        bool fAccepted = false;
        const std::string log = LoggedBy([&] {
            fAccepted =
                AcceptToMemoryPool(mempool, tx, row.fLimitFree, &fMissing, row.fRejectInsaneFee);
        });
        std::string expected = row.strLog;
        // Replaces each %h in turn. The loop ends because the id is hex digits and can't bring in
        // another %h.
        for (size_t at; (at = expected.find("%h")) != std::string::npos;)
            expected.replace(at, 2, hash);
        EXPECT_EQ(fAccepted, row.fAccepted) << row.name;
        EXPECT_EQ(fMissing, row.fMissingInputs) << row.name;
        EXPECT_EQ(log, expected) << row.name;
        // The score is left on the caller's own transaction, although that is const here.
        EXPECT_EQ(tx.nDoSScore, row.nScore) << row.name;
        EXPECT_EQ(mempool.Contains(tx.GetHash()), row.fAccepted) << row.name;
        if (row.fAccepted) {
            nExpectedPool++;
            vExpectedSynced.push_back(tx.GetHash());
        }
        // Catches a refused row that pushes something out, or an accepted one that adds more than
        // itself.
        EXPECT_EQ(mempool.TransactionCount(), nExpectedPool) << row.name;
    }

    // Every admitted transaction reached the wallet once, without a block.
    ASSERT_EQ(wallet.vSynced.size(), vExpectedSynced.size());
    // The wallet hears of transactions in the order of admission, so the two lists can be compared
    // index by index.
    for (size_t i = 0; i < vExpectedSynced.size(); i++) {
        EXPECT_EQ(wallet.vSynced[i].first, vExpectedSynced[i]);
        EXPECT_FALSE(wallet.vSynced[i].second);
    }

    // The orphan waits until its parent arrives, then is admitted and leaves the store.
    {
        LOCK(cs_main);
        EXPECT_TRUE(StoreOrphanTx(orphan, 7));
        EXPECT_TRUE(orphanTxs.Contains(orphan.GetHash()));
        EXPECT_TRUE(AcceptToMemoryPool(mempool, orphanParent, true, nullptr));
        std::vector<uint256> vAccepted;
        // The retry is a separate step after the parent's admission. It is given the parent's id,
        // and the ids of the orphans it admitted come back in vAccepted.
        orphanTxs.RetryOrphansSpending(mempool, orphanParent.GetHash(), vAccepted);
        EXPECT_EQ(vAccepted, std::vector<uint256>{orphan.GetHash()});
        EXPECT_EQ(orphanTxs.Count(), 0u);
        EXPECT_TRUE(mempool.Contains(orphan.GetHash()));
    }

    // Once the first payment is in a block, its pool child stays and is still valid; a
    // conflicting block transaction takes the conflict and what spends it out.
    Connect(MakeFundingBlock(NextBlockTime(), {To(1, COIN)}, {orphanParent}));
    EXPECT_FALSE(mempool.Contains(orphanParent.GetHash()));
    EXPECT_TRUE(mempool.Contains(orphan.GetHash()));
    // Stops here if the child is already gone, since its absence further down would then prove
    // nothing.
    ASSERT_TRUE(mempool.Contains(child.GetHash()));
    const size_t nBefore = mempool.TransactionCount();
    // Spends the same coin as parent. When this is confirmed, parent can't be valid any more, nor
    // can child, which spends parent's output; that is the drop of two checked below.
    const CTransaction rival = Signed({Coin(0)}, {To(7, 9 * COIN)});
    Connect(MakeFundingBlock(NextBlockTime(), {To(1, COIN)}, {rival}));
    EXPECT_FALSE(mempool.Contains(parent.GetHash()));
    EXPECT_FALSE(mempool.Contains(child.GetHash()));
    EXPECT_EQ(mempool.TransactionCount(), nBefore - 2);
}

TEST_F(AdmissionTest, FreeTransactionsBeyondTheRateLimitWaitForTheCountToDecay)
{
    // The clock is pinned so that the count can't decay while the chain is being sent, which makes
    // the sums below exact.
    OverrideClockTime(int64_t{nTxTime} + 1000);
    // The limiter reports the count it lets a transaction add to.
    Parse({"-debug=mempool"});
    const CTransaction logged = Signed({Coin(22)}, {To(2, 10 * COIN)});
    const std::string log = LoggedBy([&] {
        fDebugLogging = true;
        EXPECT_TRUE(AcceptToMemoryPool(mempool, logged, true, nullptr));
        fDebugLogging = false;
    });
    // The count shown is the one before this transaction is added, hence 0.
    EXPECT_EQ(log, "Rate limit dFreeCount: 0 => " + std::to_string(logged.SerializedSize()) +
                       "\nAcceptToMemoryPool : accepted " + logged.GetHash().ToString() +
                       " (poolsz 1)\n");
    Parse({});
    // Without the reset the bytes of the transaction just logged would still be counted, and the
    // sum over vSizes would be too low.
    ResetFreeRateLimitersForTests();

    // A chain of free transactions of about 7,000 bytes each, every one spending the last.
    COutPoint prevout = Coin(20);
    CAmount nValue = 10 * COIN;
    std::vector<unsigned int> vSizes;
    bool fRefused = false;
    std::string strRefusal;
    CTransaction refused;
    // 40 is just a bound to end the loop if the limiter doesn't act. At about 7,000 bytes each, 22
    // transactions already exceed 150,000.
    for (int i = 0; i < 40 && !fRefused; i++) {
        std::vector<CTxOut> outs(200, To(2, 1000));
        // Each link pays out 200 * 1000 units and passes on all the rest, so its fee stays zero.
        // The large output goes in front because the next link spends output 0.
        nValue -= 200 * 1000;
        outs.insert(outs.begin(), To(1, nValue));
        CTransaction tx = Signed({prevout}, outs);
        vKnown.push_back(tx);
        ASSERT_EQ(FeeOf(tx), 0);
        bool fAccepted = false;
        strRefusal = LoggedBy([&] { fAccepted = AcceptToMemoryPool(mempool, tx, true, nullptr); });
        if (fAccepted) {
            vSizes.push_back(tx.SerializedSize());
            prevout = COutPoint(tx.GetHash(), 0);
        } else {
            fRefused = true;
            refused = tx;
        }
    }
    ASSERT_TRUE(fRefused);
    EXPECT_EQ(strRefusal, "ERROR: AcceptableInputs : free transaction rejected by rate limiter\n");
    // Refused once the count of free bytes let through (no time has passed) is above 150,000.
    unsigned int nCounted = 0;
    // Leaves out the last accepted size. The limit is tested before a transaction's own bytes are
    // added, so the last one got in with the count still within 150,000 and took it over; the next
    // was refused. With 7,000 bytes each, the 22nd would lift the count from 147,000 to 154,000.
    for (size_t i = 0; i + 1 < vSizes.size(); i++)
        nCounted += vSizes[i];
    EXPECT_LE(nCounted, 150000u);
    EXPECT_GT(nCounted + vSizes.back(), 150000u);

    // The count loses 1/600 of itself per second: it is below the limit again within a minute.
    const double dCount = nCounted + vSizes.back();
    int nWait = 0;
    // Steps the decay second by second until the count is no longer above the limit. From 154,000
    // that takes 16 steps.
    for (double d = dCount; d > 150000; d *= 1.0 - 1.0 / 600.0)
        nWait++;
    // One second short of the computed wait the transaction is still refused, and one second later
    // it passes. That holds because a refusal adds nothing to the count.
    OverrideClockTime(int64_t{nTxTime} + 1000 + nWait - 1);
    EXPECT_FALSE(AcceptToMemoryPool(mempool, refused, true, nullptr));
    OverrideClockTime(int64_t{nTxTime} + 1000 + nWait);
    EXPECT_TRUE(AcceptToMemoryPool(mempool, refused, true, nullptr));

    // Without the limit-free flag a free transaction is not counted at all.
    CTransaction unlimited = Signed({Coin(21)}, {To(2, 10 * COIN)});
    EXPECT_TRUE(AcceptToMemoryPool(mempool, unlimited, false, nullptr));
}

TEST_F(AdmissionTest, InputTestStoresNothingTakesPoolParentsAndSkipsThePolicy)
{
    const CTransaction parent = Signed({Coin(0)}, {To(2, 9 * COIN)});
    ASSERT_TRUE(AcceptToMemoryPool(mempool, parent, true, nullptr));
    vKnown.push_back(parent);

    // Non-standard (a bare OP_TRUE output) and spending the pool transaction: acceptable.
    const CTransaction child =
        Signed({COutPoint(parent.GetHash(), 0)}, {CTxOut(8 * COIN, CScript() << OP_TRUE)});
    bool fMissing = true;
    EXPECT_TRUE(AcceptableInputs(mempool, child, true, &fMissing));
    EXPECT_FALSE(fMissing);
    EXPECT_FALSE(mempool.Contains(child.GetHash()));
    // The single entry is the parent's; testing the child told the wallet nothing.
    EXPECT_EQ(wallet.vSynced.size(), 1u);

    // A refusal's score stays on the copy.
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
    coinbase.vout.push_back(To(1, COIN));
    const std::string log =
        LoggedBy([&] { EXPECT_FALSE(AcceptableInputs(mempool, coinbase, true, nullptr)); });
    EXPECT_EQ(log, "ERROR: AcceptableInputs : coinbase as individual tx\n");
    // The same kind of transaction scores 100 on the caller's object when it goes through
    // AcceptToMemoryPool, as the coinbase row of the table shows.
    EXPECT_EQ(coinbase.nDoSScore, 0);

    // Signatures are not checked here, but values are.
    CTransaction resigned = Signed({Coin(2)}, {To(2, 9 * COIN)});
    // The same change after signing as in the table. The input test lets it pass and real
    // admission refuses it, so a pass here doesn't promise admission.
    resigned.vout[0].nValue -= 1;
    EXPECT_TRUE(AcceptableInputs(mempool, resigned, true, nullptr));
    EXPECT_FALSE(AcceptToMemoryPool(mempool, resigned, true, nullptr));
    // Pays 11 COIN from a 10 COIN coin, which the input test does catch.
    CTransaction overspend = Signed({Coin(1)}, {To(2, 11 * COIN)});
    const std::string log2 =
        LoggedBy([&] { EXPECT_FALSE(AcceptableInputs(mempool, overspend, false, nullptr)); });
    EXPECT_EQ(log2, "ERROR: ConnectInputs() : " + overspend.GetHash().ToString() +
                        " value in < value out\nERROR: AcceptableInputs : ConnectInputs failed " +
                        overspend.GetHash().ToString() + "\n");
}

// The inputs a caller read already stand in for the fetch: what they say decides, also where the
// index would say otherwise, and inputs they lack are still fetched.
TEST_F(AdmissionTest, InputTestTakesTheInputsFetchedAlready)
{
    const CTransaction spend = Signed({Coin(3), Coin(4)}, {To(2, 19 * COIN)});
    const CTransaction single = Signed({Coin(3)}, {To(2, 9 * COIN)});
    FetchedInputs fetched;
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        bool fInvalid = false;
        ASSERT_TRUE(FetchInputs(single, txdb, PendingTxIndex(), CInputOptions::ForPool(), fetched,
                                fInvalid));
    }
    ASSERT_EQ(fetched.size(), 1u);
    FetchedInputs spent = fetched;
    // Slot 3 belongs to the output that single spends. Filling it with a position marks that
    // output as spent, in this copy alone.
    spent.begin()->second.first.vSpent.at(3) = CDiskTxPos(1, 2, 3);
    FetchedInputs shortened = fetched;
    // Keeps outputs 0 to 2, so the output being spent no longer exists in this copy.
    shortened.begin()->second.second.vout.resize(3);
    struct Case
    {
        const char* pszName;
        const CTransaction& tx;
        FetchedInputs known;
        bool fAcceptable;
    };
    const Case cases[] = {
        {"as the index has it", single, fetched, true},
        {"the other input still fetched", spend, fetched, true},
        {"marked spent", single, spent, false},
        {"without the output", single, shortened, false},
    };
    for (const Case& c : cases) {
        // Every transaction passes when its inputs are fetched normally. A refusal in the second
        // call therefore comes from the inputs handed over.
        EXPECT_TRUE(AcceptableInputs(mempool, c.tx, true, nullptr)) << c.pszName;
        LOCK(cs_main);
        EXPECT_EQ(AcceptableInputs(mempool, c.tx, c.known, true, nullptr), c.fAcceptable)
            << c.pszName;
    }
}

}  // namespace
