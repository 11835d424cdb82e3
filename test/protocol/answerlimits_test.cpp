// The answers to "getblocks", "getheaders" and "mempool" at their limits. The limits are lowered
// through the test seam so that short chains and pools reach them: a chain or pool longer than
// the limit gets exactly the limit, one as long gets everything, and the defaults are the
// protocol's 5,000 blocks, 2,000 headers and 50,000 pool items. And the requests an "inv" of
// orphans makes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol_fixture.h"
#include "testonly/testresets.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"

namespace {

constexpr int CHAIN_BLOCKS = 6;

class AnswerLimitTest : public ProtocolTest
{
protected:
    void TearDown() override
    {
        SetAnswerLimitsForTests(MAX_GETBLOCKS_ANSWER, MAX_HEADERS_ANSWER, MAX_INV_PER_MESSAGE);
        ProtocolTest::TearDown();
    }

    CNode* ReadyPeer(const char* pszAddr)
    {
        CNode* pnode = NewPeer(true, pszAddr);
        Receive(pnode, Frames({Version()}));
        (void)Sent(pnode);
        LOCK(pnode->cs_inventory);
        pnode->vInventoryQueue.clear();
        return pnode;
    }

    // A request from the genesis block on, with no stop hash.
    static bool AskFromGenesis(CNode* pnode, const std::string& strCommand)
    {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        {
            LOCK(cs_main);
            ss << CBlockLocator(std::vector<uint256>{pentryGenesis->GetBlockHash()}) << uint256();
        }
        LOCK(pnode->cs_vRecvMsg);
        return ProcessMessage(pnode, strCommand, ss);
    }

    // The heights of the blocks the peer's inventory queue announces, in order.
    static std::vector<int> AnnouncedHeights(CNode* pnode)
    {
        std::vector<int> vHeights;
        LOCK2(cs_main, pnode->cs_inventory);
        for (const CInv& inv : pnode->vInventoryQueue) {
            const auto it = mapBlockIndex.find(inv.hash);
            vHeights.push_back(it == mapBlockIndex.end() ? -1 : it->second->nHeight);
        }
        return vHeights;
    }

    // The payload of the one message the peer was sent, which must be strCommand's.
    template <typename T>
    static T OnlyAnswer(CNode* pnode, const std::string& strCommand)
    {
        const auto vSent = Sent(pnode);
        T value;
        EXPECT_EQ(vSent.size(), 1u);
        if (vSent.size() != 1 || vSent[0].first != strCommand) {
            ADD_FAILURE() << "no single " << strCommand;
            return value;
        }
        CDataStream ss(vSent[0].second.begin(), vSent[0].second.end(), SerTypeNetwork,
                       ProtocolVersion);
        ss >> value;
        return value;
    }

    static std::vector<int> Heights(int nFirst, int nLast)
    {
        std::vector<int> v;
        for (int n = nFirst; n <= nLast; n++)
            v.push_back(n);
        return v;
    }
};

TEST_F(AnswerLimitTest, DefaultsAreTheProtocols)
{
    EXPECT_EQ(MAX_GETBLOCKS_ANSWER, 5000);
    EXPECT_EQ(MAX_HEADERS_ANSWER, 2000);
    EXPECT_EQ(MAX_INV_PER_MESSAGE, 50000u);
}

TEST_F(AnswerLimitTest, GetblocksAnnouncesAtMostItsLimitAndMarksWhereToGoOn)
{
    AddWorkBlocks(CHAIN_BLOCKS);
    const struct
    {
        int nLimit;
        int nLast;
        int nContinueHeight;  // -1: none
    } cases[] = {
        {CHAIN_BLOCKS - 1, CHAIN_BLOCKS - 1, CHAIN_BLOCKS - 1},
        {CHAIN_BLOCKS, CHAIN_BLOCKS, CHAIN_BLOCKS},
        {CHAIN_BLOCKS + 1, CHAIN_BLOCKS, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLimit);
        SetAnswerLimitsForTests(c.nLimit, MAX_HEADERS_ANSWER, MAX_INV_PER_MESSAGE);
        CNode* pnode = ReadyPeer(("127.0.0.1:" + std::to_string(31000 + c.nLimit)).c_str());
        ASSERT_TRUE(AskFromGenesis(pnode, "getblocks"));
        EXPECT_EQ(AnnouncedHeights(pnode), Heights(1, c.nLast));
        LOCK(cs_main);
        if (c.nContinueHeight < 0) {
            EXPECT_EQ(pnode->hashContinueAt, uint256());
        } else {
            const auto it = mapBlockIndex.find(pnode->hashContinueAt);
            ASSERT_NE(it, mapBlockIndex.end());
            EXPECT_EQ(it->second->nHeight, c.nContinueHeight);
        }
    }
}

TEST_F(AnswerLimitTest, GetheadersSendsAtMostItsLimit)
{
    AddWorkBlocks(CHAIN_BLOCKS);
    for (const int nLimit : {CHAIN_BLOCKS - 1, CHAIN_BLOCKS, CHAIN_BLOCKS + 1}) {
        SCOPED_TRACE(nLimit);
        SetAnswerLimitsForTests(MAX_GETBLOCKS_ANSWER, nLimit, MAX_INV_PER_MESSAGE);
        CNode* pnode = ReadyPeer(("127.0.0.1:" + std::to_string(32000 + nLimit)).c_str());
        ASSERT_TRUE(AskFromGenesis(pnode, "getheaders"));
        const auto vHeaders = OnlyAnswer<std::vector<CBlock>>(pnode, "headers");
        ASSERT_EQ(vHeaders.size(), static_cast<size_t>(std::min(nLimit, CHAIN_BLOCKS)));
        LOCK(cs_main);
        const CBlockIndexEntry* pentry = pentryGenesis;
        for (const CBlock& header : vHeaders) {
            pentry = pentry->pnextMain;
            EXPECT_EQ(header.GetHash(), pentry->GetBlockHash());
        }
    }
}

TEST_F(AnswerLimitTest, MempoolAnswerCarriesAtMostItsLimit)
{
    // Four pool transactions: a spend of a mature coinbase into three outputs, and a spend of
    // each of those.
    const CBlockIndexEntry* pfunded =
        AddWorkBlock({}, {CTxOut(40 * COIN, txbuild::PayToKey(txbuild::Key(1)))});
    const CTransaction coinbase = ReadCoinbase(pfunded);
    AddWorkBlocks(10);
    std::vector<CTxOut> vOut(3, CTxOut(13 * COIN, txbuild::PayToKeyHash(txbuild::Key(2))));
    CTransaction parent = txbuild::Spend({COutPoint(coinbase.GetHash(), 0)}, vOut, Tip()->nTime);
    txbuild::SignAll(parent, {&coinbase});
    std::vector<CTransaction> vtx{parent};
    for (uint32_t n = 0; n < 3; n++) {
        CTransaction child = txbuild::Spend(
            {COutPoint(parent.GetHash(), n)},
            {CTxOut(12 * COIN, txbuild::PayToKeyHash(txbuild::Key(3)))}, Tip()->nTime);
        txbuild::SignAll(child, {&parent});
        vtx.push_back(child);
    }
    {
        LOCK(cs_main);
        for (const CTransaction& tx : vtx)
            ASSERT_TRUE(AcceptToMemoryPool(mempool, tx, false, nullptr)) << tx.ToString();
    }
    for (const size_t nLimit : {size_t{3}, size_t{4}, size_t{5}}) {
        SCOPED_TRACE(nLimit);
        SetAnswerLimitsForTests(MAX_GETBLOCKS_ANSWER, MAX_HEADERS_ANSWER, nLimit);
        CNode* pnode = ReadyPeer(("127.0.0.1:" + std::to_string(33000 + nLimit)).c_str());
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        {
            LOCK(pnode->cs_vRecvMsg);
            ASSERT_TRUE(ProcessMessage(pnode, "mempool", ss));
        }
        const auto vInv = OnlyAnswer<std::vector<CInv>>(pnode, "inv");
        EXPECT_EQ(vInv.size(), std::min<size_t>(nLimit, vtx.size()));
        for (const CInv& inv : vInv)
            EXPECT_TRUE(mempool.Contains(inv.hash));
    }
}

// Two chains of three blocks on the tip whose first blocks the peer never sends: each asks for
// what lies before its second block. One inv naming their orphans, some many times, asks for
// each chain's root as a walk of each would.
TEST_F(AnswerLimitTest, AnInvOfOrphansAsksForTheRootOfEachOrphansChain)
{
    CNode* pnode = ReadyPeer("127.0.0.1:30000");
    std::vector<std::vector<CBlock>> vChains;
    for (unsigned char nKey : {1, 2}) {
        const std::vector<CBlock> vChain =
            UnprocessedChain(3, {CTxOut(COIN, txbuild::PayToKey(txbuild::Key(nKey)))});
        for (int i = 1; i < 3; i++) {
            CDataStream ss(SerTypeNetwork, ProtocolVersion);
            ss << vChain[i];
            LOCK(pnode->cs_vRecvMsg);
            EXPECT_TRUE(ProcessMessage(pnode, "block", ss));
        }
        vChains.push_back(vChain);
    }
    {
        LOCK(cs_main);
        ASSERT_EQ(mapOrphanBlocksByHash.size(), 4u);
    }
    (void)Sent(pnode);
    const uint256 a1 = vChains[0][1].GetHash(), a2 = vChains[0][2].GetHash();
    const uint256 b1 = vChains[1][1].GetHash(), b2 = vChains[1][2].GetHash();
    std::vector<CInv> vInv;
    for (const uint256& hash : {a2, a2, b2, a1, a2, b1, b2})
        vInv.emplace_back(MSG_BLOCK, hash);
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << vInv;
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_TRUE(ProcessMessage(pnode, "inv", ss));
    }
    // A request the same as the one before is not sent again.
    std::vector<uint256> vStops;
    for (const auto& message : Sent(pnode)) {
        if (message.first != "getblocks")
            continue;
        uint256 hashStop;
        std::memcpy(hashStop.begin(), message.second.data() + message.second.size() - 32, 32);
        vStops.push_back(hashStop);
    }
    EXPECT_EQ(vStops, (std::vector<uint256>{a1, b1, a1, b1}));
    EXPECT_EQ(Score(pnode), 0);
}

}  // namespace
