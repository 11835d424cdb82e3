#include "wallet/walletdb.h"

#include "crypto/hash.h"
#include "util/logging.h"
#include "wallet/wallettx.h"

#include <stdexcept>

namespace {

typedef std::pair<std::string, CPubKey> PubKeyRecordKey;

PubKeyRecordKey KeyOf(const char* pszType, const CPubKey& vchPubKey)
{
    return std::make_pair(std::string(pszType), vchPubKey);
}

}  // namespace

bool CWalletDB::StoreLabel(const std::string& strAddress, const std::string& strLabel)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("name"), strAddress), strLabel);
}

bool CWalletDB::EraseLabel(const std::string& strAddress)
{
    ++nWalletFileChanges;
    return Erase(std::make_pair(std::string("name"), strAddress));
}

bool CWalletDB::EraseTransaction(const uint256& hash)
{
    ++nWalletFileChanges;
    return Erase(std::make_pair(std::string("tx"), hash));
}

bool CWalletDB::StorePlainKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey,
                              const CKeyCreationInfo& keyMeta)
{
    ++nWalletFileChanges;
    if (!Write(KeyOf("keymeta", vchPubKey), keyMeta, false))
        return false;

    // The check value lets the loader skip the slow test that the two keys belong together.
    const uint256 hashCheck = DoubleSha256Bytes(vchPubKey.begin(), vchPubKey.size(),
                                                vchPrivKey.data(), vchPrivKey.size());
    return Write(KeyOf("key", vchPubKey), std::make_pair(vchPrivKey, hashCheck), false);
}

bool CWalletDB::StoreEncryptedKey(const CPubKey& vchPubKey,
                                  const std::vector<unsigned char>& vchCryptedSecret,
                                  const CKeyCreationInfo& keyMeta)
{
    ++nWalletFileChanges;
    if (!Write(KeyOf("keymeta", vchPubKey), keyMeta))
        return false;

    if (!Write(KeyOf("ckey", vchPubKey), vchCryptedSecret, false)) {
        // A stealth payment found while the wallet was locked leaves a placeholder with an
        // empty secret; completing the key must replace it, or the key never reaches the file.
        std::vector<unsigned char> vchStored;
        if (vchCryptedSecret.empty() || !Read(KeyOf("ckey", vchPubKey), vchStored) ||
            !vchStored.empty())
            return false;
        if (!Write(KeyOf("ckey", vchPubKey), vchCryptedSecret))
            return false;
    }

    (void)Erase(KeyOf("key", vchPubKey));
    (void)Erase(KeyOf("wkey", vchPubKey));
    return true;
}

bool CWalletDB::StoreMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("mkey"), static_cast<uint32_t>(nID)), kMasterKey);
}

bool CWalletDB::StoreRedeemScript(const uint160& hash, const CScript& redeemScript)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("cscript"), hash), redeemScript, false);
}

bool CWalletDB::StoreWatchScript(const CScript& dest)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("watchs"), dest), '1');
}

bool CWalletDB::EraseWatchScript(const CScript& dest)
{
    ++nWalletFileChanges;
    return Erase(std::make_pair(std::string("watchs"), dest));
}

bool CWalletDB::StoreStealthAddress(const CStealthAddress& sxAddr)
{
    ++nWalletFileChanges;
    const auto key = std::make_pair(std::string("sxAddr"), sxAddr.scan_pubkey);
    if (sxAddr.scan_privkey.empty()) {
        CStealthAddress sxStored;
        if (Read(key, sxStored) && !sxStored.scan_privkey.empty()) {
            return ReportError(
                "CWalletDB::StoreStealthAddress : %s is owned, its stored secrets stay",
                sxAddr.Encoded());
        }
    }
    return Write(key, sxAddr);
}

bool CWalletDB::LoadStealthAddress(CStealthAddress& sxAddr)
{
    return Read(std::make_pair(std::string("sxAddr"), sxAddr.scan_pubkey), sxAddr);
}

bool CWalletDB::StoreStealthKeyInfo(const CKeyID& keyId, const CStealthKeyInfo& sxKeyMeta)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("sxKeyMeta"), keyId), sxKeyMeta);
}

bool CWalletDB::EraseStealthKeyInfo(const CKeyID& keyId)
{
    ++nWalletFileChanges;
    return Erase(std::make_pair(std::string("sxKeyMeta"), keyId));
}

bool CWalletDB::StorePoolEntry(int64_t nPool, const CKeyPoolEntry& keypool)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::LoadPoolEntry(int64_t nPool, CKeyPoolEntry& keypool)
{
    return Read(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::ErasePoolEntry(int64_t nPool)
{
    ++nWalletFileChanges;
    return Erase(std::make_pair(std::string("pool"), nPool));
}

bool CWalletDB::StoreBestBlockLocator(const CBlockLocator& locator)
{
    ++nWalletFileChanges;
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::LoadBestBlockLocator(CBlockLocator& locator)
{
    return Read(std::string("bestblock"), locator);
}

bool CWalletDB::StoreDefaultKey(const CPubKey& vchPubKey)
{
    ++nWalletFileChanges;
    return Write(std::string("defaultkey"), vchPubKey);
}

bool CWalletDB::StoreOrderPosNext(int64_t nOrderPosNext)
{
    ++nWalletFileChanges;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::StoreMinVersion(int nVersion)
{
    return Write(std::string("minversion"), static_cast<int32_t>(nVersion));
}

bool CWalletDB::StoreAccount(const std::string& strAccount, const CAccountRecord& account)
{
    return Write(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::LoadAccount(const std::string& strAccount, CAccountRecord& account)
{
    account.SetNull();
    return Read(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::StoreAccountMove(uint64_t nAccEntryNum, const CAccountMove& acentry)
{
    if (acentry.strComment.find('\0') != std::string::npos)
        return ReportError("CWalletDB::StoreAccountMove : the comment holds a NUL byte");
    return Write(
        std::make_pair(std::string("acentry"), std::make_pair(acentry.strAccount, nAccEntryNum)),
        acentry);
}

bool CWalletDB::StoreAccountMove(const CAccountMove& acentry)
{
    return StoreAccountMove(++nLastAccountMoveNumber, acentry);
}

void CWalletDB::ListAccountCreditDebit(const std::string& strAccount,
                                       std::list<CAccountMove>& entries)
{
    const bool fAllAccounts = (strAccount == "*");

    Dbc* pcursor = OpenCursor();
    if (!pcursor)
        throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    unsigned int fFlags = DB_SET_RANGE;
    try {
        while (true) {
            CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
            if (fFlags == DB_SET_RANGE) {
                ssKey << std::make_pair(
                    std::string("acentry"),
                    std::make_pair(fAllAccounts ? std::string() : strAccount, uint64_t(0)));
            }
            CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
            const int ret = ReadCursorRecord(pcursor, ssKey, ssValue, fFlags);
            fFlags = DB_NEXT;
            if (ret == DB_NOTFOUND)
                break;
            if (ret != 0)
                throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");

            std::string strType;
            ssKey >> strType;
            if (strType != "acentry")
                break;
            CAccountMove acentry;
            ssKey >> acentry.strAccount;
            if (!fAllAccounts && acentry.strAccount != strAccount)
                break;
            ssValue >> acentry;
            ssKey >> acentry.nEntryNo;
            entries.push_back(acentry);
        }
    } catch (...) {
        pcursor->close();
        throw;
    }
    pcursor->close();
}

int64_t CWalletDB::SumAccountMoves(const std::string& strAccount)
{
    std::list<CAccountMove> entries;
    ListAccountCreditDebit(strAccount, entries);
    uint64_t nSum = 0;
    for (const CAccountMove& entry : entries)
        nSum += static_cast<uint64_t>(entry.nCreditDebit);
    return static_cast<int64_t>(nSum);
}

bool CWalletDB::StoreTransaction(const uint256& hash, const CWalletTx& wtx)
{
    ++nWalletFileChanges;
    return Write(std::make_pair(std::string("tx"), hash), wtx);
}
