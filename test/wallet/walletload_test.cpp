/*
 * Writes small wallet files record by record through CWalletDB, runs the loader on them and
 * compares the result code, the filled CWalletFileContents, the debug log and, where a load
 * changes the file, the records read back from it. The writing handle sits in an inner scope, so
 * it is gone before the load opens the same file. Well-formed records go in through the Store
 * methods, while old or damaged ones are written as chosen values or raw bytes. Options, log and
 * database environment outlive a single load, so the table-driven tests either clean up after each
 * row or give each row a file of its own.
 */
#include "wallet/walletload.h"

#include "chain/base58check.h"
#include "crypto/hash.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "wallet/walletcontents.h"
#include "wallet/walletdb.h"
#include "walletfile_fixture.h"
#include "wallettx_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using WalletLoadTest = WalletFileTest;

// Writes one row's records into a newly created file. An ASSERT failing inside it leaves only the
// crafter, so the row still goes on to its load.
typedef std::function<void(CWalletDB&)> Crafter;

// Stores the private key together with its creation time, which tests of the wallet's first key
// time depend on. A failed ASSERT returns from this helper only, not from the test calling it.
void StoreKey(CWalletDB& db, const CSecretKey& key, int64_t nCreateTime)
{
    ASSERT_TRUE(db.StorePlainKey(key.GetPubKey(), key.GetPrivKey(), CKeyCreationInfo(nCreateTime)));
}

// A key record with the value given, and no creation info.
void StoreKeyRecord(CWalletDB& db, const CSecretKey& key, const uint256* pcheck)
{
    // Written with the generic Write because StorePlainKey also takes creation info, which these
    // records must lack. The pair of type name and public key forms the record's key.
    const auto recordKey = std::make_pair(std::string("key"), key.GetPubKey());
    if (pcheck) {
        // With a check value the record holds the private key followed by that value; the other
        // branch writes the private key alone, so the loader finds the record ending early.
        ASSERT_TRUE(db.Write(recordKey, std::make_pair(key.GetPrivKey(), *pcheck)));
    } else {
        ASSERT_TRUE(db.Write(recordKey, key.GetPrivKey()));
    }
}

// The record value of a wallet transaction with bytes appended.
std::vector<unsigned char> TxValue(const CWalletTx& wtx, const std::vector<unsigned char>& extra)
{
    // The database's own stream type and version are used so that the bytes have the form the
    // loader reads; another version could serialize the transaction differently.
    CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ss << wtx;
    std::vector<unsigned char> v(ss.begin(), ss.end());
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Gives the raw form of the same "tx" and hash pair that the tests later pass to Read, so a record
// written as bytes is found again by the typed call.
std::vector<unsigned char> TxKey(const uint256& hash)
{
    CDataStream ss(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ss << std::make_pair(std::string("tx"), hash);
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

}  // namespace

// Each result the loader gives, from files made for it.
TEST_F(WalletLoadTest, CraftedFilesGiveEachLoadResult)
{
    const CSecretKey key = NewKey();
    const CWalletTx wtxGood = MakeWalletTx(1);
    CWalletTx wtxNoInputs = MakeWalletTx(2);
    // Cleared before GetHash is first used for the record's key, so the record's hash matches its
    // contents and the missing inputs are the one thing left to reject.
    wtxNoInputs.vin.clear();
    // Serves twice as a value that cannot match: as a key's check value, and as the hash under
    // which a different transaction is filed.
    const uint256 one(std::string("01"));

    struct Case
    {
        const char* name;
        Crafter craft;
        WalletLoadResult expected;
        const char* logText;  // a line the log must hold, or null
        // Looks at the wallet after the load, or is null when the result code and the log text say
        // enough.
        std::function<void(CWalletFileContents&)> check;
    };
    const std::vector<Case> cases = {
        {"empty file", [](CWalletDB&) {}, WALLET_LOAD_OK, "nFileVersion = 2010500", nullptr},
        {"minversion of this program",
         [](CWalletDB& db) { ASSERT_TRUE(db.StoreMinVersion(2010500)); }, WALLET_LOAD_OK, nullptr,
         [](CWalletFileContents& w) { EXPECT_EQ(w.nWalletVersion, 2010500); }},
        {"minversion too new",
         [](CWalletDB& db) {
             // One above 2010500, the highest minimum version that the row before shows to be
             // accepted. The label stored beside it must not reach the address book, which shows
             // that the load stops before taking in other records.
             ASSERT_TRUE(db.StoreMinVersion(2010501));
             ASSERT_TRUE(db.StoreLabel("x", "y"));
         },
         WALLET_LOAD_TOO_NEW, nullptr,
         [](CWalletFileContents& w) { EXPECT_TRUE(w.mapAddressBook.empty()); }},
        {"key whose check value does not match",
         [&](CWalletDB& db) { StoreKeyRecord(db, key, &one); }, WALLET_LOAD_CORRUPT,
         "Error reading wallet database: CPubKey/CPrivKey corrupt", nullptr},
        {"key under an invalid public key",
         [](CWalletDB& db) {
             // The record key spelled out: 3 is the length of "key", 33 the length of the public
             // key, and 5 its first byte. The resize to 6 + 32 bytes adds the other 32 bytes, so
             // the length is right and only the leading byte is wrong, as a compressed public key
             // begins with 2 or 3.
             std::vector<unsigned char> vchKey = {3, 'k', 'e', 'y', 33, 5};
             vchKey.resize(6 + 32, 1);
             ASSERT_EQ(db.WriteRawBytes(vchKey, {1, 0}, true), 0);
         },
         WALLET_LOAD_CORRUPT, "Error reading wallet database: CPubKey corrupt", nullptr},
        {"key whose private key is not the public key's",
         [&](CWalletDB& db) {
             // The value is a valid private key, but of a second, new key. No check value is
             // stored, so the mismatch has to be found by comparing the key pair itself, which
             // logs a different text from the check value row.
             ASSERT_TRUE(db.Write(std::make_pair(std::string("key"), key.GetPubKey()),
                                  NewKey().GetPrivKey()));
         },
         WALLET_LOAD_CORRUPT, "Error reading wallet database: CPrivKey corrupt", nullptr},
        {"key without check value", [&](CWalletDB& db) { StoreKeyRecord(db, key, nullptr); },
         WALLET_LOAD_OK, nullptr,
         [&](CWalletFileContents& w) {
             EXPECT_EQ(w.mapKeys.count(key.GetPubKey().GetKeyId()), 1u);
         }},
        {"key with all-zero check value",
         [&](CWalletDB& db) {
             // A default uint256 as check value loads like a missing one, while the non-matching
             // value 1 in an earlier row makes the wallet corrupt.
             const uint256 zero;
             StoreKeyRecord(db, key, &zero);
         },
         WALLET_LOAD_OK, nullptr,
         [&](CWalletFileContents& w) {
             EXPECT_EQ(w.mapKeys.count(key.GetPubKey().GetKeyId()), 1u);
         }},
        {"transaction under another hash",
         [&](CWalletDB& db) {
             // The same transaction is stored twice, first under a foreign hash and then under its
             // own. Only the second may load, and the label must load as well, since a bad
             // transaction does not end the reading.
             ASSERT_TRUE(db.StoreTransaction(one, wtxGood));
             ASSERT_TRUE(db.StoreTransaction(wtxGood.GetHash(), wtxGood));
             ASSERT_TRUE(db.StoreLabel("addr", "still loaded"));
         },
         WALLET_LOAD_NONCRITICAL_ERROR, nullptr,
         [&](CWalletFileContents& w) {
             EXPECT_EQ(w.mapWallet.count(one), 0u);
             EXPECT_EQ(w.mapWallet.count(wtxGood.GetHash()), 1u);
             // The rejected record must leave no entry in the ordered index either, or the index
             // would hold an item that the wallet map lacks.
             EXPECT_EQ(w.mapOrderedTx.size(), 1u);
             EXPECT_EQ(w.mapAddressBook.size(), 1u);
             // The row's own arguments hold only the data directory, so a true value here was set
             // by the load, which asks for a rescan to find the dropped transaction again.
             EXPECT_TRUE(GetOptionBool("-rescan", false));
         }},
        {"transaction failing the checks",
         [&](CWalletDB& db) {
             ASSERT_TRUE(db.StoreTransaction(wtxNoInputs.GetHash(), wtxNoInputs));
         },
         WALLET_LOAD_NONCRITICAL_ERROR, "CTransaction::CheckTransaction() : vin empty",
         [&](CWalletFileContents& w) { EXPECT_TRUE(w.mapWallet.empty()); }},
        {"truncated pool entry",
         [&](CWalletDB& db) {
             // Four bytes are too few for a pool entry, so reading it runs off the end of the
             // value. The key stored next must still load, because a bad pool entry costs no keys
             // and is not critical.
             ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), int64_t(1)), int32_t(7)));
             StoreKey(db, key, 5);
         },
         WALLET_LOAD_NONCRITICAL_ERROR, nullptr,
         [&](CWalletFileContents& w) { EXPECT_EQ(w.mapKeys.size(), 1u); }},
        {"encrypted keys in a version 40000 file",
         [&](CWalletDB& db) {
             ASSERT_TRUE(db.WriteFileVersion(40000));
             // Three arbitrary bytes do as the encrypted key, because the load takes them in
             // without decrypting them.
             ASSERT_TRUE(db.StoreEncryptedKey(key.GetPubKey(), {1, 2, 3}, CKeyCreationInfo(5)));
             for (int64_t i = 1; i <= 3; i++)
                 ASSERT_TRUE(db.StorePoolEntry(i, CKeyPoolEntry(5, key.GetPubKey())));
         },
         WALLET_LOAD_NEEDS_REWRITE, nullptr,
         [](CWalletFileContents& w) {
             // The key pool must be gone from memory and from the file alike: entry 1 was stored
             // above and can no longer be read. The file version has also been raised from 40000
             // to 2010500.
             EXPECT_TRUE(w.setKeyPool.empty());
             CWalletDB db("wallet.dat", "r");
             CKeyPoolEntry pool;
             EXPECT_FALSE(db.LoadPoolEntry(1, pool));
             int nVersion = 0;
             EXPECT_TRUE(db.ReadFileVersion(nVersion));
             EXPECT_EQ(nVersion, 2010500);
         }},
        {"order positions cannot be written back",
         [&](CWalletDB& db) { ASSERT_TRUE(db.StoreTransaction(wtxGood.GetHash(), wtxGood)); },
         WALLET_LOAD_FAILED, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting for each row keeps what one load leaves behind, such as the rescan option,
        // from deciding the next row's result. The data directory is then given again before the
        // log is set up.
        ResetState();
        Parse({"-datadir=" + dataDir.string()});
        ClearDataDirCache();
        SettleDebugLogLocation();
        {
            CWalletDB db("wallet.dat", "cr+");
            c.craft(db);
        }
        // The fault is installed only after the crafter has run, since it would make the crafter's
        // own writes fail as well.
        if (c.expected == WALLET_LOAD_FAILED) {
            // The only write of this load is the order position of the unordered transaction.
            SetDatabaseWriteFaultForTests([] { return EIO; });
        }
        CWalletFileContents wallet;
        bool fFirstRun = false;
        // An EXPECT and not an ASSERT, so that after a wrong result the write fault below is still
        // removed and the file still deleted.
        EXPECT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), c.expected);
        SetDatabaseWriteFaultForTests(nullptr);
        if (c.logText) {
            EXPECT_NE(LogText().find(c.logText), std::string::npos) << LogText();
        }
        if (c.check)
            c.check(wallet);
        // The environment is closed before the file is deleted, so that the next row creates
        // wallet.dat anew. Records left over would add up: a too-new minimum version, for one,
        // would stop the rows after it.
        dbEnvMain.Close();
        boost::filesystem::remove(FilePath("wallet.dat"));
    }
}

// What the records put into the wallet, with the start times of keys.
TEST_F(WalletLoadTest, RecordsFillTheWallet)
{
    const CSecretKey keyOld = NewKey();
    const CSecretKey keyNew = NewKey(false);
    const CSecretKey keyPool = NewKey();
    const CWalletTx wtx = MakeWalletTx(3, 2);
    const CScript redeem = CScript() << OP_2 << OP_DUP;
    // A push of 600 bytes makes this script too large for the loader. It is left out without
    // spoiling the result, which is why one script is expected from the two stored.
    const CScript oversized = CScript() << std::vector<unsigned char>(600, 1);
    const CScript watched = CScript() << OP_DUP << OP_1;
    CStealthAddress sx;
    sx.scan_pubkey.assign(33, 2);
    sx.spend_pubkey.assign(33, 3);
    sx.label = "stealth";
    CMasterKey master;
    master.vchKeySalt = {1, 2, 3, 4, 5, 6, 7, 8};
    // Labels are stored under the address as text but loaded under the decoded destination, so the
    // check below looks this one up by key id.
    const std::string strAddress =
        CBase58Address(CTxDestination(keyOld.GetPubKey().GetKeyId())).ToString();
    {
        CWalletDB db("wallet.dat", "cr+");
        StoreKey(db, keyOld, 200);
        StoreKey(db, keyNew, 300);
        // No key record exists for keyPool, so the time 150 becomes its creation info, yet the
        // wallet's first key time stays at 200. For keyNew the pool's 400 does not replace the
        // stored 300.
        ASSERT_TRUE(db.StorePoolEntry(4, CKeyPoolEntry(150, keyPool.GetPubKey())));
        ASSERT_TRUE(db.StorePoolEntry(5, CKeyPoolEntry(400, keyNew.GetPubKey())));
        ASSERT_TRUE(db.StoreTransaction(wtx.GetHash(), wtx));
        ASSERT_TRUE(db.StoreLabel(strAddress, "old key"));
        ASSERT_TRUE(db.StoreRedeemScript(CScriptID(redeem), redeem));
        ASSERT_TRUE(db.StoreRedeemScript(CScriptID(oversized), oversized));
        ASSERT_TRUE(db.StoreStealthAddress(sx));
        ASSERT_TRUE(
            db.StoreStealthKeyInfo(keyOld.GetPubKey().GetKeyId(),
                                   CStealthKeyInfo(keyNew.GetPubKey(), keyOld.GetPubKey())));
        ASSERT_TRUE(db.StoreMasterKey(3, master));
        ASSERT_TRUE(db.StoreDefaultKey(keyNew.GetPubKey()));
        // This value does not survive the load. The transaction has no position, so counting
        // starts again from 0, the transaction takes 0 and the next position ends as 1, not 17.
        ASSERT_TRUE(db.StoreOrderPosNext(17));
        CAccountMove move;
        move.strAccount = "acct";
        move.nCreditDebit = 5;
        move.nOrderPos = 2;
        ASSERT_TRUE(db.StoreAccountMove(41, move));
    }
    CWalletFileContents wallet;
    // Starts as true so that the false expected below must come from the load. This file holds a
    // default key; the files of the next test hold none and give true.
    bool fFirstRun = true;
    ASSERT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_OK);
    EXPECT_FALSE(fFirstRun);

    EXPECT_EQ(wallet.mapKeys.size(), 2u);
    // Earliest stored creation time; a pool entry's time only fills a missing entry.
    EXPECT_EQ(wallet.nTimeFirstKey, 200);
    EXPECT_EQ(wallet.mapKeyMetadata[keyNew.GetPubKey().GetKeyId()].nCreateTime, 300);
    EXPECT_EQ(wallet.mapKeyMetadata[keyPool.GetPubKey().GetKeyId()].nCreateTime, 150);
    EXPECT_EQ(wallet.setKeyPool, (std::set<int64_t>{4, 5}));
    // Asserted before the lookups further down, because operator[] on the map would quietly add an
    // empty entry for a missing hash.
    ASSERT_EQ(wallet.mapWallet.count(wtx.GetHash()), 1u);
    EXPECT_EQ(wallet.mapAddressBook[CTxDestination(keyOld.GetPubKey().GetKeyId())], "old key");
    EXPECT_EQ(wallet.mapScripts.size(), 1u);
    EXPECT_EQ(wallet.stealthAddresses.size(), 1u);
    EXPECT_EQ(wallet.stealthAddresses.begin()->label, "stealth");
    EXPECT_EQ(wallet.mapStealthKeyMeta[keyOld.GetPubKey().GetKeyId()].pkEphemeral,
              keyNew.GetPubKey());
    EXPECT_EQ(wallet.mapMasterKeys[3].vchKeySalt, master.vchKeySalt);
    EXPECT_EQ(wallet.nMasterKeyMaxID, 3u);
    EXPECT_EQ(wallet.vchDefaultKey, keyNew.GetPubKey());
    // This counter is a global outside the wallet object. It has to reach the highest stored
    // number, 41, so that later moves do not reuse a number.
    EXPECT_EQ(nLastAccountMoveNumber, 41u);
    ASSERT_EQ(wallet.listAccountMoves.size(), 1u);
    EXPECT_EQ(wallet.listAccountMoves.front().nEntryNo, 41u);
    // The transaction had no position, so positions were given: the move keeps 2 after the new 0.
    EXPECT_EQ(wallet.mapWallet[wtx.GetHash()].nOrderPos, 0);
    EXPECT_EQ(wallet.nOrderPosNext, 1);
    // Two keys with metadata are counted although three have an entry in mapKeyMetadata, because
    // the entry made from keyPool's pool record is not part of this count.
    EXPECT_NE(LogText().find("Keys: 2 plaintext, 0 encrypted, 2 w/ metadata, 2 total"),
              std::string::npos);
}

// A key of unknown age or a watched script may have been paid at any time, so the 500 of the other
// key cannot stand as the start time. The loader falls back to 1, which rules out no part of the
// chain.
TEST_F(WalletLoadTest, KeyWithoutCreationInfoOrWatchedScriptLeavesNoBirthday)
{
    struct Case
    {
        const char* name;
        std::function<void(CWalletDB&)> craft;
    };
    const CSecretKey key = NewKey();
    const std::vector<Case> cases = {
        {"key without creation info", [&](CWalletDB& db) { StoreKeyRecord(db, key, nullptr); }},
        {"watched script",
         [&](CWalletDB& db) { ASSERT_TRUE(db.StoreWatchScript(CScript() << OP_1)); }},
    };
    for (const Case& c : cases) {
        {
            // Each row has a file named after it, so nothing needs to be removed between the rows.
            CWalletDB db(std::string(c.name) + ".dat", "cr+");
            StoreKey(db, NewKey(), 500);
            c.craft(db);
        }
        CWalletFileContents wallet;
        bool fFirstRun = false;
        ASSERT_EQ(LoadWalletFile(wallet, std::string(c.name) + ".dat", fFirstRun), WALLET_LOAD_OK)
            << c.name;
        EXPECT_EQ(wallet.nTimeFirstKey, 1) << c.name;
        EXPECT_TRUE(fFirstRun) << c.name;
    }
}

// A duplicate master-key id can only come from a wallet that held it before the load.
TEST_F(WalletLoadTest, MasterKeyIdAlreadyHeldIsCorrupt)
{
    {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StoreMasterKey(1, CMasterKey()));
    }
    CWalletFileContents wallet;
    // Puts id 1 into the wallet before the load. Within one file the id is part of the record's
    // key, so two records could not share it.
    wallet.mapMasterKeys[1] = CMasterKey();
    bool fFirstRun = false;
    EXPECT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_CORRUPT);
    EXPECT_NE(LogText().find("Error reading wallet database: duplicate CMasterKey id 1"),
              std::string::npos);
}

// Records of much older versions: a version word in the received-time flag is repaired or
// upgraded (with the sending account that followed it) and the record written again; a file
// version of 10300 counts as 300 and is raised to this program's.
TEST_F(WalletLoadTest, OlderRecordFormsAreUpgradedAndRewritten)
{
    CWalletTx wtxRepair = MakeWalletTx(10);
    // Nothing follows this transaction in its record, so there is no older flag to recover and the
    // repair sets it to 0. The other record has bytes after the transaction and takes the upgrade
    // path.
    wtxRepair.fTimeReceivedIsTxTime = 31500;
    CWalletTx wtxUpgrade = MakeWalletTx(11);
    wtxUpgrade.fTimeReceivedIsTxTime = 31703;
    {
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.WriteFileVersion(10300));
        ASSERT_EQ(db.WriteRawBytes(TxKey(wtxRepair.GetHash()), TxValue(wtxRepair, {}), true), 0);
        // The appended bytes hold the older fields: 0xff read as a signed byte is -1, which the
        // log prints and which becomes 0xFFFFFFFF in the unsigned flag; after the 0x00 byte, 3 is
        // the length of the account name "old".
        ASSERT_EQ(db.WriteRawBytes(TxKey(wtxUpgrade.GetHash()),
                                   TxValue(wtxUpgrade, {0xff, 0x00, 3, 'o', 'l', 'd'}), true),
                  0);
    }
    CWalletFileContents wallet;
    bool fFirstRun = false;
    ASSERT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_OK);
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("nFileVersion = 300"), std::string::npos);
    EXPECT_NE(strLog.find("LoadWallet() repairing tx ver=31500 " + wtxRepair.GetHash().ToString()),
              std::string::npos);
    EXPECT_NE(strLog.find("LoadWallet() upgrading tx ver=31703 -1 'old' " +
                          wtxUpgrade.GetHash().ToString()),
              std::string::npos)
        << strLog;
    EXPECT_EQ(wallet.mapWallet[wtxRepair.GetHash()].fTimeReceivedIsTxTime, 0u);
    EXPECT_EQ(wallet.mapWallet[wtxUpgrade.GetHash()].fTimeReceivedIsTxTime, 0xFFFFFFFFu);
    EXPECT_EQ(wallet.mapWallet[wtxUpgrade.GetHash()].strFromAccount, "old");

    // Read again from the file, since the checks on the wallet object alone would also pass if the
    // load had changed the records only in memory.
    CWalletDB db("wallet.dat", "r");
    CWalletTx stored;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), wtxUpgrade.GetHash()), stored));
    EXPECT_EQ(stored.fTimeReceivedIsTxTime, 0xFFFFFFFFu);
    EXPECT_EQ(stored.strFromAccount, "old");
    ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), wtxRepair.GetHash()), stored));
    EXPECT_EQ(stored.fTimeReceivedIsTxTime, 0u);
    int nVersion = 0;
    ASSERT_TRUE(db.ReadFileVersion(nVersion));
    EXPECT_EQ(nVersion, 2010500);
}

// Items without a position take the next free one in the order of their times; an item with a
// position moves up by the number of positions given out at or below it.
TEST_F(WalletLoadTest, UnorderedItemsGetPositionsByTime)
{
    struct Item
    {
        uint32_t nTime;
        // A value of -1 means that the item has no position yet.
        int64_t nOrderPos;
        bool fMove;
    };
    struct Case
    {
        const char* name;
        std::vector<Item> items;
        // One position for each item, in the same order as items; nNext is the next free position
        // once the load is done.
        std::vector<int64_t> expected;
        int64_t nNext;
    };
    // The first row traced: the item at time 10 takes 0; the stored 5 has one given-out position
    // at or below it and becomes 6, which makes 7 the next free one; the last item takes 7,
    // leaving 8. In the second row nothing has been given out before the 4, so it stays.
    const std::vector<Case> cases = {
        {"-1, 5, -1", {{10, -1, false}, {20, 5, false}, {30, -1, false}}, {0, 6, 7}, 8},
        {"4, -1", {{10, 4, false}, {20, -1, false}}, {4, 5}, 6},
        {"-1, 0: a position at a given-out one moves too",
         {{10, -1, false}, {20, 0, false}},
         {0, 1},
         2},
        {"a move between transactions",
         {{10, -1, false}, {15, 1, true}, {20, -1, false}},
         {0, 2, 3},
         4},
    };
    for (const Case& c : cases) {
        // The row's index is found from its address, which works only because c is a reference
        // into the vector and not a copy.
        const std::string strFile = std::string("w") + std::to_string(&c - &cases[0]) + ".dat";
        std::vector<uint256> hashes;
        {
            CWalletDB db(strFile, "cr+");
            uint64_t nEntry = 0;
            for (const Item& item : c.items) {
                if (item.fMove) {
                    CAccountMove move;
                    move.nTime = item.nTime;
                    move.nOrderPos = item.nOrderPos;
                    ASSERT_TRUE(db.StoreAccountMove(++nEntry, move));
                    // A placeholder that keeps hashes in step with items, so that index i means
                    // the same item in both lists when they are checked below.
                    hashes.push_back(uint256());
                    continue;
                }
                // The time also seeds the transaction, so the times within a row must differ or
                // two items would share a hash and one record would replace the other.
                CWalletTx wtx = MakeWalletTx(100 + item.nTime);
                wtx.nTimeReceived = item.nTime;
                wtx.nOrderPos = item.nOrderPos;
                ASSERT_TRUE(db.StoreTransaction(wtx.GetHash(), wtx));
                hashes.push_back(wtx.GetHash());
            }
        }
        CWalletFileContents wallet;
        bool fFirstRun = false;
        ASSERT_EQ(LoadWalletFile(wallet, strFile, fFirstRun), WALLET_LOAD_OK) << c.name;
        EXPECT_EQ(wallet.nOrderPosNext, c.nNext) << c.name;

        // The new positions are in the file too.
        CWalletDB db(strFile, "r");
        int64_t nStoredNext = 0;
        // The crafting above never stores this record, so finding it shows that the load wrote the
        // counter as well as the items.
        EXPECT_TRUE(db.Read(std::string("orderposnext"), nStoredNext));
        EXPECT_EQ(nStoredNext, c.nNext) << c.name;
        std::list<CAccountMove> moves;
        db.ListAccountCreditDebit("", moves);
        for (size_t i = 0; i < c.items.size(); i++) {
            if (c.items[i].fMove) {
                // A row may hold at most one move, as the check below looks only at the front of
                // the list.
                ASSERT_EQ(moves.size(), 1u);
                EXPECT_EQ(moves.front().nOrderPos, c.expected[i]) << c.name;
                continue;
            }
            EXPECT_EQ(wallet.mapWallet[hashes[i]].nOrderPos, c.expected[i]) << c.name << " " << i;
            CWalletTx stored;
            ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), hashes[i]), stored));
            EXPECT_EQ(stored.nOrderPos, c.expected[i]) << c.name << " " << i;
        }
    }
}

TEST_F(WalletLoadTest, EraseAllTransactionsKeepsEverythingElse)
{
    const CSecretKey key = NewKey();
    {
        CWalletDB db("wallet.dat", "cr+");
        for (uint32_t i = 0; i < 3; i++) {
            const CWalletTx wtx = MakeWalletTx(i);
            ASSERT_TRUE(db.StoreTransaction(wtx.GetHash(), wtx));
        }
        StoreKey(db, key, 5);
    }
    CWalletFileContents wallet;
    EXPECT_EQ(EraseAllWalletTransactions(wallet, "wallet.dat"), WALLET_LOAD_OK);
    bool fFirstRun = false;
    ASSERT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet.mapWallet.empty());
    EXPECT_EQ(wallet.mapKeys.size(), 1u);

    {
        // Opened without the create flag, since the file must still be there from the steps above.
        // Raising its minimum version now shows that erasing transactions refuses a too-new file
        // just as loading does.
        CWalletDB db("wallet.dat", "r+");
        ASSERT_TRUE(db.StoreMinVersion(2010501));
    }
    CWalletFileContents other;
    EXPECT_EQ(EraseAllWalletTransactions(other, "wallet.dat"), WALLET_LOAD_TOO_NEW);
}

// A process ended between an encryption's commit and its rewrite leaves the erased plain keys'
// bytes in the file's free space and in the log, and the encryption mark beside the file: the
// next load finishes the rewrite, removing the bytes and the mark. Without the mark a load
// rewrites nothing.
TEST_F(WalletLoadTest, LoadFinishesAnInterruptedEncryption)
{
    // A fixed, recognizable text stands for the plain keys, so that its bytes can be searched for
    // in the files on disk.
    const std::string strSecret = "plain secret key bytes 0123456789 abcdef";
    for (const bool fMarked : {true, false}) {
        SCOPED_TRACE(fMarked ? "marked" : "not marked");
        const CSecretKey key = NewKey();
        {
            CWalletDB db("wallet.dat", "cr+");
            for (int i = 0; i < 50; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("ckeyold"), i), strSecret));
            StoreKey(db, key, 100);
            // Erasing removes the records but not necessarily their bytes. The real key stored in
            // between stays, so the load has something to keep through a rewrite.
            for (int i = 0; i < 50; i++)
                ASSERT_TRUE(db.Erase(std::make_pair(std::string("ckeyold"), i)));
        }
        if (fMarked)
            MarkEncryptionStarted("wallet.dat");
        EXPECT_EQ(IsEncryptionMarked("wallet.dat"), fMarked);
        DetachFiles();
        // Makes sure that the bytes really are on disk before the load; without this, finding none
        // afterwards would prove nothing about the rewrite.
        ASSERT_FALSE(WhereBytesLie(dataDir, {strSecret}).empty());

        // The log keeps growing over both rows, so only the part added by this load is searched.
        // Otherwise the marked row's message would be found in the unmarked row too.
        const size_t nLogBefore = LogText().size();
        CWalletFileContents wallet;
        bool fFirstRun = true;
        ASSERT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_OK);
        EXPECT_EQ(wallet.mapKeys.size(), 1u);
        DetachFiles();
        const std::string strLog = LogText().substr(nLogBefore);
        EXPECT_EQ(strLog.find("The encryption of wallet.dat was interrupted before its rewrite; "
                              "rewriting it\n") != std::string::npos,
                  fMarked);
        // The bytes must be gone exactly when the file was marked. In the unmarked row they are
        // still found, which shows that it is the rewrite, and not a plain load, that removes
        // them.
        EXPECT_EQ(WhereBytesLie(dataDir, {strSecret}).empty(), fMarked);
        EXPECT_FALSE(IsEncryptionMarked("wallet.dat"));
        // Whatever the row, the next row starts from a new file.
        dbEnvMain.Close();
        // The environment's directory goes as well, because its log can still hold bytes from this
        // row that the next row's search would find.
        boost::filesystem::remove_all(dataDir / "database");
        boost::filesystem::remove(dataDir / "wallet.dat");
    }
}
