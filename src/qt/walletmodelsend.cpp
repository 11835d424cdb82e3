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
#include <QThread>

#include <map>

namespace {

// Bytes of note text a recipient may carry.
constexpr size_t MAX_NOTE_BYTES = 24;
// The fee beyond which a build is refused, per recipient: 10000 times the minimum fee.
constexpr CAmount INSANE_FEE_PER_RECIPIENT = 1000000000;
// Used when the active sporks hold no entry for SPORK_5_MAX_VALUE. It passes through
// SwiftlockValueLimit just as a spork's own value does, so it is not yet an amount to compare
// payments with.
constexpr int64_t SPORK_5_DEFAULT = 1000;

// For base58 addresses only; stealth addresses get their script from FormStealthPayment. The text
// is not checked here: prepareSend has run isValidAddress on it beforehand.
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
    // A text of 75 characters or fewer is not tried as a stealth address, and a longer one that
    // fails the stealth test still gets the base58 check below.
    if (str.size() > 75 && IsStealthAddressString(str))
        return true;
    return CBase58Address(str).IsValid();
}

void WalletModel::raiseMessage(const QString& title, const QString& text, unsigned int style)
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT message(title, text, false, style);
        return;
    }
    // The strings are captured by value because the queued call runs after this function has
    // returned. With the model as the context object, Qt drops the call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this, title, text, style]() { Q_EMIT message(title, text, false, style); },
        Qt::QueuedConnection);
}

// The status carries no reason, so the text reaches the user only through the message raised here.
WalletModel::SendStatus WalletModel::reportAbort(const std::string& reason)
{
    LogFormatted("WalletModel::prepareSend: %s\n", reason);
    raiseMessage(tr("Send Coins"), QString::fromStdString(reason), CClientUISignals::StyleError);
    return SendAborted;
}

// Each recipient adds one or two entries, in list order. A plain payment with a note followed by a
// stealth payment with a note gives: 0 the plain payment, 1 its note, 2 the stealth payment, 3 its
// marker; notes then holds index 2 alone. After a status other than OK the vectors may be partly
// filled and must not be used.
WalletModel::SendStatus WalletModel::formPayments(
    const QList<SendCoinsRecipient>& recipients, std::vector<std::pair<CScript, int64_t>>& payments,
    std::vector<std::pair<size_t, std::string>>& notes)
{
    for (const SendCoinsRecipient& rcp : recipients) {
        const std::string strAddress = rcp.address.toStdString();
        const std::string strNote = rcp.narration.toStdString();
        // The limit counts UTF-8 bytes, not characters: 12 two-byte letters make 24 bytes and
        // pass, 13 make 26 and are refused.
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
                // A script that opens with OP_RETURN can't be spent, which is why this output
                // carries an amount of 0.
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
        // The index is taken before the payment is appended, so it names the payment and not the
        // marker after it. prepareSend later turns it into an output number.
        if (!strNote.empty())
            notes.emplace_back(payments.size(), strNote);
        payments.emplace_back(scriptPayment, rcp.amount);
        payments.emplace_back(BuildStealthMarkerScript(vchEphemeral, vchNarration), 0);
    }
    return OK;
}

// Cheap checks come first, then the locks, the change key, the build and the fee limit. The
// transaction is built in place inside the PendingSendTransaction, and the same object is what
// commitAnswered later commits.
WalletModel::SendOutcome WalletModel::prepareSend(PendingSendTransaction& transaction,
                                                  const CCoinSelection* selection)
{
    const QList<SendCoinsRecipient> recipients = transaction.recipientList();
    // Cleared first and set again only at the very end, so that after an early return
    // commitRefusal turns the transaction away. This includes the OK returned for an empty
    // recipient list.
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
    // The set keeps one copy of each address text: three recipients with two distinct addresses
    // give 2 against 3, and the send is refused.
    if (setAddress.size() != recipients.size())
        return {DuplicateAddress};
    const CAmount available = balance(selection);
    if (total > available)
        return {AmountExceedsBalance};

    // Run as an action, this thread already holds both locks and takes them again at once; called
    // directly, it waits for them here.
    LOCK2(cs_main, wallet->cs_wallet);
    // Must come before CreateTransaction, which is handed this key for the change. A later failure
    // leaves the key with the transaction object, and endSendAction is where it goes back.
    transaction.reserveChangeKey(wallet);
    // The first recipient's instant-lock flag and coin source decide for the whole transaction.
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
    // The earlier test saw only the amounts asked for; this one sees the sum of the outputs,
    // change included. With a limit of 1000, paying 900 from a single input of 1500 passes the
    // first test but fails here, at nearly 1500.
    if (first.useSwiftlock && wtx.GetValueOut() > nSwiftlockMax)
        return {SwiftlockAmountTooHigh};
    if (!fBuilt) {
        // With 100 available, a total of 99.95 and a fee of 0.10 make 100.05, so the fee is to
        // blame. If the fee is still 0 this can't hold, as the total was checked above, and the
        // builder's own reason is shown instead.
        if (total + nFee > available)
            return {AmountWithFeeExceedsBalance};
        raiseMessage(tr("Send Coins"), QString::fromStdString(strFailReason),
                     CClientUISignals::StyleError);
        return {TransactionCreationFailedReported};
    }
    const CAmount nLimit = static_cast<CAmount>(recipients.size()) * INSANE_FEE_PER_RECIPIENT;
    // The limit grows with the recipients: three allow a fee of up to 3000000000, and a fee equal
    // to the limit still passes.
    if (nFee > nLimit) {
        LogFormatted("nFeeRequired: %d -- InsaneFee: %d\n", nFee, nLimit);
        return {InsaneFee};
    }
    // The note keys name the payment's output, after the change output the builder put in.
    for (const auto& note : notes) {
        // For a payment at index 2, change placed at 1 or 2 pushes it to output 3 and the key is
        // "n_3"; change at 3, or none (-1), leaves it at "n_2".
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
        LOCK(wallet->cs_wallet);
        if (rcp.addressType == 2) {
            (void)wallet->UpdateStealthAddress(strAddress, strLabel, true);
        } else {
            const CTxDestination dest = CBase58Address(strAddress).GetDestination();
            auto mi = wallet->mapAddressBook.find(dest);
            // Written only when the address is new to the book or its label differs.
            if (mi == wallet->mapAddressBook.end() || mi->second != strLabel)
                (void)wallet->SetAddressLabel(dest, strLabel);
        }
    }
}

void WalletModel::announceSent(const QList<SendCoinsRecipient>& recipients)
{
    for (const SendCoinsRecipient& rcp : recipients)
        Q_EMIT coinsSent(wallet, rcp, QByteArray());
}

// Also guards what commitAnswered uses unchecked: the first recipient and the change key. The
// mixing-only state is tested again because it may have changed since the transaction was
// prepared.
WalletModel::SendStatus WalletModel::commitRefusal(const PendingSendTransaction& transaction) const
{
    if (wallet->fUnlockForMixingOnly)
        return WalletUnlockedForMixingOnly;
    if (!transaction.isPrepared() || transaction.recipientList().isEmpty() ||
        !transaction.changeKey())
        return TransactionCreationFailed;
    return OK;
}

bool WalletModel::askSendFee(const PendingSendTransaction& transaction) const
{
    // Without a window there is nobody to ask; the hub has no answer then. Asked with no core
    // lock held: the question waits for the user.
    return uiSignals.AskFee.empty() ||
           uiSignals.AskFee(transaction.fee(), tr("Sending...").toStdString());
}

WalletModel::SendStatus WalletModel::commitAnswered(PendingSendTransaction& transaction,
                                                    bool fPayFee)
{
    const QList<SendCoinsRecipient> recipients = transaction.recipientList();
    {
        // The block ends before the labels are stored, so a direct call doesn't hold cs_main while
        // the address book is written.
        LOCK2(cs_main, wallet->cs_wallet);
        if (!fPayFee) {
            transaction.changeKey()->GiveBack();
            return SendAborted;
        }
        const std::string strCommand = recipients.front().useSwiftlock ? "txlreq" : "tx";
        if (!wallet->CommitTransaction(*transaction.transaction(), *transaction.changeKey(),
                                       strCommand)) {
            transaction.changeKey()->GiveBack();
            return TransactionCommitFailed;
        }
        // From here commitRefusal turns away a second commit of the same transaction.
        transaction.setPrepared(false);
    }
    storeRecipientLabels(recipients);
    return OK;
}

WalletModel::SendOutcome WalletModel::commitSend(PendingSendTransaction& transaction,
                                                 const CCoinSelection* selection)
{
    (void)selection;
    const SendStatus refused = commitRefusal(transaction);
    if (refused != OK)
        return {refused};
    // The question is an argument, so it is answered before commitAnswered takes its locks.
    const SendStatus status = commitAnswered(transaction, askSendFee(transaction));
    if (status == OK) {
        announceSent(transaction.recipientList());
        refreshBalances();
    }
    return {status};
}

// The shared pointer keeps the transaction alive until the work has run, but selection is a bare
// pointer: the caller must keep it valid until then.
void WalletModel::prepareSendAction(std::shared_ptr<PendingSendTransaction> transaction,
                                    const CCoinSelection* selection, QObject* context,
                                    SendDone done)
{
    runAction<SendOutcome>(
        context, [this, transaction, selection]() { return prepareSend(*transaction, selection); },
        [done](const SendOutcome& outcome) { done(outcome); });
}

void WalletModel::commitSendAction(std::shared_ptr<PendingSendTransaction> transaction,
                                   QObject* context, SendDone done)
{
    const SendStatus refused = commitRefusal(*transaction);
    if (refused != OK) {
        // Here done runs before this function returns, unlike the answer of a posted action, so
        // callers must be ready for both.
        done({refused});
        return;
    }
    const bool fPayFee = askSendFee(*transaction);
    const QList<SendCoinsRecipient> recipients = transaction->recipientList();
    // A declined fee is posted too, because the change key is given back under the locks.
    runAction<SendStatus>(
        context, [this, transaction, fPayFee]() { return commitAnswered(*transaction, fPayFee); },
        [this, recipients, done](const SendStatus& status) {
            if (status == OK) {
                announceSent(recipients);
                refreshBalances();
            }
            done({status});
        });
}

void WalletModel::endSendAction(std::shared_ptr<PendingSendTransaction> transaction,
                                std::shared_ptr<UnlockScope> scope, QObject* context,
                                std::function<void()> done)
{
    runAction<bool>(
        context,
        [transaction = std::move(transaction), scope = std::move(scope)]() mutable {
            // The transaction goes before the scope, so its change key is returned before the lent
            // unlock ends. If the caller kept a copy of either pointer, the reset would only lower
            // the count, and the object would end later, wherever that copy is dropped.
            transaction.reset();
            scope.reset();
            return true;
        },
        [done](const bool&) { done(); }, ActionLocks::WalletOnly);
}
