// Every rule of the block checks and of acceptance, broken once on an otherwise valid block, is
// refused with its own reason and score; the valid blocks themselves are accepted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <leveldb/env.h>
#include "blockfixture.h"

#include <atomic>

#include "chain/checkpoints.h"
#include "platform/fileenv.h"
#include "support/failing_leveldb_env.h"
#include "testonly/testresets.h"
#include "util/timedata.h"
#include "validation/txcheck.h"

namespace {

using txbuild::Key;

// Locks every outpoint for a transaction that is not the one spending it.
class LockEverything : public CMixingServices
{
public:
    bool FindLockedInput(const COutPoint&, uint256& txidRet) const override
    {
        // The id differs from that of the transaction being checked, which is what makes the lock
        // a conflict rather than the spender's own.
        txidRet = uint256(7);
        return true;
    }
};

// Names a payee for every height.
class FixedPayee : public CMasternodeServices
{
public:
    explicit FixedPayee(const CScript& payeeIn) : payee(payeeIn) {}
    // Answers the same payee whatever the height. The stake block is built before this is
    // installed, so it holds no output for that payee and the payment check has something to miss.
    bool PayeeForBlock(int, CScript& payeeRet, CTxIn& vinRet) const override
    {
        payeeRet = payee;
        vinRet = CTxIn(COutPoint(uint256(9), 0));
        return true;
    }
    CScript payee;
};

// Which valid block a case starts from. It also decides how the block is made whole after the
// change: Seal for WORK, SignBlock with key 1 for STAKE.
enum class Base
{
    WORK,
    STAKE,
};

// PROCESS hands the block to Process as the other tests do; ACCEPT calls AcceptBlock directly
// under cs_main, so that its own check for the parent is the one that answers.
enum class Path
{
    PROCESS,
    ACCEPT,
};

// One row of the table. A row without breakRule is broken by its surroundings instead, and the
// loop finds what to set up by comparing name, so renaming such a row means changing the
// comparison too.
struct RuleCase
{
    const char* name;
    Base base;
    Path path;
    // Breaks the rule; the block is sealed or signed again afterwards unless fKeepSeal.
    std::function<void(CBlock&)> breakRule;
    // Set where the seal itself is what is broken: a hash above the target, a signature by the
    // wrong key, a wrong merkle root. Sealing again would mend these blocks.
    bool fKeepSeal;
    // Searched for inside the logged errors, not compared whole, so a row can stop before a part
    // that varies, as the one ending in "nTimeBlock=" does.
    const char* message;
    // The exact score the block must carry afterwards; 0 means it is refused without blame.
    int nScore;
};

// Puts the hardened table and the free-space answer of the file system back on leaving the scope.
struct CSeamsReset
{
    // Being a destructor, this also runs when a failed ASSERT leaves the test early. The
    // checkpoint table is installed by pointer to a local map, so it must not stay installed after
    // the test.
    ~CSeamsReset()
    {
        SetHardenedCheckpointsForTests(nullptr);
        SetFreeSpaceQueryForTests(nullptr);
    }
};

// Makes the file system report a chosen number of free bytes. The number is captured by value
// because the query is called long after this function has returned.
void SetFreeSpaceAvailable(uint64_t nAvailable)
{
    SetFreeSpaceQueryForTests([nAvailable](uint64_t& nAvailableRet) {
        nAvailableRet = nAvailable;
        return true;
    });
}

// Starts each test from 20 work blocks, so the next block has height 21 and the coinbase at height
// 1 is 20 blocks old by then, old enough to stake. The young-stake case relies on the contrast.
class BlockRulesTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        AddWorkBlocks(20);
        LOCK(cs_main);
        pentryStaked = pentryGenesis->pnextMain;
    }

    // A transaction that passes its own checks, at the tip's next time.
    CTransaction LooseTx(unsigned char n) const
    {
        // The input names a made-up transaction, so this passes only checks that do not look
        // inputs up. Two calls with the same n on the same tip give the same transaction, which
        // the duplicate case depends on.
        return txbuild::Spend({COutPoint(uint256(n), 0)}, {CTxOut(COIN, CScript() << OP_TRUE)},
                              Tip()->nTime + 64);
    }

    // Builds a complete block on the current tip, so it has to be called again once the tip moves.
    // The stake block spends output 0 of the coinbase at pentryStaked with key 1, the key that is
    // also used to sign it again after a change.
    CBlock BaseBlock(Base base)
    {
        if (base == Base::WORK) {
            CBlock block = WorkBlock(Tip());
            Seal(block);
            return block;
        }
        return StakeBlock(Tip(), ReadCoinbase(pentryStaked), 0, Key(1), STAKE_REWARD_EARLY);
    }

    // The first block after genesis. Its coinbase is the oldest one the chain offers for staking
    // or spending.
    CBlockIndexEntry* pentryStaked = nullptr;
};

TEST_F(BlockRulesTest, ValidBlocksOfBothKindsAreAccepted)
{
    // The stake block is built on the work block accepted in the first pass, so the two kinds are
    // also shown to follow each other.
    for (Base base : {Base::WORK, Base::STAKE}) {
        CBlock block = BaseBlock(base);
        const std::string strErrors = Errors([&] { EXPECT_TRUE(Process(block)); });
        EXPECT_EQ(strErrors, "");
        EXPECT_EQ(block.nDoSScore, 0);
        EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
        EXPECT_EQ(Tip()->IsProofOfStake(), base == Base::STAKE);
        HoldClockAtTip();
    }
}

// Every case starts from a fresh valid block on the same tip, breaks one thing, restores the seal,
// sets up any surroundings, submits the block, undoes the surroundings and only then compares. No
// case may move the tip, since later ones count on height 21.
TEST_F(BlockRulesTest, EachBrokenRuleIsRefusedWithItsReasonAndScore)
{
    const std::vector<RuleCase> cases = {
        {"no transactions", Base::WORK, Path::PROCESS, [](CBlock& b) { b.vtx.clear(); }, false,
         "CheckBlock() : size limits failed", 100},
        {"hash above the target", Base::WORK, Path::PROCESS,
         [](CBlock& b) {
             uint256 bnTarget;
             bnTarget.DecodeCompact(b.nBits);
             // The block arrives solved, so its first hash meets the target. Equality still meets
             // it, hence the loop goes on until the hash is strictly greater.
             while (b.GetHash() <= bnTarget)
                 b.nNonce++;
         },
         true, "CheckBlock() : proof of work failed", 50},
        {"time beyond the drift", Base::WORK, Path::PROCESS,
         [](CBlock& b) { b.nTime = static_cast<uint32_t>(GetPeerAdjustedTime() + 16201); }, false,
         "CheckBlock() : block timestamp too far in the future", 0},
        {"first transaction not a coinbase", Base::WORK, Path::PROCESS,
         [this](CBlock& b) { b.vtx[0] = LooseTx(1); }, false,
         "CheckBlock() : first tx is not coinbase", 100},
        {"second coinbase", Base::WORK, Path::PROCESS,
         [](CBlock& b) {
             CTransaction second = b.vtx[0];
             // The extra opcode gives the copy another id, so the block breaks the rule of one
             // coinbase without also holding the same transaction twice.
             second.vin[0].scriptSig << OP_1;
             b.vtx.push_back(second);
         },
         false, "CheckBlock() : more than one coinbase", 100},
        {"stake block coinbase pays", Base::STAKE, Path::PROCESS,
         [](CBlock& b) { b.vtx[0].vout[0] = CTxOut(1, CScript() << OP_TRUE); }, false,
         "CheckBlock() : coinbase output not empty for proof-of-stake block", 100},
        {"second coinstake", Base::STAKE, Path::PROCESS,
         [](CBlock& b) {
             CTransaction second = b.vtx[1];
             // Another output index gives the copy another id while it still has the shape of a
             // coinstake, so it cannot be taken for a duplicate.
             second.vin[0].prevout.n = 5;
             b.vtx.push_back(second);
         },
         false, "CheckBlock() : more than one coinstake", 100},
        {"signed by another key", Base::STAKE, Path::PROCESS,
         [](CBlock& b) { SignBlock(b, Key(2)); }, true,
         "CheckBlock() : bad proof-of-stake block signature", 100},
        {"spends a locked input", Base::STAKE, Path::PROCESS, nullptr, false,
         "CheckBlock() : found conflicting transaction with transaction lock", 0},
        {"masternode not paid", Base::STAKE, Path::PROCESS, nullptr, false,
         "CheckBlock() : Couldn't find masternode payment or payee", 100},
        {"transaction without outputs", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             CTransaction tx = LooseTx(1);
             tx.vout.clear();
             b.vtx.push_back(tx);
         },
         false, "CheckBlock() : CheckTransaction failed", 10},
        {"transaction later than the block", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             CTransaction tx = LooseTx(1);
             // One second past the block's time is the smallest step that breaks the rule.
             tx.nTime = b.nTime + 1;
             b.vtx.push_back(tx);
         },
         false, "CheckBlock() : block timestamp earlier than transaction timestamp", 50},
        {"transaction twice", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             b.vtx.push_back(LooseTx(1));
             b.vtx.push_back(LooseTx(1));
         },
         false, "CheckBlock() : duplicate transaction", 100},
        {"too many signature operations", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             CTransaction tx = LooseTx(1);
             // A bare OP_CHECKMULTISIG counts as 20 operations, so 20001 of them come to 400020.
             tx.vout[0].scriptPubKey = txbuild::Filled(20001, OP_CHECKMULTISIG);
             b.vtx.push_back(tx);
         },
         false, "CheckBlock() : out-of-bounds SigOpCount", 100},
        {"wrong merkle root", Base::WORK, Path::PROCESS,
         [](CBlock& b) {
             b.hashMerkleRoot = uint256(1);
             // Only the nonce is searched again here. The work is then valid for the header with
             // the wrong root, and the merkle check is reached instead of the proof-of-work check.
             Solve(b);
         },
         true, "CheckBlock() : hashMerkleRoot mismatch", 100},
        {"version 8", Base::WORK, Path::PROCESS, [](CBlock& b) { b.nVersion = 8; }, false,
         "AcceptBlock() : reject unknown block version 8", 100},
        {"parent unknown", Base::WORK, Path::ACCEPT,
         [](CBlock& b) { b.hashPrevBlock = uint256(5); }, false,
         "AcceptBlock() : prev block not found", 10},
        {"stake block long after its coinbase", Base::STAKE, Path::PROCESS,
         [](CBlock& b) { b.vtx[0].nTime = b.nTime - 16201; }, false,
         "AcceptBlock() : coinbase timestamp is too early", 50},
        {"coinstake at another time", Base::STAKE, Path::PROCESS,
         [](CBlock& b) {
             // Moves the coinstake 16 seconds before the block. The transaction has changed, so
             // its input is signed again below; the block signature follows in the loop because
             // this row does not keep its seal.
             b.vtx[1].nTime = b.nTime - 16;
             // Signing needs the output being spent, so the staked transaction is looked up
             // through the index by the coinstake's first input.
             const CTransaction txStaked = [&] {
                 CTransaction tx;
                 CTxIndexRecord txindex;
                 CTxDB txdb("r");
                 EXPECT_TRUE(ReadTxFromDisk(tx, txdb, b.vtx[1].vin[0].prevout, txindex));
                 return tx;
             }();
             txbuild::SignAll(b.vtx[1], {&txStaked});
         },
         false, "AcceptBlock() : coinstake timestamp violation nTimeBlock=", 50},
        {"wrong target", Base::WORK, Path::PROCESS, [](CBlock& b) { b.nBits = 0x1f00fffe; }, false,
         "AcceptBlock() : incorrect proof-of-work", 100},
        {"far older than its parent", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             // Being 16200 seconds behind the parent is already too early; no further second is
             // needed.
             b.nTime = Tip()->nTime - 16200;
             // The coinbase has to move back as well, or it would be later than its block and the
             // timestamp check in CheckBlock would refuse the block first.
             b.vtx[0].nTime = b.nTime;
         },
         false, "AcceptBlock() : block's timestamp is too early", 0},
        {"non-final transaction", Base::WORK, Path::PROCESS,
         [](CBlock& b) {
             // Both changes are needed: a lock time is ignored when every input has the final
             // sequence number. The value 1000000 is below 500000000 and so is read as a height,
             // far above 21.
             b.vtx[0].vin[0].nSequence = 0;
             b.vtx[0].nLockTime = 1000000;
         },
         false, "AcceptBlock() : contains a non-final transaction", 10},
        {"stake too young", Base::STAKE, Path::PROCESS, nullptr, false,
         "AcceptBlock() : check proof-of-stake failed for block", 0},
        {"another block checkpointed at its height", Base::WORK, Path::PROCESS, nullptr, false,
         "AcceptBlock() : rejected by hardened checkpoint lock-in at 21", 100},
        {"coinbase names another height", Base::WORK, Path::PROCESS,
         [this](CBlock& b) {
             // The right height is the tip's plus one. With the tip at 20 the block is at 21 and
             // its coinbase claims 22.
             b.vtx[0].vin[0].scriptSig = CScript()
                                         << static_cast<int64_t>(Tip()->nHeight + 2) << OP_0;
         },
         false, "AcceptBlock() : block height mismatch in coinbase", 100},
        {"disk too full for the block", Base::WORK, Path::PROCESS, nullptr, false,
         "AcceptBlock() : out of disk space", 0},
        {"block file refuses the write", Base::WORK, Path::PROCESS, nullptr, false,
         "AcceptBlock() : WriteToDisk failed", 0},
    };

    // The helpers are declared outside the loop because the services are given their addresses;
    // each case takes them out again before the next one starts.
    LockEverything lockEverything;
    FixedPayee fixedPayee(txbuild::PayToKeyHash(Key(3)));
    CFaultyFileEnv faultyFiles;
    for (const RuleCase& rule : cases) {
        SCOPED_TRACE(rule.name);
        const std::string strName = rule.name;
        CBlock block = BaseBlock(rule.base);
        if (strName == "stake too young") {
            // The coinbase at height 19 would be staked at height 21, only 2 blocks later, where
            // the usual one is 20 blocks old.
            const CBlockIndexEntry* pentryYoung = Tip()->pprev;
            block = StakeBlock(Tip(), ReadCoinbase(pentryYoung), 0, Key(1), STAKE_REWARD_EARLY);
        }
        if (rule.breakRule)
            rule.breakRule(block);
        // Without this most changes would leave a stale merkle root, nonce or block signature
        // behind, and the block could be refused for that instead of for the rule under test.
        if (!rule.fKeepSeal) {
            if (rule.base == Base::WORK)
                Seal(block);
            else
                SignBlock(block, Key(1));
        }

        if (strName == "spends a locked input")
            g_mixingServices.Install(&lockEverything);
        if (strName == "masternode not paid")
            g_masternodeServices.Install(&fixedPayee);
        // Lives for one pass of the loop, so a checkpoint table or a free-space answer set by one
        // case is gone before the next.
        const CSeamsReset seamsReset;
        // Declared outside the condition because the table is handed over by address and is still
        // read while the block is processed.
        CheckpointMap checkpoints;
        if (strName == "another block checkpointed at its height") {
            // The block cannot have hash 1, so height 21 is now reserved for another block; the
            // expected message names that height.
            checkpoints[Tip()->nHeight + 1] = uint256(1);
            SetHardenedCheckpointsForTests(&checkpoints);
        }
        // One byte short of the reserve plus the block's own size.
        if (strName == "disk too full for the block")
            SetFreeSpaceAvailable(MIN_FREE_DISK_SPACE + BlockSerializedSize(block) - 1);
        // Left empty except in the write-failure case, so the other cases use the ordinary file
        // environment. It is reset explicitly below, before the results are compared.
        std::unique_ptr<CScopedFileEnv> scopedFiles;
        if (strName == "block file refuses the write") {
            scopedFiles = std::make_unique<CScopedFileEnv>(faultyFiles);
            faultyFiles.Arm(FileFault::WRITE_ERROR, "blk");
        }

        const uint256 hashTipBefore = Tip()->GetBlockHash();
        // Starts as true so that the expectation of a refusal can be met only by an answer from
        // the call.
        bool fResult = true;
        const std::string strErrors = Errors([&] {
            if (rule.path == Path::PROCESS) {
                fResult = Process(block);
            } else {
                LOCK(cs_main);
                // AcceptBlock is called directly here, so the score is cleared by hand and
                // whatever is compared later was given by this call.
                block.nDoSScore = 0;
                fResult = AcceptBlock(block);
            }
        });
        // From here to the removal of the services everything is put back before any expectation
        // runs, so a failing case cannot spoil the ones after it.
        faultyFiles.Disarm();
        scopedFiles.reset();
        g_mixingServices.Install(nullptr);
        g_masternodeServices.Install(nullptr);
        if (strName == "disk too full for the block") {
            // The node is asked to stop and told why.
            EXPECT_TRUE(ShutdownRequested());
            EXPECT_EQ(strGeneralWarning.Get(), "Error: Disk space is low!");
            // The shutdown request and the warning outlive the case. Left set, they would make
            // later tests see a stop that they did not cause.
            ResetShutdownRequestForTests();
            strGeneralWarning = "";
        }

        EXPECT_FALSE(fResult);
        EXPECT_NE(strErrors.find(rule.message), std::string::npos) << strErrors;
        EXPECT_EQ(block.nDoSScore, rule.nScore) << strErrors;
        EXPECT_EQ(Tip()->GetBlockHash(), hashTipBefore);
        LOCK(cs_main);
        if (strName != "block file refuses the write") {
            EXPECT_EQ(mapBlockIndex.count(block.GetHash()), 0u);
        }
    }
}

// A checkpoint at the block's height that names the block itself lets it in. A volume with one
// byte fewer than the reserve plus the block free refuses the block without blame and stops the
// node; with that byte free the same block is taken.
TEST_F(BlockRulesTest, CheckpointAndDiskSpaceRulesHoldAtTheirBoundaries)
{
    const CSeamsReset seamsReset;
    CBlock block = BaseBlock(Base::WORK);
    // Height 21 maps to this block's own hash, so the lookup finds an entry and the entry agrees
    // with the block.
    const CheckpointMap checkpoints{{Tip()->nHeight + 1, block.GetHash()}};
    SetHardenedCheckpointsForTests(&checkpoints);
    // Free space equal to this sum is enough; the comparison is tried on both sides of it.
    const uint64_t nNeeded = MIN_FREE_DISK_SPACE + BlockSerializedSize(block);

    SetFreeSpaceAvailable(nNeeded - 1);
    // The same block is offered twice. This refusal must leave no index entry, or the second
    // attempt would fail as a block already known.
    std::string strErrors = Errors([&] { EXPECT_FALSE(Process(block)); });
    EXPECT_NE(strErrors.find("AcceptBlock() : out of disk space"), std::string::npos) << strErrors;
    EXPECT_EQ(block.nDoSScore, 0);
    EXPECT_TRUE(ShutdownRequested());
    // Cleared so that the last expectation of the test speaks of the second attempt alone.
    ResetShutdownRequestForTests();
    strGeneralWarning = "";

    SetFreeSpaceAvailable(nNeeded);
    strErrors = Errors([&] { EXPECT_TRUE(Process(block)); });
    EXPECT_EQ(strErrors, "");
    EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
    EXPECT_FALSE(ShutdownRequested());
}

// The tip read back from disk stands for a known block. The last work height is tried with made-up
// parents placed around it, since a real chain of that length would be far too long to build here.
TEST_F(BlockRulesTest, KnownBlocksAndProofOfWorkPastItsLastHeightAreRefusedByAcceptance)
{
    CBlock known;
    ASSERT_TRUE(ReadBlockFromDisk(known, Tip()));
    {
        LOCK(cs_main);
        const std::string strErrors = Errors([&] {
            // The lambda runs while the enclosing scope holds cs_main; the assertion states that
            // inside the lambda, where the lock is not visible.
            AssertLockHeld(cs_main);
            known.nDoSScore = 0;
            EXPECT_FALSE(AcceptBlock(known));
        });
        EXPECT_NE(strErrors.find("AcceptBlock() : block already in mapBlockIndex"),
                  std::string::npos);
        EXPECT_EQ(known.nDoSScore, 0);
    }

    // The main network takes proof of work only up to its last work height.
    SelectChainParams(NETWORK_MAIN);
    const int nLast = GetCurrentParams().LastWorkHeight();
    // The blocks built on these parents have heights nLast and nLast + 1, so the first is the last
    // one allowed and the second is the first one refused.
    for (int nParentHeight : {nLast - 1, nLast}) {
        CBlockIndexEntry* pentryParent =
            AddSynthetic(Tip(), Tip()->nTime + 64, false, uint256(0x5000 + nParentHeight));
        {
            LOCK(cs_main);
            // The entry hangs on the short test chain, and its height is simply overwritten to the
            // one wanted. The block takes its height from this parent.
            pentryParent->nHeight = nParentHeight;
        }
        CBlock block = WorkBlock(pentryParent);
        LOCK(cs_main);
        block.nDoSScore = 0;
        const std::string strErrors = Errors([&] {
            AssertLockHeld(cs_main);
            (void)AcceptBlock(block);
        });
        // The block may well fail another rule on such an artificial parent, so only this one
        // reason is looked for and the result of AcceptBlock is ignored.
        const bool fRefused =
            strErrors.find("AcceptBlock() : reject proof-of-work at height") != std::string::npos;
        EXPECT_EQ(fRefused, nParentHeight == nLast) << strErrors;
        EXPECT_EQ(block.nDoSScore, fRefused ? 100 : block.nDoSScore);
    }
    // The selected network is shared by the whole process and has to be put back for the tests
    // that follow.
    SelectChainParams(NETWORK_TEST);
    ClearDataDirCache();
}

TEST_F(BlockRulesTest, BlocksAtOrBelowTheSynchronizedCheckpointAreRefused)
{
    // 5,001 entries above the tip put the synchronized checkpoint above the early blocks.
    CBlockIndexEntry* pentry = Tip();
    // Index entries alone are enough, no blocks are written for them. Each gets its own hash, from
    // 0x100000 upwards, and the previous entry as its parent.
    for (int i = 0; i < SYNC_CHECKPOINT_DEPTH + 1; i++)
        pentry = AddSynthetic(pentry, pentry->nTime + 64, false, uint256(0x100000 + i), 0x1f00ffff,
                              false);
    MakeBest(pentry);

    // The parent is at height 1, so the block competes at height 2, thousands of blocks below the
    // new best entry.
    CBlockIndexEntry* pentryLow = nullptr;
    {
        LOCK(cs_main);
        pentryLow = pentryGenesis->pnextMain;
    }
    CBlock block = WorkBlock(pentryLow);
    LOCK(cs_main);
    block.nDoSScore = 0;
    const std::string strErrors = Errors([&] {
        AssertLockHeld(cs_main);
        EXPECT_FALSE(AcceptBlock(block));
    });
    EXPECT_NE(strErrors.find("AcceptBlock() : rejected by synchronized checkpoint"),
              std::string::npos)
        << strErrors;
    EXPECT_EQ(block.nDoSScore, 0);
}

TEST_F(BlockRulesTest, BlockWhoseIndexCommitFailsIsRefusedAndCanComeAgain)
{
    FailingAppendEnv env;
    // An open database keeps the environment it was opened with, so it is closed before the
    // failing one is installed.
    CloseIndex();
    const CScopedInstall<leveldb::Env> install(g_txDbEnv, env);
    CBlock block = BaseBlock(Base::WORK);
    {
        // The handle that opens the database again picks up the environment.
        LOCK(cs_main);
        CTxDB txdb("r");
    }
    // Switched on only once the database is open, so the opening succeeds and the failure falls on
    // the writes made for the block.
    env.fFail = true;
    const std::string strErrors = Errors([&] { EXPECT_FALSE(Process(block)); });
    env.fFail = false;
    EXPECT_NE(strErrors.find("AcceptBlock() : AddToBlockIndex failed"), std::string::npos)
        << strErrors;
    EXPECT_EQ(block.nDoSScore, 0);
    {
        LOCK(cs_main);
        // An entry left in memory would get the second attempt refused as a known block.
        EXPECT_EQ(mapBlockIndex.count(block.GetHash()), 0u);
    }
    EXPECT_TRUE(Process(block));
    EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
    // The database still uses env, which is destroyed at the end of this test, so it is closed
    // while env and its installation exist.
    CloseIndex();
}

}  // namespace

// The block's signature operations are counted over all its transactions: exactly the limit
// passes the checks, one more is refused with the whole score.
TEST_F(BlockRulesTest, SignatureOperationsUpToTheBlockLimitPass)
{
    for (const unsigned int nOver : {0u, 1u}) {
        SCOPED_TRACE(nOver);
        CBlock block = BaseBlock(Base::WORK);
        unsigned int nBase = 0;
        for (const CTransaction& tx : block.vtx)
            nBase += CountLegacySigOps(tx);
        // What the added transaction must contribute for the block to reach the limit, or the
        // limit plus one, once the operations already in the block are taken off.
        const unsigned int nWanted = MAX_BLOCK_SIGOPS - nBase + nOver;
        CTransaction tx = LooseTx(1);
        // Twenties go into OP_CHECKMULTISIG and the rest into OP_CHECKSIG: 47 would become 2 of
        // the first and 7 of the second, 40 + 7.
        tx.vout[0].scriptPubKey = txbuild::Filled(nWanted / 20, OP_CHECKMULTISIG);
        tx.vout.emplace_back(COIN, txbuild::Filled(nWanted % 20, OP_CHECKSIG));
        ASSERT_EQ(CountLegacySigOps(tx), nWanted);
        block.vtx.push_back(tx);
        Seal(block);
        bool fChecked = false;
        // CheckBlock is called alone because the transaction spends an output that does not exist
        // and could not be connected.
        const std::string strErrors = Errors([&] { fChecked = CheckBlock(block); });
        EXPECT_EQ(fChecked, nOver == 0) << strErrors;
        if (nOver == 0) {
            EXPECT_EQ(strErrors, "");
            EXPECT_EQ(block.nDoSScore, 0);
        } else {
            EXPECT_NE(strErrors.find("CheckBlock() : out-of-bounds SigOpCount"), std::string::npos)
                << strErrors;
            EXPECT_EQ(block.nDoSScore, 100);
        }
    }
}

// At connection the limit also counts the redeem scripts that the block's inputs run: a block
// whose own scripts pass the first count is refused there when its redeem scripts take it one
// past the limit, and connected when they take it exactly to it.
TEST_F(BlockRulesTest, RedeemScriptSignatureOperationsCountTowardsTheBlockLimit)
{
    // Small beside the limit, yet enough to lift a block from below it to above it.
    constexpr unsigned int REDEEM_SIGOPS = 150;
    // Its operations are counted but never run: the branch is not taken.
    CScript redeem = CScript() << OP_0 << OP_IF;
    for (unsigned int i = 0; i < REDEEM_SIGOPS; i++)
        redeem << OP_CHECKSIG;
    redeem << OP_ENDIF << OP_1;
    const CTransaction coinbase = ReadCoinbase(pentryStaked);
    // The hundredth of a coin held back is the fee of the funding transaction.
    const int64_t nFunded = coinbase.vout[0].nValue - COIN / 100;
    CTransaction fund = txbuild::Spend(
        {COutPoint(coinbase.GetHash(), 0)},
        {CTxOut(nFunded, BuildScriptForDestination(CScriptID(redeem)))}, Tip()->nTime + 64);
    txbuild::SignAll(fund, {&coinbase});
    AddWorkBlock({fund});
    // The refused block comes first. The accepted one spends the funding output for good, after
    // which another spend of it would fail for that reason.
    for (const unsigned int nOver : {1u, 0u}) {
        SCOPED_TRACE(nOver);
        // Has no outputs yet: their size depends on the coinbase's operations, which are known
        // only after the block has been built around this transaction.
        CTransaction spend = txbuild::Spend({COutPoint(fund.GetHash(), 0)}, {}, Tip()->nTime + 64);
        // Pushing the redeem script is the whole input. OP_0 skips the branch and OP_1 leaves
        // true, so no signature is needed and the outputs can still be changed afterwards.
        spend.vin[0].scriptSig = CScript()
                                 << std::vector<unsigned char>(redeem.begin(), redeem.end());
        CBlock block = WorkBlock(Tip(), {spend});
        // The redeem script's 150 and the coinbase's own are taken off. With nOver at 1 the first
        // count sees the limit minus 149 and passes, while the count at connection adds 150 and
        // arrives one past the limit.
        const unsigned int nWanted =
            MAX_BLOCK_SIGOPS - REDEEM_SIGOPS - CountLegacySigOps(block.vtx[0]) + nOver;
        spend.vout = {CTxOut(nFunded - COIN / 100, txbuild::Filled(nWanted / 20, OP_CHECKMULTISIG)),
                      CTxOut(1, txbuild::Filled(nWanted % 20, OP_CHECKSIG))};
        ASSERT_EQ(CountLegacySigOps(spend), nWanted);
        // The finished transaction replaces the one without outputs, so the block is sealed only
        // after this.
        block.vtx[1] = spend;
        Seal(block);
        // The verdict is read from whether the tip moved, because the refusal under test comes at
        // connection and not from the block's own checks.
        const std::string strErrors = Errors([&] { (void)Process(block); });
        EXPECT_EQ(Tip()->GetBlockHash() == block.GetHash(), nOver == 0) << strErrors;
        EXPECT_EQ(strErrors.find("ConnectBlock() : too many sigops") != std::string::npos,
                  nOver == 1)
            << strErrors;
    }
}
