// What the mixing message fuzz targets share: the masternode fuzz set-up with this node a
// masternode whose own record is listed, so "vma" and "vmi" reach admission and entries; after
// each input the session stays within its participants and nothing leaks between inputs.
#pragma once

#include "masternode/masternodeman.h"
#include "masternodemessage_fuzz.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "wallet/wallet.h"

namespace mixingfuzz {

inline void SetUp()
{
    masternodefuzz::SetUp();
    fMasternodeMode = true;
    // The local masternode's input is null until it starts: list a record under it.
    CMasternodeEntry entry(CService("127.0.0.1:20000"), CTxIn(), CPubKey(), {}, GetUnixTime(),
                           CPubKey(), 95605, CScript(), 0);
    entry.nLastSeen = GetUnixTime();
    LOCK(masternodeMan.cs);
    masternodeMan.vEntries.push_back(entry);
}

inline void Run(const char* pszCommand, const uint8_t* data, size_t size)
{
    masternodefuzz::Run(pszCommand, data, size);
    const int nParticipants = GetCurrentParams().MixingPoolSize();
    LOCK(veilmixPool.cs_veilmix);
    FUZZ_CHECK(veilmixPool.sessionUsers >= 0 && veilmixPool.sessionUsers <= nParticipants);
    FUZZ_CHECK(veilmixPool.mapAdmittedPeers.size() <= static_cast<size_t>(nParticipants));
    FUZZ_CHECK(veilmixPool.entries.size() <= static_cast<size_t>(nParticipants));
    // Each input comes from a fresh peer: the next one starts from a clear session.
    veilmixPool.ClearSession();
    veilmixPool.vecVeilmixQueue.clear();
    mapVeilmixBroadcastTxes.Clear();
}

}  // namespace mixingfuzz
