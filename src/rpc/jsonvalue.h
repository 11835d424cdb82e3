// The JSON value that RPC requests, replies and handlers pass around: seven types, objects that
// keep their members in insertion order and keep repeated names. A value has no lock: it is
// owned by one thread at a time, like any standard container.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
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
    CJsonValue(const char* psz) : value(std::string(psz)) {}
    CJsonValue(std::string str) : value(std::move(str)) {}
    CJsonValue(bool f) : value(f) {}
    CJsonValue(int n) : value(static_cast<int64_t>(n)) {}
    CJsonValue(unsigned int n) : value(static_cast<int64_t>(n)) {}
    CJsonValue(long n) : value(static_cast<int64_t>(n)) {}
    CJsonValue(long long n) : value(static_cast<int64_t>(n)) {}
    // Integers above the signed 64-bit range have no JSON integer form here: they become reals.
    CJsonValue(unsigned long n);
    CJsonValue(unsigned long long n);
    CJsonValue(double d) : value(d) {}
    CJsonValue(JsonArray a) : value(std::move(a)) {}
    CJsonValue(JsonObject o) : value(std::move(o)) {}

    [[nodiscard]] static CJsonValue Null() { return CJsonValue(); }
    [[nodiscard]] static CJsonValue EmptyArray() { return CJsonValue(JsonArray()); }
    [[nodiscard]] static CJsonValue EmptyObject() { return CJsonValue(JsonObject()); }

    [[nodiscard]] JsonType type() const { return static_cast<JsonType>(value.index()); }
    [[nodiscard]] bool is_null() const { return type() == null_type; }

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
    CJsonValue& push_back(std::string strName, CJsonValue member);
    // Appends an element; the value must be an array (checked like get_array).
    CJsonValue& push_back(CJsonValue element);

    // Same type and same content, members compared in order; reals compare exactly.
    bool operator==(const CJsonValue& other) const { return value == other.value; }
    bool operator!=(const CJsonValue& other) const { return !(*this == other); }

private:
    [[noreturn]] void ThrowTypeError(JsonType wanted) const;
    void CheckType(JsonType wanted) const
    {
        if (type() != wanted)
            ThrowTypeError(wanted);
    }

    struct Null_t
    {
        bool operator==(const Null_t&) const { return true; }
    };
    // The alternatives in the order of JsonType, so the index is the type.
    std::variant<JsonObject, JsonArray, std::string, bool, int64_t, double, Null_t> value{Null_t()};
};

// The first member of that name, or null when there is none or the value is not an object.
[[nodiscard]] const CJsonValue& FindJsonMember(const CJsonValue& obj, const std::string& strName);
[[nodiscard]] const CJsonValue& FindJsonMember(const JsonObject& obj, const std::string& strName);

// The shared null that look-ups of absent members return.
extern const CJsonValue jsonNull;
