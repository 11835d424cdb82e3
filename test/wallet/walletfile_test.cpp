/*
 * Writes one wallet file with records of many types, then checks the same bytes from several
 * sides. The records go in through CWalletDB and are detached from the database log. Berkeley DB's
 * verify and dump tools then read the file, the Python reader lists the order of the types, and
 * LoadWalletFile reads everything back. The small helpers turn keys and hashes into hex as they
 * lie in the file, so the expected layout is spelled out by hand. Writing and detaching must come
 * before any outside tool runs.
 */
#include "chain/blocktree.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "wallet/walletcontents.h"
#include "wallet/walletdb.h"
#include "wallet/walletload.h"
#include "walletfile_fixture.h"
#include "wallettx_util.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using WalletFileFormatTest = WalletFileTest;

// Gives the bytes alone with no length in front, so a caller adds a prefix such as 02 or 21 where
// the layout has one.
template <typename T>
std::string RawHex(const T& bytes)
{
    return EncodeHex(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// The raw bytes of a hash: its text shows them in reverse.
std::string HashBytesHex(const uint256& hash)
{
    const std::string text = hash.ToString();
    std::string out;
    // Takes the digits in pairs from the end, so a text ending in 00aa comes out starting with
    // aa00. The index is unsigned, and the bound i >= 2 keeps i - 2 from wrapping around.
    for (size_t i = text.size(); i >= 2; i -= 2)
        out += text.substr(i - 2, 2);
    return out;
}

// The prefix 21 is the compact-size length 33, so this fits compressed keys only; an uncompressed
// key has 65 bytes and would need 41. NewKey makes compressed keys by default.
std::string PubKeyHex(const CPubKey& pubkey)
{
    return "21" + RawHex(pubkey);
}

}  // namespace

// One record of every kind, written by the wallet-file code: the outside verifier finds the file
// clean, the outside dump shows each key in the layout of the file format (type string first),
// values where they are fixed, and the independent reader walks the types in key order.
TEST_F(WalletFileFormatTest, OneRecordOfEveryKindVerifiesAndDumpsAsLaidOut)
{
    const CSecretKey key = NewKey();
    const CSecretKey keyLegacy = NewKey();
    const CSecretKey keyCrypted = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CWalletTx wtx = MakeWalletTx(9, 2);
    const CScript redeem = CScript() << OP_2 << OP_DUP;
    const CScript watched = CScript() << OP_DUP << OP_1;
    CStealthAddress sx;
    // Each stealth public key is 33 bytes long, hence the 21 in the expected sxAddr key. The
    // differing second byte makes a shifted or reversed scan key show up in the dump.
    sx.scan_pubkey.assign(33, 2);
    sx.scan_pubkey[1] = 0x44;
    sx.spend_pubkey.assign(33, 3);
    sx.label = "sx";
    const CKeyID sxKeyId = keyCrypted.GetPubKey().GetKeyId();
    CAccountMove move;
    move.strAccount = "acct";
    move.nCreditDebit = 3;
    CAccountRecord account;
    account.vchPubKey = pub;
    CLegacyWalletKey wkey;
    wkey.vchPrivKey = keyLegacy.GetPrivKey();
    CBlockLocator locator(std::vector<uint256>{uint256(std::string("aa"))});
    {
        // The 17 writes below give 18 records, because StorePlainKey accounts for both key and
        // keymeta. The nineteenth expected record is version, which no call here stores by name.
        CWalletDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.StoreLabel("1abc", "label"));
        ASSERT_TRUE(db.StoreTransaction(wtx.GetHash(), wtx));
        ASSERT_TRUE(db.StoreAccountMove(7, move));
        ASSERT_TRUE(db.StoreAccount("acct", account));
        ASSERT_TRUE(db.StorePlainKey(pub, key.GetPrivKey(), CKeyCreationInfo(1234)));
        // This record and ckey go through the generic Write, with the key built by hand as a pair.
        // A pair serializes as its two halves in turn: the type string, then the public key with
        // its length.
        ASSERT_TRUE(db.Write(std::make_pair(std::string("wkey"), keyLegacy.GetPubKey()), wkey));
        ASSERT_TRUE(db.StoreMasterKey(1, CMasterKey()));
        ASSERT_TRUE(db.Write(std::make_pair(std::string("ckey"), keyCrypted.GetPubKey()),
                             std::vector<unsigned char>{9, 9}));
        ASSERT_TRUE(db.StoreRedeemScript(CScriptID(redeem), redeem));
        ASSERT_TRUE(db.StoreWatchScript(watched));
        ASSERT_TRUE(db.StoreStealthAddress(sx));
        ASSERT_TRUE(db.StoreStealthKeyInfo(sxKeyId, CStealthKeyInfo(pub, pub)));
        ASSERT_TRUE(db.StorePoolEntry(1, CKeyPoolEntry(77, pub)));
        ASSERT_TRUE(db.StoreBestBlockLocator(locator));
        ASSERT_TRUE(db.StoreDefaultKey(pub));
        ASSERT_TRUE(db.StoreOrderPosNext(17));
        ASSERT_TRUE(db.StoreMinVersion(60000));
    }
    // The block above has already destroyed the CWalletDB, so its writes are finished. Without
    // this step the tools below could meet a file that still depends on the environment's log.
    DetachFiles();

    std::string out;
    EXPECT_TRUE(VerifiesClean(FilePath("wallet.dat"), out)) << out;
    // FileMode returns 0 when stat fails, so a missing file fails here as well.
    EXPECT_EQ(FileMode(FilePath("wallet.dat")), 0600u);

    // Eight zero bytes in hex. They follow the amount 3 in the expected acentry value, for a field
    // this move leaves unset.
    const std::string t = "0000000000000000";
    // Fixed-width parts carry no length: the move number 7 is eight little-endian bytes, the
    // master key number 1 is four, and script and key ids are raw. Parts of variable size do, so
    // the two-byte watched script is preceded by 02.
    const std::map<std::string, std::string> expectedKeys = {
        {"name", SerializedStringHex("name") + SerializedStringHex("1abc")},
        {"tx", SerializedStringHex("tx") + HashBytesHex(wtx.GetHash())},
        {"acentry",
         SerializedStringHex("acentry") + SerializedStringHex("acct") + "0700000000000000"},
        {"acc", SerializedStringHex("acc") + SerializedStringHex("acct")},
        {"key", SerializedStringHex("key") + PubKeyHex(pub)},
        {"wkey", SerializedStringHex("wkey") + PubKeyHex(keyLegacy.GetPubKey())},
        {"mkey", SerializedStringHex("mkey") + "01000000"},
        {"ckey", SerializedStringHex("ckey") + PubKeyHex(keyCrypted.GetPubKey())},
        {"keymeta", SerializedStringHex("keymeta") + PubKeyHex(pub)},
        {"cscript", SerializedStringHex("cscript") + RawHex(CScriptID(redeem))},
        {"watchs", SerializedStringHex("watchs") + "02" + RawHex(watched)},
        {"sxAddr", SerializedStringHex("sxAddr") + "21" + RawHex(sx.scan_pubkey)},
        {"sxKeyMeta", SerializedStringHex("sxKeyMeta") + RawHex(sxKeyId)},
        {"pool", SerializedStringHex("pool") + "0100000000000000"},
        {"bestblock", SerializedStringHex("bestblock")},
        {"defaultkey", SerializedStringHex("defaultkey")},
        {"orderposnext", SerializedStringHex("orderposnext")},
        {"minversion", SerializedStringHex("minversion")},
        {"version", SerializedStringHex("version")},
    };
    // Values whose bytes the layout fixes outright.
    const std::map<std::string, std::string> expectedValues = {
        {"version", "84ad1e00"},
        {"minversion", "60ea0000"},
        {"orderposnext", "1100000000000000"},
        {"watchs", "31"},
        {"keymeta",
         "01000000"
         "d204000000000000"},
        {"pool",
         "84ad1e00"
         "4d00000000000000" +
             PubKeyHex(pub)},
        {"acc", "84ad1e00" + PubKeyHex(pub)},
        {"defaultkey", PubKeyHex(pub)},
        {"ckey", "020909"},
        {"mkey",
         "00"
         "00"
         "00000000"
         "a8610000"
         "00"},
        {"sxKeyMeta", PubKeyHex(pub) + PubKeyHex(pub)},
        {"bestblock",
         "84ad1e00"
         "01" +
             HashBytesHex(uint256(std::string("aa")))},
        {"name", SerializedStringHex("label")},
        {"cscript", "02" + RawHex(redeem)},
        {"acentry",
         "84ad1e00"
         "0300000000000000" +
             t +
             "00"
             "00"},
    };

    const auto records = DumpRecords(FilePath("wallet.dat"));
    // The expected keys are all distinct, so an equal count together with every key being found
    // below leaves no room for an unexpected record.
    ASSERT_EQ(records.size(), expectedKeys.size());
    std::map<std::string, std::string> dumpedValues;
    for (const auto& [name, keyHex] : expectedKeys) {
        bool fFound = false;
        for (const auto& record : records) {
            if (record.first == keyHex) {
                fFound = true;
                dumpedValues[name] = record.second;
            }
        }
        EXPECT_TRUE(fFound) << name << " " << keyHex;
    }
    // Integers are little-endian: 17 is 11 and seven zero bytes, 60000 is hex ea60 and so
    // 60ea0000, and 1234 is hex 04d2 and so starts d204. The types tx, wkey and sxAddr have only
    // their keys checked, and key gets its own check below. Subscripting yields an empty string
    // for a record that was not found, which then fails as a mismatch.
    for (const auto& [name, valueHex] : expectedValues)
        EXPECT_EQ(dumpedValues[name], valueHex) << name;

    // The key check value follows the private key.
    const std::string privHex = RawHex(key.GetPrivKey());
    EXPECT_EQ(
        dumpedValues["key"].substr(0, 2 + privHex.size()),
        EncodeHex(std::vector<unsigned char>{static_cast<unsigned char>(privHex.size() / 2)}) +
            privHex);
    // Two digits of length, the private key, then 64 digits for a 32-byte check value, whose
    // content is not compared.
    EXPECT_EQ(dumpedValues["key"].size(), 2 + privHex.size() + 64);

    // The order in which a loader meets the types: byte order of the serialized type strings.
    bool ok = false;
    const std::string types =
        testtools::RunCommand(ReferenceReader() + " types " + Quote(FilePath("wallet.dat")), ok);
    ASSERT_TRUE(ok) << types;
    // Each type string starts with its length byte, so shorter names come first and only equal
    // lengths sort by letters: tx (02) precedes acc (03), and bestblock precedes sxKeyMeta, both
    // 09.
    EXPECT_EQ(types,
              "tx\nacc\nkey\nckey\nmkey\nname\npool\nwkey\nsxAddr\nwatchs\nacentry\ncscript\n"
              "keymeta\nversion\nbestblock\nsxKeyMeta\ndefaultkey\nminversion\norderposnext\n");

    // And the wallet-file code reads it all back.
    CWalletFileContents wallet;
    // Starts as true so that the false expected below has to come from the load itself.
    bool fFirstRun = true;
    EXPECT_EQ(LoadWalletFile(wallet, "wallet.dat", fFirstRun), WALLET_LOAD_OK);
    EXPECT_FALSE(fFirstRun);
    EXPECT_EQ(wallet.nWalletVersion, 60000);
    EXPECT_EQ(wallet.mapWallet.size(), 1u);
    // The two plain keys come from the key record and the older wkey record; the ckey record is
    // counted apart.
    EXPECT_EQ(wallet.mapKeys.size(), 2u);
    EXPECT_EQ(wallet.mapCryptedKeys.size(), 1u);
    CWalletDB db("wallet.dat", "r");
    CBlockLocator loaded;
    EXPECT_TRUE(db.LoadBestBlockLocator(loaded));
    EXPECT_EQ(loaded.vHashes, locator.vHashes);
}
