// The block-chain query commands against a real chain of proof-of-work and proof-of-stake blocks.

#include <gtest/gtest.h>

#include "chain/blockfile.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chainrpc_fixture.h"
#include "rpc/rpcblockchain.h"
#include "support/command.h"

#include <string>
#include <vector>

namespace {

// The members of a getblock answer for a proof-of-work block that has a neighbour on both sides,
// in the order they are written. Tests compare the whole vector, so a member added to the answer
// must be added here at its place. Blocks that lack a member, or have one more, get their list
// from this one.
const std::vector<std::string> vBlockKeys = {"hash",
                                             "confirmations",
                                             "size",
                                             "height",
                                             "version",
                                             "merkleroot",
                                             "mint",
                                             "time",
                                             "nonce",
                                             "bits",
                                             "difficulty",
                                             "blocktrust",
                                             "chaintrust",
                                             "previousblockhash",
                                             "nextblockhash",
                                             "flags",
                                             "proofhash",
                                             "entropybit",
                                             "modifier",
                                             "modifierv2",
                                             "tx"};

std::vector<std::string> Without(std::vector<std::string> v, const std::string& strKey)
{
    // The key must be in the list: find would otherwise return end(), which erase must not be
    // given. The vector is taken by value, so the shared list keeps its members.
    v.erase(std::find(v.begin(), v.end(), strKey));
    return v;
}

}  // namespace

TEST_F(ChainRpcTest, HeightTipAndHashesAgree)
{
    // Genesis has height 0, so three more blocks put the tip at height 3.
    AddWorkBlocks(3);
    EXPECT_EQ(Call("getblockcount"), CJsonValue(3));
    const std::string strBest = Call("getbestblockhash").get_str();
    EXPECT_EQ(strBest, Tip()->GetBlockHash().GetHexString());
    EXPECT_EQ(Call("getblockhash", {3}).get_str(), strBest);
    EXPECT_EQ(Call("getblockhash", {0}).get_str(),
              GetCurrentParams().HashGenesisBlock().GetHexString());

    struct Case
    {
        JsonArray params;
        int64_t nCode;
        std::string strMessage;
    };
    // Heights 0 to 3 exist here, so -1 and 4 lie just outside on either side. A wrong type or a
    // wrong count of parameters fails with the same code -1, and the message alone tells them
    // apart.
    const std::vector<Case> cases = {
        {{-1}, -1, "Block number out of range."},       {{4}, -1, "Block number out of range."},
        {{"1"}, -1, "value is type str, expected int"}, {{}, -1, "getblockhash <index>"},
        {{1, 2}, -1, "getblockhash <index>"},
    };
    for (const Case& c : cases) {
        const auto failure = Failure("getblockhash", c.params);
        EXPECT_EQ(failure.first, c.nCode) << WriteJson(CJsonValue(c.params));
        // The start of the message is enough, as the usage text may go on after its first line.
        EXPECT_EQ(failure.second.substr(0, c.strMessage.size()), c.strMessage);
        const auto byNumber = Failure("getblockbynumber", c.params);
        // Usage texts name their own command and so differ between the two; the range and type
        // failures must be the same for both.
        if (c.strMessage.rfind("getblockhash", 0) != 0) {
            EXPECT_EQ(byNumber, failure);
        }
    }
}

TEST_F(ChainRpcTest, WorkBlockMembersInOrder)
{
    AddWorkBlocks(2);
    // With the tip at height 2 this is the block at height 1, which has both neighbours and so
    // shows the full member list. Its confirmations count itself and the block above: 2 - 1 + 1 =
    // 2.
    const CBlockIndexEntry* pentryMiddle = Tip()->pprev;
    const CJsonValue block = Call("getblock", {pentryMiddle->GetBlockHash().GetHexString()});
    EXPECT_EQ(Keys(block), vBlockKeys);
    EXPECT_EQ(FindJsonMember(block, "confirmations"), CJsonValue(2));
    EXPECT_EQ(FindJsonMember(block, "height"), CJsonValue(1));
    EXPECT_EQ(FindJsonMember(block, "flags"), CJsonValue("proof-of-work"));
    EXPECT_EQ(FindJsonMember(block, "nextblockhash").get_str(),
              Tip()->GetBlockHash().GetHexString());
    EXPECT_EQ(FindJsonMember(block, "bits").get_str(), FormatString("%08x", pentryMiddle->nBits));
    // The size reported must be the length of the block in its network form, so the stored block
    // is read back and written out again to measure it.
    CBlock stored;
    ASSERT_TRUE(ReadBlockFromDisk(stored, pentryMiddle));
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << stored;
    EXPECT_EQ(FindJsonMember(block, "size"), CJsonValue(static_cast<int64_t>(ss.size())));
    const std::string strChainTrust = FindJsonMember(block, "chaintrust").get_str();
    // The string must have a first character before the next line looks at it. That character is
    // not '0', as the number is written without leading zeros.
    ASSERT_FALSE(strChainTrust.empty());
    EXPECT_NE(strChainTrust[0], '0');

    // By number the same object; the tip has one confirmation and no next block.
    EXPECT_EQ(Call("getblockbynumber", {1}), block);
    const CJsonValue tip = Call("getblockbynumber", {2, false});
    EXPECT_EQ(Keys(tip), Without(vBlockKeys, "nextblockhash"));
    EXPECT_EQ(FindJsonMember(tip, "confirmations"), CJsonValue(1));
    const CJsonValue genesis = Call("getblockbynumber", {0});
    // Genesis is the mirror case of the tip: it has a next block but none before it.
    EXPECT_EQ(Keys(genesis), Without(vBlockKeys, "previousblockhash"));

    // Without details the ids, with them the transaction objects that begin with "txid".
    const CJsonValue& ids = FindJsonMember(block, "tx");
    ASSERT_EQ(ids.get_array().size(), 1u);
    EXPECT_EQ(ids.get_array()[0].get_str(), stored.vtx[0].GetHash().GetHexString());
    const CJsonValue detailed =
        Call("getblock", {pentryMiddle->GetBlockHash().GetHexString(), true});
    const CJsonValue& txs = FindJsonMember(detailed, "tx");
    ASSERT_EQ(txs.get_array().size(), 1u);
    EXPECT_EQ(Keys(txs.get_array()[0]),
              (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout"}));
    EXPECT_EQ(FindJsonMember(txs.get_array()[0], "txid"), ids.get_array()[0]);
}

TEST_F(ChainRpcTest, StakeBlockEndsWithItsSignature)
{
    // The output staked below is the coinbase of the block at height 1, which then has 19 blocks
    // on top of it.
    AddWorkBlocks(20);
    // The lambda holds cs_main just while it follows the pointer from genesis, so the lock is
    // released before ReadCoinbase runs.
    const CTransaction txStaked = ReadCoinbase([] {
        LOCK(cs_main);
        return pentryGenesis->pnextMain;
    }());
    CBlock stake = StakeBlock(Tip(), txStaked, 0, txbuild::Key(1), STAKE_REWARD_EARLY);
    ASSERT_TRUE(Process(stake));
    const CJsonValue block = Call("getblock", {stake.GetHash().GetHexString()});
    // The stake block is the new tip, so it has no next block, and its signature comes after the
    // transactions, at the very end.
    std::vector<std::string> vKeys = Without(vBlockKeys, "nextblockhash");
    vKeys.push_back("signature");
    EXPECT_EQ(Keys(block), vKeys);
    EXPECT_EQ(FindJsonMember(block, "signature").get_str(), EncodeHex(stake.vchBlockSig));
    // rfind with position 0 tests for a prefix: more text may follow "proof-of-stake" in the
    // flags.
    EXPECT_EQ(FindJsonMember(block, "flags").get_str().rfind("proof-of-stake", 0), 0u);
    EXPECT_EQ(FindJsonMember(block, "tx").get_array().size(), 2u);
    // The stake difficulty is the staked block's own.
    EXPECT_DOUBLE_EQ(Call("getdifficulty").get_real(),
                     WITH_LOCK(cs_main, DifficultyOfBlock(Tip())));
}

TEST_F(ChainRpcTest, SideBranchBlockHasNoConfirmations)
{
    AddWorkBlocks(2);
    // A rival to the tip, built on the tip's parent and so at the same height 2. Its time is one
    // second later than the tip's.
    CBlock side = WorkBlock(Tip()->pprev, {}, {}, Tip()->nTime + 1);
    Seal(side);
    ASSERT_TRUE(Process(side));
    // The block is accepted but must not become the tip, or the rest would look at a main-chain
    // block. Off the main chain the confirmations are -1, not 0.
    ASSERT_NE(Tip()->GetBlockHash(), side.GetHash());
    const CJsonValue block = Call("getblock", {side.GetHash().GetHexString()});
    EXPECT_EQ(FindJsonMember(block, "confirmations"), CJsonValue(-1));
    EXPECT_EQ(Keys(block), Without(vBlockKeys, "nextblockhash"));

    // Failure returns code and message, and both are compared in full. Text that is not hex is
    // answered like an unknown hash, with -5, while a parameter of the wrong type gives -1.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{std::string(64, '0')}, {-5, "Block not found"}},
        {{"nothex"}, {-5, "Block not found"}},
        {{1}, {-1, "value is type int, expected str"}},
        {{side.GetHash().GetHexString(), 1}, {-1, "value is type int, expected bool"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure("getblock", c.first), c.second) << WriteJson(CJsonValue(c.first));
}

TEST_F(ChainRpcTest, PoolIdsComeInOrderAndCheckpointIsGenesisOnShortChains)
{
    // An empty pool answers with an empty array, not with null.
    EXPECT_EQ(Call("getrawmempool"), CJsonValue::EmptyArray());
    std::vector<std::string> vIds;
    for (unsigned char n = 1; n <= 5; n++) {
        // The output spent is made up from n, which gives five different ids. The transactions are
        // put into the pool directly.
        CTransaction tx = txbuild::Spend({COutPoint(uint256(n), 0)},
                                         {CTxOut(COIN, CScript() << OP_TRUE)}, Tip()->nTime);
        ASSERT_TRUE(mempool.Insert(tx.GetHash(), tx));
        vIds.push_back(tx.GetHash().GetHexString());
    }
    // The answer must list the ids in ascending order of their hex text, whatever order they were
    // inserted in.
    std::sort(vIds.begin(), vIds.end());
    JsonArray expected(vIds.begin(), vIds.end());
    EXPECT_EQ(Call("getrawmempool"), CJsonValue(expected));

    AddWorkBlocks(2);
    const CJsonValue checkpoint = Call("getcheckpoint");
    EXPECT_EQ(Keys(checkpoint),
              (std::vector<std::string>{"synccheckpoint", "height", "timestamp", "policy"}));
    // Two blocks are too few for the rolling checkpoint to leave genesis, so hash, height and time
    // are all those of the genesis block.
    EXPECT_EQ(FindJsonMember(checkpoint, "synccheckpoint").get_str(),
              GetCurrentParams().HashGenesisBlock().GetHexString());
    EXPECT_EQ(FindJsonMember(checkpoint, "height"), CJsonValue(0));
    EXPECT_EQ(FindJsonMember(checkpoint, "policy"), CJsonValue("rolling"));
    EXPECT_EQ(FindJsonMember(checkpoint, "timestamp").get_str(),
              FormatTimestamp("%Y-%m-%d %H:%M:%S UTC", GetCurrentParams().GetGenesisBlock().nTime));
}

TEST(ChainRpcFigures, DifficultyOfTargets)
{
    struct Case
    {
        uint32_t nBits;
        double dExpected;
    };
    // The top byte of nBits is the target's length in bytes and the rest its leading digits;
    // 0x1d00ffff counts as difficulty 1. One byte longer, 0x1e00ffff, is a target 256 times as
    // large and so 1/256 of the difficulty. Digits of 0x7fff instead of 0xffff give 65535 / 32767,
    // just over 2. A zero target gives 0 instead of a division by zero.
    const std::vector<Case> cases = {
        {0x1d00ffff, 1.0},   {0x1e00ffff, 1.0 / 256.0},
        {0x1c00ffff, 256.0}, {0x1d007fff, 65535.0 / 32767.0},
        {0x1d000000, 0.0},
    };
    for (const Case& c : cases) {
        CBlockIndexEntry entry;
        entry.nBits = c.nBits;
        EXPECT_DOUBLE_EQ(WITH_LOCK(cs_main, DifficultyOfBlock(&entry)), c.dExpected)
            << std::hex << c.nBits;
    }
}

TEST_F(ChainRpcTest, StakeWeightOfBackwardStakeTimesIsZero)
{
    // Stake blocks on a branch of their own, their times as the case gives them; the estimate
    // sees only the tip and what lies behind it.
    struct Case
    {
        std::vector<uint32_t> vTimes;  // oldest first
        double dExpected;
    };
    const uint32_t nBits = 0x1d00ffff;  // difficulty 1
    // The expected weight is intervals * 2^32 / seconds * 16 at difficulty 1. Times 1000, 1100,
    // 1200 make two intervals over 200 seconds: 2 * 4294967296 / 200 * 16 = 687194767.36. A step
    // backwards counts as negative: 1000, 1300, 1100 sum to 300 - 200 = 100 seconds, while 1300,
    // 1000, 1100 sum to -200. A sum of zero or less gives weight 0, as does a single block with no
    // interval.
    const std::vector<Case> cases = {
        {{1000, 1100, 1200}, 2 * 4294967296.0 / 200 * 16},
        {{1000}, 0.0},
        {{1000, 1000}, 0.0},
        {{1200, 1100, 1000}, 0.0},
        {{1300, 1000, 1100}, 0.0},
        {{1000, 1300, 1100}, 2 * 4294967296.0 / 100 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vTimes.size());
        // Sized once and never grown, because the entries point at each other and pentryBest will
        // point at the last.
        std::vector<CBlockIndexEntry> vEntries(c.vTimes.size());
        for (size_t i = 0; i < vEntries.size(); i++) {
            vEntries[i].pprev = i ? &vEntries[i - 1] : nullptr;
            vEntries[i].nHeight = static_cast<int>(i + 1);
            vEntries[i].nTime = c.vTimes[i];
            vEntries[i].nBits = nBits;
            vEntries[i].nEntryFlags = ENTRY_PROOF_OF_STAKE;
        }
        // Held from the swap of the tip until after it is put back, so no other thread that takes
        // cs_main sees the made-up branch. The mutex is recursive, so the commands called below
        // can take it again.
        LOCK(cs_main);
        CBlockIndexEntry* const pentrySaved = pentryBest;
        pentryBest = &vEntries.back();
        const double dWeight = EstimateNetworkStakeWeight();
        const CJsonValue mining = Call("getmininginfo");
        const CJsonValue staking = Call("getstakinginfo");
        // The real tip goes back before vEntries is destroyed, or pentryBest would be left
        // pointing at freed entries.
        pentryBest = pentrySaved;
        EXPECT_DOUBLE_EQ(dWeight, c.dExpected);
        EXPECT_DOUBLE_EQ(FindJsonMember(mining, "netstakeweight").get_real(), c.dExpected);
        // getstakinginfo gives the weight as an integer with the fraction cut off, 687194767 in
        // the first case, where getmininginfo keeps the real number.
        EXPECT_EQ(FindJsonMember(staking, "netstakeweight").get_int64(),
                  static_cast<int64_t>(c.dExpected));
    }
}
