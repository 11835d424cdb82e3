// The seam between the network code and the chain code: five signals the network emits (message
// processing, periodic sending, per-node set-up and tear-down, best height) and the chain code
// connects its handlers to at start-up. Each signal guards its own handler list, so any thread
// may connect, disconnect or emit; handlers run on the emitting thread.
#pragma once

#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

class CNode;

// The value signals answer with the last handler's result, or an empty optional when no handler
// is connected.
class CNodeSignalSet
{
public:
    boost::signals2::signal<int(), boost::signals2::optional_last_value<int>> QueryBestHeight;
    boost::signals2::signal<bool(CNode* pnode), boost::signals2::optional_last_value<bool>>
        ProcessMessages;
    boost::signals2::signal<bool(CNode* pnode, bool fTrickle),
                            boost::signals2::optional_last_value<bool>>
        SendPeriodicMessages;
    boost::signals2::signal<void(int nodeId, const CNode* pnode)> InitNodeChainState;
    boost::signals2::signal<void(int nodeId)> DropNodeChainState;

private:
    friend CNodeSignalSet& GetNodeSignals();
    CNodeSignalSet() = default;
    CNodeSignalSet(const CNodeSignalSet&) = delete;
    CNodeSignalSet& operator=(const CNodeSignalSet&) = delete;
};

// The one process-wide set, built during static initialisation with every signal empty.
CNodeSignalSet& GetNodeSignals();
