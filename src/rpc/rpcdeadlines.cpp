/*
 * Stores both deadlines in milliseconds, one atomic after the other.
 */
#include "rpc/rpcdeadlines.h"

void CRpcDeadlines::Set(std::chrono::milliseconds tIdle, std::chrono::milliseconds tWhole)
{
    nIdleMs.store(tIdle.count());
    nRequestMs.store(tWhole.count());
}
