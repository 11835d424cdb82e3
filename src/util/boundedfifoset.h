// A set that forgets its oldest element once it holds its capacity (what a peer is known to
// have: inventory and addresses). No lock of its own: its owner serialises access.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <utility>

template <typename T>
class BoundedFifoSet
{
public:
    using value_type = T;
    using size_type = size_t;
    using const_iterator = typename std::set<T>::const_iterator;

    // nCapacityIn 0: no limit.
    explicit BoundedFifoSet(size_type nCapacityIn = 0) : nCapacity(nCapacityIn) {}

    // An element already present keeps its place in the order: inserting it again does not
    // make it younger.
    std::pair<const_iterator, bool> insert(const T& item)
    {
        std::pair<const_iterator, bool> ret = setItems.insert(item);
        if (!ret.second) {
            return ret;
        }
        if (nCapacity != 0 && queueOrder.size() == nCapacity) {
            setItems.erase(queueOrder.front());
            queueOrder.pop_front();
        }
        queueOrder.push_back(item);
        return ret;
    }

    // A non-zero capacity first drops the oldest elements until no more than that remain.
    void SetCapacity(size_type nCapacityIn)
    {
        if (nCapacityIn != 0) {
            while (queueOrder.size() > nCapacityIn) {
                setItems.erase(queueOrder.front());
                queueOrder.pop_front();
            }
        }
        nCapacity = nCapacityIn;
    }
    size_type GetCapacity() const { return nCapacity; }

    const_iterator begin() const { return setItems.begin(); }
    const_iterator end() const { return setItems.end(); }
    const_iterator find(const T& item) const { return setItems.find(item); }
    size_type count(const T& item) const { return setItems.count(item); }
    size_type size() const { return setItems.size(); }
    bool empty() const { return setItems.empty(); }
    // Forgets every element; the capacity stays.
    void clear()
    {
        setItems.clear();
        queueOrder.clear();
    }

private:
    std::set<T> setItems;
    std::deque<T> queueOrder;
    size_type nCapacity;
};
