// JSON text to and from the RPC value type: a bounded reader for untrusted text and the compact
// and indented writers. Pure functions without shared state: any thread may call them.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

// The reader's bounds; the defaults suit RPC bodies (at most 32 MiB, far shallower than this).
struct JsonReadLimits
{
    size_t nMaxBytes = 33554432;
    unsigned int nMaxDepth = 128;
};

// Reads exactly one JSON value, white space around it allowed. False (value untouched) for text
// that is not JSON, has anything after the value, is not valid UTF-8, is nested deeper than the
// limit or longer than it. Numbers without fraction or exponent that fit 64 signed bits are
// integers; every other number is a real.
[[nodiscard]] bool ReadJson(const std::string& strText, CJsonValue& valueRet,
                            const JsonReadLimits& limits = JsonReadLimits());

// Compact: no white space between tokens, members in stored order, reals in fixed notation with
// eight decimals (1.5 as 1.50000000). A real that is not finite has no JSON form and is written
// as null.
[[nodiscard]] std::string WriteJson(const CJsonValue& value);
// Appends the compact form to str.
void AppendJson(std::string& str, const CJsonValue& value);

// An object of borrowed members, written compactly as if it held copies of them, and with
// fLineFeed a line feed after it (added here, as appending to a large text would copy it).
[[nodiscard]] std::string WriteJsonObject(
    std::initializer_list<std::pair<const char*, const CJsonValue*>> members, bool fLineFeed);

// The text the calling thread last wrote for a value with this writer (each call site has its
// own), written again only when the value changes: a kept answer asked for at every call is
// written once.
template <typename T, typename Write>
const std::string& ThreadsTextFor(const T& value, Write write)
{
    struct CKeptText
    {
        bool fKept = false;
        T value{};
        std::string strText;
    };
    thread_local CKeptText kept;
    if (!kept.fKept || !(kept.value == value)) {
        kept.strText = write(value);
        kept.value = value;
        kept.fKept = true;
    }
    return kept.strText;
}

// The same tokens, indented by four spaces a level, one member or element a line.
[[nodiscard]] std::string WriteJsonPretty(const CJsonValue& value);

// The console's form of the same: four spaces a level, one member or element a line, each member
// as the quoted name, " : " and the value; empty containers as {} and []. Strings and numbers as
// the compact writer writes them.
[[nodiscard]] std::string WriteJsonConsole(const CJsonValue& value);

// A real written as the writer writes it: "%.8f", or null when it is not finite.
[[nodiscard]] std::string FormatJsonReal(double d);
