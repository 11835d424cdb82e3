// A whole round in this process: the fixture's masternode pool and three client pools, each with
// its own wallet on the test chain, joined by the in-memory bus. The joint transaction is checked
// by the script interpreter and by an independent reader of its bytes and signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixclientfixture.h"
#include "script/verify.h"
#include "support/command.h"

namespace {

using mixtest::MixClientTest;

TEST_F(MixClientTest, ThreeClientsMixOneRound)
{
    // The first joins a random masternode (a draw of 33 or less); its session's announcement
    // reaches the others.
    ASSERT_TRUE(AutoMix(1, 10)) << AutoMixResult(1);
    Pump();
    EXPECT_EQ(vClients[1]->pool->GetState(), POOL_STATE_QUEUE);
    // The second takes the announced queue (a draw above 33), the third a random masternode.
    ASSERT_TRUE(AutoMix(0, 50)) << AutoMixResult(0);
    ASSERT_TRUE(AutoMix(2, 10)) << AutoMixResult(2);
    Pump();

    // The joint transaction is in the masternode's memory pool.
    const std::vector<CTransaction> vPool = PoolTransactions();
    const CTransaction* pjoint = nullptr;
    for (const CTransaction& tx : vPool) {
        if (tx.vin.size() > 1 && tx.vin[0].prevout.hash == vParticipants[0].txFunding.GetHash())
            pjoint = &tx;
    }
    ASSERT_NE(pjoint, nullptr);
    const CTransaction& joint = *pjoint;
    std::string strArgs = "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/mixing/mixtx_check.py " +
                          mixwire::HexOf(joint);
    for (uint32_t n = 0; n < joint.vin.size(); n++) {
        ASSERT_EQ(joint.vin[n].prevout.hash, vParticipants[0].txFunding.GetHash());
        const CTxOut& spent = vParticipants[0].txFunding.vout[joint.vin[n].prevout.n];
        EXPECT_TRUE(VerifyInputAgainstPrevTx(vParticipants[0].txFunding, joint, n, 0, 0)) << n;
        strArgs += " " + EncodeHex(std::vector<unsigned char>(spent.scriptPubKey.begin(),
                                                              spent.scriptPubKey.end()));
    }
    bool ok = false;
    const std::string strOut = testtools::RunCommand(strArgs, ok);
    EXPECT_TRUE(ok) << strOut;
    EXPECT_EQ(strOut.substr(0, 3), "OK ");

    for (size_t i = 0; i < vClients.size(); i++) {
        mixtest::Client& client = *vClients[i];
        // Every denomination coin of the client went in; each output it asked for is paid.
        int nOwnInputs = 0;
        for (const CTxIn& txin : joint.vin) {
            for (const COutPoint& coin : vParticipants[i].vDenomCoins)
                nOwnInputs += txin.prevout == coin;
        }
        EXPECT_GE(nOwnInputs, 1) << "client " << i;
        int nOwnOutputs = 0;
        for (const CTxOut& txout : joint.vout)
            nOwnOutputs += Owns(*client.wallet, txout);
        EXPECT_EQ(nOwnOutputs, nOwnInputs) << "client " << i;
        // The round ended with success, every coin unlocked.
        std::vector<COutPoint> vLocked;
        client.wallet->LockedOutputs(vLocked);
        EXPECT_TRUE(vLocked.empty()) << "client " << i;
        LOCK(client.pool->cs_veilmix);
        EXPECT_EQ(client.pool->state, POOL_STATE_IDLE);
        EXPECT_EQ(client.pool->lastSessionMessage, "Transaction created successfully.");
        EXPECT_TRUE(client.pool->lockedInputs.empty());
    }
    // The new outputs count one round.
    mixtest::Client& client = *vClients[0];
    {
        LOCK2(cs_main, client.wallet->cs_wallet);
        ASSERT_TRUE(client.wallet->AddIfMine(joint, nullptr, true));
    }
    for (uint32_t n = 0; n < joint.vout.size(); n++) {
        if (Owns(*client.wallet, joint.vout[n])) {
            EXPECT_EQ(client.wallet->GetInputVeilmixRounds(CTxIn(joint.GetHash(), n)), 1);
        }
    }
}

// A session that never fills times out on both sides; the client then joins the next one, as a
// wallet mixing for hours must.
TEST_F(MixClientTest, AClientJoinsAgainAfterASessionTimedOut)
{
    mixtest::Client& client = *vClients[1];
    const auto vmaSent = [&] {
        int nCount = 0;
        for (const auto& m : Sent(client.link.get())) {
            nCount += m.first == "vma";
            CDataStream ss(m.second.begin(), m.second.end(), SerTypeNetwork, ProtocolVersion);
            pool->HandleMixingMessages(vParticipants[1].pnode, m.first, ss);
        }
        return nCount;
    };
    ASSERT_TRUE(AutoMix(1, 10)) << AutoMixResult(1);
    EXPECT_EQ(vmaSent(), 1);
    Pump();
    ASSERT_EQ(client.pool->GetState(), POOL_STATE_QUEUE);

    context.nNowMs += 45000;
    client.context.nNowMs += 45000;
    pool->CheckTimeout();
    client.pool->CheckTimeout();
    Pump();
    ASSERT_EQ(client.pool->GetState(), POOL_STATE_IDLE);

    ASSERT_TRUE(AutoMix(1, 10)) << AutoMixResult(1);
    EXPECT_EQ(vmaSent(), 1);
    Pump();
    EXPECT_EQ(client.pool->GetState(), POOL_STATE_QUEUE);
}

}  // namespace
