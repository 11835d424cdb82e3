// One pool on three threads at once, as the node runs it: the message thread handing it join
// requests and entries (holding the sender's receive lock), the mixing thread's time-outs and
// queue fill every tick, and the block path trying the pool with cs_main held. Run under
// ThreadSanitizer by scripts/test-tsan; here it must end with the session within its bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mixfixture.h"

namespace {

using mixtest::MixingPoolTest;

TEST_F(MixingPoolTest, MessageTimeOutAndBlockThreadsShareOnePool)
{
    std::vector<std::pair<CNode*, std::pair<std::string, std::string>>> vMessages;
    for (size_t i = 0; i < vParticipants.size(); i++) {
        vMessages.push_back(
            {vParticipants[i].pnode, {"vma", VmaHex(8, vParticipants[i].collateral)}});
        vMessages.push_back({vParticipants[i].pnode, {"vmi", EntryHex(i)}});
    }
    constexpr int ROUNDS = 60;
    std::atomic<bool> fDone{false};
    std::thread message([&] {
        for (int n = 0; n < ROUNDS; n++) {
            for (const auto& m : vMessages) {
                CDataStream ss = mnwire::StreamOf(m.second.second);
                LOCK(m.first->cs_vRecvMsg);
                pool->HandleMixingMessages(m.first, m.second.first, ss);
            }
        }
        fDone = true;
    });
    std::thread ticks([&] {
        while (!fDone) {
            context.nNowMs += 1000;
            pool->CheckTimeout();
            pool->CheckQueueFilled();
        }
    });
    std::thread blocks([&] {
        while (!fDone) {
            LOCK(cs_main);
            pool->TryCheckTimeout();
            pool->TryNewBlock();
        }
    });
    message.join();
    ticks.join();
    blocks.join();
    LOCK(pool->cs_veilmix);
    EXPECT_GE(pool->sessionUsers, 0);
    EXPECT_LE(pool->sessionUsers, 3);
    EXPECT_LE(pool->entries.size(), 3u);
    EXPECT_EQ(pool->sessionCollaterals.size(), pool->mapAdmittedPeers.size());
}

}  // namespace
