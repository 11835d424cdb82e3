// The wallet's history as entries: listtransactions, listsinceblock and gettransaction, under
// the dispatch's cs_main and cs_wallet.
#include "chain/base58check.h"
#include "primitives/block.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctxjson.h"
#include "rpc/rpcwallet.h"
#include "script/ismine.h"
#include "validation/anchoredtx.h"
#include "validation/txcheck.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/variant/get.hpp>

namespace {

// Turns wallet transactions and account moves into JSON entries. AppendTransactionEntries does the
// central work: it splits a transaction into sent and received amounts, appends an entry for each
// that fits the account, and calls WalletTransactionToJson for the shared fields in the long form.
// The three commands differ in how they choose transactions: by a window over the wallet's order,
// by depth below a given block, or by hash with a fallback to a lookup outside the wallet. They
// rely on cs_main and the wallet's lock staying held, so depths and heights within one reply
// belong to the same chain state.
typedef std::list<std::pair<CTxDestination, int64_t>> AmountList;

void AppendAddressIfKnown(CJsonValue& entry, const CTxDestination& dest)
{
    // The pointer form of boost::get yields null for another alternative instead of throwing. A
    // destination that is neither a key nor a script simply gets no address field.
    if (boost::get<CKeyID>(&dest) || boost::get<CScriptID>(&dest))
        entry.push_back("address", CBase58Address(dest).ToString());
}

bool IsMixedSpend(const CWalletTx& wtx)
{
    // Uses find because operator[] would insert an empty value and is not available on a const
    // map. A missing marker counts as not mixed.
    const auto it = wtx.mapValue.find("VM");
    return it != wtx.mapValue.end() && it->second == "1";
}

}  // namespace

// Appends the fields that belong to the transaction as a whole to an entry the caller has already
// begun, so it must be given an object. Account, category and amount are the caller's part.
void WalletTransactionToJson(CWallet& wallet, const CWalletTx& wtx, CJsonValue& entry)
{
    const uint256 hash = wtx.GetHash();
    const int nChainDepth = wallet.Chain().GetChainDepth(wtx, false);
    // Swiftlock depth counts towards the first figure only: a chain depth of 2 and a swiftlock
    // depth of 5 give 7 confirmations and 2 bcconfirmations.
    entry.push_back("confirmations", nChainDepth + GetSwiftlockDepth(hash));
    entry.push_back("bcconfirmations", nChainDepth);
    if (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx())
        entry.push_back("generated", true);
    // Outside a block there is no hash, index or time to show, so the three fields are left out
    // rather than filled with blanks.
    if (nChainDepth > 0) {
        entry.push_back("blockhash", wtx.hashBlock.GetHexString());
        entry.push_back("blockindex", wtx.nIndex);
        int64_t nBlockTime = 0;
        bool fMainChain = false;
        // If the block cannot be found the field is still written, as 0, so blocktime is present
        // whenever blockhash is.
        if (wallet.Chain().LookupBlockTime(wtx.hashBlock, nBlockTime, fMainChain))
            entry.push_back("blocktime", nBlockTime);
        else
            entry.push_back("blocktime", 0);
    }
    entry.push_back("txid", hash.GetHexString());
    CJsonValue conflicts = CJsonValue::EmptyArray();
    for (const uint256& hash : wtx.ConflictingTxids())
        conflicts.push_back(hash.GetHexString());
    entry.push_back("walletconflicts", std::move(conflicts));
    entry.push_back("time", wtx.DisplayTime());
    entry.push_back("timereceived", static_cast<int64_t>(wtx.nTimeReceived));
    // Notes keep their own keys, so the "comment" and "to" stored by the send commands and the
    // "VM" marker appear as fields of the entry.
    for (const auto& item : wtx.mapValue)
        entry.push_back(item.first, item.second);
}

// Appends zero or more entries for one transaction to ret, sent ones first. An account of "*"
// matches every account; nMinDepth holds back received entries only; fLong adds the shared fields
// to each entry.
void AppendTransactionEntries(CWallet& wallet, const CWalletTx& wtx, const std::string& strAccount,
                              int nMinDepth, bool fLong, CJsonValue& ret, int filter)
{
    AmountList listReceived, listSent;
    int64_t nFee = 0;
    std::string strSentAccount;
    wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
    const bool fAllAccounts = strAccount == "*";
    // One watch-only input is enough to mark each entry of this transaction; otherwise the mark
    // depends on the entry's own destination.
    const bool fInvolvesWatchonly = wtx.GetDebit(OWNERSHIP_WATCH_ONLY) > 0;

    // A coinstake has no sent entries: it is shown once, as generated, in the second half. Sent
    // entries all carry the one account the transaction was charged to, so the account test is
    // made once for the whole list.
    if (!wtx.IsCoinstakeTx() && !listSent.empty() &&
        (fAllAccounts || strAccount == strSentAccount)) {
        for (const auto& s : listSent) {
            CJsonValue entry = CJsonValue::EmptyObject();
            if (fInvolvesWatchonly ||
                (GetDestinationOwnership(wallet, s.first) & OWNERSHIP_WATCH_ONLY))
                entry.push_back("involvesWatchonly", true);
            entry.push_back("account", strSentAccount);
            AppendAddressIfKnown(entry, s.first);
            entry.push_back("category", IsMixedSpend(wtx) ? "veilmixed" : "send");
            entry.push_back("amount", AmountToRpcValue(-s.second));
            // The fee is the whole transaction's and is repeated in each sent entry. Payments of 3
            // and 4 with a fee of 0.1 give amounts -3 and -4, each with fee -0.1, so adding up the
            // fee fields counts it twice.
            entry.push_back("fee", AmountToRpcValue(-nFee));
            if (fLong)
                WalletTransactionToJson(wallet, wtx, entry);
            ret.push_back(std::move(entry));
        }
    }

    const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
    // Comes after the sent half on purpose: with nMinDepth 0, a transaction at negative depth
    // keeps its sent entries and loses the received ones.
    if (listReceived.empty() || nDepth < nMinDepth)
        return;
    const bool fGenerated = wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx();
    for (const auto& r : listReceived) {
        // A received amount is booked by the label of its address, not by the transaction, so one
        // transaction can add entries for several accounts. An address missing from the book
        // belongs to the account with the empty name.
        const auto it = wallet.mapAddressBook.find(r.first);
        const std::string strEntryAccount = it != wallet.mapAddressBook.end() ? it->second : "";
        if (!fAllAccounts && strEntryAccount != strAccount)
            continue;
        CJsonValue entry = CJsonValue::EmptyObject();
        if (fInvolvesWatchonly || (GetDestinationOwnership(wallet, r.first) & OWNERSHIP_WATCH_ONLY))
            entry.push_back("involvesWatchonly", true);
        entry.push_back("account", strEntryAccount);
        AppendAddressIfKnown(entry, r.first);
        if (fGenerated) {
            // The depth test must come first, so that a generated transaction outside the chain is
            // called an orphan whatever its maturity count says.
            if (nDepth < 1)
                entry.push_back("category", "orphan");
            else if (wallet.Chain().BlocksUntilMature(wtx) > 0)
                entry.push_back("category", "immature");
            else
                entry.push_back("category", "generate");
        } else {
            entry.push_back("category", "receive");
        }
        // A coinstake shows -nFee in place of the output's value: with nFee at -5 the entry reads
        // 5, however large the output is.
        entry.push_back("amount", AmountToRpcValue(wtx.IsCoinstakeTx() ? -nFee : r.second));
        if (fLong)
            WalletTransactionToJson(wallet, wtx, entry);
        ret.push_back(std::move(entry));
        // That amount describes the whole coinstake, so a second output would report it again. The
        // loop stops after the first output that passed the account test.
        if (wtx.IsCoinstakeTx())
            break;
    }
}

namespace {

void AppendAccountMoveEntry(const CAccountMove& move, const std::string& strAccount,
                            CJsonValue& ret)
{
    // Matched by the account the record is kept for; the other side of the move is shown but does
    // not make the entry match.
    if (strAccount != "*" && strAccount != move.strAccount)
        return;
    CJsonValue entry = CJsonValue::EmptyObject();
    entry.push_back("account", move.strAccount);
    entry.push_back("category", "move");
    entry.push_back("time", move.nTime);
    entry.push_back("amount", AmountToRpcValue(move.nCreditDebit));
    entry.push_back("otheraccount", move.strOtherAccount);
    entry.push_back("comment", move.strComment);
    ret.push_back(std::move(entry));
}

}  // namespace

// Gathers entries from the newest backwards until count + from are there, cuts out the window and
// returns it oldest first.
CJsonValue RpcListTransactions(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 4)
        throw std::runtime_error(
            "listtransactions ( \"account\" count from includeWatchonly)\n"
            "Returns up to 'count' most recent transactions skipping the first 'from' "
            "transactions for account 'account'.");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    const std::string strAccount = params.empty() ? std::string("*") : params[0].get_str();
    const int nCount = RpcIntParam(params, 1, 10);
    const int nFrom = RpcIntParam(params, 2, 0);
    const int filter = RpcOwnershipFilter(params, 3);
    // Negative values would move the iterators below outside the array, so both are refused before
    // anything is gathered.
    if (nCount < 0)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Negative count");
    if (nFrom < 0)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Negative from");

    // In 64 bits: count + from may exceed the 32-bit range.
    const int64_t nWanted = static_cast<int64_t>(nCount) + nFrom;
    CJsonValue ret = CJsonValue::EmptyArray();
    for (auto it = wallet.mapOrderedTx.rbegin(); it != wallet.mapOrderedTx.rend(); ++it) {
        // Each slot holds a transaction pointer and a move pointer, and either may be null, so
        // both are tested on their own.
        const CWalletTx* pwtx = it->second.first;
        if (pwtx)
            AppendTransactionEntries(wallet, *pwtx, strAccount, 0, true, ret, filter);
        const CAccountMove* pmove = it->second.second;
        if (pmove)
            AppendAccountMoveEntry(*pmove, strAccount, ret);
        // Counts entries, not transactions, since one transaction can add several or none. The
        // list may therefore end up longer than wanted; the cut below removes the excess. With
        // count and from both 0, one slot is still read and then cut away.
        if (static_cast<int64_t>(ret.get_array().size()) >= nWanted)
            break;
    }
    JsonArray& entries = ret.get_array();
    const int64_t nSize = static_cast<int64_t>(entries.size());
    // With 12 entries, from 5 and count 10, nSkip is 5 and nEnd is 12, so 7 entries remain. A from
    // beyond the end makes both 12 and the result empty.
    const int64_t nSkip = std::min<int64_t>(nFrom, nSize);
    const int64_t nEnd = std::min<int64_t>(nSkip + nCount, nSize);
    // The entries are moved out, so ret must not be read after this.
    JsonArray kept(std::make_move_iterator(entries.begin() + nSkip),
                   std::make_move_iterator(entries.begin() + nEnd));
    std::reverse(kept.begin(), kept.end());
    return kept;
}

CJsonValue RpcListSinceBlock(const JsonArray& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error(
            "listsinceblock ( \"blockhash\" target-confirmations includeWatchonly)\n"
            "Get all transactions in blocks since block [blockhash], or all transactions if "
            "omitted");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    CWalletChainView& chain = wallet.Chain();
    const CBlockIndexEntry* pindex = nullptr;
    if (!params.empty()) {
        uint256 hash;
        hash.SetHexString(params[0].get_str());
        const CBlockIndexEntry* pentry = chain.LookupEntry(hash);
        // An unknown hash starts at the genesis block instead of failing. A known one is resolved
        // through its locator, so the starting entry may be a different block from the one named.
        pindex = pentry ? chain.FirstKnownEntry(chain.LocatorOf(pentry)) : chain.GenesisEntry();
    }
    int nTargetConfirms = 1;
    if (params.size() > 1) {
        nTargetConfirms = static_cast<int32_t>(params[1].get_int64());
        if (nTargetConfirms < 1)
            throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid parameter");
    }
    const int filter = RpcOwnershipFilter(params, 2);

    const int nBestHeight = chain.BestHeight();
    // At best height 100 a block at height 95 gives 6. That block's own transactions have depth 6
    // and are left out, while those from 96 upwards, at depth 5 or less, and unconfirmed ones are
    // listed. Without a starting block, -1 switches the test off.
    const int nDepth = pindex ? 1 + nBestHeight - pindex->nHeight : -1;
    CJsonValue transactions = CJsonValue::EmptyArray();
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx tx = item.second;
        if (nDepth == -1 || chain.GetChainDepth(tx, false) < nDepth)
            AppendTransactionEntries(wallet, tx, "*", 0, true, transactions, filter);
    }

    uint256 lastblock;
    const CBlockIndexEntry* pbest = chain.BestEntry();
    if (nTargetConfirms == 1) {
        if (pbest)
            lastblock = *pbest->phashBlock;
    } else {
        // The block that has exactly the wanted confirmations: best height 100 and target 6 give
        // height 95. In 64 bits a huge target gives a negative height, and the walk back then runs
        // past the first block to null.
        const int64_t nTargetHeight = static_cast<int64_t>(nBestHeight) + 1 - nTargetConfirms;
        const CBlockIndexEntry* pblockLast = pbest;
        while (pblockLast && pblockLast->nHeight > nTargetHeight)
            pblockLast = pblockLast->pprev;
        if (pblockLast)
            lastblock = *pblockLast->phashBlock;
    }
    CJsonValue ret = CJsonValue::EmptyObject();
    ret.push_back("transactions", transactions);
    ret.push_back("lastblock", lastblock.GetHexString());
    return ret;
}

// Answers from the wallet if it holds the transaction, with amounts and details; otherwise gives
// the plain transaction and its place in the chain.
CJsonValue RpcGetTransaction(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "gettransaction \"txid\" ( includeWatchonly )\n"
            "Get detailed information about in-wallet transaction <txid>");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    uint256 hash;
    hash.SetHexString(params[0].get_str());
    const int filter = RpcOwnershipFilter(params, 1);

    CJsonValue entry = CJsonValue::EmptyObject();
    const auto it = wallet.mapWallet.find(hash);
    if (it != wallet.mapWallet.end()) {
        const CWalletTx& wtx = it->second;
        TransactionToJson(wtx, uint256(), entry);
        const bool fImmature = (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) &&
                               wallet.Chain().BlocksUntilMature(wtx) > 0;
        // Generated coins that cannot be spent yet count as no credit, though the debit is still
        // taken in full.
        const int64_t nCredit = fImmature ? 0 : wtx.GetCredit(filter);
        const int64_t nDebit = wtx.GetDebit(filter);
        const int64_t nNet = nCredit - nDebit;
        int64_t nFee = 0;
        if (nDebit > 0) {
            int64_t nValueOut = 0;
            for (const CTxOut& txout : wtx.vout) {
                // The value is tested before the sum, so the addition is made only with two
                // amounts that are each in range.
                if (!InMoneyRange(txout.nValue) || !InMoneyRange(nValueOut + txout.nValue))
                    throw std::runtime_error("CTransaction::GetValueOut(): value out of range");
                nValueOut += txout.nValue;
            }
            nFee = nValueOut - nDebit;
        }
        // Taking the fee out leaves what went to others. Spending 10 to pay 3 with 6.9 change
        // gives net -3.1 and nFee 9.9 - 10 = -0.1, so the amount is -3 and the fee is shown apart
        // as -0.1.
        entry.push_back("amount", AmountToRpcValue(nNet - nFee));
        if (nDebit > 0)
            entry.push_back("fee", AmountToRpcValue(nFee));
        WalletTransactionToJson(wallet, wtx, entry);
        CJsonValue details = CJsonValue::EmptyArray();
        // The short form is enough, as the shared fields were just written to the outer entry.
        AppendTransactionEntries(wallet, wtx, "*", 0, false, details, filter);
        entry.push_back("details", details);
        return entry;
    }

    CTransaction tx;
    uint256 hashBlock;
    if (!LookupTransaction(hash, tx, hashBlock))
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                 "No information available about transaction");
    TransactionToJson(tx, uint256(), entry);
    if (hashBlock == 0) {
        entry.push_back("confirmations", 0);
    } else {
        entry.push_back("blockhash", hashBlock.GetHexString());
        const CBlockIndexEntry* pentry = wallet.Chain().LookupEntry(hashBlock);
        if (pentry) {
            // At best height 100 a block at height 98 gives 3 confirmations, and a block off the
            // main chain gives 0. If the block is not in the index, the field is left out
            // altogether.
            if (wallet.Chain().IsOnMainChain(pentry))
                entry.push_back("confirmations", 1 + wallet.Chain().BestHeight() - pentry->nHeight);
            else
                entry.push_back("confirmations", 0);
        }
    }
    return entry;
}
