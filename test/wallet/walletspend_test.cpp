// Creating, committing and sending on a funded wallet that follows a small chain: the signed
// result checked by an independent decoder and signature check, fees, dust, change and its pool
// key, the failure texts, commit's records and relay, and a commit the pool refuses.
#include "script/standard.h"
#include "script/verify.h"
#include "spend_reference.h"
#include "support/hex.h"
#include "testonly/testresets.h"
#include "util/random.h"
#include "util/uisignals.h"
#include "validation/inputs.h"
#include "validation/policy.h"
#include "wallet/walletmixing.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;
constexpr int64_t CENT = COIN / 100;

// A "tx" record of the file as the independent reader sees it: its size in bytes and the ids of
// the supporting copies it carries.
struct StoredTx
{
    size_t nBytes = 0;
    std::vector<std::string> vCopies;
};

class WalletSpendTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        foreign = ForeignScript();
    }
    void TearDown() override
    {
        nVeilmixRounds = 2;
        fStakingOnlyUnlock = false;
        nPayTxFee = 100000;
        WalletObjectTest::TearDown();
    }

    // Pays the wallet one output per value in a new block, then buries it under nBury blocks.
    CTransaction Fund(const std::vector<int64_t>& vValues, int nBury = 10)
    {
        std::vector<std::pair<CScript, int64_t>> vOut;
        for (int64_t v : vValues)
            vOut.emplace_back(NewScript(), v);
        const CTransaction tx = Payment(vOut, nSeed++);
        Connect({tx});
        for (int i = 0; i < nBury; i++)
            Connect({});
        return tx;
    }
    void Connect(const std::vector<CTransaction>& vtx)
    {
        const CBlock& block = chain.AddBlock(vtx, T0 - 50000);
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, true);
    }

    struct Created
    {
        bool fOk = false;
        CWalletTx wtx;
        int64_t nFee = 0;
        int32_t nChangePos = -7;
        std::string strError;
    };
    Created Create(const std::vector<std::pair<CScript, int64_t>>& vecSend, CReserveKey& key,
                   const CCoinSelection* control = nullptr, OutputFilter nFilter = OUTPUTS_ALL,
                   bool useSwiftlock = false)
    {
        Created c;
        c.fOk = wallet->CreateTransaction(vecSend, c.wtx, key, c.nFee, c.nChangePos, c.strError,
                                          control, nFilter, useSwiftlock);
        return c;
    }

    // The spent output's script of every input, from the wallet.
    std::vector<CScript> PrevScripts(const CTransaction& tx) const
    {
        std::vector<CScript> v;
        for (const CTxIn& txin : tx.vin) {
            const CWalletTx* prev = wallet->FindWalletTx(txin.prevout.hash);
            EXPECT_NE(prev, nullptr);
            v.push_back(prev ? prev->vout[txin.prevout.n].scriptPubKey : CScript());
        }
        return v;
    }
    int64_t ValueIn(const CTransaction& tx) const
    {
        int64_t n = 0;
        for (const CTxIn& txin : tx.vin)
            n += wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].nValue;
        return n;
    }

    DecodedTx Decode(const CTransaction& tx) const
    {
        // The node's own interpreter agrees with the independent check on every input.
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            const CWalletTx* prev = wallet->FindWalletTx(tx.vin[i].prevout.hash);
            EXPECT_TRUE(prev && VerifyInputAgainstPrevTx(*prev, tx, i, RELAY_ONLY_SCRIPT_FLAGS, 0))
                << i;
        }
        return DecodeIndependently(tx, PrevScripts(tx));
    }
    static std::string Hex(const CScript& script) { return ScriptHex(script); }

    std::set<CKeyID> PoolKeys() const
    {
        std::set<CKeyID> keys;
        wallet->GetAllReserveKeyHashes(keys);
        return keys;
    }

    // A stranger's transaction one block deep, the wallet's payment from it in the same block (a
    // peer may still lack both), and a committed send of a coin from that payment.
    struct FromStranger
    {
        CTransaction stranger;
        CTransaction received;
        CWalletTx wtx;
    };
    FromStranger SendFromAStrangersPayment()
    {
        FromStranger r;
        r.stranger = Payment({{ForeignScript(), 30 * COIN}}, 77);
        r.received = Payment({{NewScript(), 20 * COIN}}, 78);
        r.received.vin[0] = CTxIn(r.stranger.GetHash(), 0);
        Connect({r.stranger, r.received});
        CCoinSelection control;
        control.setSelected.insert(COutPoint(r.received.GetHash(), 0));
        CReserveKey key(wallet.get());
        Created c = Create({{foreign, COIN}}, key, &control);
        EXPECT_TRUE(c.fOk) << c.strError;
        EXPECT_TRUE(wallet->CommitTransaction(c.wtx, key));
        r.wtx = c.wtx;
        return r;
    }

    // n payments of a coin to the foreign script as sendtoaddress makes them, each spending the
    // last one's change; their ids in order.
    std::vector<uint256> SendInAChain(int n)
    {
        std::vector<uint256> vChain;
        for (int i = 0; i < n; i++) {
            CWalletTx wtx;
            EXPECT_EQ(wallet->SendMoney(foreign, COIN, "", wtx), "") << i;
            if (!vChain.empty()) {
                EXPECT_EQ(wtx.vin.size(), 1u) << i;
                EXPECT_EQ(wtx.vin.empty() ? uint256() : wtx.vin[0].prevout.hash, vChain.back())
                    << i;
            }
            vChain.push_back(wtx.GetHash());
        }
        return vChain;
    }

    // Every "tx" record of the file by transaction id, read with the wallet's file detached.
    std::map<std::string, StoredTx> StoredTransactions()
    {
        DetachFiles();
        bool ok = false;
        const std::string out = testtools::RunCommand(
            ReferenceReader() + " txsummary " + Quote(FilePath("wallet.dat")), ok);
        EXPECT_TRUE(ok) << out;
        std::map<std::string, StoredTx> stored;
        std::istringstream in(out);
        std::string strId, strBytes, strCopies;
        while (in >> strId >> strBytes >> strCopies) {
            StoredTx& tx = stored[strId];
            tx.nBytes = std::stoul(strBytes);
            std::istringstream copies(strCopies);
            for (std::string strCopy; std::getline(copies, strCopy, ',');) {
                if (strCopy != "-")
                    tx.vCopies.push_back(strCopy);
            }
        }
        return stored;
    }

    CScript foreign;
    uint32_t nSeed = 1;
};

}  // namespace

// A send of 4 coins from coins of 10 and 3: the lowest larger coin pays it, the change goes
// to a pool key at the reported position, the fee is the rate for one started kilobyte, and the
// independent decoder sees the same outputs and valid signatures. The commit stores the
// transaction and its spent coin, keeps the change key and relays it; a second send before the
// first confirms spends its change.
TEST_F(WalletSpendTest, SendIsSignedWithFeeAndChangeAndItsChangeIsSpendable)
{
    const CTransaction funding = Fund({10 * COIN, 3 * COIN});
    const std::set<CKeyID> poolBefore = PoolKeys();

    CReserveKey key(wallet.get());
    Created c = Create({{foreign, 4 * COIN}}, key);
    ASSERT_TRUE(c.fOk) << c.strError;
    ASSERT_EQ(c.wtx.vin.size(), 1u);
    EXPECT_EQ(ValueIn(c.wtx), 10 * COIN);
    EXPECT_EQ(c.nFee, nPayTxFee.load());
    ASSERT_EQ(c.wtx.vout.size(), 2u);
    ASSERT_TRUE(c.nChangePos == 0 || c.nChangePos == 1);
    const CTxOut& change = c.wtx.vout[c.nChangePos];
    const CTxOut& payment = c.wtx.vout[1 - c.nChangePos];
    EXPECT_EQ(payment.nValue, 4 * COIN);
    EXPECT_EQ(payment.scriptPubKey, foreign);
    EXPECT_EQ(change.nValue, 6 * COIN - c.nFee);
    CTxDestination changeDest;
    ASSERT_TRUE(ExtractScriptDestination(change.scriptPubKey, changeDest));
    const CKeyID changeKey = boost::get<CKeyID>(changeDest);
    EXPECT_TRUE(poolBefore.count(changeKey));
    EXPECT_TRUE(wallet->IsChange(change));
    EXPECT_EQ(c.wtx.nTime, static_cast<uint32_t>(T0));
    EXPECT_TRUE(c.wtx.fFromMe);

    const DecodedTx d = Decode(c.wtx);
    EXPECT_EQ(d.inputs, std::vector<std::string>{"ok"});
    ASSERT_EQ(d.outputs.size(), 2u);
    EXPECT_EQ(d.outputs[c.nChangePos].first, 6 * COIN - c.nFee);
    EXPECT_EQ(d.outputs[c.nChangePos].second, Hex(change.scriptPubKey));
    EXPECT_EQ(d.outputs[1 - c.nChangePos].first, 4 * COIN);
    EXPECT_EQ(d.outputs[1 - c.nChangePos].second, Hex(foreign));

    // Nothing is recorded before the commit.
    EXPECT_EQ(wallet->FindWalletTx(c.wtx.GetHash()), nullptr);
    EXPECT_FALSE(wallet->FindWalletTx(funding.GetHash())->IsSpent(c.wtx.vin[0].prevout.n));

    std::vector<std::pair<uint256, ChangeType>> vChanged;
    auto conn = wallet->NotifyTransactionChanged.connect(
        [&](CWallet*, const uint256& hash, ChangeType ct) { vChanged.emplace_back(hash, ct); });
    ASSERT_TRUE(wallet->CommitTransaction(c.wtx, key));
    conn.disconnect();
    const uint256 hash1 = c.wtx.GetHash();
    EXPECT_EQ(chain.vRelayed, std::vector<uint256>{hash1});
    EXPECT_TRUE(chain.mapPool.count(hash1));
    EXPECT_FALSE(PoolKeys().count(changeKey));
    EXPECT_TRUE(std::find(vChanged.begin(), vChanged.end(),
                          std::make_pair(funding.GetHash(), CT_UPDATED)) != vChanged.end());
    EXPECT_EQ(wallet->GetBalance(), 3 * COIN + 6 * COIN - c.nFee);

    // The second send needs the unconfirmed change.
    CReserveKey key2(wallet.get());
    Created c2 = Create({{foreign, 8 * COIN}}, key2);
    ASSERT_TRUE(c2.fOk) << c2.strError;
    std::set<COutPoint> spent2;
    for (const CTxIn& txin : c2.wtx.vin)
        spent2.insert(txin.prevout);
    EXPECT_TRUE(spent2.count(COutPoint(hash1, c.nChangePos)));
    EXPECT_EQ(Decode(c2.wtx).inputs, (std::vector<std::string>(spent2.size(), "ok")));
    ASSERT_TRUE(wallet->CommitTransaction(c2.wtx, key2));
    EXPECT_TRUE(wallet->FindWalletTx(hash1)->IsSpent(c.nChangePos));

    // After a restart: both transactions and every spent flag are on file.
    Open();
    const CWalletTx* pfunding = wallet->FindWalletTx(funding.GetHash());
    ASSERT_NE(pfunding, nullptr);
    EXPECT_TRUE(pfunding->IsSpent(c.wtx.vin[0].prevout.n));
    ASSERT_NE(wallet->FindWalletTx(hash1), nullptr);
    EXPECT_TRUE(wallet->FindWalletTx(hash1)->IsSpent(c.nChangePos));
    EXPECT_TRUE(wallet->FindWalletTx(hash1)->fFromMe);
    ASSERT_NE(wallet->FindWalletTx(c2.wtx.GetHash()), nullptr);
}

// Every failure text of creation, and that a failure changes nothing: no transaction, no
// spent flag, the key pool as it was.
TEST_F(WalletSpendTest, FailuresGiveTheirTextsAndChangeNothing)
{
    Fund({10 * COIN, 3 * COIN}, 5);
    const CScript nonstandard = CScript() << OP_1 << OP_2;
    const std::string swiftlockText =
        " Swiftlock requires inputs with at least 10 confirmations, you might need to wait a few "
        "minutes and try again.";
    struct Case
    {
        const char* name;
        std::vector<std::pair<CScript, int64_t>> vecSend;
        OutputFilter nFilter;
        bool useSwiftlock;
        std::string strError;
    };
    const std::vector<Case> cases = {
        {"no payment", {}, OUTPUTS_ALL, false, "Transaction amounts must be positive"},
        {"negative first",
         {{foreign, -1}, {foreign, 5 * COIN}},
         OUTPUTS_ALL,
         false,
         "Transaction amounts must be positive"},
        {"negative sum",
         {{foreign, 5 * COIN}, {foreign, -6 * COIN}},
         OUTPUTS_ALL,
         false,
         "Transaction amounts must be positive"},
        {"negative output after a positive one",
         {{foreign, 5 * COIN}, {foreign, -COIN}},
         OUTPUTS_ALL,
         false,
         "Transaction amount too small"},
        {"one unit below dust",
         {{foreign, 54599}},
         OUTPUTS_ALL,
         false,
         "Transaction amount too small"},
        {"zero value nonstandard", {{nonstandard, 0}}, OUTPUTS_ALL, false, "Invalid scriptPubKey"},
        {"above the money range",
         {{foreign, MAX_MONEY + 1}},
         OUTPUTS_ALL,
         false,
         "Transaction amounts out of range"},
        {"sum above the money range",
         {{foreign, MAX_MONEY}, {foreign, MAX_MONEY}},
         OUTPUTS_ALL,
         false,
         "Transaction amounts out of range"},
        {"insufficient", {{foreign, 20 * COIN}}, OUTPUTS_ALL, false, " Insufficient funds."},
        {"insufficient plain",
         {{foreign, 20 * COIN}},
         OUTPUTS_PLAIN,
         false,
         " Unable to locate enough Veilmix non-denominated funds for this transaction that are "
         "not equal 1000 TZX."},
        {"insufficient without collateral",
         {{foreign, 20 * COIN}},
         OUTPUTS_NOT_NODE_COLLATERAL,
         false,
         " Unable to locate enough Veilmix non-denominated funds for this transaction."},
        {"no denominations",
         {{foreign, COIN}},
         OUTPUTS_DENOMINATED,
         false,
         " Unable to locate enough Veilmix denominated funds for this transaction. Veilmix uses "
         "exact denominated amounts to send funds, you might simply need to anonymize some more "
         "coins."},
        {"instant lock needs ten confirmations",
         {{foreign, COIN}},
         OUTPUTS_ALL,
         true,
         " Insufficient funds." + swiftlockText},
    };
    const std::set<CKeyID> poolBefore = PoolKeys();
    const size_t nTxBefore = WITH_LOCK(wallet->cs_wallet, wallet->mapWallet.size());
    for (const Case& c : cases) {
        CReserveKey key(wallet.get());
        Created r = Create(c.vecSend, key, nullptr, c.nFilter, c.useSwiftlock);
        EXPECT_FALSE(r.fOk) << c.name;
        EXPECT_EQ(r.strError, c.strError) << c.name;
        // Outputs already added before the failing step are gone again.
        EXPECT_TRUE(r.wtx.vin.empty() && r.wtx.vout.empty()) << c.name;
        EXPECT_EQ(r.nChangePos, -1) << c.name;
    }
    EXPECT_EQ(PoolKeys(), poolBefore);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapWallet.size(), nTxBefore);
        for (const auto& entry : wallet->mapWallet)
            for (unsigned int i = 0; i < entry.second.vout.size(); i++)
                EXPECT_FALSE(entry.second.IsSpent(i));
    }

    // The smallest payment that is not dust, and a narration in the plain form, are accepted.
    CReserveKey key(wallet.get());
    EXPECT_TRUE(Create({{foreign, 54600}}, key).fOk);
    int64_t nFee = 0;
    CWalletTx wtx;
    EXPECT_TRUE(wallet->CreateTransactionSingle(foreign, COIN, "for the rent", wtx, key, nFee));
    ASSERT_EQ(wtx.vout.size(), 3u);
    EXPECT_EQ(std::count_if(wtx.vout.begin(), wtx.vout.end(),
                            [](const CTxOut& o) {
                                return o.nValue == 0 && IsNarrationMarker(o.scriptPubKey);
                            }),
              1);
    EXPECT_FALSE(
        wallet->CreateTransactionSingle(foreign, COIN, std::string(25, 'x'), wtx, key, nFee));
}

// Change below the dust limit goes to the fee and its key back to the pool; a change
// destination chosen in coin control receives the change instead of a pool key.
TEST_F(WalletSpendTest, DustChangeBecomesFeeAndChosenChangeDestinationIsUsed)
{
    Fund({COIN});
    const std::set<CKeyID> poolBefore = PoolKeys();
    CReserveKey key(wallet.get());
    Created c = Create({{foreign, COIN - nPayTxFee - 500}}, key);
    ASSERT_TRUE(c.fOk) << c.strError;
    EXPECT_EQ(c.wtx.vout.size(), 1u);
    EXPECT_EQ(c.nChangePos, -1);
    EXPECT_EQ(c.nFee, nPayTxFee + 500);
    ASSERT_TRUE(wallet->CommitTransaction(c.wtx, key));
    // Every key of the pool is still there: none was kept for change.
    const std::set<CKeyID> poolAfter = PoolKeys();
    EXPECT_TRUE(
        std::includes(poolAfter.begin(), poolAfter.end(), poolBefore.begin(), poolBefore.end()));

    Fund({5 * COIN});
    const CTxDestination chosen = NewKey().GetPubKey().GetKeyId();
    CCoinSelection control;
    control.destChange = chosen;
    CReserveKey key2(wallet.get());
    Created c2 = Create({{foreign, COIN}}, key2, &control);
    ASSERT_TRUE(c2.fOk) << c2.strError;
    ASSERT_GE(c2.nChangePos, 0);
    EXPECT_EQ(c2.wtx.vout[c2.nChangePos].scriptPubKey, BuildScriptForDestination(chosen));
    EXPECT_EQ(c2.wtx.vout[c2.nChangePos].nValue, 4 * COIN - c2.nFee);
    control.Reset();
    EXPECT_TRUE(boost::get<CNoDestination>(&control.destChange) != nullptr);
    EXPECT_TRUE(control.fUseVeilmix);
    EXPECT_FALSE(control.fUseSwiftlock);
}

// Thirty inputs make a transaction of several kilobytes: the fee loop raises the fee to the
// rate of every started kilobyte, and inputs minus outputs is that fee. A denominated send has
// no change: its whole excess is fee, and it is marked as a mixing send.
TEST_F(WalletSpendTest, FeeCoversTheSizeAndDenominatedSendsHaveNoChange)
{
    Fund(std::vector<int64_t>(30, COIN));
    CReserveKey key(wallet.get());
    Created c = Create({{foreign, 2950 * CENT}}, key);
    ASSERT_TRUE(c.fOk) << c.strError;
    EXPECT_EQ(c.wtx.vin.size(), 30u);
    const unsigned int nBytes = c.wtx.SerializedSize();
    ASSERT_GT(nBytes, 3000u);
    // Signature lengths vary by a byte or two, so the last pass may end a few bytes short of
    // the size the fee was raised for.
    EXPECT_GE(c.nFee, nPayTxFee * (1 + nBytes / 1000));
    EXPECT_LE(c.nFee, nPayTxFee * (1 + (nBytes + 100) / 1000));
    EXPECT_EQ(c.nFee % nPayTxFee, 0);
    EXPECT_EQ(ValueIn(c.wtx) - c.wtx.GetValueOut(), c.nFee);
    const DecodedTx d = Decode(c.wtx);
    EXPECT_EQ(d.inputs, std::vector<std::string>(30, "ok"));

    const int64_t DENOM_10 = 1000010000, DENOM_1 = 100001000;
    Fund({DENOM_10, DENOM_1, DENOM_1, DENOM_1});
    nVeilmixRounds = 0;
    CReserveKey key2(wallet.get());
    Created dn = Create({{foreign, 11 * COIN - nPayTxFee}}, key2, nullptr, OUTPUTS_DENOMINATED);
    ASSERT_TRUE(dn.fOk) << dn.strError;
    EXPECT_EQ(dn.nChangePos, -1);
    ASSERT_EQ(dn.wtx.vout.size(), 1u);
    EXPECT_EQ(ValueIn(dn.wtx), DENOM_10 + DENOM_1);
    EXPECT_EQ(dn.nFee, DENOM_10 + DENOM_1 - (11 * COIN - nPayTxFee));
    EXPECT_EQ(dn.wtx.mapValue["VM"], "1");
}

// A commit the memory pool refuses returns false but loses nothing: the transaction is kept
// with its coins marked spent (on file too) and its change key stays out of the pool, so the
// change is still the wallet's; the user sees the rejection text.
TEST_F(WalletSpendTest, RefusedCommitLosesNothing)
{
    const CTransaction funding = Fund({10 * COIN, 5 * COIN});
    chain.fAcceptToPool = false;
    CReserveKey key(wallet.get());
    Created c = Create({{foreign, 4 * COIN}}, key);
    ASSERT_TRUE(c.fOk) << c.strError;
    EXPECT_FALSE(wallet->CommitTransaction(c.wtx, key));
    EXPECT_TRUE(chain.vRelayed.empty());
    EXPECT_NE(wallet->FindWalletTx(c.wtx.GetHash()), nullptr);
    const CTxOut change = c.wtx.vout[c.nChangePos];
    CTxDestination changeDest;
    ASSERT_TRUE(ExtractScriptDestination(change.scriptPubKey, changeDest));
    EXPECT_FALSE(PoolKeys().count(boost::get<CKeyID>(changeDest)));

    CWalletTx wtx;
    EXPECT_EQ(
        wallet->SendToDestination(CTxDestination(NewKey().GetPubKey().GetKeyId()), COIN, "", wtx),
        "Error: The transaction was rejected! This might happen if some of the coins in "
        "your wallet were already spent, such as if you used a copy of wallet.dat and coins "
        "were spent in the copy but not marked as spent here.");

    Open();
    EXPECT_TRUE(wallet->FindWalletTx(funding.GetHash())->IsSpent(c.wtx.vin[0].prevout.n));
    ASSERT_NE(wallet->FindWalletTx(c.wtx.GetHash()), nullptr);
    EXPECT_EQ(wallet->IsMineOutput(change), OwnershipSpendable);
}

// The user-facing sends: their refusals come before anything is built, and a send that works
// returns the empty text and reaches the network.
TEST_F(WalletSpendTest, SendMoneyTextsAndSuccess)
{
    Fund({10 * COIN});
    const CTxDestination dest = NewKey().GetPubKey().GetKeyId();
    CWalletTx wtx;
    EXPECT_EQ(wallet->SendToDestination(dest, 0, "", wtx), "Invalid amount");
    EXPECT_EQ(wallet->SendToDestination(dest, 10 * COIN, "", wtx), "Insufficient funds");
    // Enough balance, but a narration no output form can hold.
    EXPECT_EQ(wallet->SendToDestination(dest, COIN, std::string(30, 'n'), wtx),
              "Failed to Create transaction");
    fStakingOnlyUnlock = true;
    EXPECT_EQ(wallet->SendToDestination(dest, COIN, "", wtx),
              "Error: Wallet unlocked for staking only, unable to create transaction.");
    fStakingOnlyUnlock = false;
    EXPECT_TRUE(chain.vRelayed.empty());

    EXPECT_EQ(wallet->SendToDestination(dest, COIN, "", wtx), "");
    EXPECT_EQ(chain.vRelayed, std::vector<uint256>{wtx.GetHash()});
    EXPECT_EQ(wallet->GetBalance(), 9 * COIN - nPayTxFee);

    ASSERT_TRUE(wallet->EncryptWithPassphrase("pass"));
    ASSERT_TRUE(wallet->Lock());
    EXPECT_EQ(wallet->SendToDestination(dest, COIN, "", wtx),
              "Error: Wallet locked, unable to create transaction!");
}

// The size limit: a payment whose output script makes the transaction 2,000,000 bytes or more
// is refused, a little less is built (its fee raised for every started kilobyte). An instant-lock
// send pays at least 0.01 coin and uses only coins with ten confirmations.
TEST_F(WalletSpendTest, SizeLimitAndInstantLockFee)
{
    Fund({20 * COIN, 20 * COIN});
    // Data that no template matches, in an output that carries value: only the dust rule and the
    // size limit apply to it.
    const std::set<CKeyID> poolBefore = PoolKeys();
    const auto bigScript = [](size_t nBytes) {
        CScript script;
        script << std::vector<unsigned char>(nBytes - 6, 0x5a) << OP_DROP;
        return script;
    };
    CReserveKey key(wallet.get());
    Created probe = Create({{bigScript(1000000), 7 * COIN}}, key);
    ASSERT_TRUE(probe.fOk) << probe.strError;
    const int64_t nOverhead = static_cast<int64_t>(probe.wtx.SerializedSize()) - 1000000;
    ASSERT_GT(nOverhead, 0);

    Created large = Create({{bigScript(1990500 - nOverhead), 7 * COIN}}, key);
    ASSERT_TRUE(large.fOk) << large.strError;
    EXPECT_LT(large.wtx.SerializedSize(), 2000000u);
    EXPECT_EQ(large.nFee, nPayTxFee * (1 + large.wtx.SerializedSize() / 1000));
    // The size is checked after change and signatures were added: none of them survives.
    Created tooLarge = Create({{bigScript(2000010 - nOverhead), 7 * COIN}}, key);
    EXPECT_FALSE(tooLarge.fOk);
    EXPECT_EQ(tooLarge.strError, " Transaction too large");
    EXPECT_TRUE(tooLarge.wtx.vin.empty() && tooLarge.wtx.vout.empty());
    EXPECT_EQ(tooLarge.nChangePos, -1);
    // The change key the earlier creations reserved through this key is back in the pool.
    const std::set<CKeyID> poolAfter = PoolKeys();
    EXPECT_TRUE(
        std::includes(poolAfter.begin(), poolAfter.end(), poolBefore.begin(), poolBefore.end()));

    Created locked = Create({{foreign, COIN}}, key, nullptr, OUTPUTS_ALL, true);
    ASSERT_TRUE(locked.fOk) << locked.strError;
    EXPECT_EQ(locked.nFee, 1000000);
    for (const CTxIn& txin : locked.wtx.vin) {
        LOCK(cs_main);
        EXPECT_GE(chain.GetChainDepth(*wallet->FindWalletTx(txin.prevout.hash), true), 10);
    }
}

// A small transaction (one input, two outputs, well under 1,000 bytes) pays "-paytxfee" when that
// is above the relay minimum, and the minimum when the set fee is below it.
TEST_F(WalletSpendTest, SmallTransactionPaysTheSetFeeAboveTheMinimum)
{
    Fund({10 * COIN});
    struct Case
    {
        int64_t nSetFee;
        int64_t nFee;
    };
    const std::vector<Case> cases = {
        {MIN_TX_FEE + 1, MIN_TX_FEE + 1},
        {350000, 350000},
        {MIN_TX_FEE - 1, MIN_TX_FEE},
    };
    for (const Case& c : cases) {
        nPayTxFee = c.nSetFee;
        CReserveKey key(wallet.get());
        Created r = Create({{foreign, COIN}}, key);
        ASSERT_TRUE(r.fOk) << r.strError;
        ASSERT_LT(r.wtx.SerializedSize(), 1000u);
        EXPECT_EQ(r.nFee, c.nFee) << c.nSetFee;
        EXPECT_EQ(ValueIn(r.wtx) - r.wtx.GetValueOut(), c.nFee) << c.nSetFee;
    }
}

// A chain of sends, each spending the last one's unconfirmed change: no transaction stores a
// copy of its unconfirmed ancestors (the wallet holds them), as the independent reader sees each
// record, while a send from a payment received in a recent block still carries the stranger's
// transaction behind it. Submitted again, the chain enters the pool ancestors first.
TEST_F(WalletSpendTest, ChainedSendsStoreNoCopiesOfTheirAncestors)
{
    Fund({100 * COIN});
    std::vector<uint256> vChain;
    for (int i = 0; i < 6; i++) {
        CReserveKey key(wallet.get());
        Created c = Create({{foreign, COIN}}, key);
        ASSERT_TRUE(c.fOk) << c.strError;
        if (!vChain.empty()) {
            ASSERT_EQ(c.wtx.vin.size(), 1u);
            EXPECT_EQ(c.wtx.vin[0].prevout.hash, vChain.back());
        }
        ASSERT_TRUE(wallet->CommitTransaction(c.wtx, key));
        vChain.push_back(c.wtx.GetHash());
    }

    const FromStranger fromReceived = SendFromAStrangersPayment();
    const CTransaction& stranger = fromReceived.stranger;

    const auto storedCopies = [&](const uint256& hash) {
        DetachFiles();
        bool ok = false;
        const std::string out = testtools::RunCommand(
            ReferenceReader() + " tx " + Quote(FilePath("wallet.dat")) + " " + hash.ToString(), ok);
        EXPECT_TRUE(ok) << out;
        const size_t nPos = out.find("vtxPrev.count=");
        return nPos == std::string::npos ? std::string("?")
                                         : out.substr(nPos + 14, out.find('\n', nPos) - nPos - 14);
    };
    for (const uint256& hash : vChain)
        EXPECT_EQ(storedCopies(hash), "0") << hash.ToString();
    EXPECT_EQ(storedCopies(fromReceived.wtx.GetHash()), "1");
    {
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->FindWalletTx(fromReceived.wtx.GetHash())->vtxPrev.size(), 1u);
        EXPECT_EQ(wallet->FindWalletTx(fromReceived.wtx.GetHash())->vtxPrev[0].GetHash(),
                  stranger.GetHash());
    }

    // The pool forgets everything: the newest send goes back with all its ancestors, oldest
    // first.
    chain.mapPool.clear();
    chain.vAccepted.clear();
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(wallet->mapWallet.at(vChain.back()).AcceptWithSupporting());
    }
    EXPECT_EQ(chain.vAccepted, vChain);
}

// A send's records reach the file before the commit returns: the independent reader, opening
// wallet.dat alone without the database environment, finds the new transaction and the spent
// flag of the coin it spends, and the kept change key is gone from the pool, with nothing flushed
// or closed by the test.
TEST_F(WalletSpendTest, CommittedSendIsOnFileWhenTheCommitReturns)
{
    const CTransaction funding = Fund({10 * COIN});
    DetachFiles();
    CReserveKey key(wallet.get());
    Created c = Create({{foreign, 4 * COIN}}, key);
    ASSERT_TRUE(c.fOk) << c.strError;
    ASSERT_TRUE(wallet->CommitTransaction(c.wtx, key));

    const auto readTx = [&](const uint256& hash) {
        bool ok = false;
        const std::string out = testtools::RunCommand(
            ReferenceReader() + " tx " + Quote(FilePath("wallet.dat")) + " " + hash.ToString(), ok);
        EXPECT_TRUE(ok) << out;
        return out;
    };
    EXPECT_NE(readTx(c.wtx.GetHash()).find("fFromMe=1"), std::string::npos);
    EXPECT_NE(readTx(funding.GetHash()).find("mapValue[spent]=1"), std::string::npos);
}

// A send's records (the change key kept, the new transaction, the spent flag, the next order
// position, the pool's top-up) share one writing handle: each send made as sendtoaddress makes it
// pays one checkpoint, its commit's, also the send whose change key the creation takes from a full
// pool. Read alone afterwards, the file's pool is full again and holds none of the kept keys.
TEST_F(WalletSpendTest, EachSendPaysOneCheckpoint)
{
    Fund({100 * COIN});
    ASSERT_TRUE(wallet->TopUpKeyPool());
    std::vector<CKeyID> vChangeKeys;
    for (int i = 0; i < 4; i++) {
        CWalletTx wtx;
        const uint64_t nBefore = ForcedCheckpointsForTests();
        ASSERT_EQ(wallet->SendMoney(foreign, COIN, "", wtx), "") << i;
        EXPECT_EQ(ForcedCheckpointsForTests() - nBefore, 1u) << i;
        ASSERT_EQ(wtx.vout.size(), 2u) << i;
        for (const CTxOut& out : wtx.vout) {
            CTxDestination dest;
            if (out.scriptPubKey != foreign && ExtractScriptDestination(out.scriptPubKey, dest))
                vChangeKeys.push_back(boost::get<CKeyID>(dest));
        }
    }
    ASSERT_EQ(vChangeKeys.size(), 4u);
    const std::set<CKeyID> pool = PoolKeys();
    EXPECT_EQ(pool.size(), 6u);
    for (const CKeyID& keyId : vChangeKeys)
        EXPECT_EQ(pool.count(keyId), 0u);
    EXPECT_EQ(RecordTypes()["pool"], 6);
}

// A chain of unconfirmed sends, each spending the last one's change: every record the file holds
// for them, as the independent reader sizes it, is as large as the first (a signature's length
// and the growing numbers aside) and carries no copy, where a record holding its ancestors grows
// by a transaction per send.
TEST_F(WalletSpendTest, ChainedSendRecordsStayTheSameSize)
{
    Fund({1000 * COIN});
    const std::vector<uint256> vChain = SendInAChain(16);
    const std::map<std::string, StoredTx> stored = StoredTransactions();
    ASSERT_EQ(stored.count(vChain.front().ToString()), 1u);
    const size_t nFirst = stored.at(vChain.front().ToString()).nBytes;
    for (const uint256& hash : vChain) {
        ASSERT_EQ(stored.count(hash.ToString()), 1u) << hash.ToString();
        const StoredTx& tx = stored.at(hash.ToString());
        EXPECT_TRUE(tx.vCopies.empty()) << hash.ToString();
        EXPECT_LE(tx.nBytes, nFirst + 8) << hash.ToString();
        EXPECT_GE(tx.nBytes + 8, nFirst) << hash.ToString();
    }
}

// A file written when every send stored copies of all its unconfirmed ancestors, deepest first:
// it loads without a write, each transaction dropping the copies (all the wallet's own) from
// memory; the chain goes back to the pool once each, ancestors first, as before; a new send on
// top stores no copy, the record it writes again (the spent change's) is written without copies,
// and the old record the send does not touch keeps its bytes.
TEST_F(WalletSpendTest, RecordsCarryingAncestorCopiesLoadUnchanged)
{
    Fund({100 * COIN});
    const std::vector<uint256> vChain = SendInAChain(3);
    {
        LOCK(wallet->cs_wallet);
        CWalletDB walletdb("wallet.dat", "r+");
        for (size_t i = 1; i < vChain.size(); i++) {
            CWalletTx wtx = wallet->mapWallet.at(vChain[i]);
            for (size_t j = 0; j < i; j++)
                wtx.vtxPrev.emplace_back(wallet->mapWallet.at(vChain[j]));
            ASSERT_TRUE(walletdb.StoreTransaction(vChain[i], wtx));
        }
    }
    Close();
    const std::vector<std::string> vOldCopies{vChain[0].ToString(), vChain[1].ToString()};
    EXPECT_EQ(StoredTransactions()[vChain[2].ToString()].vCopies, vOldCopies);
    const auto recordOf = [&](const uint256& hash) {
        const std::string strKey =
            SerializedStringHex("tx") + testsupport::ToHex(hash.begin(), hash.end());
        for (const auto& record : DumpRecords(FilePath("wallet.dat"))) {
            if (record.first == strKey)
                return record.second;
        }
        return std::string();
    };
    const std::string strMiddle = recordOf(vChain[1]);
    ASSERT_FALSE(strMiddle.empty());
    const std::string strLast = recordOf(vChain[2]);

    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    {
        LOCK(wallet->cs_wallet);
        for (const uint256& hash : vChain) {
            const CWalletTx& wtx = wallet->mapWallet.at(hash);
            EXPECT_TRUE(wtx.vtxPrev.empty()) << hash.ToString();
            EXPECT_EQ(wtx.vtxPrev.capacity(), 0u) << hash.ToString();
        }
    }
    EXPECT_EQ(StoredTransactions()[vChain[2].ToString()].vCopies, vOldCopies);
    EXPECT_EQ(recordOf(vChain[1]), strMiddle);
    EXPECT_EQ(recordOf(vChain[2]), strLast);
    chain.mapPool.clear();
    chain.vAccepted.clear();
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(wallet->mapWallet.at(vChain.back()).AcceptWithSupporting());
    }
    EXPECT_EQ(chain.vAccepted, vChain);

    CWalletTx wtx;
    ASSERT_EQ(wallet->SendMoney(foreign, COIN, "", wtx), "");
    ASSERT_EQ(wtx.vin.size(), 1u);
    EXPECT_EQ(wtx.vin[0].prevout.hash, vChain.back());
    std::map<std::string, StoredTx> stored = StoredTransactions();
    EXPECT_TRUE(stored[wtx.GetHash().ToString()].vCopies.empty());
    EXPECT_TRUE(stored[vChain[2].ToString()].vCopies.empty());
    EXPECT_EQ(recordOf(vChain[1]), strMiddle);
    // Written the new way, the record still loads.
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    LOCK(wallet->cs_wallet);
    EXPECT_TRUE(wallet->mapWallet.at(vChain[2]).vtxPrev.empty());
}

// A send from a payment received in a recent block, its record written when sends copied every
// unconfirmed ancestor: the stranger's transaction and the wallet's payment. A copy that is not the
// wallet's own keeps the whole list in memory, and the load leaves the record as it was.
TEST_F(WalletSpendTest, CopiesOfAStrangersTransactionStayOnLoading)
{
    Fund({100 * COIN});
    const FromStranger send = SendFromAStrangersPayment();
    const CTransaction& stranger = send.stranger;
    const CTransaction& received = send.received;
    const uint256 hash = send.wtx.GetHash();
    {
        LOCK(wallet->cs_wallet);
        CWalletTx wtx = wallet->mapWallet.at(hash);
        wtx.vtxPrev = {CAnchoredTx(stranger),
                       CAnchoredTx(wallet->mapWallet.at(received.GetHash()))};
        CWalletDB walletdb("wallet.dat", "r+");
        ASSERT_TRUE(walletdb.StoreTransaction(hash, wtx));
    }
    Close();
    const std::vector<std::string> vCopies{stranger.GetHash().ToString(),
                                           received.GetHash().ToString()};
    const std::map<std::string, StoredTx> before = StoredTransactions();
    ASSERT_EQ(before.at(hash.ToString()).vCopies, vCopies);

    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    {
        LOCK(wallet->cs_wallet);
        const CWalletTx& wtx = wallet->mapWallet.at(hash);
        ASSERT_EQ(wtx.vtxPrev.size(), 2u);
        EXPECT_EQ(wtx.vtxPrev[0].GetHash(), stranger.GetHash());
        EXPECT_EQ(wtx.vtxPrev[1].GetHash(), received.GetHash());
    }
    const std::map<std::string, StoredTx> after = StoredTransactions();
    EXPECT_EQ(after.at(hash.ToString()).vCopies, vCopies);
    EXPECT_EQ(after.at(hash.ToString()).nBytes, before.at(hash.ToString()).nBytes);
}

// The pool refuses a whole chain of unconfirmed sends: one repair pass offers each of them at
// most twice (on its own, then behind its ancestors), not again behind every descendant.
TEST_F(WalletSpendTest, ARefusedChainIsOfferedAFewTimesPerPass)
{
    Fund({100 * COIN});
    const std::vector<uint256> vChain = SendInAChain(8);
    chain.mapPool.clear();
    chain.vAccepted.clear();
    chain.fAcceptToPool = false;
    wallet->ReacceptWalletTransactions();
    for (const uint256& hash : vChain) {
        const auto nOffers = std::count(chain.vAccepted.begin(), chain.vAccepted.end(), hash);
        EXPECT_GE(nOffers, 1) << hash.ToString();
        EXPECT_LE(nOffers, 2) << hash.ToString();
    }
}
