// A node of the chain protocol in this process: the block test chain (test network, scratch
// data folder, genesis loaded), the chain handlers connected to the node signals, and peers
// that are CNode objects without sockets. A test feeds a peer the bytes of the scripted peer
// (peer_script.py, written from the wire layout alone), runs the message loop on it and reads
// the commands the node queued for it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/node.h"
#include "protocol/alert.h"
#include "protocol/peerprotocol.h"
#include "testonly/testresets.h"
#include "util/strencodings.h"
#include "validation/blockfixture.h"
#include "validation/warnings.h"

class ProtocolTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        ResetNetworkStateForTests();
        ResetRequestSpacingForTests();
        ResetPeerProtocolStateForTests();
        ResetSendStateForTests();
        ClearAlertsForTests();
        SetAlertKeyForTests({});
        RegisterNodeSignals();
    }
    void TearDown() override
    {
        ResetNetworkStateForTests();  // out of the registry before they go
        vPeers.clear();
        UnregisterNodeSignals();
        SetAlertWarningSource({});
        ClearAlertsForTests();
        SetAlertKeyForTests({});
        ResetPeerProtocolStateForTests();
        ResetNetworkStateForTests();
        BlockChainTest::TearDown();
    }

    static std::string ScriptPath()
    {
        return std::string(PELMORA_SOURCE_DIR) + "/test/protocol/peer_script.py";
    }

    // The scripted peer's framing of the messages ("cmd" or "cmd:payloadhex").
    static std::vector<unsigned char> Frames(const std::vector<std::string>& vSpecs)
    {
        std::string strArgs =
            ScriptPath() + " frames " +
            EncodeHex(std::vector<unsigned char>(GetCurrentParams().MessageStart(),
                                                 GetCurrentParams().MessageStart() + 4));
        for (const std::string& s : vSpecs)
            strArgs += " " + s;
        std::string strOut = RunPython(strArgs);
        while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == ' '))
            strOut.pop_back();
        return DecodeHex(strOut);
    }

    // An inbound peer (or outbound) without a socket, known to the registry.
    CNode* NewPeer(bool fInbound = true, const char* pszAddr = "127.0.0.1:30000")
    {
        vPeers.push_back(
            std::make_unique<CNode>(INVALID_SOCKET, CPeerAddress(CService(pszAddr)), "", fInbound));
        LOCK(cs_vNodes);
        vNodes.push_back(vPeers.back().get());
        return vPeers.back().get();
    }

    // A peer the relays treat as past its handshake, without the messages of one.
    CNode* NewHandshakenPeer(bool fInbound = true, const char* pszAddr = "127.0.0.1:30000")
    {
        CNode* pnode = NewPeer(fInbound, pszAddr);
        pnode->fHandshakeDone = true;
        return pnode;
    }

    // Hands the bytes to the peer's receive queue and runs the message loop until it has
    // taken every complete message.
    static void Receive(CNode* pnode, const std::vector<unsigned char>& vBytes)
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_TRUE(pnode->AppendReceivedBytes(reinterpret_cast<const char*>(vBytes.data()),
                                               static_cast<unsigned int>(vBytes.size())));
        for (int i = 0; i < 100 && !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete();
             i++)
            (void)ProcessMessages(pnode);
    }

    // The commands queued for the peer so far, in order, with their payloads; the queue is
    // emptied.
    static std::vector<std::pair<std::string, std::vector<unsigned char>>> Sent(CNode* pnode)
    {
        std::vector<unsigned char> vAll;
        {
            LOCK(pnode->cs_vSend);
            for (const auto& buf : pnode->vSendQueue)
                vAll.insert(vAll.end(), buf.begin(), buf.end());
            pnode->vSendQueue.clear();
            pnode->nSendSize = 0;
            pnode->nSendOffset = 0;
        }
        std::vector<std::pair<std::string, std::vector<unsigned char>>> vOut;
        size_t pos = 0;
        while (pos + 24 <= vAll.size()) {
            std::string strCommand(reinterpret_cast<const char*>(&vAll[pos + 4]), 12);
            strCommand = strCommand.c_str();
            uint32_t nSize;
            std::memcpy(&nSize, &vAll[pos + 16], 4);
            vOut.emplace_back(strCommand,
                              std::vector<unsigned char>(vAll.begin() + pos + 24,
                                                         vAll.begin() + pos + 24 + nSize));
            pos += 24 + nSize;
        }
        return vOut;
    }

    static bool SentCommand(
        const std::vector<std::pair<std::string, std::vector<unsigned char>>>& v,
        const std::string& strCommand)
    {
        for (const auto& m : v)
            if (m.first == strCommand)
                return true;
        return false;
    }

    static int Score(const CNode* pnode)
    {
        CNodeChainStats stats;
        EXPECT_TRUE(CopyPeerState(pnode->id, stats));
        return stats.nMisbehaviourScore;
    }

    struct RelayCase
    {
        const char* pszCommand;
        std::function<void()> relay;
    };

    // A peer still in its handshake drops whatever comes before "version" and charges a point
    // for it: each relay reaches pnew only once its "version" is taken, and pknown, past its
    // handshake, every time, one message each.
    static void ExpectRelaysAwaitTheHandshake(CNode* pnew, CNode* pknown,
                                              const std::vector<RelayCase>& cases)
    {
        for (const bool fHandshakeDone : {false, true}) {
            if (fHandshakeDone) {
                Receive(pnew, Frames({Version()}));
                ASSERT_TRUE(pnew->fHandshakeDone);
            }
            for (const RelayCase& c : cases) {
                SCOPED_TRACE(std::string(c.pszCommand) + (fHandshakeDone ? " after" : " before"));
                (void)Sent(pnew);
                (void)Sent(pknown);
                c.relay();
                const auto sent = Sent(pnew);
                EXPECT_EQ(SentCommand(sent, c.pszCommand), fHandshakeDone);
                EXPECT_TRUE(fHandshakeDone || sent.empty());
                const auto known = Sent(pknown);
                ASSERT_EQ(known.size(), 1u);
                EXPECT_EQ(known[0].first, c.pszCommand);
            }
        }
        EXPECT_EQ(Score(pnew), 0);
    }

    // The scripted peer's "version" spec at the protocol's version unless given.
    static std::string Version(int nVersion = 95605, uint64_t nNonce = 7)
    {
        return "@version=" + std::to_string(nVersion) + "," + std::to_string(nNonce) + "," +
               std::to_string(GetUnixTime());
    }

    std::vector<std::unique_ptr<CNode>> vPeers;
};
