// Spending from the wallet. Creating, committing and sending transactions: payments checked for
// range and dust, coins selected, change paid back through a pool key at a random position, every
// input signed, the fee raised until it covers the size; then recorded, marked spent, admitted
// and relayed. Selecting the coins: the user's coin control, the denominated sends of mixing, and
// the general algorithm over three confirmation tiers, read from the kept send coins.
#include "wallet/walletspender.h"

#include "script/sign.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/uisignals.h"
#include "validation/policy.h"
#include "wallet/coinselection.h"
#include "wallet/walletmixing.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

// A send of instant-lock form pays at least this.
constexpr int64_t SWIFTLOCK_MIN_FEE = 1000000;
// A transaction of this size or more is never built.
constexpr unsigned int MAX_CREATED_TX_SIZE = 2000000;
// Above this priority a transaction may go without the size fee.
constexpr double FREE_PRIORITY_THRESHOLD = 230400000.0;

// The output is worth less than a third of what its spending would cost to relay.
bool IsDustOutput(const CTxOut& txout)
{
    const int64_t nScriptSize = static_cast<int64_t>(txout.scriptPubKey.size());
    const int64_t nSize = 8 + static_cast<int64_t>(GetSizeOfCompactSize(nScriptSize)) + nScriptSize;
    return (txout.nValue * 1000) / (3 * (nSize + 148)) <= 99999;
}

std::string SelectionFailureText(OutputFilter nFilter, bool useSwiftlock)
{
    std::string str;
    switch (nFilter) {
        case OUTPUTS_ALL:
            str = TranslateString(" Insufficient funds.");
            break;
        case OUTPUTS_NOT_NODE_COLLATERAL:
            str = TranslateString(
                " Unable to locate enough Veilmix non-denominated funds for this transaction.");
            break;
        case OUTPUTS_PLAIN:
            str = TranslateString(
                " Unable to locate enough Veilmix non-denominated funds for this "
                "transaction that are not equal 1000 TZX.");
            break;
        default:
            str = TranslateString(
                " Unable to locate enough Veilmix denominated funds for this transaction.");
            str += TranslateString(
                " Veilmix uses exact denominated amounts to send funds, you "
                "might simply need to anonymize some more coins.");
            break;
    }
    if (useSwiftlock)
        str += TranslateString(
            " Swiftlock requires inputs with at least 10 confirmations, you "
            "might need to wait a few minutes and try again.");
    return str;
}

// The payments' sum, each addition held to the money range, so neither the sum nor the sum plus
// a fee can overflow, whatever the number of recipients.
bool SumPayments(const std::vector<std::pair<CScript, int64_t>>& vecSend, int64_t& nValue,
                 std::string& strFailReason)
{
    nValue = 0;
    for (const auto& s : vecSend) {
        if (nValue < 0) {
            strFailReason = TranslateString("Transaction amounts must be positive");
            return false;
        }
        if (s.second > MAX_MONEY_UNITS || nValue + s.second > MAX_MONEY_UNITS) {
            strFailReason = TranslateString("Transaction amounts out of range");
            return false;
        }
        nValue += s.second;
    }
    if (vecSend.empty() || nValue < 0) {
        strFailReason = TranslateString("Transaction amounts must be positive");
        return false;
    }
    return true;
}

// Outputs: one per payment, in order; zero-value and -1 outputs must be standard data or
// narrations, everything else must not be dust.
bool AddPaymentOutputs(const std::vector<std::pair<CScript, int64_t>>& vecSend, CWalletTx& wtx,
                       std::string& strFailReason)
{
    for (const auto& s : vecSend) {
        const CTxOut txout(s.second, s.first);
        bool fDataOutput = false;
        if ((txout.nValue == 0 && !txout.scriptPubKey.empty()) || txout.nValue == -1) {
            // The narration forms carry two pushes; the wallet writes them itself.
            if (txout.nValue == 0 && IsNarrationMarker(txout.scriptPubKey)) {
                fDataOutput = true;
            } else {
                OutputScriptType whichType;
                ScriptSolutions vSolutions;
                if (!MatchScriptTemplate(txout.scriptPubKey, whichType, vSolutions)) {
                    strFailReason = TranslateString("Invalid scriptPubKey");
                    return false;
                }
                if (whichType == OutputNonStandard) {
                    strFailReason = TranslateString("Unknown transaction type");
                    return false;
                }
                fDataOutput = whichType == OutputNullData;
            }
        }
        if (!fDataOutput && IsDustOutput(txout)) {
            strFailReason = TranslateString("Transaction amount too small");
            return false;
        }
        wtx.vout.push_back(txout);
    }
    return true;
}

// The priority sum of the chosen coins: value times (depth + 1) of those in a block or locked.
double CoinsPriority(const CWallet& wallet, const CoinSet& setCoins)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet)
{
    double dPriority = 0;
    for (const auto& coin : setCoins) {
        const int64_t nCredit = coin.first->vout[coin.second].nValue;
        const int nDepth = wallet.TxStatus(*coin.first).nDepth;
        if (nDepth != 0)
            dPriority += static_cast<double>(nCredit) * (nDepth + 1);
    }
    return dPriority;
}

// Change: a denominated send pays its whole excess as fee; otherwise change above the dust
// limit goes to the coin control's destination or a pool key, at a random position.
bool AddChange(CWalletTx& wtx, CReserveKey& reservekey, int64_t nChange, int64_t nValueIn,
               int64_t nValue, int64_t& nFeeRet, int32_t& nChangePosRet,
               const CCoinSelection* coinControl, OutputFilter nFilter, std::string& strFailReason)
{
    if (nFilter == OUTPUTS_DENOMINATED) {
        nFeeRet = nValueIn - nValue;
        wtx.mapValue["VM"] = "1";
        reservekey.GiveBack();
        return true;
    }
    if (nChange <= 0) {
        reservekey.GiveBack();
        return true;
    }
    CScript scriptChange;
    if (coinControl && !boost::get<CNoDestination>(&coinControl->destChange)) {
        SetPayToDestination(scriptChange, coinControl->destChange);
    } else {
        CPubKey vchPubKey;
        if (!reservekey.GetReservedKey(vchPubKey)) {
            strFailReason = TranslateString(" Keypool ran out, please call keypoolrefill first");
            return false;
        }
        SetPayToDestination(scriptChange, CTxDestination(vchPubKey.GetKeyId()));
    }
    const CTxOut newTxOut(nChange, scriptChange);
    if (IsDustOutput(newTxOut)) {
        nFeeRet += nChange;
        reservekey.GiveBack();
        return true;
    }
    const int nPos = GetRandIntBelow(static_cast<int>(wtx.vout.size()) + 1);
    wtx.vout.insert(wtx.vout.begin() + nPos, newTxOut);
    nChangePosRet = nPos;
    return true;
}

// Signing: one input per chosen coin, in the selection's order, each signed against the output
// it spends.
bool SignInputs(const CWallet& wallet, const CoinSet& setCoins, CWalletTx& wtx,
                std::string& strFailReason)
{
    for (const auto& coin : setCoins)
        wtx.vin.emplace_back(coin.first->GetHash(), coin.second);
    unsigned int nIn = 0;
    for (const auto& coin : setCoins) {
        if (!SignTransactionInputFromPrevTx(wallet, *coin.first, wtx, nIn++, SIGHASH_ALL)) {
            strFailReason = TranslateString(" Signing transaction failed");
            return false;
        }
    }
    return true;
}

// Fee: the larger of the set rate per started kilobyte and the relay minimum for the size and
// priority; false only when the transaction is too large to be built.
bool FeeNeeded(const CWalletTx& wtx, double dPrioritySum, int64_t& nFeeNeeded,
               std::string& strFailReason)
{
    const unsigned int nBytes = wtx.SerializedSize();
    if (nBytes >= MAX_CREATED_TX_SIZE) {
        strFailReason = TranslateString(" Transaction too large");
        return false;
    }
    const double dPriority = PriorityOf(wtx, dPrioritySum, nBytes);
    const int64_t nPayFee = nPayTxFee * (1 + static_cast<int64_t>(nBytes) / 1000);
    const int64_t nMinFee =
        MinimumFeeForSize(wtx, nBytes, dPriority > FREE_PRIORITY_THRESHOLD, FEE_MODE_SEND);
    nFeeNeeded = std::max(nPayFee, nMinFee);
    return true;
}

int64_t WithSwiftlockFloor(int64_t nFee, bool useSwiftlock)
{
    return useSwiftlock && nFee < SWIFTLOCK_MIN_FEE ? SWIFTLOCK_MIN_FEE : nFee;
}

}  // namespace

bool CWalletSpender::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                       CWalletTx& wtxNew, CReserveKey& reservekey, int64_t& nFeeRet,
                                       int32_t& nChangePosRet, std::string& strFailReason,
                                       const CCoinSelection* coinControl, OutputFilter nFilter,
                                       bool useSwiftlock)
{
    nChangePosRet = -1;
    if (BuildTransaction(vecSend, wtxNew, reservekey, nFeeRet, nChangePosRet, strFailReason,
                         coinControl, nFilter, useSwiftlock))
        return true;
    // A caller that shows or reuses the result never sees half a transaction; the fee stays,
    // as it tells SendMoney what the payment would have needed.
    wtxNew.vin.clear();
    wtxNew.vout.clear();
    wtxNew.mapValue.erase("VM");
    wtxNew.vtxPrev.clear();
    nChangePosRet = -1;
    reservekey.GiveBack();
    return false;
}

bool CWalletSpender::BuildTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                      CWalletTx& wtxNew, CReserveKey& reservekey, int64_t& nFeeRet,
                                      int32_t& nChangePosRet, std::string& strFailReason,
                                      const CCoinSelection* coinControl, OutputFilter nFilter,
                                      bool useSwiftlock)
{
    int64_t nValue = 0;
    if (!SumPayments(vecSend, nValue, strFailReason))
        return false;

    wtxNew.fTimeReceivedIsTxTime = 1;
    wtxNew.BindWallet(&wallet);

    LOCK2(cs_main, wallet.cs_wallet);
    nFeeRet = WithSwiftlockFloor(nPayTxFee, useSwiftlock);
    for (;;) {
        wtxNew.vin.clear();
        wtxNew.vout.clear();
        wtxNew.fFromMe = true;
        nChangePosRet = -1;
        if (!AddPaymentOutputs(vecSend, wtxNew, strFailReason))
            return false;

        CoinSet setCoins;
        int64_t nValueIn = 0;
        if (!SelectInputs(nValue + nFeeRet, wtxNew.nTime, setCoins, nValueIn, coinControl, nFilter,
                          useSwiftlock)) {
            strFailReason = SelectionFailureText(nFilter, useSwiftlock);
            return false;
        }
        const double dPrioritySum = CoinsPriority(wallet, setCoins);
        if (!AddChange(wtxNew, reservekey, nValueIn - nValue - nFeeRet, nValueIn, nValue, nFeeRet,
                       nChangePosRet, coinControl, nFilter, strFailReason))
            return false;
        if (!SignInputs(wallet, setCoins, wtxNew, strFailReason))
            return false;

        int64_t nFeeNeeded = 0;
        if (!FeeNeeded(wtxNew, dPrioritySum, nFeeNeeded, strFailReason))
            return false;
        if (nFeeRet < nFeeNeeded) {
            nFeeRet = WithSwiftlockFloor(nFeeNeeded, useSwiftlock);
            continue;
        }

        wtxNew.AddSupportingTransactions();
        wtxNew.fTimeReceivedIsTxTime = 1;
        return true;
    }
}

bool CWalletSpender::CreateTransactionSingle(const CScript& scriptPubKey, int64_t nValue,
                                             const std::string& sNarr, CWalletTx& wtxNew,
                                             CReserveKey& reservekey, int64_t& nFeeRet,
                                             const CCoinSelection* coinControl)
{
    std::vector<std::pair<CScript, int64_t>> vecSend;
    vecSend.emplace_back(scriptPubKey, nValue);
    if (!sNarr.empty()) {
        const std::vector<unsigned char> vNarr(sNarr.begin(), sNarr.end());
        const std::vector<unsigned char> vNarrMarker{'n', 'p'};
        CScript scriptNarration;
        scriptNarration << OP_RETURN << vNarrMarker << OP_RETURN << vNarr;
        vecSend.emplace_back(scriptNarration, 0);
    }
    std::string strFailReason;
    int32_t nChangePos = -1;
    const bool fCreated = CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nChangePos,
                                            strFailReason, coinControl, OUTPUTS_ALL, false);
    if (!strFailReason.empty()) {
        LogFormatted("CreateTransaction(): ERROR: %s\n", strFailReason);
        return false;
    }
    return fCreated;
}

bool CWalletSpender::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                       const std::string& strCommand)
{
    WalletValueMap mapNarr;
    wallet.FindStealthTransactions(wtxNew, mapNarr);
    for (const auto& item : mapNarr)
        wtxNew.mapValue[item.first] = item.second;

    LOCK2(cs_main, wallet.cs_wallet);
    LogFormatted("CommitTransaction:\n%s", wtxNew.ToString());
    {
        // Every record of the send goes through one writing handle: the file is checkpointed
        // once, when it closes, before the transaction is offered to the network.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (wallet.fFileBacked)
            pwalletdb = std::make_unique<CWalletDB>(wallet.strWalletFile, "r+");
        struct ResetOnExit
        {
            CWalletDB*& pdb;
            ~ResetOnExit() { pdb = nullptr; }
        } reset{wallet.pwalletdbSend};
        wallet.pwalletdbSend = pwalletdb.get();

        reservekey.Keep();

        if (!wallet.AddToWallet(wtxNew, false))
            LogFormatted(
                "CommitTransaction() : the transaction is kept in memory; the next "
                "start's rescan stores it\n");

        for (const CTxIn& txin : wtxNew.vin) {
            auto it = wallet.mapWallet.find(txin.prevout.hash);
            if (it == wallet.mapWallet.end())
                continue;
            CWalletTx& coin = it->second;
            coin.BindWallet(&wallet);
            coin.MarkSpent(txin.prevout.n);
            if (!coin.SaveToFile()) {
                wallet.fTxWriteFailed = true;
                LogFormatted("ERROR: CommitTransaction() : could not store spent coin %s\n",
                             coin.GetHash().ToString());
            }
            wallet.NotifyTransactionChanged(&wallet, coin.GetHash(), CT_UPDATED);
        }

        // The pool key the change took is replaced in the same commit.
        try {
            (void)wallet.TopUpKeyPool();
        } catch (const std::runtime_error& e) {
            LogFormatted("ERROR: CommitTransaction() : %s\n", e.what());
        }
    }

    wallet.mapRequestCount[wtxNew.GetHash()] = 0;

    const bool fAccepted = wallet.Chain().AcceptToMemoryPool(wtxNew);
    // Whichever way the pool answered, the recorded transaction's depth is to be asked again.
    if (auto it = wallet.mapWallet.find(wtxNew.GetHash()); it != wallet.mapWallet.end())
        it->second.InvalidateCaches();
    if (!fAccepted) {
        LogFormatted("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.Rebroadcast(strCommand);
    return true;
}

std::string CWalletSpender::SendMoney(const CScript& scriptPubKey, int64_t nValue,
                                      const std::string& sNarr, CWalletTx& wtxNew)
{
    CReserveKey reservekey(&wallet);
    int64_t nFeeRequired = 0;

    if (wallet.IsLocked()) {
        const std::string strError =
            TranslateString("Error: Wallet locked, unable to create transaction!");
        LogFormatted("SendMoney() : %s", strError);
        return strError;
    }
    if (fStakingOnlyUnlock) {
        const std::string strError = TranslateString(
            "Error: Wallet unlocked for staking only, unable to create transaction.");
        LogFormatted("SendMoney() : %s", strError);
        return strError;
    }
    if (!CreateTransactionSingle(scriptPubKey, nValue, sNarr, wtxNew, reservekey, nFeeRequired,
                                 nullptr)) {
        std::string strError;
        if (nValue + nFeeRequired > wallet.GetBalance())
            strError = FormatString(
                TranslateString("Error: This transaction requires a transaction fee of at least "
                                "%s because of its amount, complexity, or use of recently "
                                "received funds!"),
                FormatCoinAmount(nFeeRequired));
        else
            strError = "Failed to Create transaction";
        LogFormatted("SendMoney() : %s\n", strError);
        return strError;
    }
    if (!CommitTransaction(wtxNew, reservekey, "tx"))
        return TranslateString(
            "Error: The transaction was rejected! This might happen if some of the coins in your "
            "wallet were already spent, such as if you used a copy of wallet.dat and coins were "
            "spent in the copy but not marked as spent here.");
    return "";
}

std::string CWalletSpender::SendToDestination(const CTxDestination& address, int64_t nValue,
                                              const std::string& sNarr, CWalletTx& wtxNew)
{
    if (nValue <= 0)
        return TranslateString("Invalid amount");
    if (nValue + nPayTxFee > wallet.GetBalance())
        return TranslateString("Insufficient funds");
    CScript scriptPubKey;
    SetPayToDestination(scriptPubKey, address);
    return SendMoney(scriptPubKey, nValue, sNarr, wtxNew);
}

namespace {

void InsertCoin(CoinSet& setCoins, const CSpendableOutput& out)
{
    setCoins.insert(std::make_pair(out.tx, static_cast<unsigned int>(out.i)));
}

CCoinFacts FactsOf(const CSpendableOutput& out)
{
    CCoinFacts f;
    f.nValue = out.tx->vout[out.i].nValue;
    f.nTime = out.tx->nTime;
    f.nDepth = out.nDepth;
    f.fSpendable = out.fSpendable;
    f.fFromMe = out.fSpendable && out.tx->GetDebit(OWNERSHIP_ALL) > 0;
    f.fDenominated = IsDenominationValue(f.nValue);
    return f;
}

// The unconfirmed change the lowest tier may spend: trusted, in no block, funded by the wallet,
// not generated.
bool IsSpendableChange(const COwnUnspentTx& entry)
{
    return !entry.fGenerated && entry.nDepthNoLocks == 0 && entry.fTrusted;
}

}  // namespace

void CWalletSpender::ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                                           const CCoinSelection* coinControl,
                                           OutputFilter nFilter) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    for (auto& item : wallet.OwnUnspentIndex()) {
        COwnUnspentTx& entry = item.second;
        wallet.ReadListFacts(entry, nGeneration);
        if (IsSpendableChange(entry) && wallet.IsFromMe(entry))
            wallet.AppendOwnOutputs(vCoins, item.first, entry, 0, coinControl, nFilter);
    }
}

void CWalletSpender::AppendCandidates(std::vector<CSpendableOutput>& vCoins,
                                      std::vector<CCoinFacts>& vFacts, const uint256& hash,
                                      COwnUnspentTx& entry, int nDepth,
                                      const CCoinSelection* coinControl, OutputFilter nFilter) const
{
    const size_t nBefore = vCoins.size();
    wallet.AppendOwnOutputs(vCoins, hash, entry, nDepth, coinControl, nFilter);
    for (size_t k = nBefore; k < vCoins.size(); k++) {
        const CSpendableOutput& out = vCoins[k];
        CCoinFacts f;
        if (entry.fManyOutputs) {
            f.nValue = out.tx->vout[out.i].nValue;
        } else {
            for (unsigned int j = 0; j < entry.nOutputs; j++) {
                if (entry.outputs[j].n == static_cast<uint32_t>(out.i))
                    f.nValue = entry.outputs[j].nValue;
            }
        }
        f.nTime = entry.nTime;
        f.nDepth = out.nDepth;
        f.fSpendable = out.fSpendable;
        f.fFromMe = out.fSpendable && wallet.IsFromMe(entry);
        f.fDenominated = IsDenominationValue(f.nValue);
        vFacts.push_back(f);
    }
}

void CWalletSpender::ListSendCandidates(std::vector<CSpendableOutput>& vCoins,
                                        std::vector<CCoinFacts>& vFacts,
                                        const CCoinSelection* coinControl, OutputFilter nFilter,
                                        bool useSwiftlock) const
{
    vCoins.clear();
    vFacts.clear();
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    COwnUnspentIndex& index = wallet.OwnUnspentIndex();
    // Most transactions of the index add one coin to one of the lists: room for that up front
    // instead of a dozen regrowths of lists thousands long.
    vCoins.reserve(index.size());
    vFacts.reserve(index.size());
    std::vector<CSpendableOutput> vChange;
    std::vector<CCoinFacts> vChangeFacts;
    if (!useSwiftlock) {
        vChange.reserve(index.size());
        vChangeFacts.reserve(index.size());
    }
    for (auto& item : index) {
        COwnUnspentTx& entry = item.second;
        wallet.ReadListFacts(entry, nGeneration);
        const int nDepth = entry.nDepthNoLocks;
        // As ListSpendableOutputs lists the confirmed coins: a generated coin is maturing until
        // the memory pool would take its spend.
        if (entry.fFinal && entry.fTrusted && !entry.fMaturing && nDepth > 0 &&
            !(useSwiftlock && nDepth < 10)) {
            AppendCandidates(vCoins, vFacts, item.first, entry, nDepth, coinControl, nFilter);
        } else if (!useSwiftlock && IsSpendableChange(entry) && wallet.IsFromMe(entry)) {
            AppendCandidates(vChange, vChangeFacts, item.first, entry, 0, coinControl, nFilter);
        }
    }
    vCoins.insert(vCoins.end(), vChange.begin(), vChange.end());
    vFacts.insert(vFacts.end(), vChangeFacts.begin(), vChangeFacts.end());
}

bool CWalletSpender::SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                                  int64_t& nValueRet, const CCoinSelection* coinControl,
                                  OutputFilter nFilter, bool useSwiftlock) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    const bool fChosen = coinControl && coinControl->HasSelected();
    if (!fChosen && nFilter != OUTPUTS_DENOMINATED)
        return SelectFromSendCoins(nTargetValue, nSpendTime, setCoinsRet, nValueRet, nFilter,
                                   useSwiftlock);
    std::vector<CSpendableOutput> vCoins;
    std::vector<CCoinFacts> vFacts;
    ListSendCandidates(vCoins, vFacts, coinControl, nFilter, useSwiftlock);

    if (fChosen) {
        for (const CSpendableOutput& out : vCoins) {
            if (!out.fSpendable)
                continue;
            if (nFilter == OUTPUTS_DENOMINATED) {
                const CTxIn vin(out.tx->GetHash(), out.i);
                if (wallet.GetInputVeilmixRounds(vin) < nVeilmixRounds)
                    continue;
            }
            nValueRet += out.tx->vout[out.i].nValue;
            InsertCoin(setCoinsRet, out);
        }
        return nValueRet >= nTargetValue;
    }

    if (nFilter == OUTPUTS_DENOMINATED) {
        // The limit is compared in extended precision, as the mixing pool computes it.
        const long double dLimit = static_cast<long double>(nTargetValue) + 10000000.0L + 100.0L;
        for (int64_t nDenom : vecVeilmixDenominations) {
            for (const CSpendableOutput& out : vCoins) {
                // A watch-only coin cannot be signed for: taking it would fail the send.
                if (!out.fSpendable)
                    continue;
                const int64_t nValue = out.tx->vout[out.i].nValue;
                if (nValue != nDenom || !(static_cast<long double>(nValueRet + nValue) < dLimit))
                    continue;
                const CTxIn vin(out.tx->GetHash(), out.i);
                if (wallet.GetInputVeilmixRounds(vin) < nVeilmixRounds)
                    continue;
                nValueRet += nValue;
                InsertCoin(setCoinsRet, out);
            }
        }
        return nValueRet >= nTargetValue;
    }
    return false;
}

namespace {

static_assert(CSendCoinIndex::TIER_COUNT == CONFIRMATION_TIER_COUNT,
              "the send coins are counted per confirmation tier");

// What a tier's rule looks at: one coin of the target's value alone; or every coin it may take
// below the target plus the margin, then its lowest larger coin.
struct CTierLooks
{
    std::vector<CSpendableOutput> vCoins;
    std::vector<CCoinFacts> vFacts;
};

// Draws of a run of equal coins before those a tier may take are counted out: a run is mostly
// the tier's own, so the first draw hits.
constexpr int MAX_EQUAL_COIN_DRAWS = 16;

}  // namespace

void CWalletSpender::SettleSendTiers(uint64_t nGeneration) const
{
    (void)wallet.OwnUnspentIndex();
    wallet.indexSendCoins.SettleTiers(nGeneration, [&](CSendCoin& coin) {
        // The analysis does not carry the caller's locks into a lambda.
        AssertLockHeld(cs_main);
        AssertLockHeld(wallet.cs_wallet);
        wallet.ReadSendCoinFacts(coin, nGeneration);
    });
}

std::vector<std::pair<int64_t, uint32_t>> CWalletSpender::KeptSendTierValues(bool fSwift,
                                                                             unsigned nTier) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    SettleSendTiers(nGeneration);
    const int nSwift = fSwift ? 1 : 0;
    std::map<int64_t, uint32_t> values;
    for (const auto& item : wallet.indexSendCoins.TierValues(nSwift, nTier))
        values[item.first] += item.second;
    wallet.indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
        AssertLockHeld(cs_main);
        AssertLockHeld(wallet.cs_wallet);
        wallet.ReadSendCoinFacts(coin, nGeneration);
        if (coin.nFirstTier[nSwift] <= nTier)
            values[coin.nValue]++;
    });
    return std::vector<std::pair<int64_t, uint32_t>>(values.begin(), values.end());
}

bool CWalletSpender::SelectFromSendCoins(int64_t nTargetValue, uint32_t nSpendTime,
                                         CoinSet& setCoinsRet, int64_t& nValueRet,
                                         OutputFilter nFilter, bool useSwiftlock) const
{
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    SettleSendTiers(nGeneration);
    const bool fCheckLocked = !wallet.setLockedCoins.empty();
    const int nSwift = useSwiftlock ? 1 : 0;
    // The first tier that may take the coin in this send; CONFIRMATION_TIER_COUNT: none.
    const auto FirstTier = [&](CSendCoin& coin) {
        // The analysis does not carry the caller's locks into a lambda.
        AssertLockHeld(cs_main);
        AssertLockHeld(wallet.cs_wallet);
        wallet.ReadSendCoinFacts(coin, nGeneration);
        const unsigned nFirst = coin.nFirstTier[nSwift];
        if (nFirst == CONFIRMATION_TIER_COUNT || coin.nTime > nSpendTime ||
            !PassesOutputFilter(nFilter, coin.nValue) ||
            (fCheckLocked && wallet.setLockedCoins.count(COutPoint(coin.hash, coin.n))))
            return CONFIRMATION_TIER_COUNT;
        return nFirst;
    };
    const auto Offer = [&](const CSendCoin& coin, CTierLooks& look) {
        CCoinFacts f;
        f.nValue = coin.nValue;
        f.nTime = coin.nTime;
        f.nDepth = coin.nDepth[nSwift];
        f.fSpendable = true;
        f.fFromMe = coin.fFromMe;
        look.vCoins.emplace_back(coin.ptx, static_cast<int>(coin.n), f.nDepth, true);
        look.vFacts.push_back(f);
    };
    const int64_t nLargerFrom = nTargetValue + MIN_CHANGE_MARGIN;
    // The coins the tier may take below the target plus the margin, those of the target's value
    // apart, in key order: the runs of the values its counted coins have there, and of those of
    // the coins not counted, rather than every coin below.
    const auto LookBelow = [&](unsigned t, CTierLooks& look) {
        AssertLockHeld(wallet.cs_wallet);
        std::vector<int64_t> vValues;
        wallet.indexSendCoins.WalkTierValuesFrom(
            nSwift, t, std::numeric_limits<int64_t>::min(), [&](int64_t nValue) {
                if (nValue >= nLargerFrom)
                    return false;
                if (nValue != nTargetValue && PassesOutputFilter(nFilter, nValue))
                    vValues.push_back(nValue);
                return true;
            });
        wallet.indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
            if (coin.nValue < nLargerFrom && coin.nValue != nTargetValue && FirstTier(coin) <= t)
                vValues.push_back(coin.nValue);
        });
        std::sort(vValues.begin(), vValues.end());
        vValues.erase(std::unique(vValues.begin(), vValues.end()), vValues.end());
        for (const int64_t nValue : vValues) {
            wallet.indexSendCoins.WalkFrom(nValue, [&](CSendCoin& coin) {
                if (coin.nValue != nValue)
                    return false;
                if (FirstTier(coin) <= t)
                    Offer(coin, look);
                return true;
            });
        }
    };
    // Of equal coins a tier takes the first it meets in a shuffled order: any of those of the
    // value that it may take, alike. Null when it may take none.
    const auto DrawOneOf = [&](unsigned t, int64_t nValue) -> CSendCoin* {
        AssertLockHeld(wallet.cs_wallet);
        const CSendCoinIndex::CValueRun run = wallet.indexSendCoins.RunOfValue(nValue);
        const auto Takes = [&](CSendCoin& coin) { return coin.ptx && FirstTier(coin) <= t; };
        if (run.size() == 0)
            return nullptr;
        for (int nDraw = 0; nDraw < MAX_EQUAL_COIN_DRAWS; nDraw++) {
            CSendCoin& coin = run[run.size() > 1 ? GetRandBelow(run.size()) : 0];
            if (Takes(coin))
                return &coin;
        }
        uint64_t nCount = 0;
        for (size_t k = 0; k < run.size(); k++)
            nCount += Takes(run[k]) ? 1 : 0;
        if (nCount == 0)
            return nullptr;
        uint64_t nSkip = nCount > 1 ? GetRandBelow(nCount) : 0;
        for (size_t k = 0; k < run.size(); k++) {
            if (Takes(run[k]) && nSkip-- == 0)
                return &run[k];
        }
        return nullptr;
    };
    // The tier's lowest larger coin: the lowest value from the target plus the margin up that it
    // may take, found from the counted values and the coins not counted.
    const auto LowestLarger = [&](unsigned t) -> CSendCoin* {
        AssertLockHeld(wallet.cs_wallet);
        int64_t nFrom = nLargerFrom;
        while (true) {
            int64_t nUncounted = std::numeric_limits<int64_t>::max();
            wallet.indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
                if (coin.nValue >= nFrom && coin.nValue < nUncounted && FirstTier(coin) <= t)
                    nUncounted = coin.nValue;
            });
            CSendCoin* p = nullptr;
            wallet.indexSendCoins.WalkTierValuesFrom(nSwift, t, nFrom, [&](int64_t nValue) {
                if (nValue >= nUncounted)
                    return false;
                if (PassesOutputFilter(nFilter, nValue))
                    p = DrawOneOf(t, nValue);
                return p == nullptr;
            });
            if (p || nUncounted == std::numeric_limits<int64_t>::max())
                return p;
            p = DrawOneOf(t, nUncounted);
            if (p)
                return p;
            nFrom = nUncounted + 1;
        }
    };
    // Whether the tier may take a coin of the target's value at all, before its run is drawn from.
    const auto MayMatch = [&](unsigned t) {
        AssertLockHeld(wallet.cs_wallet);
        if (wallet.indexSendCoins.HasTierValue(nSwift, t, nTargetValue))
            return true;
        bool fUncounted = false;
        wallet.indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
            fUncounted |= coin.nValue == nTargetValue && FirstTier(coin) <= t;
        });
        return fUncounted;
    };
    for (unsigned t = 0; t < CONFIRMATION_TIER_COUNT; t++) {
        CTierLooks look;
        if (CSendCoin* pExact = MayMatch(t) ? DrawOneOf(t, nTargetValue) : nullptr) {
            Offer(*pExact, look);
        } else {
            LookBelow(t, look);
            if (CSendCoin* pLarger = LowestLarger(t))
                Offer(*pLarger, look);
        }
        if (SelectCoinsByFacts(nTargetValue, nSpendTime, CONFIRMATION_TIERS[t][0],
                               CONFIRMATION_TIERS[t][1], look.vCoins, look.vFacts, setCoinsRet,
                               nValueRet))
            return true;
    }
    return false;
}

bool CWalletSpender::SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine,
                                 int nConfTheirs, std::vector<CSpendableOutput> vCoins,
                                 CoinSet& setCoinsRet, int64_t& nValueRet) const
{
    std::vector<CCoinFacts> vFacts;
    vFacts.reserve(vCoins.size());
    for (const CSpendableOutput& out : vCoins)
        vFacts.push_back(FactsOf(out));
    return SelectCoinsByFacts(nTargetValue, nSpendTime, nConfMine, nConfTheirs, vCoins, vFacts,
                              setCoinsRet, nValueRet);
}
