/*
 * Converts JSON text to CJsonValue trees and back through RapidJSON. For reading, the parser's
 * events drive a builder that keeps a stack of open containers, each with a slot for a waiting
 * member name, and moves each finished value into its parent or the root. The caller's value is
 * replaced only after the whole text has parsed. For writing, a recursive walk fills a buffer in
 * compact, pretty or console form. The three forms share one conversion of reals, which ignores
 * the locale and gives eight decimals.
 */
#include "rpc/jsontext.h"

#include "rpc/jsonstack.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The reader, writers and buffer on a stack that is never a null pointer.
using JsonStringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, CJsonStackAllocator>;
using JsonWriter =
    rapidjson::Writer<JsonStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, CJsonStackAllocator>;
using JsonPrettyWriter = rapidjson::PrettyWriter<JsonStringBuffer, rapidjson::UTF8<>,
                                                 rapidjson::UTF8<>, CJsonStackAllocator>;
using JsonReader =
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, CJsonStackAllocator>;

// Well-formed UTF-8: shortest forms only, no surrogate halves, nothing above U+10FFFF. The
// reader checks raw bytes itself but lets an escaped lone low surrogate (\udc00) through.
bool IsValidUtf8(const char* psz, size_t nLen)
{
    // Unsigned bytes are needed for the range tests below, since plain char may be signed and make
    // bytes from 0x80 up negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
    const unsigned char* pEnd = p + nLen;
    while (p < pEnd) {
        const unsigned char c = *p;
        size_t nMore;
        uint32_t nCode;
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // 0xc0 and 0xc1 could only begin overlong forms and bytes above 0xf4 only values past the
        // Unicode range, so they reach the final refusal, as does a stray continuation byte.
        if (c < 0x80) {
            p++;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            nMore = 1;
            nCode = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            nMore = 2;
            nCode = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            nMore = 3;
            nCode = c & 0x07;
        } else {
            return false;
        }
        // The remaining count includes the lead byte, so it must be greater than nMore. This also
        // keeps the reads of p[i] inside the text when a sequence is cut off.
        if (static_cast<size_t>(pEnd - p) <= nMore)
            return false;
        for (size_t i = 1; i <= nMore; i++) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
            nCode = (nCode << 6) | (p[i] & 0x3f);
        }
        // Two-byte forms need no test here, because a lead of at least 0xc2 already gives 0x80 or
        // more. The bytes ed b0 80 decode to 0xdc00, a surrogate half, and are refused.
        if ((nMore == 2 && (nCode < 0x800 || (nCode >= 0xd800 && nCode <= 0xdfff))) ||
            (nMore == 3 && (nCode < 0x10000 || nCode > 0x10ffff)))
            return false;
        p += nMore + 1;
    }
    return true;
}

// Builds values from the reader's events; refuses to open a container beyond the depth limit.
class CJsonBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CJsonBuilder>
{
public:
    explicit CJsonBuilder(unsigned int nMaxDepthIn) : nMaxDepth(nMaxDepthIn) {}

    bool Null() { return Add(CJsonValue()); }
    bool Bool(bool f) { return Add(CJsonValue(f)); }
    // Numbers arrive as their text (the reader has checked the grammar) and are converted here,
    // exactly and without the reader's own conversion of extreme exponents.
    bool RawNumber(const char* psz, rapidjson::SizeType nLen, bool)
    {
        const char* pEnd = psz + nLen;
        // Only text without a point or exponent can become an integer, so 1.0 and 1e3 are stored
        // as reals. 9223372036854775807 keeps all its digits as an integer; one more no longer
        // fits in 64 bits and falls through to the conversion to double.
        if (std::find_if(psz, pEnd, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) ==
            pEnd) {
            int64_t n = 0;
            const std::from_chars_result result = std::from_chars(psz, pEnd, n);
            if (result.ec == std::errc() && result.ptr == pEnd)
                return Add(CJsonValue(static_cast<long long>(n)));
        }
        double d = 0.0;
        const std::from_chars_result result = std::from_chars(psz, pEnd, d);
        // A number too large for a double, such as 1e999, is refused; returning false makes the
        // reader stop with an error.
        if (result.ec != std::errc() || result.ptr != pEnd || !std::isfinite(d))
            return false;
        return Add(CJsonValue(d));
    }
    bool String(const char* psz, rapidjson::SizeType nLen, bool)
    {
        if (!IsValidUtf8(psz, nLen))
            return false;
        return Add(CJsonValue(std::string(psz, nLen)));
    }
    bool Key(const char* psz, rapidjson::SizeType nLen, bool)
    {
        if (!IsValidUtf8(psz, nLen))
            return false;
        // The reader reports a name only inside an open object, so the slot exists. The name waits
        // there until its value is complete, which may be many events later if the value is a
        // container.
        vKeys.back().assign(psz, nLen);
        return true;
    }
    bool StartObject() { return Open(CJsonValue::EmptyObject()); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(CJsonValue::EmptyArray()); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // Holds the complete value only once the parse has succeeded.
    CJsonValue root;

private:
    bool Open(CJsonValue container)
    {
        // The limit counts containers open at once: with 2, [[1]] is accepted and [[[1]]] is
        // refused. With 0 only a scalar can be read.
        if (vOpen.size() >= nMaxDepth)
            return false;
        vOpen.push_back(std::move(container));
        // Arrays get a slot too, though they never fill it, so that both vectors keep the same
        // length and their last entries belong to the same container.
        vKeys.emplace_back();
        return true;
    }

    bool Close()
    {
        // The container must leave both stacks before Add runs, because Add attaches the value to
        // whatever is then on top: the parent, together with the name waiting for this value.
        CJsonValue done = std::move(vOpen.back());
        vOpen.pop_back();
        vKeys.pop_back();
        return Add(std::move(done));
    }

    bool Add(CJsonValue value)
    {
        // Nothing is open, so this is the top-level value, either a scalar or the outermost
        // container just closed.
        if (vOpen.empty()) {
            root = std::move(value);
            return true;
        }
        CJsonValue& top = vOpen.back();
        // Moving the name out is harmless, as the next Key event assigns the slot anew before
        // another member is added. Repeated names are not looked for here.
        if (top.type() == obj_type)
            top.push_back(std::move(vKeys.back()), std::move(value));
        else
            top.push_back(std::move(value));
        return true;
    }

    const unsigned int nMaxDepth;
    std::vector<CJsonValue> vOpen;
    std::vector<std::string> vKeys;
};

// Writes d as "%.8f" would in the C locale; returns the length (0 for a value that is not finite).
size_t FormatRealInto(char* buf, size_t nSize, double d)
{
    if (!std::isfinite(d))
        return 0;
    // The callers pass nRealBufferSize bytes, 308 + 32 = 340, while the longest result is a sign,
    // 309 digits, a point and eight decimals, 319 in all. No terminator is written, so the
    // returned length is the only mark of the end. 0.1 gives 0.10000000.
    const std::to_chars_result result =
        std::to_chars(buf, buf + nSize, d, std::chars_format::fixed, 8);
    return static_cast<size_t>(result.ptr - buf);
}

// Large enough for the largest double in fixed notation with eight decimals.
constexpr size_t nRealBufferSize = std::numeric_limits<double>::max_exponent10 + 32;

// Works with the compact and the pretty writer alike, which add commas, colons and indentation
// themselves. It calls itself once for each nested value, so the call depth follows the nesting of
// the value.
template <typename Writer>
void WriteValue(Writer& writer, const CJsonValue& value)
{
    switch (value.type()) {
        case obj_type:
            writer.StartObject();
            for (const JsonMember& member : value.get_obj()) {
                writer.Key(member.first.data(),
                           static_cast<rapidjson::SizeType>(member.first.size()));
                WriteValue(writer, member.second);
            }
            writer.EndObject();
            break;
        case array_type:
            writer.StartArray();
            for (const CJsonValue& element : value.get_array())
                WriteValue(writer, element);
            writer.EndArray();
            break;
        case str_type: {
            const std::string& str = value.get_str();
            writer.String(str.data(), static_cast<rapidjson::SizeType>(str.size()));
            break;
        }
        case bool_type:
            writer.Bool(value.get_bool());
            break;
        case int_type:
            writer.Int64(value.get_int64());
            break;
        case real_type: {
            const double d = value.get_real();
            // JSON has no notation for infinity or NaN, so null takes their place. The test also
            // keeps an empty number text from reaching RawValue.
            if (!std::isfinite(d)) {
                writer.Null();
                break;
            }
            char buf[nRealBufferSize];
            // RawValue copies the digits unchanged, where the writer's own method for doubles
            // would choose its own format.
            writer.RawValue(buf, FormatRealInto(buf, sizeof(buf), d), rapidjson::kNumberType);
            break;
        }
        case null_type:
            writer.Null();
            break;
    }
}

// The console's indented form. Scalars and names go through the compact writer, reset for each,
// so their escaping and numbers are the RPC writer's own.
class CConsoleJsonWriter
{
public:
    CConsoleJsonWriter() : writer(buffer) {}

    void Write(const CJsonValue& value, size_t nLevel)
    {
        const bool fObject = value.type() == obj_type;
        if (!fObject && value.type() != array_type) {
            // A RapidJSON writer takes one top-level value, so it must be reset before each
            // scalar. The reset clears the writer's nesting state but not the text already in the
            // buffer.
            writer.Reset(buffer);
            WriteValue(writer, value);
            return;
        }
        const size_t nCount = fObject ? value.get_obj().size() : value.get_array().size();
        buffer.Put(fObject ? '{' : '[');
        // An empty container stays on one line as {} or [], with no line break between the
        // brackets.
        if (nCount == 0) {
            buffer.Put(fObject ? '}' : ']');
            return;
        }
        for (size_t i = 0; i < nCount; i++) {
            // The line break comes before an element, and the comma ends the line of the one
            // before it, so none follows the last. An object with member a = 1 at level 0 gives a
            // brace, a line with four spaces and "a" : 1, then the closing brace on its own line.
            buffer.Put(i == 0 ? '\n' : ',');
            if (i != 0)
                buffer.Put('\n');
            Indent(nLevel + 1);
            if (fObject) {
                const JsonMember& member = value.get_obj()[i];
                // The name is written as a lone string, so the writer adds no colon and the spaced
                // one can follow.
                writer.Reset(buffer);
                writer.String(member.first.data(),
                              static_cast<rapidjson::SizeType>(member.first.size()));
                buffer.Put(' ');
                buffer.Put(':');
                buffer.Put(' ');
                Write(member.second, nLevel + 1);
            } else {
                Write(value.get_array()[i], nLevel + 1);
            }
        }
        buffer.Put('\n');
        Indent(nLevel);
        buffer.Put(fObject ? '}' : ']');
    }

    std::string Text() const { return std::string(buffer.GetString(), buffer.GetSize()); }

private:
    void Indent(size_t nLevel)
    {
        for (size_t i = 0; i < nLevel * 4; i++)
            buffer.Put(' ');
    }

    // Must be declared before the writer, which receives it on construction; members are
    // initialised in the order of declaration.
    JsonStringBuffer buffer;
    JsonWriter writer;
};

}  // namespace

bool ReadJson(const std::string& strText, CJsonValue& valueRet, const JsonReadLimits& limits)
{
    // The size limit comes first, so an oversized text is not even scanned.
    if (strText.size() > limits.nMaxBytes)
        return false;
    // The reader takes a zero byte for the end of the text; no JSON text contains one.
    if (std::memchr(strText.data(), '\0', strText.size()) != nullptr)
        return false;
    CJsonBuilder builder(limits.nMaxDepth);
    rapidjson::MemoryStream stream(strText.data(), strText.size());
    JsonReader reader;
    // Iterative parsing keeps deep nesting off the call stack. Numbers as strings sends them to
    // RawNumber, and the encoding flag makes the reader check raw bytes.
    constexpr unsigned nFlags = rapidjson::kParseIterativeFlag |
                                rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseValidateEncodingFlag;
    // Covers grammar errors, text left over after the value, and a builder method that returned
    // false. The caller's value is untouched in each case.
    if (reader.Parse<nFlags>(stream, builder).IsError())
        return false;
    valueRet = std::move(builder.root);
    return true;
}

std::string FormatJsonReal(double d)
{
    // to_chars, unlike printf, ignores the locale a GUI toolkit may have set.
    char buf[nRealBufferSize];
    // A length of zero means the value was not finite; it becomes null, as in WriteValue.
    const size_t n = FormatRealInto(buf, sizeof(buf), d);
    return n == 0 ? std::string("null") : std::string(buf, n);
}

void AppendJson(std::string& str, const CJsonValue& value)
{
    // The text is built in a separate buffer and then added, so what str already holds stays in
    // front.
    JsonStringBuffer buffer;
    JsonWriter writer(buffer);
    WriteValue(writer, value);
    str.append(buffer.GetString(), buffer.GetSize());
}

std::string WriteJson(const CJsonValue& value)
{
    std::string str;
    AppendJson(str, value);
    return str;
}

std::string WriteJsonObject(
    std::initializer_list<std::pair<const char*, const CJsonValue*>> members, bool fLineFeed)
{
    JsonStringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    for (const auto& [pszName, pValue] : members) {
        writer.Key(pszName);
        // The values are only borrowed and are dereferenced without a test, so no pointer in the
        // list may be null. Members appear in the order of the list.
        WriteValue(writer, *pValue);
    }
    writer.EndObject();
    if (fLineFeed)
        buffer.Put('\n');
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string WriteJsonPretty(const CJsonValue& value)
{
    JsonStringBuffer buffer;
    // Differs from the console form in its spacing: a member is written as "a": 1 here and as "a"
    // : 1 there.
    JsonPrettyWriter writer(buffer);
    writer.SetIndent(' ', 4);
    WriteValue(writer, value);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string WriteJsonConsole(const CJsonValue& value)
{
    CConsoleJsonWriter writer;
    writer.Write(value, 0);
    return writer.Text();
}
