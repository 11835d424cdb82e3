// A serialization sink that appends to a std::string with a fixed type and version: the index
// records and block-file records are built in it before one database put or one file write.
// Unlike CDataStream it wipes nothing, so it is only for bytes that hold no secret. No lock; one
// writer belongs to one thread.
#pragma once

#include "util/serialize.h"

#include <cstddef>
#include <string>

class CStringWriter
{
public:
    CStringWriter(std::string& strIn, int nTypeIn, int nVersionIn)
        : str(strIn), nType(nTypeIn), nVersion(nVersionIn)
    {
    }

    [[nodiscard]] int GetType() const { return nType; }
    [[nodiscard]] int GetVersion() const { return nVersion; }
    void write(const char* pch, size_t n) { str.append(pch, n); }

    template <typename T>
    CStringWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }

private:
    std::string& str;
    int nType;
    int nVersion;
};
