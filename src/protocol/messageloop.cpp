#include <chrono>
#include <cstring>
#include <ios>
#include <vector>

#include <boost/thread/thread.hpp>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "net/net.h"
#include "net/node.h"
#include "protocol/peerhooks.h"
#include "protocol/peerprotocol.h"
#include "util/logging.h"
#include "validation/mempool.h"
#include "validation/walletregistry.h"

namespace {

// One call serves at most this many requested blocks and handles at most this many messages
// before the pass moves on to the peer's periodic sending and to the other peers: a call per
// small block made every block pay a whole pass (the trickle draw, the periodic sending, one
// "getdata" for the one freed download slot), while a peer's burst still cannot hold the
// thread from the others for long.
constexpr int MAX_BLOCKS_SERVED_PER_CALL = 16;
constexpr int MAX_MESSAGES_PER_CALL = 16;
// A call also ends once its messages took this long: four "inv" messages of 50,000 items in a
// row held the thread, and every other peer's ping, for seconds on a loaded machine.
constexpr std::chrono::milliseconds MESSAGES_CALL_BUDGET{100};

}  // namespace

void ProcessGetData(CNode* pfrom)
{
    LOCK(cs_main);
    std::vector<CInv> vNotFound;
    int nBlocksServed = 0;
    auto it = pfrom->vPendingGetData.begin();
    while (it != pfrom->vPendingGetData.end()) {
        if (pfrom->nSendSize >= SendBufferLimit())
            break;
        boost::this_thread::interruption_point();
        const CInv inv = *it;
        ++it;
        if (inv.type == MSG_BLOCK || inv.type == MSG_FILTERED_BLOCK) {
            const auto itEntry = mapBlockIndex.find(inv.hash);
            if (itEntry != mapBlockIndex.end()) {
                CBlock block;
                // A block the files cannot give back is left unanswered.
                if (ReadBlockFromDisk(block, itEntry->second, true))
                    pfrom->QueueMessage("block", block);
                if (inv.hash == pfrom->hashContinueAt) {
                    std::vector<CInv> vInv{CInv(MSG_BLOCK, hashBestChain)};
                    pfrom->QueueMessage("inv", vInv);
                    pfrom->hashContinueAt = uint256();
                }
            }
        } else if (inv.HasKnownType()) {
            if (fDebugLogging)
                LogFormatted("ProcessGetData -- Starting \n");
            bool fFound = false;
            if (inv.type == MSG_TX) {
                CTransaction tx;
                if (mempool.FindTx(inv.hash, tx)) {
                    CDataStream ss(SerTypeNetwork, ProtocolVersion);
                    ss.reserve(1000);
                    ss << tx;
                    pfrom->QueueMessage("tx", ss);
                    fFound = true;
                }
            } else {
                fFound = g_peerMessageHooks.Get().ServeItem(pfrom, inv);
            }
            if (!fFound)
                vNotFound.push_back(inv);
        }
        GetWalletSignals().Inventory(inv.hash);
        if ((inv.type == MSG_BLOCK || inv.type == MSG_FILTERED_BLOCK) &&
            ++nBlocksServed >= MAX_BLOCKS_SERVED_PER_CALL)
            break;
    }
    pfrom->vPendingGetData.erase(pfrom->vPendingGetData.begin(), it);
    if (!vNotFound.empty())
        pfrom->QueueMessage("notfound", vNotFound);
}

bool ProcessMessages(CNode* pfrom)
{
    // What this call answers (served blocks above all) goes out together at its end.
    CHeldSends held(pfrom);
    if (!pfrom->vPendingGetData.empty()) {
        ProcessGetData(pfrom);
        if (!pfrom->vPendingGetData.empty())
            return true;
    }
    if (pfrom->fCloseRequested)
        return true;

    bool fResult = true;
    int nHandled = 0;
    const auto tStart = std::chrono::steady_clock::now();
    auto it = pfrom->vRecvMsg.begin();
    while (it != pfrom->vRecvMsg.end() && nHandled < MAX_MESSAGES_PER_CALL) {
        if (pfrom->nSendSize >= SendBufferLimit())
            break;
        CReceivedMessage& msg = *it;
        if (!msg.IsComplete())
            break;
        ++it;
        const CMessageHeader& hdr = msg.header;
        if (std::memcmp(hdr.pchMessageStart, GetCurrentParams().MessageStart(),
                        CMessageHeader::MESSAGE_START_SIZE) != 0) {
            LogFormatted("\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n");
            fResult = false;
            break;
        }
        const std::string strCommand = hdr.CommandName();
        if (!hdr.IsValid()) {
            LogFormatted("\n\nPROCESSMESSAGE: ERRORS IN HEADER %s\n\n\n", SafeLogText(strCommand));
            continue;
        }
        const unsigned int nMessageSize = hdr.nMessageSize;
        CDataStream& vRecv = msg.ssPayload;
        const uint256 hash = DoubleSha256(vRecv.begin(), vRecv.begin() + nMessageSize);
        uint32_t nChecksum = 0;
        std::memcpy(&nChecksum, hash.begin(), sizeof(nChecksum));
        if (nChecksum != hdr.nChecksum) {
            LogFormatted(
                "ProcessMessages(%s, %u bytes) : CHECKSUM ERROR nChecksum=%08x "
                "hdr.nChecksum=%08x\n",
                SafeLogText(strCommand), nMessageSize, nChecksum, hdr.nChecksum);
            continue;
        }
        bool fRet = false;
        try {
            fRet = ProcessMessage(pfrom, strCommand, vRecv);
            boost::this_thread::interruption_point();
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (const std::ios_base::failure& e) {
            const std::string strWhat = e.what();
            if (strWhat.find("end of data") != std::string::npos) {
                LogFormatted(
                    "ProcessMessages(%s, %u bytes) : Exception '%s' caught, normally "
                    "caused by a message being shorter than its stated length\n",
                    strCommand, nMessageSize, strWhat);
            } else if (strWhat.find("size too large") != std::string::npos) {
                LogFormatted("ProcessMessages(%s, %u bytes) : Exception '%s' caught\n", strCommand,
                             nMessageSize, strWhat);
            } else {
                // Caused by the peer's bytes: logged, never the node-wide warning.
                LogFormatted("%s", DescribeException(&e, "ProcessMessages()"));
            }
        } catch (const std::exception& e) {
            LogFormatted("%s", DescribeException(&e, "ProcessMessages()"));
        } catch (...) {
            LogFormatted("%s", DescribeException(nullptr, "ProcessMessages()"));
        }
        if (!fRet)
            LogFormatted("ProcessMessage(%s, %u bytes) FAILED\n", strCommand, nMessageSize);
        nHandled++;
        // Requests left unserved, or a closing peer, end the call as before.
        if (pfrom->fCloseRequested || !pfrom->vPendingGetData.empty())
            break;
        if (std::chrono::steady_clock::now() - tStart >= MESSAGES_CALL_BUDGET)
            break;
    }
    if (!pfrom->fCloseRequested)
        pfrom->vRecvMsg.erase(pfrom->vRecvMsg.begin(), it);
    return fResult;
}
