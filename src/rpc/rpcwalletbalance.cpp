// Balances, received amounts and account moves of the main wallet. Every command walks the
// whole wallet under the dispatch's cs_main and cs_wallet, but getbalance without parameters
// between changes, which reads the wallet's kept balance without them.
#include "chain/base58check.h"
#include "rpc/jsontext.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/timedata.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <climits>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::list<std::pair<CTxDestination, int64_t>> AmountList;

// Sums for one address, or for one account when merged. INT_MAX in the depths means nothing
// received yet, so the first std::min takes the real depth; it is shown as 0 confirmations.
struct CReceivedTally
{
    int64_t nAmount = 0;
    int nDepth = INT_MAX;
    int nChainDepth = INT_MAX;
    std::vector<uint256> vTxHashes;
    bool fWatchOnly = false;
};

// Received amounts count only transactions that may ever confirm as they are.
bool IsCountedReceipt(CWallet& wallet, const CWalletTx& wtx)
{
    return !wtx.IsCoinbaseTx() && !wtx.IsCoinstakeTx() && wallet.Chain().IsFinal(wtx);
}

// Works in two passes: the transactions are tallied by address, then the address book is walked to
// give each address its account. An owned address without a book entry is therefore tallied but
// not shown.
CJsonValue ListReceivedTotals(const JsonArray& params, bool fByAccounts)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    const int nMinDepth = RpcIntParam(params, 0, 1);
    const bool fIncludeEmpty = RpcBoolParam(params, 1, false);
    const int filter = RpcOwnershipFilter(params, 2);

    std::map<CBase58Address, CReceivedTally> mapTally;
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsCountedReceipt(wallet, wtx))
            continue;
        // Two depths are kept side by side: the first is held against minconf and shown as
        // confirmations, the second is only shown, as bcconfirmations.
        const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
        const int nChainDepth = wallet.Chain().GetChainDepth(wtx, false);
        if (nDepth < nMinDepth)
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            if (!ExtractScriptDestination(txout.scriptPubKey, dest))
                continue;
            const int nOwnership = GetDestinationOwnership(wallet, dest);
            if (!(nOwnership & filter))
                continue;
            CReceivedTally& tally = mapTally[CBase58Address(dest)];
            tally.nAmount += txout.nValue;
            // The least depth wins: outputs at 7 and 3 confirmations make the address show 3, that
            // of its newest receipt.
            tally.nDepth = std::min(tally.nDepth, nDepth);
            tally.nChainDepth = std::min(tally.nChainDepth, nChainDepth);
            tally.vTxHashes.push_back(wtx.GetHash());
            if (nOwnership & OWNERSHIP_WATCH_ONLY)
                tally.fWatchOnly = true;
        }
    }

    CJsonValue result = CJsonValue::EmptyArray();
    std::map<std::string, CReceivedTally> mapAccountTally;
    for (const auto& entry : wallet.mapAddressBook) {
        const CBase58Address address(entry.first);
        const std::string& strAccount = entry.second;
        const auto it = mapTally.find(address);
        if (it == mapTally.end() && !fIncludeEmpty)
            continue;
        // Stands in for an address with no receipts when includeempty is set: it adds 0 and leaves
        // an account's least depth as it was, because INT_MAX cannot win a minimum.
        const CReceivedTally empty;
        const CReceivedTally& tally = it == mapTally.end() ? empty : it->second;
        if (fByAccounts) {
            CReceivedTally& item = mapAccountTally[strAccount];
            // Several addresses may bear one account name, so output waits for the whole book:
            // address totals of 5 and 2 become one row of 7.
            item.nAmount += tally.nAmount;
            item.nDepth = std::min(item.nDepth, tally.nDepth);
            item.nChainDepth = std::min(item.nChainDepth, tally.nChainDepth);
            item.fWatchOnly = tally.fWatchOnly;
            continue;
        }
        CJsonValue obj = CJsonValue::EmptyObject();
        if (tally.fWatchOnly)
            obj.push_back("involvesWatchonly", true);
        obj.push_back("address", address.ToString());
        obj.push_back("account", strAccount);
        obj.push_back("amount", AmountToRpcValue(tally.nAmount));
        obj.push_back("confirmations", tally.nDepth == INT_MAX ? 0 : tally.nDepth);
        obj.push_back("bcconfirmations", tally.nChainDepth == INT_MAX ? 0 : tally.nChainDepth);
        CJsonValue txids = CJsonValue::EmptyArray();
        for (const uint256& hash : tally.vTxHashes)
            txids.push_back(hash.GetHexString());
        obj.push_back("txids", txids);
        result.push_back(obj);
    }
    if (fByAccounts) {
        for (const auto& entry : mapAccountTally) {
            const CReceivedTally& tally = entry.second;
            CJsonValue obj = CJsonValue::EmptyObject();
            if (tally.fWatchOnly)
                obj.push_back("involvesWatchonly", true);
            obj.push_back("account", entry.first);
            obj.push_back("amount", AmountToRpcValue(tally.nAmount));
            obj.push_back("confirmations", tally.nDepth == INT_MAX ? 0 : tally.nDepth);
            obj.push_back("bcconfirmations", tally.nChainDepth == INT_MAX ? 0 : tally.nChainDepth);
            result.push_back(obj);
        }
    }
    return result;
}

}  // namespace

// Has three ways to an answer: the wallet's own total without parameters, a walk over the
// transactions for "*", and SumAccountBalance for a named account. Only the last needs accounting
// to be enabled.
CJsonValue RpcGetBalance(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "getbalance ( \"account\" minconf includeWatchonly )\n"
            "Without arguments, returns the total available balance.\n"
            "With an account, returns the balance in that account (\"*\" for all accounts).");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    if (params.empty())
        return AmountToRpcValue(wallet.GetBalance());
    const int nMinDepth = RpcIntParam(params, 1, 1);
    const int filter = RpcOwnershipFilter(params, 2);
    const std::string& strAccount = params[0].get_str();
    if (strAccount == "*") {
        // From the transactions, not the unspent outputs: sends and fees count at any depth.
        int64_t nBalance = 0;
        for (const auto& item : wallet.mapWallet) {
            const CWalletTx& wtx = item.second;
            // A skipped transaction counts on neither side, so its sends and its fee are not taken
            // off either.
            if (!wallet.Chain().IsFinal(wtx) || wallet.Chain().BlocksUntilMature(wtx) > 0 ||
                wallet.Chain().GetChainDepth(wtx, true) < 0)
                continue;
            AmountList listReceived, listSent;
            int64_t nFee = 0;
            std::string strSentAccount;
            wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
            // The minimum depth holds back receipts only. With minconf 1, a receipt of 10 at depth
            // 3 and a send of 4 with a fee of 1 at depth 0 give 10 - 4 - 1 = 5.
            if (wallet.Chain().GetChainDepth(wtx, true) >= nMinDepth) {
                for (const auto& r : listReceived)
                    nBalance += r.second;
            }
            for (const auto& s : listSent)
                nBalance -= s.second;
            nBalance -= nFee;
        }
        return AmountToRpcValue(nBalance);
    }
    RequireAccountingEnabled();
    const std::string strName = ParseRpcAccountName(params[0]);
    return AmountToRpcValue(SumAccountBalance(strName, nMinDepth, filter));
}

// Answers only the call without parameters, and takes no lock here. False is no error: there are
// parameters, no wallet or no kept balance to give, so the answer has to come from RpcGetBalance;
// resultRet is then untouched.
bool ReadKeptGetBalance(const JsonArray& params, CJsonValue& resultRet)
{
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    int64_t nBalance = 0;
    if (!params.empty() || !pwallet || !pwallet->ReadKeptBalance(nBalance))
        return false;
    resultRet = AmountToRpcValue(nBalance);
    return true;
}

bool ReadKeptGetBalanceText(const JsonArray& params, std::string& strResultRet)
{
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    int64_t nBalance = 0;
    if (!params.empty() || !pwallet || !pwallet->ReadKeptBalance(nBalance))
        return false;
    strResultRet = ThreadsTextFor(
        nBalance, [](int64_t nAmount) { return WriteJson(AmountToRpcValue(nAmount)); });
    return true;
}

// The address is parsed before the locks; the work then runs under cs_main and cs_wallet. It holds
// params by reference for minconf, so they must outlive it.
RpcLockedWork PrepareGetReceivedByAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaddress \"pelmoraaddress\" ( minconf )\n"
            "Returns the total amount received by the address in transactions with at least "
            "minconf confirmations.");
    // Its first check: a text that is no address is refused before the locks.
    const CBase58Address address(params[0].get_str());
    if (!address.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Pelmora address");
    return [&params, address] {
        AssertLockHeld(cs_main);
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        CScript scriptPubKey;
        SetPayToDestination(scriptPubKey, address.GetDestination());
        // An address that is not the wallet's gives 0, not an error, and does so before minconf is
        // read.
        if (GetScriptOwnership(wallet, scriptPubKey) == OwnershipNone)
            return CJsonValue(0);
        const int nMinDepth = RpcIntParam(params, 1, 1);
        int64_t nAmount = 0;
        for (const auto& item : wallet.mapWallet) {
            const CWalletTx& wtx = item.second;
            if (!IsCountedReceipt(wallet, wtx))
                continue;
            for (const CTxOut& txout : wtx.vout) {
                // Compares whole scripts with the one SetPayToDestination writes for the address,
                // so an output paying the same key by another form of script is not counted. The
                // listreceivedbyaddress command goes by the extracted destination instead.
                if (txout.scriptPubKey == scriptPubKey &&
                    wallet.Chain().GetChainDepth(wtx, true) >= nMinDepth)
                    nAmount += txout.nValue;
            }
        }
        return AmountToRpcValue(nAmount);
    };
}

CJsonValue RpcGetReceivedByAddress(const JsonArray& params, bool fHelp)
{
    return PrepareGetReceivedByAddress(params, fHelp)();
}

CJsonValue RpcGetReceivedByAccount(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaccount \"account\" ( minconf )\n"
            "Returns the total amount received by addresses with <account> in transactions with "
            "at least [minconf] confirmations.");
    AssertLockHeld(cs_main);
    RequireAccountingEnabled();
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    const int nMinDepth = RpcIntParam(params, 1, 1);
    const std::string strAccount = ParseRpcAccountName(params[0]);
    // Gathered first, so that each output needs one look-up in the set and not a walk through the
    // address book.
    std::set<CTxDestination> setAddress;
    for (const auto& entry : wallet.mapAddressBook) {
        if (entry.second == strAccount)
            setAddress.insert(entry.first);
    }
    int64_t nAmount = 0;
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsCountedReceipt(wallet, wtx))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            // The depth is asked for last, so only outputs paying the account's own addresses cost
            // that look-up.
            if (ExtractScriptDestination(txout.scriptPubKey, dest) &&
                GetDestinationOwnership(wallet, dest) != OwnershipNone && setAddress.count(dest) &&
                wallet.Chain().GetChainDepth(wtx, true) >= nMinDepth)
                nAmount += txout.nValue;
        }
    }
    return AmountToRpcValue(nAmount);
}

CJsonValue RpcListReceivedByAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaddress ( minconf includeempty includeWatchonly)\n"
            "List balances by receiving address.");
    AssertLockHeld(cs_main);
    return ListReceivedTotals(params, false);
}

CJsonValue RpcListReceivedByAccount(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaccount ( minconf includeempty includeWatchonly)\n"
            "List balances by account.");
    AssertLockHeld(cs_main);
    RequireAccountingEnabled();
    return ListReceivedTotals(params, true);
}

// Builds the balances in one walk: accounts start at 0, each transaction takes its sends and fee
// from one account and credits receipts to the accounts of their addresses, and the recorded moves
// come last.
CJsonValue RpcListAccounts(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "listaccounts ( minconf includeWatchonly)\n"
            "Returns Object that has account names as keys, account balances "
            "as values.");
    AssertLockHeld(cs_main);
    RequireAccountingEnabled();
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    const int nMinDepth = RpcIntParam(params, 0, 1);
    const int filter = RpcOwnershipFilter(params, 1);
    std::map<std::string, int64_t> mapAccountBalances;
    // Entered first so that an account without transactions still shows, with 0. Setting 0 again
    // for a second address of the same account loses nothing, as no amount has been added yet.
    for (const auto& entry : wallet.mapAddressBook) {
        if (GetDestinationOwnership(wallet, entry.first) & filter)
            mapAccountBalances[entry.second] = 0;
    }
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
        if (nDepth < 0)
            continue;
        AmountList listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
        // Sends and fee count from depth 0, while the receipts below wait for minconf and for
        // maturity.
        mapAccountBalances[strSentAccount] -= nFee;
        for (const auto& s : listSent)
            mapAccountBalances[strSentAccount] -= s.second;
        if (nDepth >= nMinDepth && wallet.Chain().BlocksUntilMature(wtx) == 0) {
            for (const auto& r : listReceived) {
                const auto it = wallet.mapAddressBook.find(r.first);
                // A receipt whose destination is missing from the book goes to the empty account,
                // so it still shows up in the sums.
                mapAccountBalances[it != wallet.mapAddressBook.end() ? it->second : ""] += r.second;
            }
        }
    }
    // RpcMove records two entries of opposite sign, so a move shifts money between accounts and
    // leaves their sum alone.
    for (const CAccountMove& entry : wallet.listAccountMoves)
        mapAccountBalances[entry.strAccount] += entry.nCreditDebit;
    CJsonValue result = CJsonValue::EmptyObject();
    for (const auto& entry : mapAccountBalances)
        result.push_back(entry.first, AmountToRpcValue(entry.second));
    return result;
}

// Writes both halves of the move in one database transaction, so the file gets both or neither.
// The wallet's lists in memory have no such transaction: they change as each half is recorded and
// are undone by hand on failure.
CJsonValue RpcMove(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error(
            "move \"fromaccount\" \"toaccount\" amount ( minconf \"comment\" )\n"
            "Move from one account in your wallet to another.");
    RequireAccountingEnabled();
    CWallet& wallet = RpcMainWallet();
    const std::string strFrom = ParseRpcAccountName(params[0]);
    const std::string strTo = ParseRpcAccountName(params[1]);
    const CAmount nAmount = ParseRpcAmount(params[2]);
    if (params.size() > 3)
        (void)params[3].get_int64();
    const std::string strComment = params.size() > 4 ? params[4].get_str() : std::string();

    // Held to the end, so no other thread that takes this lock sees one half alone or draws an
    // order position while the counter may still be reset.
    LOCK(wallet.cs_wallet);
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    if (!walletdb.BeginDbTxn())
        throw MakeRpcErrorObject(RpcErrorCode::DatabaseFailure, "database error");
    const int64_t nNow = GetPeerAdjustedTime();
    const int64_t nOrderPosNextBefore = wallet.nOrderPosNext;
    size_t nRecorded = 0;
    bool fOk = true;
    // Side 0 debits and side 1 credits: moving 5 from "rent" to "food" records -5 for rent with
    // food as the other account, then +5 for food with rent as the other.
    for (int nSide = 0; nSide < 2 && fOk; nSide++) {
        CAccountMove entry;
        entry.nOrderPos = wallet.NextOrderPosition(&walletdb);
        entry.strAccount = nSide == 0 ? strFrom : strTo;
        entry.nCreditDebit = nSide == 0 ? -nAmount : nAmount;
        entry.nTime = nNow;
        entry.strOtherAccount = nSide == 0 ? strTo : strFrom;
        entry.strComment = strComment;
        // Only a success raises nRecorded, which thus counts the entries to take back: 1 when the
        // second side fails, 2 when the commit does.
        fOk = wallet.RecordAccountMove(entry, walletdb);
        if (fOk)
            nRecorded++;
    }
    if (fOk)
        fOk = walletdb.CommitDbTxn();
    else
        (void)walletdb.AbortDbTxn();
    if (!fOk) {
        // Half a move must not stay in memory: the file holds none of it.
        for (; nRecorded > 0; nRecorded--) {
            // The entry recorded last is at the back of the list, so working from the back removes
            // just this call's entries.
            const CAccountMove* pentry = &wallet.listAccountMoves.back();
            for (auto it = wallet.mapOrderedTx.begin(); it != wallet.mapOrderedTx.end(); ++it) {
                // The map holds a plain pointer to the entry. It is found by that pointer and
                // erased before pop_back, which would leave it dangling.
                if (it->second.second == pentry) {
                    wallet.mapOrderedTx.erase(it);
                    break;
                }
            }
            wallet.listAccountMoves.pop_back();
        }
        // Puts the counter back to its value before the move, so the next entry takes the position
        // this one had drawn.
        wallet.nOrderPosNext = nOrderPosNextBefore;
        throw MakeRpcErrorObject(RpcErrorCode::DatabaseFailure, "database error");
    }
    return true;
}
