#include "net/netsignals.h"

namespace {
// Built before main runs, destroyed at process exit.
CNodeSignalSet* const pNodeSignals = &GetNodeSignals();
}  // namespace

CNodeSignalSet& GetNodeSignals()
{
    static CNodeSignalSet signals;
    return signals;
}
