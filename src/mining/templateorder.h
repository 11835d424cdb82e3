// The order in which a block template takes pool transactions: a max-heap by priority (ties by
// fee per kilobyte) that switches to fee order (ties by priority) once the priority part of the
// block is full or a low-priority transaction comes up, and that offers a transaction spending
// other pool transactions only after all of them were placed. The placement tests (size, sigops,
// inputs) are the caller's; this unit has no lock and no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "util/uint256.h"

// Below this priority the template leaves priority order.
static constexpr double TEMPLATE_MIN_PRIORITY = 57600000.0;

struct TemplateTxRank
{
    double dPriority;
    double dFeePerKb;
    uint256 hash;
};

class TemplateTxRankCompare
{
public:
    explicit TemplateTxRankCompare(bool fSortByFeeIn) : fSortByFee(fSortByFeeIn) {}
    bool operator()(const TemplateTxRank& a, const TemplateTxRank& b) const
    {
        if (fSortByFee) {
            if (a.dFeePerKb == b.dFeePerKb)
                return a.dPriority < b.dPriority;
            return a.dFeePerKb < b.dFeePerKb;
        }
        if (a.dPriority == b.dPriority)
            return a.dFeePerKb < b.dFeePerKb;
        return a.dPriority < b.dPriority;
    }

private:
    bool fSortByFee;
};

// One pool transaction with its rank and the pool transactions it spends.
struct TemplateCandidate
{
    uint256 hash;
    double dPriority;
    double dFeePerKb;
    std::set<uint256> setDependsOn;
};

// What the caller's tests see of the block being filled.
struct TemplateFill
{
    uint64_t nBlockSize;
    bool fSortByFee;
};

// The caller's verdict on the top candidate, before and after the order test.
class ITemplatePlacement
{
public:
    virtual ~ITemplatePlacement() = default;
    // Serialized size of the candidate.
    virtual uint64_t TxSize(const uint256& hash) = 0;
    // Size, sigop and time tests that come before the order test: false drops the candidate.
    virtual bool PassesBeforeOrder(const uint256& hash, uint64_t nTxSize) = 0;
    // Inputs, sigops with inputs and the placement itself: true when the candidate was placed.
    virtual bool Place(const uint256& hash, uint64_t nTxSize) = 0;
};

struct TemplateOrderSettings
{
    uint64_t nBlockPrioritySize;
    uint64_t nBlockMinSize;
    int64_t nMinTxFee;  // per kilobyte
};

// Runs the heap over the candidates, nBlockSize being the block's size so far (it grows by each
// placed transaction's size). Returns the placed ids in order.
std::vector<uint256> OrderTemplateTransactions(const std::vector<TemplateCandidate>& candidates,
                                               const TemplateOrderSettings& settings,
                                               uint64_t nBlockSize, ITemplatePlacement& placement);
