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
    // The value's 8 bytes, the script's length prefix and the script; the next line adds 148 for
    // the input that would spend the output.
    const int64_t nSize = 8 + static_cast<int64_t>(GetSizeOfCompactSize(nScriptSize)) + nScriptSize;
    // A 25-byte script gives 8 + 1 + 25 = 34 and a divisor of 3 * 182 = 546: a value of 54,600
    // yields 100,000 and passes, 54,599 yields 99,998 and is dust. Zero and negative values count
    // as dust too, so callers must exempt data outputs.
    return (txout.nValue * 1000) / (3 * (nSize + 148)) <= 99999;
}

// Words the shortage by the coins the filter allowed, since the wallet may hold enough in other
// coins. The default case serves the denominated filter.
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

}  // namespace

// Works in passes: each selects coins for the payments plus the current fee, adds change and
// signs; if the signed size needs a higher fee, the pass is discarded and redone with it. On
// failure strFailReason is set, and nFeeRet keeps the fee reached once the passes have begun. The
// wallet records nothing here; that is left to CommitTransaction.
bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend,
                                CWalletTx& wtxNew, CReserveKey& reservekey, int64_t& nFeeRet,
                                int32_t& nChangePosRet, std::string& strFailReason,
                                const CCoinSelection* coinControl, OutputFilter nFilter,
                                bool useSwiftlock)
{
    nChangePosRet = -1;
    // Each addition is also held to the money range, so neither the sum nor the sum plus a fee
    // can overflow, whatever the number of recipients.
    int64_t nValue = 0;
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
    // The loop tests the sum only before adding the next amount, so a sum made negative by the
    // last one is caught here. A total of zero passes; the outputs are judged one by one below.
    if (vecSend.empty() || nValue < 0) {
        strFailReason = TranslateString("Transaction amounts must be positive");
        return false;
    }

    wtxNew.fTimeReceivedIsTxTime = 1;
    wtxNew.BindWallet(this);

    // Same lock order as in CommitTransaction. Both stay held until the return, so the chain and
    // the wallet's coins cannot change between selection and signing.
    LOCK2(cs_main, cs_wallet);
    nFeeRet = nPayTxFee;
    if (useSwiftlock && nFeeRet < SWIFTLOCK_MIN_FEE)
        nFeeRet = SWIFTLOCK_MIN_FEE;

    for (;;) {
        wtxNew.vin.clear();
        wtxNew.vout.clear();
        wtxNew.fFromMe = true;
        // An earlier pass may have placed change; -1 means that there is no change output.
        nChangePosRet = -1;

        const int64_t nTotalValue = nValue + nFeeRet;
        double dPriority = 0;

        for (const auto& s : vecSend) {
            const CTxOut txout(s.second, s.first);
            bool fDataOutput = false;
            // Only outputs of value 0 with a script, or of value -1, can be excused from the dust
            // test, and only as a narration or a null-data script. A zero payment to an ordinary
            // address matches a template but is still refused as dust.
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
            wtxNew.vout.push_back(txout);
        }

        CoinSet setCoins;
        int64_t nValueIn = 0;
        if (!SelectInputs(nTotalValue, wtxNew.nTime, setCoins, nValueIn, coinControl, nFilter,
                          useSwiftlock)) {
            strFailReason = SelectionFailureText(nFilter, useSwiftlock);
            return false;
        }

        for (const auto& coin : setCoins) {
            const int64_t nCredit = coin.first->vout[coin.second].nValue;
            const int nDepth = Chain().GetChainDepth(*coin.first, true);
            // An older coin weighs more: 1,000,000 at depth 5 adds 6,000,000, while a coin at
            // depth 0 adds nothing.
            if (nDepth != 0)
                dPriority += static_cast<double>(nCredit) * (nDepth + 1);
        }

        int64_t nChange = nValueIn - nValue - nFeeRet;
        if (nFilter == OUTPUTS_DENOMINATED) {
            // A denominated send has no change output, so the whole excess becomes the fee: inputs
            // of 1,000,000 for a payment of 700,000 leave a fee of 300,000.
            nFeeRet = nValueIn - nValue;
            wtxNew.mapValue["VM"] = "1";
            reservekey.GiveBack();
        } else if (nChange > 0) {
            CScript scriptChange;
            if (coinControl && !boost::get<CNoDestination>(&coinControl->destChange)) {
                SetPayToDestination(scriptChange, coinControl->destChange);
            } else {
                CPubKey vchPubKey;
                if (!reservekey.GetReservedKey(vchPubKey)) {
                    strFailReason =
                        TranslateString(" Keypool ran out, please call keypoolrefill first");
                    return false;
                }
                SetPayToDestination(scriptChange, CTxDestination(vchPubKey.GetKeyId()));
            }
            const CTxOut newTxOut(nChange, scriptChange);
            if (IsDustOutput(newTxOut)) {
                // Change too small to be worth an output goes to the fee: with a 25-byte script,
                // change of 50,000 turns a fee of 100,000 into 150,000.
                nFeeRet += nChange;
                reservekey.GiveBack();
            } else {
                // The bound is one more than the payments, so change can also go last: two
                // payments give positions 0, 1 or 2. This hides which output is change, and
                // payments from nPos on move up by one, so callers must use nChangePosRet rather
                // than assume the order of vecSend.
                const int nPos = GetRandIntBelow(static_cast<int>(wtxNew.vout.size()) + 1);
                wtxNew.vout.insert(wtxNew.vout.begin() + nPos, newTxOut);
                nChangePosRet = nPos;
            }
        } else {
            // An earlier pass with a lower fee may have reserved a key for change that this one
            // does not have.
            reservekey.GiveBack();
        }

        // All inputs must be in place before the first is signed, because SIGHASH_ALL commits to
        // every input and output. Both loops walk the same unchanged set, which keeps nIn in step
        // with vin.
        for (const auto& coin : setCoins)
            wtxNew.vin.emplace_back(coin.first->GetHash(), coin.second);

        unsigned int nIn = 0;
        for (const auto& coin : setCoins) {
            if (!SignTransactionInputFromPrevTx(*this, *coin.first, wtxNew, nIn++, SIGHASH_ALL)) {
                strFailReason = TranslateString(" Signing transaction failed");
                return false;
            }
        }

        // Measured after signing, so that the signatures count towards the size and the fee.
        const unsigned int nBytes = wtxNew.SerializedSize();
        if (nBytes >= MAX_CREATED_TX_SIZE) {
            strFailReason = TranslateString(" Transaction too large");
            return false;
        }
        dPriority = PriorityOf(wtxNew, dPriority, nBytes);

        // Integer division charges each started kilobyte, and exactly 1000 bytes already count as
        // two: at a rate of 100,000, 999 bytes cost 100,000 and 1000 to 1999 bytes cost 200,000.
        const int64_t nPayFee = nPayTxFee * (1 + static_cast<int64_t>(nBytes) / 1000);
        const int64_t nMinFee =
            MinimumFeeForSize(wtxNew, nBytes, dPriority > FREE_PRIORITY_THRESHOLD, FEE_MODE_SEND);
        const int64_t nFeeNeeded = std::max(nPayFee, nMinFee);
        // The outputs and signatures were made for the old fee, so a higher one means starting
        // over, perhaps with more coins. A fee above the need is kept, which spares another pass.
        if (nFeeRet < nFeeNeeded) {
            nFeeRet = nFeeNeeded;
            if (useSwiftlock && nFeeRet < SWIFTLOCK_MIN_FEE)
                nFeeRet = SWIFTLOCK_MIN_FEE;
            continue;
        }

        wtxNew.AddSupportingTransactions();
        wtxNew.fTimeReceivedIsTxTime = 1;
        return true;
    }
}

// Wraps one payment, and a narration if there is one, for CreateTransaction. The failure text goes
// to the log; the caller learns only that it failed.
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
        // The text travels in a zero-value output of its own, behind a marker push;
        // CreateTransaction lets it past the dust test as a narration.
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

// Records first and offers afterwards: the transaction is stored and its coins marked spent before
// the pool sees it. A false return means that the pool refused it; the record and the spent marks
// remain.
bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey,
                                const std::string& strCommand)
{
    WalletValueMap mapNarr;
    FindStealthTransactions(wtxNew, mapNarr);
    // Copied before AddToWallet, so that the narrations are part of the recorded transaction.
    for (const auto& item : mapNarr)
        wtxNew.mapValue[item.first] = item.second;

    LOCK2(cs_main, cs_wallet);
    LogFormatted("CommitTransaction:\n%s", wtxNew.ToString());
    {
        // One handle held across the records below, so the file stays open between them.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked)
            pwalletdb = std::make_unique<CWalletDB>(strWalletFile, "r");

        // Change may pay to the reserved key, so it must not go back to the pool for another use.
        reservekey.Keep();

        if (!AddToWallet(wtxNew, false))
            LogFormatted(
                "CommitTransaction() : the transaction is kept in memory; the next "
                "start's rescan stores it\n");

        for (const CTxIn& txin : wtxNew.vin) {
            auto it = mapWallet.find(txin.prevout.hash);
            if (it == mapWallet.end())
                continue;
            // A reference into mapWallet, so the mark changes the wallet's own record. If storing
            // it fails, the coin stays spent in memory and the send goes on.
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
    }

    // Creates the request counter before the relay, so that it starts from zero when peers begin
    // to ask.
    mapRequestCount[wtxNew.GetHash()] = 0;

    if (!Chain().AcceptToMemoryPool(wtxNew)) {
        LogFormatted("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.Rebroadcast(strCommand);
    return true;
}

// Returns an empty string on success and otherwise a text for the user.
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
        // The fee reached by the failed creation picks the message. With a balance of 1,000,000, a
        // payment of 850,000 and a fee raised to 200,000, the sum of 1,050,000 exceeds the balance
        // and the fee is named.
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
    // An early test with the fee for one kilobyte; a larger transaction may need more, which shows
    // only when it is built.
    if (nValue + nPayTxFee > GetBalance())
        return TranslateString("Insufficient funds");
    CScript scriptPubKey;
    SetPayToDestination(scriptPubKey, address);
    return SendMoney(scriptPubKey, nValue, sNarr, wtxNew);
}
