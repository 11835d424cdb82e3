// What the mixing pool asks of the wallet: inputs for a session (denominated or still to be
// broken up), the signed collateral transaction and this wallet's part of a denominate round.
// Shuffles and the random early stop draw from the secure generator in the range of the
// runtime's rand(), so positions cannot be predicted from earlier runs.
#include "wallet/walletmixing.h"

#include "script/sign.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/timedata.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

#include <algorithm>

namespace {

// Just under the smallest denomination, 10000100, so a single denominated input of any size meets
// the minimum.
constexpr int64_t DENOMINATE_MIN_VALUE = 10000000LL;
// Holds nine of the largest denomination (900009000000); a tenth would make 1000010000000 and is
// refused.
constexpr int64_t DENOMINATE_MAX_VALUE = 999999000000LL;
constexpr int64_t COLLATERAL_CHARGE = 1000000LL;
constexpr int64_t COLLATERAL_CHANGE_ABOVE = 1100000LL;
constexpr int64_t MIXING_INPUT_MIN_VALUE = 1000000LL;
// SIGHASH_ALL (0x01) with ANYONECANPAY (0x80): the signature covers the outputs but only its own
// input, so inputs can be added without breaking it.
constexpr int SIGHASH_ALL_ANYONECANPAY = 0x81;

// A draw in [0, 32767], the runtime rand()'s range, from the secure generator.
int SecureRandDraw()
{
    return GetRandIntBelow(32768);
}

}  // namespace

// Walks the denominated outputs in random order until every denomination in the mask nDenom has
// turned up and nValueMin is reached; from then on it may stop at random. The two result lists are
// filled in step, so an index means the same output in both. On false they can still hold what was
// gathered.
bool CWallet::SelectDenominatedCoins(int nDenom, int64_t nValueMin, int64_t nValueMax,
                                     std::vector<CTxIn>& vCoinsRet,
                                     std::vector<CSpendableOutput>& vCoinsRet2, int64_t& nValueRet,
                                     int nRoundsMin, int nRoundsMax)
{
    vCoinsRet.clear();
    vCoinsRet2.clear();
    nValueRet = 0;
    // The listed outputs point into the wallet's map: it stays locked while they are read.
    LOCK2(cs_main, cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_DENOMINATED, false);

    // From the end backwards: element k places before the end swaps with one at most k before.
    const size_t nCoins = vCoins.size();
    for (size_t k = 1; k < nCoins; k++)
        std::swap(vCoins[nCoins - 1 - k],
                  vCoins[nCoins - 1 - static_cast<size_t>(SecureRandDraw()) % (k + 1)]);

    const size_t nDenoms = vecVeilmixDenominations.size();
    std::vector<bool> vFound(nDenoms);
    // A denomination outside the mask starts as found, so AllFound waits just for the session's
    // own. With nDenom 5 (bits 0 and 2) the start is {false, true, false, true, true}:
    // 100001000000 and 1000010000 still have to turn up.
    for (size_t k = 0; k < nDenoms; k++)
        vFound[k] = !(nDenom & (1 << k));
    const auto AllFound = [&vFound]() {
        return std::all_of(vFound.begin(), vFound.end(), [](bool f) { return f; });
    };

    for (const CSpendableOutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.i];
        // A coin the wallet can only watch could never be signed into the round.
        if (!out.fSpendable || nValueRet + txout.nValue > nValueMax)
            continue;
        CTxIn txin(out.tx->GetHash(), out.i);
        const int nRounds = GetInputVeilmixRounds(txin);
        // The range is half open: with 0 and 2, outputs of rounds 0 and 1 pass and one of 2 does
        // not.
        if (nRounds < nRoundsMin || nRounds >= nRoundsMax)
            continue;

        bool fAccept = false;
        if (AllFound()) {
            if (nValueRet >= nValueMin) {
                // Below 5 the quotient is 0 and the remainder would divide by zero. The lowered
                // limit counts from the next output on; the current one was tested against the
                // former limit.
                if (nValueMax >= 5)
                    nValueMax -= SecureRandDraw() % (nValueMax / 5);
                const size_t r = static_cast<size_t>(SecureRandDraw()) % vCoins.size();
                // The chance to stop grows with the share already chosen: with 10 of 40 listed, r
                // from 0 to 9 stops, about one time in four. The current output is then left out,
                // as the mask and the minimum are met without it.
                if (r < vCoinsRet.size())
                    return true;
            }
            for (size_t k = 0; k < nDenoms; k++) {
                if ((nDenom & (1 << k)) && txout.nValue == vecVeilmixDenominations[k])
                    fAccept = true;
            }
        } else {
            for (size_t k = 0; k < nDenoms; k++) {
                if ((nDenom & (1 << k)) && txout.nValue == vecVeilmixDenominations[k]) {
                    vFound[k] = true;
                    fAccept = true;
                    break;
                }
            }
        }
        if (!fAccept)
            continue;
        txin.spentScriptPubKey = txout.scriptPubKey;
        nValueRet += txout.nValue;
        vCoinsRet.push_back(txin);
        vCoinsRet2.push_back(out);
    }
    return nValueRet >= nValueMin && AllFound();
}

// Gathers from the lowest Priority() upwards and does not stop at nValueMin: it takes whatever
// still fits under nValueMax. An output that would overshoot is skipped, and a later, smaller one
// can still be added.
bool CWallet::SelectCoinsForMixing(int64_t nValueMin, int64_t nValueMax,
                                   std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet,
                                   int nRoundsMin, int nRoundsMax)
{
    vCoinsRet.clear();
    nValueRet = 0;
    LOCK2(cs_main, cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    // A negative nRoundsMin asks for outputs still to be broken up. Their rounds code is -2, so
    // the caller has to pass -2 or less; -1 would drop them at the rounds test below.
    ListSpendableOutputs(vCoins, true, nullptr,
                         nRoundsMin < 0 ? OUTPUTS_PLAIN : OUTPUTS_DENOMINATED, false);
    std::sort(vCoins.begin(), vCoins.end(),
              [](const CSpendableOutput& a, const CSpendableOutput& b) {
                  return a.Priority() < b.Priority();
              });
    for (const CSpendableOutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.i];
        if (!out.fSpendable || txout.nValue < MIXING_INPUT_MIN_VALUE ||
            IsCollateralValue(txout.nValue) ||
            (fMasternodeMode && txout.nValue == MASTERNODE_COLLATERAL) ||
            nValueRet + txout.nValue > nValueMax)
            continue;
        CTxIn txin(out.tx->GetHash(), out.i);
        const int nRounds = GetInputVeilmixRounds(txin);
        if (nRounds < nRoundsMin || nRounds >= nRoundsMax)
            continue;
        txin.spentScriptPubKey = txout.scriptPubKey;
        nValueRet += txout.nValue;
        vCoinsRet.push_back(txin);
    }
    return nValueRet >= nValueMin;
}

// Takes the first spendable output of a collateral value. It adds to both results without
// resetting them, so the caller passes an empty list and 0. The list is read with OUTPUTS_ALL
// because the plain and denominated filters drop these values.
bool CWallet::SelectCollateralCoin(std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet)
{
    LOCK2(cs_main, cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
    for (const CSpendableOutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.i];
        if (!out.fSpendable || !IsCollateralValue(txout.nValue))
            continue;
        CTxIn txin(out.tx->GetHash(), out.i);
        txin.spentScriptPubKey = txout.scriptPubKey;
        nValueRet += txout.nValue;
        vCoinsRet.push_back(txin);
        return true;
    }
    return false;
}

// Pays one collateral output back to this wallet less COLLATERAL_CHARGE, which no output claims
// and so becomes the fee: 2000000 in gives 1000000 back. The input is looked for before a key is
// reserved, so a wallet without collateral uses up no key.
bool CWallet::BuildCollateralTx(CTransaction& txCollateral, std::string& strReason)
{
    txCollateral.vin.clear();
    txCollateral.vout.clear();
    txCollateral.nTime = static_cast<uint32_t>(GetPeerAdjustedTime());
    CReserveKey reservekey(this);

    std::vector<CTxIn> vCoinsCollateral;
    int64_t nValueIn = 0;
    if (!SelectCollateralCoin(vCoinsCollateral, nValueIn)) {
        strReason =
            "Error: Veilmix requires a collateral transaction and could not locate an "
            "acceptable input!";
        return false;
    }
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey)) {
        strReason = "Error: Veilmix requires a collateral transaction and could not reserve a key";
        return false;
    }
    const CScript scriptChange = BuildScriptForDestination(CTxDestination(vchPubKey.GetKeyId()));
    reservekey.Keep();

    for (const CTxIn& txin : vCoinsCollateral)
        txCollateral.vin.push_back(txin);
    if (nValueIn > COLLATERAL_CHANGE_ABOVE)
        txCollateral.vout.emplace_back(nValueIn - COLLATERAL_CHARGE, scriptChange);

    for (unsigned int i = 0; i < txCollateral.vin.size(); i++) {
        if (!SignTransactionInput(*this, txCollateral.vin[i].spentScriptPubKey, txCollateral, i,
                                  SIGHASH_ALL_ANYONECANPAY)) {
            for (const CTxIn& txin : vCoinsCollateral)
                UnlockOutput(txin.prevout);
            strReason = "CVeilmixPool::Sign - Unable to sign collateral transaction! \n";
            return false;
        }
    }
    return true;
}

// Pairs each input it uses with a new output of the same value, so both sides handed to the pool
// have equal sums. The selected inputs are locked before the outputs are built. Those left over
// are unlocked again; the used ones stay locked on success, which keeps sends off them during the
// round.
std::string CWallet::PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax)
{
    if (IsEncrypted() && IsLocked())
        return TranslateString("Error: Wallet locked, unable to create transaction!");
    CVeilmixPoolView& pool = g_veilmixPoolView.Get();
    const int nState = pool.GetState();
    if (nState != POOL_STATE_ERROR && nState != POOL_STATE_SUCCESS && pool.EntryCount() > 0)
        return TranslateString("Error: You already have pending entries in the Veilmix pool");

    const int nSessionDenom = pool.SessionDenominations();
    std::vector<CTxIn> vCoins;
    std::vector<CSpendableOutput> vCoins2;
    int64_t nValueIn = 0;
    if (nRoundsMin >= 0 &&
        !SelectDenominatedCoins(nSessionDenom, DENOMINATE_MIN_VALUE, DENOMINATE_MAX_VALUE, vCoins,
                                vCoins2, nValueIn, nRoundsMin, nRoundsMax))
        return TranslateString("Error: Can't select current denominated inputs");

    // The values, read now: the listed outputs point into the wallet's map.
    std::vector<int64_t> vValues;
    {
        LOCK(cs_wallet);
        for (const CSpendableOutput& out : vCoins2)
            vValues.push_back(out.tx->vout[out.i].nValue);
    }
    LogFormatted("PrepareVeilmixDenominate - preparing veilmix denominate . Got: %d \n", nValueIn);
    {
        LOCK(cs_wallet);
        for (const CTxIn& txin : vCoins)
            LockOutput(txin.prevout);
    }

    CReserveKey reservekey(this);
    std::vector<CTxIn> vCoinsResult;
    std::vector<CTxOut> vOut;
    int64_t nValueLeft = nValueIn;
    // Five to nine passes, each making at most one output per session denomination.
    int nSteps = 5 + GetRandIntBelow(5);
    do {
        // Example with mask 5 and inputs of one 100001000000 and three 1000010000: the first pass
        // pairs one of each and leaves 2000020000, the second and third pair one 1000010000 each,
        // and the loop ends at 0 after three passes.
        for (size_t k = 0; k < vecVeilmixDenominations.size(); k++) {
            const int64_t nDenomValue = vecVeilmixDenominations[k];
            if (!(nSessionDenom & (1 << k)) || nDenomValue > nValueLeft)
                continue;
            for (size_t c = 0; c < vValues.size(); c++) {
                if (vValues[c] != nDenomValue)
                    continue;
                CPubKey vchPubKey;
                if (!reservekey.GetReservedKey(vchPubKey))
                    break;
                vCoinsResult.push_back(vCoins[c]);
                // Both lists lose the same position, so vValues[c] stays the value of vCoins[c].
                // The break below is needed because c now names another element.
                vCoins.erase(vCoins.begin() + static_cast<std::ptrdiff_t>(c));
                vValues.erase(vValues.begin() + static_cast<std::ptrdiff_t>(c));
                vOut.emplace_back(nDenomValue,
                                  BuildScriptForDestination(CTxDestination(vchPubKey.GetKeyId())));
                reservekey.Keep();
                nValueLeft -= nDenomValue;
                break;
            }
        }
        nSteps--;
    } while (nValueLeft != 0 && nSteps > 0);

    {
        LOCK(cs_wallet);
        for (const CTxIn& txin : vCoins)
            UnlockOutput(txin.prevout);
    }
    // The outputs must cover exactly the session's denominations. One can be absent when no key
    // could be reserved for it; then the used inputs are released too.
    if (pool.DenominationBits(vOut, false) != nSessionDenom) {
        LOCK(cs_wallet);
        for (const CTxIn& txin : vCoinsResult)
            UnlockOutput(txin.prevout);
        return "Error: can't make current denominated outputs";
    }

    // Up to here output k has the value of input k; the shuffle breaks that link by position.
    for (size_t k = 1; k < vOut.size(); k++)
        std::swap(vOut[k], vOut[static_cast<size_t>(SecureRandDraw()) % (k + 1)]);

    pool.SendVeilmixDenominate(vCoinsResult, vOut, nValueIn - nValueLeft);
    return "";
}

// Appends the values without clearing vecAmounts. An input whose transaction or output index is
// unknown adds nothing, so the result can be shorter than vCoins and positions need not match.
bool CWallet::ConvertList(const std::vector<CTxIn>& vCoins, std::vector<int64_t>& vecAmounts) const
{
    LOCK(cs_wallet);
    for (const CTxIn& txin : vCoins) {
        const CWalletTx* pwtx = FindWalletTx(txin.prevout.hash);
        if (!pwtx) {
            LogFormatted("ConvertList -- Couldn't find transaction\n");
            continue;
        }
        if (txin.prevout.n < pwtx->vout.size())
            vecAmounts.push_back(pwtx->vout[txin.prevout.n].nValue);
    }
    return true;
}

int64_t CWallet::GetTotalValue(const std::vector<CTxIn>& vCoins) const
{
    int64_t nTotal = 0;
    LOCK(cs_wallet);
    for (const CTxIn& txin : vCoins) {
        const CWalletTx* pwtx = FindWalletTx(txin.prevout.hash);
        if (!pwtx) {
            LogFormatted("GetTotalValue -- Couldn't find transaction\n");
            continue;
        }
        if (txin.prevout.n < pwtx->vout.size())
            nTotal += pwtx->vout[txin.prevout.n].nValue;
    }
    return nTotal;
}

// Copies under the lock, so the caller can go on reading after it is released; wtx is untouched on
// false.
bool CWallet::CopyWalletTx(const uint256& hash, CWalletTx& wtx) const
{
    LOCK(cs_wallet);
    const CWalletTx* pwtx = FindWalletTx(hash);
    if (!pwtx)
        return false;
    wtx = *pwtx;
    return true;
}
