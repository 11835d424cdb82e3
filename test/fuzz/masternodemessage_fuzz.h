// What the masternode, payment-winner and spork message fuzz targets share: the peer-command
// set-up (peermessage_fuzz.h) with the node's message hooks and spork store installed and the
// clock just after the tip, so the chain counts as synced and every handler looks at its
// payload. After each input the stores stay within their bounds.
#pragma once

#include "../support/masternodetestpeer.h"
#include "chain/blockindex.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/spork.h"
#include "node/initsteps.h"
#include "peermessage_fuzz.h"
#include "util/time.h"
#include "validation/sporkservices.h"

namespace masternodefuzz {

inline void SetUp()
{
    peerfuzz::SetUp();
    std::string strError;
    if (!InstallMasternodeSeams(strError))
        abort();
    LOCK(cs_main);
    OverrideClockTime(pentryBest->GetBlockTime() + 64);
}

inline void Run(const char* pszCommand, const uint8_t* data, size_t size,
                const std::function<void(CNode&)>& fnPrepare = {})
{
    peerfuzz::Run(pszCommand, data, size, false, fnPrepare);
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    FUZZ_CHECK(CMasternodeTestPeer::WeAskedForEntry(masternodeMan).size() <= MAX_ASKED_FOR_ENTRIES);
}

}  // namespace masternodefuzz
