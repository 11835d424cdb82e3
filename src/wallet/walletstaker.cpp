// Staking in the wallet: which coins may stake, the stake weight, and the coinstake of a staked
// block (kernel search, the staker's output split for large stakes, small coins combined, the
// reward, the masternode payment, signing). Listing and combining run under cs_main then
// cs_wallet, so no other thread changes the coins or their spent flags meanwhile.
#include "wallet/walletstaker.h"

#include "chain/base58check.h"
#include "chain/kernel.h"
#include "chain/pow.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/time.h"
#include "validation/masternodeservices.h"
#include "validation/txcheck.h"

#include <boost/thread/thread.hpp>

namespace {

// Kernel offsets tried per coin and call, at most.
constexpr int64_t MAX_KERNEL_SEARCH = 60;
// A stake above this is paid in two outputs.
constexpr int64_t STAKE_SPLIT_THRESHOLD = 20000000000LL;
// Combining stops at this staked amount and never takes a coin this large.
constexpr int64_t STAKE_COMBINE_THRESHOLD = 10000000000LL;
constexpr size_t MAX_COMBINED_INPUTS = 100;
// The split is made in whole multiples of this.
constexpr int64_t STAKE_SPLIT_UNIT = 1000000;
constexpr unsigned int MAX_COINSTAKE_SIZE = 2000000;

// What the coinstake spends so far: the previous transactions of its inputs, their value and the
// kernel's script.
struct CCoinStakeDraft
{
    std::vector<const CWalletTx*> vwtxPrev;
    int64_t nCredit = 0;
    CScript scriptPubKeyKernel;
};

// The script the stake pays back to for a pay-to-key or pay-to-key-hash kernel, and the kernel's
// key; false (logged) for another kernel type or a key the store lacks.
bool KernelPayScript(const CKeyStore& keystore, const CScript& scriptKernel, CSecretKey& key,
                     CScript& scriptPubKeyOut)
{
    OutputScriptType whichType;
    ScriptSolutions vSolutions;
    if (!MatchScriptTemplate(scriptKernel, whichType, vSolutions)) {
        LogPrintWithCategory("coinstake", "CreateCoinStake : failed to parse kernel\n");
        return false;
    }
    LogPrintWithCategory("coinstake", "CreateCoinStake : parsed kernel type=%d\n",
                         static_cast<int>(whichType));
    if (whichType != OutputPubKey && whichType != OutputPubKeyHash) {
        LogPrintWithCategory("coinstake", "CreateCoinStake : no support for kernel type=%d\n",
                             static_cast<int>(whichType));
        return false;
    }
    if (whichType == OutputPubKeyHash) {
        if (!keystore.LookupKey(CKeyID(uint160(vSolutions[0])), key)) {
            LogPrintWithCategory("coinstake",
                                 "CreateCoinStake : failed to get key for kernel type=%d\n",
                                 static_cast<int>(whichType));
            return false;
        }
        scriptPubKeyOut << key.GetPubKey() << OP_CHECKSIG;
    } else {
        const CPubKey pubkeyKernel(vSolutions[0]);
        if (!keystore.LookupKey(pubkeyKernel.GetKeyId(), key)) {
            LogPrintWithCategory("coinstake",
                                 "CreateCoinStake : failed to get key for kernel type=%d\n",
                                 static_cast<int>(whichType));
            return false;
        }
        if (key.GetPubKey() != pubkeyKernel) {
            LogPrintWithCategory("coinstake", "CreateCoinStake : invalid key for kernel type=%d\n",
                                 static_cast<int>(whichType));
            return false;
        }
        scriptPubKeyOut = scriptKernel;
    }
    LogPrintWithCategory("coinstake", "CreateCoinStake : added kernel type=%d\n",
                         static_cast<int>(whichType));
    return true;
}

// Searches the coins for a kernel, trying up to nSearchLimit earlier times each, while the tip
// stays; the first found becomes the first input, its value paid back in one output (two above
// the split threshold).
void AddStakeKernel(const CWallet& wallet, const CKeyStore& keystore,
                    const CBlockIndexEntry* pentryPrev, uint32_t nBits, int64_t nSearchLimit,
                    const CoinSet& setCoins, CTransaction& txNew, CSecretKey& key,
                    CCoinStakeDraft& draft) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (const auto& coin : setCoins) {
        bool fKernelFound = false;
        for (int64_t n = 0;
             n < nSearchLimit && !fKernelFound && pentryPrev == wallet.Chain().BestEntry(); n++) {
            boost::this_thread::interruption_point();
            const COutPoint prevoutStake(coin.first->GetHash(), coin.second);
            if (!wallet.Chain().TestStakeKernel(pentryPrev, nBits, txNew.nTime - n, prevoutStake))
                continue;
            fKernelFound = true;
            LogPrintWithCategory("coinstake", "CreateCoinStake : kernel found\n");
            const CScript& scriptKernel = coin.first->vout[coin.second].scriptPubKey;
            CScript scriptPubKeyOut;
            if (!KernelPayScript(keystore, scriptKernel, key, scriptPubKeyOut))
                break;
            txNew.nTime -= static_cast<uint32_t>(n);
            txNew.vin.emplace_back(coin.first->GetHash(), coin.second);
            draft.nCredit += coin.first->vout[coin.second].nValue;
            draft.vwtxPrev.push_back(coin.first);
            draft.scriptPubKeyKernel = scriptKernel;
            txNew.vout.emplace_back(0, scriptPubKeyOut);
            if (draft.nCredit > STAKE_SPLIT_THRESHOLD)
                txNew.vout.emplace_back(0, scriptPubKeyOut);
        }
        if (!txNew.vin.empty())
            break;
    }
}

// Small coins of the same script, old enough, join an unsplit stake up to the combine limits.
void CombineSmallCoins(const CoinSet& setCoins, int64_t nSpendable, CTransaction& txNew,
                       CCoinStakeDraft& draft)
{
    for (const auto& coin : setCoins) {
        if (txNew.vout.size() != 2)
            break;
        const CTxOut& out = coin.first->vout[coin.second];
        if ((out.scriptPubKey != draft.scriptPubKeyKernel &&
             out.scriptPubKey != txNew.vout[1].scriptPubKey) ||
            coin.first->GetHash() == txNew.vin[0].prevout.hash)
            continue;
        if (txNew.vin.size() >= MAX_COMBINED_INPUTS || draft.nCredit >= STAKE_COMBINE_THRESHOLD ||
            draft.nCredit + out.nValue > nSpendable)
            break;
        if (out.nValue >= STAKE_COMBINE_THRESHOLD ||
            StakeWeightTime(coin.first->nTime, txNew.nTime) < nStakeMinimumAge)
            continue;
        txNew.vin.emplace_back(coin.first->GetHash(), coin.second);
        draft.nCredit += out.nValue;
        draft.vwtxPrev.push_back(coin.first);
    }
}

// The masternode's output: the stored winner for the height, else the list's current winner;
// false (reported) when there is neither.
bool AddMasternodePayee(int nHeight, CTransaction& txNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CScript payee;
    CTxIn vinWinner;
    const CMasternodeServices& masternodes = g_masternodeServices.Get();
    if (!masternodes.PayeeForBlock(nHeight, payee, vinWinner)) {
        CPubKey pubkeyWinner;
        if (!masternodes.CurrentWinnerKey(1, 0, 0, pubkeyWinner))
            return ReportError("CreateCoinStake: Failed to detect masternode to pay\n");
        payee = BuildScriptForDestination(CTxDestination(pubkeyWinner.GetKeyId()));
    }
    txNew.vout.resize(txNew.vout.size() + 1);
    txNew.vout.back().scriptPubKey = payee;
    txNew.vout.back().nValue = 0;
    CTxDestination payeeDest;
    if (!ExtractScriptDestination(payee, payeeDest))
        payeeDest = CNoDestination();
    LogFormatted("Masternode payment to %s\n", CBase58Address(payeeDest).ToString());
    return true;
}

// The masternode's share of the reward goes to the last output; the rest of the credit to the
// staker's one output, or split over its two in whole units.
void AssignOutputValues(int nHeight, int64_t nReward, int64_t nCredit, CTransaction& txNew)
{
    const int64_t nPayment = MasternodeShareOf(nHeight, nReward);
    if (txNew.vout.size() == 4) {
        txNew.vout[3].nValue = nPayment;
        const int64_t nRest = nCredit - nPayment;
        txNew.vout[1].nValue = (nRest / (2 * STAKE_SPLIT_UNIT)) * STAKE_SPLIT_UNIT;
        txNew.vout[2].nValue = nRest - txNew.vout[1].nValue;
    } else {
        txNew.vout[2].nValue = nPayment;
        txNew.vout[1].nValue = nCredit - nPayment;
    }
}

}  // namespace

void CWalletStaker::ListStakeableOutputs(std::vector<CSpendableOutput>& vCoins,
                                         uint32_t nSpendTime) const
{
    vCoins.clear();
    LOCK2(cs_main, wallet.cs_wallet);
    const int nMaturity = wallet.Chain().CoinbaseMaturity();
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx& wtx = entry.second;
        const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
        if (nDepth < 1 || nDepth < nMaturity)
            continue;
        if (wtx.nTime + static_cast<uint32_t>(nStakeMinimumAge) > nSpendTime)
            continue;
        // The depth test above is staking's own maturity rule: a block may spend a generated
        // coin one block sooner than the memory pool takes its spend.
        if (wtx.vout.empty())
            continue;
        bool fReserved = false;
        for (const CTxOut& txout : wtx.vout) {
            if (txout.nValue == MASTERNODE_COLLATERAL || IsDenominationValue(txout.nValue) ||
                IsCollateralValue(txout.nValue))
                fReserved = true;
        }
        if (fReserved)
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const KeyOwnership mine = wallet.IsMineOutput(wtx.vout[i]);
            if (wtx.IsSpent(i) || mine == OwnershipNone || wtx.vout[i].nValue < nMinInputValue)
                continue;
            vCoins.emplace_back(&wtx, i, nDepth, mine == OwnershipSpendable);
        }
    }
}

bool CWalletStaker::SelectStakeCoins(int64_t nTargetValue, uint32_t nSpendTime,
                                     CoinSet& setCoinsRet, int64_t& nValueRet) const
{
    std::vector<CSpendableOutput> vCoins;
    ListStakeableOutputs(vCoins, nSpendTime);
    setCoinsRet.clear();
    nValueRet = 0;
    for (const CSpendableOutput& output : vCoins) {
        if (!output.fSpendable)
            continue;
        if (nValueRet >= nTargetValue)
            break;
        const int64_t n = output.tx->vout[output.i].nValue;
        setCoinsRet.insert(std::make_pair(output.tx, static_cast<unsigned int>(output.i)));
        nValueRet += n;
        if (n >= nTargetValue)
            break;
    }
    return true;
}

int64_t CWalletStaker::ComputeStakeWeight() const
{
    const int64_t nBalance = wallet.GetBalance();
    if (nBalance <= nReserveBalance)
        return 0;
    CoinSet setCoins;
    int64_t nValueIn = 0;
    if (!SelectStakeCoins(nBalance - nReserveBalance, static_cast<uint32_t>(GetUnixTime()),
                          setCoins, nValueIn) ||
        setCoins.empty())
        return 0;
    LOCK2(cs_main, wallet.cs_wallet);
    const int nMaturity = wallet.Chain().CoinbaseMaturity();
    int64_t nWeight = 0;
    for (const auto& coin : setCoins) {
        if (wallet.Chain().GetChainDepth(*coin.first, true) >= nMaturity)
            nWeight += coin.first->vout[coin.second].nValue;
    }
    return nWeight;
}

bool CWalletStaker::CreateCoinStake(const CKeyStore& keystore, uint32_t nBits,
                                    int64_t nSearchInterval, int64_t nFees, CTransaction& txNew,
                                    CSecretKey& key)
{
    LOCK2(cs_main, wallet.cs_wallet);
    const CBlockIndexEntry* pentryPrev = wallet.Chain().BestEntry();
    if (!pentryPrev)
        return false;
    const int nHeight = pentryPrev->nHeight + 1;

    txNew.vin.clear();
    txNew.vout.clear();
    txNew.vout.emplace_back(0, CScript());

    const int64_t nBalance = wallet.GetBalance();
    if (nBalance <= nReserveBalance)
        return false;
    const int64_t nSpendable = nBalance - nReserveBalance;

    CoinSet setCoins;
    int64_t nValueIn = 0;
    if (!SelectStakeCoins(nSpendable, txNew.nTime, setCoins, nValueIn) || setCoins.empty())
        return false;

    CCoinStakeDraft draft;
    AddStakeKernel(wallet, keystore, pentryPrev, nBits,
                   std::min(nSearchInterval, MAX_KERNEL_SEARCH), setCoins, txNew, key, draft);
    if (draft.nCredit == 0 || draft.nCredit > nSpendable)
        return false;
    CombineSmallCoins(setCoins, nSpendable, txNew, draft);

    uint64_t nCoinAge = 0;
    if (!wallet.Chain().ComputeCoinAge(txNew, pentryPrev, nCoinAge))
        return ReportError("CreateCoinStake : failed to calculate coin age");
    const int64_t nReward = StakeRewardForHeight(static_cast<int64_t>(nCoinAge), nFees, nHeight);
    if (nReward <= 0)
        return false;
    if (!AddMasternodePayee(nHeight, txNew))
        return false;
    AssignOutputValues(nHeight, nReward, draft.nCredit + nReward, txNew);

    for (unsigned int nIn = 0; nIn < draft.vwtxPrev.size(); nIn++) {
        if (!SignTransactionInputFromPrevTx(wallet, *draft.vwtxPrev[nIn], txNew, nIn, SIGHASH_ALL))
            return ReportError("CreateCoinStake : failed to sign coinstake");
    }

    if (txNew.SerializedSize() >= MAX_COINSTAKE_SIZE)
        return ReportError("CreateCoinStake : exceeded coinstake size limit");
    return true;
}
