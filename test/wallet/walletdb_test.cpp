/*
 * Exercises the wallet's record layer on a real database file: which stores may replace a record
 * and which must refuse, what loads and erases return when nothing is there, how the change
 * counter moves, and how two record formats look byte by byte. Each test opens "wallet.dat" in
 * mode "cr+" and counts on finding none of its own records there yet. The typed store, load and
 * erase operations are the subject; generic Read, Write and Exists calls go beneath them, either
 * to plant a state beforehand or to inspect what is left. Two tests also check the bytes
 * independently, one with an outside reader and one with a hand-built record.
 */
#include "wallet/walletdb.h"

#include "script/standard.h"
#include "util/strencodings.h"
#include "walletfile_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using WalletDbTest = WalletFileTest;

typedef std::pair<std::string, CPubKey> PubKeyKey;

// Builds the database key of a per-key record, the type string followed by the public key, so a
// test can reach the same record that a typed operation wrote.
PubKeyKey Key(const char* pszType, const CPubKey& pubkey)
{
    return std::make_pair(std::string(pszType), pubkey);
}

// Gives the same public keys on each call, so an owned and a public-only result stand for one
// address and collide in the database. The bytes are plain filler: the secrets do not belong to
// the public keys, so these objects suit storage tests only.
CStealthAddress MakeStealthAddress(bool fOwned, const std::string& strLabel)
{
    CStealthAddress sx;
    sx.options = 0;
    sx.scan_pubkey.assign(33, 0x02);
    // Byte 1 sets this scan key apart; a test that needs a different address changes just this
    // byte.
    sx.scan_pubkey[1] = 0x11;
    sx.spend_pubkey.assign(33, 0x03);
    sx.label = strLabel;
    // Without ownership both secrets stay empty, which is what makes the address public-only.
    if (fOwned) {
        sx.scan_privkey.assign(32, 0x21);
        sx.spend_privkey.assign(32, 0x22);
    }
    return sx;
}

}  // namespace

// The planted creation info makes the later store fail as a whole: no "key" record appears and the
// stored time stays 5 instead of becoming 6.
TEST_F(WalletDbTest, PlainKeyIsRefusedWhenItsCreationInfoIsAlreadyStored)
{
    const CSecretKey key = NewKey();
    const CPubKey pubkey = key.GetPubKey();
    CWalletDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.Write(Key("keymeta", pubkey), CKeyCreationInfo(5)));
    EXPECT_FALSE(db.StorePlainKey(pubkey, key.GetPrivKey(), CKeyCreationInfo(6)));
    EXPECT_FALSE(db.Exists(Key("key", pubkey)));
    CKeyCreationInfo meta;
    EXPECT_TRUE(db.Read(Key("keymeta", pubkey), meta));
    EXPECT_EQ(meta.nCreateTime, 5);
}

TEST_F(WalletDbTest, RedeemScriptIsNeverOverwritten)
{
    // An arbitrary id, not the hash of either script, so the refusal below depends on the id being
    // taken, not on the script contents.
    const uint160 id = uint160(std::string("0102030405060708090a0b0c0d0e0f1011121314"));
    const CScript first = CScript() << OP_1;
    const CScript second = CScript() << OP_2;
    CWalletDB db("wallet.dat", "cr+");
    EXPECT_TRUE(db.StoreRedeemScript(id, first));
    EXPECT_FALSE(db.StoreRedeemScript(id, second));
    CScript stored;
    EXPECT_TRUE(db.Read(std::make_pair(std::string("cscript"), id), stored));
    EXPECT_EQ(stored, first);
}

// Encrypting a key leaves its creation info and encrypted record, and neither plain form.
TEST_F(WalletDbTest, EncryptedKeyReplacesPlainAndLegacyRecords)
{
    const CSecretKey key = NewKey();
    const CPubKey pubkey = key.GetPubKey();
    CWalletDB db("wallet.dat", "cr+");
    // Both plain forms are planted first, so the absence checks below prove a removal.
    ASSERT_TRUE(db.StorePlainKey(pubkey, key.GetPrivKey(), CKeyCreationInfo(5)));
    CLegacyWalletKey wkey;
    wkey.vchPrivKey = key.GetPrivKey();
    ASSERT_TRUE(db.Write(Key("wkey", pubkey), wkey));

    const std::vector<unsigned char> vchCrypted(48, 0x5a);
    // Unlike a plain-key store, this one accepts existing creation info and overwrites it: the
    // time goes from 5 to 7.
    EXPECT_TRUE(db.StoreEncryptedKey(pubkey, vchCrypted, CKeyCreationInfo(7)));
    EXPECT_FALSE(db.Exists(Key("key", pubkey)));
    EXPECT_FALSE(db.Exists(Key("wkey", pubkey)));
    std::vector<unsigned char> vchStored;
    EXPECT_TRUE(db.Read(Key("ckey", pubkey), vchStored));
    EXPECT_EQ(vchStored, vchCrypted);
    CKeyCreationInfo meta;
    EXPECT_TRUE(db.Read(Key("keymeta", pubkey), meta));
    EXPECT_EQ(meta.nCreateTime, 7);
}

// A placeholder (empty secret) gives way to the completed key; a real secret never does.
TEST_F(WalletDbTest, OnlyAPlaceholderEncryptedKeyIsReplaced)
{
    const CPubKey pubkey = NewKey().GetPubKey();
    const std::vector<unsigned char> vchFirst(48, 0x01);
    const std::vector<unsigned char> vchSecond(48, 0x02);
    CWalletDB db("wallet.dat", "cr+");
    // The empty secret creates the placeholder that the next store may replace.
    ASSERT_TRUE(db.StoreEncryptedKey(pubkey, {}, CKeyCreationInfo(1)));
    EXPECT_TRUE(db.StoreEncryptedKey(pubkey, vchFirst, CKeyCreationInfo(1)));
    EXPECT_FALSE(db.StoreEncryptedKey(pubkey, vchSecond, CKeyCreationInfo(1)));
    // An empty secret must not turn a completed record back into a placeholder, as that would lose
    // the key.
    EXPECT_FALSE(db.StoreEncryptedKey(pubkey, {}, CKeyCreationInfo(1)));
    std::vector<unsigned char> vchStored;
    EXPECT_TRUE(db.Read(Key("ckey", pubkey), vchStored));
    EXPECT_EQ(vchStored, vchFirst);
}

// An owned address's record keeps its secrets against a public-only copy of the same address.
TEST_F(WalletDbTest, OwnedStealthAddressIsNotOverwrittenByPublicCopy)
{
    CWalletDB db("wallet.dat", "cr+");
    ASSERT_TRUE(db.StoreStealthAddress(MakeStealthAddress(true, "mine")));
    EXPECT_FALSE(db.StoreStealthAddress(MakeStealthAddress(false, "theirs")));
    // Owned over owned is allowed; this is how a label can change without losing the secrets.
    EXPECT_TRUE(db.StoreStealthAddress(MakeStealthAddress(true, "relabelled")));

    CStealthAddress loaded;
    // The scan public key alone identifies the record, so it is the one field set before loading;
    // the others come from the file.
    loaded.scan_pubkey = MakeStealthAddress(false, "").scan_pubkey;
    ASSERT_TRUE(db.LoadStealthAddress(loaded));
    EXPECT_EQ(loaded.label, "relabelled");
    EXPECT_EQ(loaded.spend_pubkey, MakeStealthAddress(true, "").spend_pubkey);
    EXPECT_EQ(loaded.scan_privkey.size(), 32u);
    EXPECT_EQ(loaded.spend_privkey.size(), 32u);

    // A public-only address may replace another public-only one.
    CStealthAddress other = MakeStealthAddress(false, "a");
    // A new scan key means a separate record, so the owned address stored above does not get in
    // the way.
    other.scan_pubkey[1] = 0x77;
    EXPECT_TRUE(db.StoreStealthAddress(other));
    other.label = "b";
    EXPECT_TRUE(db.StoreStealthAddress(other));
}

// An erase reports success when the record is gone afterwards, whether or not it existed, so
// callers need no existence check first.
TEST_F(WalletDbTest, ErasingAbsentRecordsSucceeds)
{
    CWalletDB db("wallet.dat", "cr+");
    EXPECT_TRUE(db.EraseLabel("nothing"));
    EXPECT_TRUE(db.EraseTransaction(uint256(std::string("01"))));
    EXPECT_TRUE(db.ErasePoolEntry(5));
    EXPECT_TRUE(db.EraseWatchScript(CScript() << OP_RETURN));
    EXPECT_TRUE(db.EraseStealthKeyInfo(CKeyID()));
}

// Every store and erase counts one change, except the minimum version, accounts and accounting
// entries; loads count nothing.
TEST_F(WalletDbTest, ChangeCounterCountsEveryWriteButTheListedOnes)
{
    const CSecretKey key = NewKey();
    const CPubKey pubkey = key.GetPubKey();
    CWalletDB db("wallet.dat", "cr+");
    struct Case
    {
        const char* name;
        // The operations capture the locals by reference, so the objects they use have to be
        // declared before the table and outlive the loop.
        std::function<bool()> op;
        uint32_t nDelta;
    };
    CKeyPoolEntry pool;
    CAccountRecord account;
    CStealthAddress sx = MakeStealthAddress(true, "x");
    CBlockLocator locator;
    // The rows share one database and run in order, so order matters: a load needs the store above
    // it, and the redeem script stored under the zero id is reused after the loop.
    const std::vector<Case> cases = {
        {"StoreLabel", [&] { return db.StoreLabel("a", "b"); }, 1},
        {"EraseLabel", [&] { return db.EraseLabel("a"); }, 1},
        {"EraseTransaction", [&] { return db.EraseTransaction(uint256()); }, 1},
        {"StorePlainKey", [&] { return db.StorePlainKey(pubkey, key.GetPrivKey(), {}); }, 1},
        {"StoreEncryptedKey", [&] { return db.StoreEncryptedKey(pubkey, {1}, {}); }, 1},
        {"StoreMasterKey", [&] { return db.StoreMasterKey(1, CMasterKey()); }, 1},
        {"StoreRedeemScript", [&] { return db.StoreRedeemScript(uint160(), CScript()); }, 1},
        {"StoreWatchScript", [&] { return db.StoreWatchScript(CScript() << OP_1); }, 1},
        {"EraseWatchScript", [&] { return db.EraseWatchScript(CScript() << OP_1); }, 1},
        {"StoreStealthAddress", [&] { return db.StoreStealthAddress(sx); }, 1},
        {"LoadStealthAddress", [&] { return db.LoadStealthAddress(sx); }, 0},
        {"StoreStealthKeyInfo", [&] { return db.StoreStealthKeyInfo(CKeyID(), {}); }, 1},
        {"EraseStealthKeyInfo", [&] { return db.EraseStealthKeyInfo(CKeyID()); }, 1},
        {"StorePoolEntry", [&] { return db.StorePoolEntry(1, CKeyPoolEntry(9, pubkey)); }, 1},
        {"LoadPoolEntry", [&] { return db.LoadPoolEntry(1, pool); }, 0},
        {"ErasePoolEntry", [&] { return db.ErasePoolEntry(1); }, 1},
        {"StoreBestBlockLocator", [&] { return db.StoreBestBlockLocator(locator); }, 1},
        {"StoreDefaultKey", [&] { return db.StoreDefaultKey(pubkey); }, 1},
        {"StoreOrderPosNext", [&] { return db.StoreOrderPosNext(3); }, 1},
        {"StoreMinVersion", [&] { return db.StoreMinVersion(60000); }, 0},
        {"StoreAccount", [&] { return db.StoreAccount("acct", account); }, 0},
        {"LoadAccount", [&] { return db.LoadAccount("acct", account); }, 0},
        {"StoreAccountMove numbered", [&] { return db.StoreAccountMove(4, CAccountMove()); }, 0},
        {"StoreAccountMove", [&] { return db.StoreAccountMove(CAccountMove()); }, 0},
    };
    for (const Case& c : cases) {
        // Only the difference is compared, since the counter lives outside the handle and need not
        // start at zero.
        const uint32_t nBefore = nWalletFileChanges;
        EXPECT_TRUE(c.op()) << c.name;
        EXPECT_EQ(nWalletFileChanges - nBefore, c.nDelta) << c.name;
    }
    // A store that fails has still counted.
    const uint32_t nBefore = nWalletFileChanges;
    // The table already stored a script under this id, so the store is refused, yet the counter
    // still moves by one.
    EXPECT_FALSE(db.StoreRedeemScript(uint160(), CScript()));
    EXPECT_EQ(nWalletFileChanges - nBefore, 1u);
}

// The check value after a plain key is SHA-256d of public and private key bytes, as an
// independent reader with hashlib computes it.
TEST_F(WalletDbTest, PlainKeyCheckValueMatchesIndependentHash)
{
    std::set<std::string> pubkeys;
    {
        // The scope closes the handle before the files are detached and the outside program opens
        // them.
        CWalletDB db("wallet.dat", "cr+");
        // Both public key forms are covered because they differ in length, 33 and 65 bytes, and so
        // change the hashed input.
        for (bool fCompressed : {true, false}) {
            const CSecretKey key = NewKey(fCompressed);
            const CPubKey pubkey = key.GetPubKey();
            ASSERT_TRUE(db.StorePlainKey(pubkey, key.GetPrivKey(), CKeyCreationInfo(1)));
            pubkeys.insert(EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end())));
        }
    }
    DetachFiles();
    bool ok = false;
    const std::string out =
        testtools::RunCommand(ReferenceReader() + " keycheck " + Quote(FilePath("wallet.dat")), ok);
    ASSERT_TRUE(ok) << out;
    std::set<std::string> checked;
    std::istringstream in(out);
    std::string hex, verdict;
    // The reader prints one pair per key: the public key in hex, then its verdict.
    while (in >> hex >> verdict) {
        EXPECT_EQ(verdict, "ok") << hex;
        checked.insert(hex);
    }
    // Comparing the sets catches a key the reader skipped; with empty output the loop above would
    // check nothing.
    EXPECT_EQ(checked, pubkeys);
}

TEST_F(WalletDbTest, LoadOperationsGiveFalseForMissingOrMalformedRecords)
{
    CWalletDB db("wallet.dat", "cr+");
    CAccountRecord account;
    // Starts with a valid key so that the failed load can be seen to clear it.
    account.vchPubKey = NewKey().GetPubKey();
    EXPECT_FALSE(db.LoadAccount("nobody", account));
    EXPECT_FALSE(account.vchPubKey.IsValid());

    const CPubKey pubkey = NewKey().GetPubKey();
    account.vchPubKey = pubkey;
    ASSERT_TRUE(db.StoreAccount("somebody", account));
    CAccountRecord loaded;
    EXPECT_TRUE(db.LoadAccount("somebody", loaded));
    EXPECT_EQ(loaded.vchPubKey, pubkey);

    CKeyPoolEntry pool;
    EXPECT_FALSE(db.LoadPoolEntry(7, pool));
    // Four bytes are too short for a pool entry, so the record exists but cannot be decoded; the
    // load has to return false just as for a missing one.
    ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), int64_t(7)), int32_t(1)));
    EXPECT_FALSE(db.LoadPoolEntry(7, pool));
    // A pool store replaces what is under its index, here the malformed record.
    ASSERT_TRUE(db.StorePoolEntry(7, CKeyPoolEntry(1234, pubkey)));
    EXPECT_TRUE(db.LoadPoolEntry(7, pool));
    EXPECT_EQ(pool.nTime, 1234);
    EXPECT_EQ(pool.vchPubKey, pubkey);

    CBlockLocator locator;
    EXPECT_FALSE(db.LoadBestBlockLocator(locator));
    locator.vHashes = {uint256(std::string("0a")), uint256(std::string("0b"))};
    ASSERT_TRUE(db.StoreBestBlockLocator(locator));
    CBlockLocator loadedLocator;
    EXPECT_TRUE(db.LoadBestBlockLocator(loadedLocator));
    EXPECT_EQ(loadedLocator.vHashes, locator.vHashes);
}

// The "wkey" record of much older files against its layout written out by hand: the record
// version (4 bytes), the private key with its compact length, the creation time and then the
// expiry time (8 bytes each, little-endian), then the comment. Each time lands in its own field.
TEST_F(WalletDbTest, LegacyKeyRecordFollowsItsLayout)
{
    const CSecretKey key = NewKey();
    const CPrivKey priv = key.GetPrivKey();
    // Below 253 a compact length takes a single byte, which the one-byte length written below
    // relies on.
    ASSERT_LT(priv.size(), 253u);
    // Writes the low byte first: 0x0102030405060708 over 8 bytes becomes 0807060504030201.
    const auto le = [](uint64_t v, int nBytes) {
        std::string s;
        for (int i = 0; i < nBytes; i++)
            s += EncodeHex(std::vector<unsigned char>{static_cast<unsigned char>(v >> (8 * i))});
        return s;
    };
    // Every byte of the two times is different, so swapped fields or a wrong byte order would
    // show.
    const std::string strHex = le(CLIENT_VERSION, 4) + le(priv.size(), 1) +
                               EncodeHex(std::vector<unsigned char>(priv.begin(), priv.end())) +
                               le(0x0102030405060708ULL, 8) + le(0x1112131415161718ULL, 8) +
                               le(3, 1) + EncodeHex(std::vector<unsigned char>{'o', 'l', 'd'});
    const std::vector<unsigned char> vchValue = DecodeHex(strHex);

    CDataStream ss(vchValue, DB_STREAM_TYPE, DB_STREAM_VERSION);
    CLegacyWalletKey wkey;
    ss >> wkey;
    // Nothing left over means the fields account for the whole record.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(wkey.vchPrivKey, priv);
    EXPECT_EQ(wkey.nTimeCreated, 0x0102030405060708LL);
    EXPECT_EQ(wkey.nTimeExpires, 0x1112131415161718LL);
    EXPECT_EQ(wkey.strComment, "old");
    CDataStream ssOut(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ssOut << wkey;
    EXPECT_EQ(EncodeHex(std::vector<unsigned char>(ssOut.begin(), ssOut.end())), strHex);

    // Stored as raw bytes, the record reads back through the handle the loader uses.
    CWalletDB db("wallet.dat", "cr+");
    CDataStream ssKey(DB_STREAM_TYPE, DB_STREAM_VERSION);
    ssKey << Key("wkey", key.GetPubKey());
    // The raw write bypasses the record's own serializer and returns 0 on success. The key is
    // serialized as the typed read does it, or the lookup below would miss.
    ASSERT_EQ(
        db.WriteRawBytes(std::vector<unsigned char>(ssKey.begin(), ssKey.end()), vchValue, true),
        0);
    CLegacyWalletKey stored;
    ASSERT_TRUE(db.Read(Key("wkey", key.GetPubKey()), stored));
    EXPECT_EQ(stored.nTimeCreated, wkey.nTimeCreated);
    EXPECT_EQ(stored.nTimeExpires, wkey.nTimeExpires);
}
