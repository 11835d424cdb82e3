/*
 * Turns a printf-style format and type-erased arguments into text on an iostream. For an argument,
 * StreamFormatter writes the literal text up to the next specification, has ParseConversionSpec
 * turn that specification into stream state, then calls the argument's own writer. The stream's
 * flags, width, precision and fill are thus the channel between parser and writers, and pending
 * bits carry what a stream cannot express. A '*' makes one specification take several arguments,
 * so it is parsed again once their values are known. Finish must follow the last argument: it
 * writes the trailing text and rejects specifications left over.
 */
#include "util/format.h"

#include <boost/filesystem/path.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

// ApplyConversion's failing cases have no break and rely on this never returning.
[[noreturn]] void Fail(const char* pszMessage)
{
    throw std::runtime_error(pszMessage);
}

// 'c' and 's' are absent, which is how the character writers tell a number from a letter.
bool IsIntegerConversion(char ch)
{
    switch (ch) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return true;
        default:
            return false;
    }
}

// Under these a precision without a width is a minimum digit count; 'p' counts here, though a
// character under it is written as a character.
bool TakesDigitCount(char ch)
{
    return ch == 'p' || IsIntegerConversion(ch);
}

// Reads a run of decimal digits; saturates rather than overflowing on absurd widths.
const char* ReadNumber(const char* p, int& nValue)
{
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Tested before multiplying, so n stays far inside long long. For "2147483648" n passes
        // INT_MAX on the last digit and is clamped to 2147483647; further digits are skipped but
        // still consumed, leaving p after the whole run.
        if (n < INT_MAX) {
            n = n * 10 + (*p - '0');
        }
    }
    nValue = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    return p;
}

}  // namespace

// Uses write(), which ignores width and fill, so padding set for an argument cannot affect literal
// text.
const char* WriteFormatLiteral(std::ostream& out, const char* p)
{
    const char* c = p;
    for (;; ++c) {
        if (*c == '\0') {
            out.write(p, c - p);
            return c;
        }
        if (*c == '%') {
            out.write(p, c - p);
            // A lone '%' at the end of the format also returns here; the parser then reports it as
            // cut short.
            if (c[1] != '%') {
                return c;
            }
            // The second '%' of "%%" starts the next chunk, so one '%' is written.
            ++c;
            p = c;
        }
    }
}

namespace {

// The flag characters: ' ', '#', '+', '-', '0', in any order.
const char* ReadSpecFlags(std::ostream& out, unsigned int& nFlags, const char* p)
{
    for (;; ++p) {
        switch (*p) {
            case ' ':
                // '+' beats ' ' in either order: here a space after it is ignored, and '+' below
                // clears a space seen before it.
                if (!(out.flags() & std::ios::showpos)) {
                    nFlags |= SPEC_SPACE_FOR_PLUS;
                }
                break;
            case '#':
                out.setf(std::ios::showbase | std::ios::showpoint);
                break;
            case '+':
                out.setf(std::ios::showpos);
                nFlags &= ~SPEC_SPACE_FOR_PLUS;
                break;
            case '-':
                // '-' likewise beats '0' in either order: it puts the blank fill back, and a later
                // '0' sees the left adjustment and does nothing.
                out.fill(' ');
                out.setf(std::ios::left, std::ios::adjustfield);
                break;
            case '0':
                // Internal adjustment keeps the sign and the base prefix in front of the zeros.
                if ((out.flags() & std::ios::adjustfield) != std::ios::left) {
                    out.fill('0');
                    out.setf(std::ios::internal, std::ios::adjustfield);
                }
                break;
            default:
                return p;
        }
    }
}

// Digits, then a '*' that takes the width from an argument (a negative one left-adjusts).
const char* ReadSpecWidth(std::ostream& out, unsigned int& nFlags, const char* p, int nArgWidth,
                          bool& fWidthGiven)
{
    // The flag loop has already taken leading zeros, so "%08d" arrives here at the '8'.
    if (*p >= '0' && *p <= '9') {
        int nWidth = 0;
        p = ReadNumber(p, nWidth);
        out.width(nWidth);
        fWidthGiven = true;
    }
    if (*p == '*') {
        ++p;
        // On the first parse nArgWidth is a placeholder 0; the real value comes with the second.
        if (nArgWidth < 0) {
            out.fill(' ');
            out.setf(std::ios::left, std::ios::adjustfield);
            // Negating INT_MIN would overflow, so it becomes INT_MAX.
            nArgWidth = nArgWidth == INT_MIN ? INT_MAX : -nArgWidth;
        }
        out.width(nArgWidth);
        nFlags |= SPEC_WIDTH_FROM_ARG;
        fWidthGiven = true;
    }
    return p;
}

// '.' and digits or a '*'; a negative written precision counts as zero.
const char* ReadSpecPrecision(std::ostream& out, unsigned int& nFlags, const char* p,
                              int nArgPrecision, bool& fPrecisionGiven)
{
    // Without a '.', the default precision stays and fPrecisionGiven remains false; a bare '.'
    // means precision 0.
    if (*p != '.') {
        return p;
    }
    ++p;
    int nPrecision = 0;
    if (*p == '*') {
        ++p;
        nFlags |= SPEC_PRECISION_FROM_ARG;
        nPrecision = nArgPrecision;
    } else if (*p >= '0' && *p <= '9') {
        p = ReadNumber(p, nPrecision);
    } else if (*p == '-') {
        // The digits are read just to step over them; nPrecision stays 0.
        int nIgnored = 0;
        p = ReadNumber(p + 1, nIgnored);
    }
    out.precision(nPrecision);
    fPrecisionGiven = true;
    return p;
}

// Sets how a value looks, not its type: the argument's writer decides that, so an int of -1 under
// 'u' still writes "-1".
void ApplyConversion(std::ostream& out, unsigned int& nFlags, char chConv, bool fPrecisionGiven)
{
    switch (chConv) {
        case 'd':
        case 'i':
        case 'u':
            out.setf(std::ios::dec, std::ios::basefield);
            break;
        case 'o':
            out.setf(std::ios::oct, std::ios::basefield);
            break;
        case 'x':
        case 'p':
            out.setf(std::ios::hex, std::ios::basefield);
            break;
        case 'X':
            out.setf(std::ios::hex, std::ios::basefield);
            out.setf(std::ios::uppercase);
            break;
        case 'E':
            out.setf(std::ios::uppercase);
            [[fallthrough]];
        case 'e':
            out.setf(std::ios::scientific, std::ios::floatfield);
            out.setf(std::ios::dec, std::ios::basefield);
            break;
        case 'F':
            out.setf(std::ios::uppercase);
            [[fallthrough]];
        case 'f':
            out.setf(std::ios::fixed, std::ios::floatfield);
            break;
        case 'G':
            out.setf(std::ios::uppercase);
            [[fallthrough]];
        case 'g':
            out.setf(std::ios::dec, std::ios::basefield);
            break;
        case 's':
            // Makes a bool read "true" or "false" under 's', where 'd' gives 1 or 0. A precision
            // here limits the characters written, which no stream flag can do, hence the pending
            // bit.
            out.setf(std::ios::boolalpha);
            if (fPrecisionGiven) {
                nFlags |= SPEC_CUT_TO_PRECISION;
            }
            break;
        case 'a':
        case 'A':
            Fail("tinyformat: the %a and %A conversion specs are not supported");
        case 'n':
            Fail("tinyformat: %n conversion spec not supported");
        // Must be caught here: the parser returns p + 1, which would step past the terminating
        // zero.
        case '\0':
            Fail("tinyformat: Conversion spec incorrectly terminated by end of string");
        default:
            break;
    }
}

}  // namespace

// The order flags, width, precision, length, conversion is fixed by the syntax. Running it twice
// on one specification is harmless, since it first resets all the state it sets.
const char* ParseConversionSpec(std::ostream& out, unsigned int& nFlags, const char* p,
                                int nArgWidth, int nArgPrecision)
{
    // With more arguments than specifications, the literal scan has stopped at the terminating
    // zero and ends up here.
    if (*p != '%') {
        Fail("tinyformat: Not enough conversion specifiers in format string");
    }
    ++p;
    out.width(0);
    out.precision(6);
    out.fill(' ');
    out.unsetf(std::ios::basefield | std::ios::floatfield | std::ios::adjustfield |
               std::ios::showbase | std::ios::showpoint | std::ios::showpos | std::ios::uppercase |
               std::ios::boolalpha);
    nFlags = 0;
    bool fWidthGiven = false;
    bool fPrecisionGiven = false;
    p = ReadSpecFlags(out, nFlags, p);
    p = ReadSpecWidth(out, nFlags, p, nArgWidth, fWidthGiven);
    p = ReadSpecPrecision(out, nFlags, p, nArgPrecision, fPrecisionGiven);
    // Length modifiers are skipped, as the argument's C++ type is already known: "%lld" and "%d"
    // act alike.
    while (*p == 'l' || *p == 'h' || *p == 'L' || *p == 'j' || *p == 'z' || *p == 't') {
        ++p;
    }
    const char chConv = *p;
    ApplyConversion(out, nFlags, chConv, fPrecisionGiven);
    // "%.5d" with 42 becomes width 5 filled with zeros after any sign, giving "00042".
    if (TakesDigitCount(chConv) && fPrecisionGiven && !fWidthGiven) {
        out.width(out.precision());
        out.setf(std::ios::internal, std::ios::adjustfield);
        out.fill('0');
    }
    // AcceptArg reads the conversion character back from just before this position.
    return p + 1;
}

// Neither the stream nor the format text is copied, so both must outlive the formatter. The
// stream's state is saved before anything changes it.
StreamFormatter::StreamFormatter(std::ostream& out, const char* pszFormat)
    : pStream(out),
      pszCursor(pszFormat),
      nPendingFlags(0),
      fAwaitWidth(false),
      fAwaitPrecision(false),
      nArgWidth(0),
      nArgPrecision(0),
      nSavedWidth(out.width()),
      nSavedPrecision(out.precision()),
      nSavedFlags(out.flags()),
      chSavedFill(out.fill())
{
}

StreamFormatter::~StreamFormatter()
{
    pStream.width(nSavedWidth);
    pStream.precision(nSavedPrecision);
    pStream.flags(nSavedFlags);
    pStream.fill(chSavedFill);
}

// Takes one argument, which may be a width, a precision or the value itself. For "%*.*f" with 8, 2
// and 3.14159, the first call parses and stores 8, the second stores 2, and the third parses again
// with both and writes "3.14" behind four blanks.
void StreamFormatter::AcceptArg(const format_detail::FormatArg& arg)
{
    const char* pszEnd = nullptr;
    // True just at the start of a specification; otherwise its literal text would be written
    // again.
    if (nPendingFlags == 0 && !fAwaitWidth && !fAwaitPrecision) {
        pszCursor = WriteFormatLiteral(pStream, pszCursor);
        pszEnd = ParseConversionSpec(pStream, nPendingFlags, pszCursor, 0, 0);
        fAwaitWidth = (nPendingFlags & SPEC_WIDTH_FROM_ARG) != 0;
        fAwaitPrecision = (nPendingFlags & SPEC_PRECISION_FROM_ARG) != 0;
    }
    // The bits stay set until the value is written, so the fAwait members tell which '*' still
    // lacks its number. pszCursor still points at the '%', which makes the second parse possible.
    if (nPendingFlags & (SPEC_WIDTH_FROM_ARG | SPEC_PRECISION_FROM_ARG)) {
        if (fAwaitWidth) {
            nArgWidth = arg.pfnToInt(arg.pValue);
            fAwaitWidth = false;
            return;
        }
        if (fAwaitPrecision) {
            nArgPrecision = arg.pfnToInt(arg.pValue);
            fAwaitPrecision = false;
            return;
        }
        pszEnd = ParseConversionSpec(pStream, nPendingFlags, pszCursor, nArgWidth, nArgPrecision);
    }
    const char chConv = pszEnd[-1];

    // The common case writes straight to the target; the other one needs the text in hand to
    // change it.
    if (!(nPendingFlags & (SPEC_CUT_TO_PRECISION | SPEC_SPACE_FOR_PLUS))) {
        arg.pfnWrite(pStream, chConv, false, arg.pValue);
    } else {
        const bool fCut = (nPendingFlags & SPEC_CUT_TO_PRECISION) != 0;
        std::ostringstream tmp;
        tmp.copyfmt(pStream);
        // copyfmt also copies the exception mask; clearing it keeps a failed write to the scratch
        // stream from throwing.
        tmp.exceptions(std::ios::goodbit);
        // Streams have no flag for a blank in place of a plus, so the plus is forced and then
        // replaced: "% d" with 7 goes from "+7" to " 7".
        if (nPendingFlags & SPEC_SPACE_FOR_PLUS) {
            tmp.setf(std::ios::showpos);
        }
        // Cut first, fill after: the width is applied once, to the cut text.
        if (fCut) {
            tmp.width(0);
        }
        arg.pfnWrite(tmp, chConv, fCut, arg.pValue);
        std::string strText = tmp.str();
        if (nPendingFlags & SPEC_SPACE_FOR_PLUS) {
            for (char& ch : strText) {
                if (ch == '+') {
                    ch = ' ';
                }
            }
        }
        // Writers other than the C-string one ignore fCut and write their full text, so the cut is
        // made here. A negative precision from a '*' means no cut.
        const std::streamsize nPrecision = pStream.precision();
        if (fCut && nPrecision >= 0 && static_cast<std::streamsize>(strText.size()) > nPrecision) {
            strText.resize(static_cast<size_t>(nPrecision));
        }
        // For "%5.2s" with "abc" the width applies here, giving "ab" behind three blanks. Without
        // a cut the scratch text is already padded to the width, so nothing is added twice.
        pStream << strText;
    }
    // Lets the next argument start a new specification; moving the cursor completes the step.
    nPendingFlags = 0;
    pszCursor = pszEnd;
}

// Also catches a '*' whose value never came: "%*d" with one argument leaves the cursor on the '%',
// so this throws.
void StreamFormatter::Finish()
{
    pszCursor = WriteFormatLiteral(pStream, pszCursor);
    if (*pszCursor != '\0') {
        Fail("tinyformat: Too many conversion specifiers in format string");
    }
}

namespace format_detail {

namespace {

// Unchecked: T must be exactly the type stored behind the pointer, which MakeStored and Accept
// ensure by pairing each value with its writer.
template <typename T>
const T& As(const void* p)
{
    return *static_cast<const T*>(p);
}

// A double given as a character or as a '*' value is truncated toward zero; values beyond int
// are clamped instead of being undefined.
int TruncateToInt(double d)
{
    // NaN fails both comparisons below and would reach the cast, so it is handled first.
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (d <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(d);
}

}  // namespace

// 'A' writes 65 under 'd' and the letter under 'c' or 's'.
void WriteChar(std::ostream& out, char chConv, bool, const void* p)
{
    if (IsIntegerConversion(chConv)) {
        out << static_cast<int>(As<char>(p));
    } else {
        out << As<char>(p);
    }
}

// Widened from unsigned char, so 200 under 'd' writes 200 and not a negative number.
void WriteUChar(std::ostream& out, char chConv, bool, const void* p)
{
    if (IsIntegerConversion(chConv)) {
        out << static_cast<int>(As<unsigned char>(p));
    } else {
        out << static_cast<char>(As<unsigned char>(p));
    }
}

// Integers are written as numbers, and under 'c' as the character of their low byte.
template <typename T>
void WriteNumberOrChar(std::ostream& out, char chConv, const void* p)
{
    if (chConv == 'c') {
        out << static_cast<char>(As<T>(p));
    } else {
        out << As<T>(p);
    }
}

void WriteBool(std::ostream& out, char chConv, bool, const void* p)
{
    WriteNumberOrChar<bool>(out, chConv, p);
}

void WriteInt(std::ostream& out, char chConv, bool, const void* p)
{
    WriteNumberOrChar<int>(out, chConv, p);
}

void WriteUnsigned(std::ostream& out, char chConv, bool, const void* p)
{
    // MakeStored has widened unsigned types of up to int's size to unsigned long, so the cast must
    // name that type.
    WriteNumberOrChar<unsigned long>(out, chConv, p);
}

void WriteInt64(std::ostream& out, char chConv, bool, const void* p)
{
    WriteNumberOrChar<int64_t>(out, chConv, p);
}

void WriteUInt64(std::ostream& out, char chConv, bool, const void* p)
{
    WriteNumberOrChar<uint64_t>(out, chConv, p);
}

void WriteDouble(std::ostream& out, char chConv, bool, const void* p)
{
    if (chConv == 'c') {
        out << static_cast<char>(TruncateToInt(As<double>(p)));
    } else {
        // Notation follows the parser's flags; under 'd' none is chosen, so 2.5 still writes
        // "2.5".
        out << As<double>(p);
    }
}

void WriteCString(std::ostream& out, char chConv, bool fCut, const void* p)
{
    const char* psz = As<const char*>(p);
    if (chConv == 'p') {
        // Under 'p' the address is written, not the text it points to.
        out << static_cast<const void*>(psz);
    } else if (fCut) {
        // Never read past the terminating zero, nor through a null pointer.
        if (psz != nullptr) {
            // The scratch stream carries the parsed precision; a negative one lets the whole
            // string through. Otherwise at most nMax characters are read, so an array without a
            // terminating zero can be written with a fitting precision.
            const std::streamsize nMax = out.precision();
            const size_t nLen = nMax < 0 ? std::strlen(psz) : strnlen(psz, nMax);
            out.write(psz, static_cast<std::streamsize>(nLen));
        }
    } else {
        // A null pointer puts the stream into its bad state, which stops the call's output.
        out << psz;
    }
}

void WriteStdString(std::ostream& out, char, bool, const void* p)
{
    out << As<std::string>(p);
}

void WritePath(std::ostream& out, char, bool, const void* p)
{
    // Boost's inserter puts the path in double quotes.
    out << As<boost::filesystem::path>(p);
}

int BoolToInt(const void* p)
{
    return As<bool>(p) ? 1 : 0;
}

int CharToInt(const void* p)
{
    return As<char>(p);
}

int UCharToInt(const void* p)
{
    return As<unsigned char>(p);
}

int IntToInt(const void* p)
{
    return As<int>(p);
}

int UnsignedToInt(const void* p)
{
    // Goes through unsigned int, so 4294967295 arrives as -1, which as a width means
    // left-adjusted.
    return static_cast<int>(static_cast<unsigned int>(As<unsigned long>(p)));
}

int Int64ToInt(const void* p)
{
    // Keeps the low 32 bits: 4294967301 gives 5.
    return static_cast<int>(static_cast<uint32_t>(As<int64_t>(p)));
}

int UInt64ToInt(const void* p)
{
    return static_cast<int>(static_cast<uint32_t>(As<uint64_t>(p)));
}

// A double is accepted for a '*': 7.9 gives 7.
int DoubleToInt(const void* p)
{
    return TruncateToInt(As<double>(p));
}

// Stands in the pfnToInt slot of strings and paths, so it throws just when such an argument meets
// a '*'.
int NotAnInt(const void*)
{
    Fail(
        "tinyformat: Cannot convert from argument type to integer for use as variable width or "
        "precision");
}

// The classic locale keeps the text the same whatever the global locale is: '.' as decimal point
// and no digit grouping. pCtx need only live for the call, and an exception from pfn passes
// through to the caller.
std::string FormatWithFreshStream(void (*pfn)(std::ostream&, const void*), const void* pCtx)
{
    std::ostringstream out;
    // The stream starts with the global locale, which is nearly always the classic one already;
    // imbuing costs about as much as the rest of a short call.
    if (!(out.getloc() == std::locale::classic())) {
        out.imbue(std::locale::classic());
    }
    pfn(out, pCtx);
    return out.str();
}

}  // namespace format_detail
