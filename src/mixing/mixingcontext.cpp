/*
 * Wires the pool, Swiftlock and the broadcast store into the seams and forwards peer commands to
 * their handlers.
 */
#include "mixing/mixingcontext.h"

#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"

// The pool is kept as a reference, so it must outlive the context.
CMixingContext::CMixingContext(CVeilmixPool& poolIn, CSwiftlock& swiftlockIn,
                               CVeilmixBroadcastMap& broadcastsIn)
    : pool(poolIn),
      services(poolIn, swiftlockIn, broadcastsIn),
      peerHooks(swiftlockIn, broadcastsIn),
      walletView(poolIn),
      listView(poolIn)
{
}

void CMixingContext::HandlePoolMessages(CNode* pfrom, const std::string& strCommand,
                                        CDataStream& vRecv)
{
    pool.HandleMixingMessages(pfrom, strCommand, vRecv);
}

// The command name is ignored, as one handler serves this route.
void CMixingContext::HandleBroadcastMessage(CNode* pfrom, const std::string&, CDataStream& vRecv)
{
    ProcessMixingBroadcast(pfrom, vRecv);
}
