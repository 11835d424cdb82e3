// What the instant-lock message fuzz targets share: the masternode fuzz set-up, whose seams route
// "txlreq" and "txlvote" to the node's Swiftlock state, on the coin chain of coinchain_fuzz.h (a
// vote's rank needs a block above the genesis block, a request a coin deep enough to lock; the
// seeds carry one spending COIN_LOCK_REQUEST) and with two voters listed under known keys.
// Each input is handed over twice: to an empty state, and to one that knows a lock request whose
// record holds a vote and waits for more (the seeds carry a second voter's vote for it). After
// each input that state stays within its caps, every vote it kept counts for a record, and the
// next input starts from an empty state and memory pool.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../support/masternodetestpeer.h"
#include "coinchain_fuzz.h"
#include "masternodemessage_fuzz.h"
#include "mixing/swiftlock.h"
#include "script/standard.h"

namespace swiftlockfuzz {

// The voters: collateral 0x71..71:0 and 0x72..72:0, masternode keys with the secrets 0x11..11 and
// 0x22..22 (compressed). The request: version 1, time 1700000000, no input, one coin to
// 0x11 * 20.
inline CTxIn VoterVin(uint8_t b)
{
    uint256 hash;
    std::fill(hash.begin(), hash.end(), b);
    return CTxIn(COutPoint(hash, 0));
}

inline CTransaction KnownRequest()
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 1700000000;
    CKeyID keyId;
    std::fill(keyId.begin(), keyId.end(), 0x11);
    tx.vout.push_back(CTxOut(100000000, BuildScriptForDestination(CTxDestination(keyId))));
    return tx;
}

inline void SetUp()
{
    masternodefuzz::SetUp();
    coinchainfuzz::MineCoinChain();
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    for (const uint8_t b : {uint8_t{0x71}, uint8_t{0x72}}) {
        const CSecretKey key = coinchainfuzz::FilledKey(b == 0x71 ? 0x11 : 0x22);
        CMasternodeEntry entry(CService(b == 0x71 ? "127.0.0.1:20001" : "127.0.0.1:20002"),
                               VoterVin(b), key.GetPubKey(), {}, GetUnixTime(), key.GetPubKey(),
                               95605, CScript(), 0);
        entry.nLastSeen = GetUnixTime();
        // Their collaterals are not on the fuzz chain.
        entry.fSkipInputCheck = true;
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }
}

// The request known and its record holding the first voter's vote at the tip.
inline void KnowRequestWithVote(CNode& node)
{
    const CTransaction tx = KnownRequest();
    swiftlock.EnterLockRequest(tx);
    CConsensusVote vote;
    vote.vinVoter = VoterVin(0x71);
    vote.txHash = tx.GetHash();
    vote.nBlockHeight = 0;
    FUZZ_CHECK(vote.Sign(coinchainfuzz::FilledKey(0x11)));
    FUZZ_CHECK(swiftlock.ProcessConsensusVote(&node, vote));
}

inline void Run(const char* pszCommand, const uint8_t* data, size_t size)
{
    for (const bool fKnown : {false, true}) {
        masternodefuzz::Run(pszCommand, data, size, [fKnown](CNode& node) {
            if (fKnown)
                KnowRequestWithVote(node);
        });
        const CSwiftlockSizes sizes = swiftlock.Sizes();
        FUZZ_CHECK(sizes.nRequests <= SWIFTLOCK_MAX_REQUESTS);
        FUZZ_CHECK(sizes.nRejectedRequests <= SWIFTLOCK_MAX_REJECTED_REQUESTS);
        FUZZ_CHECK(sizes.nVotes <= SWIFTLOCK_MAX_VOTES);
        FUZZ_CHECK(sizes.nLocks <= SWIFTLOCK_MAX_LOCKS);
        FUZZ_CHECK(sizes.nLockedOutpoints == 0);  // no input completes a lock
        FUZZ_CHECK(sizes.nRefusedVotes <= 1);
        FUZZ_CHECK(sizes.nVotes <= sizes.nLocks + (fKnown ? 1 : 0));
        swiftlock.Clear();
        coinchainfuzz::ForgetSpends();
    }
}

}  // namespace swiftlockfuzz
