// Client pools beside the fixture's masternode pool: three, each with its own wallet on the test
// chain holding its participant's coins, and its own connection to the masternode (a peer
// without a socket, outside the node's list). Pump hands what either side queued to the other
// until nothing moves, as the two nodes' message threads would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chain/blockfile.h"
#include "mixfixture.h"
#include "mixing/veilmixviews.h"
#include "support/testveilmixpool.h"
#include "validation/mempool.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

namespace mixtest {

// Ties one pool to its client's wallet and to its single link. The pointers do not own; Client
// holds the objects, and SetUp fills the pointers before the pool is made.
class ClientContext : public mixtest::TestContext
{
public:
    CWallet* pwallet = nullptr;
    CNode* plink = nullptr;
    bool fConnects = true;
    bool fDiskSpace = true;

    CWallet* Wallet() const override { return pwallet; }
    // A pool that walks its peers meets at most the masternode link, so what it sends to them
    // lands in the queue that Pump reads.
    void ForEachPeer(const std::function<void(CNode&)>& f) override
    {
        if (plink)
            f(*plink);
    }
    bool HasFreeDiskSpace() const override { return fDiskSpace; }
    void DisableMixing() override { fMixing = false; }
    // The address is ignored, since the link already stands for the connection; on failure
    // nNodeIdRet is left as it was.
    bool ConnectMasternode(const CService&, int& nNodeIdRet) override
    {
        if (!fConnects || !plink)
            return false;
        nNodeIdRet = plink->id;
        return true;
    }
};

struct Client
{
    ClientContext context;
    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<CNode> link;
    std::unique_ptr<CTestVeilmixPool> pool;
    std::unique_ptr<CVeilmixWalletView> view;
};

class MixClientTest : public MixingPoolTest
{
protected:
    void SetUp() override
    {
        MixingPoolTest::SetUp();
        nAnonymizePelmoraAmount = 2;
        ASSERT_TRUE(dbEnvMain.Open(DataDir()));
        CBlock blockFunding;
        // The tip is the block that the base fixture's Fund just mined, so it holds the txFunding
        // added to each wallet below; a block mined before this read would break that.
        ASSERT_TRUE(ReadBlockFromDisk(blockFunding, Tip()));
        for (size_t i = 0; i < vParticipants.size(); i++) {
            auto client = std::make_unique<Client>();
            client->context.fMasternode = false;
            client->context.fMixing = true;
            client->wallet = std::make_unique<CWallet>("client" + std::to_string(i) + ".dat");
            bool fFirstRun = false;
            ASSERT_EQ(client->wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
            {
                LOCK2(cs_main, client->wallet->cs_wallet);
                // The key goes in before the transaction, because ownership is judged by the keys
                // the wallet holds. The shared funding transaction pays all participants, and each
                // wallet is given the key to only three of its outputs.
                ASSERT_TRUE(client->wallet->AddKey(vParticipants[i].key));
                ASSERT_TRUE(
                    client->wallet->AddIfMine(vParticipants[i].txFunding, &blockFunding, true));
            }
            ASSERT_TRUE(client->wallet->TopUpKeyPool(10));
            client->link = std::make_unique<CNode>(
                INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:20000")), "", false);
            client->link->nVersion = 95605;
            client->link->fHandshakeDone = true;
            client->context.pwallet = client->wallet.get();
            client->context.plink = client->link.get();
            client->pool = std::make_unique<CTestVeilmixPool>(client->context);
            client->view = std::make_unique<CVeilmixWalletView>(*client->pool);
            vClients.push_back(std::move(client));
        }
    }

    void TearDown() override
    {
        // The global view points into one of the clients, so it is cleared before they are
        // destroyed.
        g_veilmixPoolView.Install(nullptr);
        for (auto& client : vClients) {
            // The pool goes before the wallet its context points to, and the wallets go before the
            // database environment closes below.
            client->pool.reset();
            client->wallet.reset();
        }
        vClients.clear();
        dbEnvMain.Close();
        nAnonymizePelmoraAmount = 0;
        MixingPoolTest::TearDown();
    }

    // Hands every queued message to the other side until nothing moves; the masternode's queue
    // fill runs between passes, as its mixing thread would.
    void Pump()
    {
        // Two sides that keep answering each other would loop forever; 40 passes bound that and
        // end in a test failure.
        for (int nPass = 0; nPass < 40; nPass++) {
            bool fMoved = false;
            for (size_t i = 0; i < vClients.size(); i++) {
                Client& client = *vClients[i];
                for (const auto& m : Sent(vParticipants[i].pnode)) {
                    fMoved = true;
                    // One process holds all the clients but has one global view, so it is switched
                    // to the client about to handle the message.
                    g_veilmixPoolView.Install(client.view.get());
                    CDataStream ss(m.second.begin(), m.second.end(), SerTypeNetwork,
                                   ProtocolVersion);
                    client.pool->HandleMixingMessages(client.link.get(), m.first, ss);
                }
                // Read after the loop above, so a client's replies reach the masternode in the
                // same pass.
                for (const auto& m : Sent(client.link.get())) {
                    fMoved = true;
                    CDataStream ss(m.second.begin(), m.second.end(), SerTypeNetwork,
                                   ProtocolVersion);
                    pool->HandleMixingMessages(vParticipants[i].pnode, m.first, ss);
                }
            }
            pool->CheckQueueFilled();
            if (!fMoved)
                return;
        }
        ADD_FAILURE() << "the bus never went quiet";
    }

    // Every transaction of the memory pool.
    static std::vector<CTransaction> PoolTransactions()
    {
        std::vector<uint256> vHashes;
        mempool.ListHashes(vHashes);
        std::vector<CTransaction> vtx;
        for (const uint256& hash : vHashes) {
            CTransaction tx;
            if (mempool.FindTx(hash, tx))
                vtx.push_back(tx);
        }
        return vtx;
    }

    static bool Owns(const CWallet& wallet, const CTxOut& txout)
    {
        return wallet.IsMineOutput(txout) == OwnershipSpendable;
    }

    bool AutoMix(size_t i, uint32_t nDraw)
    {
        Client& client = *vClients[i];
        // The first draw is nDraw and the second 0; later ones come from the context's generator.
        // RandomBelow reduces a draw modulo its range, so a draw of 5 among 3 choices picks 2.
        client.context.draws = {nDraw, 0};
        g_veilmixPoolView.Install(client.view.get());
        return client.pool->DoAutomaticDenominating();
    }

    std::string AutoMixResult(size_t i)
    {
        LOCK(vClients[i]->pool->cs_veilmix);
        return vClients[i]->pool->autoMixResult;
    }

    // Index i matches vParticipants[i], and Pump pairs the two by it. Holding pointers keeps each
    // context at one address while the vector grows.
    std::vector<std::unique_ptr<Client>> vClients;
};

}  // namespace mixtest
