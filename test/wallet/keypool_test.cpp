#include "key/pubkey.h"
#include "testonly/testresets.h"
#include "util/uisignals.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KeyPoolTest = WalletObjectTest;

std::set<int64_t> Range(int64_t nFirst, int64_t nLast)
{
    std::set<int64_t> s;
    for (int64_t i = nFirst; i <= nLast; i++)
        s.insert(i);
    return s;
}

}  // namespace

// A first start with the default options: the pool is filled to 1001 entries, its first key
// becomes the default key labelled "", and a reload finds the same keys, pool and times.
TEST_F(KeyPoolTest, NewWalletFillsThePoolAndReloadsIt)
{
    SetOptions({});
    OverrideClockTime(1700000000);
    bool fFirstRun = false;
    ASSERT_EQ(Open(&fFirstRun), WALLET_LOAD_OK);
    EXPECT_TRUE(fFirstRun);

    const std::string log = LogText();
    EXPECT_NE(log.find("keypool added key 1001, size=1001\n"), std::string::npos);
    EXPECT_EQ(log.find("keypool added key 1002"), std::string::npos);
    EXPECT_NE(log.find("keypool reserve 1\n"), std::string::npos);
    EXPECT_NE(log.find("keypool keep 1\n"), std::string::npos);

    const CPubKey defaultKey = wallet->vchDefaultKey;
    ASSERT_TRUE(defaultKey.IsValid());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(2, 1001));
        EXPECT_EQ(wallet->nTimeFirstKey, 1700000000);
        const auto it = wallet->mapAddressBook.find(CTxDestination(defaultKey.GetKeyId()));
        ASSERT_NE(it, wallet->mapAddressBook.end());
        EXPECT_EQ(it->second, "");
    }
    Close();

    // The independent reader: 1001 keys with their creation times; index 1 went to the default
    // key, so 1000 pool records stay.
    const auto types = RecordTypes();
    EXPECT_EQ(types.at("key"), 1001);
    EXPECT_EQ(types.at("keymeta"), 1001);
    EXPECT_EQ(types.at("pool"), 1000);
    EXPECT_EQ(types.at("defaultkey"), 1);
    EXPECT_EQ(types.at("name"), 1);
    EXPECT_EQ(types.at("bestblock"), 1);
    EXPECT_EQ(types.count("ckey"), 0u);

    OverrideClockTime(1700000500);
    ASSERT_EQ(Open(&fFirstRun), WALLET_LOAD_OK);
    EXPECT_FALSE(fFirstRun);
    EXPECT_NE(LogText().find("Keys: 1001 plaintext, 0 encrypted, 1001 w/ metadata, 1001 total\n"),
              std::string::npos);
    EXPECT_EQ(wallet->vchDefaultKey, defaultKey);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->setKeyPool, Range(2, 1001));
    EXPECT_EQ(wallet->nTimeFirstKey, 1700000000);
    std::set<CKeyID> setKeys;
    wallet->ListKeyIds(setKeys);
    EXPECT_EQ(setKeys.size(), 1001u);
    EXPECT_EQ(wallet->mapAddressBook.size(), 1u);
}

// The pool's size follows "-keypool" and "-litemode"; a top-up only appends.
TEST_F(KeyPoolTest, TopUpSizesFollowTheOptions)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        unsigned int nFirstTopUp;
        unsigned int nSecondTopUp;
        std::set<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"keypool 0 keeps one entry", {"-keypool=0"}, 0, 0, Range(1, 1)},
        {"a negative keypool acts as 0", {"-keypool=-7"}, 0, 0, Range(1, 1)},
        {"lite mode without keypool", {"-litemode"}, 0, 0, Range(1, 101)},
        {"keypool 2 then an explicit 5", {"-keypool=2"}, 0, 5, Range(1, 6)},
        {"a smaller explicit size removes nothing", {"-keypool=4"}, 0, 1, Range(1, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove(FilePath("wallet.dat"));
        SetOptions(c.args);
        ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
        ASSERT_TRUE(wallet->TopUpKeyPool(c.nFirstTopUp));
        if (c.nSecondTopUp) {
            ASSERT_TRUE(wallet->TopUpKeyPool(c.nSecondTopUp));
        }
        {
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->setKeyPool, c.expected);
        }
        Close();
        EXPECT_EQ(RecordTypes()["pool"], static_cast<int>(c.expected.size()));
    }
}

// A listener sees each new key's share of the top-up; a write that fails anywhere in a batch
// leaves the pool, in memory and in the file, as it was before the batch.
TEST_F(KeyPoolTest, TopUpShowsItsProgressAndAFailedBatchAddsNothing)
{
    SetOptions({"-keypool=3"});
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    std::vector<std::string> vMessages;
    auto listener =
        uiSignals.NotifyInitMessage.connect([&](const std::string& s) { vMessages.push_back(s); });
    const bool fTopped = wallet->TopUpKeyPool(0);
    listener.disconnect();
    ASSERT_TRUE(fTopped);
    EXPECT_EQ(vMessages, std::vector<std::string>(
                             {"Loading wallet... (25.00 %)", "Loading wallet... (50.00 %)",
                              "Loading wallet... (75.00 %)", "Loading wallet... (100.00 %)"}));

    // Each key writes its creation time, the key, then its pool entry.
    for (const int nFailingWrite : {2, 3, 6}) {
        SCOPED_TRACE(nFailingWrite);
        int nWrites = 0;
        SetDatabaseWriteFaultForTests([&] { return ++nWrites == nFailingWrite ? EIO : 0; });
        EXPECT_THROW((void)wallet->TopUpKeyPool(6), std::runtime_error);
        SetDatabaseWriteFaultForTests(nullptr);
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(1, 4));
    }
    ASSERT_TRUE(wallet->TopUpKeyPool(6));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(1, 7));
    }
    Close();
    EXPECT_EQ(RecordTypes()["pool"], 7);
}

// A reservation takes an entry this process wrote from memory, without the file (its record
// gone behind the wallet's back does not matter), and reads an entry loaded with the file from
// it (a record gone is the read failure, as always).
TEST_F(KeyPoolTest, EntriesWrittenSinceTheLoadAreReservedWithoutTheFile)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const auto eraseRecord = [&](int64_t nIndex) {
        CWalletDB walletdb("wallet.dat", "r+");
        ASSERT_TRUE(walletdb.ErasePoolEntry(nIndex));
    };
    eraseRecord(2);
    {
        CReserveKey reserve(wallet.get());
        CPubKey key;
        ASSERT_TRUE(reserve.GetReservedKey(key));
        EXPECT_TRUE(wallet->HasKey(key.GetKeyId()));
        reserve.Keep();
    }
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(3, 7));
    }
    eraseRecord(3);
    CReserveKey reserve(wallet.get());
    CPubKey key;
    try {
        (void)reserve.GetReservedKey(key);
        ADD_FAILURE() << "a loaded entry without its record was reserved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ReserveKeyFromKeyPool() : read failed");
    }
}

// Reserved keys come back exactly as they left; kept ones are gone for good, and the next top-up
// appends after the highest index.
TEST_F(KeyPoolTest, ReserveReturnAndKeep)
{
    SetOptions({"-keypool=2"});
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->TopUpKeyPool());

    int64_t nIndex = 0;
    CKeyPoolEntry entry;
    wallet->ReserveKeyFromKeyPool(nIndex, entry);
    EXPECT_EQ(nIndex, 1);
    const CPubKey first = entry.vchPubKey;
    wallet->ReturnKey(nIndex);
    wallet->ReserveKeyFromKeyPool(nIndex, entry);
    EXPECT_EQ(nIndex, 1);
    EXPECT_EQ(entry.vchPubKey, first);

    // A reservation tops up before it takes, so the pool held three and now holds two.
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(2, 3));
    }
    wallet->KeepKey(nIndex);
    {
        CReserveKey reserve(wallet.get());
        CPubKey key;
        ASSERT_TRUE(reserve.GetReservedKey(key));
        CPubKey again;
        ASSERT_TRUE(reserve.GetReservedKey(again));
        EXPECT_EQ(key, again);
        // Destroyed without Keep: index 2 goes back, beside the 4 the top-up appended after
        // the highest index (1 is used for good).
    }
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(2, 4));
    }
    {
        CReserveKey reserve(wallet.get());
        CPubKey key;
        ASSERT_TRUE(reserve.GetReservedKey(key));
        reserve.Keep();
    }
    CPubKey taken;
    ASSERT_TRUE(wallet->TakeKeyFromPool(taken));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(4, 5));
    }
    EXPECT_TRUE(wallet->HasKey(taken.GetKeyId()));
    Close();
    EXPECT_EQ(RecordTypes()["pool"], 2);
    EXPECT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->setKeyPool, Range(4, 5));
}

// Keys reserved together: one top-up makes what one reservation at a time would have made, the
// file holds every reserved entry until they are kept (a crash before the keep loses no key), the
// keep takes them all out, and given back they are the next ones handed out, oldest first.
TEST_F(KeyPoolTest, BatchReservationKeepsOrGivesBackAll)
{
    SetOptions({"-keypool=3"});
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet->TopUpKeyPool());
    std::vector<CPubKey> vFirst;
    {
        CReserveKeys reserve(wallet.get());
        ASSERT_TRUE(reserve.GetReservedKeys(5, vFirst));
        ASSERT_EQ(vFirst.size(), 5u);
        std::set<CKeyID> setIds;
        for (const CPubKey& key : vFirst)
            setIds.insert(key.GetKeyId());
        EXPECT_EQ(setIds.size(), 5u);
        {
            // Five single reservations leave 6-8: each tops up to four and takes the oldest.
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->setKeyPool, Range(6, 8));
        }
        const std::string log = LogText();
        EXPECT_NE(log.find("keypool added key 8, size=8\n"), std::string::npos);
        EXPECT_EQ(log.find("keypool added key 9"), std::string::npos);
        EXPECT_NE(log.find("keypool reserve 5\n"), std::string::npos);
        // Not kept yet: the file still lists all eight, with their keys.
        EXPECT_EQ(RecordTypes()["pool"], 8);
    }
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(1, 8));
    }
    {
        CReserveKeys reserve(wallet.get());
        std::vector<CPubKey> vAgain;
        ASSERT_TRUE(reserve.GetReservedKeys(2, vAgain));
        EXPECT_EQ(vAgain, std::vector<CPubKey>(vFirst.begin(), vFirst.begin() + 2));
        reserve.Keep();
        // A second keep (or the destructor) changes nothing.
        reserve.Keep();
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("keypool keep 1\nkeypool keep 2\n"), std::string::npos);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(3, 8));
        EXPECT_TRUE(wallet->HasKey(vFirst[0].GetKeyId()));
        EXPECT_TRUE(wallet->HasKey(vFirst[1].GetKeyId()));
    }
    Close();
    EXPECT_EQ(RecordTypes()["pool"], 6);
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->setKeyPool, Range(3, 8));
}

// Where the pool cannot serve (no file, so no pool) the default key stands in for each missing
// key; without a default key the batch fails, as one reservation does.
TEST_F(KeyPoolTest, BatchReservationWithoutAPool)
{
    CWallet fileless;
    fileless.SetChainView(&chain);
    std::vector<CPubKey> vKeys;
    {
        CReserveKeys reserve(&fileless);
        EXPECT_FALSE(reserve.GetReservedKeys(3, vKeys));
    }
    fileless.vchDefaultKey = fileless.GenerateNewKey();
    CReserveKeys reserve(&fileless);
    ASSERT_TRUE(reserve.GetReservedKeys(3, vKeys));
    EXPECT_EQ(vKeys, std::vector<CPubKey>(3, fileless.vchDefaultKey));
    reserve.Keep();
}

// Oldest pool key time: an empty pool of an unlocked wallet is topped up first.
TEST_F(KeyPoolTest, OldestKeyTimeTopsUpAnEmptyPool)
{
    OverrideClockTime(1650000000);
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    EXPECT_EQ(wallet->OldestPoolKeyTime(), 1650000000);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->setKeyPool, Range(1, 6));
}

// The oldest key's time is read, not reserved: the log shows no reservation. A pool below its
// size is topped up as a reservation would, once per new first entry; the entry's own time shows,
// read again once the first entry is gone.
TEST_F(KeyPoolTest, TheOldestKeyTimeIsReadWithoutReservingAKey)
{
    OverrideClockTime(1650000000);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    OverrideClockTime(1650000100);
    const size_t nLogBefore = LogText().size();
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(wallet->OldestPoolKeyTime(), 1650000000);
    const std::string log = LogText().substr(nLogBefore);
    EXPECT_EQ(log, "keypool added key 7, size=6\n");
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(2, 7));
    }
    // Each take tops up one key made now: after five, only those are left.
    for (int i = 0; i < 5; i++) {
        CPubKey key;
        ASSERT_TRUE(wallet->TakeKeyFromPool(key));
    }
    EXPECT_EQ(wallet->OldestPoolKeyTime(), 1650000100);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->setKeyPool, Range(7, 12));
}

// A wallet without a file keeps no pool: nothing to write the entries to, so a top-up makes no
// key, and the pool's readers answer as for an empty pool instead of failing.
TEST_F(KeyPoolTest, AWalletWithoutAFileKeepsNoPool)
{
    OverrideClockTime(1660000000);
    CWallet fileless;
    fileless.SetChainView(&chain);
    EXPECT_FALSE(fileless.TopUpKeyPool(0));
    EXPECT_FALSE(fileless.TopUpKeyPool(3));
    EXPECT_EQ(fileless.OldestPoolKeyTime(), 1660000000);
    CPubKey taken;
    ASSERT_TRUE(fileless.TakeKeyFromPool(taken));
    EXPECT_TRUE(taken.IsValid());
    EXPECT_TRUE(fileless.HasKey(taken.GetKeyId()));
    {
        CReserveKey reserve(&fileless);
        CPubKey reserved;
        // No pool and no default key: nothing to hand out.
        EXPECT_FALSE(reserve.GetReservedKey(reserved));
    }
    LOCK(fileless.cs_wallet);
    EXPECT_TRUE(fileless.setKeyPool.empty());
    std::set<CKeyID> setKeys;
    fileless.ListKeyIds(setKeys);
    EXPECT_EQ(setKeys, std::set<CKeyID>{taken.GetKeyId()});
}

// A labelled pool key, as getnewaddress takes one: the pool topped up first when the wallet is
// unlocked, the oldest entry handed out and labelled, all through one handle (one checkpoint),
// and the file holding the same records a reload finds. Locked, the pool is only read from;
// locked and empty, nothing is taken, labelled or written.
TEST_F(KeyPoolTest, ALabelledPoolKeyCostsOneCheckpoint)
{
    struct Case
    {
        bool fLock;
        std::set<int64_t> setPoolBefore;  // the encryption writes a new pool
        int nTakenBefore;                 // pool keys taken before the labelled one
        bool fTaken;
        std::set<int64_t> setPoolAfter;
        std::string strLog;
    };
    const Case cases[] = {
        {false, Range(2, 4), 0, true, Range(3, 5),
         "keypool added key 5, size=4\nkeypool reserve 2\nkeypool keep 2\n"},
        {true, Range(1, 3), 0, true, Range(2, 3), "keypool reserve 1\nkeypool keep 1\n"},
        {true, Range(1, 3), 3, false, {}, ""},
    };
    const SecretString strPass("labelled pass");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fLock ? (c.fTaken ? "locked" : "locked, empty") : "unlocked");
        Close();
        boost::filesystem::remove(FilePath("wallet.dat"));
        SetOptions({"-keypool=3"});
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        if (c.fLock) {
            ASSERT_TRUE(wallet->EncryptWithPassphrase(strPass));
            ASSERT_TRUE(wallet->Lock());
        }
        {
            LOCK(wallet->cs_wallet);
            ASSERT_EQ(wallet->setKeyPool, c.setPoolBefore);
        }
        for (int i = 0; i < c.nTakenBefore; i++) {
            CPubKey key;
            ASSERT_TRUE(wallet->TakeKeyFromPool(key));
        }
        const size_t nLogBefore = LogText().size();
        const uint64_t nCheckpointsBefore = ForcedCheckpointsForTests();
        CPubKey key;
        ASSERT_EQ(wallet->TakeLabelledKeyFromPool("savings", key), c.fTaken);
        EXPECT_EQ(ForcedCheckpointsForTests() - nCheckpointsBefore, c.fTaken ? 1u : 0u);
        EXPECT_EQ(LogText().substr(nLogBefore), c.strLog);
        {
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->setKeyPool, c.setPoolAfter);
            EXPECT_EQ(wallet->mapAddressBook.size(), c.fTaken ? 2u : 1u);
        }
        if (!c.fTaken)
            continue;
        EXPECT_TRUE(wallet->HasKey(key.GetKeyId()));
        Close();
        // The independent reader: the default key's label and the new one, and the pool left.
        const auto types = RecordTypes();
        EXPECT_EQ(types.at("name"), 2);
        EXPECT_EQ(types.at("pool"), static_cast<int>(c.setPoolAfter.size()));
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, c.setPoolAfter);
        const auto it = wallet->mapAddressBook.find(CTxDestination(key.GetKeyId()));
        ASSERT_NE(it, wallet->mapAddressBook.end());
        EXPECT_EQ(it->second, "savings");
    }
}
