// The requests an "inv" longer than one hold of the chain lock makes: its items are answered
// one by one in the message's order across the holds, what the chain holds (blocks in the
// index, transactions in the transaction index) is not asked for, and what it lacks is queued
// once, in order.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "protocol_fixture.h"

namespace {

class InventoryTest : public ProtocolTest
{
protected:
    // An id no block or transaction of the chain has.
    static uint256 Unknown(const std::string& strTag, size_t n)
    {
        const std::string s = strTag + std::to_string(n);
        return DoubleSha256(s.begin(), s.end());
    }
};

TEST_F(InventoryTest, ALongInvIsAnsweredInItsOrderAcrossTheLockHolds)
{
    AddWorkBlocks(4);
    std::vector<uint256> vChainTxs, vChainBlocks;
    {
        LOCK(cs_main);
        for (const CBlockIndexEntry* p = pentryBest; p; p = p->pprev) {
            vChainBlocks.push_back(p->GetBlockHash());
            if (p->pprev)
                vChainTxs.push_back(ReadCoinbase(p).GetHash());
        }
    }
    CNode* pnode = NewPeer(true, "127.0.0.1:30000");
    Receive(pnode, Frames({Version()}));
    ASSERT_TRUE(pnode->fHandshakeDone);
    (void)Sent(pnode);

    // Crosses the holds more than once; an unknown transaction is announced again far after its
    // first announcement, in another hold.
    constexpr size_t ITEMS = 2600;
    std::vector<CInv> vInv;
    std::vector<uint256> vExpectedTxs, vExpectedBlocks;
    for (size_t i = 0; i < ITEMS; i++) {
        switch (i % 7) {
            case 0:
                vInv.emplace_back(MSG_TX, vChainTxs[i % vChainTxs.size()]);
                break;
            case 1:
                vInv.emplace_back(MSG_BLOCK, vChainBlocks[i % vChainBlocks.size()]);
                break;
            case 2:
                vInv.emplace_back(MSG_BLOCK, Unknown("block", i));
                vExpectedBlocks.push_back(vInv.back().hash);
                break;
            case 3:
                if (i > 2000) {
                    vInv.emplace_back(MSG_TX, Unknown("tx", i - 2000));
                    break;
                }
                [[fallthrough]];
            default:
                vInv.emplace_back(MSG_TX, Unknown("tx", i));
                vExpectedTxs.push_back(vInv.back().hash);
        }
    }
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << vInv;
    {
        LOCK(pnode->cs_vRecvMsg);
        ASSERT_TRUE(ProcessMessage(pnode, "inv", ss));
    }

    std::vector<uint256> vScheduled;
    for (const auto& item : pnode->mapRequestSchedule) {
        EXPECT_EQ(item.second.type, MSG_TX);
        vScheduled.push_back(item.second.hash);
    }
    EXPECT_EQ(vScheduled, vExpectedTxs);
    std::vector<uint256> vQueued;
    {
        LOCK(cs_main);
        const auto it = mapNodeDownloadState.find(pnode->id);
        ASSERT_NE(it, mapNodeDownloadState.end());
        vQueued.assign(it->second.lQueuedBlocks.begin(), it->second.lQueuedBlocks.end());
        EXPECT_EQ(it->second.nQueuedBlocks, static_cast<int>(vExpectedBlocks.size()));
    }
    EXPECT_EQ(vQueued, vExpectedBlocks);
}

}  // namespace
