/*
 * Exercises the memory stream and the file stream on good and failing paths: which bytes a read
 * consumes or leaves, which message a failure carries, and who holds the bytes or the handle
 * afterwards. A memory stream is looked at both through its unread part and through its raw
 * buffer, since consumed bytes may linger. The file tests reopen one temporary file in several
 * modes, and a writer has to be closed before the file is read again, or buffered bytes could be
 * missing.
 */
#include "util/streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "util/expect_stream_failure.h"
#include "util/strencodings.h"

namespace {

// The raw buffer of a stream, consumed bytes included.
std::string RawHex(const CDataStream& ss)
{
    // Streaming one CDataStream into another appends the source's whole buffer without a length
    // and leaves its read position alone.
    CDataStream ssRaw(SerTypeDisk, 0);
    ssRaw << ss;
    return EncodeHex(ssRaw.begin(), ssRaw.end());
}

// A real file in a fresh temporary directory, removed with it.
class TempFile
{
public:
    TempFile()
    {
        std::string strTemplate = testing::TempDir() + "pelmora_streams_XXXXXX";
        // mkstemp writes the chosen name over the trailing X characters, so it needs a writable,
        // null-terminated copy.
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        const int fd = mkstemp(buf.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        close(fd);
        strPath = buf.data();
    }
    ~TempFile() { unlink(strPath.c_str()); }
    // The caller owns the handle and must close it or pass it to a CAutoFile. Mode "wb" empties
    // the file first.
    FILE* Open(const char* pszMode) const { return std::fopen(strPath.c_str(), pszMode); }
    std::string strPath;
};

}  // namespace

static_assert(std::is_same_v<SerializeBuffer::allocator_type, CleansingAllocator<char>>,
              "stream buffers must be wiped when released");

TEST(CDataStream, CopiesItsBytesAndReportsTheUnreadPart)
{
    const std::vector<unsigned char> vch{0x01, 0x02, 0x03, 0x04, 0x05};
    CDataStream ss(vch, SerTypeNetwork, 95605);
    EXPECT_EQ(ss.GetType(), SerTypeNetwork);
    EXPECT_EQ(ss.GetVersion(), 95605);
    EXPECT_EQ(ss.size(), 5u);
    uint16_t n;
    ss >> n;
    EXPECT_EQ(n, 0x0201);
    EXPECT_EQ(ss.size(), 3u);
    EXPECT_FALSE(ss.empty());
    EXPECT_EQ(ss.UnreadString(), std::string("\x03\x04\x05"));
    // Consumed bytes stay in the buffer until a read reaches its end.
    EXPECT_EQ(RawHex(ss), "0102030405");

    const char sz[] = "xyz";
    // The end pointer stops before the literal's terminating null.
    CDataStream ssRange(sz, sz + 3, SerTypeDisk, 2010500);
    EXPECT_EQ(ssRange.UnreadString(), "xyz");
    ssRange.SetType(SerTypeDisk | SerTypeHeaderOnly);
    ssRange.SetVersion(7);
    EXPECT_EQ(ssRange.GetType(), 0x20002);
    EXPECT_EQ(ssRange.GetVersion(), 7);
    ssRange.clear();
    EXPECT_TRUE(ssRange.empty());
    EXPECT_EQ(RawHex(ssRange), "");
}

TEST(CDataStream, AReadThatEndsTheBufferEmptiesIt)
{
    CDataStream ss(SerTypeNetwork, 95605);
    ss << uint32_t(0xaabbccdd) << uint8_t(0x11);
    uint32_t n;
    uint8_t b;
    ss >> n >> b;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(RawHex(ss), "");
    // The next write fills the buffer from its start.
    ss << uint8_t(0x22);
    EXPECT_EQ(RawHex(ss), "22");
    ss >> b;
    EXPECT_EQ(b, 0x22);
    EXPECT_FALSE(ss.fail());
}

TEST(CDataStream, AReadPastTheEndFailsOrZeroFills)
{
    CDataStream ss = CDataStream(std::vector<unsigned char>{0x0a, 0x0b, 0x0c}, SerTypeNetwork, 1);
    EXPECT_EQ(ss.exceptions(), std::ios_base::badbit | std::ios_base::failbit);
    char buf[8];
    ExpectStreamFailure([&] { ss.read(buf, 8); }, "CDataStream::read() : end of data");
    // The fail bit stays set after the exception has been caught.
    EXPECT_TRUE(ss.rdstate() & std::ios_base::failbit);
    EXPECT_EQ(ss.size(), 3u);  // nothing consumed

    CDataStream ssQuiet(std::vector<unsigned char>{0x0a, 0x0b, 0x0c}, SerTypeNetwork, 1);
    // With the fail bit out of the mask a short read does not throw: it delivers the three bytes
    // there are, fills the rest with zeros and consumes everything. The 0x77 filler proves that
    // the zeros come from the read.
    ssQuiet.exceptions(std::ios_base::badbit);
    std::memset(buf, 0x77, sizeof(buf));
    ssQuiet.read(buf, 8);
    EXPECT_EQ(EncodeHex(buf, buf + 8), "0a0b0c0000000000");
    EXPECT_TRUE(ssQuiet.empty());
    EXPECT_TRUE(ssQuiet.fail());
    uint32_t n = 5;
    ssQuiet >> n;  // goes on, zero-filled
    EXPECT_EQ(n, 0u);
}

TEST(CAutoFile, WritesAndReadsARealFile)
{
    TempFile tmp;
    {
        CAutoFile file(tmp.Open("wb"), SerTypeDisk, 2010500);
        ASSERT_FALSE(file.IsNull());
        CDataStream ss(SerTypeDisk, 2010500);
        ss << std::string("peers");
        // A stream written to a file adds its bytes with no length around them: the 05 in the
        // expected hex belongs to the string "peers".
        file << uint32_t(0x01020304) << std::vector<unsigned char>{0xee} << ss;
        CDataStream ssEmpty(SerTypeDisk, 2010500);
        file << ssEmpty;  // nothing at all
    }                     // closed here
    std::ifstream in(tmp.strPath, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string strBytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(EncodeHex(strBytes),
              "04030201"
              "01ee"
              "057065657273");

    CAutoFile file(tmp.Open("rb"), SerTypeDisk, 2010500);
    uint32_t n;
    std::vector<unsigned char> vch;
    std::string str;
    file >> n >> vch >> str;
    EXPECT_EQ(n, 0x01020304u);
    EXPECT_EQ(vch, std::vector<unsigned char>{0xee});
    EXPECT_EQ(str, "peers");
    ExpectStreamFailure([&] { file >> n; }, "CAutoFile::read : end of file");
    EXPECT_TRUE(file.fail());
}

TEST(CAutoFile, ReportsEachReadAndWriteFailure)
{
    TempFile tmp;
    {
        CAutoFile file(tmp.Open("wb"), SerTypeDisk, 2010500);
        // The file now holds fe 00 00. The marker fe promises four more bytes and only two follow,
        // so reading a compact size from it hits the end of the file.
        file << uint8_t(0xfe) << uint16_t(0x0000);  // a non-canonical compact size, cut short
        char buf[1];
        // The handle is open for writing only: the read fails before any end of file.
        ExpectStreamFailure([&] { file.read(buf, 1); }, "CAutoFile::read : fread failed");
    }
    {
        CAutoFile file(tmp.Open("rb"), SerTypeDisk, 2010500);
        ExpectStreamFailure([&] { file.write("x", 1); }, "CAutoFile::write : write failed");
        ExpectStreamFailure([&] { (void)ReadCompactSize(file); }, "CAutoFile::read : end of file");
    }
    {
        // Without the fail bit in the mask a short read keeps the bytes that arrived.
        CAutoFile file(tmp.Open("rb"), SerTypeDisk, 2010500);
        file.exceptions(std::ios_base::badbit);
        char buf[8];
        std::memset(buf, 0x77, sizeof(buf));
        file.read(buf, 8);
        // Unlike CDataStream, a short file read does not zero the rest: three bytes arrive and
        // five keep their filler.
        EXPECT_EQ(EncodeHex(buf, buf + 8), "fe00007777777777");
        EXPECT_TRUE(file.fail());
    }
    {
        std::FILE* f = tmp.Open("wb");
        // These bytes are a complete compact size, 0xffff behind fe, but that value fits the
        // shorter fd form.
        std::fwrite("\xfe\xff\xff\x00\x00", 1, 5, f);
        std::fclose(f);
        CAutoFile file(tmp.Open("rb"), SerTypeDisk, 2010500);
        ExpectStreamFailure([&] { (void)ReadCompactSize(file); },
                            "non-canonical ReadCompactSize()");
    }
}

TEST(CAutoFile, ANullHandleAlwaysFails)
{
    CAutoFile file(nullptr, SerTypeDisk, 2010500);
    // An empty mask turns off exceptions for the stream's state bits, yet a null handle must still
    // throw. The stream operators check the handle themselves and name themselves in the message.
    file.exceptions(std::ios_base::goodbit);
    EXPECT_TRUE(file.IsNull());
    char buf[1];
    uint8_t n = 0;
    ExpectStreamFailure([&] { file.read(buf, 1); }, "CAutoFile::read : file handle is NULL");
    ExpectStreamFailure([&] { file.write(buf, 1); }, "CAutoFile::write : file handle is NULL");
    ExpectStreamFailure([&] { file << n; }, "CAutoFile::operator<< : file handle is NULL");
    ExpectStreamFailure([&] { file >> n; }, "CAutoFile::operator>> : file handle is NULL");
}

TEST(CAutoFile, NeverClosesTheStandardStreams)
{
    for (std::FILE* f : {stdin, stdout, stderr}) {
        const int fd = fileno(f);
        // The state is compared with what it was before, because a descriptor that was already
        // closed must not count as a failure.
        const bool fOpenBefore = fcntl(fd, F_GETFD) != -1;  // the runner may not give stdin
        {
            CAutoFile file(f, SerTypeDisk, 0);
            file.Close();
            EXPECT_TRUE(file.IsNull());
        }
        CAutoFile file(f, SerTypeDisk, 0);  // and the destructor leaves it too
        (void)file;
        EXPECT_EQ(fcntl(fd, F_GETFD) != -1, fOpenBefore) << "descriptor " << fd << " was closed";
    }
    EXPECT_EQ(std::fflush(stdout), 0);
}

TEST(CAutoFile, ReleaseHandsTheOpenHandleBack)
{
    TempFile tmp;
    std::FILE* f = tmp.Open("wb");
    std::FILE* released;
    {
        CAutoFile file(f, SerTypeDisk, 0);
        EXPECT_EQ(file.Get(), f);
        // Release gives up ownership, so the destructor has nothing to close and the test must
        // call fclose itself.
        released = file.Release();
        EXPECT_TRUE(file.IsNull());
    }
    ASSERT_EQ(released, f);
    EXPECT_EQ(std::fputc('k', released), 'k');  // still open
    EXPECT_EQ(std::fclose(released), 0);
}

TEST(CDataStream, IsFilledInPlaceAndHandsItsBytesOver)
{
    CDataStream ss(SerTypeNetwork, 900);
    ss << uint8_t(0xaa) << uint8_t(0xbb) << uint8_t(0xcc);
    uint8_t nFirst = 0;
    ss >> nFirst;
    ss.resize(4);  // the unread part: bb cc 00 00
    ASSERT_EQ(ss.size(), 4u);
    // Indexes count from the unread part. The consumed aa is skipped, so index 2 is the first
    // added zero and not cc.
    ss[2] = 'x';
    EXPECT_EQ(ss.UnreadString(), std::string("\xbb\xcc"
                                             "x\0",
                                             4));
    // The q must disappear: TakeBytes replaces what the target held, and only unread bytes are
    // handed over.
    SerializeBuffer out{'q'};
    ss.TakeBytes(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("\xbb\xcc"
                                                               "x\0",
                                                               4));
    EXPECT_TRUE(ss.empty());

    CDataStream whole(SerTypeNetwork, 900);
    whole << uint16_t(0x0201);
    // Here nothing was read beforehand, so the whole buffer is handed over. The stream is empty
    // afterwards but can be written again.
    whole.TakeBytes(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "\x01\x02");
    EXPECT_EQ(whole.size(), 0u);
    whole << uint8_t(7);
    EXPECT_EQ(whole.size(), 1u);
}
