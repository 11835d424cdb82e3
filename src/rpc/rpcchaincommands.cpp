#include "rpc/rpcchaincommands.h"

#include "rpc/rpcblockchain.h"
#include "rpc/rpcmining.h"
#include "rpc/rpcrawtransaction.h"
#include "rpc/rpcwork.h"

namespace {

const CRpcCommandEntry vChainCommands[] = {
    // name, actor, safe mode, without locks, needs wallet, preparer
    {"getbestblockhash", &RpcGetBestBlockHash, true, false, false},
    {"getblockcount", &RpcGetBlockCount, true, false, false, nullptr, &ReadKeptGetBlockCount,
     &ReadKeptGetBlockCountText},
    {"getdifficulty", &RpcGetDifficulty, true, false, false},
    {"getrawmempool", &RpcGetRawMempool, true, false, false},
    {"getblock", &RpcGetBlock, false, false, false},
    {"getblockbynumber", &RpcGetBlockByNumber, false, false, false},
    {"getblockhash", &RpcGetBlockHash, false, false, false},
    {"getrawtransaction", &RpcGetRawTransaction, false, false, false},
    {"createrawtransaction", &RpcCreateRawTransaction, false, false, false,
     &PrepareCreateRawTransaction},
    {"decoderawtransaction", &RpcDecodeRawTransaction, false, false, false},
    {"decodescript", &RpcDecodeScript, false, false, false},
    {"signrawtransaction", &RpcSignRawTransaction, false, false, false, &PrepareSignRawTransaction},
    {"sendrawtransaction", &RpcSendRawTransaction, false, false, false},
    {"getcheckpoint", &RpcGetCheckpoint, true, false, false},
    {"searchrawtransactions", &RpcSearchRawTransactions, false, false, false,
     &PrepareSearchRawTransactions},
    {"getmininginfo", &RpcGetMiningInfo, true, false, false},
    {"getstakinginfo", &RpcGetStakingInfo, true, false, false},
    {"getwork", &RpcGetWork, true, false, true},
    {"getworkex", &RpcGetWorkEx, true, false, true},
    // Its blocks pay the wallet's mining key: without a wallet it is disabled like getwork.
    {"getblocktemplate", &RpcGetBlockTemplate, true, false, true},
    {"submitblock", &RpcSubmitBlock, false, false, false},
    {"listunspent", &RpcListUnspent, false, false, true, &PrepareListUnspent},
    {"getsubsidy", &RpcGetSubsidy, true, true, false},
    {"getstakesubsidy", &RpcGetStakeSubsidy, true, true, false},
    {"checkkernel", &RpcCheckKernel, true, false, true},
};

}  // namespace

const CRpcCommandEntry* ChainRpcCommands(size_t& nCount)
{
    // Taken from the array itself, so a new row needs no separate count. The pointer returned is
    // to static storage, which the caller must not free.
    nCount = sizeof(vChainCommands) / sizeof(vChainCommands[0]);
    return vChainCommands;
}

void RegisterChainRpcCommands()
{
    size_t nCount = 0;
    const CRpcCommandEntry* pEntries = ChainRpcCommands(nCount);
    rpcCommandTable.Register(pEntries, nCount);
}
