#include "rpc/rpcspork.h"

#include <cstdint>
#include <stdexcept>

#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwalletaccess.h"
#include "validation/sporkservices.h"

CJsonValue RpcSpork(const JsonArray& params, bool /*fHelp*/)
{
    // Decided by the parameters alone: a help request passes none and gets the usage.
    if (params.size() == 1 && params[0].get_str() == "show") {
        CJsonValue ret = CJsonValue::EmptyObject();
        for (const auto& entry : g_sporkServices.Get().ActiveSporks())
            ret.push_back(SporkNameFromId(entry.first), entry.second.nValue);
        return ret;
    }
    if (params.size() == 2) {
        const int nSporkID = SporkIdFromName(params[0].get_str());
        if (nSporkID == -1)
            return "Invalid spork name";
        // The whole 64-bit value: cut to 32 bits, the far-future "off" time would turn negative.
        const int64_t nValue = params[1].get_int64();
        return g_sporkServices.Get().BroadcastSpork(nSporkID, nValue) ? "success" : "failure";
    }
    throw std::runtime_error(
        "spork <name> [<value>]\n<name> is the corresponding spork name, or 'show' to show all "
        "current spork settings<value> is a epoch datetime to enable or disable spork" +
        WalletPassphraseHelpNote());
}

namespace {

const CRpcCommandEntry vSporkCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"spork", &RpcSpork, true, false, false},
};

}  // namespace

void RegisterSporkRpcCommands()
{
    rpcCommandTable.Register(vSporkCommands, sizeof(vSporkCommands) / sizeof(vSporkCommands[0]));
}
