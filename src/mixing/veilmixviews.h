// What the code below the pool reads of it: the wallet's view (state, entries, the session's
// denominations, the hand-over of its entry) and the masternode list's (the masternode the
// wallet submitted to). The wallet asks under cs_wallet, which comes after cs_veilmix in the
// lock order, so the wallet's view only tries the pool's lock and answers as an idle pool when
// another thread has it; the pool's own thread, holding it already, gets the real answers.
#pragma once

#include "masternode/masternodeman.h"
#include "wallet/walletmixing.h"

class CVeilmixPool;

class CVeilmixWalletView final : public CVeilmixPoolView
{
public:
    explicit CVeilmixWalletView(CVeilmixPool& poolIn) : pool(poolIn) {}
    int GetState() const override;
    size_t EntryCount() const override;
    int SessionDenominations() const override;
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                               int64_t nAmount) override;

private:
    CVeilmixPool& pool;
};

class CVeilmixListView final : public CMixingPoolView
{
public:
    explicit CVeilmixListView(CVeilmixPool& poolIn) : pool(poolIn) {}
    bool SubmittedToService(CService& serviceRet) const override;

private:
    CVeilmixPool& pool;
};
