// The serialization streams: CDataStream over an in-memory buffer that is wiped when released, and
// CAutoFile over an owned stdio handle (the hashing stream is in crypto/hashingstream.h). None of
// them locks: a stream belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <string>
#include <vector>

#include "util/secure.h"
#include "util/serialize.h"
#include "util/uint256.h"

// Every capacity this buffer gives back, on growth as on release, is wiped first: messages and
// records pass keys through it now and then.
typedef std::vector<char, CleansingAllocator<char> > SerializeBuffer;

// What every reading and writing stream carries: the I/O state, the mask of state bits that
// make a failure raise (bad and fail from construction), and the type flags and version that
// records read with GetType and GetVersion.
class CStreamBase
{
public:
    [[nodiscard]] int GetType() const { return nType; }
    void SetType(int n) { nType = n; }
    [[nodiscard]] int GetVersion() const { return nVersion; }
    void SetVersion(int n) { nVersion = n; }

    [[nodiscard]] std::ios_base::iostate rdstate() const { return state; }
    [[nodiscard]] bool fail() const
    {
        return (state & (std::ios_base::failbit | std::ios_base::badbit)) != 0;
    }
    [[nodiscard]] std::ios_base::iostate exceptions() const { return exceptmask; }
    void exceptions(std::ios_base::iostate mask) { exceptmask = mask; }

protected:
    CStreamBase(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}

    // Sets the fail bit; true when the caller must raise.
    [[nodiscard]] bool SetFailBit()
    {
        state |= std::ios_base::failbit;
        return (state & exceptmask) != 0;
    }

private:
    std::ios_base::iostate state = std::ios_base::goodbit;
    std::ios_base::iostate exceptmask = std::ios_base::badbit | std::ios_base::failbit;
    int nType;
    int nVersion;
};

// A byte buffer read from the front and written at the end. Consumed bytes stay until a read
// reaches the end of the buffer, which then empties it.
class CDataStream : public CStreamBase
{
public:
    typedef SerializeBuffer::const_iterator const_iterator;

    CDataStream(int nTypeIn, int nVersionIn) : CStreamBase(nTypeIn, nVersionIn) {}
    // A copy of the bytes [pbegin, pend).
    template <typename It>
    CDataStream(It pbegin, It pend, int nTypeIn, int nVersionIn)
        : CStreamBase(nTypeIn, nVersionIn), vch(pbegin, pend)
    {
    }
    CDataStream(const std::vector<unsigned char>& vchIn, int nTypeIn, int nVersionIn)
        : CStreamBase(nTypeIn, nVersionIn), vch(vchIn.begin(), vchIn.end())
    {
    }

    // The unread bytes.
    [[nodiscard]] size_t size() const { return vch.size() - nReadPos; }
    [[nodiscard]] bool empty() const { return vch.size() == nReadPos; }
    const_iterator begin() const { return vch.begin() + nReadPos; }
    const_iterator end() const { return vch.end(); }
    [[nodiscard]] std::string UnreadString() const { return std::string(begin(), end()); }

    // Empties the buffer (its capacity is kept) and rewinds.
    void clear()
    {
        vch.clear();
        nReadPos = 0;
    }
    void reserve(size_t n) { vch.reserve(n); }
    // The unread part becomes n bytes long, new bytes zero; a buffer the peer code fills in place.
    void resize(size_t n) { vch.resize(static_cast<size_t>(nReadPos) + n); }
    // Unread byte at pos (from the read position on).
    char& operator[](size_t pos) { return vch[static_cast<size_t>(nReadPos) + pos]; }
    const char& operator[](size_t pos) const { return vch[static_cast<size_t>(nReadPos) + pos]; }
    // Hands the unread bytes over to out (what it held is dropped) and empties the stream.
    void TakeBytes(SerializeBuffer& out)
    {
        if (nReadPos == 0) {
            out.swap(vch);
            vch.clear();
        } else {
            out.assign(begin(), end());
        }
        clear();
    }

    // Consumes n bytes. Past the end: raises "CDataStream::read() : end of data" when the fail
    // bit is in the exception mask; otherwise gives what is left followed by zeros, empties the
    // stream and keeps the fail bit set.
    void read(char* pch, size_t n)
    {
        const size_t nNext = static_cast<size_t>(nReadPos) + n;
        if (nNext > vch.size()) {
            ReadPastEnd(pch, n);
            return;
        }
        if (n > 0)
            std::memcpy(pch, vch.data() + nReadPos, n);
        if (nNext == vch.size())
            clear();
        else
            nReadPos = static_cast<uint32_t>(nNext);
    }
    void write(const char* pch, size_t n) { vch.insert(vch.end(), pch, pch + n); }

    // Written into another stream, a CDataStream is its buffer's bytes, raw and without a length.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (!vch.empty())
            s.write(vch.data(), vch.size());
    }

    template <typename T>
    CDataStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T>
    CDataStream& operator>>(T& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    SerializeBuffer vch;
    uint32_t nReadPos = 0;

    void ReadPastEnd(char* pch, size_t n);
};

// Owns a stdio handle from construction until Close, Release or destruction. The standard
// streams are never closed.
class CAutoFile : public CStreamBase
{
public:
    CAutoFile(FILE* fileIn, int nTypeIn, int nVersionIn)
        : CStreamBase(nTypeIn, nVersionIn), file(fileIn)
    {
    }
    ~CAutoFile() { Close(); }
    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    // Closes the handle unless it is null or a standard stream; the handle is null afterwards.
    void Close();
    // Gives up ownership: the caller closes the handle.
    [[nodiscard]] FILE* Release()
    {
        FILE* ret = file;
        file = nullptr;
        return ret;
    }
    // The handle, still owned by the stream (for positioning).
    [[nodiscard]] FILE* Get() const { return file; }
    [[nodiscard]] bool IsNull() const { return file == nullptr; }

    // A null handle always raises. A short read or write sets the fail bit and raises when it
    // is in the mask; bytes of a short read that did arrive stay in the destination.
    void read(char* pch, size_t n);
    void write(const char* pch, size_t n);

    template <typename T>
    CAutoFile& operator<<(const T& obj)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::operator<< : file handle is NULL");
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T>
    CAutoFile& operator>>(T& obj)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::operator>> : file handle is NULL");
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    FILE* file;
};
