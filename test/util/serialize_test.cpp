/*
 * Pins down the byte form of serialized values: a value goes into an in-memory stream, its bytes
 * are compared as hex, and the same stream is read back. Malformed or truncated input is spelled
 * out as hex, and the reader has to fail with a given message. The record types stream their own
 * fields, so containers can be tested with elements that count their reads or depend on the
 * stream's type and version. The allocation size and read count are static and outlive a test, so
 * they are reset just before the read being measured.
 */
#include "util/serialize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/expect_stream_failure.h"
#include "util/secure.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/uint256.h"

namespace {

std::string Hex(const CDataStream& ss)
{
    return EncodeHex(ss.begin(), ss.end());
}

CDataStream FromHex(const std::string& strHex)
{
    // Type and version matter only to records that ask for them; the hex inputs in these tests
    // hold plain values and containers, which do not.
    return CDataStream(DecodeHex(strHex), SerTypeNetwork, 95605);
}

template <typename T>
void ExpectRoundTrip(const T& value, const std::string& strHex)
{
    CDataStream ss(SerTypeDisk, 2010500);
    ss << value;
    // The hex has to be taken before the read, which consumes the stream. The empty check at the
    // end catches a reader that takes fewer bytes than the writer produced.
    EXPECT_EQ(Hex(ss), strHex);
    T back{};
    ss >> back;
    EXPECT_EQ(back, value);
    EXPECT_TRUE(ss.empty());
}

// Records the largest single allocation, to show how far a reader runs ahead of the data.
struct AllocationLog
{
    static size_t nLargestBytes;
};
size_t AllocationLog::nLargestBytes = 0;

// Forwards to std::allocator and notes the size of each request. It holds no state, so all
// instances compare equal, and the converting constructor that containers use for rebinding has
// nothing to copy.
template <typename T>
struct LoggingAllocator
{
    typedef T value_type;
    LoggingAllocator() = default;
    template <typename U>
    LoggingAllocator(const LoggingAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        // Counts bytes, not elements, and keeps the maximum so that a later small request cannot
        // hide a large one. Memory that elements allocate for themselves, such as
        // TestInput::script, goes through the default allocator and is not seen here.
        AllocationLog::nLargestBytes = std::max(AllocationLog::nLargestBytes, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    template <typename U>
    bool operator==(const LoggingAllocator<U>&) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LoggingAllocator<U>&) const
    {
        return false;
    }
};

// An input-like record: a hash, an index, a script and a sequence number.
struct TestInput
{
    static int nReads;
    uint256 hash;
    uint32_t n = 0;
    std::vector<unsigned char> script;
    uint32_t nSequence = 0;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << hash << n << script << nSequence;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        // Counted before the first field is read, so an element that runs out of data halfway
        // still counts.
        nReads++;
        s >> hash >> n >> script >> nSequence;
    }
};
int TestInput::nReads = 0;

// A record whose form depends on the stream, like a gossiped peer address: a version field on
// disk, a time field only from version 95050 on and never for hashing.
struct TestVersioned
{
    int32_t nVersion = 0;
    uint32_t nTime = 0;
    uint16_t nPort = 0;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (s.GetType() & SerTypeDisk)
            s << nVersion;
        // The type is a set of flags, hence the bit tests. Network at 95605 writes time and port;
        // the same version with the hash flag added writes the port alone.
        if ((s.GetType() & SerTypeDisk) ||
            (s.GetVersion() >= 95050 && !(s.GetType() & SerTypeHash)))
            s << nTime;
        s << nPort;
    }
    // Must test the same conditions in the same order as Serialize. The bytes carry no field tags,
    // so a mismatch would read part of one field as another. A field that is not in the stream
    // keeps its old value.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        if (s.GetType() & SerTypeDisk)
            s >> nVersion;
        if ((s.GetType() & SerTypeDisk) ||
            (s.GetVersion() >= 95050 && !(s.GetType() & SerTypeHash)))
            s >> nTime;
        s >> nPort;
    }
};

}  // namespace

TEST(Serialize, IntegersAreLittleEndianTwosComplement)
{
    ExpectRoundTrip<char>('A', "41");
    ExpectRoundTrip<int8_t>(-2, "fe");
    ExpectRoundTrip<uint8_t>(0xab, "ab");
    ExpectRoundTrip<int16_t>(-2, "feff");
    ExpectRoundTrip<int16_t>(0x1234, "3412");
    ExpectRoundTrip<uint16_t>(0xfedc, "dcfe");
    // As 32 bits, -2 is 0xfffffffe, and the low byte goes first: fe ff ff ff. The minimum has only
    // its top bit set, so its 80 comes last.
    ExpectRoundTrip<int32_t>(-2, "feffffff");
    ExpectRoundTrip<int32_t>(std::numeric_limits<int32_t>::min(), "00000080");
    ExpectRoundTrip<uint32_t>(0x12345678, "78563412");
    ExpectRoundTrip<int64_t>(-2, "feffffffffffffff");
    ExpectRoundTrip<int64_t>(std::numeric_limits<int64_t>::min(), "0000000000000080");
    ExpectRoundTrip<int64_t>(150000000, "80d1f00800000000");
    ExpectRoundTrip<uint64_t>(0x0102030405060708, "0807060504030201");
    ExpectRoundTrip<bool>(true, "01");
    ExpectRoundTrip<bool>(false, "00");

    // Any non-zero byte reads as true.
    CDataStream ss = FromHex("02");
    bool f = false;
    ss >> f;
    EXPECT_TRUE(f);
}

TEST(CompactSize, BoundariesTakeTheirKnownForms)
{
    struct Case
    {
        uint64_t n;
        const char* pszHex;
    };
    // The values sit on both sides of each change of width: 252 is a single byte, 253 takes the
    // marker fd and two bytes, 0x10000 takes fe and four, 0x100000000 takes ff and eight.
    const Case cases[] = {
        {0, "00"},
        {252, "fc"},
        {253, "fdfd00"},
        {0xFFFF, "fdffff"},
        {0x10000, "fe00000100"},
        {MAX_SIZE, "fe00000002"},
        {0xFFFFFFFF, "feffffffff"},
        {0x100000000, "ff0000000001000000"},
        {std::numeric_limits<uint64_t>::max(), "ffffffffffffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszHex);
        CDataStream ss(SerTypeNetwork, 95605);
        WriteCompactSize(ss, c.n);
        EXPECT_EQ(Hex(ss), c.pszHex);
        EXPECT_EQ(GetSizeOfCompactSize(c.n), ss.size());
        // The writer accepts any 64-bit value, but the reader stops at MAX_SIZE, which is itself
        // still allowed.
        if (c.n <= MAX_SIZE) {
            EXPECT_EQ(ReadCompactSize(ss), c.n);
            EXPECT_TRUE(ss.empty());
        } else {
            ExpectStreamFailure([&] { (void)ReadCompactSize(ss); },
                                "ReadCompactSize() : size too large");
        }
    }
}

TEST(CompactSize, RefusesLongerFormsAndSizesAboveTheLimit)
{
    struct Case
    {
        const char* pszHex;
        const char* pszFailure;
    };
    const char* pszNonCanonical = "non-canonical ReadCompactSize()";
    const char* pszTooLarge = "ReadCompactSize() : size too large";
    // A value must use the shortest form that holds it: fdfc00 is 252, which fits in one byte.
    // 0xffffffff behind the marker ff breaks both rules and is reported as non-canonical, so that
    // check comes first. fe01000002 is 0x02000001, one above MAX_SIZE. fd01 promises two bytes and
    // has one.
    const Case cases[] = {
        {"fdfc00", pszNonCanonical},
        {"fd0000", pszNonCanonical},
        {"feffff0000", pszNonCanonical},
        {"fe00000000", pszNonCanonical},
        {"fe01000002", pszTooLarge},
        {"feffffffff", pszTooLarge},
        {"ff0000000000000000", pszNonCanonical},
        {"ffffffffff00000000", pszNonCanonical},
        {"ff0000000001000000", pszTooLarge},
        {"ffffffffffffffffff", pszTooLarge},
        {"fd01", "CDataStream::read() : end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszHex);
        CDataStream ss = FromHex(c.pszHex);
        ExpectStreamFailure([&] { (void)ReadCompactSize(ss); }, c.pszFailure);
    }
    // A string or vector length goes through the same check.
    CDataStream ss = FromHex("fdfc00");
    std::string str;
    ExpectStreamFailure([&] { ss >> str; }, pszNonCanonical);
}

TEST(Serialize, StringsVectorsPairsMapsAndSets)
{
    ExpectRoundTrip(std::string(), "00");
    ExpectRoundTrip(std::string("abc"), "03616263");
    ExpectRoundTrip(std::vector<unsigned char>(), "00");
    ExpectRoundTrip(std::vector<unsigned char>{0x00, 0xff}, "0200ff");
    ExpectRoundTrip(std::vector<uint32_t>{1, 0x0a0b0c0d}, "02010000000d0c0b0a");
    // The outer count comes first, then each string with its own length: 03, 01 61, 00, 02 62 63.
    ExpectRoundTrip(std::vector<std::string>{"a", "", "bc"}, "03016100026263");
    ExpectRoundTrip(std::vector<std::vector<unsigned char>>{{0x01}, {}}, "02010100");
    ExpectRoundTrip(std::make_pair(std::string("k"), int32_t(-1)), "016bffffffff");
    ExpectRoundTrip(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}},
                    "020161013101620132");  // key order, whatever the insertion order
    ExpectRoundTrip(std::set<std::string>{"y", "x"}, "0201780179");

    // 253 is the first length that needs three bytes, fd fd 00, so the total is 3 + 253 = 256.
    std::string strLong(253, 'z');
    CDataStream ss(SerTypeDisk, 2010500);
    ss << strLong;
    EXPECT_EQ(Hex(ss).substr(0, 8), "fdfd007a");
    EXPECT_EQ(ss.size(), 256u);

    // Secrets serialize like plain strings and byte vectors.
    CDataStream ssSecret(SerTypeDisk, 2010500);
    ssSecret << SecretString("pw") << SecureByteVector{0x07};
    EXPECT_EQ(Hex(ssSecret),
              "027077"
              "0107");
    SecretString strBack;
    SecureByteVector vchBack;
    ssSecret >> strBack >> vchBack;
    EXPECT_EQ(strBack, SecretString("pw"));
    EXPECT_EQ(vchBack, SecureByteVector{0x07});

    const unsigned char fixed[3] = {1, 2, 3};
    CDataStream ssFixed(SerTypeDisk, 2010500);
    ssFixed << fixed;
    EXPECT_EQ(Hex(ssFixed), "010203");  // no length
}

TEST(Serialize, MapAndSetReadersKeepTheFirstOfDuplicateKeys)
{
    // {"a": "1", "a": "2", "0": "3"} as written by someone else.
    CDataStream ss = FromHex(
        "03"
        "0161"
        "0131"
        "0161"
        "0132"
        "0130"
        "0133");
    // The old entry must be gone afterwards: the reader replaces the contents of the map and does
    // not merge into them.
    std::map<std::string, std::string> m{{"old", "x"}};
    ss >> m;
    // The value of the second "a" is dropped but still has to be consumed, or the key "0" behind
    // it would be misread. That key also shows that input need not be sorted.
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"0", "3"}, {"a", "1"}}));

    CDataStream ssSet = FromHex(
        "03"
        "0162"
        "0161"
        "0162");
    std::set<std::string> set{"old"};
    ssSet >> set;
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
}

TEST(Serialize, RecordsSeeTheStreamTypeAndVersion)
{
    const std::vector<TestVersioned> v{{1, 0x11223344, 0x5566}};
    struct Case
    {
        int nType;
        int nVersion;
        const char* pszHex;
        bool fTime;
    };
    // The leading 01 is the vector's count; the rest shows that the container hands the stream's
    // type and version on to its elements. 95049 is one below the version that adds the time.
    const Case cases[] = {
        {SerTypeDisk, 2010500,
         "01"
         "01000000"
         "44332211"
         "6655",
         true},
        {SerTypeNetwork, 95605,
         "01"
         "44332211"
         "6655",
         true},
        {SerTypeNetwork, 95049,
         "01"
         "6655",
         false},
        {SerTypeNetwork | SerTypeHash, 95605,
         "01"
         "6655",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszHex);
        CDataStream ss(c.nType, c.nVersion);
        ss << v;
        EXPECT_EQ(Hex(ss), c.pszHex);
        std::vector<TestVersioned> back;
        ss >> back;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].nPort, 0x5566);
        EXPECT_EQ(back[0].nTime, c.fTime ? 0x11223344u : 0u);
    }
}

TEST(UnserializeVector, AHugeCountInAShortMessageReservesOneBatch)
{
    std::vector<TestInput> two(2);
    two[0].n = 7;
    two[0].script = {0x51};
    two[1].hash = uint256(5);
    two[1].nSequence = 0xffffffff;
    CDataStream ss(SerTypeNetwork, 95605);
    ss << two;
    std::string strMessage = ss.UnreadString().substr(1);  // the two elements without the count
    CDataStream ssShort(SerTypeNetwork, 95605);
    // One million is below MAX_SIZE, so the count itself is accepted and the failure has to come
    // from the missing data.
    WriteCompactSize(ssShort, 1000000);
    ssShort.write(strMessage.data(), strMessage.size());

    std::vector<TestInput, LoggingAllocator<TestInput>> v;
    AllocationLog::nLargestBytes = 0;
    TestInput::nReads = 0;
    ExpectStreamFailure([&] { ssShort >> v; }, "CDataStream::read() : end of data");
    EXPECT_EQ(TestInput::nReads, 3);  // fails inside the third element
    const size_t nBatch = MAX_READ_AHEAD / sizeof(TestInput);
    // The vector was resized for the first batch before any element was read, and it keeps that
    // size after the failure. Elements past the failing one hold their default values.
    EXPECT_EQ(v.size(), nBatch);
    EXPECT_LE(AllocationLog::nLargestBytes, MAX_READ_AHEAD);
    EXPECT_EQ(v[0].n, 7u);
    EXPECT_EQ(v[0].script, std::vector<unsigned char>{0x51});
    EXPECT_EQ(v[1].hash, uint256(5));
    EXPECT_EQ(v[1].nSequence, 0xffffffffu);
}

TEST(UnserializeVector, ReadsAcrossBatches)
{
    // More elements than one batch holds, so the reader resizes twice.
    const size_t nCount = MAX_READ_AHEAD / sizeof(uint64_t) + 3;
    std::vector<uint64_t> v(nCount);
    // Each value differs from its neighbours in several bytes, so a batch stored at the wrong
    // place would show.
    for (size_t i = 0; i < nCount; i++)
        v[i] = i * 0x0101010101ULL;
    CDataStream ss(SerTypeDisk, 2010500);
    ss << v;
    // The 42 must be replaced, not kept in front of the elements read.
    std::vector<uint64_t> back{42};
    ss >> back;
    EXPECT_EQ(back, v);
    EXPECT_TRUE(ss.empty());
}

TEST(UnserializeBytes, ALengthWithoutDataCostsOneChunkAtMost)
{
    // The largest accepted length, then three bytes.
    CDataStream ss = FromHex(
        "fe00000002"
        "616263");
    std::vector<char, LoggingAllocator<char>> vch;
    AllocationLog::nLargestBytes = 0;
    ExpectStreamFailure([&] { ss >> vch; }, "CDataStream::read() : end of data");
    // The length claims 0x02000000 bytes; reserving them up front would show here as one large
    // request.
    EXPECT_LE(AllocationLog::nLargestBytes, MAX_READ_AHEAD);

    CDataStream ssString = FromHex(
        "fe00000002"
        "616263");
    std::basic_string<char, std::char_traits<char>, LoggingAllocator<char>> str;
    AllocationLog::nLargestBytes = 0;
    ExpectStreamFailure([&] { ssString >> str; }, "CDataStream::read() : end of data");
    EXPECT_LE(AllocationLog::nLargestBytes, MAX_READ_AHEAD + 1);  // + the terminator

    // A length above one chunk that the data does back is read whole.
    std::vector<unsigned char> vchBig(MAX_READ_AHEAD + 10, 0x5a);
    // The last ten bytes fall into a second chunk, and a final byte unlike the filler shows
    // whether the tail arrived in its place.
    vchBig.back() = 0x01;
    CDataStream ssBig(SerTypeDisk, 2010500);
    ssBig << vchBig;
    std::vector<unsigned char> vchBack;
    ssBig >> vchBack;
    EXPECT_EQ(vchBack, vchBig);
}
