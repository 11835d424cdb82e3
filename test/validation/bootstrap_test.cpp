// Import of a bootstrap.dat written by an independent generator: a chain that spends coins and a
// competing branch that overtakes it. The import reorganises to the branch; loading again at the
// highest check level finds nothing wrong; a damaged transaction index record moves the best
// chain back below it; a block record cut short by a crash is rolled back over.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <sstream>
#include <string>

#include "blockfixture.h"
#include "testonly/testresets.h"
#include "validation/blockimport.h"

namespace {

class BootstrapTest : public BlockChainTest
{
protected:
    // Runs the generator into path; the names it printed map to their hashes.
    std::map<std::string, uint256> Generate(const boost::filesystem::path& path,
                                            const std::string& strExtra = "")
    {
        const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
        const std::string strOut = RunPython(
            std::string(PELMORA_SOURCE_DIR) + "/test/validation/bootstrap_gen.py " + path.string() +
            " " + genesis.GetHash().ToString() + " " + std::to_string(genesis.nTime) + strExtra);
        std::map<std::string, uint256> mapNames;
        std::istringstream lines(strOut);
        std::string strKind, strName, strHash;
        while (lines >> strKind >> strName >> strHash)
            mapNames[strName] = uint256(strHash);
        return mapNames;
    }

    boost::filesystem::path BootstrapPath() const { return DataDir() / "bootstrap.dat"; }

    // Imports the generated chain and branch; returns the generator's names.
    std::map<std::string, uint256> ImportChainAndBranch(std::string* pstrLog = nullptr)
    {
        const std::map<std::string, uint256> mapNames = Generate(BootstrapPath());
        EXPECT_EQ(mapNames.size(), 23u);
        const std::string strLog = txbuild::LoggedBy([] { ImportBlockFiles({}); });
        if (pstrLog)
            *pstrLog = strLog;
        return mapNames;
    }

    // Forgets the tree as a restart would and loads it again with the options.
    std::string Reload(const std::vector<std::string>& vOptions, bool* pfLoaded = nullptr)
    {
        CloseIndex();
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        std::vector<std::string> vArgs{"-datadir=" + (home / "data").string()};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        Parse(vArgs);
        ClearDataDirCache();
        bool fLoaded = false;
        const std::string strLog = txbuild::LoggedBy([&] { fLoaded = LoadBlockIndex(false); });
        if (pfLoaded)
            *pfLoaded = fLoaded;
        else
            EXPECT_TRUE(fLoaded) << strLog;
        return strLog;
    }

    static bool Indexed(const uint256& hashTx, CTxIndexRecord* precord = nullptr)
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        CTxIndexRecord record;
        const bool fFound = txdb.ReadTxIndex(hashTx, record);
        if (precord)
            *precord = record;
        return fFound;
    }

    static uint256 StoredBestHash()
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        uint256 hash;
        EXPECT_TRUE(txdb.ReadHashBestChain(hash));
        return hash;
    }
};

TEST_F(BootstrapTest, ImportReorganisesToTheBranchAndReloadsCleanAtTheHighestLevel)
{
    std::string strLog;
    const auto names = ImportChainAndBranch(&strLog);

    EXPECT_NE(strLog.find("Loaded 20 blocks from external file"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("REORGANIZE: Disconnect 4 blocks"), std::string::npos);
    EXPECT_NE(strLog.find("REORGANIZE: Connect 5 blocks"), std::string::npos);
    EXPECT_FALSE(fImporting);
    EXPECT_FALSE(boost::filesystem::exists(BootstrapPath()));
    EXPECT_TRUE(boost::filesystem::exists(DataDir() / "bootstrap.dat.old"));

    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b16"));
    EXPECT_EQ(Tip()->nHeight, 16);
    EXPECT_EQ(StoredBestHash(), names.at("b16"));
    {
        LOCK(cs_main);
        // The old branch is off the main chain, the new one on it.
        EXPECT_FALSE(mapBlockIndex.at(names.at("m14"))->IsOnMainChain());
        EXPECT_TRUE(mapBlockIndex.at(names.at("b11"))->IsOnMainChain());
        EXPECT_EQ(mapBlockIndex.at(names.at("m10"))->pnextMain, mapBlockIndex.at(names.at("b11")));
    }

    // The main chain's spend left the index with its block; the branch's spend and respend are
    // there, the coin spent by the branch's spend.
    EXPECT_FALSE(Indexed(names.at("main-spend")));
    CTxIndexRecord recordSpend;
    ASSERT_TRUE(Indexed(names.at("branch-spend"), &recordSpend));
    EXPECT_FALSE(recordSpend.vSpent[0].IsNull());
    EXPECT_TRUE(recordSpend.vSpent[1].IsNull());
    EXPECT_TRUE(Indexed(names.at("branch-respend")));
    // The main chain's spend conflicts with the branch's, so it does not return to the pool.
    EXPECT_FALSE(mempool.Contains(names.at("main-spend")));

    const std::string strReload = Reload({"-checklevel=7", "-checkblocks=0"});
    EXPECT_NE(strReload.find("Verifying last 16 blocks at level 7"), std::string::npos)
        << strReload;
    EXPECT_EQ(strReload.find("***"), std::string::npos) << strReload;
    EXPECT_EQ(strReload.find("ERROR"), std::string::npos) << strReload;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b16"));
}

TEST_F(BootstrapTest, DamagedTransactionIndexRecordMovesTheBestChainBelowIt)
{
    const auto names = ImportChainAndBranch();
    {
        // The respend's record points one byte into its transaction.
        LOCK(cs_main);
        CTxDB txdb("r+");
        CTxIndexRecord record;
        ASSERT_TRUE(txdb.ReadTxIndex(names.at("branch-respend"), record));
        record.pos.nTxPos += 1;
        ASSERT_TRUE(txdb.UpdateTxIndex(names.at("branch-respend"), record));
    }

    // The default level does not look at the index.
    std::string strLog = Reload({});
    EXPECT_EQ(strLog.find("***"), std::string::npos) << strLog;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b16"));

    strLog = Reload({"-checklevel=3"});
    const bool fSaid = strLog.find("*** cannot read mislocated transaction " +
                                   names.at("branch-respend").ToString()) != std::string::npos ||
                       strLog.find("*** invalid tx position for " +
                                   names.at("branch-respend").ToString()) != std::string::npos;
    EXPECT_TRUE(fSaid) << strLog;
    EXPECT_NE(strLog.find("*** moving best chain pointer back to block 12"), std::string::npos)
        << strLog;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b12"));
    EXPECT_EQ(StoredBestHash(), names.at("b12"));
    EXPECT_FALSE(Indexed(names.at("branch-respend")));
    CTxIndexRecord recordSpend;
    ASSERT_TRUE(Indexed(names.at("branch-spend"), &recordSpend));
    EXPECT_TRUE(recordSpend.vSpent[0].IsNull());

    // What is left verifies cleanly.
    strLog = Reload({"-checklevel=6", "-checkblocks=0"});
    EXPECT_EQ(strLog.find("***"), std::string::npos) << strLog;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b12"));
}

TEST_F(BootstrapTest, BlockRecordCutShortIsRolledBackOverAndCanBeTakenAgain)
{
    const auto names = ImportChainAndBranch();
    CBlock blockLast;
    ASSERT_TRUE(ReadBlockFromDisk(blockLast, Tip()));
    CTransaction coinbaseLast = blockLast.vtx[0];

    // The crash kept the record's first bytes only.
    CloseIndex();
    const boost::filesystem::path pathFile = BlockFilePath(Tip()->nFile);
    const uintmax_t nSize = boost::filesystem::file_size(pathFile);
    boost::filesystem::resize_file(pathFile, nSize - 40);

    const std::string strLog = Reload({});
    EXPECT_NE(strLog.find("was cut short"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("*** moving best chain pointer back to block 15"), std::string::npos)
        << strLog;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b15"));
    EXPECT_EQ(StoredBestHash(), names.at("b15"));
    EXPECT_FALSE(Indexed(coinbaseLast.GetHash()));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapBlockIndex.count(names.at("b16")), 0u);
    }
    // Everything committed whole is still there.
    EXPECT_TRUE(Indexed(names.at("branch-respend")));

    // The lost block can be taken again, and a restart then finds the chain whole.
    HoldClockAtTip();
    EXPECT_TRUE(Process(blockLast));
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b16"));
    const std::string strReload = Reload({"-checklevel=6", "-checkblocks=0"});
    EXPECT_EQ(strReload.find("***"), std::string::npos) << strReload;
    EXPECT_EQ(Tip()->GetBlockHash(), names.at("b16"));
}

}  // namespace
