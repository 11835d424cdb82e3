// The peer commands the code above the chain protocol owns (the mixing, masternode, payment-
// winner, instant-lock and spork messages): one handler a command, registered by its owner at
// start-up before the network starts and removed at shutdown after it stopped. Message processing
// hands each command the chain code does not handle to its owner, on the message thread with no
// lock held; a command nobody owns is dropped, with only the "received:" line it already logged.
// The table is guarded by its own leaf lock, never held while a handler runs.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "util/streams.h"
#include "util/sync.h"
#include "util/threadsafety.h"

class CNode;

// Reads the payload from its start; the command lets one owner serve several.
using PeerCommandHandler =
    std::function<void(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)>;

class CPeerCommandRegistry
{
public:
    // False, and nothing changes, when the command already has an owner or is one the chain
    // code handles itself.
    [[nodiscard]] bool Register(const std::string& strCommand, PeerCommandHandler handler)
        LOCKS_EXCLUDED(cs_handlers);
    void Unregister(const std::string& strCommand) LOCKS_EXCLUDED(cs_handlers);
    // Runs the owner's handler; false when the command has none. A handler's exception passes
    // to the caller.
    bool Dispatch(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) const
        LOCKS_EXCLUDED(cs_handlers);

private:
    mutable CMutex cs_handlers;
    std::map<std::string, PeerCommandHandler> mapHandlers GUARDED_BY(cs_handlers);
};

// The chain code handles these itself; nobody else may own them.
[[nodiscard]] bool IsChainCommand(const std::string& strCommand);

extern CPeerCommandRegistry peerCommands;
