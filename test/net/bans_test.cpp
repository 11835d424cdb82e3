// Bans: making, lengthening, testing, lifting and sweeping them, and "banlist.dat" against an
// independent reader.
#include "net/bans.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/addrdb.h"
#include "net_test_sockets.h"
#include "platform/fileenv.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "util/strencodings.h"

using namespace nettest;

namespace {

// Drives the ban functions, which share one process-wide ban map and one dirty flag, with the
// clock overridden to NOW or to a moment near it. The fixture empties both around each test, so
// that no ban carries over. Tests change the map, then look at it through copies taken with
// GetBanMap or RecordOf, or ask whether an address or subnet is banned. The file tests write with
// CBanListFile, or save on a thread, and have a Python script list the result. Since most changes
// set the dirty flag, a test resets it just before the step whose effect on it matters.
constexpr int64_t NOW = 1700000000;

class BansTest : public ScratchHomeTest
{
protected:
    // The base set-up comes first. The flag is reset after ClearBanList because clearing marks the
    // list dirty; in the other order the tests would start with a dirty list.
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        ClearBanList();
        SetBanListDirty(false);
        OverrideClockTime(NOW);
    }
    // The ban map outlives the fixture object, so it is emptied here, before the base class takes
    // its own part down.
    void TearDown() override
    {
        ClearBanList();
        SetBanListDirty(false);
        ScratchHomeTest::TearDown();
    }

    boost::filesystem::path BanListPath() const { return ResolveDataDir(true) / "banlist.dat"; }

    // Looks the subnet up by exact key in a copy of the map. A missing subnet fails the
    // expectation and yields a default record, so the end iterator is not dereferenced and the
    // caller's checks still run.
    static CBanRecord RecordOf(const CSubnet& subnet)
    {
        BanMap banMap;
        GetBanMap(banMap);
        const auto it = banMap.find(subnet);
        EXPECT_NE(it, banMap.end()) << subnet.ToString();
        return it == banMap.end() ? CBanRecord() : it->second;
    }

    // The four message start bytes of the network selected at the time of the call, as hex. The
    // script gets them as an argument, so the caller must have the network of the file selected.
    static std::string MagicHex()
    {
        return EncodeHex(GetCurrentParams().MessageStart(), GetCurrentParams().MessageStart() + 4);
    }

    // The independent reader's lines for the file.
    std::vector<std::string> DumpBanList(bool fExpectOk = true)
    {
        bool fOk = false;
        // Standard error is folded into the output, so that the failure message below shows what
        // the script complained about.
        const std::string strOut = testtools::RunCommand(
            "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/netfile_ref.py bans-dump " +
                BanListPath().string() + " " + MagicHex() + " 2>&1",
            fOk);
        EXPECT_EQ(fOk, fExpectOk) << strOut;
        std::vector<std::string> vLines;
        std::istringstream in(strOut);
        std::string strLine;
        while (std::getline(in, strLine))
            vLines.push_back(strLine);
        return vLines;
    }
};

}  // namespace

// Covers the default length, a second ban over a running one, and an end that has already passed.
TEST_F(BansTest, ABanLastsTheBanTimeAndNeverShortens)
{
    // A ban time of 0 takes the default length, 86400 seconds or one day, counted from the clock.
    BanAddress(CNetAddr("1.2.3.4"), BAN_REASON_MANUAL, 0, false);
    // A ban on one address is stored under the subnet that holds just that address: /32 for IPv4,
    // /128 for IPv6 below.
    const CSubnet single("1.2.3.4/32");
    CBanRecord record = RecordOf(single);
    EXPECT_EQ(record.nVersion, 1);
    EXPECT_EQ(record.nBanCreated, NOW);
    EXPECT_EQ(record.nBannedUntil, NOW + 86400);
    EXPECT_EQ(record.nBanReason, BAN_REASON_MANUAL);
    EXPECT_TRUE(IsBanListDirty());

    // "-bantime" sets the default length.
    Parse({"-bantime=3600"});
    // The last argument asks for an absolute end, but a time of zero or less overrides it: the end
    // is NOW + 3600, not -5.
    BanAddress(CNetAddr("2001:db8::1"), BAN_REASON_MISBEHAVING, -5, true);  // <= 0: relative
    EXPECT_EQ(RecordOf(CSubnet("2001:db8::1/128")).nBannedUntil, NOW + 3600);
    Parse({});

    struct Case
    {
        int64_t nFirst, nSecond;  // ban times in seconds, relative
        int64_t nUntil;
        // Tells which of the two bans the surviving record must come from, since the first is
        // manual and the second is for misbehaving.
        BanReason reason;
    };
    const Case cases[] = {
        {3600, 86400, NOW + 86400, BAN_REASON_MISBEHAVING},  // lengthened: the second record
        {86400, 3600, NOW + 86400, BAN_REASON_MANUAL},       // kept: the first record
    };
    for (const Case& c : cases) {
        ClearBanList();
        const CSubnet subnet("10.0.0.0/8");
        OverrideClockTime(NOW - 10);
        // Made ten seconds early and ten seconds longer, so that it ends at NOW + nFirst: in the
        // first case (NOW - 10) + 3610 = NOW + 3600. The differing creation times then show
        // whether the whole record was replaced or only its end moved.
        BanSubnet(subnet, BAN_REASON_MANUAL, c.nFirst + 10, false);
        OverrideClockTime(NOW);
        BanSubnet(subnet, BAN_REASON_MISBEHAVING, c.nSecond, false);
        record = RecordOf(subnet);
        EXPECT_EQ(record.nBannedUntil, c.nUntil);
        EXPECT_EQ(record.nBanReason, c.reason);
        // The creation time must belong to the same ban as the reason: NOW - 10 for the first, NOW
        // for the second.
        EXPECT_EQ(record.nBanCreated, c.reason == BAN_REASON_MANUAL ? NOW - 10 : NOW);
    }

    // An absolute end in the past bans nothing and goes at the next sweep.
    ClearBanList();
    const CSubnet past("5.5.5.0/24");
    BanSubnet(past, BAN_REASON_MANUAL, NOW - 100, true);
    EXPECT_FALSE(IsBannedAddress(CNetAddr("5.5.5.5")));
    EXPECT_FALSE(IsBannedSubnet(past));
    BanMap banMap;
    GetBanMap(banMap);
    // The ended entry is still stored. The two checks above are false because of its end time, not
    // because it is absent.
    EXPECT_EQ(banMap.size(), 1u);
    // The ban itself set the flag; with it reset, the last line of the test shows the effect of
    // the sweep alone.
    SetBanListDirty(false);
    SweepExpiredBans();
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty());
    EXPECT_TRUE(IsBanListDirty());
}

// Pins both edges of the end time to the second, for the ban checks and for the sweep.
TEST_F(BansTest, ABanHoldsUntilTheSecondOfItsEnd)
{
    BanSubnet(CSubnet("1.2.3.0/24"), BAN_REASON_MANUAL, NOW + 100, true);
    struct Case
    {
        int64_t nTime;
        bool fBanned;
    };
    // The end itself lies outside the ban: with an end of NOW + 100, the second NOW + 99 is the
    // last one banned.
    const Case cases[] = {{NOW, true}, {NOW + 99, true}, {NOW + 100, false}, {NOW + 101, false}};
    for (const Case& c : cases) {
        OverrideClockTime(c.nTime);
        EXPECT_EQ(IsBannedAddress(CNetAddr("1.2.3.4")), c.fBanned) << c.nTime;
        EXPECT_EQ(IsBannedSubnet(CSubnet("1.2.3.0/24")), c.fBanned) << c.nTime;
    }
    // Ended, but only swept once past its end.
    OverrideClockTime(NOW + 100);
    // In the second of its end an entry no longer bans but is not swept either: a ban needs the
    // time to be below the end, the sweep needs it to be above.
    SweepExpiredBans();
    BanMap banMap;
    GetBanMap(banMap);
    EXPECT_EQ(banMap.size(), 1u);
    OverrideClockTime(NOW + 101);
    SweepExpiredBans();
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty());
}

// Addresses are matched by containment, subnets by equality, and lifting a ban works on the exact
// subnet too.
TEST_F(BansTest, RangesHoldAddressesButOnlyExactSubnetsMatch)
{
    BanSubnet(CSubnet("1.2.3.0/24"), BAN_REASON_MANUAL);
    struct Case
    {
        const char* pszAddr;
        bool fBanned;
    };
    const Case cases[] = {{"1.2.3.0", true},  {"1.2.3.4", true},    {"1.2.3.255", true},
                          {"1.2.4.0", false}, {"1.2.2.255", false}, {"::ffff:1.2.3.4", true},
                          {"2001::1", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsBannedAddress(CNetAddr(c.pszAddr)), c.fBanned) << c.pszAddr;
    // Lies inside the banned range but is not equal to it, so it does not count as a banned
    // subnet.
    EXPECT_FALSE(IsBannedSubnet(CSubnet("1.2.3.4/32")));
    EXPECT_TRUE(IsBannedSubnet(CSubnet("1.2.3.0/255.255.255.0")));  // the same range written so
    // A host inside the range is its own subnet: nothing to unban, nothing changes.
    SetBanListDirty(false);
    EXPECT_FALSE(UnbanAddress(CNetAddr("1.2.3.4")));
    EXPECT_FALSE(IsBanListDirty());
    EXPECT_TRUE(IsBannedAddress(CNetAddr("1.2.3.4")));
    // A range given with host bits bans the whole range.
    BanSubnet(CSubnet("10.1.2.3/24"), BAN_REASON_MANUAL);
    EXPECT_TRUE(IsBannedAddress(CNetAddr("10.1.2.200")));

    EXPECT_TRUE(UnbanSubnet(CSubnet("1.2.3.0/24")));
    EXPECT_TRUE(IsBanListDirty());
    EXPECT_FALSE(IsBannedAddress(CNetAddr("1.2.3.4")));
    // The second attempt finds no entry, which is reported as false.
    EXPECT_FALSE(UnbanSubnet(CSubnet("1.2.3.0/24")));

    // Single addresses of every kind, banned and lifted.
    CNetAddr tor;
    ASSERT_TRUE(tor.SetFromOverlayName("aaaaaaaaaaaaaaaa.onion"));
    // The onion address has neither an IPv4 nor an IPv6 form, yet its single-address subnet must
    // match it in the same way.
    for (const CNetAddr& addr : {CNetAddr("8.8.8.8"), CNetAddr("2a00:1450::1"), tor}) {
        BanAddress(addr, BAN_REASON_MISBEHAVING);
        EXPECT_TRUE(IsBannedAddress(addr)) << addr.ToString();
        EXPECT_TRUE(UnbanAddress(addr)) << addr.ToString();
        EXPECT_FALSE(IsBannedAddress(addr)) << addr.ToString();
    }
}

// Follows the flag through replacing the map, sweeping, banning and clearing.
TEST_F(BansTest, EveryChangeMarksTheListDirty)
{
    BanMap banMap;
    // The record is built by hand with its creation and end times, so no clock or default length
    // plays a part.
    banMap[CSubnet("7.7.7.0/24")] = CBanRecord(NOW, NOW + 10, BAN_REASON_MANUAL);
    SetBanMap(banMap);
    EXPECT_TRUE(IsBanListDirty());
    EXPECT_TRUE(IsBannedAddress(CNetAddr("7.7.7.7")));
    SetBanListDirty(false);
    SweepExpiredBans();  // nothing expired: still clean
    EXPECT_FALSE(IsBanListDirty());
    BanSubnet(CSubnet("7.7.7.0/24"), BAN_REASON_MANUAL, 5, false);  // shorter: no change
    EXPECT_TRUE(IsBanListDirty());  // ... but the flag is set all the same
    // NOW + 5 would come before the existing end of NOW + 10, so the old record stands.
    EXPECT_EQ(RecordOf(CSubnet("7.7.7.0/24")).nBannedUntil, NOW + 10);
    SetBanListDirty(false);
    ClearBanList();
    EXPECT_TRUE(IsBanListDirty());
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty());

    EXPECT_EQ(CBanRecord().BanReasonText(), "unknown");
    EXPECT_EQ(CBanRecord(0, 0, BAN_REASON_MISBEHAVING).BanReasonText(), "node misbehabing");
    EXPECT_EQ(CBanRecord(0, 0, BAN_REASON_MANUAL).BanReasonText(), "manually added");
}

// Sizes are checked as numbers and contents through the script, so that a matching mistake in
// Write and Read cannot hide a change of the format.
TEST_F(BansTest, BanListFileHasItsExactSizeAndLayout)
{
    CBanListFile file;
    EXPECT_EQ(file.GetPath(), BanListPath());
    ASSERT_TRUE(file.Write(BanMap()));
    // 4 bytes of message start, 1 of count and 32 of checksum make 37.
    EXPECT_EQ(boost::filesystem::file_size(BanListPath()), 37u);
    // The empty map: the message start, a count of 0 and the checksum.
    const std::string strEmpty = ReadFile(BanListPath());
    // Written out instead of taken from MagicHex, so that a change of the main network's message
    // start shows up here.
    EXPECT_EQ(EncodeHex(strEmpty.begin(), strEmpty.begin() + 5), "c8e1d5ec00");
    EXPECT_EQ(DumpBanList(), std::vector<std::string>{"size 37"});

    BanMap banMap;
    banMap[CSubnet("1.2.3.0/24")] = CBanRecord(NOW, NOW + 86400, BAN_REASON_MANUAL);
    ASSERT_TRUE(file.Write(banMap));
    // One entry adds 54 bytes: 16 for the address, 16 for the mask and 22 for the remaining
    // fields. 37 + 54 = 91.
    EXPECT_EQ(boost::filesystem::file_size(BanListPath()), 91u);
    // IPv4 is stored in its 16-byte mapped form, so the /24 mask covers 96 + 24 = 120 bits:
    // fifteen bytes of ff and one of 00.
    EXPECT_EQ(DumpBanList(),
              (std::vector<std::string>{
                  "size 91",
                  "ban 00000000000000000000ffff01020300 ffffffffffffffffffffffffffffff00 1 1 " +
                      std::to_string(NOW) + " " + std::to_string(NOW + 86400) + " 2"}));

    // Read back, in the map's order, whatever order they were made in.
    banMap[CSubnet("2001:db8::/32")] = CBanRecord(NOW - 5, NOW + 5, BAN_REASON_MISBEHAVING);
    banMap[CSubnet("0.0.0.0/0")] = CBanRecord(1, 2, BAN_REASON_UNKNOWN);
    ASSERT_TRUE(file.Write(banMap));
    EXPECT_EQ(boost::filesystem::file_size(BanListPath()), 37u + 3 * 54);
    const std::vector<std::string> vLines = DumpBanList();
    // The size line and one line for each of the three bans.
    ASSERT_EQ(vLines.size(), 4u);
    EXPECT_EQ(vLines[1].substr(0, 12), "ban 00000000");  // 0.0.0.0/0 sorts first
    BanMap loaded;
    loaded[CSubnet("9.9.9.9")] = CBanRecord();  // the read empties the map first
    ASSERT_TRUE(file.Read(loaded));
    EXPECT_EQ(loaded, banMap);
}

// Each bad file is built to get past the earlier checks and fail at the one named by the expected
// message. Every read has a log capture in a block of its own, so it sees just its own lines.
TEST_F(BansTest, BadBanListFilesAreRefusedWithTheirReason)
{
    CBanListFile file;
    BanMap banMap;
    {
        LogCapture log;
        EXPECT_FALSE(file.Read(banMap));
        EXPECT_EQ(log.Text(), "ERROR: Read: Failed to open file " + BanListPath().string() + "\n");
    }
    // One byte too short even for the 32-byte checksum.
    WriteFile(BanListPath(), std::string(31, 'x'));
    {
        LogCapture log;
        EXPECT_FALSE(file.Read(banMap));
        // rfind from position 0 compares the start of the text, which leaves the rest of the error
        // message open.
        EXPECT_EQ(log.Text().rfind("ERROR: Read: Deserialize or I/O error - ", 0), 0u);
    }

    BanMap written;
    for (int i = 0; i < 3; i++)
        written[CSubnet(FormatString("%d.0.0.0/8", 20 + i))] =
            CBanRecord(NOW, NOW + 1000 + i, BAN_REASON_MANUAL);
    ASSERT_TRUE(file.Write(written));
    const std::string strGood = ReadFile(BanListPath());

    std::string strFlipped = strGood;
    // The first entry takes up bytes 5 to 58, so byte 40 is ban data. The message start stays
    // intact and the checksum alone gives the damage away.
    strFlipped[40] = static_cast<char>(strFlipped[40] ^ 0x80);
    WriteFile(BanListPath(), strFlipped);
    {
        LogCapture log;
        EXPECT_FALSE(file.Read(banMap));
        EXPECT_EQ(log.Text(), "ERROR: Read: Checksum mismatch, data corrupted\n");
    }

    SelectChainParams(NETWORK_TEST);
    // The result is kept and asserted after the main network is selected again: a failing ASSERT
    // leaves the test at once and would otherwise leave the test network selected.
    const bool fWritten = file.Write(written);
    SelectChainParams(NETWORK_MAIN);
    ASSERT_TRUE(fWritten);
    {
        LogCapture log;
        EXPECT_FALSE(file.Read(banMap));
        EXPECT_EQ(log.Text(), "ERROR: Read: Invalid network magic number\n");
    }

    // Cut after the second entry, the checksum made to fit: the entries read so far stay.
    const std::string strData = strGood.substr(0, 4 + 1 + 2 * 54 + 20);
    // 4 + 1 + 108 + 20 = 133 bytes are hashed. The count byte still says 3, so the reader starts
    // on a third entry and runs out after 20 of its 54 bytes.
    const uint256 hash = DoubleSha256(strData.begin(), strData.end());
    WriteFile(BanListPath(),
              strData + std::string(reinterpret_cast<const char*>(hash.begin()), 32));
    {
        LogCapture log;
        EXPECT_FALSE(file.Read(banMap));
        EXPECT_EQ(log.Text(),
                  "ERROR: Read: Deserialize or I/O error - CDataStream::read() : end of data\n");
    }
    // A read that returns false can therefore still have filled the caller's map in part.
    EXPECT_EQ(banMap.size(), 2u);
    EXPECT_EQ(banMap.count(CSubnet("20.0.0.0/8")), 1u);
    EXPECT_EQ(banMap.count(CSubnet("21.0.0.0/8")), 1u);

    // A failed replacement keeps the old file.
    ASSERT_TRUE(file.Write(written));
    // Declared outside the blocks because each scope refers to it and must end before it does.
    CFaultyFileEnv env;
    {
        CScopedFileEnv scope(env);
        env.Arm(FileFault::RENAME_ERROR, "banlist.dat");
        LogCapture log;
        EXPECT_FALSE(file.Write(BanMap()));
        EXPECT_EQ(log.Text().rfind("ERROR: Write: Rename-into-place failed\n", 0), 0u);
    }
    // The old file is replaced by the rename alone, so a failure there, or earlier while writing,
    // leaves its bytes as they were.
    EXPECT_EQ(ReadFile(BanListPath()), strGood);
    {
        CScopedFileEnv scope(env);
        env.Arm(FileFault::WRITE_ERROR, "banlist.dat");
        LogCapture log;
        EXPECT_FALSE(file.Write(BanMap()));
        EXPECT_EQ(log.Text().rfind("ERROR: Write: Serialize or I/O error - ", 0), 0u);
    }
    EXPECT_EQ(ReadFile(BanListPath()), strGood);
}

// Runs save and load against the same file, so the steps depend on each other in order: what is
// saved first is what the later loads find.
TEST_F(BansTest, SavingSweepsFirstAndLoadingReplacesTheMap)
{
    BanSubnet(CSubnet("1.1.1.0/24"), BAN_REASON_MANUAL, NOW - 1, true);  // already over
    BanSubnet(CSubnet("2.2.2.0/24"), BAN_REASON_MANUAL, 3600, false);
    SetBanListDirty(false);
    Parse({"-debug=net"});
    std::string strLog;
    {
        LogCapture log;
        fDebugLogging = true;
        // The log categories are built per thread from the options, so a new thread is needed for
        // "-debug=net" to take effect. It is joined before the log is read.
        std::thread([] { SaveBanList(); }).join();
        strLog = log.Text();
    }
    Parse({});
    EXPECT_EQ(strLog.rfind("Flushed 1 banned node ips/subnets to banlist.dat  ", 0), 0u) << strLog;
    EXPECT_TRUE(IsBanListDirty());  // the sweep removed one; saving leaves the flag alone
    // The size line and the one ban that survived the sweep.
    EXPECT_EQ(DumpBanList().size(), 2u);

    // Loading replaces what the map held, and leaves it clean.
    ClearBanList();
    // Exists in memory only; it must be gone after the load because the file does not hold it.
    BanSubnet(CSubnet("3.3.3.0/24"), BAN_REASON_MANUAL);
    LoadBanList();
    EXPECT_FALSE(IsBanListDirty());
    EXPECT_TRUE(IsBannedAddress(CNetAddr("2.2.2.2")));
    EXPECT_FALSE(IsBannedAddress(CNetAddr("3.3.3.3")));

    // Loaded after its bans ended: swept, and marked for the next save.
    OverrideClockTime(NOW + 7200);
    // The file's one ban ended at NOW + 3600. It is read and then swept, and the sweep sets the
    // flag so that the file gets rewritten.
    LoadBanList();
    BanMap banMap;
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty());
    EXPECT_TRUE(IsBanListDirty());

    boost::filesystem::remove(BanListPath());
    BanSubnet(CSubnet("3.3.3.0/24"), BAN_REASON_MANUAL);
    LogCapture log;
    // A failed load empties the map instead of keeping the ban just made, and leaves the list
    // clean although that ban had marked it dirty.
    LoadBanList();
    EXPECT_NE(log.Text().find("Invalid or missing banlist.dat; recreating\n"), std::string::npos);
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty());
    EXPECT_FALSE(IsBanListDirty());
}
