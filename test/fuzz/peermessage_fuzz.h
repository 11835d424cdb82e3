// What the peer-command fuzz targets share: one scratch data folder on the test network with the
// genesis block loaded and the chain handlers connected, set up once per run; and handing one
// arbitrary payload under a command to the message processing of a fresh peer that has finished
// its handshake. A payload too short for its fields may raise the stream's error (the message
// loop logs it); nothing else may escape, the node-wide warning stays empty and the peer's
// bookkeeping stays within its bounds.
#pragma once

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ios>
#include <string>

#include "chain/chainparams.h"
#include "fuzz_check.h"
#include "key/ecc.h"
#include "net/net.h"
#include "net/node.h"
#include "protocol/alert.h"
#include "protocol/peerprotocol.h"
#include "util/datadir.h"
#include "util/options.h"
#include "validation/bestchain.h"
#include "validation/blockload.h"
#include "validation/blockpeers.h"
#include "validation/warnings.h"

namespace peerfuzz {

inline std::string& DataDir()
{
    static std::string str;
    return str;
}

inline void SetUp()
{
    char szTemplate[] = "/tmp/pelmora-peer-fuzz-XXXXXX";
    if (!mkdtemp(szTemplate))
        std::abort();
    DataDir() = szTemplate;
    setenv("HOME", DataDir().c_str(), 1);
    std::atexit([] {
        boost::system::error_code ec;
        boost::filesystem::remove_all(DataDir(), ec);
    });
    const std::string strArg = "-datadir=" + DataDir();
    const char* argv[] = {"fuzz", strArg.c_str()};
    ParseCommandLine(2, argv);
    SelectChainParams(NETWORK_TEST);
    ClearDataDirCache();
    StartKeySigningContext();
    static VerifyContextHandle verify;
    RegisterBestChainWithBlockTree();
    if (!LoadBlockIndex(true))
        std::abort();
    RegisterNodeSignals();
}

// The peer is inbound and past "version" at the protocol's version; with fBeforeVersion it has
// sent nothing yet and its stream is at the starting version. fnPrepare, when given, sees the
// peer before its message: the place to tie node state to this peer's id.
inline void Run(const char* pszCommand, const uint8_t* data, size_t size,
                bool fBeforeVersion = false, const std::function<void(CNode&)>& fnPrepare = {})
{
    CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true);
    if (!fBeforeVersion) {
        node.nVersion = ProtocolVersion;
        node.fHandshakeDone = true;
    }
    if (fnPrepare)
        fnPrepare(node);
    CDataStream vRecv(data, data + size, SerTypeNetwork,
                      fBeforeVersion ? INIT_PROTO_VERSION : ProtocolVersion);
    {
        LOCK(node.cs_vRecvMsg);
        try {
            (void)ProcessMessage(&node, pszCommand, vRecv);
        } catch (const std::ios_base::failure&) {
        }
        FUZZ_CHECK(node.vPendingGetData.size() <= 50000);
    }
    FUZZ_CHECK(GetWarnings("statusbar").empty());
    FUZZ_CHECK(node.mapRequestSchedule.size() <= MAX_REQUESTS_SCHEDULED + 1);
    CNodeChainStats stats;
    FUZZ_CHECK(CopyPeerState(node.id, stats));
    FUZZ_CHECK(stats.nMisbehaviourScore >= 0);
}

}  // namespace peerfuzz
