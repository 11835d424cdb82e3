// The sending commands and the two amounts that govern sending and staking. reservebalance and
// resendtx run without the dispatch's locks: the amounts are atomic and the resend takes the
// wallets' own locks.
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcwallet.h"
#include "validation/walletregistry.h"
#include "wallet/walletsettings.h"

#include <stdexcept>

namespace {

// Amounts are cut to whole multiples of this. The help texts call that step 0.01, which puts a
// whole coin at 100000000 units.
constexpr CAmount CENT_UNITS = 1000000;

}  // namespace

CJsonValue RpcSetTxFee(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "settxfee amount\n"
            "amount is a real and is rounded to the nearest 0.01");
    const CAmount nAmount = ParseRpcAmount(params[0]);
    // Integer division drops whatever lies below a cent: 2999999 units are stored as 2000000, and
    // 999999 as 0.
    nPayTxFee = (nAmount / CENT_UNITS) * CENT_UNITS;
    return true;
}

CJsonValue RpcReserveBalance(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "reservebalance [<reserve> [amount]]\n"
            "<reserve> is true or false to turn balance reserve on or off.\n"
            "<amount> is a real and rounded to cent.\n"
            "Set reserve amount not participating in network protection.\n"
            "If no parameters provided current setting is printed.");
    // With no parameters nothing is written and the call just reports the current setting.
    if (!params.empty()) {
        if (params[0].get_bool()) {
            // An amount must come with true and must not come with false. Both checks throw before
            // nReserveBalance is written, so a malformed call leaves the old setting in force.
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            const CAmount nAmount = ParseRpcAmount(params[1]);
            nReserveBalance = (nAmount / CENT_UNITS) * CENT_UNITS;
        } else {
            if (params.size() > 1)
                throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }
    // Read once, because another thread may change the atomic between two reads; "reserve" and
    // "amount" then describe the same value.
    const CAmount nReserve = nReserveBalance;
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("reserve", nReserve > 0);
    result.push_back("amount", AmountToRpcValue(nReserve));
    return result;
}

CJsonValue RpcResendTx(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("resendtx\nRe-send unconfirmed transactions.");
    BroadcastResendToWallets(true);
    return CJsonValue::Null();
}
