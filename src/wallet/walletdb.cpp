/*
 * Maps each kind of wallet data to a database record whose key begins with a type string, and
 * moves whole wallet files between disk and memory. The small store, load and erase operations
 * build that key and hand it to Read, Write or Erase. LoadWallet and ListTransactionHashes walk
 * the file through VisitRecords, which settles the version question before any record is visited.
 * LoadWallet writes back to the file only after the complete walk found no bad record. Recover
 * needs no open CWalletDB: it works through the database environment, moving the damaged file
 * aside and building a new one from salvaged rows.
 */
#include "wallet/walletdb.h"

#include "crypto/hash.h"
#include "util/cleanse.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"
#include "wallet/walletcontents.h"
#include "wallet/walletload.h"
#include "wallet/wallettx.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

typedef std::pair<std::string, CPubKey> PubKeyRecordKey;

// Builds the key shape shared by "key", "ckey", "wkey" and "keymeta" records. The type becomes a
// std::string so that it is serialized like the type strings of the other records, which the
// readers extract first.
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

// The creation info goes in first and without overwriting, so a public key that already has some
// ends the call before a private key is written.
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

    // The first attempt refuses to overwrite. The plaintext records are erased only once one of
    // the two writes has succeeded, so a failure here leaves the key's earlier "key" or "wkey"
    // record in place.
    if (!Write(KeyOf("ckey", vchPubKey), vchCryptedSecret, false)) {
        // A stealth payment found while the wallet was locked leaves a placeholder with an
        // empty secret; completing the key must replace it, or the key never reaches the file.
        std::vector<unsigned char> vchStored;
        // Overwriting needs all three: a new secret that is not empty, a stored record that can be
        // read, and a stored secret that is empty. A 48-byte secret over an empty one goes
        // through; over another 48-byte secret, or an empty one over anything, the call returns
        // false.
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

// The id is cast to a fixed 32-bit type because it is part of the key: its serialized width must
// stay the same for the record to be found again.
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

// The script itself is the key, so the value is only a marker and storing the same script twice
// leaves one record.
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
    // Only an address arriving without its scan secret needs the lookup. One that brings the
    // secret is written straight away, which is how a record stored earlier without secrets gets
    // completed.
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

// The address is both the question and the answer: the pair copies its scan public key before Read
// starts filling the fields, so overwriting them cannot disturb the lookup.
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

// Written as int32_t, the same type VisitRecords reads back; the two must change together.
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
    // Clearing first means that a missing record leaves a null account and not whatever the
    // caller's object held before.
    account.SetNull();
    return Read(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::StoreAccountMove(uint64_t nAccEntryNum, const CAccountMove& acentry)
{
    if (acentry.strComment.find('\0') != std::string::npos)
        return ReportError("CWalletDB::StoreAccountMove : the comment holds a NUL byte");
    // The account is serialized ahead of the entry number, which keeps the entries of one account
    // next to each other in the file. ListAccountCreditDebit depends on that to stop at the first
    // foreign account.
    return Write(
        std::make_pair(std::string("acentry"), std::make_pair(acentry.strAccount, nAccEntryNum)),
        acentry);
}

bool CWalletDB::StoreAccountMove(const CAccountMove& acentry)
{
    // The counter moves before the write, so a number is used up even when the write fails: after
    // 7, the next call takes 8 and the one after it 9.
    return StoreAccountMove(++nLastAccountMoveNumber, acentry);
}

// Jumps to the first possible entry key and reads forward until the entries wanted run out. The
// end of the file, another record type or, for a single account, another account name ends the
// walk normally. Entries found are appended, so the caller's list is not cleared.
void CWalletDB::ListAccountCreditDebit(const std::string& strAccount,
                                       std::list<CAccountMove>& entries)
{
    const bool fAllAccounts = (strAccount == "*");

    Dbc* pcursor = OpenCursor();
    if (!pcursor)
        throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    // DB_SET_RANGE places the cursor on the first key not below the one given, so the starting
    // entry need not exist. It serves the first pass only; after that DB_NEXT steps on and the key
    // stream starts out empty.
    unsigned int fFlags = DB_SET_RANGE;
    try {
        while (true) {
            CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
            if (fFlags == DB_SET_RANGE) {
                // An empty account name with entry number 0 sorts ahead of the other entry keys,
                // so for "*" the walk begins at the first entry of the file.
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
            // The key stream is consumed in the order it was written: type, account, entry number.
            // The account is compared before the value is decoded, so a foreign entry is never
            // parsed.
            ssKey >> acentry.strAccount;
            if (!fAllAccounts && acentry.strAccount != strAccount)
                break;
            ssValue >> acentry;
            ssKey >> acentry.nEntryNo;
            entries.push_back(acentry);
        }
    } catch (...) {
        // Decoding a malformed entry throws as well as the explicit error above, and the cursor is
        // a raw pointer that nothing else here would close.
        pcursor->close();
        throw;
    }
    pcursor->close();
}

// Adds up the entries as unsigned numbers, where overflow wraps and is not undefined behaviour.
// Negative amounts still work: -5 becomes 2^64 - 5, and adding 8 wraps round to 3. An account
// without entries gives 0, and "*" sums over all accounts.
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

namespace {

// Closes a cursor on every way out of a walk.
class CCursorCloser
{
public:
    explicit CCursorCloser(Dbc* pcursorIn) : pcursor(pcursorIn) {}
    ~CCursorCloser()
    {
        if (pcursor)
            pcursor->close();
    }
    // A copy would close the same cursor a second time.
    CCursorCloser(const CCursorCloser&) = delete;
    CCursorCloser& operator=(const CCursorCloser&) = delete;

private:
    Dbc* pcursor;
};

// Records written before the wallet stopped copying its own unconfirmed ancestors into each
// descendant carry those again: a transaction whose copies are all the wallet's own transactions
// drops them, as a record written now holds none (the wallet offers its own transactions itself,
// ancestors first). Any other copy keeps the whole list. The file changes only when a record is
// written again.
void DropCopiesOfOwnTransactions(CWalletLoadTarget* pwallet)
{
    LOCK(pwallet->WalletLock());
    for (CWalletTx* pwtx : pwallet->ListWalletTxs()) {
        const std::vector<CAnchoredTx>& vCopies = pwtx->vtxPrev;
        // The emptiness test comes first because all_of is true for an empty list. Swapping with a
        // fresh vector also gives the memory back, which clear() would not promise.
        if (!vCopies.empty() &&
            std::all_of(vCopies.begin(), vCopies.end(), [pwallet](const CAnchoredTx& tx) {
                return pwallet->FindWalletTx(tx.GetHash()) != nullptr;
            }))
            std::vector<CAnchoredTx>().swap(pwtx->vtxPrev);
    }
}

}  // namespace

WalletLoadResult CWalletDB::VisitRecords(
    CWalletLoadTarget* pwallet,
    const std::function<void(CDataStream& ssKey, CDataStream& ssValue)>& visit)
{
    // Reset before the walk, so a file without a default key record does not leave an earlier one
    // in the target.
    pwallet->LoadDefaultKey(CPubKey());
    try {
        LOCK(pwallet->WalletLock());
        int32_t nMinVersion = 0;
        // Looked up directly and not left to the walk, where key order would deliver other records
        // first: a file that needs a newer client is refused before one record is visited.
        if (Read(std::string("minversion"), nMinVersion)) {
            if (nMinVersion > CLIENT_VERSION)
                return WALLET_LOAD_TOO_NEW;
            pwallet->LoadMinVersion(nMinVersion);
        }

        Dbc* pcursor = OpenCursor();
        if (!pcursor) {
            LogFormatted("Error getting wallet database cursor\n");
            return WALLET_LOAD_CORRUPT;
        }
        // Declared after the lock, so the cursor is closed before the wallet lock is released,
        // also on an early return or an exception.
        CCursorCloser closer(pcursor);
        while (true) {
            CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
            CDataStream ssValue(DB_STREAM_TYPE, DB_STREAM_VERSION);
            const int ret = ReadCursorRecord(pcursor, ssKey, ssValue);
            if (ret == DB_NOTFOUND)
                break;
            if (ret != 0) {
                LogFormatted("Error reading next record from wallet database\n");
                return WALLET_LOAD_CORRUPT;
            }
            visit(ssKey, ssValue);
        }
    } catch (const std::exception&) {
        return WALLET_LOAD_CORRUPT;
    }
    return WALLET_LOAD_OK;
}

// Loads in stages: walk and decode all records, classify the failures, then do the upkeep that
// writes to the file, and finally load the account moves. The stages after the walk rely on the
// tally that ReadKeyValue filled in, and each early return skips all later stages.
WalletLoadResult CWalletDB::LoadWallet(CWalletLoadTarget* pwallet)
{
    WalletLoadTally wss;
    bool fCritical = false;
    bool fNoncritical = false;
    const WalletLoadResult walk =
        VisitRecords(pwallet, [&](CDataStream& ssKey, CDataStream& ssValue) {
            std::string strType;
            std::string strErr;
            // A rejected record does not stop the walk, so one load reports every bad record and a
            // bad key record still counts after lesser errors.
            if (!ReadKeyValue(pwallet, ssKey, ssValue, wss, strType, strErr)) {
                if (IsKeyRecordType(strType)) {
                    fCritical = true;
                } else {
                    fNoncritical = true;
                    // The transactions of a rejected record are found again in the chain.
                    if (strType == "tx")
                        (void)SetOptionDefault("-rescan", "1");  // a -rescan given stands
                }
            }
            if (!strErr.empty())
                LogFormatted("%s\n", strErr);
        });
    if (walk != WALLET_LOAD_OK)
        return walk;
    // Has to wait for the end of the walk: a copy can only be recognized as the wallet's own once
    // all transactions are loaded, whatever their order in the file.
    DropCopiesOfOwnTransactions(pwallet);

    // A damaged wallet is never written to.
    if (fCritical)
        return WALLET_LOAD_CORRUPT;
    if (fNoncritical)
        return WALLET_LOAD_NONCRITICAL_ERROR;

    LogFormatted("nFileVersion = %d\n", wss.nFileVersion);
    // The same counts decide the first-key time below. With 3 plaintext and 5 encrypted keys but 7
    // with metadata, 8 differs from 7 and the time is set to 1, the earliest useful value.
    LogFormatted("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total\n", wss.nPlainKeys,
                 wss.nEncryptedKeys, wss.nKeysWithMeta, wss.nPlainKeys + wss.nEncryptedKeys);

    // Some key has no birthday, so none can be trusted.
    if (wss.nPlainKeys + wss.nEncryptedKeys != wss.nKeysWithMeta)
        pwallet->SetTimeFirstKey(1);

    // These were marked while their records were read. They are stored after the copies of own
    // transactions were dropped, so the new record no longer carries them.
    for (const uint256& hash : wss.vTxToRewrite) {
        const CWalletTx* pwtx = pwallet->FindWalletTx(hash);
        if (pwtx)
            (void)StoreTransaction(hash, *pwtx);
    }

    // Returns ahead of the version update, so the file keeps its old version number and asks for
    // the rewrite again until that has been done.
    if (wss.fEncryptedKeySeen && (wss.nFileVersion == 40000 || wss.nFileVersion == 50000))
        return WALLET_LOAD_NEEDS_REWRITE;

    // The version is only ever raised; a file with a higher one keeps it.
    if (wss.nFileVersion < CLIENT_VERSION)
        (void)WriteFileVersion(CLIENT_VERSION);

    WalletLoadResult result = WALLET_LOAD_OK;
    if (wss.fUnorderedSeen)
        result = AssignOrderPositions(pwallet);

    // Listed after AssignOrderPositions because that method changes the moves in the file only;
    // reading them here picks up the new positions.
    std::list<CAccountMove> entries;
    try {
        ListAccountCreditDebit("*", entries);
    } catch (const std::exception& e) {
        // An entry the walk did not decode (it stops decoding them once it has seen an
        // unordered item) can still be malformed.
        LogFormatted("Error reading accounting entries: %s\n", e.what());
        return WALLET_LOAD_NONCRITICAL_ERROR;
    }
    pwallet->LoadAccountMoves(entries);
    return result;
}

// Gives a position to items that have none (-1), going through the transactions and the moves of
// the empty account name by time. Items already numbered are shifted up by the number of new
// positions at or below their own. Positions -1, 0, 1 in time order become 0, 1, 2, and the next
// free position is 3.
WalletLoadResult CWalletDB::AssignOrderPositions(CWalletLoadTarget* pwallet)
{
    LOCK(pwallet->WalletLock());

    typedef std::pair<CWalletTx*, CAccountMove*> TxPair;
    // A multimap, since several items can share a time; equal times keep their insertion order,
    // which puts transactions ahead of account moves.
    typedef std::multimap<int64_t, TxPair> TxItems;
    TxItems txByTime;
    for (CWalletTx* pwtx : pwallet->ListWalletTxs())
        txByTime.insert(
            std::make_pair(static_cast<int64_t>(pwtx->nTimeReceived), TxPair(pwtx, nullptr)));
    // The map points into this list, so the list has to outlive the loop and must not lose
    // elements meanwhile.
    std::list<CAccountMove> acentries;
    ListAccountCreditDebit("", acentries);
    for (CAccountMove& entry : acentries)
        txByTime.insert(std::make_pair(entry.nTime, TxPair(nullptr, &entry)));

    int64_t nOrderPosNext = 0;
    std::vector<int64_t> nOrderPosOffsets;
    for (auto& item : txByTime) {
        CWalletTx* const pwtx = item.second.first;
        CAccountMove* const pacentry = item.second.second;
        // A reference, so the assignments below change the wallet's transaction or the listed move
        // itself, which is then what gets stored.
        int64_t& nOrderPos = pwtx ? pwtx->nOrderPos : pacentry->nOrderPos;

        if (nOrderPos == -1) {
            nOrderPos = nOrderPosNext++;
            nOrderPosOffsets.push_back(nOrderPos);
        } else {
            int64_t nOrderPosOff = 0;
            // Compares the item's old position, as the shift is added only after the loop. Old
            // position 1 with one new position 0 gives a shift of 1 and ends at 2.
            for (int64_t nOffsetStart : nOrderPosOffsets) {
                if (nOrderPos >= nOffsetStart)
                    ++nOrderPosOff;
            }
            nOrderPos += nOrderPosOff;
            nOrderPosNext = std::max(nOrderPosNext, nOrderPos + 1);
            // No shift means the stored record is still right and needs no write.
            if (!nOrderPosOff)
                continue;
        }
        // The move is stored under its own entry number, which replaces its record; the overload
        // without a number would add a second one.
        const bool fWritten = pwtx ? StoreTransaction(pwtx->GetHash(), *pwtx)
                                   : StoreAccountMove(pacentry->nEntryNo, *pacentry);
        if (!fWritten)
            return WALLET_LOAD_FAILED;
    }
    pwallet->SetOrderPosNext(nOrderPosNext);
    (void)StoreOrderPosNext(nOrderPosNext);
    return WALLET_LOAD_OK;
}

// Decodes keys only, so a transaction whose value is damaged is still listed. Hashes are appended
// to the vector. The walk also resets the target's default key and loads the minimum version into
// it.
WalletLoadResult CWalletDB::ListTransactionHashes(CWalletLoadTarget* pwallet,
                                                  std::vector<uint256>& vTxHash)
{
    return VisitRecords(pwallet, [&](CDataStream& ssKey, CDataStream&) {
        std::string strType;
        ssKey >> strType;
        if (strType == "tx") {
            uint256 hash;
            ssKey >> hash;
            vTxHash.push_back(hash);
        }
    });
}

// Collects all hashes first and erases after the walk has closed its cursor. A walk that fails
// erases nothing; a failed erase stops the loop with the earlier records already gone.
WalletLoadResult CWalletDB::EraseAllTransactionRecords(CWalletLoadTarget* pwallet)
{
    std::vector<uint256> vTxHash;
    const WalletLoadResult result = ListTransactionHashes(pwallet, vTxHash);
    if (result != WALLET_LOAD_OK)
        return result;
    for (const uint256& hash : vTxHash) {
        if (!EraseTransaction(hash))
            return WALLET_LOAD_CORRUPT;
    }
    return WALLET_LOAD_OK;
}

namespace {

// The file set aside and the salvaged one hold private keys.
constexpr mode_t OWNER_ONLY = S_IRUSR | S_IWUSR;

// What a keys-only salvage keeps: every record without which funds could not be spent or seen.
bool IsKeptByKeysOnlySalvage(const std::string& strType)
{
    return IsKeyRecordType(strType) || strType == "sxAddr" || strType == "sxKeyMeta" ||
           strType == "cscript" || strType == "watchs";
}

}  // namespace

// Renames, salvages, then copies row by row into a fresh database under the old name. If the
// salvage finds nothing, no new file is created and only the renamed one remains. A false result
// can therefore also come with a new file, when some rows were lost.
bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys)
{
    const std::string strNewFile = FormatString("wallet.%d.bak", GetUnixTime());
    if (!dbenv.RenameDatabaseFile(strFile, strNewFile)) {
        LogFormatted("Failed to rename %s to %s\n", strFile, strNewFile);
        return false;
    }
    LogFormatted("Renamed %s to %s\n", strFile, strNewFile);
    // The old file keeps its private keys: owner-only, whatever mode an older version gave it.
    (void)::chmod((dbenv.Directory() / strNewFile).c_str(), OWNER_ONLY);

    std::vector<CDBEnv::KeyValPair> salvagedData;
    // The salvaged records hold the file's private keys: wiped on every way out.
    struct CWipeRows
    {
        // The struct is declared after the rows it refers to, so its destructor runs before theirs
        // and the memory is still valid when wiped.
        std::vector<CDBEnv::KeyValPair>& rows;
        ~CWipeRows()
        {
            for (CDBEnv::KeyValPair& row : rows) {
                CleanseMemory(row.first.data(), row.first.size());
                CleanseMemory(row.second.data(), row.second.size());
            }
        }
    } wipeRows{salvagedData};
    // A false result does not end the recovery: whatever was salvaged is still copied, and the
    // result is carried to the caller.
    bool fSuccess = dbenv.Salvage(strNewFile, true, salvagedData);
    if (salvagedData.empty()) {
        LogFormatted("Salvage(aggressive) found no records in %s.\n", strNewFile);
        return false;
    }
    LogFormatted("Salvage(aggressive) found %u records\n", salvagedData.size());

    std::unique_ptr<Db> pdbCopy(new Db(dbenv.GetDbEnv(), 0));
    const int ret =
        pdbCopy->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE, OWNER_ONLY);
    if (ret > 0) {
        LogFormatted("Cannot create database file %s\n", strFile);
        pdbCopy->close(0);
        return false;
    }

    // A throwaway target: ReadKeyValue needs somewhere to put decoded records, and only its
    // verdict and the record type are used. The rows written are the salvaged bytes, not a new
    // encoding.
    CWalletFileContents dummyWallet;
    WalletLoadTally wss;
    DbTxn* ptxn = dbenv.BeginTransaction();
    for (CDBEnv::KeyValPair& row : salvagedData) {
        if (fOnlyKeys) {
            CDataStream ssKey(row.first, DB_STREAM_TYPE, DB_STREAM_VERSION);
            CDataStream ssValue(row.second, DB_STREAM_TYPE, DB_STREAM_VERSION);
            std::string strType;
            std::string strErr;
            bool fReadOK;
            {
                LOCK(dummyWallet.cs_wallet);
                fReadOK = ReadKeyValue(&dummyWallet, ssKey, ssValue, wss, strType, strErr);
            }
            // Tested after decoding because the type is known only then. Unwanted types are
            // dropped silently, while a wanted record that fails to decode is logged and left out.
            if (!IsKeptByKeysOnlySalvage(strType))
                continue;
            if (!fReadOK) {
                LogFormatted("WARNING: CWalletDB::Recover skipping %s: %s\n", strType, strErr);
                continue;
            }
        }
        Dbt datKey(row.first.data(), static_cast<u_int32_t>(row.first.size()));
        Dbt datValue(row.second.data(), static_cast<u_int32_t>(row.second.size()));
        // With DB_NOOVERWRITE the first row for a key wins. A repeated key returns DB_KEYEXIST,
        // which is negative and so not counted as a failure below; a positive system error is, but
        // the remaining rows are still tried.
        const int ret2 = pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE);
        if (ret2 > 0)
            fSuccess = false;
    }
    if (ptxn)
        ptxn->commit(0);
    pdbCopy->close(0);
    return fSuccess;
}

// Keeps every salvaged row without decoding it.
bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFile)
{
    return CWalletDB::Recover(dbenv, strFile, false);
}
