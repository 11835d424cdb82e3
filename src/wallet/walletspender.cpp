// Creating, committing and sending transactions: payments checked for range and dust, coins
// selected, change paid back through a pool key at a random position, every input signed, the
// fee raised until it covers the size; then recorded, marked spent, admitted and relayed.
#include "wallet/wallet.h"

#include "script/sign.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/uisignals.h"
#include "validation/policy.h"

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

bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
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

bool CWallet::BuildTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                               CWalletTx& wtxNew, CReserveKey& reservekey, int64_t& nFeeRet,
                               int32_t& nChangePosRet, std::string& strFailReason,
                               const CCoinSelection* coinControl, OutputFilter nFilter,
                               bool useSwiftlock)
{
    int64_t nValue = 0;
    if (!SumPayments(vecSend, nValue, strFailReason))
        return false;

    wtxNew.fTimeReceivedIsTxTime = 1;
    wtxNew.BindWallet(this);

    LOCK2(cs_main, cs_wallet);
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
        const double dPrioritySum = CoinsPriority(*this, setCoins);
        if (!AddChange(wtxNew, reservekey, nValueIn - nValue - nFeeRet, nValueIn, nValue, nFeeRet,
                       nChangePosRet, coinControl, nFilter, strFailReason))
            return false;
        if (!SignInputs(*this, setCoins, wtxNew, strFailReason))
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

bool CWallet::CreateTransactionSingle(const CScript& scriptPubKey, int64_t nValue,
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

bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                const std::string& strCommand)
{
    WalletValueMap mapNarr;
    FindStealthTransactions(wtxNew, mapNarr);
    for (const auto& item : mapNarr)
        wtxNew.mapValue[item.first] = item.second;

    LOCK2(cs_main, cs_wallet);
    LogFormatted("CommitTransaction:\n%s", wtxNew.ToString());
    {
        // Every record of the send goes through one writing handle: the file is checkpointed
        // once, when it closes, before the transaction is offered to the network.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked)
            pwalletdb = std::make_unique<CWalletDB>(strWalletFile, "r+");
        struct ResetOnExit
        {
            CWalletDB*& pdb;
            ~ResetOnExit() { pdb = nullptr; }
        } reset{pwalletdbSend};
        pwalletdbSend = pwalletdb.get();

        reservekey.Keep();

        if (!AddToWallet(wtxNew, false))
            LogFormatted(
                "CommitTransaction() : the transaction is kept in memory; the next "
                "start's rescan stores it\n");

        for (const CTxIn& txin : wtxNew.vin) {
            auto it = mapWallet.find(txin.prevout.hash);
            if (it == mapWallet.end())
                continue;
            CWalletTx& coin = it->second;
            coin.BindWallet(this);
            coin.MarkSpent(txin.prevout.n);
            if (!coin.SaveToFile()) {
                fTxWriteFailed = true;
                LogFormatted("ERROR: CommitTransaction() : could not store spent coin %s\n",
                             coin.GetHash().ToString());
            }
            NotifyTransactionChanged(this, coin.GetHash(), CT_UPDATED);
        }

        // The pool key the change took is replaced in the same commit.
        try {
            (void)TopUpKeyPool();
        } catch (const std::runtime_error& e) {
            LogFormatted("ERROR: CommitTransaction() : %s\n", e.what());
        }
    }

    mapRequestCount[wtxNew.GetHash()] = 0;

    const bool fAccepted = Chain().AcceptToMemoryPool(wtxNew);
    // Whichever way the pool answered, the recorded transaction's depth is to be asked again.
    if (auto it = mapWallet.find(wtxNew.GetHash()); it != mapWallet.end())
        it->second.InvalidateCaches();
    if (!fAccepted) {
        LogFormatted("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.Rebroadcast(strCommand);
    return true;
}

std::string CWallet::SendMoney(const CScript& scriptPubKey, int64_t nValue,
                               const std::string& sNarr, CWalletTx& wtxNew)
{
    CReserveKey reservekey(this);
    int64_t nFeeRequired = 0;

    if (IsLocked()) {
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
        if (nValue + nFeeRequired > GetBalance())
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

std::string CWallet::SendToDestination(const CTxDestination& address, int64_t nValue,
                                       const std::string& sNarr, CWalletTx& wtxNew)
{
    if (nValue <= 0)
        return TranslateString("Invalid amount");
    if (nValue + nPayTxFee > GetBalance())
        return TranslateString("Insufficient funds");
    CScript scriptPubKey;
    SetPayToDestination(scriptPubKey, address);
    return SendMoney(scriptPubKey, nValue, sNarr, wtxNew);
}
