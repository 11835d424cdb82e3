// The template's transaction order: priority, then fee per kilobyte, the switch between them, free
// transactions, and children only after their parents.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mining/templateorder.h"

namespace {

// The letter goes into the first byte of the hash, the byte Letters reads back, so an order of
// hashes can be compared as a string. Within a case each letter must stand for one transaction,
// because sizes are keyed by this hash.
uint256 Id(char c)
{
    uint256 h;
    h.begin()[0] = static_cast<unsigned char>(c);
    return h;
}

// One row of a case. Each character of parents is the id of another row, so "pq" makes both p and
// q required first; nSize stays at 250 unless the row sets it.
struct Tx
{
    char id;
    double dPriority;
    double dFeePerKb;
    std::string parents;
    uint64_t nSize = 250;
};

class FakePlacement : public ITemplatePlacement
{
public:
    std::map<uint256, uint64_t> sizes;
    std::set<uint256> setTooBig;     // refused before the order test
    std::set<uint256> setBadInputs;  // refused at placement
    std::vector<uint256> vOffered;

    // at() throws for an unknown hash, so every candidate needs its size entered before the order
    // is run.
    uint64_t TxSize(const uint256& hash) override { return sizes.at(hash); }
    // The hash is recorded before the answer, so refused transactions count as offered too.
    bool PassesBeforeOrder(const uint256& hash, uint64_t) override
    {
        vOffered.push_back(hash);
        return !setTooBig.count(hash);
    }
    bool Place(const uint256& hash, uint64_t) override { return !setBadInputs.count(hash); }
};

std::string Letters(const std::vector<uint256>& v)
{
    std::string s;
    for (const uint256& h : v)
        s += static_cast<char>(h.begin()[0]);
    return s;
}

struct Case
{
    const char* name;
    std::vector<Tx> txs;
    TemplateOrderSettings settings;
    std::string tooBig;
    std::string badInputs;
    std::string placed;
};

// Runs a case whose rows stand alone: parents, tooBig and badInputs are ignored here, and a case
// that uses them needs the fuller setup of the first test's loop.
std::string PlacedLetters(const Case& c)
{
    std::vector<TemplateCandidate> candidates;
    FakePlacement placement;
    for (const Tx& tx : c.txs) {
        candidates.push_back({Id(tx.id), tx.dPriority, tx.dFeePerKb, {}});
        placement.sizes[Id(tx.id)] = tx.nSize;
    }
    return Letters(OrderTemplateTransactions(candidates, c.settings, 1000, placement));
}

TEST(TemplateOrder, PriorityThenFeeWithChildrenAfterParents)
{
    // The priority part of 50,000 bytes is far more than 1,000 plus a few transactions of 250, so
    // under these settings only a low priority can end the priority order.
    const TemplateOrderSettings wide{50000, 0, 1000};
    // In the minimum-size case the block starts at 1,000: c pays enough and brings it to 1,300, a
    // is free but 1,600 is still under 1,700, and b would reach 4,600 and is left out, giving
    // "ca". In the low-priority case l falls under the floor and is placed although it is free; e
    // and f follow by fee, and g, free as well, is dropped.
    const Case cases[] = {
        // clang-format off
        {"priority order, ties by fee",
         {{'a', 9e7, 10, ""}, {'b', 8e7, 5, ""}, {'c', 1e8, 0, ""}, {'d', 9e7, 20, ""}}, wide, "",
         "", "cdab"},
        {"no priority part: fee order from the start, free ones left out",
         {{'a', 9e7, 1500, ""}, {'b', 8e7, 5000, ""}, {'c', 1e8, 0, ""}, {'d', 7e7, 5000, ""}},
         {0, 0, 1000}, "", "", "bda"},
        {"free ones taken while the block is below the minimum size",
         {{'a', 9e7, 0, "", 300}, {'b', 8e7, 0, "", 3000}, {'c', 1e8, 2000, "", 300}},
         {0, 1700, 1000}, "", "", "ca"},
        {"a low priority switches to fee order and is itself still placed",
         {{'a', 9e7, 10, ""}, {'l', 5e7, 0, ""}, {'e', 1e6, 2000, ""}, {'f', 2e6, 1500, ""},
          {'g', 3e6, 0, ""}}, wide, "", "", "alef"},
        {"a full priority part switches at the first candidate",
         {{'a', 9e7, 10, "", 500}, {'b', 8e7, 3000, ""}, {'c', 7e7, 2000, ""}}, {1200, 0, 1000}, "",
         "", "abc"},
        {"children after all their parents, however high they rank",
         {{'c', 5e8, 9000, "pq"}, {'p', 8e7, 10, ""}, {'q', 7e7, 10, ""}, {'x', 7.5e7, 10, ""},
          {'g', 6e8, 9000, "c"}}, wide, "", "", "pxqcg"},
        {"a dropped parent: its children are never offered",
         {{'c', 5e8, 9000, "p"}, {'p', 8e7, 10, ""}, {'g', 6e8, 9000, "c"}, {'x', 7e7, 10, ""}},
         wide, "p", "", "x"},
        {"a parent refused at placement holds back its child too",
         {{'c', 5e8, 9000, "p"}, {'p', 8e7, 10, ""}, {'x', 7e7, 10, ""}}, wide, "", "p", "x"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TemplateCandidate> candidates;
        FakePlacement placement;
        for (const Tx& tx : c.txs) {
            TemplateCandidate cand{Id(tx.id), tx.dPriority, tx.dFeePerKb, {}};
            for (char p : tx.parents)
                cand.setDependsOn.insert(Id(p));
            candidates.push_back(cand);
            placement.sizes[Id(tx.id)] = tx.nSize;
        }
        for (char ch : c.tooBig)
            placement.setTooBig.insert(Id(ch));
        for (char ch : c.badInputs)
            placement.setBadInputs.insert(Id(ch));
        const auto placed = OrderTemplateTransactions(candidates, c.settings, 1000, placement);
        EXPECT_EQ(Letters(placed), c.placed);
        // Nothing is offered before all of its pool parents were placed.
        for (size_t i = 0; i < placement.vOffered.size(); i++) {
            const uint256& h = placement.vOffered[i];
            for (const TemplateCandidate& cand : candidates) {
                if (cand.hash != h)
                    continue;
                // A refused parent is missing from placed, so offering its child fails here; the
                // relative position of the two is held by the string compared above.
                for (const uint256& parent : cand.setDependsOn) {
                    auto it = std::find(placed.begin(), placed.end(), parent);
                    ASSERT_NE(it, placed.end());
                }
            }
        }
    }
}

// Each limit of the order at its edge and one unit past it, on a block of 1,000 bytes and
// candidates of 250. In priority order "c" pays the most, so "acb" shows that the order changed
// to fees at "a", "abc" that it changed only at "b".
TEST(TemplateOrder, EachLimitAtItsEdgeAndOnePast)
{
    const double dFloor = 57600000.0;
    // A minimum fee of zero means that no candidate is free, so all three are placed and only
    // their order can differ.
    const TemplateOrderSettings byPriority{50000, 0, 0};
    // b at 5e7 is below the floor in both runs. With a on the floor the change comes at b, which
    // is placed before c; with a one unit lower it comes at a, and c overtakes b.
    auto priorityRun = [](double dFirst) {
        return std::vector<Tx>{{'a', dFirst, 10, ""}, {'b', 5e7, 10, ""}, {'c', 4e7, 2000, ""}};
    };
    // All priorities are above the floor, so only size can end the priority order: 1,000 plus 250
    // for a reaches a limit of 1,250 but not one of 1,251.
    const std::vector<Tx> highPriority = {
        {'a', 9e7, 10, ""}, {'b', 8e7, 10, ""}, {'c', 7e7, 2000, ""}};
    const Case cases[] = {
        // clang-format off
        {"a fee rate of exactly the minimum is not free", {{'a', 1e8, 1000, ""}}, {0, 0, 1000}, "",
         "", "a"},
        {"one unit below the minimum is free and left out", {{'a', 1e8, 999, ""}}, {0, 0, 1000}, "",
         "", ""},
        {"a free one that would reach the minimum size is left out", {{'a', 1e8, 0, ""}},
         {0, 1250, 1000}, "", "", ""},
        {"a free one that stays one byte below it is taken", {{'a', 1e8, 0, ""}}, {0, 1251, 1000},
         "", "", "a"},
        {"a priority of exactly the floor keeps the priority order", priorityRun(dFloor),
         byPriority, "", "", "abc"},
        {"one unit below the floor ends it", priorityRun(dFloor - 1), byPriority, "", "", "acb"},
        {"reaching the end of the priority part ends it", highPriority, {1250, 0, 0}, "", "",
         "acb"},
        {"one byte short of that end keeps it", highPriority, {1251, 0, 0}, "", "", "abc"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlacedLetters(c), c.placed);
    }
}

}  // namespace
