// Stand-ins for the chain protocol's message handlers, enough for the network threads to hold a
// connection: "version" is answered (with our own "version" for an inbound peer) and "verack"
// sent, "ping" is answered with "pong", and every handshaken peer is pinged every 200 ms.
// "junk" messages are left in the queue while holdJunk is set (a consumer that falls behind).
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/net.h"
#include "net/netsignals.h"
#include "util/time.h"

namespace peertest {

// These handlers stand in for the protocol code and plug into the node signals, so the message
// thread calls them for each connected peer. TestProcessMessages takes complete messages off the
// front of the receive queue, answers them and counts what it saw. TestSendPeriodicMessages sends
// pings, but only after the first handler has processed a "version" and set fHandshakeDone. The
// counters live in one process-wide HandlerState, which a test reads while the network threads
// run, hence the atomics. Counts carry over from one test to the next unless ResetState is called.
struct HandlerState
{
    std::atomic<int> nVersions{0};
    std::atomic<int> nVeracks{0};
    std::atomic<int> nPongs{0};
    std::atomic<int> nBadFrames{0};
    std::atomic<uint64_t> nLargestPayload{0};
    std::atomic<bool> fHoldJunk{false};
};

inline HandlerState& State()
{
    static HandlerState state;
    return state;
}

inline void ResetState()
{
    HandlerState& s = State();
    s.nVersions = 0;
    s.nVeracks = 0;
    s.nPongs = 0;
    s.nBadFrames = 0;
    s.nLargestPayload = 0;
    s.fHoldJunk = false;
}

// Runs under the node's cs_vRecvMsg, held by the message thread.
inline bool TestProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg)
{
    while (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete()) {
        CReceivedMessage& msg = pnode->vRecvMsg.front();
        const std::string strCommand = msg.header.CommandName();
        // The held message stays at the front, so everything queued behind it waits as well until
        // the flag is cleared.
        if (strCommand == "junk" && State().fHoldJunk)
            return true;
        const uint256 hash = DoubleSha256(msg.ssPayload.begin(), msg.ssPayload.end());
        uint32_t nChecksum;
        std::memcpy(&nChecksum, hash.begin(), sizeof(nChecksum));
        // A frame with the wrong magic or checksum is only counted; its command is still handled
        // below.
        if (std::memcmp(msg.header.pchMessageStart, GetCurrentParams().MessageStart(), 4) != 0 ||
            nChecksum != msg.header.nChecksum) {
            State().nBadFrames++;
        } else if (msg.ssPayload.size() > State().nLargestPayload) {
            State().nLargestPayload = msg.ssPayload.size();
        }
        CDataStream& vRecv = msg.ssPayload;
        if (strCommand == "version") {
            int32_t nPeerVersion = 0;
            uint64_t nServices = 0;
            int64_t nTime = 0;
            CPeerAddress addrMe, addrFrom;
            uint64_t nNonce = 0;
            std::string strSubVer;
            int32_t nStartHeight = 0;
            vRecv >> nPeerVersion >> nServices >> nTime >> addrMe >> addrFrom >> nNonce >>
                strSubVer >> nStartHeight;
            pnode->nVersion = nPeerVersion;
            pnode->nServiceBits = nServices;
            pnode->nPeerStartHeight = nStartHeight;
            {
                LOCK(pnode->cs_subVersion);
                pnode->strPeerSubVersion = strSubVer;
                pnode->strPeerSubVersionSafe = strSubVer;
            }
            if (pnode->fIncoming)
                pnode->SendVersion();
            {
                // The lock spans both steps, so no other thread can queue a message between them.
                // "verack" is queued before the stream changes version; later messages use the
                // lower of the two sides' versions.
                LOCK(pnode->cs_vSend);
                pnode->QueueMessage("verack");
                pnode->ssSend.SetVersion(std::min<int>(nPeerVersion, ProtocolVersion));
            }
            pnode->fHandshakeDone = true;
            State().nVersions++;
        } else if (strCommand == "verack") {
            // Uses the version stored by the "version" branch, so that message has to come first.
            pnode->SetReceiveVersion(std::min<int>(pnode->nVersion, ProtocolVersion));
            State().nVeracks++;
        } else if (strCommand == "ping") {
            uint64_t nNonce = 0;
            vRecv >> nNonce;
            pnode->QueueMessage("pong", nNonce);
        } else if (strCommand == "pong") {
            // The nonce in the reply is not compared; a "pong" simply clears the outstanding one.
            pnode->nPingNonce = 0;
            State().nPongs++;
        }
        // Destroys the message, so msg and vRecv must not be used after this point.
        pnode->vRecvMsg.pop_front();
    }
    return true;
}

// Runs under the node's cs_vSend, held by the message thread.
inline bool TestSendPeriodicMessages(CNode* pnode, bool fTrickle)
{
    (void)fTrickle;
    if (!pnode->fHandshakeDone)
        return true;
    const int64_t nNowUs = GetTimeMicroseconds();
    // The times are in microseconds, so 200000 is 200 ms. The start time moves with each ping, not
    // with its answer: a silent peer is still pinged, and the newer nonce replaces the unanswered
    // one.
    if (nNowUs - pnode->nPingStartUs > 200000) {
        const uint64_t nNonce = static_cast<uint64_t>(nNowUs);
        pnode->nPingStartUs = nNowUs;
        pnode->nPingNonce = nNonce;
        pnode->QueueMessage("ping", nNonce);
    }
    return true;
}

inline void ConnectTestHandlers()
{
    GetNodeSignals().ProcessMessages.connect(&TestProcessMessages);
    GetNodeSignals().SendPeriodicMessages.connect(&TestSendPeriodicMessages);
}

inline void DisconnectTestHandlers()
{
    GetNodeSignals().ProcessMessages.disconnect(&TestProcessMessages);
    GetNodeSignals().SendPeriodicMessages.disconnect(&TestSendPeriodicMessages);
}

}  // namespace peertest
