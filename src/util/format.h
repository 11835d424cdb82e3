// Type-safe printf-style formatting onto iostreams: each argument's type decides how it is
// written; a format that does not fit its arguments throws std::runtime_error("tinyformat: ...").
// No shared state: any thread may format at once.
#pragma once

#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>

namespace boost {
namespace filesystem {
class path;
}  // namespace filesystem
}  // namespace boost

// Pending-specification bits: what a specification asks that the stream itself cannot hold.
enum : unsigned int
{
    SPEC_CUT_TO_PRECISION = 1,
    SPEC_SPACE_FOR_PLUS = 2,
    SPEC_WIDTH_FROM_ARG = 4,
    SPEC_PRECISION_FROM_ARG = 8,
};

// Writes literal text from p up to the next specification, turning "%%" into '%'. Returns the
// position of that specification's '%' or of the terminating zero.
const char* WriteFormatLiteral(std::ostream& out, const char* p);

// Reads the conversion spec whose '%' is at p, sets the stream's formatting state and the pending
// bits, and returns the position just after the conversion character.
const char* ParseConversionSpec(std::ostream& out, unsigned int& nFlags, const char* p,
                                int nArgWidth, int nArgPrecision);

namespace format_detail {

// One argument, type-erased so that each kind's writer exists once for all call sites.
struct FormatArg
{
    const void* pValue;
    // Writes the value for conversion character chConv; fCut: a zero-terminated string is cut
    // to the stream's precision while it is written.
    void (*pfnWrite)(std::ostream& out, char chConv, bool fCut, const void* pValue);
    // The value as a '*' width or precision; throws for kinds that are not integers.
    int (*pfnToInt)(const void* pValue);
};

void WriteBool(std::ostream&, char, bool, const void*);
void WriteChar(std::ostream&, char, bool, const void*);
void WriteUChar(std::ostream&, char, bool, const void*);
void WriteInt(std::ostream&, char, bool, const void*);
void WriteUnsigned(std::ostream&, char, bool, const void*);
void WriteInt64(std::ostream&, char, bool, const void*);
void WriteUInt64(std::ostream&, char, bool, const void*);
void WriteDouble(std::ostream&, char, bool, const void*);
void WriteCString(std::ostream&, char, bool, const void*);
void WriteStdString(std::ostream&, char, bool, const void*);
void WritePath(std::ostream&, char, bool, const void*);

int BoolToInt(const void*);
int CharToInt(const void*);
int UCharToInt(const void*);
int IntToInt(const void*);
int UnsignedToInt(const void*);
int Int64ToInt(const void*);
int UInt64ToInt(const void*);
int DoubleToInt(const void*);
[[noreturn]] int NotAnInt(const void*);

// Holds a converted copy of the value where the argument's type is not itself one of the
// writers' types (enumerations, narrower and aliased integers, float, char arrays).
template <typename V, void (*W)(std::ostream&, char, bool, const void*), int (*I)(const void*)>
struct StoredArg
{
    V value;
    template <typename T>
    explicit StoredArg(const T& v) : value(static_cast<V>(v))
    {
    }
    FormatArg Get() const { return FormatArg{&value, W, I}; }
};

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
auto MakeStored(const T& v)
{
    using U = Bare<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return StoredArg<bool, WriteBool, BoolToInt>(v);
    } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>) {
        return StoredArg<char, WriteChar, CharToInt>(v);
    } else if constexpr (std::is_same_v<U, unsigned char>) {
        return StoredArg<unsigned char, WriteUChar, UCharToInt>(v);
    } else if constexpr (std::is_enum_v<U>) {
        // An enumeration writes as int, and as a character under 'c', like an int does.
        return StoredArg<int, WriteInt, IntToInt>(static_cast<int>(v));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        if constexpr (sizeof(U) <= sizeof(int)) {
            return StoredArg<int, WriteInt, IntToInt>(v);
        } else {
            return StoredArg<int64_t, WriteInt64, Int64ToInt>(v);
        }
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (sizeof(U) <= sizeof(unsigned int)) {
            return StoredArg<unsigned long, WriteUnsigned, UnsignedToInt>(v);
        } else {
            return StoredArg<uint64_t, WriteUInt64, UInt64ToInt>(v);
        }
    } else if constexpr (std::is_floating_point_v<U>) {
        return StoredArg<double, WriteDouble, DoubleToInt>(v);
    } else if constexpr (std::is_array_v<U> || std::is_same_v<U, const char*> ||
                         std::is_same_v<U, char*>) {
        static_assert(
            std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::decay_t<U>>>, char>,
            "only character arrays and pointers to char are formatted as text");
        return StoredArg<const char*, WriteCString, NotAnInt>(static_cast<const char*>(v));
    } else {
        static_assert(std::is_same_v<U, void>,
                      "this type is not formatted directly: turn it into text first");
    }
}

}  // namespace format_detail

// The state of one formatting call; lives on the caller's stack and owns nothing. Its
// destructor puts the stream's width, precision, flags and fill back, also on an error.
class StreamFormatter
{
public:
    StreamFormatter(std::ostream& out, const char* pszFormat);
    ~StreamFormatter();
    StreamFormatter(const StreamFormatter&) = delete;
    StreamFormatter& operator=(const StreamFormatter&) = delete;

    template <typename T>
    void Accept(const T& value)
    {
        using U = format_detail::Bare<T>;
        if constexpr (std::is_same_v<U, std::string>) {
            AcceptArg(format_detail::FormatArg{&value, format_detail::WriteStdString,
                                               format_detail::NotAnInt});
        } else if constexpr (std::is_same_v<U, boost::filesystem::path>) {
            AcceptArg(format_detail::FormatArg{&value, format_detail::WritePath,
                                               format_detail::NotAnInt});
        } else {
            auto stored = format_detail::MakeStored(value);
            AcceptArg(stored.Get());
        }
    }

    void Finish();

private:
    void AcceptArg(const format_detail::FormatArg& arg);

    std::ostream& pStream;
    const char* pszCursor;
    unsigned int nPendingFlags;
    bool fAwaitWidth;
    bool fAwaitPrecision;
    int nArgWidth;
    int nArgPrecision;
    std::streamsize nSavedWidth;
    std::streamsize nSavedPrecision;
    std::ios_base::fmtflags nSavedFlags;
    char chSavedFill;
};

template <typename... Args>
void FormatArgs(StreamFormatter& formatter, const Args&... args)
{
    (formatter.Accept(args), ...);
    formatter.Finish();
}

template <typename... Args>
void FormatToStream(std::ostream& out, const char* pszFormat, const Args&... args)
{
    StreamFormatter formatter(out, pszFormat);
    FormatArgs(formatter, args...);
}

template <typename... Args>
void FormatToStream(std::ostream& out, const std::string& strFormat, const Args&... args)
{
    FormatToStream(out, strFormat.c_str(), args...);
}

namespace format_detail {
// Runs pfn on a fresh classic-locale string stream and returns its text.
std::string FormatWithFreshStream(void (*pfn)(std::ostream&, const void*), const void* pCtx);
}  // namespace format_detail

template <typename... Args>
[[nodiscard]] std::string FormatString(const char* pszFormat, const Args&... args)
{
    struct Ctx
    {
        const char* pszFormat;
        std::tuple<const Args&...> args;
    };
    // Only the call itself is instantiated per site; the stream set-up is shared.
    const auto run = [](std::ostream& out, const void* p) {
        const Ctx& ctx = *static_cast<const Ctx*>(p);
        std::apply([&](const Args&... a) { FormatToStream(out, ctx.pszFormat, a...); }, ctx.args);
    };
    Ctx ctx{pszFormat, std::tuple<const Args&...>(args...)};
    return format_detail::FormatWithFreshStream(run, &ctx);
}

template <typename... Args>
[[nodiscard]] std::string FormatString(const std::string& strFormat, const Args&... args)
{
    return FormatString(strFormat.c_str(), args...);
}
