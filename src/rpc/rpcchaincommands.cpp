#include "rpc/rpcchaincommands.h"

#include "rpc/rpcblockchain.h"
#include "rpc/rpcrawtransaction.h"

namespace {

const CRpcCommandEntry vChainCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"getbestblockhash", &RpcGetBestBlockHash, true, false, false},
    {"getblockcount", &RpcGetBlockCount, true, false, false},
    {"getdifficulty", &RpcGetDifficulty, true, false, false},
    {"getrawmempool", &RpcGetRawMempool, true, false, false},
    {"getblock", &RpcGetBlock, false, false, false},
    {"getblockbynumber", &RpcGetBlockByNumber, false, false, false},
    {"getblockhash", &RpcGetBlockHash, false, false, false},
    {"getrawtransaction", &RpcGetRawTransaction, false, false, false},
    {"createrawtransaction", &RpcCreateRawTransaction, false, false, false},
    {"decoderawtransaction", &RpcDecodeRawTransaction, false, false, false},
    {"decodescript", &RpcDecodeScript, false, false, false},
    {"signrawtransaction", &RpcSignRawTransaction, false, false, false},
    {"sendrawtransaction", &RpcSendRawTransaction, false, false, false},
    {"getcheckpoint", &RpcGetCheckpoint, true, false, false},
    {"searchrawtransactions", &RpcSearchRawTransactions, false, false, false},
};

}  // namespace

const CRpcCommandEntry* ChainRpcCommands(size_t& nCount)
{
    nCount = sizeof(vChainCommands) / sizeof(vChainCommands[0]);
    return vChainCommands;
}

void RegisterChainRpcCommands()
{
    size_t nCount = 0;
    const CRpcCommandEntry* pEntries = ChainRpcCommands(nCount);
    rpcCommandTable.Register(pEntries, nCount);
}
