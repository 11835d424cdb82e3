// The binary serialization scheme: primitive encodings, compact sizes and the readers and writers
// of strings, vectors, maps, sets and pairs, as templates over any stream with read/write. No
// shared state; a stream and what it reads into belong to one thread at a time.
//
// A record type takes part by declaring members
//     template <typename Stream> void Serialize(Stream& s) const;
//     template <typename Stream> void Unserialize(Stream& s);
// (extra trailing parameters with defaults or a parameter pack are fine) and writes or reads its
// fields in order with s << field and s >> field. The stream's type flags and version are
// s.GetType() and s.GetVersion(). Readers of sequences default-construct each element before
// its Unserialize runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Bits of every stream's type word.
enum SerializationType : int
{
    SerTypeNetwork = 1,
    SerTypeDisk = 2,
    SerTypeHash = 4,
    SerTypeHeaderOnly = 0x20000,
};

// No compact size above this is accepted on reading.
static constexpr uint64_t MAX_SIZE = 0x02000000;

// Readers allocate at most this many bytes ahead of the data that actually arrived.
static constexpr size_t MAX_READ_AHEAD = 5000000;

// The failure every stream and reader raises. It is the standard I/O failure, with what()
// giving exactly the text it was made with (the library's own adds ": iostream error").
class CStreamFailure : public std::ios_base::failure
{
public:
    explicit CStreamFailure(const std::string& strText)
        : std::ios_base::failure(strText), m_strText(strText)
    {
    }
    const char* what() const noexcept override { return m_strText.c_str(); }

private:
    std::string m_strText;
};

// Fixed-width integers, little-endian whatever the host order.
template <typename Stream, typename T>
inline void WriteLittleEndian(Stream& s, T n)
{
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++)
        b[i] = static_cast<unsigned char>(n >> (8 * i));
    s.write(reinterpret_cast<const char*>(b), sizeof(T));
}
template <typename T, typename Stream>
[[nodiscard]] inline T ReadLittleEndian(Stream& s)
{
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
    unsigned char b[sizeof(T)];
    s.read(reinterpret_cast<char*>(b), sizeof(T));
    T n = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        n = static_cast<T>((static_cast<uint64_t>(n) << 8) | b[i]);
    return n;
}

// Compact size: one byte below 253, else a marker (FD, FE, FF) and 2, 4 or 8 bytes.
[[nodiscard]] inline unsigned int GetSizeOfCompactSize(uint64_t n)
{
    if (n < 253)
        return 1;
    if (n <= 0xFFFF)
        return 3;
    if (n <= 0xFFFFFFFF)
        return 5;
    return 9;
}

template <typename Stream>
void WriteCompactSize(Stream& s, uint64_t n)
{
    if (n < 253) {
        WriteLittleEndian<Stream, uint8_t>(s, static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
        WriteLittleEndian<Stream, uint8_t>(s, 0xFD);
        WriteLittleEndian(s, static_cast<uint16_t>(n));
    } else if (n <= 0xFFFFFFFF) {
        WriteLittleEndian<Stream, uint8_t>(s, 0xFE);
        WriteLittleEndian(s, static_cast<uint32_t>(n));
    } else {
        WriteLittleEndian<Stream, uint8_t>(s, 0xFF);
        WriteLittleEndian(s, n);
    }
}

// Refuses a longer form than the value needs, and any value above MAX_SIZE.
template <typename Stream>
[[nodiscard]] uint64_t ReadCompactSize(Stream& s)
{
    const uint8_t chSize = ReadLittleEndian<uint8_t>(s);
    uint64_t n;
    if (chSize < 253) {
        n = chSize;
    } else if (chSize == 0xFD) {
        n = ReadLittleEndian<uint16_t>(s);
        if (n < 253)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    } else if (chSize == 0xFE) {
        n = ReadLittleEndian<uint32_t>(s);
        if (n < 0x10000)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    } else {
        n = ReadLittleEndian<uint64_t>(s);
        if (n < 0x100000000ULL)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    }
    if (n > MAX_SIZE)
        throw CStreamFailure("ReadCompactSize() : size too large");
    return n;
}

namespace serialize_detail {
template <typename T>
inline constexpr bool IS_BYTE =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>;
}  // namespace serialize_detail

// Every overload is declared before any is defined, so that containers of containers find the
// element overloads however they nest.
template <typename Stream, size_t N>
void Serialize(Stream& s, const unsigned char (&a)[N]);
template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<C, Tr, A>& str);
template <typename Stream, typename T, typename A>
void Serialize(Stream& s, const std::vector<T, A>& v);
template <typename Stream, typename K, typename V>
void Serialize(Stream& s, const std::pair<K, V>& item);
template <typename Stream, typename K, typename V, typename C, typename A>
void Serialize(Stream& s, const std::map<K, V, C, A>& m);
template <typename Stream, typename K, typename C, typename A>
void Serialize(Stream& s, const std::set<K, C, A>& set);
template <typename Stream, typename T>
void Serialize(Stream& s, const T& a);

template <typename Stream, size_t N>
void Unserialize(Stream& s, unsigned char (&a)[N]);
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<C, Tr, A>& str);
template <typename Stream, typename T, typename A>
void Unserialize(Stream& s, std::vector<T, A>& v);
template <typename Stream, typename K, typename V>
void Unserialize(Stream& s, std::pair<K, V>& item);
template <typename Stream, typename K, typename V, typename C, typename A>
void Unserialize(Stream& s, std::map<K, V, C, A>& m);
template <typename Stream, typename K, typename C, typename A>
void Unserialize(Stream& s, std::set<K, C, A>& set);
template <typename Stream, typename T>
void Unserialize(Stream& s, T& a);

// Fixed byte arrays: the bytes alone.
template <typename Stream, size_t N>
void Serialize(Stream& s, const unsigned char (&a)[N])
{
    s.write(reinterpret_cast<const char*>(a), N);
}
template <typename Stream, size_t N>
void Unserialize(Stream& s, unsigned char (&a)[N])
{
    s.read(reinterpret_cast<char*>(a), N);
}

// Byte sequences (strings, byte vectors, scripts): compact-size length, then the bytes. Reading
// grows the container one chunk at a time, so a length that the data does not back costs one
// chunk at most.
template <typename Stream, typename Container>
void UnserializeBytes(Stream& s, Container& v)
{
    v.clear();
    const uint64_t nSize = ReadCompactSize(s);
    size_t nRead = 0;
    while (nRead < nSize) {
        const size_t nChunk =
            static_cast<size_t>(std::min<uint64_t>(nSize - nRead, MAX_READ_AHEAD));
        v.resize(nRead + nChunk);
        s.read(reinterpret_cast<char*>(&v[nRead]), nChunk);
        nRead += nChunk;
    }
}

template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<C, Tr, A>& str)
{
    static_assert(serialize_detail::IS_BYTE<C>, "only strings of bytes are serialized");
    WriteCompactSize(s, str.size());
    if (!str.empty())
        s.write(reinterpret_cast<const char*>(str.data()), str.size());
}
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<C, Tr, A>& str)
{
    static_assert(serialize_detail::IS_BYTE<C>, "only strings of bytes are serialized");
    UnserializeBytes(s, str);
}

// Vectors: compact-size count, then each element; byte vectors as a byte sequence.
template <typename Stream, typename T, typename A>
void Serialize(Stream& s, const std::vector<T, A>& v)
{
    WriteCompactSize(s, v.size());
    if constexpr (serialize_detail::IS_BYTE<T>) {
        if (!v.empty())
            s.write(reinterpret_cast<const char*>(v.data()), v.size());
    } else {
        for (const T& item : v)
            Serialize(s, item);
    }
}

// Reads a count, then the elements in batches of MAX_READ_AHEAD bytes' worth: the vector never
// holds more than one batch of default elements beyond those read.
template <typename Stream, typename T, typename A>
void UnserializeVector(Stream& s, std::vector<T, A>& v)
{
    if constexpr (serialize_detail::IS_BYTE<T>) {
        UnserializeBytes(s, v);
    } else {
        v.clear();
        const uint64_t nSize = ReadCompactSize(s);
        const size_t nBatch = sizeof(T) < MAX_READ_AHEAD ? MAX_READ_AHEAD / sizeof(T) : 1;
        size_t i = 0;
        size_t nMid = 0;
        while (nMid < nSize) {
            nMid = static_cast<size_t>(std::min<uint64_t>(nSize, nMid + nBatch));
            v.resize(nMid);
            for (; i < nMid; i++)
                Unserialize(s, v[i]);
        }
    }
}
template <typename Stream, typename T, typename A>
void Unserialize(Stream& s, std::vector<T, A>& v)
{
    UnserializeVector(s, v);
}

// Pairs: first, then second.
template <typename Stream, typename K, typename V>
void Serialize(Stream& s, const std::pair<K, V>& item)
{
    Serialize(s, item.first);
    Serialize(s, item.second);
}
template <typename Stream, typename K, typename V>
void Unserialize(Stream& s, std::pair<K, V>& item)
{
    Unserialize(s, item.first);
    Unserialize(s, item.second);
}

// Maps: compact-size count, then key and value of each entry in key order (the ban list is
// written this way).
template <typename Stream, typename K, typename V, typename C, typename A>
void SerializeMap(Stream& s, const std::map<K, V, C, A>& m)
{
    WriteCompactSize(s, m.size());
    for (const auto& entry : m) {
        Serialize(s, entry.first);
        Serialize(s, entry.second);
    }
}
// Of two entries with the same key the first read stays.
template <typename Stream, typename K, typename V, typename C, typename A>
void UnserializeMap(Stream& s, std::map<K, V, C, A>& m)
{
    m.clear();
    const uint64_t nSize = ReadCompactSize(s);
    auto hint = m.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        K key;
        V value;
        Unserialize(s, key);
        Unserialize(s, value);
        hint = m.insert(hint, std::make_pair(std::move(key), std::move(value)));
    }
}
template <typename Stream, typename K, typename V, typename C, typename A>
void Serialize(Stream& s, const std::map<K, V, C, A>& m)
{
    SerializeMap(s, m);
}
template <typename Stream, typename K, typename V, typename C, typename A>
void Unserialize(Stream& s, std::map<K, V, C, A>& m)
{
    UnserializeMap(s, m);
}

// Sets: compact-size count, then the elements in the set's order.
template <typename Stream, typename K, typename C, typename A>
void Serialize(Stream& s, const std::set<K, C, A>& set)
{
    WriteCompactSize(s, set.size());
    for (const K& key : set)
        Serialize(s, key);
}
template <typename Stream, typename K, typename C, typename A>
void UnserializeSet(Stream& s, std::set<K, C, A>& set)
{
    set.clear();
    const uint64_t nSize = ReadCompactSize(s);
    auto hint = set.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        K key;
        Unserialize(s, key);
        hint = set.insert(hint, std::move(key));
    }
}
template <typename Stream, typename K, typename C, typename A>
void Unserialize(Stream& s, std::set<K, C, A>& set)
{
    UnserializeSet(s, set);
}

// Integers (little-endian, two's complement), bools (one byte, 1 or 0; any non-zero byte reads
// as true), and record types through their own members.
template <typename Stream, typename T>
void Serialize(Stream& s, const T& a)
{
    if constexpr (std::is_same_v<T, bool>) {
        WriteLittleEndian<Stream, uint8_t>(s, a ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        WriteLittleEndian(s, static_cast<std::make_unsigned_t<T>>(a));
    } else {
        a.Serialize(s);
    }
}
template <typename Stream, typename T>
void Unserialize(Stream& s, T& a)
{
    if constexpr (std::is_same_v<T, bool>) {
        a = ReadLittleEndian<uint8_t>(s) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        a = static_cast<T>(ReadLittleEndian<std::make_unsigned_t<T>>(s));
    } else {
        a.Unserialize(s);
    }
}
