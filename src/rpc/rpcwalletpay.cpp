// Paying from the main wallet (sendtoaddress, sendfrom, sendmany), the address groupings, the
// spent-flag check and repair, and the proof-of-work generation switch. The sends and
// listaddressgroupings run under the dispatch's cs_main and cs_wallet; checkwallet and
// repairwallet run without them, the repair taking both itself.
#include "chain/base58check.h"
#include "key/stealth.h"
#include "mining/miner.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "script/standard.h"
#include "util/options.h"
#include "wallet/wallet.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A comment parameter: present, not null and not empty.
void PutNote(const JsonArray& params, size_t nIndex, const char* pszKey, CWalletTx& wtx)
{
    // The size test comes first, so a short parameter list is not read past its end. A skipped
    // note leaves no key behind, and so no blank field when the transaction is listed.
    if (params.size() > nIndex && !params[nIndex].is_null() && !params[nIndex].get_str().empty())
        wtx.mapValue[pszKey] = params[nIndex].get_str();
}

// The payee read before the locks, judged in the command's order: the parameter's type first.
const CBase58Address& CheckPayee(const CBase58Address& address, const CJsonValue& value)
{
    (void)value.get_str();
    if (!address.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Pelmora address");
    // Hands back the caller's own object, so the reference is good for as long as the captured
    // payee lives.
    return address;
}

// Compared with a string's size, which counts bytes: 12 characters of two bytes each already fill
// it.
constexpr size_t MAX_NARRATION_SIZE = 24;

}  // namespace

// Decodes the payee now and returns the work that is to run under the locks. The work keeps its
// own copy of the payee but refers to params, which must stay alive until it has run.
RpcLockedWork PrepareSendToAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(
            "sendtoaddress \"pelmoraaddress\" amount ( \"comment\" \"comment-to\" )\n"
            "Send an amount to a given address. The amount is a real and is rounded to the "
            "nearest 0.00000001" +
            WalletPassphraseHelpNote());
    if (IsRpcStealthAddressParam(params, 0)) {
        // Help was dealt with above, so the stealth branch is always asked for real work. Its
        // parameters are read here, before the locks, like those of the plain branch.
        const RpcLockedWork stealthSend = PrepareSendToStealthAddress(params, false);
        return [stealthSend] {
            (void)RpcMainWallet();
            // The wallet and its lock state are checked in the same order as in the plain branch,
            // so both kinds of address fail alike before the stealth work begins.
            RequireUnlockedWallet();
            return stealthSend();
        };
    }
    const CBase58Address payee = PreparseRpcAddress(params, 0);
    return [&params, payee] {
        CWallet& wallet = RpcMainWallet();
        // Checked before the address and the amount, so a locked wallet is reported ahead of a bad
        // parameter.
        RequireUnlockedWallet();
        const CBase58Address& address = CheckPayee(payee, params[0]);
        const CAmount nAmount = ParseRpcAmount(params[1]);
        CWalletTx wtx;
        PutNote(params, 2, "comment", wtx);
        PutNote(params, 3, "to", wtx);
        // The empty third argument is the narration, which PrepareSendFrom fills and this command
        // does not offer. An empty result means success, and wtx then holds the transaction whose
        // hash is returned.
        const std::string strError =
            wallet.SendToDestination(address.GetDestination(), nAmount, "", wtx);
        if (!strError.empty())
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, strError);
        return CJsonValue(wtx.GetHash().GetHexString());
    };
}

CJsonValue RpcSendToAddress(const JsonArray& params, bool fHelp)
{
    // Runs both steps in one go; params outlive the work, as it is finished before this returns.
    return PrepareSendToAddress(params, fHelp)();
}

// Like PrepareSendToAddress, but the amount is charged to a named account, whose balance is tested
// before the wallet is asked to send.
RpcLockedWork PrepareSendFrom(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 7)
        throw std::runtime_error(
            "sendfrom \"fromaccount\" \"topelmoraaddress\" amount ( minconf \"comment\" "
            "\"comment-to\" )\n"
            "Sent an amount from an account to a pelmora address." +
            WalletPassphraseHelpNote());
    const CBase58Address payee = PreparseRpcAddress(params, 1);
    return [&params, payee] {
        AssertLockHeld(cs_main);
        CWallet& wallet = RpcMainWallet();
        RequireUnlockedWallet();
        const std::string strAccount = ParseRpcAccountName(params[0]);
        const CBase58Address& address = CheckPayee(payee, params[1]);
        const CAmount nAmount = ParseRpcAmount(params[2]);
        // By default only funds with at least one confirmation count towards the account's
        // balance.
        const int nMinDepth = RpcIntParam(params, 3, 1);
        CWalletTx wtx;
        // Set before the send, so the transaction carries the account it is charged to when the
        // wallet takes it over.
        wtx.strFromAccount = strAccount;
        PutNote(params, 4, "comment", wtx);
        PutNote(params, 5, "to", wtx);
        std::string strNarration;
        // An optional seventh parameter. Null or an empty string counts as left out, as with the
        // comments, and the length is checked before any coins are touched.
        if (params.size() > 6 && !params[6].is_null() && !params[6].get_str().empty()) {
            strNarration = params[6].get_str();
            if (strNarration.size() > MAX_NARRATION_SIZE)
                throw std::runtime_error("Narration must be 24 characters or less.");
        }
        // Compares the amount alone, without the fee: an account with exactly 5 passes for a
        // payment of 5, and whether the fee can be met is settled by the send itself.
        if (nAmount > SumAccountBalance(strAccount, nMinDepth, OWNERSHIP_SPENDABLE))
            throw MakeRpcErrorObject(RpcErrorCode::FundsInsufficient,
                                     "Account has insufficient funds");
        const std::string strError =
            wallet.SendToDestination(address.GetDestination(), nAmount, strNarration, wtx);
        if (!strError.empty())
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, strError);
        return CJsonValue(wtx.GetHash().GetHexString());
    };
}

CJsonValue RpcSendFrom(const JsonArray& params, bool fHelp)
{
    return PrepareSendFrom(params, fHelp)();
}

namespace {

// The payees of sendmany's object, read in member order; none when it is not an object.
std::vector<CBase58Address> PreparsePayees(const JsonArray& params, size_t nIndex)
{
    std::vector<CBase58Address> vPayees;
    // An empty list is no error yet. The work reads the same parameter with get_obj before it uses
    // this list, so a wrong type is judged there, in the command's order.
    if (params.size() <= nIndex || params[nIndex].type() != obj_type)
        return vPayees;
    // Bad addresses are kept as well: leaving one out would shift the rest, and PrepareSendMany
    // pairs this list with the object's members by index.
    for (const JsonMember& member : params[nIndex].get_obj())
        vPayees.emplace_back(member.first);
    return vPayees;
}

}  // namespace

// Pays several addresses in one transaction. The work first checks each payee and builds the
// outputs, then tests lock state and balance, and only then creates and commits, so a bad entry
// anywhere in the list means nothing is sent.
RpcLockedWork PrepareSendMany(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(
            "sendmany \"fromaccount\" {\"address\":amount,...} ( minconf \"comment\" )\n"
            "Send multiple times. Amounts are double-precision floating point numbers." +
            WalletPassphraseHelpNote());
    const std::vector<CBase58Address> vPayees = PreparsePayees(params, 1);
    return [&params, vPayees] {
        AssertLockHeld(cs_main);
        CWallet& wallet = RpcMainWallet();
        const std::string strAccount = ParseRpcAccountName(params[0]);
        const JsonObject& sendTo = params[1].get_obj();
        const int nMinDepth = RpcIntParam(params, 2, 1);
        CWalletTx wtx;
        wtx.strFromAccount = strAccount;
        PutNote(params, 3, "comment", wtx);

        std::set<CBase58Address> setAddress;
        std::vector<std::pair<CScript, int64_t>> vecSend;
        CAmount nTotal = 0;
        for (size_t i = 0; i < sendTo.size(); i++) {
            const JsonMember& member = sendTo[i];
            // Same index on both sides: vPayees was filled from this object in member order.
            const CBase58Address& address = vPayees[i];
            if (!address.IsValid())
                throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                         "Invalid Pelmora address: " + member.first);
            // JSON text can name a key twice. The set compares decoded addresses, so a repeat is
            // refused instead of being paid twice.
            if (!setAddress.insert(address).second)
                throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                         "Invalid parameter, duplicated address: " + member.first);
            CScript scriptPubKey;
            SetPayToDestination(scriptPubKey, address.GetDestination());
            const CAmount nAmount = ParseRpcAmount(member.second);
            // Each amount is in range; their sum must be too, or it could wrap past the checks.
            if (nAmount > MAX_MONEY_UNITS - nTotal)
                throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid amount");
            // After each pass the total is at most MAX_MONEY_UNITS, which keeps the subtraction
            // above from going negative. With the total 2 below the limit, a further 2 is accepted
            // and 3 is refused.
            nTotal += nAmount;
            vecSend.emplace_back(scriptPubKey, nAmount);
        }
        // Comes after the payees here, unlike in the other two sends, so a malformed list is
        // reported even while the wallet is locked.
        RequireUnlockedWallet();
        if (nTotal > SumAccountBalance(strAccount, nMinDepth, OWNERSHIP_SPENDABLE))
            throw MakeRpcErrorObject(RpcErrorCode::FundsInsufficient,
                                     "Account has insufficient funds");

        // Creation and commit must work on the same reserved change key, so it lives in this scope
        // until both are done and is destroyed on the way out if either throws.
        CReserveKey keyChange(&wallet);
        int64_t nFeeRequired = 0;
        int32_t nChangePos = -1;
        std::string strFailReason;
        if (!wallet.CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, nChangePos,
                                      strFailReason, nullptr, OUTPUTS_ALL, false)) {
            // The fee found during the attempt tells the causes apart: a total of 5 with a fee of
            // 0.1 against a balance of 5.05 is reported as insufficient funds, while with 6 in the
            // wallet it is a creation failure.
            if (nTotal + nFeeRequired > wallet.GetBalance())
                throw MakeRpcErrorObject(RpcErrorCode::FundsInsufficient, "Insufficient funds");
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Transaction creation failed");
        }
        // Creating the transaction sends nothing; it is this step that hands it to the wallet for
        // good, so its hash is returned only if the commit succeeds.
        if (!wallet.CommitTransaction(wtx, keyChange, "tx"))
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Transaction commit failed");
        return CJsonValue(wtx.GetHash().GetHexString());
    };
}

CJsonValue RpcSendMany(const JsonArray& params, bool fHelp)
{
    return PrepareSendMany(params, fHelp)();
}

// Returns an array of groups, each an array of entries made of address, balance and, if there is
// one, label.
CJsonValue RpcListAddressGroupings(const JsonArray& /*params*/, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error(
            "listaddressgroupings\n"
            "Lists groups of addresses which have had their common ownership made public by "
            "common use as inputs or as the resulting change in past transactions");
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    // Taken once before the loops, so each address is a map lookup and all groups show balances
    // from the same moment.
    const std::map<CTxDestination, int64_t> balances = wallet.BalancesByAddress();
    CJsonValue result = CJsonValue::EmptyArray();
    for (const std::set<CTxDestination>& grouping : wallet.GroupLinkedAddresses()) {
        CJsonValue group = CJsonValue::EmptyArray();
        for (const CTxDestination& dest : grouping) {
            CJsonValue entry = CJsonValue::EmptyArray();
            entry.push_back(CBase58Address(dest).ToString());
            const auto itBalance = balances.find(dest);
            // An address that is linked to others but holds nothing has no balance record and is
            // shown with 0.
            entry.push_back(AmountToRpcValue(itBalance == balances.end() ? 0 : itBalance->second));
            const auto itBook = wallet.mapAddressBook.find(dest);
            // The label is a third element that is present only for addresses in the book, so
            // readers must allow for entries of two or three elements.
            if (itBook != wallet.mapAddressBook.end())
                entry.push_back(itBook->second);
            group.push_back(entry);
        }
        result.push_back(group);
    }
    return result;
}

namespace {

// Shared by both commands. The last argument of FixSpentCoins is the opposite of fRepair, so
// checkwallet counts mismatches without changing them, and repairwallet gets the same count for
// what it corrected.
CJsonValue CheckSpentCoins(bool fRepair)
{
    CWallet& wallet = RpcMainWallet();
    int nMismatch = 0;
    int64_t nAmount = 0;
    wallet.FixSpentCoins(nMismatch, nAmount, !fRepair);
    CJsonValue result = CJsonValue::EmptyObject();
    // A repair that found nothing to correct gives the same reply as a passed check. Otherwise the
    // name of the amount field shows whether the coins were changed or just counted.
    if (nMismatch == 0) {
        result.push_back("wallet check passed", true);
        return result;
    }
    result.push_back("mismatched spent coins", nMismatch);
    result.push_back(fRepair ? "amount affected by repair" : "amount in question",
                     AmountToRpcValue(nAmount));
    return result;
}

}  // namespace

CJsonValue RpcCheckWallet(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("checkwallet\nCheck wallet for integrity.");
    return CheckSpentCoins(false);
}

CJsonValue RpcRepairWallet(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("repairwallet\nRepair wallet if checkwallet reports any problem.");
    return CheckSpentCoins(true);
}

CJsonValue RpcGetGenerate(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getgenerate\nReturns true or false.");
    // Reads the option, not the state of any thread. RpcSetGenerate writes the same option, so its
    // last setting is what is reported here.
    return GetOptionBool("-gen", false);
}

CJsonValue RpcSetGenerate(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "setgenerate <generate> [genproclimit]\n"
            "<generate> is true or false to turn generation on or off.\n"
            "Generation is limited to [genproclimit] processors, -1 is unlimited.");
    bool fGenerate = params[0].get_bool();
    // Without a limit the earlier -genproclimit stays in force.
    if (params.size() > 1) {
        const int nGenProcLimit = static_cast<int32_t>(params[1].get_int64());
        SetOption("-genproclimit", std::to_string(nGenProcLimit));
        // A limit of 0 overrides the first parameter: setgenerate true 0 stores the limit, sets
        // -gen to 0 and asks for no generation.
        if (nGenProcLimit == 0)
            fGenerate = false;
    }
    // Both options are stored before the miner is called, so they already hold the new values when
    // it starts.
    SetOption("-gen", fGenerate ? "1" : "0");
    // The miner takes its blocks' keys from the wallet: without one no thread starts.
    StartMinerThreads(fGenerate, g_rpcNodeServices.Get().MainWallet());
    return CJsonValue::Null();
}
