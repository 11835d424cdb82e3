/*
 * Maps command names to rows and runs the chosen row's handler under the locks it needs. A call
 * goes through Find, then Admit for the wallet and safe-mode checks, then Run, which turns
 * standard exceptions into RPC errors. ExecuteKeptToJson tries a kept answer alone and returns
 * false when the full path has to take the call. Register changes the map without a lock while
 * lookups read it, so rows must be in place before calls start.
 */
#include "rpc/rpctable.h"

#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "util/format.h"
#include "util/options.h"

#include <atomic>
#include <set>
#include <stdexcept>

namespace {

CJsonValue RpcHelp(const JsonArray& params, bool fHelp)
{
    // HelpText calls this handler too, with fHelp true; throwing before HelpText is reached ends
    // that recursion.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("help [command]\nList commands, or get help for a command.");
    const std::string strCommand = params.empty() ? std::string() : params[0].get_str();
    return rpcCommandTable.HelpText(strCommand);
}

CJsonValue RpcStop(const JsonArray& params, bool fHelp)
{
    // One parameter is accepted and ignored.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("stop\nStop Pelmora server.");
    g_rpcNodeServices.Get().RequestShutdown();
    return "Pelmora server stopping";
}

const CRpcCommandEntry vTableCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"help", &RpcHelp, true, true, false},
    {"stop", &RpcStop, true, true, false},
};

}  // namespace

// Must stay below vTableCommands: objects in one source file are initialised in order, and the
// constructor reads those rows.
CRpcDispatchTable rpcCommandTable;

CRpcDispatchTable::CRpcDispatchTable()
{
    Register(vTableCommands, sizeof(vTableCommands) / sizeof(vTableCommands[0]));
}

void CRpcDispatchTable::Register(const CRpcCommandEntry* pEntries, size_t nCount)
{
    // A name registered again replaces the earlier row.
    for (size_t i = 0; i < nCount; i++)
        mapCommands[pEntries[i].name] = pEntries[i];
    // A fresh number makes each thread's remembered row stale, including a remembered miss for a
    // name just added.
    nGeneration = NewGeneration();
}

uint64_t CRpcDispatchTable::NewGeneration()
{
    // The first number given is 1, so the 0 in a thread's empty cache matches no registered table.
    // The counter is shared, so two tables do not draw the same number.
    static std::atomic<uint64_t> nLast{0};
    return nLast.fetch_add(1) + 1;
}

const CRpcCommandEntry* CRpcDispatchTable::Find(const std::string& strName) const
{
    // A client mostly repeats its call: the row this thread found last, while the table is the
    // one it was found in, saves the search.
    struct CLastFound
    {
        uint64_t nTable = 0;
        std::string strName;
        const CRpcCommandEntry* pEntry = nullptr;
    };
    thread_local CLastFound last;
    if (last.nTable == nGeneration && last.strName == strName)
        return last.pEntry;
    const auto it = mapCommands.find(strName);
    last.nTable = nGeneration;
    last.strName = strName;
    last.pEntry = it == mapCommands.end() ? nullptr : &it->second;
    return last.pEntry;
}

const CRpcCommandEntry& CRpcDispatchTable::Admit(const std::string& strMethod) const
{
    return Admit(Find(strMethod));
}

const CRpcCommandEntry& CRpcDispatchTable::Admit(const CRpcCommandEntry* pEntry) const
{
    if (!pEntry)
        throw MakeRpcErrorObject(RpcErrorCode::NoSuchMethod, "Method not found");

    CRpcNodeServices& node = g_rpcNodeServices.Get();
    // Decided before safe mode is looked at, with the same error code as an unknown name.
    if (pEntry->fNeedsWallet && !node.MainWalletLock())
        throw MakeRpcErrorObject(RpcErrorCode::NoSuchMethod, "Method not found (disabled)");

    // The warnings are read only for a command that safe mode refuses.
    if (pEntry->fAllowedInSafeMode)
        return *pEntry;
    const std::string strWarning = node.GetWarnings("rpc");
    if (!strWarning.empty() && !GetOptionBool("-disablesafemode", false))
        throw MakeRpcErrorObject(RpcErrorCode::SafeModeRefused, "Safe mode: " + strWarning);
    return *pEntry;
}

CJsonValue CRpcDispatchTable::Run(const CRpcCommandEntry& entry, const JsonArray& params) const
{
    try {
        if (entry.fRunsWithoutLocks)
            return entry.actor(params, false);
        CJsonValue kept;
        if (entry.readKept && entry.readKept(params, kept))
            return kept;
        // prepare runs before the locks are taken, and only the work it returns runs under them.
        // The fallback lambda refers to entry and params, so it must not outlive this call.
        const RpcLockedWork work = entry.prepare
                                       ? entry.prepare(params, false)
                                       : RpcLockedWork([&] { return entry.actor(params, false); });
        CRpcNodeServices& node = g_rpcNodeServices.Get();
        CRecursiveMutex* pWalletLock = node.MainWalletLock();
        if (!pWalletLock) {
            LOCK(node.cs_main());
            return work();
        }
        LOCK2(node.cs_main(), *pWalletLock);
        return work();
    } catch (const std::exception& e) {
        throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, e.what());
    }
}

CJsonValue CRpcDispatchTable::Execute(const std::string& strMethod, const JsonArray& params) const
{
    return Run(Admit(strMethod), params);
}

std::string CRpcDispatchTable::ExecuteToJson(const std::string& strMethod,
                                             const JsonArray& params) const
{
    const CRpcCommandEntry& entry = Admit(strMethod);
    // When no kept text is available, Run still tries readKept before it takes the locks.
    if (entry.readKeptText && !entry.fRunsWithoutLocks) {
        try {
            std::string strResult;
            if (entry.readKeptText(params, strResult))
                return strResult;
        } catch (const std::exception& e) {
            throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, e.what());
        }
    }
    return WriteJson(Run(entry, params));
}

bool CRpcDispatchTable::ExecuteKeptToJson(const std::string& strMethod, const JsonArray& params,
                                          std::string& strResultRet) const
{
    const CRpcCommandEntry* pEntry = Find(strMethod);
    if (!pEntry || pEntry->fRunsWithoutLocks || (!pEntry->readKeptText && !pEntry->readKept))
        return false;
    try {
        const CRpcCommandEntry& entry = Admit(pEntry);
        // Where a row has readKeptText, its false is final here: readKept is left to the full
        // path.
        if (entry.readKeptText)
            return entry.readKeptText(params, strResultRet);
        CJsonValue result;
        if (!entry.readKept(params, result))
            return false;
        strResultRet = WriteJson(result);
        return true;
    } catch (const CRpcErrorObject&) {
        // The worker meets the same failure and answers it as the dispatch does.
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

std::string CRpcDispatchTable::HelpText(const std::string& strCommand) const
{
    const bool fHaveWallet = g_rpcNodeServices.Get().MainWalletLock() != nullptr;
    std::string strText;
    // Names sharing a handler are shown once. The insert follows the filters, so a skipped name
    // does not hide another one with the same handler.
    std::set<RpcHandler> setDone;
    for (const auto& item : mapCommands) {
        const CRpcCommandEntry& entry = item.second;
        if (entry.name.find("label") != std::string::npos)
            continue;
        if (!strCommand.empty() && entry.name != strCommand)
            continue;
        if (entry.fNeedsWallet && !fHaveWallet)
            continue;
        if (!setDone.insert(entry.actor).second)
            continue;
        // Handlers give their usage by throwing it; one that returns adds nothing. No lock is
        // taken here, so the usage path must not rely on cs_main being held.
        try {
            (void)entry.actor(JsonArray(), true);
        } catch (const std::exception& e) {
            std::string strHelp = e.what();
            // The full list keeps the first line of each usage: "stop\nStop Pelmora server."
            // becomes "stop". Without a line break the whole text stays.
            if (strCommand.empty())
                strHelp = strHelp.substr(0, strHelp.find('\n'));
            strText += strHelp + "\n";
        }
    }
    if (strText.empty())
        strText = FormatString("help: unknown command: %s\n", strCommand);
    // Each piece, the unknown-command text included, ends in a line break, so there is always one
    // to remove.
    strText.pop_back();
    return strText;
}
