/*
 * Fills a participant's entry a single time, wrapping plain inputs and outputs in types with extra
 * session fields, and gives the outputs back in plain form.
 */
#include "mixing/veilmixentry.h"

bool CVeilmixEntry::Add(const std::vector<CTxIn>& vinIn, int64_t amountIn,
                        const CTransaction& collateralIn, const std::vector<CTxOut>& voutIn,
                        int64_t nNow)
{
    if (isSet)
        return false;
    for (const CTxIn& txin : vinIn)
        sev.emplace_back(txin);
    for (const CTxOut& txout : voutIn)
        vout.emplace_back(txout);
    amount = amountIn;
    collateral = collateralIn;
    isSet = true;
    addedTime = nNow;
    return true;
}

std::vector<CTxOut> CVeilmixEntry::Outputs() const
{
    // Copies just the CTxOut part of each element, leaving nSpareCount behind.
    return std::vector<CTxOut>(vout.begin(), vout.end());
}
