// HandleMixingMessages: the seven mixing commands a peer sends the pool, each handed to the
// session of its role, and "vmq", which both roles take. No mixing message raises a misbehaviour
// score or drops a connection.
#include "mixing/veilmixpool.h"

#include <algorithm>

#include "masternode/masternodeman.h"
#include "net/node.h"
#include "util/logging.h"

namespace {

// The match is exact, and HandleMixingMessages drops any other command before its payload is read.
bool IsPoolCommand(const std::string& strCommand)
{
    static const char* const COMMANDS[] = {"vma", "vmq", "vmi", "vmsu", "vmf", "vms", "vmc"};
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [&](const char* psz) { return strCommand == psz; });
}

}  // namespace

void CVeilmixPool::HandleMixingMessages(CNode* pfrom, const std::string& strCommand,
                                        CDataStream& vRecv)
{
    // The sync question comes last, so it is put only for a pool command on a node outside lite
    // mode.
    if (context.IsLiteMode() || !IsPoolCommand(strCommand) || !context.IsChainSynced())
        return;
    if (strCommand == "vmq") {
        // A busy pool drops the announcement.
        TRY_LOCK(cs_veilmix, lockPool);
        if (lockPool)
            ProcessQueue(pfrom, vRecv);
        return;
    }
    // These commands wait for the lock instead of being dropped. vmsu, vmf and vmc share the last
    // branch, which passes the command on so they can be told apart.
    LOCK(cs_veilmix);
    if (strCommand == "vma")
        ProcessJoinRequest(pfrom, vRecv);
    else if (strCommand == "vmi")
        ProcessEntry(pfrom, vRecv);
    else if (strCommand == "vms")
        ProcessSignatures(pfrom, vRecv);
    else
        ProcessClientMessage(pfrom, strCommand, vRecv);
}

// Needs cs_veilmix held, as HandleMixingMessages does. A ready announcement can only start the
// local submission; one that is not ready is stored and relayed if it passes the duplicate and
// rate checks.
void CVeilmixPool::ProcessQueue(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < MIN_VEILMIX_PROTO_VERSION)
        return;
    CVeilmixQueue queue;
    vRecv >> queue;
    CService addr;
    // An input missing from the masternode list ends here. The address is needed only for the log
    // lines below.
    if (!queue.GetAddress(addr) || !queue.CheckSignature())
        return;
    if (queue.IsExpired(context.NowSeconds()))
        return;
    int64_t nLastQueue = 0;
    int64_t nVmqCount = 0;
    if (!LastQueueCount(queue.vin, nLastQueue, nVmqCount))
        return;
    if (queue.ready) {
        if (nSessionMasternodeNode < 0)
            return;
        if (queue.vin.prevout != vinSessionMasternode.prevout) {
            CService addrSession;
            (void)CVeilmixQueue(0, vinSessionMasternode, 0, false).GetAddress(addrSession);
            LogFormatted("vmq - message doesn't match current Masternode - %s != %s\n",
                         addr.ToString(), addrSession.ToString());
            return;
        }
        if (state == POOL_STATE_QUEUE) {
            LogFormatted("Veilmix queue is ready - %s\n", addr.ToString());
            (void)SubmitDenominate();
        }
        return;
    }
    // One announcement per input is kept until ExpireQueue removes it. This also stops a copy that
    // a peer sends back after the relay below.
    for (const CVeilmixQueue& have : vecVeilmixQueue) {
        if (have.vin == queue.vin)
            return;
    }
    const int nEnabled = masternodeMan.CountEnabledAboveProtocol(MIN_VEILMIX_PROTO_VERSION);
    LogPrintWithCategory("veilmix", "vmq last %d last2 %d count %d\n", nLastQueue,
                         nLastQueue + masternodeMan.Size() / 5, nVmqCount);
    // With 100 enabled masternodes and a last value of 40, a count of 59 is refused (40 + 20 > 59)
    // and a count of 60 passes. A last value of 0 skips the rule.
    if (nLastQueue != 0 && nLastQueue + nEnabled / 5 > nVmqCount) {
        LogPrintWithCategory("veilmix", "vmq -- Masternode sending too many vmq messages. %s \n",
                             addr.ToString());
        return;
    }
    if (!masternodeMan.NoteQueueAnnounced(queue.vin))
        return;
    LogPrintWithCategory("veilmix", "vmq - new Veilmix queue object - %s\n", addr.ToString());
    vecVeilmixQueue.push_back(queue);
    queue.Relay(context);
}
