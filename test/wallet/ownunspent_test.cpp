// The index of transactions with own unspent outputs against a std::map of the same puts and
// erasures: the same entries in the same order after every step, across compactions.
#include "wallet/ownunspent.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct fake transactions: the index only keeps their addresses.
const CWalletTx* FakeTx(int n)
{
    static const std::vector<char> vBytes(4096);
    return reinterpret_cast<const CWalletTx*>(vBytes.data() + n);
}

uint256 Id(uint32_t n)
{
    uint256 h;
    // Spread over the whole range, so that puts land anywhere in the array.
    h.begin()[31] = static_cast<unsigned char>(n * 37);
    h.begin()[0] = static_cast<unsigned char>(n);
    h.begin()[1] = static_cast<unsigned char>(n >> 8);
    return h;
}

std::vector<std::pair<uint256, uint32_t>> Contents(const COwnUnspentIndex& index)
{
    std::vector<std::pair<uint256, uint32_t>> v;
    for (const auto& item : index)
        v.emplace_back(item.first, item.second.nTime);
    return v;
}

}  // namespace

TEST(OwnUnspentIndex, FollowsAnOrderedMapThroughPutsErasuresAndCompactions)
{
    struct Case
    {
        const char* name;
        uint32_t nIds;
        int nSteps;
        int nPutPercent;
    };
    const Case cases[] = {
        {"few ids, mostly puts", 8, 400, 70},
        {"many ids, mostly erasures: compactions", 3000, 20000, 35},
        {"many ids, even", 1000, 20000, 50},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(c.nIds);
        COwnUnspentIndex index;
        std::map<uint256, uint32_t> reference;
        for (int step = 0; step < c.nSteps; step++) {
            const uint32_t n = rng() % c.nIds;
            if (static_cast<int>(rng() % 100) < c.nPutPercent) {
                COwnUnspentTx entry;
                entry.ptx = FakeTx(static_cast<int>(n % 4000));
                entry.nTime = static_cast<uint32_t>(step);
                index.Put(Id(n), entry);
                reference[Id(n)] = entry.nTime;
            } else {
                index.Erase(Id(n));
                reference.erase(Id(n));
            }
            ASSERT_EQ(index.size(), reference.size()) << c.name << " step " << step;
            if (step % 97 == 0 || step == c.nSteps - 1) {
                const std::vector<std::pair<uint256, uint32_t>> vExpected(reference.begin(),
                                                                          reference.end());
                ASSERT_EQ(Contents(index), vExpected) << c.name << " step " << step;
            }
        }
    }
}

// A rebuild appends in id order; a later put of a known id replaces it in place, and an erased
// id put again comes back.
TEST(OwnUnspentIndex, AppendsThenReplacesAndRevives)
{
    COwnUnspentIndex index;
    for (uint32_t n = 0; n < 5; n++) {
        COwnUnspentTx entry;
        entry.ptx = FakeTx(static_cast<int>(n));
        entry.nTime = n;
        uint256 h;
        h.begin()[31] = static_cast<unsigned char>(n);
        index.Append(h, entry);
    }
    uint256 h2;
    h2.begin()[31] = 2;
    index.Erase(h2);
    EXPECT_EQ(index.size(), 4u);
    COwnUnspentTx entry;
    entry.ptx = FakeTx(9);
    entry.nTime = 42;
    index.Put(h2, entry);
    std::vector<uint32_t> vTimes;
    for (const auto& item : index)
        vTimes.push_back(item.second.nTime);
    EXPECT_EQ(vTimes, (std::vector<uint32_t>{0, 1, 42, 3, 4}));
    index.Clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.begin() != index.end());
}
