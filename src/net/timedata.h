// The peer clock samples: the difference each peer's clock shows from ours, one per address, and
// their median, which sets the offset of the adjusted clock (util/timedata.h), with a one-time
// warning when the local clock looks wrong. csPeerTimeOffset guards the samples, their sources
// and the warning; it is a leaf lock, so any thread may call these.
#pragma once

#include "net/netaddress.h"
#include "util/timedata.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The last nCapacity values in arrival order, and a sorted copy of them. No lock of its own.
template <typename T>
class CRollingMedian
{
public:
    // Starts holding one value, so later values are counted on top of it.
    CRollingMedian(size_t nCapacityIn, T initial) : nCapacity(nCapacityIn) { Add(initial); }

    // When full, the oldest value goes first.
    void Add(T value)
    {
        if (vValues.size() == nCapacity)
            vValues.pop_front();
        vValues.push_back(value);
        vSorted.assign(vValues.begin(), vValues.end());
        std::sort(vSorted.begin(), vSorted.end());
    }

    // The middle of the sorted values; asked for only when the count is odd.
    T Median() const { return vSorted[vSorted.size() / 2]; }
    size_t Size() const { return vValues.size(); }
    const std::vector<T>& Sorted() const { return vSorted; }

private:
    size_t nCapacity;
    std::deque<T> vValues;
    std::vector<T> vSorted;
};

// Takes a peer's clock (the time of its version message) as one sample; each address counts once
// (the port is not part of it). A median out of ±70 minutes makes the offset 0 and, when no peer
// is within 5 minutes of us, warns the user once per process.
void AddPeerTimeSample(const CNetAddr& addr, int64_t nPeerTime);
