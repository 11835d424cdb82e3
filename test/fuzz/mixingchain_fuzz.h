// What the mixing fixture adds to the coin chain (coinchain_fuzz.h): a masternode key for this
// node, so a session it opens or completes is signed and announced; and a second listed
// masternode under a known key, the one the wallet's side of a session joined, whose signed
// queue items the seeds carry. After each input the queue counts those items raised are put
// back, so no input changes what the next one finds (the list's lock).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../support/masternodetestpeer.h"
#include "chain/base58check.h"
#include "coinchain_fuzz.h"
#include "masternode/activemasternode.h"
#include "masternode/masternodeman.h"

namespace mixingchainfuzz {

// This node's masternode key: the secret 0x41..41.
constexpr uint8_t LOCAL_KEY = 0x41;
// The session's masternode on the wallet's side: collateral 0x99..99:0, masternode key 0x42..42.
constexpr uint8_t SESSION_MASTERNODE = 0x99;
constexpr uint8_t SESSION_MASTERNODE_KEY = 0x42;

inline CTxIn SessionMasternodeVin()
{
    uint256 hash;
    std::fill(hash.begin(), hash.end(), SESSION_MASTERNODE);
    return CTxIn(COutPoint(hash, 0));
}

// The time of the joint transaction a signing session holds: the clock.
inline uint32_t FinalTransactionTime()
{
    return static_cast<uint32_t>(coinchainfuzz::ChainClock());
}

// Mines the coin chain, sets this node's key and lists the session's masternode.
inline void SetUp()
{
    coinchainfuzz::MineCoinChain();
    std::string strError;
    if (!localMasternode.SetMasternodeKey(
            CBase58Secret(coinchainfuzz::FilledKey(LOCAL_KEY)).ToString(), strError))
        std::abort();
    const CPubKey pubkey = coinchainfuzz::FilledKey(SESSION_MASTERNODE_KEY).GetPubKey();
    CMasternodeEntry entry(CService("127.0.0.1:20003"), SessionMasternodeVin(), pubkey, {},
                           GetUnixTime(), pubkey, 95605, CScript(), 0);
    entry.nLastSeen = GetUnixTime();
    // Its collateral is not on the fuzz chain.
    entry.fSkipInputCheck = true;
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
}

// Puts back what an input may have changed outside the pool: the spends, and the queue counts
// and free-transaction marks of the listed records as they were listed.
inline void ForgetInput()
{
    coinchainfuzz::ForgetSpends();
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    CMasternodeTestPeer::VmqCount(masternodeMan) = 0;
    for (CMasternodeEntry& entry : CMasternodeTestPeer::Entries(masternodeMan)) {
        entry.nLastQueueCount = 0;
        entry.fAllowFreeTx = true;
    }
}

}  // namespace mixingchainfuzz
