// The index of transactions with own unspent outputs, and the index of send coins, against
// std::maps of the same changes: the same entries in the same order after every step, across
// merges and compactions, and the same tier values as a count of the coins' facts.
#include "wallet/ownunspent.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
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
        {"more ids than are kept aside: merges", 20000, 30000, 90},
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

// Coins added, replaced (their facts read again), erased, and new status generations, in a random
// order: after every settling, the walk is the map's, every value's run holds exactly its live
// coins, and each tier's values are those of the coins whose facts are kept and let it take them,
// the coins whose facts are not kept being the ones the settling leaves uncounted.
TEST(SendCoinIndex, FollowsAnOrderedMapThroughChangesAndGenerations)
{
    typedef std::tuple<int64_t, uint256, uint32_t> Key;
    struct Facts
    {
        uint8_t nFirstTier[2];
        bool fKept;
    };
    std::mt19937 rng(7);
    const auto RandomFacts = [&] {
        Facts f;
        f.nFirstTier[0] = static_cast<uint8_t>(rng() % (CSendCoinIndex::TIER_COUNT + 1));
        f.nFirstTier[1] = static_cast<uint8_t>(rng() % (CSendCoinIndex::TIER_COUNT + 1));
        f.fKept = rng() % 10 != 0;
        return f;
    };
    CSendCoinIndex index;
    std::map<Key, Facts> live;
    uint64_t nGeneration = 1;
    const auto Read = [&](CSendCoin& coin) {
        const Facts& f = live.at(Key(coin.nValue, coin.hash, coin.n));
        coin.nFirstTier[0] = f.nFirstTier[0];
        coin.nFirstTier[1] = f.nFirstTier[1];
        coin.nGeneration = f.fKept ? nGeneration : 0;
    };
    const auto CoinOf = [](const Key& key) {
        CSendCoin coin;
        coin.nValue = std::get<0>(key);
        coin.hash = std::get<1>(key);
        coin.n = std::get<2>(key);
        coin.ptx = FakeTx(static_cast<int>(coin.n % 4000));
        return coin;
    };
    const auto AnyLive = [&] {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        return it->first;
    };
    for (int step = 0; step < 6000; step++) {
        const unsigned nOp = rng() % 100;
        if (nOp < 55 || live.empty()) {
            // Few values, so that runs of equal coins are long.
            const Key key(1 + rng() % 40, Id(rng() % 5000), rng() % 3);
            if (live.count(key))
                continue;
            live[key] = RandomFacts();
            index.Insert(CoinOf(key));
        } else if (nOp < 80) {
            const Key key = AnyLive();
            index.Erase(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            live.erase(key);
        } else if (nOp < 97) {
            const Key key = AnyLive();
            CSendCoin* p = index.Find(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            ASSERT_NE(p, nullptr) << "step " << step;
            live[key] = RandomFacts();
            index.Replace(*p, CoinOf(key));
        } else {
            nGeneration++;
            for (auto& item : live)
                item.second = RandomFacts();
        }
        index.SettleTiers(nGeneration, Read);
        ASSERT_EQ(index.size(), live.size()) << "step " << step;
        if (step % 53 != 0)
            continue;
        std::vector<Key> vWalk;
        index.WalkInValueOrder([&](CSendCoin& coin) {
            vWalk.emplace_back(coin.nValue, coin.hash, coin.n);
            return true;
        });
        std::vector<Key> vLive;
        for (const auto& item : live)
            vLive.push_back(item.first);
        ASSERT_EQ(vWalk, vLive) << "step " << step;
        for (int64_t nValue = 0; nValue <= 41; nValue++) {
            const CSendCoinIndex::CValueRun run = index.RunOfValue(nValue);
            std::set<Key> setRun;
            for (size_t k = 0; k < run.size(); k++) {
                if (run[k].ptx) {
                    ASSERT_EQ(run[k].nValue, nValue);
                    setRun.emplace(run[k].nValue, run[k].hash, run[k].n);
                }
            }
            std::set<Key> setExpected;
            for (const auto& item : live) {
                if (std::get<0>(item.first) == nValue)
                    setExpected.insert(item.first);
            }
            ASSERT_EQ(setRun, setExpected) << "step " << step << " value " << nValue;
        }
        std::set<Key> setUnsettled;
        index.WalkUnsettled(
            [&](CSendCoin& coin) { setUnsettled.emplace(coin.nValue, coin.hash, coin.n); });
        std::set<Key> setUnkept;
        for (const auto& item : live) {
            if (!item.second.fKept)
                setUnkept.insert(item.first);
        }
        ASSERT_EQ(setUnsettled, setUnkept) << "step " << step;
        for (int nSwift = 0; nSwift < 2; nSwift++) {
            for (unsigned t = 0; t < CSendCoinIndex::TIER_COUNT; t++) {
                std::map<int64_t, uint32_t> expected;
                for (const auto& item : live) {
                    if (item.second.fKept && item.second.nFirstTier[nSwift] <= t)
                        expected[std::get<0>(item.first)]++;
                }
                ASSERT_EQ(index.TierValues(nSwift, t), (std::vector<std::pair<int64_t, uint32_t>>(
                                                           expected.begin(), expected.end())))
                    << "step " << step << " tier " << t << " swift " << nSwift;
            }
        }
    }
}
