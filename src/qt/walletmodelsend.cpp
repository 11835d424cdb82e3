// Sending through the wallet model: the address check, preparing one payment (built whole, with
// stealth outputs and notes, so that the fee the user confirms is the fee paid) and committing
// exactly that transaction after the fee question.
#include "qt/walletmodel.h"

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "key/stealth.h"
#include "qt/pendingsendtransaction.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/logging.h"
#include "validation/sporkservices.h"
#include "wallet/stealthpayment.h"
#include "wallet/wallet.h"

#include <QSet>

#include <map>

namespace {

// Bytes of note text a recipient may carry.
constexpr size_t MAX_NOTE_BYTES = 24;
// The fee beyond which a build is refused, per recipient: 10000 times the minimum fee.
constexpr CAmount INSANE_FEE_PER_RECIPIENT = 1000000000;
constexpr int64_t SPORK_5_DEFAULT = 1000;

CScript ScriptForAddressText(const std::string& text)
{
    return BuildScriptForDestination(CBase58Address(text).GetDestination());
}

}  // namespace

CAmount WalletModel::swiftlockMaximum()
{
    const std::map<int, CSignedSpork> sporks = g_sporkServices.Get().ActiveSporks();
    const auto it = sporks.find(SPORK_5_MAX_VALUE);
    return SwiftlockValueLimit(it != sporks.end() ? it->second.nValue : SPORK_5_DEFAULT);
}

bool WalletModel::isValidAddress(const QString& text) const
{
    const std::string str = text.toStdString();
    if (str.size() > 75 && IsStealthAddressString(str))
        return true;
    return CBase58Address(str).IsValid();
}

WalletModel::SendStatus WalletModel::reportAbort(const std::string& reason)
{
    LogFormatted("WalletModel::prepareSend: %s\n", reason);
    Q_EMIT message(tr("Send Coins"), QString::fromStdString(reason), false,
                   CClientUISignals::StyleError);
    return SendAborted;
}

WalletModel::SendStatus WalletModel::formPayments(
    const QList<SendCoinsRecipient>& recipients, std::vector<std::pair<CScript, int64_t>>& payments,
    std::vector<std::pair<size_t, std::string>>& notes)
{
    for (const SendCoinsRecipient& rcp : recipients) {
        const std::string strAddress = rcp.address.toStdString();
        const std::string strNote = rcp.narration.toStdString();
        if (strNote.size() > MAX_NOTE_BYTES) {
            LogFormatted("Narration is too long.\n");
            return NarrationTooLong;
        }
        if (rcp.addressType != 2) {
            payments.emplace_back(ScriptForAddressText(strAddress), rcp.amount);
            if (!strNote.empty()) {
                // A note to a plain address travels in the clear, in the one marker form the
                // wallet and the relay policy accept.
                const std::vector<unsigned char> vMarker{'n', 'p'};
                const std::vector<unsigned char> vNote(strNote.begin(), strNote.end());
                CScript scriptNote;
                scriptNote << OP_RETURN << vMarker << OP_RETURN << vNote;
                payments.emplace_back(scriptNote, 0);
            }
            continue;
        }
        CStealthAddress sxAddr;
        if (!sxAddr.SetEncoded(strAddress))
            return reportAbort("Couldn't parse stealth address!");
        CScript scriptPayment;
        EcPointBytes vchEphemeral;
        std::vector<unsigned char> vchNarration;
        std::string strError;
        if (!FormStealthPayment(sxAddr, strNote, scriptPayment, vchEphemeral, vchNarration,
                                strError))
            return reportAbort(strError);
        if (!strNote.empty())
            notes.emplace_back(payments.size(), strNote);
        payments.emplace_back(scriptPayment, rcp.amount);
        payments.emplace_back(BuildStealthMarkerScript(vchEphemeral, vchNarration), 0);
    }
    return OK;
}

WalletModel::SendOutcome WalletModel::prepareSend(PendingSendTransaction& transaction,
                                                  const CCoinSelection* selection)
{
    const QList<SendCoinsRecipient> recipients = transaction.recipientList();
    transaction.setPrepared(false);
    if (recipients.isEmpty())
        return {OK};
    if (wallet->fUnlockForMixingOnly)
        return {WalletUnlockedForMixingOnly};

    QSet<QString> setAddress;
    CAmount total = 0;
    for (const SendCoinsRecipient& rcp : recipients) {
        if (!isValidAddress(rcp.address))
            return {InvalidAddress};
        if (rcp.amount <= 0)
            return {InvalidAmount};
        setAddress.insert(rcp.address);
        total += rcp.amount;
    }
    if (setAddress.size() != recipients.size())
        return {DuplicateAddress};
    const CAmount available = balance(selection);
    if (total > available)
        return {AmountExceedsBalance};

    LOCK2(cs_main, wallet->cs_wallet);
    transaction.reserveChangeKey(wallet);
    const SendCoinsRecipient& first = recipients.front();
    const CAmount nSwiftlockMax = swiftlockMaximum();
    if (first.useSwiftlock && total > nSwiftlockMax)
        return {SwiftlockAmountTooHigh};

    std::vector<std::pair<CScript, int64_t>> payments;
    std::vector<std::pair<size_t, std::string>> notes;
    const SendStatus formed = formPayments(recipients, payments, notes);
    if (formed != OK)
        return {formed};

    CWalletTx& wtx = *transaction.transaction();
    int64_t nFee = 0;
    int32_t nChangePos = -1;
    std::string strFailReason;
    const bool fBuilt = wallet->CreateTransaction(
        payments, wtx, *transaction.changeKey(), nFee, nChangePos, strFailReason, selection,
        static_cast<OutputFilter>(first.coinSource), first.useSwiftlock);
    transaction.setFee(nFee);
    if (first.useSwiftlock && wtx.GetValueOut() > nSwiftlockMax)
        return {SwiftlockAmountTooHigh};
    if (!fBuilt) {
        if (total + nFee > available)
            return {AmountWithFeeExceedsBalance};
        Q_EMIT message(tr("Send Coins"), QString::fromStdString(strFailReason), false,
                       CClientUISignals::StyleError);
        return {TransactionCreationFailedReported};
    }
    const CAmount nLimit = static_cast<CAmount>(recipients.size()) * INSANE_FEE_PER_RECIPIENT;
    if (nFee > nLimit) {
        LogFormatted("nFeeRequired: %d -- InsaneFee: %d\n", nFee, nLimit);
        return {InsaneFee};
    }
    // The note keys name the payment's output, after the change output the builder put in.
    for (const auto& note : notes) {
        const size_t nOut = nChangePos >= 0 && note.first >= static_cast<size_t>(nChangePos)
                                ? note.first + 1
                                : note.first;
        wtx.mapValue[FormatString("n_%u", static_cast<unsigned int>(nOut))] = note.second;
    }
    transaction.setPrepared(true);
    return {OK};
}

void WalletModel::storeRecipientLabels(const QList<SendCoinsRecipient>& recipients)
{
    for (const SendCoinsRecipient& rcp : recipients) {
        const std::string strAddress = rcp.address.toStdString();
        const std::string strLabel = rcp.label.toStdString();
        {
            LOCK(wallet->cs_wallet);
            if (rcp.addressType == 2) {
                (void)wallet->UpdateStealthAddress(strAddress, strLabel, true);
            } else {
                const CTxDestination dest = CBase58Address(strAddress).GetDestination();
                auto mi = wallet->mapAddressBook.find(dest);
                if (mi == wallet->mapAddressBook.end() || mi->second != strLabel)
                    (void)wallet->SetAddressLabel(dest, strLabel);
            }
        }
        Q_EMIT coinsSent(wallet, rcp, QByteArray());
    }
}

WalletModel::SendOutcome WalletModel::commitSend(PendingSendTransaction& transaction,
                                                 const CCoinSelection* selection)
{
    (void)selection;
    const QList<SendCoinsRecipient> recipients = transaction.recipientList();
    if (wallet->fUnlockForMixingOnly)
        return {WalletUnlockedForMixingOnly};
    if (!transaction.isPrepared() || recipients.isEmpty() || !transaction.changeKey())
        return {TransactionCreationFailed};
    {
        LOCK2(cs_main, wallet->cs_wallet);
        // Without a window there is nobody to ask; the hub has no answer then.
        if (!uiSignals.AskFee.empty() &&
            !uiSignals.AskFee(transaction.fee(), tr("Sending...").toStdString())) {
            transaction.changeKey()->GiveBack();
            return {SendAborted};
        }
        const std::string strCommand = recipients.front().useSwiftlock ? "txlreq" : "tx";
        if (!wallet->CommitTransaction(*transaction.transaction(), *transaction.changeKey(),
                                       strCommand)) {
            transaction.changeKey()->GiveBack();
            return {TransactionCommitFailed};
        }
        transaction.setPrepared(false);
    }
    storeRecipientLabels(recipients);
    refreshBalances();
    return {OK};
}
