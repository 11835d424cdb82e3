// Signed network alerts: the record and its two-layer wire form, the signature check, the store
// of accepted alerts with cancellation and expiry, relay to one peer, the user-interface
// notices and the "-alertnotify" command. mapAlerts is guarded by cs_mapAlerts, a leaf lock
// except for the node locks taken while relaying under it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

class CNode;

// The signed part of an alert.
class CAlertPayload
{
public:
    int32_t nVersion;
    int64_t nRelayUntil;
    int64_t nExpiration;
    int32_t nID;
    int32_t nCancel;
    std::set<int32_t> setCancel;
    int32_t nMinVer;
    int32_t nMaxVer;
    std::set<std::string> setSubVer;
    int32_t nPriority;
    std::string strComment;
    std::string strStatusBar;
    std::string strExtra;

    CAlertPayload() { SetNull(); }
    void SetNull();
    [[nodiscard]] std::string ToString() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << nRelayUntil << nExpiration << nID << nCancel << setCancel << nMinVer
          << nMaxVer << setSubVer << nPriority << strComment << strStatusBar << strExtra;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> nRelayUntil >> nExpiration >> nID >> nCancel >> setCancel >> nMinVer >>
            nMaxVer >> setSubVer >> nPriority >> strComment >> strStatusBar >> strExtra;
    }
};

class CAlert : public CAlertPayload
{
public:
    std::vector<unsigned char> vchPayload;
    std::vector<unsigned char> vchSignature;

    CAlert() { SetNull(); }
    void SetNull();
    [[nodiscard]] bool IsNull() const { return nExpiration == 0; }
    [[nodiscard]] uint256 GetHash() const;
    [[nodiscard]] bool IsStillActive() const;
    [[nodiscard]] bool CancelsAlert(const CAlert& other) const;
    [[nodiscard]] bool AppliesToVersion(int nVersionIn, const std::string& strSubVerIn) const;
    // The version test alone, whether the alert is still active or not.
    [[nodiscard]] bool NamesVersion(int nVersionIn, const std::string& strSubVerIn) const;
    [[nodiscard]] bool AppliesToMe() const;
    // Queues the alert on the node once; true when it was queued.
    bool RelayToPeer(CNode* pnode) const;
    // Verifies the signature with the alert key and then fills the payload fields from
    // vchPayload (a short payload throws the stream's end-of-data error).
    [[nodiscard]] bool CheckSignature();
    // Checks, stores (cancelling and expiring others) and notifies; fThread runs
    // "-alertnotify" on a thread of its own.
    bool HandleAlert(bool fThread = true);
    // A copy of the stored alert, or a null alert.
    [[nodiscard]] static CAlert FindByHash(const uint256& hash);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vchPayload << vchSignature;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> vchPayload >> vchSignature;
    }
};

// The reserved alert number that only the key-compromised alert may carry.
static constexpr int32_t ALERT_ID_RESERVED = 2147483647;

extern CRecursiveMutex cs_mapAlerts;
extern std::map<uint256, CAlert> mapAlerts GUARDED_BY(cs_mapAlerts);

// The status-warning text reads the applying alerts through this source; installed once.
void InstallAlertWarningSource();

// The shell command "-alertnotify" runs for the status text: every "%s" of the operator's
// template becomes a quoted reference to the variable PELMORA_ALERT (fitting the quoting the
// template has at that place), so the alert's text is never parsed by the shell.
[[nodiscard]] std::string AlertNotifyCommand(const std::string& strTemplate);
// The value PELMORA_ALERT gets: the status text with only the safe characters kept.
[[nodiscard]] std::string AlertNotifyText(const std::string& strStatusBar);
