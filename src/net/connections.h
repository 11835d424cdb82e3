// Which outbound connections the node opens and when, the listening sockets, and the start and
// stop of the whole network. The one-shot queue and the added-node list have leaf locks of their
// own (net.h); OpenPeerConnection holds no lock while it connects.
#pragma once

#include <string>

#include <boost/thread/thread.hpp>

#include "net/net.h"

// Opens a connection (or finds the one to the same service); the node comes with one reference
// for the caller. Null when it is one of our own addresses or the connection fails.
CNode* OpenPeerConnection(const CPeerAddress& addrConnect, const char* pszDest = nullptr,
                          bool fMixingMaster = false);
// Gives the caller's reference to a node from OpenPeerConnection over to the network code, for a
// connection nobody else keeps: the socket thread drops it when the node is disconnected, as it
// does for the connection threads' nodes. Without it, a node whose only reference is released
// is retired as unused on the next pass; with the reference kept, it is never freed.
void HandOverPeerReference(CNode* pnode);
// The connection threads' form: refuses known, banned and already connected destinations,
// hands the slot to the node and marks it auto-connected (and one-shot when asked).
bool OpenOutboundConnection(const CPeerAddress& addrConnect, CSemaphoreSlot* pSlot = nullptr,
                            const char* pszDest = nullptr, bool fOneShot = false);
void QueueOneShotConnection(const std::string& strDest);
void ProcessOneShotConnection();

// The bodies of "opencon", "addcon" and "dnsseed".
void OutboundConnectLoop();
void AddedNodeConnectLoop();
void DnsSeedQuery();

// Opens one listening socket and adds it to vListenSockets; on failure strError says why.
bool BindListenSocket(const CService& addrBind, std::string& strError);
// Loads the bans, prepares the slots and local addresses and starts the network threads into
// the caller's group.
void StartNode(boost::thread_group& threadGroup);
// After the threads were interrupted and joined: saves the address and ban files.
bool StopNode();
// The body of "dumpaddr".
void SaveNetworkFiles();
