/*
 * Forwards questions about the mixing pool to the pool itself under a try-lock of cs_veilmix, so a
 * caller is not made to wait: when the lock is taken elsewhere, a query gets a neutral answer and
 * the hand-over does nothing.
 */
#include "mixing/veilmixviews.h"

#include "mixing/veilmixpool.h"

int CVeilmixWalletView::GetState() const
{
    TRY_LOCK(pool.cs_veilmix, lockPool);
    if (!lockPool)
        return POOL_STATE_IDLE;
    return pool.state;
}

size_t CVeilmixWalletView::EntryCount() const
{
    TRY_LOCK(pool.cs_veilmix, lockPool);
    if (!lockPool)
        return 0;
    return pool.entries.size();
}

int CVeilmixWalletView::SessionDenominations() const
{
    TRY_LOCK(pool.cs_veilmix, lockPool);
    if (!lockPool)
        return 0;
    return pool.sessionDenom;
}

void CVeilmixWalletView::SendVeilmixDenominate(const std::vector<CTxIn>& vin,
                                               const std::vector<CTxOut>& vout, int64_t nAmount)
{
    TRY_LOCK(pool.cs_veilmix, lockPool);
    if (lockPool)
        pool.SendVeilmixDenominate(vin, vout, nAmount);
}

bool CVeilmixListView::SubmittedToService(CService& serviceRet) const
{
    CTxIn vinSession;
    {
        TRY_LOCK(pool.cs_veilmix, lockPool);
        if (!lockPool || pool.nSessionMasternodeNode < 0)
            return false;
        // The input is copied out so that GetAddress runs after cs_veilmix is released.
        vinSession = pool.vinSessionMasternode;
    }
    return CVeilmixQueue(0, vinSession, 0, false).GetAddress(serviceRet);
}
