#include "rpc/jsontext.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds values from the reader's events; refuses to open a container beyond the depth limit.
class CJsonBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CJsonBuilder>
{
public:
    explicit CJsonBuilder(unsigned int nMaxDepthIn) : nMaxDepth(nMaxDepthIn) {}

    bool Null() { return Add(CJsonValue()); }
    bool Bool(bool f) { return Add(CJsonValue(f)); }
    bool Int(int n) { return Add(CJsonValue(n)); }
    bool Uint(unsigned n) { return Add(CJsonValue(n)); }
    bool Int64(int64_t n) { return Add(CJsonValue(static_cast<long long>(n))); }
    bool Uint64(uint64_t n) { return Add(CJsonValue(static_cast<unsigned long long>(n))); }
    bool Double(double d) { return Add(CJsonValue(d)); }
    bool String(const char* psz, rapidjson::SizeType nLen, bool)
    {
        return Add(CJsonValue(std::string(psz, nLen)));
    }
    bool Key(const char* psz, rapidjson::SizeType nLen, bool)
    {
        vKeys.back().assign(psz, nLen);
        return true;
    }
    bool StartObject() { return Open(CJsonValue::EmptyObject()); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(CJsonValue::EmptyArray()); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    CJsonValue root;

private:
    bool Open(CJsonValue container)
    {
        if (vOpen.size() >= nMaxDepth)
            return false;
        vOpen.push_back(std::move(container));
        vKeys.emplace_back();
        return true;
    }

    bool Close()
    {
        CJsonValue done = std::move(vOpen.back());
        vOpen.pop_back();
        vKeys.pop_back();
        return Add(std::move(done));
    }

    bool Add(CJsonValue value)
    {
        if (vOpen.empty()) {
            root = std::move(value);
            return true;
        }
        CJsonValue& top = vOpen.back();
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

// The writers' output: appends to a caller's string.
class CStringOut
{
public:
    typedef char Ch;
    explicit CStringOut(std::string& strIn) : str(strIn) {}
    void Put(char c) { str.push_back(c); }
    void Flush() {}

private:
    std::string& str;
};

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
            if (!std::isfinite(d)) {
                writer.Null();
                break;
            }
            const std::string str = FormatJsonReal(d);
            writer.RawValue(str.data(), str.size(), rapidjson::kNumberType);
            break;
        }
        case null_type:
            writer.Null();
            break;
    }
}

}  // namespace

bool ReadJson(const std::string& strText, CJsonValue& valueRet, const JsonReadLimits& limits)
{
    if (strText.size() > limits.nMaxBytes)
        return false;
    // The reader takes a zero byte for the end of the text; no JSON text contains one.
    if (std::memchr(strText.data(), '\0', strText.size()) != nullptr)
        return false;
    CJsonBuilder builder(limits.nMaxDepth);
    rapidjson::MemoryStream stream(strText.data(), strText.size());
    rapidjson::Reader reader;
    constexpr unsigned nFlags = rapidjson::kParseIterativeFlag |
                                rapidjson::kParseFullPrecisionFlag |
                                rapidjson::kParseValidateEncodingFlag;
    if (reader.Parse<nFlags>(stream, builder).IsError())
        return false;
    valueRet = std::move(builder.root);
    return true;
}

std::string FormatJsonReal(double d)
{
    if (!std::isfinite(d))
        return "null";
    // Large enough for the largest double in fixed notation with eight decimals; to_chars, unlike
    // printf, ignores the locale a GUI toolkit may have set.
    char buf[std::numeric_limits<double>::max_exponent10 + 32];
    const std::to_chars_result result =
        std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
    return std::string(buf, result.ptr);
}

void AppendJson(std::string& str, const CJsonValue& value)
{
    CStringOut out(str);
    rapidjson::Writer<CStringOut> writer(out);
    WriteValue(writer, value);
}

std::string WriteJson(const CJsonValue& value)
{
    std::string str;
    AppendJson(str, value);
    return str;
}

std::string WriteJsonPretty(const CJsonValue& value)
{
    std::string str;
    CStringOut out(str);
    rapidjson::PrettyWriter<CStringOut> writer(out);
    writer.SetIndent(' ', 4);
    WriteValue(writer, value);
    return str;
}
