/*
 * Checks the conversions between bytes and text in hex, Base32 and Base64, the decimal parser, and
 * a few string helpers against fixed expected results. The first test takes its cases from a data
 * file parsed by a regular expression; the others hold theirs in the code. Several tables pass
 * each case through both the C-string and the std::string form, so the two must agree. Refused
 * input is checked as closely as good input, since these functions still hand back what they read
 * before the fault.
 */
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& str)
{
    return std::vector<unsigned char>(str.begin(), str.end());
}

std::string Lower(std::string str)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a signed char would give for bytes from 0x80 up.
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// LoadRfc4648Vectors fills this by position, so the field order must follow the capture groups.
// Swapping two fields would still compile.
struct Rfc4648Vector
{
    std::string strKind;
    std::string strInput;
    std::string strEncoded;
};

std::vector<Rfc4648Vector> LoadRfc4648Vectors()
{
    // A file that cannot be opened raises no error here: the loop just never runs, and the size
    // check in the calling test fails instead.
    std::ifstream file(PELMORA_TEST_DATA_DIR "/rfc4648_vectors.txt");
    // Splits BASE64("f") = "Zg==" into BASE64, f and Zg==. Empty quotes are allowed for the empty
    // input. The whole line must match, so even a trailing blank makes it unreadable.
    const std::regex line(R"re(^(BASE64|BASE32|BASE16)\("([^"]*)"\) = "([^"]*)"$)re");
    std::vector<Rfc4648Vector> vectors;
    std::string str;
    while (std::getline(file, str)) {
        std::smatch m;
        if (str.empty() || str[0] == '#')
            continue;
        if (!std::regex_match(str, m, line)) {
            // Records the failure without stopping, so one run reports every unreadable line.
            ADD_FAILURE() << "unreadable vector line: " << str;
            continue;
        }
        // The groups are copied into strings here. The match itself only points into str, which
        // the next getline overwrites.
        vectors.push_back({m[1], m[2], m[3]});
    }
    return vectors;
}

}  // namespace

TEST(Rfc4648, EncodersAndDecodersReproduceThePublishedVectors)
{
    const std::vector<Rfc4648Vector> vectors = LoadRfc4648Vectors();
    // Fatal on purpose: with an empty or shortened file the loop below would check too little and
    // still pass.
    ASSERT_EQ(vectors.size(), 21u);
    for (const Rfc4648Vector& v : vectors) {
        SCOPED_TRACE(v.strKind + " of \"" + v.strInput + "\"");
        const std::vector<unsigned char> vchInput = Bytes(v.strInput);
        // Starts as true, so the first EXPECT_FALSE also proves that the decoder writes the flag
        // on success.
        bool fInvalid = true;
        if (v.strKind == "BASE64") {
            EXPECT_EQ(EncodeBase64(vchInput.data(), vchInput.size()), v.strEncoded);
            EXPECT_EQ(EncodeBase64(v.strInput), v.strEncoded);
            EXPECT_EQ(DecodeBase64(v.strEncoded.c_str(), &fInvalid), vchInput);
            EXPECT_FALSE(fInvalid);
            EXPECT_EQ(DecodeBase64(v.strEncoded), v.strInput);
        } else if (v.strKind == "BASE32") {
            // The published text is upper case; this system writes the lower-case alphabet and
            // reads both.
            EXPECT_EQ(EncodeBase32(vchInput.data(), vchInput.size()), Lower(v.strEncoded));
            EXPECT_EQ(EncodeBase32(v.strInput), Lower(v.strEncoded));
            EXPECT_EQ(DecodeBase32(v.strEncoded.c_str(), &fInvalid), vchInput);
            EXPECT_FALSE(fInvalid);
            EXPECT_EQ(DecodeBase32(Lower(v.strEncoded).c_str(), &fInvalid), vchInput);
            EXPECT_FALSE(fInvalid);
            EXPECT_EQ(DecodeBase32(v.strEncoded), v.strInput);
        } else {
            // The regular expression lets only three kinds through, so this branch is BASE16.
            // DecodeHex has no flag to check.
            EXPECT_EQ(EncodeHex(vchInput), Lower(v.strEncoded));
            EXPECT_EQ(DecodeHex(v.strEncoded), vchInput);
        }
    }
}

TEST(EncodeHex, WritesLowerCasePairsWithOptionalBlanks)
{
    const std::vector<unsigned char> vch{0x0a, 0xff, 0x00, 0x9c};
    EXPECT_EQ(EncodeHex(vch), "0aff009c");
    EXPECT_EQ(EncodeHex(vch, true), "0a ff 00 9c");
    EXPECT_EQ(EncodeHex(vch.begin(), vch.begin() + 2), "0aff");
    // Blanks go between pairs only, so a single byte gets none, before or after.
    EXPECT_EQ(EncodeHex(vch.data(), vch.data() + 1, true), "0a");
    EXPECT_EQ(EncodeHex(std::vector<unsigned char>()), "");
    EXPECT_EQ(EncodeHex(std::vector<unsigned char>(), true), "");
    // Signed chars are written as their byte, not sign-extended.
    const std::string str("\x80\x7f", 2);
    EXPECT_EQ(EncodeHex(str.begin(), str.end()), "807f");
}

TEST(DecodeHex, AllowsWhiteSpaceBetweenPairsAndStopsQuietly)
{
    struct Case
    {
        const char* psz;
        std::vector<unsigned char> vchExpected;
    };
    const Case cases[] = {
        {"", {}},          {"0aFF", {0x0a, 0xff}}, {" \t0a\n\v\f\r ff  ", {0x0a, 0xff}},
        {"abc", {0xab}},    // a lone last digit is dropped
        {"a b", {}},        // white space inside a pair ends the decoding
        {"g0aff", {}},      // so does a non-hex character
        {"0a:ff", {0x0a}},  // ... wherever it stands
        {"0x12", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psz);
        EXPECT_EQ(DecodeHex(c.psz), c.vchExpected);
        EXPECT_EQ(DecodeHex(std::string(c.psz)), c.vchExpected);
    }
}

TEST(HexDigitValue, KnowsExactlyTheTwentyTwoDigits)
{
    for (int i = 0; i < 256; i++) {
        const char c = static_cast<char>(i);
        // Zero is set apart because strchr would find the terminator of the digit list and give
        // 16. For 'F', tolower gives 'f', found at position 15.
        const char* pos = i == 0 ? nullptr : std::strchr("0123456789abcdef", std::tolower(i));
        const int expected = pos ? static_cast<int>(pos - "0123456789abcdef") : -1;
        EXPECT_EQ(HexDigitValue(c), expected) << "byte " << i;
    }
    EXPECT_FALSE(IsHexString(""));
    EXPECT_FALSE(IsHexString("abc"));
    EXPECT_TRUE(IsHexString("0aFF"));
    // This text and the next have an even length of four, so it is the blank or the zero byte that
    // gets them refused.
    EXPECT_FALSE(IsHexString("0a F"));
    EXPECT_FALSE(IsHexString(std::string("0a\0f", 4)));
}

TEST(DecodeBase64, FlagsBadEndingsButKeepsTheBytes)
{
    struct Case
    {
        const char* psz;
        std::string strBytes;
        bool fInvalid;
    };
    // In "YR==", Y is 24 and R is 17: six bits of Y and the top two of R make 97, 'a', and the low
    // four bits of R are 0001, hence the flag. The Q in "YQ==" is 16, which leaves 0000.
    const Case cases[] = {
        {"YQ==", "a", false},
        {"YQ=", "a", true},   // one "=" short
        {"YR==", "a", true},  // leftover bits not zero
        {"Y", "", true},      // a single character cannot end a group
        {"YWI=", "ab", false},
        {"YWJ=", "ab", true},  // leftover bits not zero
        {"YWI", "ab", true},   // padding missing
        {"YWJj", "abc", false},
        {"YQ==\nmore text", "a", false},  // after correct padding anything else is ignored
        {"YWI=YQ==", "ab", true},         // but not more alphabet characters
        {"YWJj!x", "abc", false},         // a full group ends at any other character
        {"YW Jj", "a", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psz);
        // Starts as the opposite of the expected value, so a decoder that leaves the flag
        // unwritten fails the case.
        bool fInvalid = !c.fInvalid;
        EXPECT_EQ(DecodeBase64(c.psz, &fInvalid), Bytes(c.strBytes));
        EXPECT_EQ(fInvalid, c.fInvalid);
        EXPECT_EQ(DecodeBase64(std::string(c.psz)), c.strBytes);
        EXPECT_EQ(DecodeBase64(c.psz), Bytes(c.strBytes));  // no flag asked for
    }
}

TEST(DecodeBase32, FlagsBadEndingsButKeepsTheBytes)
{
    struct Case
    {
        const char* psz;
        std::string strBytes;
        bool fInvalid;
    };
    // In "mz", m is 12 and z is 25: 12 * 8 + 25 / 4 is 102, 'f', with the low two bits 01 left
    // over. The y in "my" is 24 and leaves 00.
    const Case cases[] = {
        {"my======", "f", false},
        {"MY======", "f", false},
        {"my=====", "f", true},   // one "=" short
        {"mz======", "f", true},  // leftover bits not zero
        {"m", "", true},          // 1, 3 and 6 characters cannot end a group
        {"mzx", "f", true},
        {"mzxw6y", "foo", true},
        {"mzxq", "fo", true},       // padding missing
        {"mzxq====x", "fo", true},  // alphabet character after the padding
        {"mzxq====\n", "fo", false},
        {"mzxw6===", "foo", false},
        {"mzxw6yq=", "foob", false},
        {"mzxw6ytb", "fooba", false},
        {"mzxw6ytb1", "fooba", false},  // '1' is not in the Base32 alphabet
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psz);
        bool fInvalid = !c.fInvalid;
        EXPECT_EQ(DecodeBase32(c.psz, &fInvalid), Bytes(c.strBytes));
        EXPECT_EQ(fInvalid, c.fInvalid);
        EXPECT_EQ(DecodeBase32(std::string(c.psz)), c.strBytes);
    }
}

TEST(EncodeBase32, PadsEachPartialGroup)
{
    // All bits are set, so the zero bits that fill up the last character show. One byte gives
    // 11111, '7', then 111 filled to 11100, which is 28, '4'.
    const unsigned char bytes[5] = {0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(EncodeBase32(bytes, 1), "74======");
    EXPECT_EQ(EncodeBase32(bytes, 2), "777q====");
    EXPECT_EQ(EncodeBase32(bytes, 3), "77776===");
    EXPECT_EQ(EncodeBase32(bytes, 4), "777777y=");
    EXPECT_EQ(EncodeBase32(bytes, 5), "77777777");
    EXPECT_EQ(EncodeBase64(bytes, 1), "/w==");
    EXPECT_EQ(EncodeBase64(bytes, 2), "//8=");
}

TEST(ParseDecimalInt32, AcceptsOnlyWholeTextsInTheInt32Range)
{
    struct Case
    {
        std::string str;
        bool fOk;
        int32_t nExpected;
    };
    const int32_t nMax = std::numeric_limits<int32_t>::max();
    const int32_t nMin = std::numeric_limits<int32_t>::min();
    // Leading white space and a plus sign pass, trailing white space does not, and an empty text
    // counts as 0. A refused text still yields a number: the digits read so far, or the nearer
    // limit when out of range. The last text is written as two literals because "\02" would be a
    // single octal escape; the length of 3 keeps its zero byte.
    const Case cases[] = {
        {"12", true, 12},
        {"12 ", false, 12},
        {"", true, 0},
        {" \t+7", true, 7},
        {"-13", true, -13},
        {"0012", true, 12},
        {"2147483647", true, nMax},
        {"-2147483648", true, nMin},
        {"2147483648", false, nMax},
        {"-2147483649", false, nMin},
        {"12345678901", false, nMax},  // eleven digits: a range error
        {"4294967297", false, nMax},   // would wrap to 1 in 32 bits
        {"99999999999999999999", false, nMax},
        {"1a", false, 1},
        {"x", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.str + "\"");
        // No case expects 555, so the check on n proves that it is written even when the text is
        // refused.
        int32_t n = 555;
        EXPECT_EQ(ParseDecimalInt32(c.str, &n), c.fOk);
        EXPECT_EQ(n, c.nExpected);
        EXPECT_EQ(ParseDecimalInt32(c.str), c.fOk);
    }
}

TEST(KeepSafeCharacters, KeepsTheListedCharactersInOrder)
{
    std::string strAll;
    for (int i = 1; i < 256; i++)
        strAll.push_back(static_cast<char>(i));
    // The input runs in byte order, so gaps show what is dropped: '-' is missing between ',' and
    // '.'.
    EXPECT_EQ(KeepSafeCharacters(strAll),
              " ,./0123456789:;?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(KeepSafeCharacters("rm -rf '$HOME'; echo \"ok\"\n"), "rm rf HOME; echo ok");
}

TEST(MatchesWildcard, MatchesQuestionMarksAndStars)
{
    struct Case
    {
        const char* pszText;
        const char* pszMask;
        bool fMatch;
    };
    // A star must be able to retry. In the last case an empty star lets "0.0.?" match "0.0.0" with
    // ".1" left over; only when the star takes "0." does the rest fit "0.0.1".
    const Case cases[] = {
        {"127.0.0.1", "127.*", true},
        {"127.0.0.1", "127.0.0.?", true},
        {"127.0.0.1", "127.0.0.", false},
        {"127.0.0.12", "127.0.0.?", false},
        {"127.0.0.1", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"", "", true},
        {"a", "", false},
        {"192.168.1.1", "*.1.1", true},
        {"192.168.1.1", "*.2.1", false},
        {"abcabc", "*b*c", true},
        {"abcabd", "*b*c", false},
        {"ABC", "abc", false},
        {"10.0.0.1", "1*0.0.?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszText) + " ~ " + c.pszMask);
        EXPECT_EQ(MatchesWildcard(c.pszText, c.pszMask), c.fMatch);
        EXPECT_EQ(MatchesWildcard(std::string(c.pszText), std::string(c.pszMask)), c.fMatch);
    }
}

TEST(StripLeadingChars, RemovesOnlyTheLeadingRun)
{
    // A text made up of nothing but the character becomes empty; no last zero is kept.
    EXPECT_EQ(StripLeadingChars("000", '0'), "");
    EXPECT_EQ(StripLeadingChars("00a0", '0'), "a0");
    EXPECT_EQ(StripLeadingChars("", '0'), "");
    EXPECT_EQ(StripLeadingChars("a00", '0'), "a00");
}
