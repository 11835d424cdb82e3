/*
 * Hands out a JSON value's content by type and looks members up by name. The accessors call
 * CheckType, which throws through ThrowTypeError on a mismatch, before std::get, so a caller gets
 * the runtime_error text and not std::bad_variant_access. Both push_back forms go through the
 * checked accessors too, and look-ups answer an absent name with a reference to jsonNull.
 */
#include "rpc/jsonvalue.h"

#include <limits>
#include <stdexcept>

const CJsonValue jsonNull;

const char* JsonTypeName(JsonType type)
{
    switch (type) {
        case obj_type:
            return "obj";
        case array_type:
            return "array";
        case str_type:
            return "str";
        case bool_type:
            return "bool";
        case int_type:
            return "int";
        case real_type:
            return "real";
        case null_type:
            return "null";
    }
    return "unknown";
}

CJsonValue::CJsonValue(unsigned long n) : CJsonValue(static_cast<unsigned long long>(n)) {}

CJsonValue::CJsonValue(unsigned long long n)
{
    // 9223372036854775807 is the last value kept as an integer; 9223372036854775808 becomes a
    // real. A double holds 53 significant bits, so larger values may lose their low digits.
    if (n <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
        value = static_cast<int64_t>(n);
    else
        value = static_cast<double>(n);
}

void CJsonValue::ThrowTypeError(JsonType wanted) const
{
    throw std::runtime_error(std::string("value is type ") + JsonTypeName(type()) + ", expected " +
                             JsonTypeName(wanted));
}

const std::string& CJsonValue::get_str() const
{
    CheckType(str_type);
    return std::get<std::string>(value);
}

bool CJsonValue::get_bool() const
{
    CheckType(bool_type);
    return std::get<bool>(value);
}

int64_t CJsonValue::get_int64() const
{
    CheckType(int_type);
    return std::get<int64_t>(value);
}

int CJsonValue::get_int() const
{
    CheckType(int_type);
    const int64_t n = std::get<int64_t>(value);
    // Checked before the cast, so 2147483648 throws and does not turn into another number.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw std::runtime_error("value out of range for int");
    return static_cast<int>(n);
}

double CJsonValue::get_real() const
{
    // A whole number such as 1 is read from text as an integer, so a caller that wants a real must
    // accept both. Beyond 2^53 the conversion may round.
    if (type() == int_type)
        return static_cast<double>(std::get<int64_t>(value));
    CheckType(real_type);
    return std::get<double>(value);
}

const JsonArray& CJsonValue::get_array() const
{
    CheckType(array_type);
    return std::get<JsonArray>(value);
}

JsonArray& CJsonValue::get_array()
{
    CheckType(array_type);
    return std::get<JsonArray>(value);
}

const JsonObject& CJsonValue::get_obj() const
{
    CheckType(obj_type);
    return std::get<JsonObject>(value);
}

JsonObject& CJsonValue::get_obj()
{
    CheckType(obj_type);
    return std::get<JsonObject>(value);
}

CJsonValue& CJsonValue::push_back(std::string strName, CJsonValue member)
{
    get_obj().emplace_back(std::move(strName), std::move(member));
    return *this;
}

CJsonValue& CJsonValue::push_back(CJsonValue element)
{
    get_array().push_back(std::move(element));
    return *this;
}

const CJsonValue& FindJsonMember(const JsonObject& obj, const std::string& strName)
{
    // A linear scan, so of repeated names the first added wins. The reference returned points into
    // obj and lasts only until obj is changed or destroyed.
    for (const JsonMember& member : obj) {
        if (member.first == strName)
            return member.second;
    }
    return jsonNull;
}

const CJsonValue& FindJsonMember(const CJsonValue& obj, const std::string& strName)
{
    if (obj.type() != obj_type)
        return jsonNull;
    return FindJsonMember(obj.get_obj(), strName);
}
