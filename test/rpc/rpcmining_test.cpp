// The mining, staking and work commands on the block-test chain, with a wallet in memory whose
// mining key is fixed and one placeholder peer: work data and midstate checked against an
// independent SHA-256 in Python, solutions taken back into the chain, templates and their
// bounded caches, and the information commands' members.

#include <gtest/gtest.h>

#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chainrpc_fixture.h"
#include "crypto/hash.h"
#include "net/net.h"
#include "net/node.h"
#include "rpc/jsontext.h"
#include "rpc/rpcmining.h"
#include "rpc/rpcwork.h"
#include "support/command.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The mining key with a fixed public key: the wallet in memory has no key pool to draw on.
class CFixedMiningKey final : public CRpcMiningKey
{
public:
    explicit CFixedMiningKey(CWallet* pwalletIn) : CRpcMiningKey(pwalletIn) {}
    bool GetReservedKey(CPubKey& pubkey) override
    {
        // Every call gives the same key, so nothing is drawn from the wallet and repeated work
        // requests pay the same public key.
        pubkey = txbuild::Key(1).GetPubKey();
        return true;
    }
};

// Gives the RPC commands the fixture's wallet through a plain pointer that it does not own.
// Setting pwallet to null makes both the wallet and its lock disappear, which is how a test plays
// a node without a wallet.
class CWalletTestServices final : public CRpcNodeServices
{
public:
    // The qualification is needed: inside the class, plain cs_main names this method and not the
    // global mutex.
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return pwallet ? &pwallet->cs_wallet : nullptr; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}

    CWallet* pwallet = nullptr;
};

// Hands the work data to a Python script and parses the JSON it prints. strData goes into the
// command line unquoted, so it has to be plain hex. The checks are EXPECT_ because the ASSERT_
// macros cannot be used in a function that returns a value; after a failure the caller still gets
// a value back.
CJsonValue GetworkReference(const std::string& strData)
{
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommand("/usr/bin/python3 " + std::string(PELMORA_SOURCE_DIR) +
                                  "/test/rpc/getwork_reference.py " + strData,
                              fOk);
    EXPECT_TRUE(fOk) << strOut;
    CJsonValue value;
    EXPECT_TRUE(ReadJson(strOut, value)) << strOut;
    return value;
}

// Reverses the bytes of each 4-byte word, so 01 02 03 04 becomes 04 03 02 01. Applying it twice
// restores the input, which lets Solved use it in both directions. One to three bytes left over at
// the end stay as they are.
void SwapWords(std::vector<unsigned char>& v)
{
    for (size_t i = 0; i + 4 <= v.size(); i += 4) {
        std::swap(v[i], v[i + 3]);
        std::swap(v[i + 1], v[i + 2]);
    }
}

}  // namespace

// Chain fixture with what the work commands need on top: a wallet, a mining key and one peer. The
// commands reach these through global pointers and lists, so SetUp fills them after the base
// fixture is ready and TearDown empties them before the base is taken down.
class MiningRpcTest : public ChainRpcTest
{
protected:
    void SetUp() override
    {
        ChainRpcTest::SetUp();
        // The caches of handed-out work outlive a single test, so they are emptied here and again
        // in TearDown to keep versions of one test from reaching the next.
        ResetWorkCachesForTests();
        servicesWallet.pwallet = &wallet;
        g_rpcNodeServices.Install(&servicesWallet);
        {
            LOCK(cs_main);
            pRpcMiningKey = &key;
        }
        AddPeer();
    }

    void TearDown() override
    {
        RemovePeers();
        {
            LOCK(cs_main);
            // The global points at a member of this fixture and would dangle once the fixture is
            // destroyed.
            pRpcMiningKey = nullptr;
        }
        ResetWorkCachesForTests();
        ChainRpcTest::TearDown();
    }

    static void AddPeer()
    {
        LOCK(cs_vNodes);
        // The peer has no real socket; it only makes the node count as connected. vNodes holds the
        // raw pointer until RemovePeers deletes it.
        CNode* pnode =
            new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 20000)), "", true);
        vNodes.push_back(pnode);
    }

    static void RemovePeers()
    {
        // Does nothing on an empty list, so a test may remove the peers itself before TearDown
        // calls this again.
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            delete pnode;
        vNodes.clear();
    }

    // The work data with a nonce that meets the target, as a miner would send it back.
    static std::string Solved(const std::string& strData)
    {
        std::vector<unsigned char> vch = DecodeHex(strData);
        // Work data carries each word with its bytes reversed; the header can be read only after
        // they are turned back.
        SwapWords(vch);
        // The first 80 of the 128 bytes are the header: version 4, previous block 32, merkle root
        // 32, then time, bits and nonce with 4 each. The rest is SHA-256 padding.
        CDataStream ss(std::vector<unsigned char>(vch.begin(), vch.begin() + 80), SerTypeHeaderOnly,
                       ProtocolVersion);
        CBlock header;
        ss >> header;
        Solve(header);
        // The nonce is the last header field, at 4 + 32 + 32 + 4 + 4 = 76. Only these four bytes
        // are written back, so the rest of the work data stays as it was handed out.
        std::memcpy(vch.data() + 76, &header.nNonce, 4);
        SwapWords(vch);
        return EncodeHex(vch);
    }

    CWallet wallet;
    // Declared after wallet because its constructor takes the wallet's address; members are built
    // in this order and destroyed in reverse.
    CFixedMiningKey key{&wallet};
    CWalletTestServices servicesWallet;
};

TEST_F(MiningRpcTest, WorkDataAndMidstateMatchAnIndependentSha256)
{
    AddWorkBlocks(2);
    const CJsonValue work = Call("getwork");
    EXPECT_EQ(Keys(work), (std::vector<std::string>{"midstate", "data", "hash1", "target"}));
    const std::string strData = FindJsonMember(work, "data").get_str();
    // 256 hex digits are 128 bytes, two SHA-256 blocks. This has to stop the test on failure, as
    // the substr calls below rely on the length.
    ASSERT_EQ(strData.size(), 256u);
    const CJsonValue reference = GetworkReference(strData);
    EXPECT_EQ(FindJsonMember(work, "midstate"), FindJsonMember(reference, "midstate"));
    EXPECT_EQ(FindJsonMember(work, "target"), FindJsonMember(reference, "target"));
    EXPECT_EQ(FindJsonMember(reference, "padding_ok"), CJsonValue(true));
    // The second hash's input block: 32 zero bytes in place of the first digest, then SHA-256
    // padding in reversed words. The 0x80 marker reads 00000080, and the length of 256 bits,
    // 00000100 in big-endian, reads 00010000.
    EXPECT_EQ(FindJsonMember(work, "hash1").get_str(),
              std::string(64, '0') + "00000080" + std::string(48, '0') + "00010000");
    // The version word and the previous block as the header holds them.
    const std::string strHeader = FindJsonMember(reference, "header").get_str();
    // The header stores version 7 as 07 00 00 00; the word swap turns it into 00000007.
    EXPECT_EQ(strData.substr(0, 8), "00000007");
    const uint256 hashTip = Tip()->GetBlockHash();
    // In hex digits the previous block starts at 8 and the merkle root at 8 + 64 = 72. The
    // reference's header is compared with the raw bytes of the hash, not with GetHexString, which
    // prints them in reverse.
    EXPECT_EQ(strHeader.substr(8, 64), EncodeHex(hashTip.begin(), hashTip.end()));

    // A second request: another merkle root, the same previous block; both stay submittable.
    const std::string strData2 = FindJsonMember(Call("getwork"), "data").get_str();
    EXPECT_NE(strData2, strData);
    EXPECT_EQ(strData2.substr(8, 64), strData.substr(8, 64));
    EXPECT_NE(strData2.substr(72, 64), strData.substr(72, 64));

    const std::string strSolved = Solved(strData);
    EXPECT_EQ(Call("getwork", {strSolved}), CJsonValue(true));
    // Two blocks were added before, so the accepted solution makes three.
    EXPECT_EQ(Call("getblockcount"), CJsonValue(3));
    const std::string strSolvedHeader =
        FindJsonMember(GetworkReference(strSolved), "header").get_str();
    std::vector<unsigned char> vchHeader = DecodeHex(strSolvedHeader);
    // Hashing the submitted header independently shows that the new tip is exactly the solved
    // block, not merely some block at the right height.
    EXPECT_EQ(Tip()->GetBlockHash(), DoubleSha256(vchHeader.begin(), vchHeader.end()));
    // The tip moved: the other version is stale now.
    EXPECT_EQ(Call("getwork", {Solved(strData2)}), CJsonValue(false));

    // One byte less and one byte more than the required 128 bytes.
    const std::vector<std::pair<std::string, std::pair<int64_t, std::string>>> cases = {
        {std::string(254, '0'), {-8, "Invalid parameter"}},
        {std::string(258, '0'), {-8, "Invalid parameter"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Failure("getwork", {c.first}), c.second);
        EXPECT_EQ(Failure("getworkex", {c.first}), c.second);
    }
    // The length is right, but this data was never handed out as work: the answer is false and not
    // an error.
    EXPECT_EQ(Call("getwork", {std::string(256, '0')}), CJsonValue(false));
}

TEST_F(MiningRpcTest, ExtendedWorkCarriesTheCoinbaseAndItsBranch)
{
    // Two pool transactions on a mature coinbase, so the branch has two levels.
    AddWorkBlocks(12);
    // The block after genesis holds the oldest mined coinbase. The lambda keeps cs_main just long
    // enough to read the pointer, and the lock is released before ReadCoinbase runs.
    const CTransaction txCoinbase = ReadCoinbase([] {
        LOCK(cs_main);
        return pentryGenesis->pnextMain;
    }());
    CTransaction txFirst =
        txbuild::Spend({COutPoint(txCoinbase.GetHash(), 0)},
                       {CTxOut(9 * COIN, txbuild::PayToKey(txbuild::Key(1)))}, Tip()->nTime);
    txbuild::SignAll(txFirst, {&txCoinbase});
    // Spends txFirst, which is only in the pool, so the signature is made against txFirst itself.
    // Going from 9 to 8 coins leaves a fee of one coin.
    CTransaction txSecond =
        txbuild::Spend({COutPoint(txFirst.GetHash(), 0)},
                       {CTxOut(8 * COIN, txbuild::PayToKey(txbuild::Key(1)))}, Tip()->nTime);
    txbuild::SignAll(txSecond, {&txFirst});
    ASSERT_TRUE(mempool.Insert(txFirst.GetHash(), txFirst));
    ASSERT_TRUE(mempool.Insert(txSecond.GetHash(), txSecond));
    const CJsonValue work = Call("getworkex");
    EXPECT_EQ(Keys(work), (std::vector<std::string>{"data", "target", "coinbase", "merkle"}));
    const std::string strData = FindJsonMember(work, "data").get_str();
    const std::string strHeader = FindJsonMember(GetworkReference(strData), "header").get_str();
    // The coinbase's id climbed up the branch gives the header's merkle root.
    std::vector<unsigned char> vchCoinbase = DecodeHex(FindJsonMember(work, "coinbase").get_str());
    uint256 hash = DoubleSha256(vchCoinbase.begin(), vchCoinbase.end());
    for (const CJsonValue& node : FindJsonMember(work, "merkle").get_array()) {
        std::vector<unsigned char> vch(hash.begin(), hash.end());
        const std::vector<unsigned char> vchNode = DecodeHex(node.get_str());
        // The coinbase is the first leaf, so its side is the left one on each level and the branch
        // node is appended on the right.
        vch.insert(vch.end(), vchNode.begin(), vchNode.end());
        hash = DoubleSha256(vch.begin(), vch.end());
    }
    // Three leaves need two steps: the coinbase is joined with the first transaction, and that
    // result with the hash of the second one paired with itself.
    EXPECT_EQ(FindJsonMember(work, "merkle").get_array().size(), 2u);
    EXPECT_EQ(strHeader.substr(72, 64), EncodeHex(hash.begin(), hash.end()));
    // Submitted with an empty coinbase text it is taken as getwork takes it.
    EXPECT_EQ(Call("getworkex", {Solved(strData), ""}), CJsonValue(true));
}

TEST_F(MiningRpcTest, TemplateMembersAndModes)
{
    AddWorkBlocks(2);
    // The input names an output that is not on the chain. It goes straight into the pool, and the
    // template must still be answered with such an entry present.
    CTransaction txPool = txbuild::Spend({COutPoint(uint256(1), 0)},
                                         {CTxOut(COIN, CScript() << OP_TRUE)}, Tip()->nTime);
    ASSERT_TRUE(mempool.Insert(txPool.GetHash(), txPool));
    const CJsonValue tmpl = Call("getblocktemplate");
    // The keys are compared as a list, so this pins the order of the members as well as their
    // names.
    EXPECT_EQ(Keys(tmpl), (std::vector<std::string>{
                              "version", "previousblockhash", "transactions", "coinbaseaux",
                              "coinbasevalue", "target", "mintime", "mutable", "noncerange",
                              "sigoplimit", "sizelimit", "curtime", "bits", "height"}));
    EXPECT_EQ(FindJsonMember(tmpl, "previousblockhash").get_str(),
              Tip()->GetBlockHash().GetHexString());
    EXPECT_EQ(FindJsonMember(tmpl, "mintime"),
              CJsonValue(static_cast<int64_t>(Tip()->nTime) - 16199));
    // The template is for the block after the tip, so with two blocks added it is 3.
    EXPECT_EQ(FindJsonMember(tmpl, "height"), CJsonValue(3));
    EXPECT_EQ(FindJsonMember(tmpl, "mutable"),
              CJsonValue(JsonArray{"time", "transactions", "prevblock"}));
    EXPECT_EQ(FindJsonMember(tmpl, "coinbaseaux"), CJsonValue(JsonObject{{"flags", ""}}));
    EXPECT_EQ(FindJsonMember(tmpl, "noncerange"), CJsonValue("00000000ffffffff"));
    uint256 target;
    // NextTargetCompact gives the target in compact form and runs under cs_main; it is expanded
    // here because the template shows the full 256-bit number.
    target.DecodeCompact(WITH_LOCK(cs_main, NextTargetCompact(Tip(), false)));
    EXPECT_EQ(FindJsonMember(tmpl, "target").get_str(), target.GetHexString());

    // A mode of the wrong type is refused like an unknown mode, with -8, while a parameter that is
    // not an object fails earlier with the general type error -1.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{Obj({{"mode", "proposal"}})}, {-8, "Invalid mode"}},
        {{Obj({{"mode", 1}})}, {-8, "Invalid mode"}},
        {{"template"}, {-1, "value is type str, expected obj"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure("getblocktemplate", c.first), c.second) << WriteJson(CJsonValue(c.first));
    EXPECT_EQ(Keys(Call("getblocktemplate", {CJsonValue::EmptyObject()})), Keys(tmpl));
    // A null mode counts as no mode given.
    EXPECT_EQ(Keys(Call("getblocktemplate", {Obj({{"mode", CJsonValue()}})})), Keys(tmpl));
}

TEST_F(MiningRpcTest, WorkCacheForgetsTheOldestVersions)
{
    AddWorkBlocks(1);
    const std::string strFirst = FindJsonMember(Call("getwork"), "data").get_str();
    // Solved while the work is fresh; the loop below adds no block, so the solution still builds
    // on the current tip when it is sent.
    const std::string strFirstSolved = Solved(strFirst);
    std::string strLast;
    // With the first request this makes MAX_WORK_VERSIONS + 1 versions, one more than the cache
    // keeps, so the first one is pushed out.
    for (size_t i = 0; i < MAX_WORK_VERSIONS; i++)
        strLast = FindJsonMember(Call("getwork"), "data").get_str();
    EXPECT_EQ(Call("getwork", {strFirstSolved}), CJsonValue(false));
    // The tip has not moved, so the refusal above comes from the forgotten version and not from
    // stale work.
    EXPECT_EQ(Call("getblockcount"), CJsonValue(1));
    // The newest version is still held and can be submitted.
    EXPECT_EQ(Call("getwork", {Solved(strLast)}), CJsonValue(true));
    EXPECT_EQ(Call("getblockcount"), CJsonValue(2));
}

TEST_F(MiningRpcTest, WorkNeedsPeersAndAWallet)
{
    RemovePeers();
    for (const char* psz : {"getwork", "getworkex", "getblocktemplate"}) {
        EXPECT_EQ(Failure(psz),
                  std::make_pair(int64_t(-9), std::string("Pelmora is not connected!")))
            << psz;
    }
    // Sending a solution needs a peer too: the connection check comes before the data is looked
    // at.
    EXPECT_EQ(Failure("getwork", {std::string(256, '0')}).first, -9);
    EXPECT_EQ(Failure("checkkernel", {CJsonValue(JsonArray{})}).first, -9);
    AddPeer();
    // The peer is back, so the answers below can only come from the missing wallet. The pointer
    // needs no restoring, as googletest builds a new fixture for each test.
    servicesWallet.pwallet = nullptr;
    // checkkernel is called here without its parameter and still answers "disabled", so the wallet
    // check comes before the parameters are read.
    for (const char* psz : {"getwork", "getworkex", "getblocktemplate", "checkkernel"}) {
        EXPECT_EQ(Failure(psz),
                  std::make_pair(int64_t(-32601), std::string("Method not found (disabled)")))
            << psz;
    }
}

TEST_F(MiningRpcTest, InformationMembersInOrder)
{
    AddWorkBlocks(2);
    const CJsonValue mining = Call("getmininginfo");
    EXPECT_EQ(Keys(mining),
              (std::vector<std::string>{"blocks", "currentblocksize", "currentblocktx",
                                        "difficulty", "blockvalue", "netmhashps", "netstakeweight",
                                        "errors", "pooledtx", "stakeweight", "testnet"}));
    EXPECT_EQ(FindJsonMember(mining, "blocks"), CJsonValue(2));
    // Expected as the plain amount constant, without the eight-decimal form that AmountToRpcValue
    // gives.
    EXPECT_EQ(FindJsonMember(mining, "blockvalue"), CJsonValue(STAKE_REWARD_EARLY));
    // The wallet is empty, so all three weights are zero, yet the members are still present.
    EXPECT_EQ(FindJsonMember(mining, "stakeweight"),
              CJsonValue(JsonObject{{"minimum", 0}, {"maximum", 0}, {"combined", 0}}));
    EXPECT_EQ(FindJsonMember(mining, "testnet"),
              CJsonValue(GetCurrentParams().GetNetworkKind() == NETWORK_TEST));
    // The same member has two types: a real here and an int in getstakinginfo below. Clients may
    // depend on either, so both are pinned.
    EXPECT_EQ(FindJsonMember(mining, "netstakeweight").type(), real_type);

    const CJsonValue staking = Call("getstakinginfo");
    EXPECT_EQ(Keys(staking),
              (std::vector<std::string>{
                  "enabled", "staking", "errors", "currentblocksize", "currentblocktx", "pooledtx",
                  "difficulty", "search-interval", "weight", "netstakeweight", "expectedtime"}));
    EXPECT_EQ(FindJsonMember(staking, "staking"), CJsonValue(false));
    // While nothing is staking, the expected time is 0 instead of being left out.
    EXPECT_EQ(FindJsonMember(staking, "expectedtime"), CJsonValue(0));
    EXPECT_EQ(FindJsonMember(staking, "netstakeweight").type(), int_type);

    EXPECT_EQ(Call("getsubsidy"), CJsonValue(STAKE_REWARD_EARLY));
    // The parameter is accepted and does not change the result.
    EXPECT_EQ(Call("getsubsidy", {"anything"}), CJsonValue(STAKE_REWARD_EARLY));
    EXPECT_EQ(Failure("getstakesubsidy", {"zz"}),
              std::make_pair(int64_t(-22), std::string("TX decode failed")));
    // A number is stopped by the type check with -3 before any decoding; text that is not a
    // transaction reaches the decoder and gives -22.
    EXPECT_EQ(Failure("getstakesubsidy", {1}),
              std::make_pair(int64_t(-3), std::string("Expected type str, got int")));
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << ReadCoinbase(Tip());
    EXPECT_EQ(Call("getstakesubsidy", {EncodeHex(ss.begin(), ss.end())}),
              CJsonValue(STAKE_REWARD_EARLY));
}

TEST_F(MiningRpcTest, SubmittedBlockIsAcceptedOnceAndKernelProbeChecksItsInputs)
{
    AddWorkBlocks(1);
    CBlock block = WorkBlock(Tip());
    Seal(block);
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << block;
    const std::string strBlock = EncodeHex(ss.begin(), ss.end());
    // Acceptance is answered with null; a refusal comes back as a result string, not as an error.
    EXPECT_EQ(Call("submitblock", {strBlock}), CJsonValue());
    EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
    // The same block again is refused because the chain already has it. The second parameter, an
    // object, is allowed and does not alter that.
    EXPECT_EQ(Call("submitblock", {strBlock, CJsonValue::EmptyObject()}), CJsonValue("rejected"));
    EXPECT_EQ(Failure("submitblock", {"00"}),
              std::make_pair(int64_t(-22), std::string("Block decode failed")));
    EXPECT_EQ(Failure("submitblock", {1}).first, -1);

    HoldClockAtTip();
    // An empty list of inputs is valid and simply finds no kernel, with or without the optional
    // bool.
    EXPECT_EQ(Call("checkkernel", {CJsonValue(JsonArray{})}),
              CJsonValue(JsonObject{{"found", false}}));
    EXPECT_EQ(Call("checkkernel", {JsonArray{}, true}), CJsonValue(JsonObject{{"found", false}}));
    // Wrong types give two different codes: a bad top-level parameter is caught by the type check
    // with -3, while a list entry that is not an object fails only when it is read, with -1.
    // Faults inside an entry are reported with -8.
    const std::vector<std::pair<JsonArray, std::pair<int64_t, std::string>>> cases = {
        {{CJsonValue(JsonArray{Obj({{"txid", std::string(64, 'a')}, {"vout", -1}})})},
         {-8, "Invalid parameter, vout must be positive"}},
        {{CJsonValue(JsonArray{Obj({{"txid", "xy"}, {"vout", 0}})})},
         {-8, "Invalid parameter, expected hex txid"}},
        {{CJsonValue(JsonArray{Obj({{"vout", 0}})})}, {-8, "Invalid parameter, missing txid key"}},
        {{CJsonValue(JsonArray{Obj({{"txid", "00"}})})},
         {-8, "Invalid parameter, missing vout key"}},
        {{CJsonValue(JsonArray{1})}, {-1, "value is type int, expected obj"}},
        {{CJsonValue::EmptyObject()}, {-3, "Expected type array, got obj"}},
        {{JsonArray{}, 1}, {-3, "Expected type bool, got int"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure("checkkernel", c.first), c.second) << WriteJson(CJsonValue(c.first));
}
