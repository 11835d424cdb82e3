/*
 * Turns the records of a wallet file into calls on a CWalletLoadTarget and runs the work around a
 * whole load. ReadKeyValue reads a record's type and passes the two streams to ReadRecord, which
 * decodes the record or hands it to a helper. What matters beyond one record, such as counts, the
 * file version and transactions to write back, gathers in the WalletLoadTally shared by the calls
 * of one load. LoadWalletFile and EraseAllWalletTransactions work through a database handle that
 * must be closed before the file is rewritten. The encryption mark is a file on disk, so it
 * outlives the process and lets a later load finish the rewrite.
 */
#include "wallet/walletload.h"

#include "chain/base58check.h"
#include "crypto/hash.h"
#include "util/datadir.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/time.h"
#include "validation/txcheck.h"
#include "wallet/wallettx.h"

#include <boost/filesystem.hpp>

#include <cstdio>

namespace {

// Debug lines of the stealth records go to standard output, as the stealth code's own do.
void PrintStealthDebugLine(const char* pszLine)
{
    if (fDebugLogging) {
        std::fputs(pszLine, stdout);
        std::fflush(stdout);
    }
}

// A "tx" record; rejected records leave no trace in the wallet.
bool ReadTransactionRecord(CWalletLoadTarget* pwallet, CDataStream& ssKey, CDataStream& ssValue,
                           WalletLoadTally& wss, std::string& strErr)
{
    uint256 hash;
    ssKey >> hash;
    CWalletTx wtx;
    ssValue >> wtx;
    // The record's key is the transaction's hash, so hashing the decoded value again catches a
    // damaged value as well as one filed under the wrong hash.
    if (!CheckTransaction(wtx) || HashSerialized(wtx, SerTypeHash, ProtocolVersion) != hash)
        return false;

    // Files of much older versions hold a version number in this word, and some the sending
    // account after it.
    if (31404 <= wtx.fTimeReceivedIsTxTime && wtx.fTimeReceivedIsTxTime <= 31703) {
        if (!ssValue.empty()) {
            char fTmp = 0;
            char fUnused = 0;
            ssValue >> fTmp >> fUnused >> wtx.strFromAccount;
            // The message is built before the word is overwritten, so it shows the old version
            // number.
            strErr = FormatString("LoadWallet() upgrading tx ver=%d %d '%s' %s",
                                  wtx.fTimeReceivedIsTxTime, static_cast<int>(fTmp),
                                  wtx.strFromAccount, hash.ToString());
            // Going through signed char gives the same result whether plain char is signed or not:
            // a byte of 1 becomes 1, a byte of 0xFF becomes -1 and then 4294967295.
            wtx.fTimeReceivedIsTxTime =
                static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(fTmp)));
        } else {
            strErr = FormatString("LoadWallet() repairing tx ver=%d %s", wtx.fTimeReceivedIsTxTime,
                                  hash.ToString());
            wtx.fTimeReceivedIsTxTime = 0;
        }
        // The repair exists only in memory at this point; the tally carries the hash out so that
        // the record can be written back after the walk.
        wss.vTxToRewrite.push_back(hash);
    }
    // A position of -1 means the transaction has no place in the order yet. One such entry is
    // enough to set the flag for the whole load.
    if (wtx.nOrderPos == -1)
        wss.fUnorderedSeen = true;
    return pwallet->AddToWallet(wtx, true);
}

// A "key" or "wkey" record: the public key is in the record's key, the private key in its value.
// They differ only in the wrapper around the private key and in that "wkey" is left out of
// nPlainKeys. Each rejection found here sets strErr, while a stream that ends too early throws and
// is caught in ReadKeyValue.
bool ReadPlainKeyRecord(CWalletLoadTarget* pwallet, const std::string& strType, CDataStream& ssKey,
                        CDataStream& ssValue, WalletLoadTally& wss, std::string& strErr)
{
    if (strType == "key")
        wss.nPlainKeys++;
    CPubKey vchPubKey;
    ssKey >> vchPubKey;
    if (!vchPubKey.IsValid()) {
        strErr = "Error reading wallet database: CPubKey corrupt";
        return false;
    }
    CPrivKey pkey;
    if (strType == "key") {
        ssValue >> pkey;
    } else {
        CLegacyWalletKey wkey;
        ssValue >> wkey;
        pkey = wkey.vchPrivKey;
    }

    // The check value is missing from older records; all zero counts as missing too.
    uint256 hashCheck;
    // The size is tested first because reading past the end would throw, and an older record
    // without the hash would then be rejected.
    if (ssValue.size() >= hashCheck.size())
        ssValue >> hashCheck;
    bool fSkipCheck = false;
    if (hashCheck != 0) {
        // The hash runs over the public key's bytes followed by the private key's, so it fails if
        // either is damaged or if they come from different pairs.
        if (DoubleSha256Bytes(vchPubKey.begin(), vchPubKey.size(), pkey.data(), pkey.size()) !=
            hashCheck) {
            strErr = "Error reading wallet database: CPubKey/CPrivKey corrupt";
            return false;
        }
        // A matching hash already ties the two keys together, so LoadPrivKey is told to skip its
        // own check. Without a stored hash that check is still asked for.
        fSkipCheck = true;
    }

    CSecretKey key;
    if (!key.LoadPrivKey(pkey, vchPubKey, fSkipCheck)) {
        strErr = "Error reading wallet database: CPrivKey corrupt";
        return false;
    }
    if (!pwallet->LoadKey(key, vchPubKey)) {
        strErr = "Error reading wallet database: LoadKey failed";
        return false;
    }
    return true;
}

// An "acentry" record: its number raises the last account move number; its order position
// is read only while no unordered entry has been seen.
void ReadAccountEntryRecord(CDataStream& ssKey, CDataStream& ssValue, WalletLoadTally& wss)
{
    std::string strAccount;
    uint64_t nNumber = 0;
    ssKey >> strAccount >> nNumber;
    uint64_t nLast = nLastAccountMoveNumber.load();
    // Raises the shared number without ever lowering it. A failed exchange reloads nLast, so the
    // test runs again on the current value: with 7 stored, a record numbered 5 changes nothing and
    // 9 is swapped in, but if another thread stores 12 meanwhile the loop ends and 12 stays.
    while (nNumber > nLast && !nLastAccountMoveNumber.compare_exchange_weak(nLast, nNumber)) {
    }
    if (!wss.fUnorderedSeen) {
        CAccountMove acentry;
        ssValue >> acentry;
        if (acentry.nOrderPos == -1)
            wss.fUnorderedSeen = true;
    }
}

// The "mkey", "ckey" and "keymeta" records.
bool ReadKeyInfoRecord(CWalletLoadTarget* pwallet, const std::string& strType, CDataStream& ssKey,
                       CDataStream& ssValue, WalletLoadTally& wss, std::string& strErr)
{
    if (strType == "mkey") {
        uint32_t nID = 0;
        ssKey >> nID;
        CMasterKey kMasterKey;
        ssValue >> kMasterKey;
        // Tested before loading, because LoadMasterKey assigns to the id's slot and a second
        // record would replace the first key.
        if (pwallet->HasMasterKey(nID)) {
            strErr = FormatString("Error reading wallet database: duplicate CMasterKey id %u", nID);
            return false;
        }
        pwallet->LoadMasterKey(nID, kMasterKey);
    } else if (strType == "ckey") {
        // Counted before decoding, so a record that fails is in the count too; fEncryptedKeySeen
        // is set only after the key was loaded.
        wss.nEncryptedKeys++;
        std::vector<unsigned char> vchPubKey;
        ssKey >> vchPubKey;
        std::vector<unsigned char> vchPrivKey;
        ssValue >> vchPrivKey;
        if (!pwallet->LoadCryptedKey(CPubKey(vchPubKey), vchPrivKey)) {
            strErr = "Error reading wallet database: LoadCryptedKey failed";
            return false;
        }
        wss.fEncryptedKeySeen = true;
    } else {
        CPubKey vchPubKey;
        ssKey >> vchPubKey;
        CKeyCreationInfo keyMeta;
        ssValue >> keyMeta;
        wss.nKeysWithMeta++;
        (void)pwallet->LoadKeyMetadata(vchPubKey, keyMeta);
        // Zero stands for "not set", so the first record's time is taken as it is and later ones
        // can only lower it: times 500, 300 and 400 end at 300. Once a watched script has set it
        // to 1, ordinary times no longer change it.
        const int64_t nTimeFirstKey = pwallet->GetTimeFirstKey();
        if (!nTimeFirstKey || keyMeta.nCreateTime < nTimeFirstKey)
            pwallet->SetTimeFirstKey(keyMeta.nCreateTime);
    }
    return true;
}

// Picks the decoder by type. A type not listed here falls through to the final return and counts
// as read, so an unknown record does not fail the load.
bool ReadRecord(CWalletLoadTarget* pwallet, const std::string& strType, CDataStream& ssKey,
                CDataStream& ssValue, WalletLoadTally& wss, std::string& strErr)
{
    if (strType == "name") {
        std::string strAddress;
        std::string strLabel;
        ssKey >> strAddress;
        ssValue >> strLabel;
        pwallet->LoadAddressLabel(CBase58Address(strAddress).GetDestination(), strLabel);
    } else if (strType == "tx") {
        return ReadTransactionRecord(pwallet, ssKey, ssValue, wss, strErr);
    } else if (strType == "acentry") {
        ReadAccountEntryRecord(ssKey, ssValue, wss);
    } else if (strType == "key" || strType == "wkey") {
        return ReadPlainKeyRecord(pwallet, strType, ssKey, ssValue, wss, strErr);
    } else if (strType == "mkey" || strType == "ckey" || strType == "keymeta") {
        return ReadKeyInfoRecord(pwallet, strType, ssKey, ssValue, wss, strErr);
    } else if (strType == "sxAddr") {
        PrintStealthDebugLine("WalletDB ReadKeyValue sxAddr\n");
        CStealthAddress sxAddr;
        ssValue >> sxAddr;
        pwallet->LoadStealthAddress(sxAddr);
    } else if (strType == "watchs") {
        CScript script;
        // The flag is the character '1', not the number 1; with another value the script is not
        // loaded.
        char fYes = 0;
        ssKey >> script;
        ssValue >> fYes;
        if (fYes == '1')
            (void)pwallet->LoadWatchScript(script);
        // A watched script has no creation time, so a rescan must start at the beginning.
        pwallet->SetTimeFirstKey(1);
    } else if (strType == "sxKeyMeta") {
        PrintStealthDebugLine("WalletDB ReadKeyValue sxKeyMeta\n");
        CKeyID keyId;
        ssKey >> keyId;
        CStealthKeyInfo sxKeyMeta;
        ssValue >> sxKeyMeta;
        pwallet->LoadStealthKeyInfo(keyId, sxKeyMeta);
    } else if (strType == "defaultkey") {
        CPubKey vchDefaultKey;
        ssValue >> vchDefaultKey;
        pwallet->LoadDefaultKey(vchDefaultKey);
    } else if (strType == "pool") {
        int64_t nIndex = 0;
        ssKey >> nIndex;
        CKeyPoolEntry keypool;
        keypool.nTime = GetUnixTime();
        ssValue >> keypool;
        pwallet->LoadKeyPoolIndex(nIndex);
        // The pool entry's time is only a fallback: it is added when the key has no creation info
        // yet, so it does not replace what a "keymeta" record gave, and it leaves the first key
        // time alone.
        pwallet->LoadPoolKeyMetadata(keypool.vchPubKey.GetKeyId(), CKeyCreationInfo(keypool.nTime));
    } else if (strType == "version") {
        int32_t nFileVersion = 0;
        ssValue >> nFileVersion;
        wss.nFileVersion = nFileVersion == 10300 ? 300 : nFileVersion;
    } else if (strType == "cscript") {
        uint160 hash;
        ssKey >> hash;
        CScript script;
        ssValue >> script;
        if (!pwallet->LoadCScript(script)) {
            strErr = "Error reading wallet database: LoadCScript failed";
            return false;
        }
    } else if (strType == "orderposnext") {
        int64_t nOrderPosNext = 0;
        ssValue >> nOrderPosNext;
        pwallet->SetOrderPosNext(nOrderPosNext);
    }
    return true;
}

}  // namespace

bool IsKeyRecordType(const std::string& strType)
{
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

bool ReadKeyValue(CWalletLoadTarget* pwallet, CDataStream& ssKey, CDataStream& ssValue,
                  WalletLoadTally& wss, std::string& strType, std::string& strErr)
{
    try {
        // Filled before the record can be rejected, so after a false the caller can still ask
        // IsKeyRecordType how serious the failure is.
        ssKey >> strType;
        return ReadRecord(pwallet, strType, ssKey, ssValue, wss, strErr);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The serialized record type of the key pool: its length byte, then "pool".
const char* const KEY_POOL_PREFIX = "\x04pool";

// Encrypted wallets of file versions 40000 and 50000 get a fresh file without the key pool;
// the wallet fills the pool again later.
WalletLoadResult RewriteWithoutKeyPool(CWalletLoadTarget& wallet, const std::string& strFile)
{
    // The pool in memory is emptied only when the file was really rewritten; after a failure the
    // file may still hold the pool records and the two must agree. The result is the same either
    // way.
    if (CDB::RewriteFile(strFile, KEY_POOL_PREFIX)) {
        LOCK(wallet.WalletLock());
        wallet.ClearKeyPool();
    }
    return WALLET_LOAD_NEEDS_REWRITE;
}

}  // namespace

namespace {

// An empty path means that marking is off, and callers test for it before use. Otherwise
// "wallet.dat" gives "wallet.dat.encrypting" in the database folder.
boost::filesystem::path EncryptionMarkPath(const std::string& strWalletFile)
{
    const boost::filesystem::path& pathDir = dbEnvMain.Directory();
    if (pathDir.empty() || !dbEnvMain.IsOpen())
        return boost::filesystem::path();
    return pathDir / (strWalletFile + ".encrypting");
}

}  // namespace

void MarkEncryptionStarted(const std::string& strWalletFile)
{
    const boost::filesystem::path path = EncryptionMarkPath(strWalletFile);
    if (path.empty())
        return;
    // The file stays empty, since only its existence is ever asked for.
    FILE* file = std::fopen(path.string().c_str(), "wb");
    bool fWritten = file != nullptr;
    if (file) {
        fWritten = FlushFileToDisk(file);
        // fclose stands first in the condition so that the file is closed even when the flush
        // failed.
        fWritten = std::fclose(file) == 0 && fWritten;
    }
    if (!fWritten)
        LogFormatted("Cannot make %s: an interrupted encryption would not be finished\n",
                     path.string());
}

void MarkEncryptionFinished(const std::string& strWalletFile)
{
    const boost::filesystem::path path = EncryptionMarkPath(strWalletFile);
    boost::system::error_code ec;
    // Existence is tested first because remove also returns false for a missing file, which would
    // be logged as a failure. The error code overloads keep file system errors from throwing.
    if (!path.empty() && boost::filesystem::exists(path, ec) &&
        !boost::filesystem::remove(path, ec))
        LogFormatted("Cannot remove %s: %s\n", path.string(), ec.message());
}

bool IsEncryptionMarked(const std::string& strWalletFile)
{
    const boost::filesystem::path path = EncryptionMarkPath(strWalletFile);
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::exists(path, ec);
}

WalletLoadResult LoadWalletFile(CWalletLoadTarget& wallet, const std::string& strWalletFile,
                                bool& fFirstRun)
{
    // Set at once, so each early return below reports no first run.
    fFirstRun = false;
    WalletLoadResult result;
    {
        // The inner scope closes the handle before either rewrite below starts on the same file.
        CWalletDB walletdb(strWalletFile, "cr+");
        result = walletdb.LoadWallet(&wallet);
    }
    if (result == WALLET_LOAD_NEEDS_REWRITE)
        return RewriteWithoutKeyPool(wallet, strWalletFile);
    if (result != WALLET_LOAD_OK)
        return result;
    if (IsEncryptionMarked(strWalletFile)) {
        LogFormatted("The encryption of %s was interrupted before its rewrite; rewriting it\n",
                     strWalletFile);
        // The mark goes only after a successful rewrite; if the rewrite fails it stays and the
        // next load tries again.
        if (CDB::RewriteFile(strWalletFile))
            MarkEncryptionFinished(strWalletFile);
    }
    // Asked only now, because the default key is filled in by the walk over the records.
    fFirstRun = !wallet.HasDefaultKey();
    return WALLET_LOAD_OK;
}

WalletLoadResult EraseAllWalletTransactions(CWalletLoadTarget& wallet,
                                            const std::string& strWalletFile)
{
    WalletLoadResult result;
    {
        // As in LoadWalletFile, the scope ends the handle before the possible rewrite.
        CWalletDB walletdb(strWalletFile, "cr+");
        result = walletdb.EraseAllTransactionRecords(&wallet);
    }
    if (result == WALLET_LOAD_NEEDS_REWRITE)
        return RewriteWithoutKeyPool(wallet, strWalletFile);
    return result;
}
