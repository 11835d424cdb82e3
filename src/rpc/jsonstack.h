// The work stack under RapidJSON's reader, writers and string buffer. The library's own stack
// starts without memory and adds to its null pointer on the first push, which is undefined
// behaviour the sanitizers report; this one holds its initial capacity from construction. Used
// only inside src/rpc/jsontext.cpp; an object belongs to the thread that made it.
#pragma once

#include <rapidjson/internal/stack.h>
#include <rapidjson/rapidjson.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// Selects the stack below; RapidJSON hands a pointer to it around but never calls it.
struct CJsonStackAllocator
{
    static const bool kNeedFree = true;
};

RAPIDJSON_NAMESPACE_BEGIN
namespace internal {

template <>
class Stack<CJsonStackAllocator>
{
public:
    Stack(CJsonStackAllocator*, size_t nCapacity) { Resize(nCapacity == 0 ? 64 : nCapacity); }
    Stack(Stack&& other) noexcept : pBegin(other.pBegin), pTop(other.pTop), pEnd(other.pEnd)
    {
        other.pBegin = other.pTop = other.pEnd = nullptr;
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() { std::free(pBegin); }

    void Clear() { pTop = pBegin; }
    void ShrinkToFit() {}

    template <typename T>
    void Reserve(size_t nCount = 1)
    {
        if (sizeof(T) * nCount > static_cast<size_t>(pEnd - pTop))
            Resize(GetSize() + sizeof(T) * nCount + GetCapacity() / 2);
    }
    template <typename T>
    T* Push(size_t nCount = 1)
    {
        Reserve<T>(nCount);
        return PushUnsafe<T>(nCount);
    }
    template <typename T>
    T* PushUnsafe(size_t nCount = 1)
    {
        T* p = reinterpret_cast<T*>(pTop);
        pTop += sizeof(T) * nCount;
        return p;
    }
    template <typename T>
    T* Pop(size_t nCount)
    {
        pTop -= sizeof(T) * nCount;
        return reinterpret_cast<T*>(pTop);
    }
    template <typename T>
    T* Top()
    {
        return reinterpret_cast<T*>(pTop - sizeof(T));
    }
    template <typename T>
    const T* Top() const
    {
        return reinterpret_cast<const T*>(pTop - sizeof(T));
    }
    template <typename T>
    T* End()
    {
        return reinterpret_cast<T*>(pTop);
    }
    template <typename T>
    T* Bottom()
    {
        return reinterpret_cast<T*>(pBegin);
    }
    template <typename T>
    const T* Bottom() const
    {
        return reinterpret_cast<const T*>(pBegin);
    }

    bool HasAllocator() const { return false; }
    bool Empty() const { return pTop == pBegin; }
    size_t GetSize() const { return static_cast<size_t>(pTop - pBegin); }
    size_t GetCapacity() const { return static_cast<size_t>(pEnd - pBegin); }

private:
    void Resize(size_t nCapacity)
    {
        const size_t nSize = GetSize();
        char* p = static_cast<char*>(std::realloc(pBegin, nCapacity));
        if (p == nullptr)
            throw std::bad_alloc();
        pBegin = p;
        pTop = p + nSize;
        pEnd = p + nCapacity;
    }

    char* pBegin = nullptr;
    char* pTop = nullptr;
    char* pEnd = nullptr;
};

}  // namespace internal
RAPIDJSON_NAMESPACE_END
