/*
 * Fills a template from a heap whose top is offered to the placement tests, then releases the
 * transactions that waited for it. A candidate dropped at any step is gone for the whole run, and
 * what spends it stays in vWaiting and is not offered. The heap and its comparator must change
 * together.
 */
#include "mining/templateorder.h"

#include <algorithm>

std::vector<uint256> OrderTemplateTransactions(const std::vector<TemplateCandidate>& candidates,
                                               const TemplateOrderSettings& settings,
                                               uint64_t nBlockSize, ITemplatePlacement& placement)
{
    // Candidates that wait for pool parents, by the id of each parent.
    std::map<uint256, std::vector<size_t>> mapDependers;
    // Same index as candidates: the parents not yet placed. A parent that is no candidate is never
    // placed, so its spender is never released either.
    std::vector<std::set<uint256>> vWaiting(candidates.size());
    std::vector<TemplateTxRank> heap;
    heap.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); i++) {
        const TemplateCandidate& c = candidates[i];
        if (c.setDependsOn.empty()) {
            heap.push_back({c.dPriority, c.dFeePerKb, c.hash});
            continue;
        }
        vWaiting[i] = c.setDependsOn;
        for (const uint256& parent : c.setDependsOn)
            mapDependers[parent].push_back(i);
    }
    // A priority part of 0 starts in fee order, so the switch below does not happen.
    bool fSortByFee = settings.nBlockPrioritySize == 0;
    TemplateTxRankCompare compare(fSortByFee);
    std::make_heap(heap.begin(), heap.end(), compare);

    std::vector<uint256> vPlaced;
    while (!heap.empty()) {
        const TemplateTxRank top = heap.front();
        std::pop_heap(heap.begin(), heap.end(), compare);
        heap.pop_back();

        const uint64_t nTxSize = placement.TxSize(top.hash);
        if (!placement.PassesBeforeOrder(top.hash, nTxSize))
            continue;
        if (fSortByFee) {
            // Low-fee transactions may still fill the block towards nBlockMinSize: with a minimum
            // of 1000 and 700 used, one of 200 passes and one of 300 is dropped.
            if (top.dFeePerKb < static_cast<double>(settings.nMinTxFee) &&
                nBlockSize + nTxSize >= settings.nBlockMinSize)
                continue;
        } else if (nBlockSize + nTxSize >= settings.nBlockPrioritySize ||
                   top.dPriority < TEMPLATE_MIN_PRIORITY) {
            // The priority part is done: the rest goes by fee, this one included.
            fSortByFee = true;
            // The remaining entries are heaped by priority; popping them with the fee comparator
            // before a rebuild would not yield the highest fee.
            compare = TemplateTxRankCompare(true);
            std::make_heap(heap.begin(), heap.end(), compare);
        }
        if (!placement.Place(top.hash, nTxSize))
            continue;
        vPlaced.push_back(top.hash);
        nBlockSize += nTxSize;

        auto it = mapDependers.find(top.hash);
        if (it == mapDependers.end())
            continue;
        for (size_t i : it->second) {
            if (vWaiting[i].empty())
                continue;
            vWaiting[i].erase(top.hash);
            if (vWaiting[i].empty()) {
                const TemplateCandidate& c = candidates[i];
                heap.push_back({c.dPriority, c.dFeePerKb, c.hash});
                std::push_heap(heap.begin(), heap.end(), compare);
            }
        }
    }
    return vPlaced;
}
