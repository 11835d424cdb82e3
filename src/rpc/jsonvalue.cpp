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
    if (n <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        nType = int_type;
        nValue = static_cast<int64_t>(n);
    } else {
        nType = real_type;
        dValue = static_cast<double>(n);
    }
}

void CJsonValue::ThrowTypeError(JsonType wanted) const
{
    throw std::runtime_error(std::string("value is type ") + JsonTypeName(nType) + ", expected " +
                             JsonTypeName(wanted));
}

const std::string& CJsonValue::get_str() const
{
    CheckType(str_type);
    return strValue;
}

bool CJsonValue::get_bool() const
{
    CheckType(bool_type);
    return fValue;
}

int64_t CJsonValue::get_int64() const
{
    CheckType(int_type);
    return nValue;
}

int CJsonValue::get_int() const
{
    CheckType(int_type);
    if (nValue < std::numeric_limits<int>::min() || nValue > std::numeric_limits<int>::max())
        throw std::runtime_error("value out of range for int");
    return static_cast<int>(nValue);
}

double CJsonValue::get_real() const
{
    if (nType == int_type)
        return static_cast<double>(nValue);
    CheckType(real_type);
    return dValue;
}

const JsonArray& CJsonValue::get_array() const
{
    CheckType(array_type);
    return vArray;
}

JsonArray& CJsonValue::get_array()
{
    CheckType(array_type);
    return vArray;
}

const JsonObject& CJsonValue::get_obj() const
{
    CheckType(obj_type);
    return vObject;
}

JsonObject& CJsonValue::get_obj()
{
    CheckType(obj_type);
    return vObject;
}

CJsonValue& CJsonValue::push_back(std::string strName, CJsonValue value)
{
    CheckType(obj_type);
    vObject.emplace_back(std::move(strName), std::move(value));
    return *this;
}

CJsonValue& CJsonValue::push_back(CJsonValue value)
{
    CheckType(array_type);
    vArray.push_back(std::move(value));
    return *this;
}

bool CJsonValue::operator==(const CJsonValue& other) const
{
    if (nType != other.nType)
        return false;
    switch (nType) {
        case obj_type:
            return vObject == other.vObject;
        case array_type:
            return vArray == other.vArray;
        case str_type:
            return strValue == other.strValue;
        case bool_type:
            return fValue == other.fValue;
        case int_type:
            return nValue == other.nValue;
        case real_type:
            return dValue == other.dValue;
        case null_type:
            return true;
    }
    return false;
}

const CJsonValue& FindJsonMember(const JsonObject& obj, const std::string& strName)
{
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
