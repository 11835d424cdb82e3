/*
 * Keeps the current spork for each id, and an index by hash that also retains replaced ones. A
 * spork from a peer is compared by signing time, verified, compared again, stored and then
 * relayed; one made here is signed, relayed and stored. Both paths update the two maps together
 * under cs_sporks. Signature work, relaying and cs_main stay outside that lock, and the keys live
 * in the keeper under a lock of their own.
 */
#include "masternode/spork.h"

#include "net/node.h"
#include "net/relay.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "validation/blockpeers.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"

// Generated for this project; its secret is held by the network's operators alone.
const char* const DEFAULT_SPORK_PUBKEY =
    "03a42d4935f360ff479523232310698d663b06891fcb482615db34e8472186783e";

// The constructor reads DEFAULT_SPORK_PUBKEY, which is constant-initialized and therefore set
// before this object is built.
CSporkManager sporkManager;

namespace {

// The best height, or -1 before the chain has a best block.
int BestHeightOrNone()
{
    LOCK(cs_main);
    return pentryBest ? nBestHeight : -1;
}

}  // namespace

CSporkManager::CSporkManager() : keys(DEFAULT_SPORK_PUBKEY) {}

bool CSporkManager::StoredSpork(int nSporkID, CSignedSpork& sporkRet) const
{
    LOCK(cs_sporks);
    const auto it = mapSporksById.find(nSporkID);
    if (it == mapSporksById.end())
        return false;
    sporkRet = it->second;
    return true;
}

std::map<int, CSignedSpork> CSporkManager::ActiveSporks() const
{
    LOCK(cs_sporks);
    return mapSporksById;
}

bool CSporkManager::FindSporkByHash(const uint256& hash, CSignedSpork& sporkRet) const
{
    LOCK(cs_sporks);
    const auto it = mapSporksByHash.find(hash);
    if (it == mapSporksByHash.end())
        return false;
    sporkRet = it->second;
    return true;
}

// Overwrites the entry for the id without comparing signing times, a test ProcessSpork makes
// before its own writes. The replaced spork stays reachable by its hash.
void CSporkManager::Store(const CSignedSpork& spork)
{
    LOCK(cs_sporks);
    mapSporksByHash[spork.GetHash()] = spork;
    mapSporksById[spork.nSporkID] = spork;
}

bool CSporkManager::SetPublicKeyText(const std::string& strHex, std::string& strErrorRet)
{
    return keys.SetPublicKeyText(strHex, strErrorRet);
}

bool CSporkManager::CheckSignature(const CSignedSpork& spork) const
{
    return keys.Check(spork.vchSig, spork.SignedText());
}

// Writes the signature into spork.vchSig, so the fields that go into the signed text must be final
// before the call. Success means the signer's own pair agrees, not that the spork public key
// accepts the result.
bool CSporkManager::Sign(CSignedSpork& spork) const
{
    std::string strError;
    switch (keys.Sign(spork.SignedText(), spork.vchSig, strError)) {
        case CSignedMessageKeeper::SignResult::SIGNED:
            return true;
        case CSignedMessageKeeper::SignResult::NO_KEY:
            LogFormatted("CSporkManager::Sign - ERROR: no spork private key\n");
            return false;
        case CSignedMessageKeeper::SignResult::SIGN_FAILED:
            LogFormatted("CSporkManager::Sign - Sign message failed: %s\n", strError);
            return false;
        case CSignedMessageKeeper::SignResult::NOT_VERIFIED:
            LogFormatted("CSporkManager::Sign - Verify message failed: %s\n", strError);
            return false;
    }
    return false;
}

bool CSporkManager::SetPrivKey(const std::string& strSecret)
{
    std::string strError;
    if (!keys.SetSignerKey(strSecret, strError)) {
        LogFormatted("CSporkManager::SetPrivKey - ERROR: %s\n", strError);
        return false;
    }
    // A trial spork that is neither stored nor relayed. Sign's result is ignored because
    // CheckSignature decides: it fails for a missing signature as well as for a signer whose key
    // differs from the spork public key.
    CSignedSpork spork;
    spork.nSporkID = SPORK_2_SWIFTLOCK;
    spork.nTimeSigned = GetUnixTime();
    (void)Sign(spork);
    if (!CheckSignature(spork))
        return false;
    LogFormatted("CSporkManager::SetPrivKey - Successfully initialized as spork signer\n");
    return true;
}

void CSporkManager::Relay(const CSignedSpork& spork) const
{
    BroadcastInventory(CInv(MSG_SPORK, spork.GetHash()));
}

bool CSporkManager::BroadcastSpork(int nSporkID, int64_t nValue)
{
    CSignedSpork spork;
    spork.nSporkID = nSporkID;
    spork.nValue = nValue;
    spork.nTimeSigned = GetUnixTime();
    // A failed signing ends here, before anything is announced or stored.
    if (!Sign(spork))
        return false;
    Relay(spork);
    Store(spork);
    return true;
}

void CSporkManager::ProcessSpork(CNode* pfrom, CDataStream& vRecv)
{
    CSignedSpork spork;
    vRecv >> spork;
    // This local copy hides the global of the same name, so the log lines below need no cs_main.
    const int nBestHeight = BestHeightOrNone();
    if (nBestHeight < 0)
        return;
    const uint256 hash = spork.GetHash();
    {
        // This cheap test spares old sporks the signature check. Equal times count as seen: with
        // 1000 stored, a spork signed at 1000 is dropped and one signed at 1001 goes on.
        LOCK(cs_sporks);
        const auto it = mapSporksById.find(spork.nSporkID);
        if (it != mapSporksById.end()) {
            if (it->second.nTimeSigned >= spork.nTimeSigned) {
                if (fDebugLogging)
                    LogFormatted("spork - seen %s block %d \n", hash.ToString(), nBestHeight);
                return;
            }
            if (fDebugLogging)
                LogFormatted("spork - got updated spork %s block %d \n", hash.ToString(),
                             nBestHeight);
        }
    }
    LogFormatted("spork - new %s ID %d Time %d bestHeight %d\n", hash.ToString(), spork.nSporkID,
                 spork.nValue, nBestHeight);
    if (!CheckSignature(spork)) {
        LogFormatted("spork - invalid signature\n");
        // cs_sporks is not held here, as the lock order puts cs_main before it.
        LOCK(cs_main);
        Misbehaving(pfrom->id, 100);
        return;
    }
    {
        // Checked again under the lock: another thread may have stored a newer one meanwhile.
        LOCK(cs_sporks);
        const auto it = mapSporksById.find(spork.nSporkID);
        if (it != mapSporksById.end() && it->second.nTimeSigned >= spork.nTimeSigned)
            return;
        mapSporksByHash[hash] = spork;
        mapSporksById[spork.nSporkID] = spork;
    }
    Relay(spork);
}

void CSporkManager::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode)
        return;
    if (strCommand == "spork") {
        ProcessSpork(pfrom, vRecv);
    } else if (strCommand == "getsporks") {
        // ActiveSporks returns a copy that lives as long as the loop, so the messages, one for
        // each stored id, are queued without cs_sporks.
        for (const auto& entry : ActiveSporks())
            pfrom->QueueMessage("spork", entry.second);
    }
}

void ResetSporksForTests()
{
    LOCK(sporkManager.cs_sporks);
    sporkManager.mapSporksById.clear();
    sporkManager.mapSporksByHash.clear();
    sporkManager.keys.Reset(DEFAULT_SPORK_PUBKEY);
}

void HandleSporkMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    sporkManager.ProcessMessage(pfrom, strCommand, vRecv);
}
