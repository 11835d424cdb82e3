// Block files: the record layout read by an independent parser, appends across file limits,
// and the reads of blocks and transactions by position.
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/txdb.h"
#include "chainstore_fixture.h"
#include "platform/fileenv.h"
#include "testonly/testresets.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines of "<offset> <magic> <length> <hash>" for the records of a block file.
std::vector<std::string> RecordsOf(const boost::filesystem::path& path)
{
    // The records are parsed by a separate Python script, so the expected layout does not rest on
    // the C++ code under test. A failed run marks the test as failed but does not stop it, because
    // a helper that returns a value cannot use ASSERT.
    bool fOk = false;
    const std::string strOut = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/chain/chainstore_reference.py blockfile " +
            path.string(),
        fOk);
    EXPECT_TRUE(fOk);
    std::vector<std::string> vLines;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);)
        vLines.push_back(strLine);
    return vLines;
}

// Builds one line in the format RecordsOf returns. The offset is that of the record's magic, eight
// bytes before the block, so a 300-byte block at position 8 is listed with offset 0 and length
// 300.
std::string Record(uint32_t nOffset, uint32_t nLength, const uint256& hash)
{
    return std::to_string(nOffset) + " 2fca4e3e " + std::to_string(nLength) + " " + hash.ToString();
}

// A sparse file of exactly nSize bytes.
void PresizeFile(const boost::filesystem::path& path, uint64_t nSize)
{
    // Opening with "wb" empties an existing file, so ftruncate sets the whole size and the bytes
    // read as zeros. A failed ASSERT leaves only this helper, not the test that called it.
    FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(nSize)), 0);
    std::fclose(file);
}

// Returns the bytes that could be read: gcount cuts the string when the file ends early, and a
// file that does not open gives an empty string. A short record therefore shows up as a mismatch
// in the caller's comparison.
std::string FileBytes(const boost::filesystem::path& path, uint64_t nOffset, size_t nLength)
{
    std::ifstream in(path.string(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(nOffset));
    std::string str(nLength, '\0');
    in.read(&str[0], static_cast<std::streamsize>(nLength));
    str.resize(static_cast<size_t>(in.gcount()));
    return str;
}

}  // namespace

// Adds nothing to ChainStoreTest; it only gives these tests a suite name of their own.
class BlockFileTest : public ChainStoreTest
{
};

// The number is padded with zeros to four digits and simply grows wider from 10000 on. The last
// case is one below 0xffffffff, which the failed-read cases treat as the null file number.
TEST_F(BlockFileTest, FileNamesCarryAtLeastFourDigits)
{
    const struct
    {
        uint32_t nFile;
        const char* pszName;
    } cases[] = {
        {1, "blk0001.dat"},
        {42, "blk0042.dat"},
        {9999, "blk9999.dat"},
        {10000, "blk10000.dat"},
        {4294967294u, "blk4294967294.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockFilePath(c.nFile), DataDir() / c.pszName) << c.nFile;
}

TEST_F(BlockFileTest, GenesisGoesToFirstFileAndReadsBack)
{
    const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    ASSERT_TRUE(Append(genesis, nFile, nBlockPos));
    EXPECT_EQ(nFile, 1u);
    // The returned position is that of the block itself, after four bytes of magic and four of
    // length. Readers take this position, not the start of the record.
    EXPECT_EQ(nBlockPos, 8u);

    const boost::filesystem::path path = DataDir() / "blk0001.dat";
    ASSERT_TRUE(boost::filesystem::exists(path));
    EXPECT_EQ(BlockFilePath(1), path);
    const uint32_t nLength = BlockSerializedSize(genesis);
    EXPECT_EQ(boost::filesystem::file_size(path), 8u + nLength);
    EXPECT_EQ(RecordsOf(path),
              std::vector<std::string>{Record(0, nLength, uint256(EXPECTED_GENESIS_HASH))});

    // The record body is the block's byte form as laid out independently from its fields.
    const CScript& script = genesis.vtx[0].vout[0].scriptPubKey;
    // Dropping the first and last byte of the script leaves the key between them, which the Python
    // script needs to build the block independently.
    const std::string strKey = EncodeHex(script.begin() + 1, script.end() - 1);
    bool fOk = false;
    const std::string strOut = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_SOURCE_DIR "/test/chain/chain_reference.py genesis " + strKey,
        fOk);
    ASSERT_TRUE(fOk);
    // The hex text starts right after the six characters of "block " and takes two digits per
    // byte, hence twice the serialized length.
    const std::string strBlockHex = strOut.substr(strOut.find("block ") + 6, 2 * nLength);
    const std::string strBody = FileBytes(path, 8, nLength);
    EXPECT_EQ(EncodeHex(strBody.begin(), strBody.end()), strBlockHex);

    // Its fixed nonce does not meet its target, yet the genesis block reads back whole.
    EXPECT_FALSE(CheckProofOfWork(genesis.GetHash(), genesis.nBits));
    CBlock block;
    ASSERT_TRUE(ReadBlockFromDisk(block, 1, 8));
    EXPECT_EQ(block.GetHash(), genesis.GetHash());
    ASSERT_EQ(block.vtx.size(), 1u);
    EXPECT_EQ(block.vtx[0], genesis.vtx[0]);

    CBlock header;
    // With the last argument false only the header is read. The hash still matches because it
    // covers the header alone, while transactions and signature stay empty.
    ASSERT_TRUE(ReadBlockFromDisk(header, 1, 8, false));
    EXPECT_EQ(header.GetHash(), genesis.GetHash());
    EXPECT_TRUE(header.vtx.empty());
    EXPECT_TRUE(header.vchBlockSig.empty());
}

// The limit is compared with the file's size before the append, not with the size it would reach.
// A file one byte short of the limit still takes a whole record and ends up above it; records are
// not split between files.
TEST_F(BlockFileTest, AppendsRollOverOnlyOnceAFileReachesItsLimit)
{
    const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
    const uint32_t nLength = BlockSerializedSize(genesis);
    struct Case
    {
        std::vector<uint64_t> vPresized;  // sizes of blk0001.dat onwards before the append
        uint32_t nExpectedFile;
        uint64_t nExpectedRecord;  // offset of the new record in that file
    };
    // An empty list means no block file exists yet, so file 1 is started. In the last case files 1
    // and 2 are full and file 3 holds 1000 bytes, so the record starts at 1000 and the block at
    // 1008.
    const std::vector<Case> vCases{
        {{}, 1, 0},
        {{MAX_BLOCKFILE_SIZE - 1ull}, 1, MAX_BLOCKFILE_SIZE - 1ull},
        {{MAX_BLOCKFILE_SIZE}, 2, 0},
        {{MAX_BLOCKFILE_SIZE + 500ull}, 2, 0},
        // After a restart with three files, of which two are full.
        {{MAX_BLOCKFILE_SIZE, MAX_BLOCKFILE_SIZE + 10ull, 1000}, 3, 1000},
    };
    for (const Case& c : vCases) {
        RemoveBlockFiles();
        for (size_t i = 0; i < c.vPresized.size(); i++)
            PresizeFile(BlockFilePath(static_cast<uint32_t>(i + 1)), c.vPresized[i]);
        // Deleting the files is not enough between cases: the current file number is also kept in
        // memory, and must be reset so that the append looks for its file as it would after a
        // restart.
        ResetBlockFileNumberForTests();

        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        ASSERT_TRUE(Append(genesis, nFile, nBlockPos));
        EXPECT_EQ(nFile, c.nExpectedFile);
        EXPECT_EQ(nBlockPos, c.nExpectedRecord + 8);
        EXPECT_EQ(CurrentBlockFile(), c.nExpectedFile);
        const boost::filesystem::path path = BlockFilePath(nFile);
        EXPECT_EQ(boost::filesystem::file_size(path), c.nExpectedRecord + 8 + nLength);
        // The length is stored low byte first, so 300 (0x012c) becomes 2c 01 00 00. The two high
        // bytes are expected to be zero, which holds only while the genesis block is smaller than
        // 65536 bytes.
        const std::string strPrefix = FileBytes(path, c.nExpectedRecord, 8);
        EXPECT_EQ(EncodeHex(strPrefix.begin(), strPrefix.end()),
                  "2fca4e3e" + EncodeHex(std::vector<unsigned char>{
                                   static_cast<unsigned char>(nLength),
                                   static_cast<unsigned char>(nLength >> 8), 0, 0}));
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, nFile, nBlockPos));
        EXPECT_EQ(block.GetHash(), genesis.GetHash());
    }
    RemoveBlockFiles();
    EXPECT_FALSE(boost::filesystem::exists(BlockFilePath(1)));
}

TEST_F(BlockFileTest, RecordsFollowEachOtherAndHoldTheirBlocks)
{
    const std::vector<CBlock> vBlocks = BuildChain(6);
    const boost::filesystem::path path = DataDir() / "blk0001.dat";
    std::vector<std::string> vExpected;
    // Offsets are summed from zero, so vBlocks must list the blocks in the order they were stored,
    // starting with the first record of the file.
    uint32_t nOffset = 0;
    LOCK(cs_main);
    for (const CBlock& block : vBlocks) {
        const CBlockIndexEntry* pentry = mapBlockIndex.at(block.GetHash());
        EXPECT_EQ(pentry->nFile, 1u);
        EXPECT_EQ(pentry->nBlockPos, nOffset + 8);
        vExpected.push_back(Record(nOffset, BlockSerializedSize(block), block.GetHash()));
        // Blocks of 200 and 300 bytes would have records at 0 and 208, positions 8 and 216, and a
        // file size of 516. After the loop nOffset is the expected file size, so padding or
        // trailing bytes would fail the test.
        nOffset += 8 + BlockSerializedSize(block);

        CBlock read;
        ASSERT_TRUE(ReadBlockFromDisk(read, pentry));
        EXPECT_EQ(read.GetHash(), block.GetHash());
        EXPECT_EQ(read.vtx, block.vtx);

        // Without transactions no file is touched: the header comes from the entry.
        CBlock header;
        ASSERT_TRUE(ReadBlockFromDisk(header, pentry, false));
        EXPECT_EQ(header.GetHash(), block.GetHash());
        EXPECT_EQ(header.hashPrevBlock, block.hashPrevBlock);
        EXPECT_TRUE(header.vtx.empty());
    }
    EXPECT_EQ(RecordsOf(path), vExpected);
    EXPECT_EQ(boost::filesystem::file_size(path), nOffset);
}

TEST_F(BlockFileTest, FailedReadsReportAndReturnFalse)
{
    const std::vector<CBlock> vBlocks = BuildChain(2);
    CBlock unsolved;
    {
        LOCK(cs_main);
        unsolved = MakeBlock(pentryBest, pentryBest->nTime + 64);
    }
    // Make the nonce miss the target for sure.
    uint256 bnTarget;
    bnTarget.DecodeCompact(unsolved.nBits);
    // A hash at or below the target meets it, so the loop stops at the first nonce whose hash lies
    // above. It does not run at all if the block already misses.
    while (unsolved.GetHash() <= bnTarget)
        unsolved.nNonce++;
    uint32_t nFile = 0;
    uint32_t nBadPos = 0;
    // Append does not test the work, which is how a block with a bad nonce gets into the file. The
    // file size is taken afterwards, so that nFileSize + 100 really lies past the end.
    ASSERT_TRUE(Append(unsolved, nFile, nBadPos));
    const uint32_t nFileSize =
        static_cast<uint32_t>(boost::filesystem::file_size(BlockFilePath(1)));

    struct Case
    {
        const char* pszName;
        uint32_t nFile;
        uint32_t nBlockPos;
        bool fReadTransactions;
        bool fExpected;
        const char* pszLog;
    };
    // All failures return the same false, so the log text tells the causes apart. Starting at
    // nBadPos - 4 takes the length field as the version and shifts every later field by four
    // bytes; which check then fails depends on the data, so only the common prefix is expected.
    const std::vector<Case> vCases{
        {"file number 0", 0, 8, true, false, "CBlock::ReadFromDisk() : OpenBlockFile failed"},
        {"null file number", 0xffffffff, 8, true, false,
         "CBlock::ReadFromDisk() : OpenBlockFile failed"},
        {"missing file", 7, 8, true, false, "CBlock::ReadFromDisk() : OpenBlockFile failed"},
        {"past the end", 1, nFileSize + 100, true, false,
         "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)() : deserialize or I/O "
         "error"},
        {"inside a record", 1, nBadPos - 4, true, false, "CBlock::ReadFromDisk() : "},
        {"work not met", 1, nBadPos, true, false,
         "CBlock::ReadFromDisk() : errors in block header"},
        {"header only skips the work test", 1, nBadPos, false, true, nullptr},
    };
    for (const Case& c : vCases) {
        // Each case starts with a fresh log, otherwise a message left by an earlier case could
        // satisfy the search.
        boost::filesystem::remove(DataDir() / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        CBlock block;
        // A version no stored block here has. In the case that succeeds, the hash comparison would
        // fail if the read left this value in place.
        block.nVersion = 99;
        EXPECT_EQ(ReadBlockFromDisk(block, c.nFile, c.nBlockPos, c.fReadTransactions), c.fExpected)
            << c.pszName;
        if (!c.fExpected) {
            WriteToDebugLog("end\n");
            const std::string strLog = ReadFile(DataDir() / "debug.log");
            EXPECT_NE(strLog.find(std::string("ERROR: ")), std::string::npos) << c.pszName;
            EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << c.pszName << ": " << strLog;
        } else {
            EXPECT_EQ(block.GetHash(), unsolved.GetHash());
        }
    }

    // A stored block that no longer hashes to its entry is not returned as good.
    LOCK(cs_main);
    // Works on a copy, so the entry in mapBlockIndex stays intact. The copy keeps the tip's hash
    // but points to the record of another block, which reads well and fails only the hash
    // comparison.
    CBlockIndexEntry entry = *pentryBest;
    entry.nBlockPos = mapBlockIndex.at(vBlocks[1].GetHash())->nBlockPos;
    CBlock block;
    EXPECT_FALSE(ReadBlockFromDisk(block, &entry));
}

TEST_F(BlockFileTest, TransactionsReadByPositionIdAndOutput)
{
    BuildChain(3);
    LOCK(cs_main);
    std::vector<std::pair<CTransaction, CDiskTxPos>> vTxs;
    std::vector<uint256> vBlockHashes;
    {
        // The inner scope closes the writable database before the loop below opens it again for
        // reading.
        CTxDB txdb("r+");
        // Walks from the tip back to the first block, so vTxs and vBlockHashes run from newest to
        // oldest and share their indexes.
        for (const CBlockIndexEntry* pentry = pentryBest; pentry; pentry = pentry->pprev) {
            CBlock block;
            ASSERT_TRUE(ReadBlockFromDisk(block, pentry));
            // The first transaction follows the 80-byte header and the transaction count. For a
            // block at position 8 with one transaction the count takes one byte, so nTxPos is 8 +
            // 80 + 1 = 89.
            const CDiskTxPos pos(pentry->nFile, pentry->nBlockPos,
                                 pentry->nBlockPos + 80 + GetSizeOfCompactSize(block.vtx.size()));
            ASSERT_TRUE(txdb.AddTxIndex(block.vtx[0], pos));
            vTxs.emplace_back(block.vtx[0], pos);
            vBlockHashes.push_back(pentry->GetBlockHash());
        }
    }
    for (size_t i = 0; i < vTxs.size(); i++) {
        const auto& [tx, pos] = vTxs[i];
        CTransaction read;
        ASSERT_TRUE(ReadTxFromDisk(read, pos));
        EXPECT_EQ(read, tx);

        // With the header of its block, as the index entry of that block has it.
        CBlock header;
        header.nVersion = 99;
        bool fHeader = false;
        ASSERT_TRUE(ReadTxWithBlockHeader(read, pos, header, fHeader));
        EXPECT_EQ(read, tx);
        EXPECT_TRUE(fHeader);
        EXPECT_EQ(header.GetHash(), vBlockHashes[i]);
        EXPECT_TRUE(header.vtx.empty());

        FILE* file = nullptr;
        // When a file pointer is passed, the file is handed back open and positioned at the start
        // of the transaction, not behind it. The caller then has to close it.
        ASSERT_TRUE(ReadTxFromDisk(read, pos, &file));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::ftell(file), static_cast<long>(pos.nTxPos));
        std::fclose(file);

        CTxDB txdb("r");
        CTxIndexRecord txindex;
        ASSERT_TRUE(ReadTxFromDisk(read, txdb, tx.GetHash(), txindex));
        EXPECT_EQ(read, tx);
        EXPECT_EQ(txindex.pos, pos);
        // A new index entry has one null position per output, meaning that none of them is spent
        // yet.
        EXPECT_EQ(txindex.vSpent, std::vector<CDiskTxPos>(tx.vout.size()));

        ASSERT_TRUE(ReadTxFromDisk(read, COutPoint(tx.GetHash(), 0)));
        EXPECT_EQ(read, tx);
        // LoadTxByHash uses only the hash of the outpoint: index 5 is beyond the outputs of this
        // transaction, yet it loads. The range check belongs to the ReadTxFromDisk overloads that
        // take an outpoint.
        ASSERT_TRUE(txdb.LoadTxByHash(COutPoint(tx.GetHash(), 5), read, &txindex));
        EXPECT_EQ(read, tx);

        // An output index equal to the output count leaves an empty transaction behind.
        EXPECT_FALSE(ReadTxFromDisk(read, txdb, COutPoint(tx.GetHash(), 1)));
        EXPECT_TRUE(read.IsEmpty());
        EXPECT_FALSE(ReadTxFromDisk(read, COutPoint(uint256(12345), 0)));
        EXPECT_TRUE(read.IsEmpty());
    }
    CTransaction read;
    EXPECT_FALSE(ReadTxFromDisk(read, CDiskTxPos(9, 8, 90)));
    EXPECT_FALSE(ReadTxFromDisk(read, CDiskTxPos(1, 8, 1u << 30)));

    // Each failure logs the one reason of the read that failed: a header that does not read
    // is reported only when the transaction did.
    const CDiskTxPos posFirst = vTxs.back().second;
    const std::string strTxError =
        "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE**)() : deserialize or I/O error";
    const std::string strHeaderError =
        "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)() : deserialize or I/O error";
    struct Case
    {
        const char* pszName;
        CDiskTxPos pos;
        bool fRead;
        bool fHeader;
        std::string strLog;
        std::string strNotLogged;
    };
    // The return value speaks for the transaction alone and fHeader for the header. With a good
    // nTxPos and a bad nBlockPos the call therefore returns true with fHeader false. When both are
    // bad, only the transaction's error is expected.
    const Case cases[] = {
        {"no such file", CDiskTxPos(9, 8, 90), false, false,
         "CTransaction::ReadFromDisk() : OpenBlockFile failed", strHeaderError},
        {"transaction past the end", CDiskTxPos(1, 8, 1u << 30), false, false, strTxError,
         strHeaderError},
        {"block past the end", CDiskTxPos(posFirst.nFile, 1u << 30, posFirst.nTxPos), true, false,
         strHeaderError, strTxError},
        {"both past the end", CDiskTxPos(1, 1u << 30, 1u << 30), false, false, strTxError,
         strHeaderError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        WriteToDebugLog("start\n");
        // The log file is not deleted here, so its size is noted and only text written after this
        // point is searched.
        const size_t nStart = ReadFile(DataDir() / "debug.log").size();
        CBlock header;
        header.nVersion = 99;
        // Starts as true, the opposite of the earlier check, so the call has to clear it itself.
        bool fHeader = true;
        EXPECT_EQ(ReadTxWithBlockHeader(read, c.pos, header, fHeader), c.fRead);
        EXPECT_EQ(fHeader, c.fHeader);
        // If the transaction fails, the header must equal a default block, which shows that the
        // version 99 set above was cleared.
        if (c.fRead)
            EXPECT_EQ(read, vTxs.back().first);
        else
            EXPECT_EQ(header.GetHash(), CBlock().GetHash());
        WriteToDebugLog("end\n");
        const std::string strLog = ReadFile(DataDir() / "debug.log").substr(nStart);
        EXPECT_NE(strLog.find("ERROR: " + c.strLog + "\n"), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find(c.strNotLogged), std::string::npos) << strLog;
        // The first and last match being at the same place means that exactly one error was
        // logged.
        EXPECT_EQ(strLog.find("ERROR: "), strLog.rfind("ERROR: ")) << strLog;
    }
}

TEST(DiskTxPosTest, TextAndByteForm)
{
    EXPECT_EQ(CDiskTxPos().ToString(), "null");
    EXPECT_TRUE(CDiskTxPos().IsNull());
    EXPECT_EQ(CDiskTxPos(1, 8, 90).ToString(), "(nFile=1, nBlockPos=8, nTxPos=90)");
    CDataStream ss(SerTypeDisk, CLIENT_VERSION);
    ss << CDiskTxPos(1, 8, 90) << CDiskTxPos();
    // Each position is three 32-bit numbers, low byte first: 1, 8 and 90 (0x5a). The null position
    // is marked by file number 0xffffffff, with zeros for the other two.
    EXPECT_EQ(EncodeHex(ss.begin(), ss.end()), "01000000080000005a000000ffffffff0000000000000000");
}

TEST_F(BlockFileTest, ByteVectorsOnBlockFileStreams)
{
    const boost::filesystem::path path = DataDir() / "vector.bin";
    // The sizes sit around the steps of the length prefix: 252 is the last with one byte, 253 the
    // first with three, and 70000 needs five. The files are then 253, 256 and 70005 bytes long.
    for (const size_t nLength : {size_t(0), size_t(1), size_t(252), size_t(253), size_t(70000)}) {
        std::vector<unsigned char> vch(nLength);
        for (size_t i = 0; i < nLength; i++)
            vch[i] = static_cast<unsigned char>(i * 7);
        {
            // The block closes the output file, which flushes it, before it is opened again for
            // reading.
            CAutoFile out(std::fopen(path.string().c_str(), "wb"), SerTypeDisk, CLIENT_VERSION);
            WriteByteVectorToFile(out, vch);
        }
        CAutoFile in(std::fopen(path.string().c_str(), "rb"), SerTypeDisk, CLIENT_VERSION);
        // Starts with content so that the read has to replace it; for length 0, leftovers would
        // otherwise go unnoticed.
        std::vector<unsigned char> vchRead{1, 2, 3};
        ReadByteVectorFromFile(in, vchRead);
        EXPECT_EQ(vchRead, vch) << nLength;
        EXPECT_EQ(boost::filesystem::file_size(path), GetSizeOfCompactSize(nLength) + nLength);
    }
    // A length the file does not back fails at its end.
    {
        CAutoFile out(std::fopen(path.string().c_str(), "wb"), SerTypeDisk, CLIENT_VERSION);
        // The prefix announces 20000000 bytes but only three follow.
        WriteCompactSize(out, 20000000);
        out.write("abc", 3);
    }
    CAutoFile in(std::fopen(path.string().c_str(), "rb"), SerTypeDisk, CLIENT_VERSION);
    std::vector<unsigned char> vchRead;
    EXPECT_THROW(ReadByteVectorFromFile(in, vchRead), std::ios_base::failure);
    // The vector must not be sized to the announced length up front. Keeping it to 5000000 bytes
    // at the point of failure limits the memory a damaged length can claim.
    EXPECT_LE(vchRead.size(), 5000000u);
}

TEST_F(BlockFileTest, AFailingDiskFailsTheAppend)
{
    const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
    // With no tip yet the append is synced (height 0 is a multiple of 500), so a failing sync
    // counts as well.
    for (const FileFault fault : {FileFault::WRITE_ERROR, FileFault::DISK_FULL,
                                  FileFault::SHORT_WRITE, FileFault::SYNC_ERROR}) {
        RemoveBlockFiles();
        CFaultyFileEnv env;
        // Scope and environment live for one pass of the loop. The scope is destroyed first, so
        // the environment is no longer in use when it goes away, and the append after the loop
        // runs without a fault.
        CScopedFileEnv scope(env);
        env.Arm(fault, "blk0001.dat");
        uint32_t nFile = 0;
        uint32_t nBlockPos = 0;
        bool fOk = true;
        // A failure may come back as false or as a stream exception, depending on where the fault
        // strikes; both count as a failed append.
        try {
            fOk = Append(genesis, nFile, nBlockPos);
        } catch (const std::ios_base::failure&) {
            fOk = false;
        }
        EXPECT_FALSE(fOk) << static_cast<int>(fault);
        // Proves that the fault was really met, so that an append failing for some other reason
        // does not pass.
        EXPECT_GT(env.Hits(), 0) << static_cast<int>(fault);
    }
    // Without the fault the same append succeeds.
    RemoveBlockFiles();
    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    EXPECT_TRUE(Append(genesis, nFile, nBlockPos));
    EXPECT_EQ(nBlockPos, 8u);
}

TEST_F(BlockFileTest, DamagedRecordLengthDoesNotChangeWhatIsRead)
{
    const std::vector<CBlock> vBlocks = BuildChain(2);
    // This is the tip, whose record is the last in the file, so a length that is too large points
    // past the end of the file.
    const CBlock& block = vBlocks.back();
    uint32_t nBlockPos = 0;
    {
        LOCK(cs_main);
        nBlockPos = pentryBest->nBlockPos;
    }
    const uint32_t nLength = BlockSerializedSize(block);
    const boost::filesystem::path path = BlockFilePath(1);
    // The length field is read only to size one read; the block itself decides what is read.
    for (const uint32_t nDamaged : {nLength, 0u, 79u, 80u, nLength - 1, nLength + 1,
                                    nLength + 100000, 0x02000000u, 0xffffffffu}) {
        {
            // Opening for both input and output keeps the existing content; output alone would
            // empty the file.
            std::fstream file(path.string(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(nBlockPos - 4);
            // The four bytes go low byte first into the length field just before the block, so 80
            // is written as 50 00 00 00. Each pass overwrites the value of the one before.
            const char bytes[4] = {static_cast<char>(nDamaged), static_cast<char>(nDamaged >> 8),
                                   static_cast<char>(nDamaged >> 16),
                                   static_cast<char>(nDamaged >> 24)};
            file.write(bytes, 4);
        }
        CBlock read;
        ASSERT_TRUE(ReadBlockFromDisk(read, 1, nBlockPos)) << nDamaged;
        EXPECT_EQ(read.GetHash(), block.GetHash()) << nDamaged;
        EXPECT_EQ(read.vtx, block.vtx) << nDamaged;
        EXPECT_EQ(read.vchBlockSig, block.vchBlockSig) << nDamaged;
    }
}
