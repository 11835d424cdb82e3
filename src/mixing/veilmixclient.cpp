// The wallet's side of a session, which the masternode's messages reach: until the mixing
// client is built these take note of nothing.
#include "mixing/veilmixpool.h"

void CVeilmixPool::StatusUpdate(int32_t, int32_t, int32_t, const std::string&, int32_t) {}

void CVeilmixPool::SubmitDenominate() {}

void CVeilmixPool::SignFinalTransaction(const CTransaction&, CNode*) {}

void CVeilmixPool::CompletedTransaction(bool, int32_t) {}

void CVeilmixPool::ReleaseLockedInputs() {}

void CVeilmixPool::SendVeilmixDenominate(const std::vector<CTxIn>&, const std::vector<CTxOut>&,
                                         int64_t)
{
}

bool CVeilmixPool::DoAutomaticDenominating(bool)
{
    return false;
}
