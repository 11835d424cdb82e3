/*
 * Exercises a key store that finds private keys by public key id, redeem scripts by script id, and
 * watched scripts by their exact content. Each test builds its own stores, so no entry passes from
 * one test to the next. The key tests run on a fixture and generate real keys, while the script
 * tests use filler scripts. Lookups report success as a bool and fill an output argument, which
 * the tests preset to see that a miss leaves it alone.
 */
#include "script/keystore.h"

#include "support/key_test_util.h"
#include "testonly/testresets.h"
#include "util/logging.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class KeyStoreTest : public keytest::KeyContextTest
{
protected:
    static CSecretKey NewKey(bool fCompressed = true)
    {
        CSecretKey key;
        key.GenerateNew(fCompressed);
        return key;
    }
};

// Counts the calls that reach the override, as a wallet that records every key would.
class CRecordingKeyStore : public CBasicKeyStore
{
public:
    int nAdded = 0;
    // Forwards to the base class after counting, so the key is still stored and can be looked up
    // afterwards.
    bool AddKeyWithPubKey(const CSecretKey& key, const CPubKey& pubkey) override
    {
        ++nAdded;
        return CBasicKeyStore::AddKeyWithPubKey(key, pubkey);
    }
};

// Scripts made here differ in length alone, so a shorter one is a prefix of a longer one.
CScript ScriptOfSize(size_t n)
{
    CScript script;
    script.assign(n, (unsigned char)OP_NOP);
    return script;
}

}  // namespace

TEST_F(KeyStoreTest, KeysAreFoundByTheirIdAndReplaced)
{
    CBasicKeyStore store;
    const CSecretKey key = NewKey();
    const CKeyID id = key.GetPubKey().GetKeyId();
    EXPECT_FALSE(store.HasKey(id));

    // Both outputs start with a key that is not in the store, so a lookup that wrote to them on a
    // miss would show.
    CSecretKey out = NewKey();
    const CSecretKey before = out;
    CPubKey pubOut = before.GetPubKey();
    EXPECT_FALSE(store.LookupKey(id, out));
    EXPECT_FALSE(store.LookupPubKey(id, pubOut));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), before.begin()));  // untouched on a miss
    EXPECT_EQ(pubOut, before.GetPubKey());

    ASSERT_TRUE(store.AddKey(key));
    EXPECT_TRUE(store.HasKey(id));
    ASSERT_TRUE(store.LookupKey(id, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), key.begin()));
    ASSERT_TRUE(store.LookupPubKey(id, pubOut));
    EXPECT_EQ(pubOut, key.GetPubKey());

    // A second key under the same public key's id replaces the first; the id is listed once.
    const CSecretKey other = NewKey();
    // The private key and the public key do not belong together: the entry is filed under the id
    // of the public key passed in.
    ASSERT_TRUE(store.AddKeyWithPubKey(other, key.GetPubKey()));
    ASSERT_TRUE(store.LookupKey(id, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), other.begin()));

    ASSERT_TRUE(store.AddKey(NewKey(false)));
    // The set starts with an id the store does not hold. Listing must replace the contents: two
    // ids remain, the compressed and the uncompressed key, not three.
    std::set<CKeyID> ids = {CKeyID(uint160(7))};
    store.ListKeyIds(ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(id), 1u);
    EXPECT_EQ(ids.count(CKeyID(uint160(7))), 0u);

    CBasicKeyStore empty;
    empty.ListKeyIds(ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(KeyStoreTest, AddKeyReachesTheOverride)
{
    CRecordingKeyStore store;
    const CSecretKey key = NewKey();
    // AddKey is not overridden, so the count rises only if the base method goes through the
    // virtual AddKeyWithPubKey.
    ASSERT_TRUE(store.AddKey(key));
    EXPECT_EQ(store.nAdded, 1);
    EXPECT_TRUE(store.HasKey(key.GetPubKey().GetKeyId()));
}

TEST(KeyStore, RedeemScriptSizeLimit)
{
    CBasicKeyStore store;
    const CScript largest = ScriptOfSize(520);
    ASSERT_TRUE(store.AddCScript(largest));
    CScript found;
    ASSERT_TRUE(store.LookupRedeemScript(CScriptID(largest), found));
    EXPECT_EQ(found, largest);
    EXPECT_TRUE(store.HasRedeemScript(CScriptID(largest)));

    const CScript tooLarge = ScriptOfSize(521);
    // The console flag is global, so its old value is put back once the message is captured.
    const bool fWasConsole = fLogToConsole;
    // Drop the text held since start-up (the chain parameters' lines): it is not this test's.
    ResetDebugLogForTests();
    fLogToConsole = true;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(store.AddCScript(tooLarge));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR: CBasicKeyStore::AddCScript() : redeemScripts > 520 bytes are invalid\n");
    fLogToConsole = fWasConsole;
    EXPECT_FALSE(store.HasRedeemScript(CScriptID(tooLarge)));
    CScript untouched = largest;
    EXPECT_FALSE(store.LookupRedeemScript(CScriptID(tooLarge), untouched));
    EXPECT_EQ(untouched, largest);
}

TEST(KeyStore, WatchOnlyScripts)
{
    CBasicKeyStore store;
    const CScript shorter = ScriptOfSize(3);
    const CScript longer = ScriptOfSize(4);  // shorter is a prefix of it
    EXPECT_FALSE(store.HasAnyWatchScript());
    EXPECT_TRUE(store.RemoveWatchScript(shorter));  // never added: still true

    ASSERT_TRUE(store.AddWatchScript(shorter));
    EXPECT_TRUE(store.HasAnyWatchScript());
    EXPECT_TRUE(store.HasWatchScript(shorter));
    EXPECT_FALSE(store.HasWatchScript(longer));
    ASSERT_TRUE(store.AddWatchScript(longer));
    ASSERT_TRUE(store.AddWatchScript(longer));  // a second add changes nothing

    EXPECT_TRUE(store.RemoveWatchScript(shorter));
    EXPECT_FALSE(store.HasWatchScript(shorter));
    EXPECT_TRUE(store.HasWatchScript(longer));
    EXPECT_TRUE(store.HasAnyWatchScript());
    // One removal is enough after two adds, because scripts are held as a set and not counted.
    EXPECT_TRUE(store.RemoveWatchScript(longer));
    EXPECT_FALSE(store.HasAnyWatchScript());
}
