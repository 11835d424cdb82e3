// CSporkManager: the network-wide switches signed with the spork key. It checks and stores the
// sporks peers send ("spork", "getsporks"), signs and broadcasts new ones when start-up gave it
// the private key, and answers the lookups of block checks, pool, wallet and commands. The two
// stores sit under cs_sporks, a lock taken after cs_main and before cs_vNodes is never held with
// it: readers get copies, relays and misbehaviour happen after it is released. The keys are
// kept apart, under the keeper's own leaf lock.
#pragma once

#include <map>
#include <string>

#include "chain/blockindex.h"
#include "masternode/signedmessagekeeper.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"
#include "validation/sporkservices.h"

class CNode;

// The project's spork public key ("-sporkpubkey" overrides it).
extern const char* const DEFAULT_SPORK_PUBKEY;

class CSporkManager : public CSporkServices
{
public:
    CSporkManager();

    bool StoredSpork(int nSporkID, CSignedSpork& sporkRet) const override;
    std::map<int, CSignedSpork> ActiveSporks() const override;
    bool BroadcastSpork(int nSporkID, int64_t nValue) override;

    // The key that sporks must verify against (ParsePublicKeyText: the empty text verifies
    // nothing); false with a message when the text is no public key (the key is left as it was).
    [[nodiscard]] bool SetPublicKeyText(const std::string& strHex, std::string& strErrorRet);
    // Decodes the private key once and keeps it in locked memory; true when a spork it signs
    // verifies against the spork public key.
    [[nodiscard]] bool SetPrivKey(const std::string& strSecret);
    [[nodiscard]] bool CheckSignature(const CSignedSpork& spork) const;
    [[nodiscard]] bool Sign(CSignedSpork& spork) const;
    // Announces the spork to every peer (inventory type 6). Called without cs_sporks.
    void Relay(const CSignedSpork& spork) const;

    // The stored spork with that hash (replaced ones included), for inventory and "getdata".
    [[nodiscard]] bool FindSporkByHash(const uint256& hash, CSignedSpork& sporkRet) const;

    // "spork" and "getsporks"; every other command is ignored.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_main);

    // The test reset (testonly/testresets.h) empties the stores.
    friend void ResetSporksForTests();

private:
    void Store(const CSignedSpork& spork);
    void ProcessSpork(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main);

    mutable CRecursiveMutex cs_sporks ACQUIRED_AFTER(cs_main);
    std::map<int, CSignedSpork> mapSporksById GUARDED_BY(cs_sporks);
    std::map<uint256, CSignedSpork> mapSporksByHash GUARDED_BY(cs_sporks);
    CSignedMessageKeeper keys;
};

extern CSporkManager sporkManager;

// The peer-message entry of the spork code.
void HandleSporkMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
