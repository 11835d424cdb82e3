#include "util/format.h"

#include <gtest/gtest.h>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum TestKind
{
    KIND_ZERO,
    KIND_ONE,
    KIND_TWO,
    KIND_THREE
};

struct Example
{
    const char* pszWhat;
    std::function<std::string()> fn;
    std::string strExpected;
};

#define EX(expected, ...)                                                \
    Example                                                              \
    {                                                                    \
#__VA_ARGS__, [] { return FormatString(__VA_ARGS__); }, expected \
    }

}  // namespace

TEST(FormatString, ReproducesTheDocumentedExamples)
{
    const char* pszNull = nullptr;
    (void)pszNull;
    const std::vector<Example> examples = {
        EX("a%b", "a%%b"),
        // Signed values keep their sign under 'u'; octal and hex show the two's complement.
        EX("-1", "%u", -1),
        EX("ffffffff", "%x", -1),
        EX("ffffffffffffffff", "%x", int64_t{-1}),
        EX("5000000000", "%d", int64_t{5000000000}),
        EX("5000000000", "%ld", int64_t{5000000000}),
        EX("5000000000", "%lld", int64_t{5000000000}),
        // The argument's type, not the conversion, decides how it is written.
        EX("42", "%s", 42),
        EX("true", "%s", true),
        EX("1", "%d", true),
        EX("2.5", "%d", 2.5),
        EX("0.333333", "%s", 1.0 / 3),
        EX("1.000000", "%f", 1.0),
        EX("A", "%c", 65),
        EX("65", "%d", 'A'),
        EX("A", "%s", 'A'),
        EX("ffffffff", "%x", static_cast<char>(-1)),
        EX("ff", "%x", static_cast<unsigned char>(255)),
        EX("  A", "%3c", 65),
        EX("A", "%c", 65.7),
        EX("A", "%c", KIND_ZERO + 65),
        // Width, adjustment and zero fill.
        EX("   42", "%5d", 42),
        EX("42   |", "%-5d|", 42),
        EX("-0042", "%05d", -42),
        EX("42   |", "%-05d|", 42),
        EX("42   |", "%0-5d|", 42),
        // Sign flags.
        EX("+5", "%+d", 5),
        EX("+0", "%+d", 0),
        EX(" 5", "% d", 5),
        EX("-5", "% d", -5),
        EX("   42", "% 5d", 42),
        EX("+5", "% +d", 5),
        EX("+5", "%+ d", 5),
        EX("a b", "% s", "a+b"),
        // Precision on integers, alternate forms.
        EX("007", "%.3d", 7),
        EX("    7", "%5.3d", 7),
        EX("007", "%.3p", 7),
        EX("00ff", "%.4p", int64_t{255}),
        EX("0xff", "%#x", 255),
        EX("0XFF", "%#X", 255),
        EX("010", "%#o", 8),
        // Width and precision taken from the arguments.
        EX("   42", "%*d", 5, 42),
        EX("42   |", "%*d|", -5, 42),
        EX("3.14", "%.*f", 2, 3.14159),
        EX("   3.142", "%*.*f", 8, 3, 3.14159),
        EX("3.14", "%.*f", 2.9, 3.14159),
        // Strings cut to the precision.
        EX("abc", "%.3s", "abcdef"),
        EX("   abc", "%6.3s", "abcdef"),
        EX("abc   |", "%-6.3s|", "abcdef"),
        EX("abc", "%.3s", std::string("abcdef")),
        EX("", "%.s", "abcdef"),
        EX("", "%.s", std::string("abcdef")),
        // A null string stops the output without an error.
        EX("a", "a%sb", static_cast<char*>(nullptr)),
        // Odd specifications that callers rely on.
        EX("3u", "%Iu", 3),
        EX("    3", "%5%", 3),
        EX("7d", "%1$d", 7),
        EX("text", "% -- c", "text"),
        EX("\"R&&D\\w\"", "%s", boost::filesystem::path("R&D\\w")),
        EX("2", "%i", KIND_TWO),
        EX("x=3 y=abc z=1.5", std::string("x=%d y=%s z=%g"), 3u, std::string("abc"), 1.5f),
        // The longest argument lists in the system have twelve values.
        EX("1 2 3 4 5 6 7 8 9 10 11 12", "%d %d %d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7,
           8, 9, 10, 11, 12),
    };
    for (const Example& ex : examples) {
        EXPECT_EQ(ex.fn(), ex.strExpected) << ex.pszWhat;
    }
}

TEST(FormatString, ChoicesWhereTheBehaviourIsOpen)
{
    // Width with precision under s: cut first, then fill, for every kind of text.
    EXPECT_EQ(FormatString("%8.3s|", std::string("abcdef")), "     abc|");
    EXPECT_EQ(FormatString("%8.3s|", std::string("ab")), "      ab|");
    // A negative '*' precision counts as no precision for a string, as in C.
    EXPECT_EQ(FormatString("%.*s", -1, "abc"), "abc");
    // A null string cut to a precision writes nothing.
    EXPECT_EQ(FormatString("a%.2sb", static_cast<const char*>(nullptr)), "ab");
    // A width pads the whole quoted path.
    EXPECT_EQ(FormatString("%6s|", boost::filesystem::path("ab")), "  \"ab\"|");
    // A pointer under 'p' shows its address.
    EXPECT_EQ(FormatString("%p", static_cast<const char*>(nullptr)), "0");
    const char* psz = "x";
    EXPECT_EQ(FormatString("%p", psz).substr(0, 2), "0x");
}

namespace {

struct Failure
{
    const char* pszWhat;
    std::function<void(std::ostream&)> fn;
    std::string strWritten;  // the text written before the error
    const char* pszMessage;
};

#define FAIL_CASE(written, message, ...)                                                           \
    Failure                                                                                        \
    {                                                                                              \
#__VA_ARGS__, [](std::ostream & os) { FormatToStream(os, __VA_ARGS__); }, written, message \
    }

const char* const NOT_ENOUGH = "tinyformat: Not enough conversion specifiers in format string";
const char* const TOO_MANY = "tinyformat: Too many conversion specifiers in format string";
const char* const END_OF_STRING =
    "tinyformat: Conversion spec incorrectly terminated by end of string";
const char* const NO_A = "tinyformat: the %a and %A conversion specs are not supported";
const char* const NO_N = "tinyformat: %n conversion spec not supported";
const char* const NOT_INT =
    "tinyformat: Cannot convert from argument type to integer for use as variable width or "
    "precision";

}  // namespace

TEST(FormatString, RefusesAFormatThatDoesNotFitItsArguments)
{
    const std::vector<Failure> failures = {
        FAIL_CASE("100", TOO_MANY, "100%"),
        FAIL_CASE("100", END_OF_STRING, "100%", 1),
        FAIL_CASE("a1b", NOT_ENOUGH, "a%db", 1, 2),
        FAIL_CASE("1 ", TOO_MANY, "%d %d", 1),
        FAIL_CASE("x", TOO_MANY, "x%*d", 5),
        FAIL_CASE("x", TOO_MANY, "x%.*f", 2),
        FAIL_CASE("w=", NOT_INT, "w=%*d", "5", 42),
        FAIL_CASE("w=", NOT_INT, "w=%.*f", std::string("2"), 1.0),
        FAIL_CASE("", NOT_INT, "%*s", boost::filesystem::path("p"), "x"),
        FAIL_CASE("v", NO_A, "v%a", 1.0),
        FAIL_CASE("v", NO_A, "v%A", 1.0),
        FAIL_CASE("v", NO_N, "v%n", 1),
        FAIL_CASE("v", END_OF_STRING, "v%-5.2l", 1),
    };
    for (const Failure& f : failures) {
        std::ostringstream os;
        try {
            f.fn(os);
            ADD_FAILURE() << f.pszWhat << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.pszMessage) << f.pszWhat;
        }
        EXPECT_EQ(os.str(), f.strWritten) << f.pszWhat;
    }
    // FormatString drops the partial text along with the error.
    EXPECT_THROW((void)FormatString("a%db", 1, 2), std::runtime_error);
}

TEST(FormatToStream, PutsTheStreamStateBackAlsoOnAnError)
{
    std::ostringstream os;
    os << std::hex;
    os.fill('*');
    os.width(8);
    os.precision(3);
    const auto expectRestored = [&os] {
        EXPECT_EQ(os.flags() & std::ios::basefield, std::ios::hex);
        EXPECT_FALSE(os.flags() & std::ios::showpos);
        EXPECT_EQ(os.width(), 8);
        EXPECT_EQ(os.precision(), 3);
        EXPECT_EQ(os.fill(), '*');
    };
    // Literal text ignores the stream's width; the conversion sets its own state.
    FormatToStream(os, "n=%+d %s|", 10, "s");
    EXPECT_EQ(os.str(), "n=+10 s|");
    expectRestored();
    EXPECT_THROW(FormatToStream(os, "[%-9.2e %d]", 1.0), std::runtime_error);
    EXPECT_EQ(os.str(), "n=+10 s|[1.00e+00  ");
    expectRestored();
}

TEST(FormatString, UsesTheClassicLocaleWhateverTheGlobalOne)
{
    struct Grouping : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::string strText = FormatString("%d %.2f", 1234567, 2.5);
    std::locale::global(previous);
    EXPECT_EQ(strText, "1234567 2.50");
}
