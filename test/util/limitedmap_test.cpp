#include "util/limitedmap.h"
#include "util/boundedfifoset.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

template <typename K, typename V>
std::map<K, V> Contents(const limitedmap<K, V>& m)
{
    return std::map<K, V>(m.begin(), m.end());
}

template <typename T>
std::set<T> Contents(const BoundedFifoSet<T>& s)
{
    return std::set<T>(s.begin(), s.end());
}

}  // namespace

TEST(limitedmap, FullMapDropsTheSmallestValue)
{
    limitedmap<std::string, int> m(3);
    m.insert("a", 5);
    m.insert("b", 1);
    m.insert("c", 7);  // the map reached its capacity: the entry valued 1 goes
    EXPECT_EQ(Contents(m), (std::map<std::string, int>{{"a", 5}, {"c", 7}}));
    m.insert("a", 0);  // an existing key keeps its value and evicts nothing
    EXPECT_EQ(Contents(m), (std::map<std::string, int>{{"a", 5}, {"c", 7}}));
    m.insert("d", 9);
    EXPECT_EQ(Contents(m), (std::map<std::string, int>{{"c", 7}, {"d", 9}}));
    EXPECT_EQ(m.count("c"), 1u);
    EXPECT_EQ(m.find("d")->second, 9);
    EXPECT_TRUE(m.find("a") == m.end());
}

TEST(limitedmap, AmongEqualValuesTheFirstIndexedGoes)
{
    limitedmap<int, int> m(3);
    m.insert(1, 4);
    m.insert(2, 4);
    m.insert(3, 4);
    EXPECT_EQ(Contents(m), (std::map<int, int>{{2, 4}, {3, 4}}));
}

TEST(limitedmap, EraseAndUpdateKeepTheValueIndex)
{
    limitedmap<int, int> m(4);
    m.insert(1, 10);
    m.insert(2, 10);
    m.insert(3, 30);
    m.erase(1);  // only key 1's index entry goes, though key 2 has the same value
    m.erase(99);
    m.update(2, 50);  // key 2 is no longer the smallest
    m.update(4, 40);  // a new key is inserted: 3 entries, below the capacity
    EXPECT_EQ(Contents(m), (std::map<int, int>{{2, 50}, {3, 30}, {4, 40}}));
    m.insert(5, 60);  // full: the smallest value, 30, goes
    EXPECT_EQ(Contents(m), (std::map<int, int>{{2, 50}, {4, 40}, {5, 60}}));
    m.insert(6, 70);
    EXPECT_EQ(Contents(m), (std::map<int, int>{{2, 50}, {5, 60}, {6, 70}}));
}

TEST(limitedmap, ZeroCapacityNeverEvictsAndOneKeepsOne)
{
    limitedmap<int, int> unlimited(0);
    for (int i = 0; i < 1000; ++i) {
        unlimited.insert(i, -i);
    }
    EXPECT_EQ(unlimited.size(), 1000u);

    limitedmap<int, int> single(1);
    single.insert(1, 1);
    single.insert(2, 2);
    single.insert(3, 0);
    EXPECT_EQ(Contents(single), (std::map<int, int>{{3, 0}}));
}

TEST(BoundedFifoSet, ForgetsTheOldestElement)
{
    BoundedFifoSet<std::string> s(2);
    EXPECT_TRUE(s.insert("a").second);
    EXPECT_TRUE(s.insert("b").second);
    const auto again = s.insert("a");  // present: not refreshed
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, "a");
    EXPECT_TRUE(s.insert("c").second);
    EXPECT_EQ(Contents(s), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(s.count("a"), 0u);
}

TEST(BoundedFifoSet, LoweringTheCapacityDropsTheOldestFirst)
{
    BoundedFifoSet<int> s(0);
    for (int i : {5, 3, 9, 1, 7}) {
        s.insert(i);
    }
    EXPECT_EQ(s.size(), 5u);
    s.SetCapacity(2);
    EXPECT_EQ(Contents(s), (std::set<int>{1, 7}));
    s.insert(4);
    EXPECT_EQ(Contents(s), (std::set<int>{7, 4}));
    s.SetCapacity(0);  // no limit from now on, nothing dropped
    s.insert(8);
    s.insert(2);
    EXPECT_EQ(Contents(s), (std::set<int>{2, 4, 7, 8}));
}
