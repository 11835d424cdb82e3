/*
 * Keeps a locked table from command name to handler and runs the handler for a received command.
 * Names the chain code handles are refused at registration, so a table entry cannot shadow one.
 */
#include "protocol/peercommands.h"

#include <algorithm>
#include <iterator>

CPeerCommandRegistry peerCommands;

namespace {

const char* const CHAIN_COMMANDS[] = {"version",   "verack",     "addr", "inv",   "getdata",
                                      "getblocks", "getheaders", "tx",   "block", "getaddr",
                                      "mempool",   "ping",       "pong", "alert"};

}  // namespace

bool IsChainCommand(const std::string& strCommand)
{
    return std::any_of(std::begin(CHAIN_COMMANDS), std::end(CHAIN_COMMANDS),
                       [&](const char* psz) { return strCommand == psz; });
}

bool CPeerCommandRegistry::Register(const std::string& strCommand, PeerCommandHandler handler)
{
    if (IsChainCommand(strCommand) || !handler)
        return false;
    LOCK(cs_handlers);
    // emplace leaves an existing entry untouched, so a second owner gets false and the first
    // handler stays.
    return mapHandlers.emplace(strCommand, std::move(handler)).second;
}

void CPeerCommandRegistry::Unregister(const std::string& strCommand)
{
    LOCK(cs_handlers);
    mapHandlers.erase(strCommand);
}

bool CPeerCommandRegistry::Dispatch(CNode* pfrom, const std::string& strCommand,
                                    CDataStream& vRecv) const
{
    PeerCommandHandler handler;
    {
        LOCK(cs_handlers);
        const auto it = mapHandlers.find(strCommand);
        if (it == mapHandlers.end())
            return false;
        // Copied so that it can run after the lock is released; an Unregister in the meantime does
        // not stop this run.
        handler = it->second;
    }
    handler(pfrom, strCommand, vRecv);
    return true;
}
