// CActiveMasternode: the state of the node's own masternode (its key, collateral input,
// announced service, status and why it cannot run), in one object, localMasternode, with the
// hot/cold switch that an announcement for its key triggers. Its lock cs guards every field;
// lock order: cs_main, cs_wallet, localMasternode.cs, then the list's cs. The decoded masternode
// key is held here in locked memory and wiped when the object goes; signing paths use it.
#pragma once

#include <cstdint>
#include <string>

#include "key/key.h"
#include "key/pubkey.h"
#include "net/netaddress.h"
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
struct CLocalMasternodeState {
    CPubKey pubKeyMasternode;
    CTxIn vin;
    CService service;
    int32_t status = LMN_INITIAL;
    std::string notCapableReason;
};

class CActiveMasternode
{
public:
    mutable CRecursiveMutex cs;

    CActiveMasternode();

    CPubKey pubKeyMasternode GUARDED_BY(cs);
    CTxIn vin GUARDED_BY(cs);
    CService service GUARDED_BY(cs);
    int32_t status GUARDED_BY(cs);
    std::string notCapableReason GUARDED_BY(cs);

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
    // Back to the state at start (key forgotten); for tests.
    void Reset();

private:
    CSecretKey keyMasternode GUARDED_BY(cs);
};

// The text by which the masternode command reports a status; for LMN_INITIAL it depends on
// whether a collateral was found.
[[nodiscard]] std::string LocalMasternodeStatusText(int32_t nStatus,
                                                    const std::string& strNotCapableReason,
                                                    bool fCollateralFound);

extern CActiveMasternode localMasternode;
