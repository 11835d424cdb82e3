// Cutting a peer's byte stream into messages. Input: one byte choosing the size of each receive
// call, then the stream. Accepted bytes must come back whole from the queue (header and the
// payload bytes taken), every message but the last must be complete, and no payload buffer may
// reach past what its header announced or run more than one growth step ahead of the data.
#include <cstdint>
#include <vector>

#include "chain/chainparams.h"
#include "fuzz_check.h"
#include "net/node.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t nChunk = 1 + data[0] * 37;
    const char* pch = reinterpret_cast<const char*>(data + 1);
    const size_t nBytes = size - 1;

    CNode node(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1", 1)), "", true);
    LOCK(node.cs_vRecvMsg);
    bool fAccepted = true;
    for (size_t pos = 0; pos < nBytes && fAccepted; pos += nChunk)
        fAccepted = node.AppendReceivedBytes(pch + pos, std::min(nChunk, nBytes - pos));

    std::vector<char> rebuilt;
    for (size_t i = 0; i < node.vRecvMsg.size(); i++) {
        const CReceivedMessage& msg = node.vRecvMsg[i];
        if (i + 1 < node.vRecvMsg.size())
            FUZZ_CHECK(msg.IsComplete());
        if (!msg.fInPayload) {
            FUZZ_CHECK(i + 1 == node.vRecvMsg.size());
            // A whole header still outside its payload is the refused one.
            FUZZ_CHECK(msg.nHeaderBytes < CMessageHeader::HEADER_SIZE || !fAccepted);
            rebuilt.insert(rebuilt.end(), pch + rebuilt.size(),
                           pch + rebuilt.size() + msg.nHeaderBytes);
            continue;
        }
        FUZZ_CHECK(msg.header.nMessageSize <= MAX_MESSAGE_PAYLOAD);
        FUZZ_CHECK(msg.nPayloadBytes <= msg.header.nMessageSize);
        FUZZ_CHECK(msg.ssPayload.size() <= msg.header.nMessageSize);
        FUZZ_CHECK(msg.ssPayload.size() <= msg.nPayloadBytes + RECEIVE_GROWTH_STEP);
        CDataStream ss(SerTypeNetwork, INIT_PROTO_VERSION);
        ss << msg.header;
        rebuilt.insert(rebuilt.end(), ss.begin(), ss.end());
        rebuilt.insert(rebuilt.end(), msg.ssPayload.begin(),
                       msg.ssPayload.begin() + msg.nPayloadBytes);
    }
    FUZZ_CHECK(rebuilt.size() <= nBytes);
    FUZZ_CHECK(std::equal(rebuilt.begin(), rebuilt.end(), pch));
    if (fAccepted)
        FUZZ_CHECK(rebuilt.size() == nBytes);
    return 0;
}
