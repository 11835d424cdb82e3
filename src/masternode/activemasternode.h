// CActiveMasternode: the node's own masternode in one object, localMasternode: its key,
// collateral input, announced service, status and why it cannot run; the status step of the
// mixing thread (ManageStatus), announcing (Register), pinging (Vmeep), stopping, and the
// collateral search. The hot/cold switch turns it on when an announcement for its key arrives.
// Its lock cs_localMasternode guards every field and is held only to read or write them, never
// across a call. The operations run under cs_main, which serialises them between the mixing thread,
// RPC workers and the GUI (ManageStatus takes it after its address and connection steps, so no
// connection attempt stalls the chain). Lock order: cs_main, cs_wallet, cs_localMasternode, the
// list's cs; cs_vNodes is taken for relaying with neither of the last two held. The decoded
// masternode key is held here in locked memory and wiped when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/blockindex.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "masternode/localmasternodecontext.h"
#include "net/netaddress.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/sync.h"

enum LocalMasternodeStatus : int32_t
{
    LMN_INITIAL = 0,
    LMN_STARTED = 1,
    LMN_NOT_CAPABLE = 2,
    LMN_STOPPED = 3,
    LMN_INPUT_TOO_NEW = 4,
    LMN_SYNCING = 8,
    LMN_STARTED_REMOTELY = 9,
};

// A copy of the state for readers (the key itself stays behind).
struct CLocalMasternodeState
{
    CPubKey pubKeyMasternode;
    CTxIn vin;
    CService service;
    int32_t status = LMN_INITIAL;
    std::string notCapableReason;
};

class CActiveMasternode
{
public:
    CActiveMasternode();

    // "-masternodeaddr" (empty: the best local address is announced). Set by start-up.
    void SetMasternodeAddrText(const std::string& strAddr) LOCKS_EXCLUDED(cs_localMasternode);
    // Back to the initial status, for a start, unless the masternode is running (status 1 or
    // 9); false, with nothing changed, while it runs.
    [[nodiscard]] bool ReturnToInitialUnlessRunning() LOCKS_EXCLUDED(cs_localMasternode);

    // The status step: see the state machine in activemasternode.cpp. No lock held on entry
    // but cs_main (and cs_wallet) from an RPC caller.
    void ManageStatus() LOCKS_EXCLUDED(cs_localMasternode);

    // Announces a masternode.conf entry's masternode: the service, masternode key, collateral
    // hash and index texts, and a donation address and percentage (both empty from the
    // command). False with the error text of the step that failed.
    [[nodiscard]] bool Register(const std::string& strService, const std::string& strKeyMasternode,
                                const std::string& strTxHash, const std::string& strOutputIndex,
                                const std::string& strDonationAddress,
                                const std::string& strDonationPercentage, std::string& errorMessage)
        LOCKS_EXCLUDED(cs_localMasternode);
    // Signs the announcement with the collateral key, lists it when unlisted and relays it.
    [[nodiscard]] bool Register(const CTxIn& vinIn, const CService& serviceIn,
                                const CSecretKey& keyCollateral, const CPubKey& pubKeyCollateral,
                                const CSecretKey& keyMasternode, const CPubKey& pubKeyMasternodeIn,
                                const CScript& scriptDonation, int32_t nDonationPercent,
                                std::string& errorMessage) LOCKS_EXCLUDED(cs_localMasternode);

    // Pings for the local masternode (status 1 or 9 only).
    [[nodiscard]] bool Vmeep(std::string& errorMessage) LOCKS_EXCLUDED(cs_localMasternode);
    // Signs and relays one ping (a stop ping with fStop); an unlisted input sets status 2.
    [[nodiscard]] bool Vmeep(const CTxIn& vinIn, const CService& serviceIn,
                             const CSecretKey& keyMasternode, const CPubKey& pubKeyMasternodeIn,
                             std::string& errorMessage, bool fStop)
        LOCKS_EXCLUDED(cs_localMasternode);

    // The local masternode (status 1 or 9; it becomes 3 first).
    [[nodiscard]] bool StopMasterNode(std::string& errorMessage) LOCKS_EXCLUDED(cs_localMasternode);
    // A masternode.conf entry's masternode, found in the list by its masternode key; the local
    // status is never touched.
    [[nodiscard]] bool StopMasterNode(const std::string& strService,
                                      const std::string& strKeyMasternode,
                                      std::string& errorMessage) LOCKS_EXCLUDED(cs_localMasternode);
    // Unlocks the collateral in the wallet and sends the stop ping.
    [[nodiscard]] bool StopMasterNode(const CTxIn& vinIn, const CService& serviceIn,
                                      const CSecretKey& keyMasternode,
                                      const CPubKey& pubKeyMasternodeIn, std::string& errorMessage)
        LOCKS_EXCLUDED(cs_localMasternode);

    // The collateral named by the hash and index texts (found even when locked in the wallet),
    // or the first unlocked one when the hash text is empty, with its key pair. Never throws:
    // an index that is not a decimal number just finds nothing.
    [[nodiscard]] bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CSecretKey& keyRet,
                                        const std::string& strTxHash,
                                        const std::string& strOutputIndex)
        LOCKS_EXCLUDED(cs_localMasternode);
    [[nodiscard]] bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CSecretKey& keyRet)
        LOCKS_EXCLUDED(cs_localMasternode);
    // The wallet's unlocked collateral outputs, in its order.
    [[nodiscard]] std::vector<CCollateralOutput> CollateralCandidates()
        LOCKS_EXCLUDED(cs_localMasternode);

    // Switches the node on for an announcement of its key made by the wallet holding the
    // collateral: only in masternode mode and while the masternode is not running (status
    // neither 1 nor 9). Logs either way.
    bool EnableHotColdMasterNode(const CTxIn& vinIn, const CService& serviceIn);

    // Decodes the masternode key text once (start-up) into locked memory and sets
    // pubKeyMasternode; false with the signer's error text.
    [[nodiscard]] bool SetMasternodeKey(const std::string& strSecret, std::string& strErrorRet);
    // The decoded key; false while none is set.
    [[nodiscard]] bool GetMasternodeKey(CSecretKey& keyRet) const;

    [[nodiscard]] CLocalMasternodeState GetState() const;
    // Back to the state at start (key and address forgotten); for tests.
    void Reset();

    // Null: back to the node's context. While no operation runs (tests).
    void SetContext(CLocalMasternodeContext* pcontextIn);

private:
    // Tests reach the fields through it (test/support/masternodetestpeer.h).
    friend class CMasternodeTestPeer;

    mutable CRecursiveMutex cs_localMasternode ACQUIRED_AFTER(cs_main);
    CPubKey pubKeyMasternode GUARDED_BY(cs_localMasternode);
    CTxIn vin GUARDED_BY(cs_localMasternode);
    CService service GUARDED_BY(cs_localMasternode);
    int32_t status GUARDED_BY(cs_localMasternode);
    std::string notCapableReason GUARDED_BY(cs_localMasternode);
    std::string strMasternodeAddrText GUARDED_BY(cs_localMasternode);
    CSecretKey keyMasternode GUARDED_BY(cs_localMasternode);
    CLocalMasternodeContext* pcontext;

    CLocalMasternodeContext& Context() const { return *pcontext; }
    // The address step and the reachability step; false with the reason.
    [[nodiscard]] bool FindReachableService(const std::string& strAddr, CService& serviceRet,
                                            std::string& strReasonRet)
        LOCKS_EXCLUDED(cs_localMasternode);
    // Steps 8 to 14 once the service is known; false when the run goes on with the ping.
    [[nodiscard]] bool AnnounceFromWallet(const CService& serviceFound)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) LOCKS_EXCLUDED(cs_localMasternode);
    void SetNotCapable(const std::string& strReason) LOCKS_EXCLUDED(cs_localMasternode);
    // What a running masternode pings or stops with: its input, service and keys. Not running,
    // or no key: false with the error logged under pszWho (pszKeyWho for the key's). fStop moves
    // a running one to stopped first, even when the key then turns out missing.
    struct CRunningIdentity
    {
        CTxIn vin;
        CService service;
        CPubKey pubKey;
        CSecretKey key;
    };
    [[nodiscard]] bool GetRunningIdentity(CRunningIdentity& idRet, bool fStop, const char* pszWho,
                                          const char* pszKeyWho, std::string& errorMessage)
        LOCKS_EXCLUDED(cs_localMasternode);
    // The ping's steps; fLocal: an unlisted input stops the local masternode.
    [[nodiscard]] bool SendPing(const CTxIn& vinIn, const CService& serviceIn,
                                const CSecretKey& keyMasternode, const CPubKey& pubKeyIn,
                                std::string& errorMessage, bool fStop, bool fLocal)
        LOCKS_EXCLUDED(cs_localMasternode);
};

// The text by which the masternode command reports a status; for LMN_INITIAL it depends on
// whether a collateral was found.
[[nodiscard]] std::string LocalMasternodeStatusText(int32_t nStatus,
                                                    const std::string& strNotCapableReason,
                                                    bool fCollateralFound);

extern CActiveMasternode localMasternode;
