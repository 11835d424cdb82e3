// The wallet's key reservation as block production draws on it: a pool key reserved when a
// template's coinbase needs one, kept once a block paying to it is accepted, given back
// otherwise. Owned by one producing thread; the wallet's own lock guards the pool.
#pragma once

#include "mining/blockcreate.h"
#include "wallet/wallet.h"

class CBlockReserveKey : public CReserveKey, public IBlockKeyReservation
{
public:
    explicit CBlockReserveKey(CWallet* pwalletIn) : CReserveKey(pwalletIn) {}
    [[nodiscard]] bool GetReservedKey(CPubKey& pubkey) override
    {
        return CReserveKey::GetReservedKey(pubkey);
    }
};
