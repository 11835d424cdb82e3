// CVeilmixMasternodeSession: the masternode's side of a Veilmix session: admission of the
// participants with their collaterals, their entries, the joint transaction, their signatures,
// its transmission, and the charging of collaterals of participants who hold a session up.
// cs_veilmix (the core's) guards its fields; see mixing/veilmixcore.h for the order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mixing/veilmixcore.h"
#include "util/streams.h"

class CVeilmixMasternodeSession : public virtual CVeilmixCore
{
public:
    // The mixing thread's every tick: a full queue starts accepting entries.
    void CheckQueueFilled() LOCKS_EXCLUDED(cs_veilmix);

protected:
    explicit CVeilmixMasternodeSession(CVeilmixContext& contextIn) : CVeilmixCore(contextIn) {}

    int32_t sessionUsers GUARDED_BY(cs_veilmix) = 0;
    std::vector<CTransaction> sessionCollaterals GUARDED_BY(cs_veilmix);
    // The peers admitted to the session (by node id), each with its collateral and whether its
    // entry was taken; cleared with the session.
    struct CAdmittedPeer
    {
        CTransaction collateral;
        bool fEntryTaken = false;
        bool fHasEntry = false;
    };
    std::map<int, CAdmittedPeer> mapAdmittedPeers GUARDED_BY(cs_veilmix);

    [[nodiscard]] bool IsCompatibleWithSession(int64_t nDenom, const CTransaction& txCollateral,
                                               std::string& strReason)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool IsCompatibleWithEntries(const std::vector<CTxOut>& vout) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool AddEntry(const std::vector<CTxIn>& vin, int64_t nAmount,
                                const CTransaction& txCollateral, const std::vector<CTxOut>& vout,
                                std::string& strReason) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool AddScriptSig(const CTxIn& txin) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool SignatureValid(const CScript& scriptSig, const CTxIn& txin)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ChargeFees() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ChargeRandomFees() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Announces the session with a signed queue item.
    void AnnounceQueue(bool fReady) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void TransmitFinalTransaction() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void BuildFinalTransaction() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A refused admitted sender gives its place and its collateral back.
    void ReleasePlace(int nNodeId) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

    // The participants' messages: "vma", "vmi" and "vms".
    void ProcessJoinRequest(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessEntry(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessSignatures(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

private:
    // Submits a charged collateral and relays it whatever the memory pool said.
    void ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree, const char* pszError)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The entry's money checks; false after the refusal was sent.
    [[nodiscard]] bool CheckEntryValues(CNode* pfrom, const std::vector<CTxIn>& vin,
                                        const std::vector<CTxOut>& vout)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
};
