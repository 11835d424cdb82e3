// The mining and staking information commands, the block submission, the kernel probe and the
// RPC mining key that every block built for an RPC caller pays to. getsubsidy and
// getstakesubsidy run without the dispatch's locks and take cs_main for their reads; the others
// run under cs_main and the main wallet's cs_wallet, taken by the dispatch.
#pragma once

#include "mining/blockcreate.h"
#include "rpc/jsonvalue.h"
#include "wallet/wallet.h"

class CWallet;

// A pool key of the main wallet, reserved when a block needs it and kept once a solved block
// built with it is accepted.
class CRpcMiningKey : public CReserveKey, public IBlockKeyReservation
{
public:
    explicit CRpcMiningKey(CWallet* pwalletIn) : CReserveKey(pwalletIn) {}
    [[nodiscard]] bool GetReservedKey(CPubKey& pubkey) override
    {
        return CReserveKey::GetReservedKey(pubkey);
    }
    [[nodiscard]] CWallet* Wallet() const { return pwallet; }
};

// Null until start-up made it, and without a main wallet.
extern CRpcMiningKey* pRpcMiningKey GUARDED_BY(cs_main);

// Start-up, after the network and before the RPC server: a key for pwallet when there is one.
void CreateRpcMiningKey(CWallet* pwallet);
// Shutdown, after the RPC server stopped: the reserved pool key goes back to the wallet.
void ReleaseRpcMiningKey();

CJsonValue RpcGetSubsidy(const JsonArray& params, bool fHelp);
CJsonValue RpcGetStakeSubsidy(const JsonArray& params, bool fHelp);
CJsonValue RpcSubmitBlock(const JsonArray& params, bool fHelp);
CJsonValue RpcGetMiningInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcGetStakingInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcCheckKernel(const JsonArray& params, bool fHelp);

// The main wallet's stake weight in units (0 without a wallet).
[[nodiscard]] uint64_t MainWalletStakeWeight();
// True while no peer is connected.
[[nodiscard]] bool HasNoPeers();
