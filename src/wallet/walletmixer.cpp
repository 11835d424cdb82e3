// The wallet's mixer. The rounds an output's value has passed through mixing are counted through
// the wallet's own ancestry and cached; the mixing balances sum the denominated outputs. What the
// pool asks for: inputs for a session (denominated or still to be broken up), the signed
// collateral transaction and this wallet's part of a denominate round. Shuffles and the random
// early stop draw from the secure generator in the range of the runtime's rand(), so positions
// cannot be predicted from earlier runs.
#include "wallet/walletmixer.h"

#include "script/sign.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/timedata.h"
#include "util/uisignals.h"
#include "validation/mixingservices.h"
#include "wallet/walletmixing.h"

#include <algorithm>
#include <functional>

namespace {

// The deepest rounds count stored; 15 is the last level the recursion descends to.
constexpr int MAX_STORED_ROUNDS = 16;

// Bounds, in the smallest coin unit, on the sum of the inputs for one denominate round;
// PrepareVeilmixDenominate passes them to SelectDenominatedCoins.
constexpr int64_t DENOMINATE_MIN_VALUE = 10000000LL;
constexpr int64_t DENOMINATE_MAX_VALUE = 999999000000LL;
// What a collateral transaction leaves as its fee when it has a change output.
constexpr int64_t COLLATERAL_CHARGE = 1000000LL;
// Change is made only for an input above this: 1500000 gives 500000 back, while 1100000 gives
// nothing back.
constexpr int64_t COLLATERAL_CHANGE_ABOVE = 1100000LL;
constexpr int64_t MIXING_INPUT_MIN_VALUE = 1000000LL;
// SIGHASH_ALL (0x01) with ANYONECANPAY (0x80): the signature covers all outputs but only its own
// input, so other inputs can be added without breaking it.
constexpr int SIGHASH_ALL_ANYONECANPAY = 0x81;

// A draw in [0, 32767], the runtime rand()'s range, from the secure generator.
int SecureRandDraw()
{
    return GetRandIntBelow(32768);
}

}  // namespace

// False, not an error, for a transaction the wallet does not hold or an output number past its
// end; the range test must come before the index.
bool CWalletMixer::IsDenominatedInput(const CTxIn& txin) const
{
    LOCK(wallet.cs_wallet);
    const auto it = wallet.mapWallet.find(txin.prevout.hash);
    return it != wallet.mapWallet.end() && txin.prevout.n < it->second.vout.size() &&
           IsDenominationValue(it->second.vout[txin.prevout.n].nValue);
}

// Spent if either source says so. vfSpent may be shorter than the outputs, and an output past its
// end is left to the index.
bool CWalletMixer::IsMixingSpent(const CWalletTx& wtx, const uint256& hashTx, unsigned int n) const
{
    // The spends index holds loaded transactions only; the flags hold what arrived since.
    return (n < wtx.vfSpent.size() && wtx.vfSpent[n]) || wallet.IsOutputSpent(hashTx, n);
}

// The count callers see: the walk starts at depth 0 and its result is cut to the rounds setting,
// so with a setting of 2 a stored 16 is reported as 2. Negative codes pass through. The setting is
// copied once so that the comparison and the returned value cannot differ.
int CWalletMixer::GetInputVeilmixRounds(const CTxIn& txin) const
{
    LOCK(wallet.cs_wallet);
    const int nRounds = GetInputVeilmixRounds(txin, 0);
    const int nLimit = nVeilmixRounds;
    return nRounds > nLimit ? nLimit : nRounds;
}

// Walks back through the wallet's own transactions; nRounds is the depth of the walk, not a
// result. Results are 0 or more for denominated outputs, -2 for other values, -3 for a collateral
// value and -4 for an output number that does not exist. Example: a transaction with change
// creates a denominated output, which counts 0; a transaction with only denominated outputs spends
// it, and its outputs count 1.
int CWalletMixer::GetInputVeilmixRounds(const CTxIn& txin, int nRounds) const
{
    AssertLockHeld(wallet.cs_wallet);
    // Bounds the recursion on long chains of mixing transactions.
    if (nRounds > 15)
        return 15;
    const uint256& hash = txin.prevout.hash;
    const unsigned int n = txin.prevout.n;
    const CWalletTx* pwtx = wallet.FindWalletTx(hash);
    // An unknown transaction ends the walk with the depth less one, which is -1 for a direct call.
    if (!pwtx)
        return nRounds - 1;

    // The cache holds a copy of each visited transaction and keeps the result in its outputs'
    // nMixingRounds. Without it, shared ancestors would be walked again for each path that reaches
    // them.
    auto itCache = wallet.mixRoundsCache.find(hash);
    if (itCache != wallet.mixRoundsCache.end()) {
        if (n < itCache->second.vout.size() &&
            itCache->second.vout[n].nMixingRounds != CTxOut::ROUNDS_UNKNOWN)
            return itCache->second.vout[n].nMixingRounds;
    } else {
        LogPrintWithCategory("veilmix", "GetInputVeilmixRounds INSERTING %s\n",
                             hash.GetHexString());
        CTransaction txCopy = *pwtx;
        // Reset so that a number copied along with the transaction is not taken for a computed
        // result.
        for (CTxOut& txout : txCopy.vout)
            txout.nMixingRounds = CTxOut::ROUNDS_UNKNOWN;
        itCache = wallet.mixRoundsCache.emplace(hash, std::move(txCopy)).first;
    }

    // This result is not cached, as the copy has no output to keep it in.
    if (n >= pwtx->vout.size()) {
        LogPrintWithCategory("veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n",
                             hash.GetHexString(), n, -4);
        return -4;
    }
    const int64_t nValue = pwtx->vout[n].nValue;
    int nResult = 0;
    if (IsCollateralValue(nValue)) {
        nResult = -3;
    } else if (!IsDenominationValue(nValue)) {
        nResult = -2;
    } else {
        // A single output of another value, such as change, means the transaction is not counted
        // as a mixing round, and its denominated outputs then stay at 0.
        bool fAllDenominated = true;
        for (const CTxOut& txout : pwtx->vout) {
            if (!IsDenominationValue(txout.nValue)) {
                fAllDenominated = false;
                break;
            }
        }
        if (fAllDenominated) {
            int nShortest = -1;
            for (const CTxIn& txinPrev : pwtx->vin) {
                // In a shared transaction the other participants' inputs say nothing about this
                // wallet's coins.
                if (wallet.IsMineInput(txinPrev) == OwnershipNone)
                    continue;
                const int n2 = GetInputVeilmixRounds(txinPrev, nRounds + 1);
                // The least mixed input decides: inputs with 3 and 1 rounds give an output of 2.
                // Negative codes are passed over, and if no input is left the result stays 0.
                if (n2 >= 0 && (nShortest < 0 || n2 < nShortest))
                    nShortest = n2;
            }
            if (nShortest >= 0)
                nResult = nShortest >= 15 ? MAX_STORED_ROUNDS : nShortest + 1;
        }
    }
    // The copy may be shorter than the transaction only if the cache entry is a stale copy.
    if (n < itCache->second.vout.size())
        itCache->second.vout[n].nMixingRounds = nResult;
    LogPrintWithCategory("veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n",
                         hash.GetHexString(), n, nResult);
    return nResult;
}

namespace {

// Calls visit(wtx, txin) for each unspent denominated output the wallet can spend, in the
// transactions that count; under cs_main and cs_wallet.
void ForEachDenominatedOutput(const CWallet& wallet,
                              const std::function<bool(const CWalletTx&)>& counts,
                              const std::function<void(const CWalletTx&, const CTxIn&)>& visit)
{
    // cs_main is taken first, in the order used elsewhere, and is needed by callbacks that read a
    // transaction's depth. The callbacks may lock cs_wallet again because it is recursive.
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!counts(wtx))
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxIn txin(entry.first, i);
            if (wallet.IsMixingSpent(wtx, entry.first, i) ||
                wallet.IsMineOutput(wtx.vout[i]) != OwnershipSpendable ||
                !wallet.IsDenominatedInput(txin))
                continue;
            visit(wtx, txin);
        }
    }
}

}  // namespace

int64_t CWalletMixer::GetMixedBalance() const
{
    if (fLiteMode)
        return 0;
    return wallet.GetBalances().nMixed;
}

int64_t CWalletMixer::GetMixableBalance() const
{
    return wallet.GetMixingBalances().nMixable;
}

int64_t CWalletMixer::GetDenominationBalance(bool fUnconfirmed) const
{
    const CMixingBalances m = wallet.GetMixingBalances();
    return fUnconfirmed ? m.nDenominatedUnconfirmed : m.nDenominated;
}

// Weights each output by its progress towards the rounds setting: with a setting of 4, an output
// of 1000 after 2 rounds adds 1000 * 2 / 4 = 500. GetInputVeilmixRounds never returns more than
// the setting, so no output adds more than its value.
int64_t CWalletMixer::GetMixedBalanceByRounds() const
{
    if (fLiteMode)
        return 0;
    // At least 1, since it is the divisor below.
    const int64_t nRoundsSetting = nVeilmixRounds > 0 ? nVeilmixRounds.load() : 1;
    int64_t nTotal = 0;
    // A depth of 0 still counts, so unconfirmed transactions are included; only a negative depth
    // leaves a transaction out.
    ForEachDenominatedOutput(
        wallet,
        [this](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wallet.TxStatus(wtx).nDepth >= 0; },
        [&](const CWalletTx& wtx, const CTxIn& txin) {
            // Multiplying before dividing keeps the fraction: 1000 * 1 / 3 gives 333, where 1 / 3
            // alone would give 0.
            nTotal +=
                wtx.vout[txin.prevout.n].nValue * GetInputVeilmixRounds(txin) / nRoundsSetting;
        });
    return nTotal;
}

// A plain average per output, not weighted by value: outputs with 1 and 4 rounds give 2.5.
// Transactions of whatever depth count, unlike in GetMixedBalanceByRounds, and with no outputs the
// result is 0.
double CWalletMixer::AverageMixingRounds() const
{
    if (fLiteMode)
        return 0.0;
    int64_t nTotal = 0;
    int64_t nCount = 0;
    ForEachDenominatedOutput(
        wallet, [](const CWalletTx&) { return true; },
        [&](const CWalletTx&, const CTxIn& txin) {
            nTotal += GetInputVeilmixRounds(txin);
            nCount++;
        });
    return nCount == 0 ? 0.0 : static_cast<double>(nTotal) / static_cast<double>(nCount);
}

bool CWalletMixer::OwnsCollateralInputs(bool fOnlyConfirmed) const
{
    std::vector<CSpendableOutput> vCoins;
    wallet.ListSpendableOutputs(vCoins, fOnlyConfirmed, nullptr, OUTPUTS_ALL, false);
    for (const CSpendableOutput& out : vCoins) {
        if (IsCollateralValue(out.tx->vout[out.i].nValue))
            return true;
    }
    return false;
}

int CWalletMixer::CountDenominatedOutputs(int64_t nAmount) const
{
    int nCount = 0;
    if (!IsDenominationValue(nAmount))
        return 0;
    // Trust reads the chain: cs_main first, as everywhere.
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!wtx.IsTrustedTx())
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            // Only outputs that are not the wallet's at all are left out here, so watched ones
            // count too; ForEachDenominatedOutput asks for spendable ones.
            if (wtx.vout[i].nValue != nAmount || wtx.IsSpent(i) ||
                wallet.IsMineOutput(wtx.vout[i]) == OwnershipNone ||
                !IsDenominatedInput(CTxIn(entry.first, i)))
                continue;
            nCount++;
        }
    }
    return nCount;
}
// Picks coins in random order for the denominations in nDenom, where bit k stands for
// vecVeilmixDenominations[k]. The two result lists run in parallel, with the same coin at the same
// index. True needs at least nValueMin in total and a coin of each requested denomination; after
// false the lists may hold a partial pick.
bool CWalletMixer::SelectDenominatedCoins(int nDenom, int64_t nValueMin, int64_t nValueMax,
                                          std::vector<CTxIn>& vCoinsRet,
                                          std::vector<CSpendableOutput>& vCoinsRet2,
                                          int64_t& nValueRet, int nRoundsMin, int nRoundsMax)
{
    vCoinsRet.clear();
    vCoinsRet2.clear();
    nValueRet = 0;
    // The listed outputs point into the wallet's map: it stays locked while they are read.
    LOCK2(cs_main, wallet.cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    wallet.ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_DENOMINATED, false);

    // From the end backwards: element k places before the end swaps with one at most k before.
    const size_t nCoins = vCoins.size();
    // With 4 coins, index 2 swaps with 2 or 3, then index 1 with one of 1 to 3, then index 0 with
    // any.
    for (size_t k = 1; k < nCoins; k++)
        std::swap(vCoins[nCoins - 1 - k],
                  vCoins[nCoins - 1 - static_cast<size_t>(SecureRandDraw()) % (k + 1)]);

    const size_t nDenoms = vecVeilmixDenominations.size();
    std::vector<bool> vFound(nDenoms);
    // Denominations that were not asked for start as found, so AllFound waits only for the others:
    // for nDenom 5 and four denominations the start is false, true, false, true.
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
        // The lower bound is inclusive and the upper exclusive: 0 and 2 admit coins with 0 or 1
        // rounds. As the count is cut to the rounds setting, an upper bound equal to the setting
        // keeps out coins that are already done.
        if (nRounds < nRoundsMin || nRounds >= nRoundsMax)
            continue;

        bool fAccept = false;
        if (AllFound()) {
            if (nValueRet >= nValueMin) {
                // Lowers the limit by a random part so that totals vary. Below 5 the divisor
                // nValueMax / 5 would be 0, hence the test. A draw is at most 32767, which also
                // bounds one reduction.
                if (nValueMax >= 5)
                    nValueMax -= SecureRandDraw() % (nValueMax / 5);
                // The chance to stop grows with the number picked: with 3 of 12 coins taken, r is
                // 0 to 11 and 0, 1 or 2 stop, about one time in four. The current coin is then not
                // added.
                const size_t r = static_cast<size_t>(SecureRandDraw()) % vCoins.size();
                if (r < vCoinsRet.size())
                    return true;
            }
            for (size_t k = 0; k < nDenoms; k++) {
                if ((nDenom & (1 << k)) && txout.nValue == vecVeilmixDenominations[k])
                    fAccept = true;
            }
        } else {
            // While a denomination is still missing, a coin of any requested one is taken,
            // including one already found.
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
        // The input carries the script it spends, so that later steps can sign it without looking
        // up the output.
        txin.spentScriptPubKey = txout.scriptPubKey;
        nValueRet += txout.nValue;
        vCoinsRet.push_back(txin);
        vCoinsRet2.push_back(out);
    }
    return nValueRet >= nValueMin && AllFound();
}

// Collects coins up to nValueMax without regard to a session's denominations. The results are
// cleared first, and after false they may hold a sum below nValueMin.
bool CWalletMixer::SelectCoinsForMixing(int64_t nValueMin, int64_t nValueMax,
                                        std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet,
                                        int nRoundsMin, int nRoundsMax)
{
    vCoinsRet.clear();
    nValueRet = 0;
    LOCK2(cs_main, wallet.cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    // A negative nRoundsMin asks for coins still to be broken up. Those get -2 from
    // GetInputVeilmixRounds, so the bound must be -2 or lower to admit them: -2 and 0 admit -2 and
    // -1.
    wallet.ListSpendableOutputs(vCoins, true, nullptr,
                                nRoundsMin < 0 ? OUTPUTS_PLAIN : OUTPUTS_DENOMINATED, false);
    std::sort(vCoins.begin(), vCoins.end(),
              [](const CSpendableOutput& a, const CSpendableOutput& b) {
                  return a.Priority() < b.Priority();
              });
    for (const CSpendableOutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.i];
        // Collateral values are held back to pay for collateral transactions, and on a masternode
        // an output of exactly its collateral must not be spent. Small outputs are left out as
        // well.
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

// Takes the first spendable collateral output. It adds to both results without clearing them, so
// the caller passes an empty list and a zero sum.
bool CWalletMixer::SelectCollateralCoin(std::vector<CTxIn>& vCoinsRet, int64_t& nValueRet)
{
    LOCK2(cs_main, wallet.cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    wallet.ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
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

// Builds and signs a transaction that spends one collateral coin and returns the rest to a key of
// this wallet. On false strReason says why; when no coin or key was found, txCollateral has
// neither inputs nor outputs.
bool CWalletMixer::BuildCollateralTx(CTransaction& txCollateral, std::string& strReason)
{
    txCollateral.vin.clear();
    txCollateral.vout.clear();
    txCollateral.nTime = static_cast<uint32_t>(GetPeerAdjustedTime());
    CReserveKey reservekey(&wallet);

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
    // The difference between input and output is the charge: an input of 2500000 returns 1500000
    // and leaves 1000000.
    if (nValueIn > COLLATERAL_CHANGE_ABOVE)
        txCollateral.vout.emplace_back(nValueIn - COLLATERAL_CHARGE, scriptChange);

    // Signing comes after the outputs are complete, because the signature covers them and a later
    // change would make it invalid. The script to sign for was put into the input by
    // SelectCollateralCoin.
    for (unsigned int i = 0; i < txCollateral.vin.size(); i++) {
        if (!SignTransactionInput(wallet, txCollateral.vin[i].spentScriptPubKey, txCollateral, i,
                                  SIGHASH_ALL_ANYONECANPAY)) {
            for (const CTxIn& txin : vCoinsCollateral)
                wallet.UnlockOutput(txin.prevout);
            strReason = "CVeilmixPool::Sign - Unable to sign collateral transaction! \n";
            return false;
        }
    }
    return true;
}

// Returns an empty string once the inputs and outputs were handed to the pool, otherwise the
// message to show. Each output has the value of one selected input and pays to a newly reserved
// key.
std::string CWalletMixer::PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax)
{
    if (wallet.IsEncrypted() && wallet.IsLocked())
        return TranslateString("Error: Wallet locked, unable to create transaction!");
    CVeilmixPoolView& pool = g_veilmixPoolView.Get();
    const int nState = pool.GetState();
    // Entries left from a session that ended in error or success do not block a new one.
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
        LOCK(wallet.cs_wallet);
        for (const CSpendableOutput& out : vCoins2)
            vValues.push_back(out.tx->vout[out.i].nValue);
    }
    LogFormatted("PrepareVeilmixDenominate - preparing veilmix denominate . Got: %d \n", nValueIn);
    {
        // Locked so that other coin selection leaves them alone while the round is prepared. From
        // here on, each way out must unlock the coins that are not sent.
        LOCK(wallet.cs_wallet);
        for (const CTxIn& txin : vCoins)
            wallet.LockOutput(txin.prevout);
    }

    CReserveKey reservekey(&wallet);
    std::vector<CTxIn> vCoinsResult;
    std::vector<CTxOut> vOut;
    int64_t nValueLeft = nValueIn;
    // Between 5 and 9 passes, each using at most one coin per denomination. With 7 coins of one
    // denomination and 5 passes, 5 are used and 2 are left over, so the number sent varies from
    // round to round.
    int nSteps = 5 + GetRandIntBelow(5);
    do {
        for (size_t k = 0; k < vecVeilmixDenominations.size(); k++) {
            const int64_t nDenomValue = vecVeilmixDenominations[k];
            if (!(nSessionDenom & (1 << k)) || nDenomValue > nValueLeft)
                continue;
            for (size_t c = 0; c < vValues.size(); c++) {
                if (vValues[c] != nDenomValue)
                    continue;
                CPubKey vchPubKey;
                // Without a key the coin stays in the list; this ends only the search for this
                // denomination, and a later pass may try again.
                if (!reservekey.GetReservedKey(vchPubKey))
                    break;
                vCoinsResult.push_back(vCoins[c]);
                // vCoins and vValues share their indexes, so both must lose the same element. What
                // remains in vCoins after the loop was not used.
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
        // The used coins have moved to vCoinsResult and stay locked; only the leftovers are freed.
        LOCK(wallet.cs_wallet);
        for (const CTxIn& txin : vCoins)
            wallet.UnlockOutput(txin.prevout);
    }
    // The outputs must cover exactly the session's denominations. If, for example, keys ran out
    // before one of them got an output, nothing is sent and the used coins are unlocked too.
    if (pool.DenominationBits(vOut, false) != nSessionDenom) {
        LOCK(wallet.cs_wallet);
        for (const CTxIn& txin : vCoinsResult)
            wallet.UnlockOutput(txin.prevout);
        return "Error: can't make current denominated outputs";
    }

    // Inputs and outputs were added in pairs, so without this shuffle output i would belong to
    // input i. Element k swaps with one of 0 to k.
    for (size_t k = 1; k < vOut.size(); k++)
        std::swap(vOut[k], vOut[static_cast<size_t>(SecureRandDraw()) % (k + 1)]);

    // The amount is the sum of the coins really used, not of all that were selected. Their locks
    // are left in place.
    pool.SendVeilmixDenominate(vCoinsResult, vOut, nValueIn - nValueLeft);
    return "";
}

// Appends to vecAmounts without clearing it. Inputs whose transaction or output is not found are
// skipped, so the amounts need not line up with vCoins by index, and the result is true all the
// same.
bool CWalletMixer::ConvertList(const std::vector<CTxIn>& vCoins,
                               std::vector<int64_t>& vecAmounts) const
{
    LOCK(wallet.cs_wallet);
    for (const CTxIn& txin : vCoins) {
        const CWalletTx* pwtx = wallet.FindWalletTx(txin.prevout.hash);
        if (!pwtx) {
            LogFormatted("ConvertList -- Couldn't find transaction\n");
            continue;
        }
        if (txin.prevout.n < pwtx->vout.size())
            vecAmounts.push_back(pwtx->vout[txin.prevout.n].nValue);
    }
    return true;
}

// Sums the values the wallet knows; an input it cannot find adds nothing, so the total may be
// lower than the real one.
int64_t CWalletMixer::GetTotalValue(const std::vector<CTxIn>& vCoins) const
{
    int64_t nTotal = 0;
    LOCK(wallet.cs_wallet);
    for (const CTxIn& txin : vCoins) {
        const CWalletTx* pwtx = wallet.FindWalletTx(txin.prevout.hash);
        if (!pwtx) {
            LogFormatted("GetTotalValue -- Couldn't find transaction\n");
            continue;
        }
        if (txin.prevout.n < pwtx->vout.size())
            nTotal += pwtx->vout[txin.prevout.n].nValue;
    }
    return nTotal;
}

// Gives the caller a copy made under the lock, usable after the lock is released, where a pointer
// into the map would not be. wtx is left untouched when the hash is unknown.
bool CWalletMixer::CopyWalletTx(const uint256& hash, CWalletTx& wtx) const
{
    LOCK(wallet.cs_wallet);
    const CWalletTx* pwtx = wallet.FindWalletTx(hash);
    if (!pwtx)
        return false;
    wtx = *pwtx;
    return true;
}
