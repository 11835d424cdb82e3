// A map that, when it fills, drops its entry with the smallest value (the network code's
// requested-inventory times). No lock of its own: its owner serialises access.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

template <typename K, typename V>
class limitedmap
{
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = typename std::map<K, V>::value_type;
    using size_type = size_t;
    using const_iterator = typename std::map<K, V>::const_iterator;

    // nCapacityIn 0: no limit. With a capacity N the map holds at most N - 1 entries after an
    // insertion.
    explicit limitedmap(size_type nCapacityIn = 0) : nCapacity(nCapacityIn) {}

    // An existing key keeps its stored value.
    void insert(const value_type& entry)
    {
        std::pair<Iterator, bool> ret = mapEntries.insert(entry);
        if (!ret.second) {
            return;
        }
        // The new entry is not indexed yet, so it is never the one dropped. Only an empty index
        // stops this, which happens with a capacity of 1 alone.
        while (nCapacity != 0 && mapEntries.size() >= nCapacity && !mapByValue.empty()) {
            const auto itOldest = mapByValue.begin();
            mapEntries.erase(itOldest->second);
            mapByValue.erase(itOldest);
        }
        mapByValue.insert(std::make_pair(ret.first->second, ret.first));
    }
    void insert(const K& key, const V& value) { insert(value_type(key, value)); }

    void erase(const K& key)
    {
        const Iterator it = mapEntries.find(key);
        if (it == mapEntries.end()) {
            return;
        }
        mapByValue.erase(FindIndex(it));
        mapEntries.erase(it);
    }

    // Sets the value of an existing key and moves its index entry; a new key is inserted.
    void update(const K& key, const V& value)
    {
        const Iterator it = mapEntries.find(key);
        if (it == mapEntries.end()) {
            insert(key, value);
            return;
        }
        mapByValue.erase(FindIndex(it));
        it->second = value;
        mapByValue.insert(std::make_pair(value, it));
    }

    const_iterator begin() const { return mapEntries.begin(); }
    const_iterator end() const { return mapEntries.end(); }
    const_iterator find(const K& key) const { return mapEntries.find(key); }
    size_type count(const K& key) const { return mapEntries.count(key); }
    size_type size() const { return mapEntries.size(); }
    bool empty() const { return mapEntries.empty(); }
    size_type GetCapacity() const { return nCapacity; }

private:
    using Iterator = typename std::map<K, V>::iterator;
    using IndexIterator = typename std::multimap<V, Iterator>::iterator;

    // The index entry of it, among those with its value; the invariant says there is one.
    IndexIterator FindIndex(Iterator it)
    {
        auto range = mapByValue.equal_range(it->second);
        for (IndexIterator itIndex = range.first; itIndex != range.second; ++itIndex) {
            if (itIndex->second == it) {
                return itIndex;
            }
        }
        return mapByValue.end();  // unreachable while the invariant holds
    }

    std::map<K, V> mapEntries;
    std::multimap<V, Iterator> mapByValue;
    size_type nCapacity;
};
