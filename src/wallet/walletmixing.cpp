// What the wallet knows of mixing: the denominations, the collateral values, the rounds setting,
// and the default view of the pool, which sits above the wallet. Plain values and functions;
// the settings are written by start-up before the threads that read them exist.
#include "wallet/walletmixing.h"

#include "util/random.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <iterator>

std::vector<int64_t> vecVeilmixDenominations = {100001000000LL, 10000100000LL, 1000010000LL,
                                                100001000LL, 10000100LL};
std::atomic<int> nVeilmixRounds{2};
std::atomic<int> nAnonymizePelmoraAmount{1000};

namespace {

constexpr int64_t COLLATERALS[] = {2000000LL, 3000000LL, 4000000LL};

CVeilmixPoolView defaultPoolView;

}  // namespace

CInstalledService<CVeilmixPoolView> g_veilmixPoolView{defaultPoolView};

bool IsDenominationValue(int64_t nValue)
{
    return std::find(vecVeilmixDenominations.begin(), vecVeilmixDenominations.end(), nValue) !=
           vecVeilmixDenominations.end();
}

bool IsCollateralValue(int64_t nValue)
{
    return std::find(std::begin(COLLATERALS), std::end(COLLATERALS), nValue) !=
           std::end(COLLATERALS);
}

bool FindDenominations(const std::vector<CTxOut>& vout, std::vector<bool>& vFoundRet)
{
    vFoundRet.assign(vecVeilmixDenominations.size(), false);
    for (const CTxOut& txout : vout) {
        bool fDenom = false;
        for (size_t k = 0; k < vecVeilmixDenominations.size(); k++) {
            if (txout.nValue == vecVeilmixDenominations[k]) {
                vFoundRet[k] = true;
                fDenom = true;
            }
        }
        if (!fDenom)
            return false;
    }
    return true;
}

int CVeilmixPoolView::DenominationBits(const std::vector<CTxOut>& vout,
                                       bool fSingleRandomDenom) const
{
    std::vector<bool> vFound;
    if (!FindDenominations(vout, vFound))
        return 0;
    std::vector<int> vBits;
    for (size_t k = 0; k < vFound.size(); k++) {
        if (vFound[k])
            vBits.push_back(1 << k);
    }
    if (fSingleRandomDenom && !vBits.empty())
        return vBits[GetRandIntBelow(static_cast<int>(vBits.size()))];
    int nMask = 0;
    for (int nBit : vBits)
        nMask |= nBit;
    return nMask;
}

void CVeilmixPoolView::SendVeilmixDenominate(const std::vector<CTxIn>&, const std::vector<CTxOut>&,
                                             int64_t)
{
}
