/*
 * Takes in signed alerts, stores the accepted ones in mapAlerts, relays them to peers and
 * announces those that concern this client. HandleAlert is the way in: it verifies the raw payload
 * and decodes the fields from it, drops stored alerts that are cancelled or expired, refuses the
 * new one if a stored alert cancels it, and otherwise stores it. The activity, cancel and version
 * tests read decoded fields, so CheckSignature has to succeed before they mean anything.
 * cs_mapAlerts guards the map, which the warning texts read through the source set by
 * InstallAlertWarningSource.
 */
#include "protocol/alert.h"

#include <boost/thread/thread.hpp>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "key/pubkey.h"
#include "net/node.h"
#include "platform/process.h"
#include "testonly/testresets.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/uisignals.h"
#include "util/version.h"
#include "validation/warnings.h"

CRecursiveMutex cs_mapAlerts;
std::map<uint256, CAlert> mapAlerts;

namespace {

// Being a destructor, the call also runs on HandleAlert's early return, where stored alerts may
// already have been removed although the new one is refused.
struct CNoteWarningsOnExit
{
    ~CNoteWarningsOnExit() { NoteAlertWarningsChanged(); }
};

constexpr char pszCompromisedText[] = "URGENT: Alert key compromised, upgrade required";

CRecursiveMutex cs_testKey;
std::vector<unsigned char> vchTestKey GUARDED_BY(cs_testKey);

// Returns a copy, so the key stays valid after cs_testKey is released. An empty test key means
// that the chain's own key applies.
std::vector<unsigned char> AlertKey()
{
    {
        LOCK(cs_testKey);
        if (!vchTestKey.empty())
            return vchTestKey;
    }
    return GetCurrentParams().AlertKey();
}

// Built once and kept for the life of the process, so the reference stays valid. The string has to
// equal an entry of setSubVer exactly for an alert to name this client by it.
const std::string& OwnSubVersion()
{
    static const std::string str = FormatUserAgent(strClientName, CLIENT_VERSION, {});
    return str;
}

// Accepts one fixed form of the reserved-ID alert. Its nCancel is one below its own ID, so once
// stored it cancels every alert with a lower ID but not itself, and its text cannot be varied.
bool IsCompromisedKeyAlert(const CAlert& alert)
{
    return alert.nExpiration == ALERT_ID_RESERVED && alert.nCancel == ALERT_ID_RESERVED - 1 &&
           alert.nMinVer == 0 && alert.nMaxVer == ALERT_ID_RESERVED && alert.setSubVer.empty() &&
           alert.nPriority == ALERT_ID_RESERVED && alert.strStatusBar == pszCompromisedText;
}

void RunAlertNotify(const std::string& strCommand, const std::string& strText)
{
    const int nResult = RunShellCommandWithVariable(strCommand, "PELMORA_ALERT", strText);
    if (nResult != 0)
        LogFormatted("runCommand error: system(%s) returned %d\n", strCommand, nResult);
}

}  // namespace

void CAlertPayload::SetNull()
{
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;
    strComment.clear();
    strStatusBar.clear();
    strExtra.clear();
}

std::string CAlertPayload::ToString() const
{
    std::string strSetCancel;
    for (int32_t n : setCancel)
        strSetCancel += FormatString("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer)
        strSetSubVer += "\"" + str + "\" ";
    // strExtra is left out of the text.
    return FormatString(
        "CAlert(\n    nVersion     = %d\n    nRelayUntil  = %d\n    nExpiration  = %d\n"
        "    nID          = %d\n    nCancel      = %d\n    setCancel    = %s\n"
        "    nMinVer      = %d\n    nMaxVer      = %d\n    setSubVer    = %s\n"
        "    nPriority    = %d\n    strComment   = \"%s\"\n    strStatusBar = \"%s\"\n)\n",
        nVersion, nRelayUntil, nExpiration, nID, nCancel, strSetCancel, nMinVer, nMaxVer,
        strSetSubVer, nPriority, strComment, strStatusBar);
}

void CAlert::SetNull()
{
    CAlertPayload::SetNull();
    vchPayload.clear();
    vchSignature.clear();
}

// Covers the payload without the signature, so the same payload under another signature has the
// same hash and the same place in mapAlerts.
uint256 CAlert::GetHash() const
{
    return DoubleSha256(vchPayload);
}

// The bound is exclusive: an alert has already expired in the second that equals nExpiration.
bool CAlert::IsStillActive() const
{
    return GetPeerAdjustedTime() < nExpiration;
}

// With nCancel 5 and setCancel {9}, IDs up to 5 and ID 9 are cancelled, but 7 is not. An expired
// alert cancels nothing.
bool CAlert::CancelsAlert(const CAlert& other) const
{
    if (!IsStillActive())
        return false;
    return other.nID <= nCancel || setCancel.count(other.nID) > 0;
}

bool CAlert::AppliesToVersion(int nVersionIn, const std::string& strSubVerIn) const
{
    return IsStillActive() && NamesVersion(nVersionIn, strSubVerIn);
}

// Ignores expiry, unlike AppliesToVersion. Both version bounds are inclusive, and an empty
// setSubVer admits every subversion.
bool CAlert::NamesVersion(int nVersionIn, const std::string& strSubVerIn) const
{
    return nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
           (setSubVer.empty() || setSubVer.count(strSubVerIn) > 0);
}

bool CAlert::AppliesToMe() const
{
    return AppliesToVersion(ProtocolVersion, OwnSubVersion());
}

// Returns true only when the message was queued.
bool CAlert::RelayToPeer(CNode* pnode) const
{
    if (!IsStillActive())
        return false;
    // Leaves before the peer is marked below, so a later call can still send once its version is
    // set.
    if (pnode->nVersion == 0)
        return false;
    // Marks the peer before the relevance test, so an alert that does not qualify now is not tried
    // again for this peer.
    if (!pnode->setAlertsKnown.insert(GetHash()).second)
        return false;
    std::string strPeerSubVersion;
    {
        // Copied out so that the lock is not held during the tests and the queueing.
        LOCK(pnode->cs_subVersion);
        strPeerSubVersion = pnode->strPeerSubVersion;
    }
    // Until nRelayUntil the alert also goes to peers it does not name, so that they can pass it
    // on.
    if (AppliesToVersion(pnode->nVersion, strPeerSubVersion) || AppliesToMe() ||
        GetPeerAdjustedTime() < nRelayUntil) {
        pnode->QueueMessage("alert", *this);
        return true;
    }
    return false;
}

// Verifies the raw bytes first and decodes them afterwards, so on a bad signature the fields keep
// their former values. The cast limits decoding to the payload part and leaves vchPayload and
// vchSignature alone.
bool CAlert::CheckSignature()
{
    const CPubKey key(AlertKey());
    if (!key.Verify(DoubleSha256(vchPayload), vchSignature))
        return ReportError("CAlert::CheckSignature() : verify signature failed");
    CDataStream ss(vchPayload.begin(), vchPayload.end(), SerTypeNetwork, ProtocolVersion);
    ss >> *static_cast<CAlertPayload*>(this);
    return true;
}

// Returns a copy that outlives the lock; an unknown hash gives a default-constructed alert.
CAlert CAlert::FindByHash(const uint256& hash)
{
    LOCK(cs_mapAlerts);
    const auto it = mapAlerts.find(hash);
    if (it == mapAlerts.end())
        return CAlert();
    return it->second;
}

bool CAlert::HandleAlert(bool fThread)
{
    // The order matters: IsStillActive reads the nExpiration that CheckSignature has just decoded.
    if (!CheckSignature() || !IsStillActive())
        return false;
    if (nID == ALERT_ID_RESERVED && !IsCompromisedKeyAlert(*this))
        return false;
    {
        LOCK(cs_mapAlerts);
        // Noted before the changes too: a reader told of them below (the window's refresh) finds
        // a new count, so it asks the source, which waits for this lock. The guard is declared
        // after the lock, so it notes again after every change, before the release.
        NoteAlertWarningsChanged();
        const CNoteWarningsOnExit noteWarnings;
        // Runs before the reverse check below, so a stored alert that the new one cancels can no
        // longer veto it.
        for (auto it = mapAlerts.begin(); it != mapAlerts.end();) {
            const CAlert& stored = it->second;
            if (CancelsAlert(stored)) {
                LogPrintWithCategory("alert", "cancelling alert %d\n", stored.nID);
                // The signal needs the key, so it comes before the erase, which also ends the life
                // of stored.
                uiSignals.NotifyAlertChanged(it->first, CT_DELETED);
                it = mapAlerts.erase(it);
            } else if (!stored.IsStillActive()) {
                LogPrintWithCategory("alert", "expiring alert %d\n", stored.nID);
                uiSignals.NotifyAlertChanged(it->first, CT_DELETED);
                it = mapAlerts.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& entry : mapAlerts) {
            if (entry.second.CancelsAlert(*this)) {
                LogPrintWithCategory("alert", "alert already cancelled by %d\n", entry.second.nID);
                return false;
            }
        }
        const uint256 hash = GetHash();
        // Stored even if it does not concern this client, because it can still cancel others and
        // be looked up by hash.
        mapAlerts.insert(std::make_pair(hash, *this));
        if (AppliesToMe()) {
            uiSignals.NotifyAlertChanged(hash, CT_NEW);
            const std::string strTemplate = GetOptionString("-alertnotify", "");
            if (!strTemplate.empty()) {
                const std::string strCommand = AlertNotifyCommand(strTemplate);
                const std::string strText = AlertNotifyText(strStatusBar);
                // The detached thread works on its own copies of both strings. Without fThread the
                // command runs within this call, before the lock is released.
                if (fThread)
                    boost::thread(RunAlertNotify, strCommand, strText).detach();
                else
                    RunAlertNotify(strCommand, strText);
            }
        }
    }
    LogPrintWithCategory("alert", "accepted alert %d, AppliesToMe()=%d\n", nID,
                         AppliesToMe() ? 1 : 0);
    return true;
}

// Filters only the copy meant for the command; the stored alert keeps its full text.
std::string AlertNotifyText(const std::string& strStatusBar)
{
    return KeepSafeCharacters(strStatusBar);
}

// The message itself is never pasted into the command, only a reference to the variable that
// RunAlertNotify passes along. For example, echo %s becomes echo "$PELMORA_ALERT", and "%s1"
// becomes "${PELMORA_ALERT}1", where the braces keep the 1 out of the variable name.
std::string AlertNotifyCommand(const std::string& strTemplate)
{
    // Follow the template's own quoting so the reference expands as one word wherever "%s"
    // stands: bare, inside single quotes (closed and reopened around it) or inside double quotes.
    std::string strOut;
    enum
    {
        BARE,
        SINGLE,
        DOUBLE
    } quote = BARE;
    for (size_t i = 0; i < strTemplate.size(); i++) {
        const char c = strTemplate[i];
        if (c == '%' && i + 1 < strTemplate.size() && strTemplate[i + 1] == 's') {
            if (quote == SINGLE)
                strOut += "'\"$PELMORA_ALERT\"'";
            else if (quote == DOUBLE)
                strOut += "${PELMORA_ALERT}";
            else
                strOut += "\"$PELMORA_ALERT\"";
            // Steps over the 's'; the loop's own increment then moves past the placeholder.
            i++;
            continue;
        }
        strOut += c;
        if (quote == BARE) {
            // An escaped character is copied along with its backslash, so \" opens no quote and
            // \%s stays as written.
            if (c == '\\' && i + 1 < strTemplate.size())
                strOut += strTemplate[++i];
            else if (c == '\'')
                quote = SINGLE;
            else if (c == '"')
                quote = DOUBLE;
        } else if (quote == SINGLE) {
            // A backslash means nothing to the shell inside single quotes, so the next single
            // quote always closes them.
            if (c == '\'')
                quote = BARE;
        } else {
            // Here \" must not end the quoted part, or a later "%s" would get the wrong form of
            // reference.
            if (c == '\\' && i + 1 < strTemplate.size())
                strOut += strTemplate[++i];
            else if (c == '"')
                quote = BARE;
        }
    }
    return strOut;
}

// The source may list expired alerts, which is why each entry carries its nExpiration.
void InstallAlertWarningSource()
{
    // The warning texts judge the expiry themselves, so that they know when to look again.
    SetAlertWarningSource([] {
        std::vector<CAlertWarning> vWarnings;
        LOCK(cs_mapAlerts);
        for (const auto& entry : mapAlerts) {
            const CAlert& alert = entry.second;
            if (alert.NamesVersion(ProtocolVersion, OwnSubVersion()))
                vWarnings.push_back({alert.nPriority, alert.strStatusBar, alert.nExpiration});
        }
        return vWarnings;
    });
}

// An empty key switches back to the chain's key.
void SetAlertKeyForTests(const std::vector<unsigned char>& vchKey)
{
    LOCK(cs_testKey);
    vchTestKey = vchKey;
}

void ClearAlertsForTests()
{
    LOCK(cs_mapAlerts);
    mapAlerts.clear();
    // Noted while the lock is still held, as in HandleAlert; no NotifyAlertChanged is sent for the
    // dropped entries.
    NoteAlertWarningsChanged();
}
