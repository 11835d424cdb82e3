// The index database: its folder read by an independent LevelDB reader, batches that reads see,
// the version rule, the cache option and the sharing of one database between handles.
#include "chain/txdb.h"
#include "chain/blockfile.h"
#include "chainstore_fixture.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at newlines and drops them. A final newline adds no empty last element, so the last
// element is the last printed record, and empty input gives an empty vector.
std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> vLines;
    std::istringstream in(str);
    for (std::string strLine; std::getline(in, strLine);)
        vLines.push_back(strLine);
    return vLines;
}

// A zero uint256 as the dump prints it: 32 bytes, two hex digits each.
const std::string strZero(64, '0');

// Bytes written as they are, without a length.
struct RawBytes
{
    // An ordinary vector would be stored with its size in front. These bytes become the whole
    // database value, so a test can store one that is shorter than the type later read from it.
    std::vector<unsigned char> vch;
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(vch.data()), vch.size());
    }
};

}  // namespace

class TxDbTest : public ChainStoreTest
{
protected:
    // Closes the index first because LevelDB lets one process at a time hold a folder, and the
    // Python reader opens it from another. Gives one line per record, in key order.
    std::vector<std::string> DumpIndex()
    {
        CloseIndex();
        return Lines(RunPython(ReferencePath() + " leveldb " + (DataDir() / "txleveldb").string()));
    }
};

TEST_F(TxDbTest, FolderHoldsVersionAndGenesisRecordsInTheirKeyLayout)
{
    {
        // Opening with "c" in the mode on a folder without a version stores the current one. That
        // is where the version line of the dump comes from, as the test never writes it.
        CTxDB txdb("cr+");
        EXPECT_FALSE(txdb.IsReadOnly());
    }
    const std::vector<CBlock> vBlocks = BuildChain(0);
    const CBlock& genesis = vBlocks[0];
    const CTransaction& coinbase = genesis.vtx[0];
    {
        CTxDB txdb("r+");
        // 8 + 81 = 89 becomes the third number of the position in the dump, "1,8,89". The entry
        // also gets one spent slot for each output, and an unspent slot prints as 4294967295,0,0.
        ASSERT_TRUE(txdb.AddTxIndex(coinbase, CDiskTxPos(1, 8, 8 + 81)));
        ASSERT_TRUE(txdb.WriteBestInvalidTrust(uint256(0x1234)));
    }
    const std::string strHash = genesis.GetHash().ToString();
    // Compares the built block with the known constant first, so a wrong genesis block fails here
    // and not as a confusing difference in the dump.
    ASSERT_EQ(strHash, uint256(EXPECTED_GENESIS_HASH).ToString());
    // The genesis hash ends in an odd byte: its entropy bit is set, and it made the first
    // modifier (0).
    const std::vector<std::string> vExpected{
        "tx " + coinbase.GetHash().ToString() + " pos 1,8,89 spent 4294967295,0,0",
        "version 70510 keylen 8",
        "blockindex " + strHash + " ver 2010500 next " + strZero +
            " pos 1,8 height 0 minted 0 supply 0 flags 6 mod 0000000000000000 mod2 " + strZero +
            " stake - proof " + strHash + " header 1 " + strZero + " " +
            genesis.hashMerkleRoot.ToString() + " 1497792488 1e00ffff 100 hash " + strHash +
            " computed " + strHash + " end 1",
        "hashBestChain " + strHash,
        "bnBestInvalidTrust " + uint256(0x1234).ToString(),
    };
    // The order is part of the check. Keys start with the length byte of their name and LevelDB
    // sorts by bytes, so the names come by length: tx (2), version (7), blockindex (10),
    // hashBestChain (13), bnBestInvalidTrust (18). The same byte explains keylen 8 for the seven
    // letters of "version".
    EXPECT_EQ(DumpIndex(), vExpected);
}

// The cases share one handle and build on each other, so their order matters. "stored" starts at
// 1, becomes 8 in the third case and 9 in the fourth, and the aborted 100 of the last case must
// leave that 9 in place.
TEST_F(TxDbTest, BatchChangesAreSeenBeforeTheCommitAndOnlyAfterIt)
{
    CTxDB txdb("cr+");
    ASSERT_TRUE(txdb.Write(std::string("stored"), int32_t(1)));
    ASSERT_TRUE(txdb.Write(std::string("doomed"), int32_t(2)));

    struct Step
    {
        const char* pszKey;
        std::optional<int32_t> value;  // put, or erase when absent
    };
    struct Case
    {
        const char* pszName;
        std::vector<Step> vSteps;
        // True ends the batch with TxnCommit, false with TxnAbort.
        bool fCommit;
        // What a read of each key gives inside the batch and after it.
        std::vector<std::pair<const char*, std::optional<int32_t>>> vInside;
        std::vector<std::pair<const char*, std::optional<int32_t>>> vAfter;
    };
    const std::vector<Case> vCases{
        {"a put is read before the commit",
         {{"fresh", 5}},
         true,
         {{"fresh", 5}, {"stored", 1}},
         {{"fresh", 5}, {"stored", 1}}},
        {"a delete hides a stored key",
         {{"doomed", std::nullopt}},
         true,
         {{"doomed", std::nullopt}, {"stored", 1}},
         {{"doomed", std::nullopt}}},
        {"the last put of a key wins",
         {{"stored", 7}, {"stored", 8}},
         true,
         {{"stored", 8}},
         {{"stored", 8}}},
        {"a put after a delete revives the key",
         {{"stored", std::nullopt}, {"stored", 9}},
         true,
         {{"stored", 9}},
         {{"stored", 9}}},
        {"an abort drops everything",
         {{"stored", 100}, {"other", 3}},
         false,
         {{"stored", 100}, {"other", 3}},
         {{"stored", 9}, {"other", std::nullopt}}},
    };
    for (const Case& c : vCases) {
        // From here until the commit or abort, writes and erases through txdb collect in its
        // batch, and its reads must look there before the database.
        txdb.TxnBegin();
        for (const Step& step : c.vSteps) {
            if (step.value) {
                ASSERT_TRUE(txdb.Write(std::string(step.pszKey), *step.value));
            } else {
                ASSERT_TRUE(txdb.Erase(std::string(step.pszKey)));
            }
        }
        for (const auto& [pszKey, expected] : c.vInside) {
            // The value is compared only when one is expected; for a hidden or missing key the
            // result of Read is what counts.
            int32_t n = -1;
            EXPECT_EQ(txdb.Read(std::string(pszKey), n), expected.has_value())
                << c.pszName << " " << pszKey;
            // Exists has to consult the batch just as Read does, or a key erased in it would still
            // be reported.
            EXPECT_EQ(txdb.Exists(std::string(pszKey)), expected.has_value()) << c.pszName;
            if (expected) {
                EXPECT_EQ(n, *expected) << c.pszName << " " << pszKey;
            }
        }
        if (c.fCommit) {
            EXPECT_TRUE(txdb.TxnCommit());
        } else {
            EXPECT_TRUE(txdb.TxnAbort());
        }
        // A second handle has no part in the batch of txdb, so it shows what really reached the
        // shared database.
        CTxDB other("r");
        for (const auto& [pszKey, expected] : c.vAfter) {
            int32_t n = -1;
            EXPECT_EQ(other.Read(std::string(pszKey), n), expected.has_value())
                << c.pszName << " " << pszKey;
            if (expected) {
                EXPECT_EQ(n, *expected) << c.pszName << " " << pszKey;
            }
        }
    }

    // A handle dropped with its batch active discards it.
    {
        // The inner scope ends without a commit or abort, which leaves the batch to the
        // destructor. The outer handle keeps the database open throughout, so the later lookup
        // asks the same database.
        CTxDB dropped("r+");
        dropped.TxnBegin();
        ASSERT_TRUE(dropped.Write(std::string("never"), int32_t(1)));
    }
    EXPECT_FALSE(txdb.Exists(std::string("never")));
}

TEST_F(TxDbTest, RecordsReadBackAndBadValuesReadAsAbsent)
{
    CTxDB txdb("cr+");
    const uint256 txid(0xabcdef);
    CTxIndexRecord record(CDiskTxPos(3, 1000, 1100), 3);
    // One used slot between two null ones shows that each slot keeps its own place when the record
    // is stored and read.
    record.vSpent[1] = CDiskTxPos(4, 8, 200);
    ASSERT_TRUE(txdb.UpdateTxIndex(txid, record));
    // Starts with another position and seven slots, so anything the read failed to replace would
    // break the comparison.
    CTxIndexRecord read(CDiskTxPos(9, 9, 9), 7);
    ASSERT_TRUE(txdb.ReadTxIndex(txid, read));
    EXPECT_EQ(read, record);
    EXPECT_TRUE(txdb.ContainsTx(txid));
    // A failed read leaves the reset record.
    EXPECT_FALSE(txdb.ReadTxIndex(uint256(1), read));
    EXPECT_TRUE(read.IsNull());
    EXPECT_TRUE(read.vSpent.empty());

    uint256 hash;
    // Creating the database stores a version but no best chain, so the first read must fail.
    EXPECT_FALSE(txdb.ReadHashBestChain(hash));
    ASSERT_TRUE(txdb.WriteHashBestChain(uint256(77)));
    ASSERT_TRUE(txdb.ReadHashBestChain(hash));
    EXPECT_EQ(hash, uint256(77));

    const uint160 id(std::vector<unsigned char>(20, 0x42));
    const std::vector<uint256> vTxs{uint256(1), uint256(2)};
    ASSERT_TRUE(txdb.WriteAddrIndex(id, vTxs));
    std::vector<uint256> vRead;
    ASSERT_TRUE(txdb.ReadAddrIndex(id, vRead));
    EXPECT_EQ(vRead, vTxs);

    // A value too short for its type reads as absent.
    ASSERT_TRUE(txdb.Write(std::make_pair(std::string("tx"), uint256(5)), int32_t(1)));
    // ContainsTx asks only whether the key exists, while ReadTxIndex must also decode the value.
    // Four bytes are too few for a position and its spent slots, so the two answers differ for the
    // same key.
    EXPECT_TRUE(txdb.ContainsTx(uint256(5)));
    EXPECT_FALSE(txdb.ReadTxIndex(uint256(5), read));

    // Erasing a key that is not there succeeds.
    EXPECT_TRUE(txdb.Erase(std::string("missing")));
    CTransaction tx;
    // The number of outputs sets the number of spent slots, hence the 2 in the record expected
    // below.
    tx.vout.resize(2);
    ASSERT_TRUE(txdb.AddTxIndex(tx, CDiskTxPos(1, 2, 3)));
    ASSERT_TRUE(txdb.ReadTxIndex(tx.GetHash(), read));
    EXPECT_EQ(read, CTxIndexRecord(CDiskTxPos(1, 2, 3), 2));
    ASSERT_TRUE(txdb.EraseTxIndex(tx));
    EXPECT_FALSE(txdb.ContainsTx(tx.GetHash()));
}

// Each case prepares a folder with a chosen version record, opens it once in the given mode, and
// then checks the log, the block files and the surviving records.
TEST_F(TxDbTest, VersionDecidesWhetherTheIndexIsKept)
{
    struct Case
    {
        const char* pszName;
        // Without a value no version record is written at all, which is a different case from one
        // that cannot be decoded.
        std::optional<std::vector<unsigned char>> storedVersion;  // raw value of "version"
        const char* pszMode;
        bool fThrows;
        bool fWiped;
        // Without a value, ReadVersion must still fail after the open.
        std::optional<int32_t> versionAfter;
    };
    // Lays a number out as a stored int32_t, lowest byte first: 70509 is 0x0001136D and gives 6D
    // 13 01 00.
    auto le = [](int32_t n) {
        return std::vector<unsigned char>{
            static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    };
    // The limit is 70510. One below it wipes the index and stores 70510, even when the mode is
    // "r"; a newer version is kept unchanged. A missing version wipes nothing, and only a creating
    // open fills it in.
    const std::vector<Case> vCases{
        {"no version, plain open", std::nullopt, "r+", false, false, std::nullopt},
        {"no version, read-only open", std::nullopt, "r", false, false, std::nullopt},
        {"no version, creating open", std::nullopt, "cr+", false, false, 70510},
        {"older version", le(70509), "r", false, true, 70510},
        {"current version", le(70510), "r", false, false, 70510},
        {"newer version", le(70511), "cr+", false, false, 70511},
        {"unreadable version", std::vector<unsigned char>{0x01}, "r", true, false, std::nullopt},
    };
    for (const Case& c : vCases) {
        // A folder holding one record besides the version, and three block files with a gap.
        boost::filesystem::remove_all(DataDir() / "txleveldb");
        {
            // Opened with "r+" because "cr+" would store a version by itself and spoil the cases
            // that need none.
            CTxDB txdb("r+");
            ASSERT_TRUE(txdb.WriteHashBestChain(uint256(99)));
            if (c.storedVersion) {
                ASSERT_TRUE(txdb.Write(std::string("version"), RawBytes{*c.storedVersion}));
            }
            // The version is checked only by the handle that opens the database, so this one has
            // to be closed before the open under test.
            txdb.Close();
        }
        // Empty files are enough, since only their existence is checked. Number 3 is left out to
        // make the gap.
        for (uint32_t nFile : {1u, 2u, 4u}) {
            std::FILE* file = std::fopen(BlockFilePath(nFile).string().c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }

        // Each case starts with a fresh log; otherwise the removal message of an earlier case
        // would be found again by the search below.
        boost::filesystem::remove(DataDir() / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        if (c.fThrows) {
            try {
                CTxDB txdb(c.pszMode);
                ADD_FAILURE() << c.pszName << ": opened";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("version cannot be read"), std::string::npos)
                    << c.pszName;
            }
        } else {
            CTxDB txdb(c.pszMode);
            txdb.Close();
        }

        // Gives the log at least one line, so there is something to read when the open logged
        // nothing.
        WriteToDebugLog("end\n");
        const std::string strLog = ReadFile(DataDir() / "debug.log");
        EXPECT_EQ(strLog.find("removing old database") != std::string::npos, c.fWiped)
            << c.pszName << "\n"
            << strLog;
        // A wipe takes the block files along with the index, because the positions in the index
        // point into them.
        EXPECT_EQ(boost::filesystem::exists(BlockFilePath(1)), !c.fWiped) << c.pszName;
        EXPECT_EQ(boost::filesystem::exists(BlockFilePath(2)), !c.fWiped) << c.pszName;
        // The wipe stops at the first missing number.
        EXPECT_TRUE(boost::filesystem::exists(BlockFilePath(4))) << c.pszName;
        // A wiped index is created again at once, so the folder exists in every case.
        EXPECT_TRUE(boost::filesystem::exists(DataDir() / "txleveldb")) << c.pszName;
        // This database would throw again in the open below, so it is removed and the record
        // checks are skipped.
        if (c.fThrows) {
            boost::filesystem::remove_all(DataDir() / "txleveldb");
            continue;
        }

        CTxDB txdb("r");
        int32_t nVersion = -1;
        EXPECT_EQ(txdb.ReadVersion(nVersion), c.versionAfter.has_value()) << c.pszName;
        // A failed ReadVersion sets its output to 0 and does not leave the -1 from above.
        EXPECT_EQ(nVersion, c.versionAfter.value_or(0)) << c.pszName;
        uint256 hash;
        // The best chain record stands for the old contents: it survives unless the index was
        // wiped.
        EXPECT_EQ(txdb.ReadHashBestChain(hash), !c.fWiped) << c.pszName;
        // Closed here so that the next round can delete the folder and begin with a first open
        // again.
        txdb.Close();
        RemoveBlockFiles();
        boost::filesystem::remove(BlockFilePath(4));
    }
}

TEST_F(TxDbTest, OnlyTheFirstHandleChecksTheVersion)
{
    CTxDB first("r+");
    // A first open would wipe the index on finding this version, so the second handle would expose
    // a repeated check.
    ASSERT_TRUE(first.WriteVersion(70509));
    // The database is already open: no second check, nothing wiped.
    {
        CTxDB second("cr+");
        // 0 means that this handle read no version when it was opened.
        EXPECT_EQ(second.GetOpenedVersion(), 0);
        int32_t nVersion = 0;
        ASSERT_TRUE(second.ReadVersion(nVersion));
        // The creating mode did not replace the version with 70510 either.
        EXPECT_EQ(nVersion, 70509);
    }
}

TEST_F(TxDbTest, CloseKeepsTheDatabaseWhileOtherHandlesLive)
{
    CTxDB first("cr+");
    ASSERT_TRUE(first.WriteHashBestChain(uint256(5)));
    CTxDB second("r");
    // Gives up only this handle's share of the database; the second handle must go on reading.
    first.Close();
    uint256 hash;
    ASSERT_TRUE(second.ReadHashBestChain(hash));
    EXPECT_EQ(hash, uint256(5));
    second.Close();
    // Released: LevelDB's lock is free for another reader.
    const std::vector<std::string> vLines =
        Lines(RunPython(ReferencePath() + " leveldb " + (DataDir() / "txleveldb").string()));
    // The best chain key sorts after the version record that "cr+" stored, because its name is
    // longer, so it is the last line.
    EXPECT_EQ(vLines.back(), "hashBestChain " + uint256(5).ToString());
}

TEST_F(TxDbTest, CacheOptionIsComputedWideAndClamped)
{
    struct Case
    {
        const char* pszValue;
        int64_t nExpectedBytes;
    };
    // The option counts in units of 2^20 bytes. 2048 gives 2^31, one more than a signed 32-bit
    // number holds, and 4096 gives 2^32, which 32 bits would turn into 0. Zero and negative values
    // rise to the minimum, 1000000 falls to the maximum, and 4 is within the limits and passes
    // unchanged.
    const std::vector<Case> vCases{
        {nullptr, 100ll << 20},
        {"-dbcache=2048", 2048ll << 20},
        {"-dbcache=4096", 4096ll << 20},
        {"-dbcache=16384", 16384ll << 20},
        {"-dbcache=1000000", MAX_DB_CACHE_MB << 20},
        {"-dbcache=0", MIN_DB_CACHE_MB << 20},
        {"-dbcache=-5", MIN_DB_CACHE_MB << 20},
        {"-dbcache=4", 4ll << 20},
    };
    for (const Case& c : vCases) {
        Parse(c.pszValue ? std::vector<std::string>{c.pszValue} : std::vector<std::string>{});
        EXPECT_EQ(DbCacheBytesFromOption(), c.nExpectedBytes) << (c.pszValue ? c.pszValue : "");
    }
    // The parses in the loop gave no -datadir, so the test's own data folder is set again before
    // the fixture goes on.
    Parse({"-datadir=" + (home / "data").string()});
}

// The stored hash becomes the key only if the fast index is on, the hash is not zero and the block
// is more than a day old. Otherwise the key is the hash computed from the header.
TEST_F(TxDbTest, BlockIndexKeyUsesTheStoredHashOnlyForOldBlocksWithFastIndex)
{
    CTxDB txdb("cr+");
    const CBlock& genesis = GetCurrentParams().GetGenesisBlock();
    const uint256 hashReal = genesis.GetHash();
    // No real header hash, so it is plain from the key which of the two was used.
    const uint256 hashStored(0x5150);
    struct Case
    {
        bool fFast;
        uint32_t nTime;
        uint256 blockHash;
        bool fStoredHashUsed;
    };
    const uint32_t nNow = static_cast<uint32_t>(GetUnixTime());
    // A day is 86400 seconds. A block 86340 seconds old is still too recent and one 86460 seconds
    // old is old enough. The 60 seconds on either side keep the result stable while the clock
    // moves on during the test.
    const std::vector<Case> vCases{
        {true, genesis.nTime, hashStored, true},      {false, genesis.nTime, hashStored, false},
        {true, genesis.nTime, uint256(), false},      {true, nNow, hashStored, false},
        {true, nNow - 86400 + 60, hashStored, false}, {true, nNow - 86400 - 60, hashStored, true},
    };
    for (const Case& c : vCases) {
        // The setting is global and is read when the key is chosen, so it must be set before the
        // hash is computed and the record written.
        fFastIndex = c.fFast;
        CBlockIndexRecord record;
        // With every header field taken from the genesis block, the computed hash is the real
        // genesis hash as long as the time is left alone.
        record.nVersion = genesis.nVersion;
        record.hashMerkleRoot = genesis.hashMerkleRoot;
        record.nTime = c.nTime;
        record.nBits = genesis.nBits;
        record.nNonce = genesis.nNonce;
        record.blockHash = c.blockHash;
        const uint256 hashHeader = record.ComputeBlockHash();
        ASSERT_TRUE(txdb.WriteBlockIndex(record));
        const uint256 hashKey = c.fStoredHashUsed ? hashStored : hashHeader;
        // Writing also puts the chosen hash into the record: in the second case the 0x5150 given
        // to it is replaced by the header hash.
        EXPECT_EQ(record.blockHash, hashKey);
        CBlockIndexRecord read;
        // Reads through the raw key and not an index method, which proves where the record was
        // stored.
        ASSERT_TRUE(txdb.Read(std::make_pair(std::string("blockindex"), hashKey), read));
        EXPECT_EQ(read.blockHash, hashKey);
        EXPECT_EQ(read.nTime, c.nTime);
        if (c.nTime == genesis.nTime && !c.fStoredHashUsed) {
            EXPECT_EQ(hashKey, hashReal);
        }
        // Several cases share a key, so the record is erased; a leftover could satisfy the next
        // read even if the write had used another key.
        txdb.TxnBegin();
        ASSERT_TRUE(txdb.Erase(std::make_pair(std::string("blockindex"), hashKey)));
        ASSERT_TRUE(txdb.TxnCommit());
    }
}

TEST_F(TxDbTest, ReadOnlyHandlesNeverWrite)
{
    // LevelDB may have background threads, and a plain fork would copy only the calling one. This
    // style runs the test program again for the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTxDB txdb("r");
    EXPECT_TRUE(txdb.IsReadOnly());
    // Writing through a read-only handle ends the process instead of returning false, so it takes
    // a death test to observe it.
    EXPECT_DEATH((void)txdb.Write(std::string("x"), int32_t(1)),
                 "Write called on database in read-only mode");
    EXPECT_DEATH((void)txdb.Erase(std::string("x")), "Erase called on database in read-only mode");
    // A "w" in the mode allows writing just as a "+" does.
    EXPECT_FALSE(CTxDB("rw").IsReadOnly());
}
