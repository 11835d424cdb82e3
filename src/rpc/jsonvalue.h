// The JSON value that RPC requests, replies and handlers pass around: seven types, objects that
// keep their members in insertion order and keep repeated names. A value has no lock: it is
// owned by one thread at a time, like any standard container.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// In this order; the numbers travel nowhere but the names appear in type-check messages.
enum JsonType : int
{
    obj_type = 0,
    array_type = 1,
    str_type = 2,
    bool_type = 3,
    int_type = 4,
    real_type = 5,
    null_type = 6,
};

// "obj", "array", "str", "bool", "int", "real" or "null".
[[nodiscard]] const char* JsonTypeName(JsonType type);

class CJsonValue;
using JsonArray = std::vector<CJsonValue>;
using JsonMember = std::pair<std::string, CJsonValue>;
// Members in the order they were added; a name may appear more than once.
using JsonObject = std::vector<JsonMember>;

class CJsonValue
{
public:
    CJsonValue() = default;
    CJsonValue(const char* psz) : nType(str_type), strValue(psz) {}
    CJsonValue(std::string str) : nType(str_type), strValue(std::move(str)) {}
    CJsonValue(bool f) : nType(bool_type), fValue(f) {}
    CJsonValue(int n) : nType(int_type), nValue(n) {}
    CJsonValue(unsigned int n) : nType(int_type), nValue(n) {}
    CJsonValue(long n) : nType(int_type), nValue(n) {}
    CJsonValue(long long n) : nType(int_type), nValue(n) {}
    // Integers above the signed 64-bit range have no JSON integer form here: they become reals.
    CJsonValue(unsigned long n);
    CJsonValue(unsigned long long n);
    CJsonValue(double d) : nType(real_type), dValue(d) {}
    CJsonValue(JsonArray a) : nType(array_type), vArray(std::move(a)) {}
    CJsonValue(JsonObject o) : nType(obj_type), vObject(std::move(o)) {}

    [[nodiscard]] static CJsonValue Null() { return CJsonValue(); }
    [[nodiscard]] static CJsonValue EmptyArray() { return CJsonValue(JsonArray()); }
    [[nodiscard]] static CJsonValue EmptyObject() { return CJsonValue(JsonObject()); }

    [[nodiscard]] JsonType type() const { return nType; }
    [[nodiscard]] bool is_null() const { return nType == null_type; }

    // The accessors check the type and throw std::runtime_error
    // "value is type <actual>, expected <wanted>" when it differs. get_real also takes an
    // integer; get_int also checks the 32-bit range ("value out of range for int").
    [[nodiscard]] const std::string& get_str() const;
    [[nodiscard]] bool get_bool() const;
    [[nodiscard]] int64_t get_int64() const;
    [[nodiscard]] int get_int() const;
    [[nodiscard]] double get_real() const;
    [[nodiscard]] const JsonArray& get_array() const;
    [[nodiscard]] JsonArray& get_array();
    [[nodiscard]] const JsonObject& get_obj() const;
    [[nodiscard]] JsonObject& get_obj();

    // Appends a member; the value must be an object (checked like get_obj).
    CJsonValue& push_back(std::string strName, CJsonValue value);
    // Appends an element; the value must be an array (checked like get_array).
    CJsonValue& push_back(CJsonValue value);

    // Same type and same content, members compared in order; reals compare exactly.
    bool operator==(const CJsonValue& other) const;
    bool operator!=(const CJsonValue& other) const { return !(*this == other); }

private:
    [[noreturn]] void ThrowTypeError(JsonType wanted) const;
    void CheckType(JsonType wanted) const
    {
        if (nType != wanted)
            ThrowTypeError(wanted);
    }

    JsonType nType = null_type;
    bool fValue = false;
    int64_t nValue = 0;
    double dValue = 0.0;
    std::string strValue;
    JsonArray vArray;
    JsonObject vObject;
};

// The first member of that name, or null when there is none or the value is not an object.
[[nodiscard]] const CJsonValue& FindJsonMember(const CJsonValue& obj, const std::string& strName);
[[nodiscard]] const CJsonValue& FindJsonMember(const JsonObject& obj, const std::string& strName);

// The shared null that look-ups of absent members return.
extern const CJsonValue jsonNull;
