#include "wallet/db.h"

#include "testonly/testresets.h"
#include "util/options.h"
#include "walletfile_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using DbTest = WalletFileTest;

// A value whose reading always fails, to stand for a record of the wrong shape.
struct Unreadable
{
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << uint8_t(1);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint64_t n;
        s >> n;
    }
};

int ReadVersionRecord(const std::string& strFile)
{
    CDB db(strFile, "r");
    int nVersion = -1;
    EXPECT_TRUE(db.ReadFileVersion(nVersion));
    return nVersion;
}

// Eight bytes that no record of these tests holds.
const std::string MARKER("\xa5stale\x5a\xc3", 8);

std::string MarkerBytes(size_t nSize)
{
    std::string str;
    while (str.size() < nSize)
        str += MARKER;
    str.resize(nSize);
    return str;
}

// Fills heap blocks of many sizes with the marker and frees them: memory handed out next holds
// it unless the one who takes it clears it.
void LeaveMarkerInFreedMemory()
{
    std::vector<char*> vBlocks;
    unsigned char nSum = 0;
    for (int i = 0; i < 3000; i++) {
        const size_t nSize = 256 + (i % 32) * 256;
        char* p = static_cast<char*>(std::malloc(nSize));
        ASSERT_NE(p, nullptr);
        const std::string strFill = MarkerBytes(nSize);
        std::memcpy(p, strFill.data(), nSize);
        nSum += static_cast<unsigned char>(p[i % nSize]);
        vBlocks.push_back(p);
    }
    // Read back, so that the fill is not optimised away.
    static volatile unsigned char nSink;
    nSink = nSum;
    (void)nSink;
    for (char* p : vBlocks)
        std::free(p);
}

}  // namespace

// A handle without a file name fails every operation and never opens the environment.
TEST_F(DbTest, HandleWithoutFileNameFailsEverythingAndLeavesEnvironmentClosed)
{
    CDB db("", "cr+");
    int n = 0;
    EXPECT_FALSE(db.Read(std::string("a"), n));
    EXPECT_FALSE(db.Write(std::string("a"), 1));
    EXPECT_FALSE(db.Erase(std::string("a")));
    EXPECT_FALSE(db.Exists(std::string("a")));
    EXPECT_EQ(db.OpenCursor(), nullptr);
    EXPECT_FALSE(db.BeginDbTxn());
    EXPECT_FALSE(dbEnvMain.IsOpen());
}

// "cr+" creates the file owner-only with the "version" record, whose bytes db5.3_dump shows;
// opening again with "cr+" keeps a version already there.
TEST_F(DbTest, CreateMarksNewFileWithVersionOnlyOnce)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.IsOpen());
    }
    EXPECT_EQ(ReadVersionRecord("wallet.dat"), 2010500);
    EXPECT_EQ(FileMode(FilePath("wallet.dat")), 0600u);
    {
        CDB db("wallet.dat", "r+");
        ASSERT_TRUE(db.WriteFileVersion(60000));
    }
    {
        CDB db("wallet.dat", "cr+");
    }
    EXPECT_EQ(ReadVersionRecord("wallet.dat"), 60000);

    // The version record of a fresh file, as the outside dump tool reads it.
    {
        CDB db("fresh.dat", "cr+");
    }
    DetachFiles();
    const auto records = DumpRecords(FilePath("fresh.dat"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, "0776657273696f6e");  // 7, "version"
    EXPECT_EQ(records[0].second, "84ad1e00");         // 2010500, little-endian
}

TEST_F(DbTest, OpeningMissingFileWithoutCreateThrows)
{
    EXPECT_THROW(CDB("missing.dat", "r+"), std::runtime_error);
    // The failed open gives its use of the file back.
    LOCK(dbEnvMain.cs_dbFiles);
    EXPECT_EQ(dbEnvMain.mapFileUseCount["missing.dat"], 0);
}

// Each operation's answer for a present and an absent key, and what the record holds after.
TEST_F(DbTest, ReadWriteEraseExistsFollowTheirRules)
{
    CDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.Write(std::string("k"), int32_t(1)));

    struct Case
    {
        const char* name;
        std::function<bool()> op;
        bool fResult;
        int nAfter;  // value of "k" afterwards, -1 when absent
    };
    const std::vector<Case> cases = {
        {"no-overwrite on a present key fails",
         [&] { return db.Write(std::string("k"), 2, false); }, false, 1},
        {"overwrite replaces", [&] { return db.Write(std::string("k"), 3, true); }, true, 3},
        {"exists on a present key", [&] { return db.Exists(std::string("k")); }, true, 3},
        {"exists on an absent key", [&] { return db.Exists(std::string("other")); }, false, 3},
        {"erase an absent key", [&] { return db.Erase(std::string("other")); }, true, 3},
        {"read an absent key",
         [&] {
             int n = 0;
             return db.Read(std::string("other"), n);
         },
         false, 3},
        {"read a value of the wrong shape",
         [&] {
             Unreadable u;
             return db.Read(std::string("k"), u);
         },
         false, 3},
        {"erase a present key", [&] { return db.Erase(std::string("k")); }, true, -1},
        {"no-overwrite on an absent key", [&] { return db.Write(std::string("k"), 4, false); },
         true, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(), c.fResult) << c.name;
        int n = -1;
        if (!db.Read(std::string("k"), n))
            n = -1;
        EXPECT_EQ(n, c.nAfter) << c.name;
    }
}

TEST_F(DbTest, WritingThroughReadOnlyHandleStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        CDB db("wallet.dat", "cr+");
    }
    EXPECT_DEATH(
        {
            CDB db("wallet.dat", "r");
            (void)db.Write(std::string("k"), 1);
        },
        "Write called on database in read-only mode");
    EXPECT_DEATH(
        {
            CDB db("wallet.dat", "r");
            (void)db.Erase(std::string("k"));
        },
        "Erase called on database in read-only mode");
}

// One transaction per handle; commit keeps, abort and close drop.
TEST_F(DbTest, TransactionsCommitAbortAndCloseAbort)
{
    {
        CDB db("wallet.dat", "cr+");
        EXPECT_FALSE(db.CommitDbTxn());
        ASSERT_TRUE(db.BeginDbTxn());
        EXPECT_FALSE(db.BeginDbTxn());
        ASSERT_TRUE(db.Write(std::string("committed"), 1));
        EXPECT_TRUE(db.CommitDbTxn());

        ASSERT_TRUE(db.BeginDbTxn());
        ASSERT_TRUE(db.Write(std::string("aborted"), 1));
        EXPECT_TRUE(db.AbortDbTxn());
        EXPECT_FALSE(db.AbortDbTxn());

        ASSERT_TRUE(db.BeginDbTxn());
        ASSERT_TRUE(db.Write(std::string("open at close"), 1));
    }
    CDB db("wallet.dat", "r");
    EXPECT_TRUE(db.Exists(std::string("committed")));
    EXPECT_FALSE(db.Exists(std::string("aborted")));
    EXPECT_FALSE(db.Exists(std::string("open at close")));
}

// The cursor walks keys in byte order and can start at the first key not below a given one.
TEST_F(DbTest, CursorWalksInKeyOrderAndSeeksToRange)
{
    CDB db("wallet.dat", "cr+");
    for (const char* psz : {"b2", "a", "b1", "c"})
        ASSERT_TRUE(db.Write(std::string(psz), std::string(psz)));

    auto walk = [&](unsigned int fFirst, const std::string& strStart) {
        std::vector<std::string> keys;
        Dbc* pcursor = db.OpenCursor();
        EXPECT_NE(pcursor, nullptr);
        unsigned int fFlags = fFirst;
        while (true) {
            CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
            CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
            if (fFlags == DB_SET_RANGE)
                ssKey << strStart;
            const int ret = db.ReadCursorRecord(pcursor, ssKey, ssValue, fFlags);
            fFlags = DB_NEXT;
            if (ret == DB_NOTFOUND)
                break;
            EXPECT_EQ(ret, 0);
            std::string key;
            ssKey >> key;
            keys.push_back(key);
        }
        pcursor->close();
        return keys;
    };
    // Shorter keys first: the length byte leads.
    EXPECT_EQ(walk(DB_NEXT, ""), (std::vector<std::string>{"a", "c", "b1", "b2", "version"}));
    EXPECT_EQ(walk(DB_SET_RANGE, "b2"), (std::vector<std::string>{"b2", "version"}));
}

// The rewrite leaves out exactly the records under the prefix, gives "version" this program's
// version, keeps the mode, and leaves nothing beside the file.
TEST_F(DbTest, RewriteDropsPrefixedRecordsAndRenewsVersion)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.WriteFileVersion(40000));
        for (int64_t i = 1; i <= 3; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), i), i));
        ASSERT_TRUE(db.Write(std::make_pair(std::string("poolx"), int64_t(9)), 9));
        ASSERT_TRUE(
            db.Write(std::make_pair(std::string("name"), std::string("a")), std::string("label")));
    }
    ASSERT_TRUE(CDB::RewriteFile("wallet.dat", "\x04pool"));

    CDB db("wallet.dat", "r");
    for (int64_t i = 1; i <= 3; i++)
        EXPECT_FALSE(db.Exists(std::make_pair(std::string("pool"), i)));
    // "poolx" serializes with another length byte, so it is not under the prefix.
    EXPECT_TRUE(db.Exists(std::make_pair(std::string("poolx"), int64_t(9))));
    std::string strLabel;
    EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), std::string("a")), strLabel));
    EXPECT_EQ(strLabel, "label");
    int nVersion = 0;
    EXPECT_TRUE(db.ReadFileVersion(nVersion));
    EXPECT_EQ(nVersion, 2010500);
    db.Close();

    EXPECT_EQ(FileMode(FilePath("wallet.dat")), 0600u);
    EXPECT_FALSE(boost::filesystem::exists(FilePath("wallet.dat.rewrite")));
    EXPECT_FALSE(boost::filesystem::exists(FilePath("wallet.dat.rewrite-old")));
    EXPECT_EQ(FindRewriteLeftover(dataDir, "wallet.dat"), "");
    DetachFiles();
    std::string out;
    EXPECT_TRUE(VerifiesClean(FilePath("wallet.dat"), out)) << out;
}

// The library's new pages start from memory that held other things; none of it reaches a file:
// the data file and its log hold the records and nothing of what the memory held before.
TEST_F(DbTest, NewPagesHoldNothingButTheirRecords)
{
    LeaveMarkerInFreedMemory();
    {
        CDB db("wallet.dat", "cr+");
        for (int i = 0; i < 2000; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), i), std::string(40, 'v')));
    }
    DetachFiles();
    const std::vector<std::string> where = WhereBytesLie(dataDir, {MARKER});
    EXPECT_TRUE(where.empty()) << ::testing::PrintToString(where);
}

// Erased records linger in the file's free space and in the log until a rewrite; after it no
// byte of them is left in any file of the data directory, whether the cache is smaller than the
// file (its buffers are reused) or the environment keeps its regions in files.
TEST_F(DbTest, RewriteLeavesNoByteOfErasedRecordsAnywhere)
{
    const std::vector<std::vector<std::string>> rows = {{}, {"-dbcache=1"}, {"-privdb=0"}};
    for (const std::vector<std::string>& vOptions : rows) {
        SCOPED_TRACE(::testing::PrintToString(vOptions));
        const boost::filesystem::path dir =
            dataDir / ("row" + std::to_string(&vOptions - &rows[0]));
        boost::filesystem::create_directories(dir);
        std::vector<std::string> vArgs{"-datadir=" + dir.string()};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        Parse(vArgs);
        ClearDataDirCache();
        {
            CDB db("wallet.dat", "cr+");
            for (int i = 0; i < 4000; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("secret"), i), MarkerBytes(300)));
            for (int i = 0; i < 100; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("keep"), i), i));
            for (int i = 0; i < 4000; i++)
                ASSERT_TRUE(db.Erase(std::make_pair(std::string("secret"), i)));
        }
        DetachFiles();
        ASSERT_FALSE(WhereBytesLie(dir, {MARKER}).empty());

        ASSERT_TRUE(CDB::RewriteFile("wallet.dat", nullptr));
        const std::vector<std::string> where = WhereBytesLie(dir, {MARKER});
        EXPECT_TRUE(where.empty()) << ::testing::PrintToString(where);
        EXPECT_TRUE(dbEnvMain.IsOpen());
        CDB db("wallet.dat", "r");
        for (int i = 0; i < 100; i++) {
            int n = -1;
            EXPECT_TRUE(db.Read(std::make_pair(std::string("keep"), i), n));
            EXPECT_EQ(n, i);
        }
        db.Close();
        dbEnvMain.Close();
    }
}

// The log is cleared only while no handle is open on any file, since the files of open handles
// may still need it; then every file keeps its records, and later writes survive a reopen.
TEST_F(DbTest, LogHistoryIsDiscardedOnlyWithNoHandleOpen)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::string("secret"), MarkerBytes(100)));
        ASSERT_TRUE(db.Erase(std::string("secret")));
        ASSERT_TRUE(db.Write(std::string("keep"), 1));
    }
    auto pOther = std::make_unique<CDB>("other.dat", "cr+");
    ASSERT_TRUE(pOther->Write(std::string("other"), 2));
    EXPECT_FALSE(dbEnvMain.DiscardLogHistory());
    EXPECT_NE(LogText().find("The database log keeps its history while other.dat is open"),
              std::string::npos);
    DetachFiles();
    EXPECT_FALSE(WhereBytesLie(dataDir / "database", {MARKER}).empty());

    pOther.reset();
    EXPECT_TRUE(dbEnvMain.DiscardLogHistory());
    EXPECT_TRUE(dbEnvMain.IsOpen());
    EXPECT_TRUE(WhereBytesLie(dataDir / "database", {MARKER}).empty());
    {
        CDB db("wallet.dat", "r+");
        int n = 0;
        EXPECT_TRUE(db.Read(std::string("keep"), n));
        EXPECT_EQ(n, 1);
        ASSERT_TRUE(db.Write(std::string("later"), 3));
    }
    dbEnvMain.Close();
    for (const auto& [strFile, strKey, nValue] :
         std::vector<std::tuple<std::string, std::string, int>>{
             {"wallet.dat", "keep", 1}, {"wallet.dat", "later", 3}, {"other.dat", "other", 2}}) {
        CDB db(strFile, "r");
        int n = 0;
        EXPECT_TRUE(db.Read(strKey, n)) << strFile << " " << strKey;
        EXPECT_EQ(n, nValue);
    }
}

// A rewrite that fails while copying leaves the original whole and no copy behind.
TEST_F(DbTest, FailedRewriteKeepsTheOriginalAndRemovesTheCopy)
{
    {
        CDB db("wallet.dat", "cr+");
        for (int i = 0; i < 20; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), i), i));
    }
    int nPuts = 0;
    SetDatabaseWriteFaultForTests([&nPuts] { return ++nPuts > 10 ? EIO : 0; });
    EXPECT_FALSE(CDB::RewriteFile("wallet.dat", nullptr));
    SetDatabaseWriteFaultForTests(nullptr);
    EXPECT_GT(nPuts, 10);
    EXPECT_NE(LogText().find("Rewriting of wallet.dat.rewrite FAILED!"), std::string::npos);
    EXPECT_EQ(FindRewriteLeftover(dataDir, "wallet.dat"), "");
    CDB db("wallet.dat", "r");
    for (int i = 0; i < 20; i++) {
        int n = -1;
        EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), i), n));
        EXPECT_EQ(n, i);
    }
}

// A leftover of an interrupted rewrite is named at start-up and stops a new rewrite, which then
// leaves both files as they were.
TEST_F(DbTest, LeftoverOfInterruptedRewriteIsNamedAndBlocksRewrite)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::string("keep"), 1));
    }
    for (const std::string strLeftover : {"wallet.dat.rewrite", "wallet.dat.rewrite-old"}) {
        {
            std::ofstream(FilePath(strLeftover).string()) << "partial";
        }
        const std::string strMessage = FindRewriteLeftover(dataDir, "wallet.dat");
        EXPECT_NE(strMessage.find(strLeftover), std::string::npos) << strMessage;

        EXPECT_FALSE(CDB::RewriteFile("wallet.dat", nullptr));
        EXPECT_EQ(ReadFile(FilePath(strLeftover)), "partial");
        {
            CDB db("wallet.dat", "r");
            EXPECT_TRUE(db.Exists(std::string("keep")));
        }
        boost::filesystem::remove(FilePath(strLeftover));
    }
    EXPECT_EQ(FindRewriteLeftover(dataDir, "wallet.dat"), "");
}

// Without the shutdown flag the environment stays open; with it, it closes only once no
// handle is open on any file.
TEST_F(DbTest, FlushClosesEnvironmentOnlyAtShutdownWithNoHandleOpen)
{
    {
        CDB db("idle.dat", "cr+");
    }
    CDB* pdb = new CDB("busy.dat", "cr+");
    dbEnvMain.Flush(false);
    EXPECT_TRUE(dbEnvMain.IsOpen());
    dbEnvMain.Flush(true);
    EXPECT_TRUE(dbEnvMain.IsOpen());
    {
        LOCK(dbEnvMain.cs_dbFiles);
        EXPECT_EQ(dbEnvMain.mapFileUseCount.count("idle.dat"), 0u);
        EXPECT_EQ(dbEnvMain.mapFileUseCount["busy.dat"], 1);
    }
    delete pdb;
    dbEnvMain.Flush(false);
    EXPECT_TRUE(dbEnvMain.IsOpen());
    {
        CDB db("busy.dat", "r");
    }
    dbEnvMain.Flush(true);
    EXPECT_FALSE(dbEnvMain.IsOpen());
}

namespace {
int nRecoverCalls = 0;
bool CountingRecover(CDBEnv&, const std::string&)
{
    ++nRecoverCalls;
    return true;
}
}  // namespace

TEST_F(DbTest, VerifyCallsRecoveryOnlyForDamagedFile)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::string("k"), 1));
    }
    dbEnvMain.Flush(false);
    nRecoverCalls = 0;
    EXPECT_EQ(dbEnvMain.Verify("wallet.dat", CountingRecover), CDBEnv::VERIFY_CLEAN);
    EXPECT_EQ(nRecoverCalls, 0);

    {
        std::ofstream(FilePath("junk.dat").string()) << std::string(8192, 'x');
    }
    EXPECT_EQ(dbEnvMain.Verify("junk.dat", nullptr), CDBEnv::REPAIR_FAILED);
    EXPECT_EQ(dbEnvMain.Verify("junk.dat", CountingRecover), CDBEnv::REPAIR_OK);
    EXPECT_EQ(nRecoverCalls, 1);
}

// The dump reader takes key and value lines between "HEADER=END" and "DATA=END" only.
TEST(DatabaseDump, ParsesOnlyTheDataSection)
{
    struct Case
    {
        const char* name;
        std::string dump;
        std::vector<CDBEnv::KeyValPair> expected;
    };
    typedef std::vector<unsigned char> B;
    const std::vector<Case> cases = {
        {"empty data section", "VERSION=3\nformat=bytevalue\nHEADER=END\nDATA=END\n", {}},
        {"two records",
         "VERSION=3\nHEADER=END\n 0161\n 01\n 0162\n 0203\nDATA=END\n",
         {{B{0x01, 0x61}, B{0x01}}, {B{0x01, 0x62}, B{0x02, 0x03}}}},
        {"lines before the header end are not records",
         " 6d61696e\n 00000002\nHEADER=END\n 00\n 01\nDATA=END\n",
         {{B{0x00}, B{0x01}}}},
        {"key without value", "HEADER=END\n 0a\nDATA=END\n", {}},
        {"no header end at all", " 0a\n 0b\n", {}},
        {"a second section is not read",
         "HEADER=END\n 01\n 02\nDATA=END\nHEADER=END\n 03\n 04\nDATA=END\n",
         {{B{0x01}, B{0x02}}}},
        {"missing DATA=END", "HEADER=END\n 01\n 02\n", {{B{0x01}, B{0x02}}}},
        {"hex stops at the first other character",
         "HEADER=END\n 01 02zz03\n\t0a0\nDATA=END\n",
         {{B{0x01, 0x02}, B{0x0a}}}},
    };
    for (const Case& c : cases) {
        std::vector<CDBEnv::KeyValPair> result;
        ParseDatabaseDump(c.dump, result);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// The in-memory environment writes no file at all, and cannot be made twice.
TEST_F(DbTest, MockEnvironmentKeepsEverythingInMemory)
{
    dbEnvMain.MakeMock();
    EXPECT_THROW(dbEnvMain.MakeMock(), std::runtime_error);
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::string("k"), 7));
        int n = 0;
        EXPECT_TRUE(db.Read(std::string("k"), n));
        EXPECT_EQ(n, 7);
    }
    dbEnvMain.Flush(false);
    EXPECT_TRUE(boost::filesystem::is_empty(dataDir));
}

// The environment's files are owner-only too: its log folder and "db.log".
TEST_F(DbTest, EnvironmentOpensOnDataDirectoryWithLogFolder)
{
    {
        CDB db("wallet.dat", "cr+");
    }
    EXPECT_TRUE(boost::filesystem::is_directory(dataDir / "database"));
    EXPECT_EQ(FileMode(dataDir / "db.log"), 0600u);
    EXPECT_EQ(dbEnvMain.Directory(), dataDir);
}

// An environment that cannot open is reported and leaves every handle failing to open; once the
// cause is gone, the next try opens it.
TEST_F(DbTest, FailedEnvironmentOpenIsReportedAndCanBeRetried)
{
    {
        std::ofstream((dataDir / "database").string()) << "a file where the log folder goes";
    }
    EXPECT_FALSE(dbEnvMain.Open(dataDir));
    EXPECT_NE(LogText().find("ERROR: CDB() : error "), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("opening database environment"), std::string::npos);
    try {
        CDB db("wallet.dat", "cr+");
        ADD_FAILURE() << "opened without an environment";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "env open failed");
    }
    EXPECT_FALSE(dbEnvMain.IsOpen());

    boost::filesystem::remove(dataDir / "database");
    CDB db("wallet.dat", "cr+");
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(dbEnvMain.IsOpen());
}

// Every read buffer that held a record's value is wiped before it is freed: the item the library
// returned and the copy Read decodes from, for a single read and for a cursor walk alike.
TEST_F(DbTest, ReadBuffersAreWipedBeforeRelease)
{
    const std::vector<unsigned char> vchSecret(32, 0xa7);
    CDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.Write(std::string("secret"), vchSecret));

    struct Seen
    {
        size_t nSize;
        bool fWiped;
    };
    std::vector<Seen> vSeen;
    SetReleasedBufferObserverForTests([&](const unsigned char* p, size_t n) {
        vSeen.push_back({n, std::all_of(p, p + n, [](unsigned char c) { return c == 0; })});
    });
    const auto expectWipedValueBuffers = [&](const char* pszWhat, size_t nAtLeast) {
        size_t nValueBuffers = 0;
        for (const Seen& seen : vSeen) {
            EXPECT_TRUE(seen.fWiped) << pszWhat;
            if (seen.nSize >= vchSecret.size())
                ++nValueBuffers;
        }
        EXPECT_GE(nValueBuffers, nAtLeast) << pszWhat;
        vSeen.clear();
    };

    std::vector<unsigned char> vchRead;
    ASSERT_TRUE(db.Read(std::string("secret"), vchRead));
    EXPECT_EQ(vchRead, vchSecret);
    expectWipedValueBuffers("read", 2);

    Dbc* pcursor = db.OpenCursor();
    ASSERT_NE(pcursor, nullptr);
    CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
    CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
    while (db.ReadCursorRecord(pcursor, ssKey, ssValue) == 0) {
    }
    pcursor->close();
    expectWipedValueBuffers("cursor", 1);
    SetReleasedBufferObserverForTests(nullptr);
}
