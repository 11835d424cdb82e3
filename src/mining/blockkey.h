// The wallet's key reservation as block production draws on it: a pool key reserved when a
// template's coinbase needs one, kept once a block paying to it is accepted, given back
// otherwise. Owned by one producing thread; the wallet's own lock guards the pool.
#pragma once

#include "mining/blockcreate.h"
#include "util/logging.h"
#include "util/sync.h"
#include "wallet/wallet.h"

class CBlockReserveKey : public CReserveKey, public IBlockKeyReservation
{
public:
    explicit CBlockReserveKey(CWallet* pwalletIn) : CReserveKey(pwalletIn) {}
    [[nodiscard]] bool GetReservedKey(CPubKey& pubkey) override
    {
        return CReserveKey::GetReservedKey(pubkey);
    }

    // At the end of a producing thread: the key goes back to the pool when the wallet's lock is
    // free. When another thread holds it, that thread may be waiting for this one to end, so the
    // reservation is dropped instead and the key stays out of the pool until the next load.
    void ReleaseWithoutWaiting()
    {
        if (nIndex == -1)
            return;
        TRY_LOCK(pwallet->cs_wallet, lockWallet);
        if (lockWallet) {
            GiveBack();
            return;
        }
        LogFormatted("keypool reservation %d dropped: wallet busy\n", nIndex);
        nIndex = -1;
        vchPubKey = CPubKey();
    }
};
