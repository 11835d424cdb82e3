#include "util/base58.h"

#include "support/hex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using testsupport::FromHex;

}  // namespace

// Published vectors and those of an independent Python reference, both ways.
TEST(Base58, VectorsEncodeAndDecode)
{
    std::ifstream file(PELMORA_TEST_DATA_DIR "/base58_vectors.txt");
    ASSERT_TRUE(file);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        const Bytes bytes = FromHex(line.substr(0, space));
        const std::string text = line.substr(space + 1);
        EXPECT_EQ(EncodeBase58(bytes), text) << line;
        Bytes decoded;
        EXPECT_TRUE(DecodeBase58(text, decoded, bytes.size())) << line;
        EXPECT_EQ(decoded, bytes) << line;
        count++;
    }
    EXPECT_GE(count, 3);
}

TEST(Base58, LeadingZerosAndEmptyInput)
{
    EXPECT_EQ(EncodeBase58(Bytes{0, 0, 1}), "112");
    EXPECT_EQ(EncodeBase58(Bytes{}), "");
    EXPECT_EQ(EncodeBase58(Bytes{0, 0, 0}), "111");
    EXPECT_EQ(EncodeBase58(Bytes{57}), "z");
    EXPECT_EQ(EncodeBase58(Bytes{58}), "21");

    const struct
    {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"112", {0, 0, 1}},
        {"1112", {0, 0, 0, 1}},
        {"", {}},
        {" \t\n\v\f\r", {}},
        {"111", {0, 0, 0}},
        {"  2NEpo7TZRRrLZSi2U \n", {'H', 'e', 'l', 'l', 'o', ' ', 'W', 'o', 'r', 'l', 'd', '!'}},
        {"\t112\r\n", {0, 0, 1}},
    };
    for (const auto& c : cases) {
        Bytes out = {0xee};  // replaced on success
        EXPECT_TRUE(DecodeBase58(c.text, out, c.bytes.size())) << '"' << c.text << '"';
        EXPECT_EQ(out, c.bytes) << '"' << c.text << '"';
    }
}

TEST(Base58, InvalidTextFailsAndLeavesOutputUntouched)
{
    const char* const bad[] = {"0",     "O",    "I",       "l", "2NEpo7T ZRRrLZSi2U",
                               "112 2", "11-",  "abc\x80", "+", "2NEpo7TZRRrLZSi2U\n x",
                               "1 1",   "1\t12"};  // white space among the leading ones
    for (const char* text : bad) {
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(DecodeBase58(text, out, 64)) << '"' << text << '"';
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << '"' << text << '"';
    }
    // A string is read to its end: a NUL inside must not hide what follows it.
    Bytes out = {9};
    EXPECT_FALSE(DecodeBase58(std::string("112\0zz0", 7), out, 64));
    EXPECT_EQ(out, Bytes{9});
    EXPECT_TRUE(DecodeBase58(std::string("112"), out, 3));
    EXPECT_EQ(out, (Bytes{0, 0, 1}));
}

TEST(Base58, RandomRoundTripIntoWipedStorage)
{
    std::mt19937 rng(5858);
    for (int i = 0; i < 300; i++) {
        CleansingByteVector bytes(rng() % 120);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(rng() % 3 == 0 ? 0 : rng());
        const std::string text = EncodeBase58(bytes);
        CleansingByteVector back;
        ASSERT_TRUE(DecodeBase58(text, back, bytes.size())) << text;
        EXPECT_EQ(back, bytes) << text;
        // The text uses only the alphabet and its length stays within the buffer bound.
        EXPECT_EQ(text.find_first_of("0OIl"), std::string::npos);
        EXPECT_LE(text.size(), bytes.size() * 138 / 100 + 1);
    }
}

// The caller's bound is exact: text of exactly nMaxRetLen bytes decodes, one byte more is refused
// with the output untouched, whether the bytes are leading zeros or not, and a text of megabytes
// is refused without being decoded (decoding it would take hours).
TEST(Base58, DecodedLengthBoundIsExact)
{
    const struct
    {
        Bytes bytes;
    } cases[] = {
        {Bytes(25, 0xff)},                // the longest digits for its size
        {Bytes{0x00, 0x00, 0x00, 0x01}},  // zeros as leading ones
        {Bytes(38, 0x00)},                // only ones
        {FromHex("00f54a5851e9372b87810a8e60cdd2e7cfd80b6e31c7f18fe8")},
        {Bytes{0x01}},
    };
    for (const auto& c : cases) {
        const std::string text = EncodeBase58(c.bytes);
        ASSERT_LE(text.size(), MaxBase58Length(c.bytes.size())) << text;
        Bytes out = {7};
        EXPECT_TRUE(DecodeBase58(" " + text + "\n", out, c.bytes.size())) << text;
        EXPECT_EQ(out, c.bytes) << text;
        out = {7};
        EXPECT_FALSE(DecodeBase58(text, out, c.bytes.size() - 1)) << text;
        EXPECT_EQ(out, Bytes{7}) << text;
    }

    const std::string digits(4 * 1024 * 1024, 'z');
    const std::string ones(4 * 1024 * 1024, '1');
    const std::string spaced = std::string(25, 'z') + std::string(1024 * 1024, ' ') + "z";
    for (const std::string* text : {&digits, &ones, &spaced}) {
        Bytes out = {7};
        EXPECT_FALSE(DecodeBase58(*text, out, 38));
        EXPECT_FALSE(DecodeBase58(text->c_str(), out, 38));
        EXPECT_EQ(out, Bytes{7});
    }
    // Blanks around the text do not count against the bound.
    Bytes out;
    EXPECT_TRUE(DecodeBase58(std::string(1024 * 1024, ' ') + "21" + std::string(1024 * 1024, '\t'),
                             out, 1));
    EXPECT_EQ(out, Bytes{58});
}
