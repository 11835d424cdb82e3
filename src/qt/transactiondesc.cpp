/*
 * Builds the HTML page in one pass over a single string. detailsHtml works out credit, debit and
 * net once, writes the status line from statusText, then hands the string to a DescBuilder that
 * appends the source, the amounts and, with debug logging on, the raw dump. The order of calls is
 * the order on the page. The builder reads the wallet's address book and transactions directly, so
 * both locks have to stay held from start to end. Texts stored with the transaction, such as its
 * message, are escaped before they join the markup.
 */
#include "qt/transactiondesc.h"

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "qt/guiutil.h"
#include "qt/tavrinunits.h"
#include "qt/wallettxlistentry.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/timedata.h"
#include "validation/mixingservices.h"
#include "validation/txcheck.h"
#include "wallet/wallet.h"

namespace {

// Seconds a transaction may go without a peer request before it can be called offline: at 120 it
// is not yet, at 121 it can be.
constexpr int64_t OFFLINE_AGE = 120;
// The total printed in the "in progress" texts. The test for a verified lock uses
// SWIFTLOCK_SIGNATURES_REQUIRED, so changing this number changes wording and not behaviour.
constexpr int LOCK_SIGNATURES_SHOWN = 30;

// Both parts go into the markup as they are, so a caller escapes text that did not come from this
// program. Line("Date", "x") gives "<b>Date:</b> x<br>".
QString Line(const QString& name, const QString& value)
{
    return "<b>" + name + ":</b> " + value + "<br>";
}

// A missing key and a key stored with an empty value both come back as an empty string, and the
// callers treat the two alike.
std::string ValueOf(const WalletValueMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

// The escaped label of the destination followed by a blank, or nothing.
QString LabelPrefix(const CWallet& wallet, const CTxDestination& dest)
{
    AssertLockHeld(wallet.cs_wallet);
    auto it = wallet.mapAddressBook.find(dest);
    if (it == wallet.mapAddressBook.end() || it->second.empty())
        return QString();
    return GUIUtil::escapeHtmlString(it->second) + " ";
}

// Keeps references to the wallet and the transaction, so it must not outlive either. Its methods
// append to the caller's string and change nothing else.
class DescBuilder
{
public:
    DescBuilder(CWallet& walletIn, const CWalletTx& wtxIn, int unitIn)
        : wallet(walletIn), wtx(wtxIn), unit(unitIn)
    {
    }

    QString Amount(int64_t n, bool fPlus = false) const
    {
        return TavrinUnits::formatHtmlWithName(unit, n, fPlus);
    }

    // One debit line per input of ours and one credit line per output of ours, watch-only
    // included. Debits are negated: spending our 5 and getting 3 back gives -5 and 3. Parts
    // belonging to others are left out, so the lines need not add up to a fee.
    void InputOutputCredits(QString& str) const
    {
        for (const CTxIn& txin : wtx.vin) {
            if (wallet.IsMineInput(txin) != OwnershipNone)
                str += Line(TransactionDesc::tr("Debit"),
                            Amount(-wallet.GetInputDebit(txin, OWNERSHIP_ALL)));
        }
        for (const CTxOut& txout : wtx.vout) {
            if (wallet.IsMineOutput(txout) != OwnershipNone)
                str += Line(TransactionDesc::tr("Credit"),
                            Amount(wallet.GetOutputCredit(txout, OWNERSHIP_ALL)));
        }
    }

    // The first case that fits wins: generated coins, then a stored "from" text, then the address
    // that an incoming payment arrived at. When none fits, nothing is appended.
    void Origin(QString& str, int64_t nNet, const WalletTxListEntry* row) const
    {
        const std::string strFrom = ValueOf(wtx.mapValue, "from");
        if (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) {
            str += Line(TransactionDesc::tr("Source"), TransactionDesc::tr("Generated"));
            return;
        }
        if (!strFrom.empty()) {
            str += Line(TransactionDesc::tr("From"), GUIUtil::escapeHtmlString(strFrom));
            return;
        }
        // The row supplies the receiving address, and it may be null. A net amount of zero or less
        // is not an incoming payment, so no sender is mentioned.
        if (nNet <= 0 || !row)
            return;
        const CBase58Address address(row->counterparty);
        if (!address.IsValid())
            return;
        const CTxDestination dest = address.GetDestination();
        AssertLockHeld(wallet.cs_wallet);
        auto it = wallet.mapAddressBook.find(dest);
        // Being in the address book is enough for the two lines below. An entry with an empty
        // label still gets them, just without the label part.
        if (it == wallet.mapAddressBook.end())
            return;
        str += Line(TransactionDesc::tr("From"), TransactionDesc::tr("unknown"));
        const QString own = GetDestinationOwnership(wallet, dest) == OwnershipSpendable
                                ? TransactionDesc::tr("own address")
                                : TransactionDesc::tr("watch-only");
        QString value = GUIUtil::escapeHtmlString(row->counterparty);
        if (!it->second.empty())
            value += " (" + own + ", " + TransactionDesc::tr("label") + ": " +
                     GUIUtil::escapeHtmlString(it->second) + ")";
        else
            value += " (" + own + ")";
        str += Line(TransactionDesc::tr("To"), value);
    }

    // Four exclusive cases, tested in this order: a coinbase without credit yet, a net gain, a
    // transaction with at least one foreign input, and one spending solely our inputs. The last is
    // the one case where a fee can be worked out.
    void Amounts(QString& str, int64_t nCredit, int64_t nDebit, int64_t nNet) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CWalletChainView& chain = wallet.Chain();
        if (wtx.IsCoinbaseTx() && nCredit == 0) {
            QString value;
            // A depth below 1 means the block is not part of the chain, so there is no maturity to
            // count down to.
            if (chain.GetDepthFromBranch(wtx) < 1) {
                value = "(" + TransactionDesc::tr("not accepted") + ")";
            } else {
                int64_t nUnmatured = 0;
                // nCredit is zero in this branch, so the amount that is still maturing is added up
                // from the outputs themselves.
                for (const CTxOut& txout : wtx.vout)
                    nUnmatured += wallet.GetOutputCredit(txout, OWNERSHIP_ALL);
                value = Amount(nUnmatured) + " (" +
                        TransactionDesc::tr("matures in %n more block(s)", "",
                                            chain.BlocksUntilMature(wtx)) +
                        ")";
            }
            str += Line(TransactionDesc::tr("Credit"), value);
            return;
        }
        if (nNet > 0) {
            str += Line(TransactionDesc::tr("Credit"), Amount(nNet));
            return;
        }
        // The minimum picks the weakest ownership among the inputs, which relies on the enum
        // ascending from none through watch-only to spendable. One foreign input among ten makes
        // the result OwnershipNone.
        KeyOwnership fromMe = OwnershipSpendable;
        for (const CTxIn& txin : wtx.vin)
            fromMe = std::min(fromMe, wallet.IsMineInput(txin));
        // The same for the outputs: a single output to somebody else gives OwnershipNone, and the
        // totals below are then left out.
        KeyOwnership toMe = OwnershipSpendable;
        for (const CTxOut& txout : wtx.vout)
            toMe = std::min(toMe, wallet.IsMineOutput(txout));
        // With a foreign input the debit covers just part of what was spent, so a fee taken from
        // it would be meaningless. Our own parts are listed instead.
        if (fromMe == OwnershipNone) {
            InputOutputCredits(str);
            return;
        }
        if (fromMe == OwnershipWatchOnly)
            str += Line(TransactionDesc::tr("From"), TransactionDesc::tr("watch-only"));
        const bool fHasTo = !ValueOf(wtx.mapValue, "to").empty();
        for (const CTxOut& txout : wtx.vout) {
            const KeyOwnership t = wallet.IsMineOutput(txout);
            // Coins that return from our spendable inputs to our spendable keys are change or a
            // payment to ourselves. The latter is summed up by the totals after the loop.
            if (t == OwnershipSpendable && fromMe == OwnershipSpendable)
                continue;
            CTxDestination dest;
            // With a stored "to" value, detailsHtml has already written the recipient, so the
            // address is not repeated here.
            if (!fHasTo && ExtractScriptDestination(txout.scriptPubKey, dest)) {
                QString value = LabelPrefix(wallet, dest) +
                                GUIUtil::escapeHtmlString(CBase58Address(dest).ToString());
                if (t == OwnershipSpendable)
                    value += " (own address)";
                else if (t == OwnershipWatchOnly)
                    value += " (watch-only)";
                str += Line(TransactionDesc::tr("To"), value);
            }
            // Each output that was not skipped counts as spent. One that is ours after all, such
            // as a watch-only one, gets a matching credit line that cancels it.
            str += Line(TransactionDesc::tr("Debit"), Amount(-txout.nValue));
            if (t != OwnershipNone)
                str += Line(TransactionDesc::tr("Credit"), Amount(txout.nValue));
        }
        if (toMe != OwnershipNone) {
            // Change is not part of the payment. If 10 is spent into our own outputs of 4 and 5.9,
            // and 5.9 is change, the credit is 9.9, the value 4, and the fee below 10 - 9.9 = 0.1.
            const int64_t nValue = nCredit - wallet.GetChange(wtx);
            str += Line(TransactionDesc::tr("Total debit"), Amount(-nValue));
            str += Line(TransactionDesc::tr("Total credit"), Amount(nValue));
        }
        // What went in and did not come out. Outputs worth as much as the debit or more leave zero
        // or less, and no fee line is written.
        const int64_t nFee = nDebit - wtx.GetValueOut();
        if (nFee > 0)
            str += Line(TransactionDesc::tr("Transaction fee"), Amount(-nFee));
    }

    void Debug(QString& str) const
    {
        str += "<hr><br>" + TransactionDesc::tr("Debug information") + "<br><br>";
        InputOutputCredits(str);
        str += "<br><b>" + TransactionDesc::tr("Transaction") + ":</b><br>";
        str += GUIUtil::escapeHtmlString(wtx.ToString(), true);
        str += "<br><b>" + TransactionDesc::tr("Inputs") + ":</b><ul>";
        for (const CTxIn& txin : wtx.vin) {
            CTransaction prev;
            // An input whose previous transaction cannot be looked up is skipped, as is one whose
            // output number is past the end. The index into prev.vout below relies on the second
            // test.
            if (!wallet.Chain().LookupTransaction(txin.prevout.hash, prev) ||
                txin.prevout.n >= prev.vout.size())
                continue;
            const CTxOut& vout = prev.vout[txin.prevout.n];
            str += "<li>";
            CTxDestination dest;
            if (ExtractScriptDestination(vout.scriptPubKey, dest))
                str += LabelPrefix(wallet, dest) +
                       QString::fromStdString(CBase58Address(dest).ToString());
            const KeyOwnership own = GetScriptOwnership(wallet, vout.scriptPubKey);
            str += " " + TransactionDesc::tr("Amount") + "=" +
                   TavrinUnits::formatWithName(unit, vout.nValue);
            // Ownership is tested bit by bit here, so a value carrying both bits reports true for
            // both.
            str += " IsMine=" + ((own & OwnershipSpendable) ? TransactionDesc::tr("true")
                                                            : TransactionDesc::tr("false"));
            str += " IsWatchOnly=" + ((own & OwnershipWatchOnly) ? TransactionDesc::tr("true")
                                                                 : TransactionDesc::tr("false"));
            str += "</li>";
        }
        str += "</ul>";
    }

private:
    CWallet& wallet;
    const CWalletTx& wtx;
    int unit;
};

}  // namespace

// The checks run from the strongest statement to the weakest: not final yet, conflicted, then the
// depth worded according to the state of the instant lock.
QString TransactionDesc::statusText(CWallet* wallet, const CWalletTx& wtx)
{
    CWalletChainView& chain = wallet->Chain();
    if (!chain.IsFinal(wtx)) {
        // Below the threshold nLockTime is a block height, otherwise a time. A lock height of 1050
        // at best height 1040 reads "Open for 10 more block(s)".
        if (wtx.nLockTime < LOCKTIME_THRESHOLD)
            return tr("Open for %n more block(s)", "",
                      static_cast<int>(wtx.nLockTime) - chain.BestHeight());
        return tr("Open until %1").arg(GUIUtil::formatTimestamp(wtx.nLockTime));
    }
    const int nDepth = chain.GetChainDepth(wtx, true);
    const int nSigs = wtx.GetSwiftlockSignatures();
    // A transaction in a block has been heard of, whatever the request count says.
    const bool fOffline =
        nDepth == 0 &&
        GetPeerAdjustedTime() - static_cast<int64_t>(wtx.nTimeReceived) > OFFLINE_AGE &&
        wtx.PeerRequestCount() == 0;
    // fOffline needs a depth of exactly 0, so a conflicted transaction is never reported as
    // offline, and the offline texts below always print 0.
    if (nDepth < 0)
        return tr("conflicted");
    // A negative signature count selects the plain wording without any mention of a lock. Depth 9
    // gives "9/unconfirmed" and depth 10 gives "10 confirmations".
    if (nSigs < 0) {
        if (fOffline)
            return tr("%1/offline").arg(nDepth);
        if (nDepth < 10)
            return tr("%1/unconfirmed").arg(nDepth);
        return tr("%1 confirmations").arg(nDepth);
    }
    if (nSigs >= SWIFTLOCK_SIGNATURES_REQUIRED) {
        if (fOffline)
            return tr("%1/offline (verified via swiftlock)").arg(nDepth);
        if (nDepth < 10)
            return tr("%1/confirmed (verified via swiftlock)").arg(nDepth);
        return tr("%1 confirmations (verified via swiftlock)").arg(nDepth);
    }
    // The lock did not complete in time. From 10 confirmations on the failure is no longer
    // mentioned, since the depth speaks for itself.
    if (wtx.IsSwiftlockTimedOut()) {
        if (fOffline)
            return tr("%1/offline (Swiftlock verification failed)").arg(nDepth);
        if (nDepth < 10)
            return tr("%1/confirmed (Swiftlock verification failed)").arg(nDepth);
        return tr("%1 confirmations").arg(nDepth);
    }
    if (fOffline)
        return tr("%1/offline (Swiftlock verification in progress - %2 of %3 signatures)")
            .arg(nDepth)
            .arg(nSigs)
            .arg(LOCK_SIGNATURES_SHOWN);
    if (nDepth < 10)
        return tr("%1/confirmed (Swiftlock verification in progress - %2 of %3 signatures )")
            .arg(nDepth)
            .arg(nSigs)
            .arg(LOCK_SIGNATURES_SHOWN);
    return tr("%1 confirmations (Swiftlock verification in progress - %2 of %3 signatures)")
        .arg(nDepth)
        .arg(nSigs)
        .arg(LOCK_SIGNATURES_SHOWN);
}

QString TransactionDesc::detailsHtml(CWallet* wallet, const CWalletTx& wtx,
                                     const WalletTxListEntry* row, int unit)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet->cs_wallet);
    QString str;
    str.reserve(4000);
    str += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    const int64_t nTime = wtx.DisplayTime();
    const int64_t nCredit = wtx.GetCredit(OWNERSHIP_ALL);
    // A transaction without inputs has nothing to debit, so the wallet is not asked.
    const int64_t nDebit = wtx.vin.empty() ? 0 : wtx.GetDebit(OWNERSHIP_ALL);
    const int64_t nNet = nCredit - nDebit;
    const DescBuilder builder(*wallet, wtx, unit);

    str += "<b>" + tr("Status") + ":</b> " + statusText(wallet, wtx);
    // A negative request count adds no broadcast remark at all. Zero and positive counts each have
    // their own.
    const int nRequests = wtx.PeerRequestCount();
    if (nRequests == 0)
        str += tr(", has not been successfully broadcast yet");
    else if (nRequests > 0)
        str += tr(", broadcast through %n node(s)", "", nRequests);
    str += "<br>";
    str += Line(tr("Date"), nTime ? GUIUtil::formatTimestamp(nTime) : QString());

    builder.Origin(str, nNet, row);

    const std::string strTo = ValueOf(wtx.mapValue, "to");
    if (!strTo.empty()) {
        const CBase58Address address(strTo);
        str += Line(tr("To"), LabelPrefix(*wallet, address.GetDestination()) +
                                  GUIUtil::escapeHtmlString(strTo));
    }
    builder.Amounts(str, nCredit, nDebit, nNet);
    str += Line(tr("Net amount"), builder.Amount(nNet, true));

    const std::string strMessage = ValueOf(wtx.mapValue, "message");
    if (!strMessage.empty())
        str += "<br><b>" + tr("Message") + ":</b><br>" +
               GUIUtil::escapeHtmlString(strMessage, true) + "<br>";
    const std::string strComment = ValueOf(wtx.mapValue, "comment");
    if (!strComment.empty())
        str += "<br><b>" + tr("Comment") + ":</b><br>" +
               GUIUtil::escapeHtmlString(strComment, true) + "<br>";

    // Without a row the id is built with row index 0.
    str += Line(tr("Transaction ID"),
                WalletTxListEntry::formatRowId(wtx.GetHash(), row ? row->rowIndex : 0));

    if (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx())
        str += "<br>" +
               tr("Generated coins must mature 60 blocks before they can be spent. When you "
                  "generated this block, it was broadcast to the network to be added to the block "
                  "chain. If it fails to get into the chain, its state will change to \"not "
                  "accepted\" and it won't be spendable. This may occasionally happen if another "
                  "node generates a block within a few seconds of yours.") +
               "<br>";

    if (fDebugLogging)
        builder.Debug(str);

    str += "</font></html>";
    return str;
}
