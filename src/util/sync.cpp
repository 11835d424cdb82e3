// The lock-order checker: each thread's held locks in a fixed array (nothing to destroy at
// thread or program exit, so a lock taken by a static destructor is still recorded), and the
// pairs seen so far, shared, under the checker's own std::mutex: it cannot be a CMutex, which
// would report to the checker it is part of.
#include "util/sync.h"

#ifdef PELMORA_LOCK_ORDER

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace lockorder {
namespace {

struct Site
{
    const char* pszName;
    const char* pszFile;
    int nLine;
};

struct Held
{
    const void* pMutex;
    Site site;
};

// Far beyond any real nesting; more is reported as the fault it would be.
constexpr int MAX_HELD = 64;
thread_local Held tl_held[MAX_HELD];
thread_local int tl_nHeld = 0;

// The first time a thread took second while holding first: both sites.
struct Order
{
    Site first;
    Site second;
};

struct Orders
{
    std::mutex mutex;
    std::map<std::pair<const void*, const void*>, Order> seen;
    // Per mutex, the pairs it is part of, so a destroyed one can be forgotten.
    std::map<const void*, std::set<std::pair<const void*, const void*>>> byMutex;
};

// Never destroyed: mutexes of other static objects may be forgotten after it would be.
Orders& TheOrders()
{
    static Orders* pOrders = new Orders;
    return *pOrders;
}

[[noreturn]] void Fail(const char* pszWhat)
{
    std::fputs(pszWhat, stderr);
    std::fflush(stderr);
    std::abort();
}

std::string Describe(const Site& site)
{
    return std::string(site.pszName) + " (" + site.pszFile + ":" + std::to_string(site.nLine) + ")";
}

[[noreturn]] void FailReversed(const Site& heldNow, const Site& takenNow, const Order& before)
{
    const std::string strText = "lock order reversed: took " + Describe(takenNow) +
                                " while holding " + Describe(heldNow) + "; earlier " +
                                Describe(before.second) + " was taken while holding " +
                                Describe(before.first) + "\n";
    Fail(strText.c_str());
}

}  // namespace

void Acquired(const void* pMutex, const char* pszName, const char* pszFile, int nLine, bool fTry,
              bool fRecursive)
{
    const Site site{pszName, pszFile, nLine};
    bool fAgain = false;
    for (int i = 0; i < tl_nHeld; ++i)
        fAgain = fAgain || tl_held[i].pMutex == pMutex;
    if (fAgain && !fRecursive && !fTry) {
        Fail(("lock taken again by its holder: " + Describe(site) + "\n").c_str());
    }
    // A recursive re-entry adds no order, nor does a try: it never waits, so it cannot close a
    // cycle of waits (a lock taken after it, while it is held, does add one).
    if (!fAgain && !fTry && tl_nHeld > 0) {
        Orders& orders = TheOrders();
        std::lock_guard<std::mutex> guard(orders.mutex);
        for (int i = 0; i < tl_nHeld; ++i) {
            const Held& held = tl_held[i];
            if (held.pMutex == pMutex)
                continue;
            const auto reverse = orders.seen.find({pMutex, held.pMutex});
            if (reverse != orders.seen.end())
                FailReversed(held.site, site, reverse->second);
            const std::pair<const void*, const void*> key{held.pMutex, pMutex};
            if (orders.seen.emplace(key, Order{held.site, site}).second) {
                orders.byMutex[held.pMutex].insert(key);
                orders.byMutex[pMutex].insert(key);
            }
        }
    }
    if (tl_nHeld == MAX_HELD)
        Fail("lock order: a thread holds more locks than the checker can track\n");
    tl_held[tl_nHeld++] = Held{pMutex, site};
}

void Released(const void* pMutex)
{
    for (int i = tl_nHeld - 1; i >= 0; --i) {
        if (tl_held[i].pMutex != pMutex)
            continue;
        for (int j = i; j + 1 < tl_nHeld; ++j)
            tl_held[j] = tl_held[j + 1];
        --tl_nHeld;
        return;
    }
}

void Forget(const void* pMutex)
{
    Orders& orders = TheOrders();
    std::lock_guard<std::mutex> guard(orders.mutex);
    const auto it = orders.byMutex.find(pMutex);
    if (it == orders.byMutex.end())
        return;
    for (const auto& key : it->second) {
        orders.seen.erase(key);
        const void* pOther = key.first == pMutex ? key.second : key.first;
        const auto itOther = orders.byMutex.find(pOther);
        if (itOther != orders.byMutex.end()) {
            itOther->second.erase(key);
            if (itOther->second.empty())
                orders.byMutex.erase(itOther);
        }
    }
    orders.byMutex.erase(pMutex);
}

void CheckHeld(const void* pMutex, const char* pszName, const char* pszFile, int nLine)
{
    for (int i = 0; i < tl_nHeld; ++i) {
        if (tl_held[i].pMutex == pMutex)
            return;
    }
    Fail(("lock not held: " + Describe(Site{pszName, pszFile, nLine}) + "\n").c_str());
}

}  // namespace lockorder

#endif
