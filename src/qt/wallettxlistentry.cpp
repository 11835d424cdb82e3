// The decomposition of a wallet transaction into history rows and the rows' lazy status.
#include "qt/wallettxlistentry.h"

#include "chain/base58check.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/timedata.h"
#include "validation/mixingservices.h"
#include "validation/txcheck.h"
#include "wallet/wallet.h"

#include <climits>
#include <cstdio>
#include <stdexcept>

namespace {

// A transaction this old that no peer ever asked for was probably never broadcast.
constexpr int64_t OFFLINE_AGE = 120;
// Debit minus outputs of a mixing collateral payment.
constexpr int64_t MIXING_COLLATERAL_FEE = 1000000;

// A missing key and a stored empty value look the same to the caller. The lookup goes through find
// because the map is const and must not gain an entry.
std::string ValueOf(const WalletValueMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

std::string AddressText(const CTxDestination& dest)
{
    return CBase58Address(dest).ToString();
}

// The receive rows: one per owned output; a coinstake gives one row for its first owned output.
void AppendReceiveRows(const CWallet& wallet, const CWalletTx& wtx, const uint256& hash,
                       int64_t nTime, int64_t nNet, int64_t nDebit, const WalletValueMap& mapValue,
                       QList<WalletTxListEntry>& rows)
{
    const bool fCoinbase = wtx.IsCoinbaseTx();
    const bool fCoinstake = wtx.IsCoinstakeTx();
    bool fStakeRowDone = false;
    for (const CTxOut& txout : wtx.vout) {
        const KeyOwnership level = wallet.IsMineOutput(txout);
        if (level == OwnershipNone)
            continue;
        // Rows are made for owned outputs only, so rowIndex counts rows and not outputs: with
        // output 0 foreign and outputs 1 and 2 owned, the rows get 0 and 1. The index must be
        // taken before the append, while the list size is still this row's position.
        WalletTxListEntry row(hash, nTime);
        row.rowIndex = rows.size();
        row.creditAmount = txout.nValue;
        row.watchOnly = level == OwnershipWatchOnly;
        CTxDestination dest;
        // The row names an address only if the script yields a destination and the wallet owns
        // that destination. An owned output that fails either test shows the "from" text stored
        // with the transaction, empty if there is none.
        if (ExtractScriptDestination(txout.scriptPubKey, dest) &&
            GetDestinationOwnership(wallet, dest) != OwnershipNone) {
            row.entryType = WalletTxListEntry::RecvWithAddress;
            row.counterparty = AddressText(dest);
        } else {
            row.entryType = WalletTxListEntry::RecvFromOther;
            row.counterparty = ValueOf(mapValue, "from");
        }
        // Only the type changes; the counterparty chosen above stays.
        if (fCoinbase)
            row.entryType = WalletTxListEntry::Generated;
        if (fCoinstake) {
            // The first owned output already carries the result of the whole coinstake. Leaving
            // here, before the append, keeps further owned outputs from being counted a second
            // time.
            if (fStakeRowDone)
                continue;
            fStakeRowDone = true;
            row.entryType = WalletTxListEntry::Generated;
            // The row shows the gain and not the staked coins that come back: with a debit of 100
            // and owned outputs of 60 and 45, the net is 105 - 100 = 5.
            if (nNet > 0) {
                row.creditAmount = nNet;
            } else {
                // The wallet's credit figure did not exceed the debit, so the owned outputs are
                // added up directly from the transaction. With a reported credit of 0, a debit of
                // 100 and owned outputs of 60 and 45, the row still gets 105 - 100 = 5.
                int64_t nOwned = 0;
                for (const CTxOut& out : wtx.vout) {
                    if (wallet.IsMineOutput(out) == OwnershipNone)
                        continue;
                    // The single value is tested before the sum, so the addition only meets two
                    // amounts already in range. The exception leaves fromWalletTx and is turned
                    // into a fallback row by rowsOrFallback.
                    if (!InMoneyRange(out.nValue) || !InMoneyRange(nOwned + out.nValue))
                        throw std::runtime_error(
                            "CTransaction::GetValueOut() : value out of range");
                    nOwned += out.nValue;
                }
                row.creditAmount = nOwned - nDebit;
            }
        }
        rows.append(row);
    }
}

// The starting values are the strongest claims, and Classify can only weaken them. With no owned
// input or output the denomination flags therefore stay true without proof, so a reader must check
// the two counts along with them.
struct Classification
{
    int nInputsOwned = 0;
    int nOutputsOwned = 0;
    bool fInputsDenominated = true;
    bool fOutputsDenominated = true;
    KeyOwnership fromMe = OwnershipSpendable;
    KeyOwnership toMe = OwnershipSpendable;
    bool fInvolvesWatchOnly = false;
};

Classification Classify(const CWallet& wallet, const CWalletTx& wtx)
{
    Classification c;
    for (const CTxIn& txin : wtx.vin) {
        const KeyOwnership level = wallet.IsMineInput(txin);
        if (level != OwnershipNone) {
            c.nInputsOwned++;
            // Foreign inputs have no say in the flag. Once one owned input has failed, the flag
            // stays false and the wallet is not asked again.
            if (c.fInputsDenominated && !wallet.IsDenominatedInput(txin))
                c.fInputsDenominated = false;
        }
        if (level == OwnershipWatchOnly)
            c.fInvolvesWatchOnly = true;
        // Keeps the lowest level seen, so a single foreign input is enough to pull fromMe down to
        // OwnershipNone. This depends on the order of the enum, with OwnershipNone below the other
        // levels.
        if (level < c.fromMe)
            c.fromMe = level;
    }
    for (const CTxOut& txout : wtx.vout) {
        const KeyOwnership level = wallet.IsMineOutput(txout);
        if (level != OwnershipNone) {
            c.nOutputsOwned++;
            if (c.fOutputsDenominated && !IsDenominationValue(txout.nValue))
                c.fOutputsDenominated = false;
        }
        if (level == OwnershipWatchOnly)
            c.fInvolvesWatchOnly = true;
        if (level < c.toMe)
            c.toMe = level;
    }
    return c;
}

// Gives the single row of a transaction whose inputs and outputs all belong to the wallet. The
// amounts are the same for each type; only the type and the counterparty depend on the kind of
// mixing step.
WalletTxListEntry SelfPaymentRow(const CWallet& wallet, const CWalletTx& wtx, const uint256& hash,
                                 int64_t nTime, int64_t nCredit, int64_t nDebit,
                                 const WalletValueMap& mapValue, bool fWatchOnly)
{
    WalletTxListEntry row(hash, nTime, WalletTxListEntry::SendToSelf, "", 0, 0);
    if (ValueOf(mapValue, "VM") == "1") {
        row.entryType = WalletTxListEntry::Veilmixed;
        CTxDestination dest;
        if (!wtx.vout.empty() && ExtractScriptDestination(wtx.vout[0].scriptPubKey, dest))
            row.counterparty = AddressText(dest);
        else
            row.counterparty = ValueOf(mapValue, "to");
    } else {
        // Equals the fee because the caller has established that all inputs are owned, so nDebit
        // covers them all.
        const int64_t nFee = nDebit - wtx.GetValueOut();
        // Later assignments win. The fee does not change inside the loop and is tested last, so a
        // fee equal to MIXING_COLLATERAL_FEE decides the type whatever the outputs are worth.
        // Otherwise the last output with a collateral or denomination value decides, and with
        // neither the row stays SendToSelf.
        for (const CTxOut& txout : wtx.vout) {
            if (IsCollateralValue(txout.nValue))
                row.entryType = WalletTxListEntry::VeilmixMakeCollaterals;
            if (IsDenominationValue(txout.nValue))
                row.entryType = WalletTxListEntry::VeilmixCreateDenominations;
            if (nFee == MIXING_COLLATERAL_FEE)
                row.entryType = WalletTxListEntry::VeilmixCollateralPayment;
        }
    }
    // Change is taken out of both sides, which leaves the net amount as it was. With a debit of
    // 100, a credit of 99 and change of 30, the row shows -70 and 69, and the net is still -1, the
    // fee.
    const int64_t nChange = wallet.GetChange(wtx);
    row.debitAmount = nChange - nDebit;
    row.creditAmount = nCredit - nChange;
    row.watchOnly = fWatchOnly;
    return row;
}

void AppendSendRows(const CWallet& wallet, const CWalletTx& wtx, const uint256& hash, int64_t nTime,
                    int64_t nDebit, const WalletValueMap& mapValue, bool fWatchOnly,
                    QList<WalletTxListEntry>& rows)
{
    // The inputs are all owned when this is called, so the difference is the fee of the whole
    // transaction.
    int64_t nFee = nDebit - wtx.GetValueOut();
    const bool fMixed = ValueOf(mapValue, "VM") == "1";
    for (const CTxOut& txout : wtx.vout) {
        // Owned outputs, such as change, get no row; their value is simply missing from the
        // debits.
        if (wallet.IsMineOutput(txout) != OwnershipNone)
            continue;
        WalletTxListEntry row(hash, nTime);
        row.rowIndex = rows.size();
        row.watchOnly = fWatchOnly;
        CTxDestination dest;
        if (ExtractScriptDestination(txout.scriptPubKey, dest)) {
            row.entryType = WalletTxListEntry::SendToAddress;
            row.counterparty = AddressText(dest);
        } else {
            row.entryType = WalletTxListEntry::SendToOther;
            row.counterparty = ValueOf(mapValue, "to");
        }
        if (fMixed)
            row.entryType = WalletTxListEntry::Veilmixed;
        int64_t nValue = txout.nValue;
        // The first row carries the whole fee, and zeroing it keeps later rows from adding it
        // again. With a debit of 100, payments of 60 and 30 and an owned output of 9, the fee is 1
        // and the rows are -61 and -30. Their sum, -91, equals the net of 9 - 100.
        if (nFee > 0) {
            nValue += nFee;
            nFee = 0;
        }
        row.debitAmount = -nValue;
        rows.append(row);
    }
}

}  // namespace

bool WalletTxListEntry::isListed(const CWallet* wallet, const CWalletTx& wtx)
{
    // Only a coinbase is tested here. A coinstake without a place in the main chain can still be
    // listed, and refreshStatus then gives its row the NotAccepted state.
    if (wtx.IsCoinbaseTx())
        return wallet->Chain().GetDepthFromBranch(wtx) >= 1;
    return true;
}

// The cases are tried from the most specific to the least, and their order matters. Receiving and
// generated transactions go first, then a denomination step, a payment to oneself, a payment to
// others, and last a mixture that cannot be split. A coinbase or coinstake with no owned output
// gives an empty list.
QList<WalletTxListEntry> WalletTxListEntry::fromWalletTx(const CWallet* wallet,
                                                         const CWalletTx& wtx)
{
    QList<WalletTxListEntry> rows;
    const int64_t nCredit = wtx.GetCredit(OWNERSHIP_ALL);
    const int64_t nDebit = wtx.vin.empty() ? 0 : wtx.GetDebit(OWNERSHIP_ALL);
    const int64_t nNet = nCredit - nDebit;
    const int64_t nTime = wtx.DisplayTime();
    const uint256 hash = wtx.GetHash();
    const WalletValueMap mapValue = wtx.mapValue;

    // Generated transactions are taken here even when the net is zero or negative, because
    // AppendReceiveRows works out a coinstake's amount itself in that case.
    if (nNet > 0 || wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) {
        AppendReceiveRows(*wallet, wtx, hash, nTime, nNet, nDebit, mapValue, rows);
        return rows;
    }
    const Classification c = Classify(*wallet, wtx);
    // The product is zero when either count is zero, which rules out flags that are true only
    // because nothing was owned. Foreign inputs and outputs are allowed, as other people take part
    // in the same transaction. The test must precede the next one, which would also accept a step
    // whose inputs and outputs are all owned.
    if (c.fInputsDenominated && c.fOutputsDenominated && c.nInputsOwned * c.nOutputsOwned != 0) {
        rows.append(WalletTxListEntry(hash, nTime, VeilmixDenominate, "", -nDebit, nCredit));
    } else if (c.fromMe > OwnershipNone && c.toMe > OwnershipNone) {
        rows.append(SelfPaymentRow(*wallet, wtx, hash, nTime, nCredit, nDebit, mapValue,
                                   c.fInvolvesWatchOnly));
    } else if (c.fromMe > OwnershipNone) {
        AppendSendRows(*wallet, wtx, hash, nTime, nDebit, mapValue, c.fInvolvesWatchOnly, rows);
    } else {
        // At least one input is foreign, so no fee or payment can be assigned to the wallet. The
        // row holds just the net change: an owned input of 50 and a credit of 20 give -30.
        WalletTxListEntry row(hash, nTime, Other, "", nNet, 0);
        row.watchOnly = c.fInvolvesWatchOnly;
        rows.append(row);
    }
    return rows;
}

QList<WalletTxListEntry> WalletTxListEntry::rowsOrFallback(const CWallet* wallet,
                                                           const uint256& hash,
                                                           const CWalletTx& wtx)
{
    try {
        return fromWalletTx(wallet, wtx);
    } catch (const std::exception& e) {
        // One bad transaction must not take the history (or the program) with it.
        LogFormatted("WalletTxListEntry::fromWalletTx %s: %s\n", hash.ToString(), e.what());
        // A new list is used; rows finished before the exception were local to fromWalletTx and
        // are gone. The fallback row keeps type Other, zero amounts and index 0.
        QList<WalletTxListEntry> rows;
        rows.append(WalletTxListEntry(hash, wtx.DisplayTime()));
        return rows;
    }
}

void WalletTxListEntry::refreshStatus(const CWallet* wallet, const CWalletTx& wtx)
{
    refreshStatus(wallet, wtx, wallet->Chain().GetChainDepth(wtx, true));
}

void WalletTxListEntry::refreshStatus(const CWallet* wallet, const CWalletTx& wtx, int64_t nDepth)
{
    CWalletChainView& chain = wallet->Chain();
    const CBlockIndexEntry* pentry = chain.LookupEntry(wtx.hashBlock);
    // A transaction without a known block gets the largest height, so its key sorts after those of
    // transactions in blocks.
    const int nHeight = pentry ? pentry->nHeight : INT_MAX;
    const int nBest = chain.BestHeight();
    const int nBlocksToMature = chain.BlocksUntilMature(wtx);
    WalletTxListStatus& status = listStatus;

    // Formatted for every row a status sort reads: a plain buffer, not a stream.
    char szKey[48];
    // Zero padding makes text order agree with numeric order. Height 250, no coinbase, time
    // 1700000000 and row 2 give 0000000250-0-1700000000-002. Even the widest values of these types
    // need 36 characters and the terminator, which fit in the buffer.
    std::snprintf(szKey, sizeof(szKey), "%010d-%01d-%010u-%03d", nHeight,
                  wtx.IsCoinbaseTx() ? 1 : 0, static_cast<unsigned int>(wtx.nTimeReceived),
                  rowIndex);
    status.orderKey = szKey;
    status.inBalance = wtx.IsTrustedTx() && nBlocksToMature <= 0;
    status.confirmations = nDepth;
    // Both markers are stored before the early return below, so a transaction that is not final
    // also counts as refreshed in statusIsStale.
    status.heightSeen = nBest;
    status.locksSeen = CompletedLockCount();
    // The object is reused between refreshes, so values from an earlier state must be cleared; the
    // branches below set only the field that belongs to their own state.
    status.blocksToMaturity = 0;
    status.lockValue = 0;

    if (!chain.IsFinal(wtx)) {
        // Below the threshold a lock time is a block height, otherwise a time. A lock at height
        // 1050 with the best block at 1000 gives a lockValue of 50.
        if (wtx.nLockTime < LOCKTIME_THRESHOLD) {
            status.state = WalletTxListStatus::OpenUntilBlock;
            status.lockValue = static_cast<uint32_t>(wtx.nLockTime - static_cast<uint32_t>(nBest));
        } else {
            status.state = WalletTxListStatus::OpenUntilDate;
            status.lockValue = wtx.nLockTime;
        }
        return;
    }
    // Asked only where a state depends on it: the request count hashes the transaction.
    const auto unheard = [&] {
        // The age is tested first, so the request count is not asked for a recent transaction. An
        // age of exactly 120 does not pass, nor does a receive time ahead of the adjusted clock,
        // which gives a negative age.
        return GetPeerAdjustedTime() - static_cast<int64_t>(wtx.nTimeReceived) > OFFLINE_AGE &&
               wtx.PeerRequestCount() == 0;
    };
    // Generated rows are judged by maturity and by depth in the branch, not by confirmations,
    // which include the instant-lock bonus.
    if (entryType == Generated) {
        if (nBlocksToMature <= 0) {
            status.state = WalletTxListStatus::Confirmed;
        } else if (chain.GetDepthFromBranch(wtx) < 1) {
            status.state = WalletTxListStatus::NotAccepted;
        } else {
            status.state = WalletTxListStatus::Immature;
            status.blocksToMaturity = nBlocksToMature;
            // Replaces Immature only; blocksToMaturity keeps its value for the warning state too.
            if (unheard())
                status.state = WalletTxListStatus::MaturesWarning;
        }
        return;
    }
    // A transaction in a block has been heard of, whatever the request count says.
    if (status.confirmations < 0)
        status.state = WalletTxListStatus::Conflicted;
    else if (status.confirmations == 0)
        status.state = unheard() ? WalletTxListStatus::Offline : WalletTxListStatus::Unconfirmed;
    else if (status.confirmations >= SafeConfirmations)
        status.state = WalletTxListStatus::Confirmed;
    else
        status.state = WalletTxListStatus::Confirming;
}

bool WalletTxListEntry::statusIsStale(const CWallet* wallet) const
{
    // A new best block or a newly completed lock makes the row stale. Elapsed time is not looked
    // at, so an Unconfirmed row turns Offline only when something refreshes it.
    return listStatus.heightSeen != wallet->Chain().BestHeight() ||
           listStatus.locksSeen != CompletedLockCount();
}

QString WalletTxListEntry::formatRowId(const uint256& hash, int index)
{
    // Row 2 gets the transaction hash followed by -002. The index sets rows of one transaction
    // apart, so it must match the rowIndex given when the rows were built.
    return QString::fromStdString(hash.ToString()) + QString::asprintf("-%03d", index);
}

int CompletedLockCount()
{
    return g_mixingServices.Get().CompletedLockCount();
}
