// The import scanner on files of independently written blocks: garbage, false message starts,
// lengths out of range and known blocks are stepped over; "-loadblock" files are imported in the
// order given, before bootstrap.dat.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "blockfixture.h"
#include "testonly/testresets.h"
#include "validation/blockimport.h"

namespace {

// Builds files from five generated blocks, whole, cut short, repeated, reordered or mixed with
// junk, and checks how far the chain grows when the import code reads them. SetUp has a script
// write the blocks, keeps their hashes, and cuts the output into raw byte records that a test can
// join into a new file. The scanner test feeds such bytes to LoadExternalBlockFile through Load,
// while the other two pass file paths to ImportBlockFiles. Since each block builds on the one
// before it, the tip shows how many were accepted and whether their order held.
class BlockImportTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        // The base holds the clock 64 seconds after the genesis block, so it has to run before the
        // override at the end of this method, which moves the clock on to 384 seconds.
        BlockChainTest::SetUp();
        // Five plain blocks on the genesis block, split into their records.
        const boost::filesystem::path path = home / "plain.dat";
        const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
        const std::string strOut = RunPython(
            std::string(PELMORA_SOURCE_DIR) + "/test/validation/bootstrap_gen.py " + path.string() +
            " " + genesis.GetHash().ToString() + " " + std::to_string(genesis.nTime) + " 5");
        std::istringstream lines(strOut);
        std::string strKind, strName, strHash;
        // Each output line holds three words, of which only the third, the block hash, is kept.
        while (lines >> strKind >> strName >> strHash)
            vHashes.emplace_back(strHash);
        ASSERT_EQ(vHashes.size(), 5u);

        std::ifstream file(path.string(), std::ios::binary);
        const std::string strFile((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        const std::string strMagic(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()),
                                   4);
        size_t nPos = strFile.find(strMagic);
        while (nPos != std::string::npos) {
            // The search resumes 8 bytes on, past this record's own message start and its 4-byte
            // length. A record therefore runs from one message start up to the next, and the last
            // one to the end of the file.
            const size_t nNext = strFile.find(strMagic, nPos + 8);
            vRecords.push_back(strFile.substr(
                nPos, nNext == std::string::npos ? std::string::npos : nNext - nPos));
            nPos = nNext;
        }
        ASSERT_EQ(vRecords.size(), 5u);
        // The clock stands after the last block.
        OverrideClockTime(genesis.nTime + 64 * 6);
    }

    std::string Write(const std::string& strName, const std::string& strBytes)
    {
        // An existing file of that name is replaced, and the stream closes on return, so the bytes
        // are on file before the caller opens the path.
        const boost::filesystem::path path = home / strName;
        std::ofstream file(path.string(), std::ios::binary);
        file << strBytes;
        return path.string();
    }

    // Loads the bytes as one external file; the blocks accepted are counted through the tip.
    bool Load(const std::string& strBytes, std::string* pstrLog = nullptr)
    {
        FILE* file = std::fopen(Write("load.dat", strBytes).c_str(), "rb");
        EXPECT_NE(file, nullptr);
        bool fLoaded = false;
        const std::string strLog =
            txbuild::LoggedBy([&] { fLoaded = LoadExternalBlockFile(file); });
        if (pstrLog)
            *pstrLog = strLog;
        return fLoaded;
    }

    std::string Magic() const
    {
        return std::string(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()), 4);
    }

    // Least significant byte first, as record lengths are stored: 20000001 is 0x01312D01 and gives
    // the bytes 01 2D 31 01.
    static std::string Length(uint32_t n)
    {
        std::string str(4, '\0');
        for (int i = 0; i < 4; i++)
            str[i] = static_cast<char>(n >> (8 * i));
        return str;
    }

    // vHashes[i] belongs to the block in vRecords[i], which stands at height i + 1.
    std::vector<uint256> vHashes;
    std::vector<std::string> vRecords;
};

TEST_F(BlockImportTest, ScannerStepsOverWhatIsNotABlockItCanTake)
{
    struct Case
    {
        const char* name;
        std::string strBytes;
        // Also the number of blocks the log must report, because every accepted block raises the
        // tip by one.
        int nTipHeight;
        bool fResult;
    };
    const std::string r0 = vRecords[0], r1 = vRecords[1], r2 = vRecords[2];
    const std::vector<Case> cases = {
        {"empty file", "", 0, false},
        {"shorter than nine bytes", Magic() + "abcd", 0, false},
        {"garbage and a false first byte before", std::string("junk") + Magic()[0] + "x" + r0 + r1,
         2, true},
        {"zero length", Magic() + Length(0) + r0, 1, true},
        {"length above the limit", Magic() + Length(20000001) + r0 + r1, 2, true},
        {"the same block twice", r0 + r0 + r1, 2, true},
        {"cut inside the last block", r0 + r1.substr(0, r1.size() - 10), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the genesis block alone.
        CloseIndex();
        // The index is closed before its directory is deleted, and the in-memory tree goes too;
        // otherwise blocks of the previous case would count as already known.
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        boost::filesystem::remove_all(DataDir() / "txleveldb");
        boost::filesystem::remove(BlockFilePath(1));
        ASSERT_TRUE(LoadBlockIndex(true));

        std::string strLog;
        EXPECT_EQ(Load(c.strBytes, &strLog), c.fResult) << strLog;
        EXPECT_EQ(Tip()->nHeight, c.nTipHeight) << strLog;
        // A repeated block is not counted: r0 + r0 + r1 must report 2.
        EXPECT_NE(
            strLog.find("Loaded " + std::to_string(c.nTipHeight) + " blocks from external file"),
            std::string::npos)
            << strLog;
    }
}

TEST_F(BlockImportTest, LoadblockFilesComeInTheirOrderBeforeBootstrap)
{
    // The bootstrap block needs all four of these as ancestors, so the tip can reach vHashes[4]
    // only if both files are read first, in this order, and the missing path between them does not
    // stop the import.
    const std::string strFirst = Write("first.dat", vRecords[0] + vRecords[1]);
    const std::string strSecond = Write("second.dat", vRecords[2] + vRecords[3]);
    {
        std::ofstream bootstrap((DataDir() / "bootstrap.dat").string(), std::ios::binary);
        bootstrap << vRecords[4];
    }
    {
        std::ofstream old((DataDir() / "bootstrap.dat.old").string(), std::ios::binary);
        old << "an older import";
    }
    ImportBlockFiles({strFirst, (home / "missing.dat").string(), strSecond});
    EXPECT_EQ(Tip()->GetBlockHash(), vHashes[4]);
    EXPECT_FALSE(fImporting);
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "bootstrap.dat"));
    std::ifstream old((DataDir() / "bootstrap.dat.old").string(), std::ios::binary);
    const std::string strOld((std::istreambuf_iterator<char>(old)),
                             std::istreambuf_iterator<char>());
    // The finished bootstrap.dat has taken the place of the older file, whose text is gone.
    EXPECT_EQ(strOld, vRecords[4]);
}

TEST_F(BlockImportTest, FilesInTheWrongOrderLeaveTheOrphansOut)
{
    // Imported blocks whose parent is unknown are not kept: no peer can be asked for it.
    const std::string strLater = Write("later.dat", vRecords[2] + vRecords[3]);
    const std::string strEarlier = Write("earlier.dat", vRecords[0] + vRecords[1]);
    ImportBlockFiles({strLater, strEarlier});
    // The later blocks were dropped when read and are not tried again once their parent arrives,
    // so the chain ends at the second block.
    EXPECT_EQ(Tip()->GetBlockHash(), vHashes[1]);
    LOCK(cs_main);
    EXPECT_TRUE(mapOrphanBlocksByHash.empty());
}

}  // namespace
