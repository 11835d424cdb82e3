// The in-process harness of the mixing tests: one masternode pool on a real test chain (its
// memory pool, index and script checks), listed in the masternode list with its own key, and
// three scripted participants that are peers without sockets. Participants send payloads from
// the independent writer; what the pool queued for each peer is read back as (command, bytes).
// The pool's context holds a millisecond clock the test moves and a list of draws it scripts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "masternode/masternodeman.h"
#include "masternode/mnfixture.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "mixwire.h"
#include "protocol/protocol_fixture.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"
#include "support/testveilmixpool.h"
#include "testonly/testresets.h"

namespace mixtest {

// The masternode's key.
const std::string MASTERNODE_SECRET =
    "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// Gives the pool a role, a clock and draws that a test sets, while transaction lookups still go to
// the base class.
class TestContext : public CVeilmixContext
{
public:
    bool fMasternode = true;
    bool fMixing = false;
    std::atomic<int64_t> nNowMs{1700000000000LL};
    // Scripted draws, taken in order; past the list a fixed generator answers.
    std::deque<uint32_t> draws;
    CTxIn vinLocal;
    CSecretKey keyLocal;
    bool fHaveKey = true;

    bool IsMasternode() const override { return fMasternode; }
    bool IsMixingEnabled() const override { return fMixing; }
    bool IsLiteMode() const override { return false; }
    bool IsChainSynced() const override { return true; }
    int64_t NowMilliseconds() const override { return nNowMs; }
    std::atomic<int> nLookups{0};
    // Counts each lookup before the base class answers, so a test can tell how often the pool
    // asked for a transaction.
    bool LookupTransaction(const uint256& txid, CTransaction& txRet) override
    {
        nLookups++;
        return CVeilmixContext::LookupTransaction(txid, txRet);
    }
    // A range of zero returns 0 before the list is touched, so it uses up no draw and the modulo
    // never sees a zero. A scripted draw is reduced modulo n: 10 with n of 4 gives 2.
    uint32_t RandomBelow(uint32_t n) override
    {
        if (n == 0)
            return 0;
        if (!draws.empty()) {
            const uint32_t v = draws.front();
            draws.pop_front();
            return v % n;
        }
        return static_cast<uint32_t>(rng() % n);
    }
    CTxIn LocalMasternodeVin() const override { return vinLocal; }
    // The key is copied out even when fHaveKey is false; the caller has to go by the result.
    bool LocalMasternodeKey(CSecretKey& keyRet) const override
    {
        keyRet = keyLocal;
        return fHaveKey;
    }

private:
    // The fixed seed gives the same sequence in each run, and the state carries on from call to
    // call.
    std::mt19937 rng{7};
};

using SentList = std::vector<std::pair<std::string, std::vector<unsigned char>>>;

// One scripted peer with its coins. txFunding is the same transaction for all three participants,
// so it is the outpoints that say which coins belong to whom.
struct Participant
{
    CSecretKey key;
    CNode* pnode = nullptr;
    CTransaction txFunding;              // holds its coins
    COutPoint collateralCoin;            // 0.04 coins
    std::vector<COutPoint> vDenomCoins;  // two of 1.00001 coins
    CTransaction collateral;
};

class MixingPoolTest : public ProtocolTest
{
protected:
    static constexpr int64_t COLLATERAL_COIN = 4000000;
    static constexpr int64_t ONE = 100001000;  // the denomination of 1.00001 coins

    void SetUp() override
    {
        ProtocolTest::SetUp();
        // The list, the broadcast map and the spent set are shared by the whole test program, so
        // each test starts by emptying them.
        masternodeMan.Clear();
        mapVeilmixBroadcastTxes.Clear();
        mntest::SpentCollaterals().clear();
        g_collateralSpendTest.Install(&mntest::StubCollateralSpendTest());
        context.keyLocal = keytest::KeyFromHex(MASTERNODE_SECRET, true);
        context.vinLocal = CTxIn(uint256(std::string("5a") + std::string(62, '1')), 0);
        ListMasternode(context.vinLocal, context.keyLocal.GetPubKey(), "127.0.0.1:20000");

        CBlock first =
            WorkBlock(Tip(), {}, {CTxOut(60000 * COIN, txbuild::PayToKey(txbuild::Key(1)))});
        Seal(first);
        ASSERT_TRUE(Process(first));
        HoldClockAtTip();
        txPurse = first.vtx[0];
        // A coinbase can be spent only after it matures, so blocks are added before Fund spends
        // the purse.
        AddWorkBlocks(10);
        for (int i = 0; i < 3; i++) {
            Participant p;
            // Keys 2, 3 and 4 belong to the participants; key 1 holds the purse, and EntryOutput
            // pays to keys from 20 on.
            p.key = txbuild::Key(static_cast<unsigned char>(2 + i));
            p.pnode = NewHandshakenPeer(true, ("127.0.0.1:3000" + std::to_string(i)).c_str());
            p.pnode->nVersion = 95605;
            vParticipants.push_back(p);
        }
        std::vector<CTxOut> vOut;
        // Each participant gets three outputs in a row, the collateral coin first. The outpoints
        // below and SignedInputs compute positions from this, so a change to the order or number
        // must reach them too.
        for (const Participant& p : vParticipants) {
            vOut.emplace_back(COLLATERAL_COIN, txbuild::PayToKeyHash(p.key));
            vOut.emplace_back(ONE, txbuild::PayToKeyHash(p.key));
            vOut.emplace_back(ONE, txbuild::PayToKeyHash(p.key));
        }
        const CTransaction txFunding = Fund(vOut);
        for (size_t i = 0; i < vParticipants.size(); i++) {
            Participant& p = vParticipants[i];
            p.txFunding = txFunding;
            // Participant 2 starts at output 6: that is its collateral coin, and its denomination
            // coins are outputs 7 and 8.
            const uint32_t n = static_cast<uint32_t>(3 * i);
            p.collateralCoin = COutPoint(txFunding.GetHash(), n);
            p.vDenomCoins = {COutPoint(txFunding.GetHash(), n + 1),
                             COutPoint(txFunding.GetHash(), n + 2)};
            p.collateral = Collateral(p, COLLATERAL_COIN - VEILMIX_COLLATERAL_FEE);
        }
        pool = std::make_unique<CTestVeilmixPool>(context);
    }

    void TearDown() override
    {
        pool.reset();
        masternodeMan.Clear();
        mapVeilmixBroadcastTxes.Clear();
        g_collateralSpendTest.Install(nullptr);
        ProtocolTest::TearDown();
    }

    // Puts the entry straight into the list under the list's lock, so no announcement has to be
    // built and accepted first.
    static void ListMasternode(const CTxIn& vin, const CPubKey& pubkey2, const char* pszAddr)
    {
        CMasternodeEntry entry(CService(pszAddr), vin, CPubKey(), {}, GetUnixTime() - 100, pubkey2,
                               95605, CScript(), 0);
        entry.nLastSeen = GetUnixTime();
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }

    // A transaction from the purse paying vOut (the rest back to key 1), mined into a block.
    CTransaction Fund(const std::vector<CTxOut>& vOut)
    {
        int64_t nTotal = 0;
        for (const CTxOut& txout : vOut)
            nTotal += txout.nValue;
        std::vector<CTxOut> vAll = vOut;
        // The caller must keep the outputs plus the fee of 0.01 coins within the purse. For the
        // participants' 6.12006 coins out of 60,000 the change is 59,993.86994.
        const int64_t nPurse = txPurse.vout[nPurseIndex].nValue;
        vAll.emplace_back(nPurse - nTotal - COIN / 100, txbuild::PayToKey(txbuild::Key(1)));
        CTransaction tx = txbuild::Spend({COutPoint(txPurse.GetHash(), nPurseIndex)}, vAll,
                                         static_cast<uint32_t>(GetUnixTime()));
        txbuild::SignAll(tx, {&txPurse});
        AddWorkBlock({tx});
        // The change becomes the next purse, so Fund can be called again. It is the last output:
        // after the nine participant outputs nPurseIndex becomes 9.
        txPurse = tx;
        nPurseIndex = static_cast<uint32_t>(vAll.size() - 1);
        return tx;
    }

    // The participant's collateral: its 0.04 coins back to itself less the fee, signed.
    static CTransaction Collateral(const Participant& p, int64_t nBack,
                                   const CScript& script = CScript())
    {
        // An empty script means the participant's own key; another nBack or script gives a
        // collateral with a different fee or destination.
        CTransaction tx =
            txbuild::Spend({p.collateralCoin},
                           {CTxOut(nBack, script.empty() ? txbuild::PayToKeyHash(p.key) : script)},
                           static_cast<uint32_t>(GetUnixTime()));
        txbuild::SignAll(tx, {&p.txFunding});
        return tx;
    }

    // The payload comes from a separate writer fed with JSON, not from the pool's own
    // serialization, so the same format error cannot cancel out between writing and reading.
    static std::string VmaHex(int32_t nMask, const CTransaction& txCollateral)
    {
        return mixwire::Reference("{\"kind\": \"vma\", \"mask\": " + std::to_string(nMask) +
                                  ", \"collateral\": " + mixwire::TxJson(txCollateral) + "}")
            .at("payload");
    }

    static std::string VmiHex(const std::vector<CTxIn>& vin, int64_t nAmount,
                              const CTransaction& txCollateral, const std::vector<CTxOut>& vout)
    {
        return mixwire::Reference(
                   "{\"kind\": \"vmi\", \"vin\": " + mixwire::ListJson(vin, mixwire::InJson) +
                   ", \"amount\": " + std::to_string(nAmount) +
                   ", \"collateral\": " + mixwire::TxJson(txCollateral) +
                   ", \"vout\": " + mixwire::ListJson(vout, mixwire::OutJson) + "}")
            .at("payload");
    }

    static std::string VmsHex(const std::vector<CTxIn>& vin)
    {
        return mixwire::Reference(
                   "{\"kind\": \"vms\", \"vin\": " + mixwire::ListJson(vin, mixwire::InJson) + "}")
            .at("payload");
    }

    static std::string VmsuHex(int32_t nId, int32_t nState, int32_t nEntries, int32_t nAccepted,
                               const std::string& strText)
    {
        return mixwire::Reference("{\"kind\": \"vmsu\", \"id\": " + std::to_string(nId) +
                                  ", \"state\": " + std::to_string(nState) +
                                  ", \"entries\": " + std::to_string(nEntries) +
                                  ", \"accepted\": " + std::to_string(nAccepted) +
                                  ", \"text\": " + mixwire::Quoted(strText) + "}")
            .at("payload");
    }

    // The participant's entry: its first denomination coin to a fresh output.
    std::string EntryHex(size_t i) const
    {
        // Input and output are both ONE, so the entry itself pays no fee.
        const Participant& p = vParticipants[i];
        return VmiHex({CTxIn(p.vDenomCoins[0])}, ONE, p.collateral, {EntryOutput(i)});
    }

    static CTxOut EntryOutput(size_t i)
    {
        return CTxOut(ONE, txbuild::PayToKeyHash(txbuild::Key(static_cast<unsigned char>(20 + i))));
    }

    // The log while the pool takes the message from the peer.
    std::string Deliver(CNode* pfrom, const std::string& strCommand, const std::string& strHex)
    {
        CDataStream ss = mnwire::StreamOf(strHex);
        return txbuild::LoggedBy([&] { pool->HandleMixingMessages(pfrom, strCommand, ss); });
    }

    // The commands of one kind queued for the peer, their payloads in hex; the queue is emptied.
    static std::vector<std::string> SentOf(CNode* pnode, const std::string& strCommand,
                                           SentList* pAll = nullptr)
    {
        // Sent empties the whole queue, so messages of other kinds are lost unless pAll is given
        // to keep them.
        const SentList vSent = Sent(pnode);
        if (pAll)
            *pAll = vSent;
        std::vector<std::string> vOut;
        for (const auto& m : vSent) {
            if (m.first == strCommand)
                vOut.push_back(EncodeHex(m.second));
        }
        return vOut;
    }

    // Every participant sends its "vma" with mask 8; the session is then full.
    void AdmitAll(int32_t nMask = 8)
    {
        // All send the same mask, since they are to share one session. The logs are dropped, and
        // the replies are cleared so that a later SentOf sees only what came after.
        for (const Participant& p : vParticipants)
            (void)Deliver(p.pnode, "vma", VmaHex(nMask, p.collateral));
        ClearSent();
    }

    void ClearSent()
    {
        for (const Participant& p : vParticipants)
            (void)Sent(p.pnode);
    }

    int32_t State() const
    {
        // Read under the pool's lock and returned as a copy, so the value may be old by the time
        // it is compared if another thread runs the pool.
        LOCK(pool->cs_veilmix);
        return pool->state;
    }
    int32_t Users() const
    {
        LOCK(pool->cs_veilmix);
        return pool->sessionUsers;
    }
    int32_t SessionID() const
    {
        LOCK(pool->cs_veilmix);
        return pool->sessionID;
    }

    // The participant's inputs of the joint transaction signed with ALL|ANYONECANPAY.
    std::vector<CTxIn> SignedInputs(size_t i, const CTransaction& txFinal,
                                    const CSecretKey* pkeyOther = nullptr) const
    {
        // Signs only the inputs that spend this participant's coins and returns them in the order
        // of txFinal. ANYONECANPAY leaves the other inputs out of the signature and ALL commits to
        // every output, so inputs signed by different participants fit together in one
        // transaction, while a change to the outputs breaks them.
        const Participant& p = vParticipants[i];
        CBasicKeyStore store;
        EXPECT_TRUE(store.AddKey(pkeyOther ? *pkeyOther : p.key));
        std::vector<CTxIn> vSigned;
        for (unsigned int n = 0; n < txFinal.vin.size(); n++) {
            if (txFinal.vin[n].prevout.hash != p.txFunding.GetHash())
                continue;
            const uint32_t nOut = txFinal.vin[n].prevout.n;
            // Participant 1 owns outputs 3 to 5, so an input spending output 6 is passed over. The
            // hash test above cannot tell, because all participants share the funding transaction.
            if (nOut < 3 * i || nOut >= 3 * i + 3)
                continue;
            CTransaction txSigned = txFinal;
            // Another key's signature, with the participant's public key beside it.
            if (pkeyOther) {
                // Signed by hand because the store holds only the other key, not the one the
                // output pays to. The script has the right form and public key, but its signature
                // does not verify against that key.
                const uint256 hash = SignatureHash(p.txFunding.vout[nOut].scriptPubKey, txSigned, n,
                                                   SIGHASH_ALL | SIGHASH_ANYONECANPAY);
                std::vector<unsigned char> vchSig;
                EXPECT_TRUE(pkeyOther->Sign(hash, vchSig));
                // The hash type is the last byte of a script signature and must match the type
                // hashed above.
                vchSig.push_back(SIGHASH_ALL | SIGHASH_ANYONECANPAY);
                txSigned.vin[n].scriptSig = CScript() << vchSig << p.key.GetPubKey();
            } else {
                EXPECT_TRUE(SignTransactionInput(store, p.txFunding.vout[nOut].scriptPubKey,
                                                 txSigned, n, SIGHASH_ALL | SIGHASH_ANYONECANPAY));
            }
            vSigned.push_back(txSigned.vin[n]);
        }
        return vSigned;
    }

    // Declared before pool, which is built on it, so it is destroyed after it.
    TestContext context;
    std::unique_ptr<CTestVeilmixPool> pool;
    std::vector<Participant> vParticipants;
    CTransaction txPurse;
    uint32_t nPurseIndex = 0;
};

}  // namespace mixtest
