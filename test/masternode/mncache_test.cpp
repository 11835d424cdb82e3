// "mncache.dat" against the independent Python reader and writer (mncache_ref.py): byte-identical
// round trips both ways, the read results 0 to 6 on its fixtures with their log lines and what
// shutdown then does with the file, and a write that fails halfway through.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <map>

#include "chain/chainparams.h"
#include "masternode/mncache.h"
#include "mnfixture.h"
#include "platform/fileenv.h"
#include "support/hex.h"
#include "support/masternodetestpeer.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/streams.h"

namespace {

using Peer = CMasternodeTestPeer;

using mntest::RunPython;
using mntest::StubCollateralSpendTest;
using testsupport::ToHex;

// The clock every test here runs at. Fixture times are set around it: lastseen=1699999990 lies ten
// seconds before it, and the asked_us time 1700009999 lies 9999 seconds after.
constexpr int64_t NOW = 1700000000;

// An empty value becomes "-" so that a field is never blank in the text form; an empty scriptSig,
// for instance, shows as ":-:" inside "vin=".
std::string HexOr(const std::vector<unsigned char>& v)
{
    return v.empty() ? "-" : ToHex(v);
}

std::string IpHex(const CNetAddr& addr)
{
    CDataStream ss(SerTypeDisk, 0);
    ss << addr;
    return ToHex(ss.begin(), ss.end());
}

// A key that is not valid, such as that of a default entry, becomes "-". Valid keys keep their own
// length: the fixture has 33-byte keys (02 or 03 and 64 digits) and a 65-byte one (04 and 128
// digits).
std::string KeyHex(const CPubKey& key)
{
    return key.IsValid() ? ToHex(key.begin(), key.end()) : "-";
}

// The reference's text form of a list, made from the fields here.
std::vector<std::string> TextForm(CMasternodeMan& man)
{
    std::vector<std::string> v;
    // The network line comes first and holds the four message start bytes of the chain chosen in
    // SetUp(), so the text depends on SelectChainParams() having run.
    const unsigned char* pchStart = GetCurrentParams().MessageStart();
    v.push_back("network " + ToHex(pchStart, 4));
    // Held to the end of the function, so the entries, the three maps and the counter are all read
    // as one state.
    LOCK(Peer::ListLock(man));
    for (const CMasternodeEntry& e : Peer::Entries(man)) {
        // Hashes are printed in stored byte order. In the fixture's second entry the hash ends in
        // "ff", so its last stored byte is 0xff.
        std::string s = "entry vin=" + ToHex(e.vin.prevout.hash.begin(), e.vin.prevout.hash.end()) +
                        ":" + std::to_string(e.vin.prevout.n) + ":" + HexOr(e.vin.scriptSig) + ":" +
                        std::to_string(e.vin.nSequence);
        // The first sixteen key bytes are the address; the port is taken from GetPort() and added
        // in decimal, as in ":20000".
        const std::vector<unsigned char> vchAddr = e.addr.KeyBytes();
        s += " addr=" + ToHex(vchAddr.data(), 16) + ":" + std::to_string(e.addr.GetPort());
        s += " pubkey=" + KeyHex(e.pubkey) + " pubkey2=" + KeyHex(e.pubkey2) +
             " sig=" + HexOr(e.vchSig);
        // Widening to int64_t lets flags and numbers share one loop, with a flag printed as 0 or
        // 1. The names and their order are part of the format, because the tests compare whole
        // lines with the reference's.
        const std::pair<const char*, int64_t> vInts[] = {{"status", e.nStatus},
                                                         {"sigtime", e.sigTime},
                                                         {"lastping", e.nLastPing},
                                                         {"lastseen", e.nLastSeen},
                                                         {"inputage", e.nInputAge},
                                                         {"inputageheight", e.nInputAgeHeight},
                                                         {"skip", e.fSkipInputCheck},
                                                         {"allowfree", e.fAllowFreeTx},
                                                         {"protocol", e.nProtocolVersion},
                                                         {"lastqueue", e.nLastQueueCount}};
        for (const auto& [pszName, n] : vInts)
            s += std::string(" ") + pszName + "=" + std::to_string(n);
        // The donation script stands between two groups of numbers in the line, which is why the
        // numbers are split into two tables.
        s += " donation=" + HexOr(e.scriptDonation);
        const std::pair<const char*, int64_t> vTail[] = {
            {"donationpercent", e.nDonationPercent},
            {"vote", e.nVoteChoice},
            {"lastvote", e.nLastVoteTime},
            {"scanerrors", e.nScanErrors},
            {"lastscanerrorheight", e.nLastScanErrorHeight},
            {"lastpaid", e.nLastPaidTime}};
        for (const auto& [pszName, n] : vTail)
            s += std::string(" ") + pszName + "=" + std::to_string(n);
        v.push_back(s);
    }
    // Map records appear in the order the containers yield them. The expected lists are compared
    // element by element, so this order counts as much as the values do.
    for (const auto& [addr, nTime] : Peer::AskedUsForList(man))
        v.push_back("asked_us " + IpHex(addr) + " " + std::to_string(nTime));
    for (const auto& [addr, nTime] : Peer::WeAskedForList(man))
        v.push_back("we_asked " + IpHex(addr) + " " + std::to_string(nTime));
    for (const auto& [outpoint, nTime] : Peer::WeAskedForEntry(man))
        v.push_back("we_asked_entry " + ToHex(outpoint.hash.begin(), outpoint.hash.end()) + " " +
                    std::to_string(outpoint.n) + " " + std::to_string(nTime));
    v.push_back("vmq " + std::to_string(Peer::VmqCount(man)));
    return v;
}

// Records with every field set and every key form, and the three maps.
const std::vector<std::string> FIXTURE_TEXT = {
    "network c8e1d5ec",
    "entry vin=" + std::string(64, 'a') +
        ":1:-:4294967295 addr=00000000000000000000ffff7f000001:20000"
        " pubkey=02" +
        std::string(64, 'b') + " pubkey2=04" + std::string(128, 'c') +
        " sig=" + std::string(130, 'd') +
        " status=1 sigtime=1699990000 lastping=1699999000 lastseen=1699999990 inputage=20"
        " inputageheight=100 skip=0 allowfree=1 protocol=95605 lastqueue=12"
        " donation=76a914" +
        std::string(40, 'e') +
        "88ac donationpercent=15 vote=-1"
        " lastvote=1699000000 scanerrors=2 lastscanerrorheight=77 lastpaid=1600000000",
    "entry vin=" + std::string(62, '0') +
        "ff:4294967294:51:7 addr=20010db8000000000000000000000001:1"
        " pubkey=- pubkey2=03" +
        std::string(64, 'f') +
        " sig=-"
        " status=1 sigtime=-5 lastping=0 lastseen=1699999999 inputage=0 inputageheight=0"
        " skip=1 allowfree=0 protocol=2147483647 lastqueue=-9 donation=- donationpercent=0"
        " vote=1 lastvote=0 scanerrors=0 lastscanerrorheight=-1 lastpaid=-1",
    "asked_us 00000000000000000000ffff0a000001 1700000000",
    "asked_us 00000000000000000000ffff0a000002 1700009999",
    "we_asked 00000000000000000000ffff0a000003 1700000001",
    "we_asked_entry " + std::string(64, '1') + " 3 1700001800",
    "vmq 77",
};

// Gives each test its own data directory, a fixed clock and an empty masternodeMan. That manager
// and the installed collateral test are global, so TearDown() puts them back for whatever runs
// next.
class MasternodeCacheTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        boost::filesystem::create_directories(home / "data");
        Parse({"-datadir=" + (home / "data").string()});
        SelectChainParams(NETWORK_MAIN);
        // Has to follow Parse(), so that a data directory remembered from before does not hide the
        // new -datadir.
        ClearDataDirCache();
        OverrideClockTime(NOW);
        g_collateralSpendTest.Install(&StubCollateralSpendTest());
        masternodeMan.Clear();
    }
    void TearDown() override
    {
        masternodeMan.Clear();
        // The installed pointer is global state; nullptr takes the stub out again.
        g_collateralSpendTest.Install(nullptr);
        ScratchHomeTest::TearDown();
    }

    // Must name the file in the -datadir given in SetUp(): SaveMasternodeCache() and
    // LoadMasternodeCache() take no path, and the tests look for their effect here.
    boost::filesystem::path CachePath() const { return home / "data" / "mncache.dat"; }

    // Runs the reference with the arguments (paths quoted).
    std::vector<std::string> Reference(const std::string& strArgs)
    {
        return RunPython("mncache_ref.py " + strArgs);
    }

    // Puts the lines into a text file, each ended by a line feed, and lets the Python script turn
    // that into a binary cache at path. No code under test takes part, so the bytes are an
    // independent reference.
    void WriteWithReference(const std::vector<std::string>& vText,
                            const boost::filesystem::path& path)
    {
        std::string strText;
        for (const std::string& line : vText)
            strText += line + "\n";
        WriteFile(home / "fixture.txt", strText);
        Reference("write '" + (home / "fixture.txt").string() + "' '" + path.string() + "'");
    }

    // Adds a line "end" before reading, so every call makes the log longer. Look for substrings in
    // the result rather than comparing it whole.
    std::string Log()
    {
        WriteToDebugLog("end\n");
        return ReadFile(home / "data" / "debug.log");
    }
};

TEST_F(MasternodeCacheTest, ReadsTheReferencesFileAndWritesItBackByteForByte)
{
    WriteWithReference(FIXTURE_TEXT, CachePath());
    // The bytes are kept in memory because the file is removed before the list is written back to
    // the same path.
    const std::string strPython = ReadFile(CachePath());
    CMasternodeMan man;
    ASSERT_EQ(CMasternodeCacheDB(CachePath()).Read(man), ReadOk);
    EXPECT_EQ(TextForm(man), FIXTURE_TEXT);
    {
        LOCK(Peer::ListLock(man));
        EXPECT_EQ(Peer::Entries(man)[0].nLastPaidTime, 1600000000) << "read back, not copied";
        EXPECT_FALSE(Peer::Entries(man)[1].pubkey.IsValid());
    }
    // With the old file gone, the bytes compared below can only come from Write().
    boost::filesystem::remove(CachePath());
    ASSERT_TRUE(CMasternodeCacheDB(CachePath()).Write(man));
    // Both sides are compared as hex so that a mismatch in binary data prints legibly.
    EXPECT_EQ(ToHex(ReadFile(CachePath())), ToHex(strPython));
}

TEST_F(MasternodeCacheTest, TheReferenceReadsWhatIsWrittenHere)
{
    CMasternodeMan man;
    {
        // The lock covers just the filling of the list; the block ends before Write() and
        // TextForm() are called.
        LOCK(Peer::ListLock(man));
        CMasternodeEntry entry;
        entry.vin = CTxIn(uint256(0x1234), 5, CScript() << OP_TRUE, 3);
        entry.addr = CService("192.168.4.5", 20001);
        entry.vchSig = std::vector<unsigned char>(300, 0x42);  // a three-byte length
        entry.nLastSeen = NOW;
        entry.nVoteChoice = -1;
        entry.scriptDonation = CScript() << OP_TRUE << OP_TRUE;
        Peer::Entries(man).push_back(entry);
        // A default entry follows the filled one, so unset keys, scripts and numbers are put
        // through the reference as well.
        Peer::Entries(man).push_back(CMasternodeEntry());
        Peer::AskedUsForList(man)[CNetAddr("10.0.0.9")] = NOW + 5;
        // The two outpoints share a hash and are inserted with index 1 before index 0, so the
        // record order seen in the file comes from the container and not from the insertions.
        Peer::WeAskedForEntry(man)[COutPoint(uint256(8), 1)] = NOW + 6;
        Peer::WeAskedForEntry(man)[COutPoint(uint256(8), 0)] = NOW + 7;
        Peer::VmqCount(man) = -3;
    }
    ASSERT_TRUE(CMasternodeCacheDB(CachePath()).Write(man));
    // The reference prints its read result on the first line and then the same text form that
    // TextForm() builds, so the expected list is "result 0" followed by those lines.
    std::vector<std::string> vExpected = {"result 0"};
    for (const std::string& line : TextForm(man))
        vExpected.push_back(line);
    EXPECT_EQ(Reference("read '" + CachePath().string() + "' c8e1d5ec"), vExpected);
    const boost::filesystem::path pathCopy = home / "copy.dat";
    // The reference reads the file and writes it out again. Equal bytes show that its writer
    // agrees with this one, which the text comparison above cannot show.
    Reference("rewrite '" + CachePath().string() + "' '" + pathCopy.string() + "'");
    EXPECT_EQ(ToHex(ReadFile(pathCopy)), ToHex(ReadFile(CachePath())));
    EXPECT_EQ(Log().find("Written info to mncache.dat  "), Log().find("Written info"));
}

TEST_F(MasternodeCacheTest, ReadResultsLogLinesAndWhatShutdownDoes)
{
    const boost::filesystem::path dir = home / "fixtures";
    boost::filesystem::create_directories(dir);
    // Each output line is a fixture name, a space and a result number. A line "ok 0" is cut at the
    // space and stored as mapPython["ok"] = 0.
    std::map<std::string, int> mapPython;
    for (const std::string& line : Reference("fixtures c8e1d5ec '" + dir.string() + "'"))
        mapPython[line.substr(0, line.find(' '))] = std::stoi(line.substr(line.find(' ') + 1));
    // One row per read result, where a null name stands for a missing file. fRewritten tells what
    // the later save does: it replaces a file that is missing, good or bad in its body, and leaves
    // one that failed the checksum, message or network checks.
    const struct
    {
        const char* pszName;
        CacheReadResult result;
        const char* pszLog;
        bool fRewritten;
    } vCases[] = {
        {nullptr, ReadFileError, "ERROR: Read : Failed to open file ", true},
        {"ok", ReadOk, "Loaded info from mncache.dat  ", true},
        {"short31", ReadHashError,
         "ERROR: Read : Deserialize or I/O error - CAutoFile::read : end of file", false},
        {"size32", ReadChecksumMismatch, "ERROR: Read : Checksum mismatch, data corrupted", false},
        {"badsum", ReadChecksumMismatch, "ERROR: Read : Checksum mismatch, data corrupted", false},
        {"foreign", ReadBadMagicMessage, "ERROR: Read : Invalid masternode cache magic message",
         false},
        {"othernet", ReadBadNetworkMagic, "ERROR: Read : Invalid network magic number", false},
        {"longtext", ReadBadFormat, "ERROR: Read : Deserialize or I/O error - ", true},
        {"cutbody", ReadBadFormat, "ERROR: Read : Deserialize or I/O error - ", true},
    };
    for (const auto& c : vCases) {
        const std::string strName = c.pszName ? c.pszName : "missing";
        // The previous case leaves its file behind, and copy_file() refuses by default to
        // overwrite an existing target.
        boost::filesystem::remove(CachePath());
        std::string strBefore;
        if (c.pszName) {
            EXPECT_EQ(mapPython[c.pszName], c.result) << "the reference agrees on " << strName;
            boost::filesystem::copy_file(dir / (strName + ".dat"), CachePath());
            strBefore = ReadFile(CachePath());
        }
        // Removing the log and then settling its location anew gives each case an empty log, so a
        // message from an earlier row cannot satisfy this one.
        boost::filesystem::remove(home / "data" / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();

        // Two managers are in play: man receives the read, while the global one holds the single
        // entry that SaveMasternodeCache() is expected to write.
        masternodeMan.Clear();
        ASSERT_TRUE(masternodeMan.Add(mntest::MakeEntry(uint256(3), 1)));
        CMasternodeMan man;
        ASSERT_TRUE(man.Add(mntest::MakeEntry(uint256(4), 1)));
        EXPECT_EQ(CMasternodeCacheDB(CachePath()).Read(man), c.result) << strName;
        // man starts with one entry. A good read replaces it with the fixture's list and ends at
        // 0, a bad body also ends at 0, and the other failures keep the 1.
        EXPECT_EQ(man.Size(), c.result == ReadBadFormat ? 0
                              : c.result == ReadOk      ? 0
                                                        : 1)
            << strName << ": a failed read leaves the list, a bad body clears it";
        // Taken before the save adds lines of its own, so the expected message must come from
        // Read().
        std::string strLog = Log();
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strName << "\n" << strLog;

        SaveMasternodeCache();
        strLog = Log();
        const std::string strAfter =
            boost::filesystem::exists(CachePath()) ? ReadFile(CachePath()) : "";
        if (c.fRewritten) {
            // A fresh manager reads the file back; its one entry is the one added to masternodeMan
            // above.
            CMasternodeMan manAfter;
            EXPECT_EQ(CMasternodeCacheDB(CachePath()).Read(manAfter), ReadOk) << strName;
            EXPECT_EQ(manAfter.Size(), 1) << strName;
            EXPECT_NE(strLog.find("Masternode dump finished  "), std::string::npos) << strName;
        } else {
            EXPECT_EQ(strAfter, strBefore) << strName << ": the file is left alone";
            EXPECT_NE(strLog.find("Error reading mncache.dat: file format is unknown or invalid, "
                                  "please fix it manually\n"),
                      std::string::npos)
                << strName;
            // A check for absence passes for any text that is not logged, so this string has to be
            // kept in step with the program's message, spelling included.
            EXPECT_EQ(strLog.find("Writting info to mncache.dat"), std::string::npos) << strName;
        }
    }
}

TEST_F(MasternodeCacheTest, StartUpReadLogsByResult)
{
    const struct
    {
        // Null means no file at all. The other row is forty plain digits, a file that exists but
        // is no cache.
        const char* pszContent;
        const char* pszLog;
    } vCases[] = {
        {nullptr, "Missing masternode cache file - mncache.dat, will try to recreate\n"},
        {"0123456789012345678901234567890123456789",
         "Error reading mncache.dat: file format is unknown or invalid, please fix it manually\n"},
    };
    for (const auto& c : vCases) {
        boost::filesystem::remove(CachePath());
        if (c.pszContent)
            WriteFile(CachePath(), c.pszContent);
        boost::filesystem::remove(home / "data" / "debug.log");
        ResetDebugLogForTests();
        SettleDebugLogLocation();
        // The load state outlives a case, so it is reset before each load and once more after the
        // loop.
        ResetMasternodeCacheStateForTests();
        LoadMasternodeCache();
        // Holds for the missing and the unreadable file too: the flag tells that loading was
        // tried, not that it succeeded.
        EXPECT_TRUE(MasternodeCacheWasLoaded());
        EXPECT_NE(Log().find(c.pszLog), std::string::npos) << Log();
    }
    ResetMasternodeCacheStateForTests();
}

TEST_F(MasternodeCacheTest, AWriteFailingHalfwayLeavesTheOldFileReadable)
{
    SettleDebugLogLocation();
    ASSERT_TRUE(masternodeMan.Add(mntest::MakeEntry(uint256(1), 0)));
    ASSERT_TRUE(CMasternodeCacheDB(CachePath()).Write(masternodeMan));
    const std::string strOld = ReadFile(CachePath());
    // The second entry makes the new content differ from the old, so a write that did reach the
    // file would show in the comparison with strOld.
    ASSERT_TRUE(masternodeMan.Add(mntest::MakeEntry(uint256(2), 0)));
    // The faults strike at successive stages: writing the data, syncing it, and renaming the
    // finished file into place.
    for (FileFault fault : {FileFault::SHORT_WRITE, FileFault::DISK_FULL, FileFault::SYNC_ERROR,
                            FileFault::RENAME_ERROR}) {
        CFaultyFileEnv env;
        // Declared after env so that it is destroyed first, and the faulty environment is
        // uninstalled while it still exists.
        CScopedFileEnv scope(env);
        env.Arm(fault, "mncache.dat");
        EXPECT_FALSE(CMasternodeCacheDB(CachePath()).Write(masternodeMan));
        // Shows that the armed fault was really met, and that Write() did not fail for some other
        // reason.
        EXPECT_GT(env.Hits(), 0);
        env.Disarm();
        EXPECT_EQ(ReadFile(CachePath()), strOld);
        // The half-made new file must be gone as well, also when the rename itself is what failed.
        EXPECT_FALSE(boost::filesystem::exists(home / "data" / "mncache.dat.new"));
        CMasternodeMan man;
        EXPECT_EQ(CMasternodeCacheDB(CachePath()).Read(man), ReadOk);
        // One entry is the old list; two would mean that the failed write had taken effect.
        EXPECT_EQ(man.Size(), 1);
    }
    EXPECT_NE(Log().find("ERROR: Write : Serialize or I/O error - "), std::string::npos);
}

}  // namespace
