// "peers.dat": the container and the payload against an independent reader and writer, round
// trips of thousands of addresses, and every refusal leaving an empty manager.
#include "net/addrdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addrman_test_util.h"
#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net_test_sockets.h"
#include "platform/fileenv.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "util/clientversion.h"
#include "util/strencodings.h"

using namespace nettest;

namespace {

// The tests here write, damage and read back "peers.dat" through CAddrman in a scratch home. Fill
// makes a large manager to save, and a Python script, run through RunReference, reads or writes
// the same format separately from the C++ code. ExpectSameContent compares a saved manager with
// the loaded one. For bad files, PayloadBuilder lays out a payload by hand, WritePayload adds the
// magic in front and the checksum behind, and ExpectRefused checks that the read fails and empties
// the manager. The network selected at the time supplies the magic, so it must be the same when a
// file is made and when it is read.
std::string MagicHex()
{
    return EncodeHex(GetCurrentParams().MessageStart(), GetCurrentParams().MessageStart() + 4);
}

// Standard error is merged into the returned text, so a Python traceback shows up in the failure
// message. A wrong exit status marks the test as failed but does not stop it; the caller still
// gets the output.
std::string RunReference(const std::string& strArgs, bool fExpectOk = true)
{
    bool fOk = false;
    const std::string strOut = testtools::RunCommand(
        "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/netfile_ref.py " + strArgs + " 2>&1", fOk);
    EXPECT_EQ(fOk, fExpectOk) << strOut;
    return strOut;
}

// A manager of thousands of addresses, some of them tried, with attempts and times spread out.
void Fill(TestAddressManager& man, int nCount)
{
    // The fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 rng(99);
    for (int i = 0; i < nCount; i++) {
        // The first two octets come from i alone: 0 gives 11.0, 89 gives 100.0 and 90 gives 11.1.
        // A pair repeats only after 90 * 256 = 23040 rounds, so the counts used here never produce
        // the same address twice.
        const std::string strAddr = FormatString("%d.%d.%d.%d:%d", 11 + i % 90, (i / 90) % 256,
                                                 rng() % 256, 1 + rng() % 250, 20000 + rng() % 50);
        CPeerAddress addr = TestAddressManager::Peer(strAddr, man.nNow - rng() % 2000000);
        addr.nServiceBits = 1 + rng() % 4;
        // An address the manager did not take must not be marked below.
        if (!man.AddOne(addr, CNetAddr(FormatString("%d.7.7.7", 1 + rng() % 40)), rng() % 3600))
            continue;
        // One in seven is marked good and one in five gets an attempt; multiples of 35 get both,
        // in that order.
        if (i % 7 == 0)
            man.MarkGood(addr, man.nNow - rng() % 100000);
        if (i % 5 == 0)
            man.MarkAttempt(addr, man.nNow - rng() % 1000);
    }
    // IPv6 and overlay addresses as well.
    for (const char* psz :
         {"[2001:470:1:2::5]:20000", "[2a00:1450:4001::1]:20001", "aaaaaaaaaaaaaaaa.onion:20002"})
        EXPECT_TRUE(man.AddOne(TestAddressManager::Peer(psz, man.nNow), CNetAddr("1.2.3.4")));
}

// The addresses a bucket's ids name.
std::set<CService> NewBucketAddresses(const CAddressManager& man, int nBucket)
{
    // Addresses are collected instead of ids because two managers may number the same entry
    // differently.
    std::set<CService> setAddrs;
    for (const int nId : man.NewBucketIds(nBucket)) {
        CAddressRecord record;
        EXPECT_TRUE(man.GetEntry(nId, record));
        setAddrs.insert(record);
    }
    return setAddrs;
}

std::vector<CService> TriedBucketAddresses(const CAddressManager& man, int nBucket)
{
    std::vector<CService> vAddrs;
    for (const int nId : man.TriedBucketIds(nBucket)) {
        CAddressRecord record;
        EXPECT_TRUE(man.GetEntry(nId, record));
        vAddrs.push_back(record);
    }
    return vAddrs;
}

// Both hold the same key, counts, entries and buckets (ids may differ).
void ExpectSameContent(const CAddressManager& a, const CAddressManager& b)
{
    EXPECT_EQ(a.GetBucketKey(), b.GetBucketKey());
    EXPECT_EQ(a.GetNewCount(), b.GetNewCount());
    EXPECT_EQ(a.GetTriedCount(), b.GetTriedCount());
    // A failed ASSERT leaves only this helper, not the test that called it. It stops here because
    // the entry by entry comparison has little to say once the sizes differ.
    ASSERT_EQ(a.Size(), b.Size());
    for (int n = 0; n < CAddressManager::NEW_BUCKET_COUNT; n++)
        EXPECT_EQ(NewBucketAddresses(a, n), NewBucketAddresses(b, n)) << "new bucket " << n;
    for (int n = 0; n < CAddressManager::TRIED_BUCKET_COUNT; n++) {
        const std::vector<CService> vA = TriedBucketAddresses(a, n);
        const std::vector<CService> vB = TriedBucketAddresses(b, n);
        // The reader rebuilds tried buckets in the file's order, which is id order.
        EXPECT_EQ(std::set<CService>(vA.begin(), vA.end()),
                  std::set<CService>(vB.begin(), vB.end()))
            << "tried bucket " << n;
        // Only tried entries have their fields compared here. New ones are compared by address and
        // bucket, so a caller who cares about their details has to check them itself.
        for (const CService& addr : vA) {
            CAddressRecord ra, rb;
            ASSERT_TRUE(a.FindEntry(addr, ra));
            ASSERT_TRUE(b.FindEntry(addr, rb));
            // The cast limits the comparison to the address and port; the other fields follow one
            // by one, so a failure names the field.
            EXPECT_EQ(static_cast<const CService&>(ra), static_cast<const CService&>(rb));
            EXPECT_EQ(ra.nTime, rb.nTime);
            EXPECT_EQ(ra.nServiceBits, rb.nServiceBits);
            EXPECT_EQ(ra.addrSource, rb.addrSource);
            EXPECT_EQ(ra.nLastGood, rb.nLastGood);
            EXPECT_EQ(ra.nAttemptCount, rb.nAttemptCount);
        }
    }
    std::string strProblem;
    // Only b is checked, so the manager that was read from the file belongs in second place.
    EXPECT_TRUE(b.CheckConsistency(strProblem)) << strProblem;
}

class PeersFileTest : public ScratchHomeTest
{
protected:
    boost::filesystem::path PeersPath() const { return ResolveDataDir(true) / "peers.dat"; }

    // The file's bytes with the container's checksum made to fit the (changed) data.
    static std::string WithChecksum(const std::string& strData)
    {
        // The hash covers all the data, magic included, and its 32 bytes go at the end. strData
        // must therefore already start with the magic.
        const uint256 hash = DoubleSha256(strData.begin(), strData.end());
        return strData + std::string(reinterpret_cast<const char*>(hash.begin()), 32);
    }

    // A file holding this payload, with a right magic and checksum.
    void WritePayload(const std::string& strPayload)
    {
        const std::string strMagic(reinterpret_cast<const char*>(GetCurrentParams().MessageStart()),
                                   4);
        WriteFile(PeersPath(), WithChecksum(strMagic + strPayload));
    }

    // Reads the file into a manager that held something, which must end up empty.
    std::string ExpectRefused(const char* pszWhy)
    {
        // The manager starts with one entry, so a read that fails without clearing it is caught by
        // the size check below.
        TestAddressManager man(std::vector<unsigned char>(32, 0x11));
        EXPECT_TRUE(
            man.AddOne(TestAddressManager::Peer("1.2.3.4:20000", man.nNow), CNetAddr("5.6.7.8")));
        CAddrman file(PeersPath());
        // Started after the manager is filled, so the returned text begins with what Read logs.
        // Callers compare it from its first character.
        LogCapture log;
        EXPECT_FALSE(file.Read(man)) << pszWhy;
        EXPECT_EQ(man.Size(), 0u) << pszWhy;
        EXPECT_EQ(man.GetNewCount(), 0) << pszWhy;
        EXPECT_EQ(man.GetTriedCount(), 0) << pszWhy;
        // Besides the value, this checks that selection returns at all: counts that disagree with
        // the buckets could keep it searching.
        EXPECT_EQ(static_cast<const CService&>(man.SelectAddress(50)), CService()) << pszWhy;
        man.ExpectConsistent(pszWhy);
        return log.Text();
    }
};

// The raw pieces of a payload, for files that break one rule at a time.
struct PayloadBuilder
{
    // Collects only the payload, in the order of the calls. A valid one needs Header, then the new
    // entries, then the tried ones, then Buckets; nothing here enforces that, which lets the tests
    // break it.
    CDataStream ss{SerTypeDisk, CLIENT_VERSION};

    // The counts are written as given and need not match what follows. With the usual key this
    // takes 46 bytes: 1 for the leading byte, 33 for the key and its length, and 12 for the three
    // counts.
    PayloadBuilder& Header(int32_t nNew, int32_t nTried, int32_t nBuckets, size_t nKeySize = 32)
    {
        ss << static_cast<uint8_t>(0) << std::vector<unsigned char>(nKeySize, 0x42) << nNew
           << nTried << nBuckets;
        return *this;
    }
    // Nothing in the entry says which table it belongs to. The header's counts decide: with 1 new
    // and 1 tried, the first entry is new and the second tried. Bucket lists refer to a new entry
    // by its position, counted from 0.
    PayloadBuilder& Entry(const std::string& strService, const std::string& strSource = "9.9.9.9")
    {
        CAddressRecord record(TestAddressManager::Peer(strService, 1690000000),
                              CNetAddr(strSource));
        ss << record;
        return *this;
    }
    // The lists of every one of nBuckets buckets: lists[b] for those given, empty for the rest.
    PayloadBuilder& Buckets(int32_t nBuckets, const std::map<int, std::vector<int32_t>>& lists)
    {
        for (int b = 0; b < nBuckets; b++) {
            const auto it = lists.find(b);
            const std::vector<int32_t> v = it == lists.end() ? std::vector<int32_t>() : it->second;
            // The size is written for an empty bucket too, so 256 empty buckets still take 1024
            // bytes.
            ss << static_cast<int32_t>(v.size());
            for (const int32_t n : v)
                ss << n;
        }
        return *this;
    }
    std::string Bytes() const { return ss.UnreadString(); }
};

}  // namespace

TEST_F(PeersFileTest, ThousandsOfAddressesRoundTripAndMatchAnIndependentReader)
{
    TestAddressManager man;
    Fill(man, 6000);
    // These two checks make sure Fill produced enough of both kinds; a nearly empty manager would
    // pass the rest without proving much.
    ASSERT_GT(man.Size(), 5000u);
    ASSERT_GT(man.GetTriedCount(), 500);
    CAddrman file(PeersPath());
    ASSERT_TRUE(file.Write(man));
    // Write fills a ".new" file and renames it into place, so none may remain after a success.
    EXPECT_FALSE(boost::filesystem::exists(PeersPath().string() + ".new"));

    // The independent reader checks the container and lists the payload.
    const std::string strDump =
        RunReference("peers-dump " + PeersPath().string() + " " + MagicHex());
    std::istringstream in(strDump);
    std::string strLine;
    // New entries in file order. The index is the number the bucket lines use, so the entry lines
    // have to come before the bucket lines in the dump.
    std::vector<CService> vNewByNumber;
    int nEntries = 0, nBucketLines = 0;
    std::map<int, std::set<CService>> mapBuckets;
    while (std::getline(in, strLine)) {
        std::istringstream fields(strLine);
        std::string strKind;
        fields >> strKind;
        if (strKind == "size") {
            uint64_t nSize = 0;
            fields >> nSize;
            EXPECT_EQ(nSize, boost::filesystem::file_size(PeersPath()));
        } else if (strKind == "key") {
            std::string strHex;
            fields >> strHex;
            EXPECT_EQ(DecodeHex(strHex), man.GetBucketKey());
        } else if (strKind == "counts") {
            int nNew = 0, nTried = 0, nBuckets = 0;
            fields >> nNew >> nTried >> nBuckets;
            EXPECT_EQ(nNew, man.GetNewCount());
            EXPECT_EQ(nTried, man.GetTriedCount());
            EXPECT_EQ(nBuckets, 256);
        } else if (strKind == "entry") {
            std::string strTable, strHost, strSource;
            int nPort = 0, nAttempts = 0;
            uint64_t nServices = 0;
            uint32_t nTime = 0;
            int64_t nLastGood = 0;
            fields >> strTable >> strHost >> nPort >> nServices >> nTime >> strSource >>
                nLastGood >> nAttempts;
            CNetAddr host;
            if (!host.SetFromOverlayName(strHost))
                host = CNetAddr(strHost);
            // The reader prints overlay addresses in their IPv6 form.
            CAddressRecord record;
            // The lookup is by host without a port, which is why the port is compared separately.
            ASSERT_TRUE(man.FindEntry(host, record)) << strLine;
            EXPECT_EQ(record.GetPort(), nPort) << strLine;
            EXPECT_EQ(record.nServiceBits, nServices) << strLine;
            EXPECT_EQ(record.nTime, nTime) << strLine;
            EXPECT_EQ(record.addrSource, CNetAddr(strSource)) << strLine;
            EXPECT_EQ(record.nLastGood, nLastGood) << strLine;
            EXPECT_EQ(record.nAttemptCount, nAttempts) << strLine;
            EXPECT_EQ(record.fTried, strTable == "tried") << strLine;
            if (strTable == "new")
                vNewByNumber.push_back(record);
            nEntries++;
        } else if (strKind == "bucket") {
            int nBucket = 0, nNumber = 0;
            fields >> nBucket;
            // The rest of the line holds entry numbers. A number past the new entries makes at()
            // throw, which fails the test.
            while (fields >> nNumber)
                mapBuckets[nBucket].insert(vNewByNumber.at(nNumber));
            nBucketLines++;
        }
    }
    EXPECT_EQ(nEntries, static_cast<int>(man.Size()));
    EXPECT_GT(nBucketLines, 200);
    // Each bucket is looked up, including those the dump had no line for: operator[] then gives an
    // empty set, which must match an empty bucket in the manager.
    for (int n = 0; n < CAddressManager::NEW_BUCKET_COUNT; n++)
        EXPECT_EQ(mapBuckets[n], NewBucketAddresses(man, n)) << "new bucket " << n;

    // Read back into a manager with another key: everything comes back.
    TestAddressManager loaded(std::vector<unsigned char>(32, 0x01));
    ASSERT_TRUE(file.Read(loaded));
    // The comparison includes the bucket key, so it also shows that the key from the file replaced
    // the one given to the constructor.
    ExpectSameContent(man, loaded);
    // New entries keep their details too.
    for (const CService& addr : vNewByNumber) {
        CAddressRecord ra, rb;
        ASSERT_TRUE(man.FindEntry(addr, ra));
        ASSERT_TRUE(loaded.FindEntry(addr, rb));
        EXPECT_EQ(ra.nTime, rb.nTime);
        EXPECT_EQ(ra.nAttemptCount, rb.nAttemptCount);
        // The reference count is not compared by ExpectSameContent; it must come out of the bucket
        // lists again.
        EXPECT_EQ(ra.nRefCount, rb.nRefCount);
        EXPECT_EQ(rb.nLastAttemptTime, 0);  // never stored
    }

    // Written again, the file is byte for byte the same.
    const std::string strFirst = ReadFile(PeersPath());
    ASSERT_TRUE(file.Write(loaded));
    // Equal bytes also show that loading kept the order of entries and bucket lists, which the
    // comparison by sets cannot see.
    EXPECT_EQ(ReadFile(PeersPath()), strFirst);
}

TEST_F(PeersFileTest, FilesOfAnIndependentWriterAreReadInBothLayouts)
{
    for (const char* pszLayout : {"stored", "recompute"}) {
        const std::string strOut = RunReference("peers-write " + PeersPath().string() + " " +
                                                MagicHex() + " " + pszLayout);
        // A fresh manager for each layout, so nothing read from the first file can satisfy the
        // checks on the second.
        TestAddressManager man(std::vector<unsigned char>(32, 0x01));
        CAddrman file(PeersPath());
        ASSERT_TRUE(file.Read(man)) << pszLayout;
        man.ExpectConsistent(pszLayout);
        std::istringstream in(strOut);
        std::string strLine;
        size_t nLines = 0;
        while (std::getline(in, strLine)) {
            std::istringstream fields(strLine);
            std::string strKind, strHost, strSource, strBuckets;
            int nPort = 0;
            uint32_t nTime = 0;
            // The script prints a line for each entry it wrote, ending in a comma-separated list
            // of the buckets where it expects that entry.
            fields >> strKind >> strHost >> nPort >> nTime >> strSource >> strBuckets;
            CAddressRecord record;
            int nId = -1;
            ASSERT_TRUE(man.FindEntry(CNetAddr(strHost), record, &nId)) << strLine;
            EXPECT_EQ(record.GetPort(), nPort) << strLine;
            EXPECT_EQ(record.nTime, nTime) << strLine;
            EXPECT_EQ(record.addrSource, CNetAddr(strSource)) << strLine;
            EXPECT_EQ(record.fTried, strKind == "tried") << strLine;
            std::vector<int> vExpected;
            std::stringstream buckets(strBuckets);
            std::string strBucket;
            while (std::getline(buckets, strBucket, ','))
                vExpected.push_back(std::stoi(strBucket));
            // All buckets of the entry's table are searched for its id. They are visited in rising
            // order, and vectors are compared, so the script's list has to be in rising order too.
            std::vector<int> vFound;
            const int nTables = record.fTried ? CAddressManager::TRIED_BUCKET_COUNT
                                              : CAddressManager::NEW_BUCKET_COUNT;
            for (int n = 0; n < nTables; n++) {
                const std::vector<int> v =
                    record.fTried ? man.TriedBucketIds(n) : man.NewBucketIds(n);
                if (std::find(v.begin(), v.end(), nId) != v.end())
                    vFound.push_back(n);
            }
            EXPECT_EQ(vFound, vExpected) << pszLayout << ": " << strLine;
            // A new entry is counted once for each bucket that holds it; a tried entry keeps a
            // count of 0.
            EXPECT_EQ(record.nRefCount, record.fTried ? 0 : static_cast<int>(vExpected.size()));
            nLines++;
        }
        // Without this, a script that printed nothing would pass the loop above. The six entries
        // are 4 new and 2 tried.
        EXPECT_EQ(nLines, 6u);
        EXPECT_EQ(man.Size(), 6u);
        EXPECT_EQ(man.GetNewCount(), 4);
        EXPECT_EQ(man.GetTriedCount(), 2);
    }
}

TEST_F(PeersFileTest, MissingShortAlteredAndForeignFilesAreRefused)
{
    EXPECT_EQ(ExpectRefused("missing"), "ERROR: CAddrman::Read() : open failed\n");

    const std::string strShort = "ERROR: CAddrman::Read() 2 : I/O error or stream data corrupted\n";
    WriteFile(PeersPath(), "");
    EXPECT_EQ(ExpectRefused("empty"), strShort);
    // One byte less than the 32-byte checksum, so the file cannot even hold that.
    WriteFile(PeersPath(), std::string(31, 'x'));
    EXPECT_EQ(ExpectRefused("31 bytes"), strShort);

    // A valid file of a few thousand addresses, then each kind of damage.
    TestAddressManager man;
    Fill(man, 3000);
    CAddrman file(PeersPath());
    ASSERT_TRUE(file.Write(man));
    const std::string strGood = ReadFile(PeersPath());
    // An entry takes 62 bytes, so 3000 of them come to 186000 before the header and bucket lists
    // are added.
    ASSERT_GT(strGood.size(), 3000u * 62);
    const std::string strChecksum = "ERROR: CAddrman::Read() : checksum mismatch; data corrupted\n";
    const size_t nSize = strGood.size();
    // The positions touch each part of the file: 0 and 3 are the ends of the magic, 4 the leading
    // byte, 5 the key's length, 20 the key, 40 the counts and 100 the first entry. From the end,
    // nSize - 33 is the last byte of data, and nSize - 32 and nSize - 1 are the ends of the
    // checksum.
    const size_t positions[] = {0,   3,         4,          5,          20,       40,
                                100, nSize / 2, nSize - 33, nSize - 32, nSize - 1};
    for (const size_t nPos : positions) {
        std::string strBad = strGood;
        strBad[nPos] = static_cast<char>(strBad[nPos] ^ 0x01);
        WriteFile(PeersPath(), strBad);
        // The same message is expected even when the magic was hit, because the checksum is
        // verified before anything else is looked at.
        EXPECT_EQ(ExpectRefused("flipped byte"), strChecksum) << nPos;
    }
    // The last 32 bytes now start one byte too early, so they no longer match the hash of what
    // precedes them.
    WriteFile(PeersPath(), strGood.substr(0, nSize - 1));
    EXPECT_EQ(ExpectRefused("cut short"), strChecksum);

    // Another network's file passes the checksum, then fails at the magic.
    SelectChainParams(NETWORK_TEST);
    // The result is held until the main network is selected again; an ASSERT on the call itself
    // could leave the test with the wrong network selected.
    const bool fWritten = file.Write(man);
    SelectChainParams(NETWORK_MAIN);
    ASSERT_TRUE(fWritten);
    EXPECT_EQ(ExpectRefused("test network"),
              "ERROR: CAddrman::Read() : invalid network magic number\n");

    // Bytes appended after the payload, the checksum made to fit: read as before.
    WriteFile(PeersPath(), WithChecksum(strGood.substr(0, nSize - 32) + "trailing bytes"));
    TestAddressManager loaded;
    ASSERT_TRUE(file.Read(loaded));
    ExpectSameContent(man, loaded);
}

// Payloads with a right checksum that break a rule of the format: each is refused and leaves an
// empty manager, never a half-filled one whose selection could loop for ever.
TEST_F(PeersFileTest, PayloadsBreakingTheFormatLeaveAnEmptyManager)
{
    // Entry 0 stands in bucket 1 and entry 1 in bucket 2, so each new entry has a place and only
    // the fault under test remains.
    const std::map<int, std::vector<int32_t>> oneEach = {{1, {0}}, {2, {1}}};
    struct Case
    {
        const char* pszWhy;
        const char* pszReason;  // what the log says of it
        std::string strPayload;
    };
    // The limits are 256 * 64 = 16384 new and 64 * 64 = 4096 tried entries, and the cases go one
    // past them. Those counts are refused before any entry is read, so these payloads stop after
    // the header. The negative bucket size is patched in at offset 1 + 33 + 12 + 62 = 108, just
    // behind the header and one entry, where bucket 0 has its size; four 0xff bytes read as -1.
    // The "end of data" cases promise more than they hold, such as 256 buckets with only 100
    // written.
    const Case cases[] = {
        {"negative new count", "new count out of range",
         PayloadBuilder().Header(-1, 0, 256).Buckets(256, {}).Bytes()},
        {"new count above the table", "new count out of range",
         PayloadBuilder().Header(256 * 64 + 1, 0, 256).Bytes()},
        {"negative tried count", "tried count out of range",
         PayloadBuilder().Header(0, -5, 256).Buckets(256, {}).Bytes()},
        {"tried count above the table", "tried count out of range",
         PayloadBuilder().Header(0, 64 * 64 + 1, 256).Bytes()},
        {"negative bucket count", "bucket count out of range",
         PayloadBuilder().Header(0, 0, -1).Bytes()},
        {"short key", "bucket key is not 32 bytes",
         PayloadBuilder().Header(0, 0, 256, 31).Buckets(256, {}).Bytes()},
        {"id below zero", "a bucket names no new entry",
         PayloadBuilder().Header(1, 0, 256).Entry("1.2.3.4:1").Buckets(256, {{0, {-1}}}).Bytes()},
        {"id past the new entries", "a bucket names no new entry",
         PayloadBuilder().Header(1, 0, 256).Entry("1.2.3.4:1").Buckets(256, {{0, {1}}}).Bytes()},
        {"an id that names a tried entry", "a bucket names no new entry",
         PayloadBuilder()
             .Header(1, 1, 256)
             .Entry("1.2.3.4:1")
             .Entry("2.3.4.5:1")
             .Buckets(256, {{0, {0, 1}}})
             .Bytes()},
        {"a new entry in no bucket", "a new entry stands in no bucket",
         PayloadBuilder()
             .Header(2, 0, 256)
             .Entry("1.2.3.4:1")
             .Entry("2.3.4.5:1")
             .Buckets(256, {{1, {0}}})
             .Bytes()},
        {"a bucket of 65", "bucket size out of range",
         PayloadBuilder()
             .Header(1, 0, 256)
             .Entry("1.2.3.4:1")
             .Buckets(256, {{0, std::vector<int32_t>(65, 0)}})
             .Bytes()},
        {"a negative bucket size", "bucket size out of range",
         PayloadBuilder()
             .Header(1, 0, 256)
             .Entry("1.2.3.4:1")
             .Buckets(256, {{0, std::vector<int32_t>()}})
             .Bytes()
             .replace(1 + 33 + 12 + 62, 4, std::string(4, '\xff'))},
        {"one address twice among the new", "an address stands twice",
         PayloadBuilder()
             .Header(2, 0, 256)
             .Entry("1.2.3.4:1")
             .Entry("1.2.3.4:2")
             .Buckets(256, oneEach)
             .Bytes()},
        {"one address new and tried", "an address stands twice",
         PayloadBuilder()
             .Header(1, 1, 256)
             .Entry("1.2.3.4:1")
             .Entry("1.2.3.4:1")
             .Buckets(256, {{1, {0}}})
             .Bytes()},
        {"cut inside an entry", "end of data",
         PayloadBuilder().Header(2, 0, 256).Entry("1.2.3.4:1").Bytes() + std::string(30, '\0')},
        {"cut inside the bucket lists", "end of data",
         PayloadBuilder()
             .Header(2, 0, 256)
             .Entry("1.2.3.4:1")
             .Entry("2.3.4.5:1")
             .Buckets(100, oneEach)
             .Bytes()},
        {"bucket lists missing", "end of data",
         PayloadBuilder().Header(1, 0, 256).Entry("1.2.3.4:1").Bytes()},
        {"no payload at all", "end of data", std::string()},
    };
    for (const Case& c : cases) {
        WritePayload(c.strPayload);
        const std::string strLog = ExpectRefused(c.pszWhy);
        // rfind with position 0 matches only at the start, so this error must be the first thing
        // logged.
        EXPECT_EQ(strLog.rfind("ERROR: CAddrman::Read() : I/O error or stream data corrupted\n", 0),
                  0u)
            << c.pszWhy << ": " << strLog;
        // The specific reason is checked as well, so that a payload refused for some other fault
        // does not pass.
        EXPECT_NE(strLog.find(std::string(c.pszReason) + "; no address of the file was kept\n"),
                  std::string::npos)
            << c.pszWhy << ": " << strLog;
    }

    // The same shapes kept within the rules are read.
    const std::map<int, std::vector<int32_t>> shared = {{0, {0, 1}}, {3, {1}}};
    WritePayload(PayloadBuilder()
                     .Header(2, 0, 256)
                     .Entry("1.2.3.4:1")
                     .Entry("2.3.4.5:1")
                     .Buckets(256, shared)
                     .Bytes());
    TestAddressManager man;
    ASSERT_TRUE(CAddrman(PeersPath()).Read(man));
    EXPECT_EQ(man.Size(), 2u);
    EXPECT_EQ(man.NewBucketIds(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(man.NewBucketIds(3), (std::vector<int>{1}));
    CAddressRecord record;
    ASSERT_TRUE(man.FindEntry(CNetAddr("2.3.4.5"), record));
    EXPECT_EQ(record.nRefCount, 2);
    EXPECT_EQ(man.GetBucketKey(), std::vector<unsigned char>(32, 0x42));
    man.ExpectConsistent("within the rules");
}

TEST_F(PeersFileTest, TriedEntriesThatCollideInAFullBucketAreDropped)
{
    // Must equal the key PayloadBuilder::Header writes, since the reader works out tried buckets
    // with the key from the file.
    const std::vector<unsigned char> vchKey(32, 0x42);  // the builder's key
    PayloadBuilder payload;
    std::vector<std::string> vTried;
    int nBucket = -1;
    // Searches 33.44.x.x for 66 addresses that share a tried bucket, two more than a bucket holds.
    // The first address tried picks the bucket.
    for (int c = 0; c < 256 && vTried.size() < 66; c++) {
        for (int d = 1; d < 255 && vTried.size() < 66; d++) {
            const std::string str = FormatString("33.44.%d.%d:20000", c, d);
            const int n = CAddressRecord(TestAddressManager::Peer(str, 0), CNetAddr())
                              .TriedBucketIndex(vchKey);
            if (nBucket < 0)
                nBucket = n;
            if (n == nBucket)
                vTried.push_back(str);
        }
    }
    ASSERT_EQ(vTried.size(), 66u);
    payload.Header(0, 66, 256);
    for (const std::string& str : vTried)
        payload.Entry(str);
    // Tried entries appear in no bucket list, so all the lists are empty; the reader places them
    // from key and address.
    payload.Buckets(256, {});
    WritePayload(payload.Bytes());
    TestAddressManager man;
    ASSERT_TRUE(CAddrman(PeersPath()).Read(man));
    // The bucket fills in file order. Indexes 0 to 63 take its 64 places, and 64 and 65 find it
    // full and are dropped without the file being refused.
    EXPECT_EQ(man.GetTriedCount(), 64);
    EXPECT_EQ(man.Size(), 64u);
    CAddressRecord record;
    EXPECT_TRUE(man.FindEntry(CService(vTried[63]), record));
    EXPECT_FALSE(man.FindEntry(CService(vTried[64]), record));
    EXPECT_FALSE(man.FindEntry(CService(vTried[65]), record));
    man.ExpectConsistent("after dropping");
}

TEST_F(PeersFileTest, AFailedWriteKeepsTheOldFileWhole)
{
    TestAddressManager man;
    Fill(man, 500);
    CAddrman file(PeersPath());
    ASSERT_TRUE(file.Write(man));
    const std::string strOld = ReadFile(PeersPath());

    // Different content from the saved file, so that any part of it reaching "peers.dat" would
    // show in the comparison below.
    TestAddressManager bigger;
    Fill(bigger, 1500);
    struct Case
    {
        FileFault fault;
        const char* pszError;
    };
    const Case cases[] = {
        {FileFault::WRITE_ERROR, "ERROR: CAddrman::Write() : I/O error\n"},
        {FileFault::DISK_FULL, "ERROR: CAddrman::Write() : I/O error\n"},
        {FileFault::SYNC_ERROR, "ERROR: CAddrman::Write() : I/O error\n"},
        {FileFault::RENAME_ERROR, "ERROR: CAddrman::Write() : Rename-into-place failed\n"},
    };
    for (const Case& c : cases) {
        CFaultyFileEnv env;
        // Declared after env so that it is destroyed first; the faulty environment is out of use
        // before it goes away. Each round gets a new pair, so no fault carries over to the next.
        CScopedFileEnv scope(env);
        env.Arm(c.fault, "peers.dat");
        LogCapture log;
        EXPECT_FALSE(file.Write(bigger));
        const std::string strLog = log.Text();
        EXPECT_EQ(strLog.rfind(c.pszError, 0), 0u) << strLog;
        // Whichever step fails, the old file must be unchanged and the unfinished ".new" file
        // removed.
        EXPECT_EQ(ReadFile(PeersPath()), strOld);
        EXPECT_FALSE(boost::filesystem::exists(PeersPath().string() + ".new"));
    }
    // A folder that cannot be written: the file cannot even be made.
    CAddrman nowhere(home / "no-such-folder" / "peers.dat");
    LogCapture log;
    EXPECT_FALSE(nowhere.Write(man));
    EXPECT_EQ(log.Text().rfind("ERROR: CAddrman::Write() : open failed\n", 0), 0u);
}

TEST_F(PeersFileTest, SavingTheProcessManagerLogsTheCountAndTime)
{
    // addrman belongs to the whole process, so it is emptied before the test to make the count
    // exactly 1, and again at the end for the tests that follow.
    addrman.Reset();
    ASSERT_TRUE(addrman.AddOne(TestAddressManager::Peer("1.2.3.4:20000", GetUnixTime()),
                               CNetAddr("5.6.7.8")));
    Parse({"-debug=net"});
    std::string strLog;
    {
        LogCapture log;
        fDebugLogging = true;
        // The join makes sure the save has finished before its log text is taken.
        std::thread([] { SavePeerAddresses(); }).join();
        strLog = log.Text();
    }
    // The time taken varies, so only the text before it and the unit after it are compared.
    EXPECT_EQ(strLog.rfind("Flushed 1 addresses to peers.dat  ", 0), 0u) << strLog;
    EXPECT_EQ(strLog.substr(strLog.size() - 3), "ms\n");
    TestAddressManager loaded;
    // Built without a path, CAddrman must use the same file that PeersPath names; reading the
    // saved address back confirms it.
    ASSERT_TRUE(CAddrman().Read(loaded));
    EXPECT_EQ(loaded.Size(), 1u);
    EXPECT_EQ(CAddrman().GetPath(), PeersPath());
    addrman.Reset();
}
