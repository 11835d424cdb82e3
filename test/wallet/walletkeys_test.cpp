/*
 * Tests a wallet object together with its file: keys, watched and redeem scripts, versions, key
 * dates, labels, account moves and spendable outputs. The usual path is to open the wallet, change
 * it through its own methods, close it, count the records by type and open it again. What is
 * checked after a second Open therefore rests on the file and not on memory. RecordTypes is called
 * only after Close. Two of the tests also feed the wallet payments from blocks added to the
 * fixture's chain.
 */
#include "chain/base58check.h"
#include "testonly/testresets.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

namespace {

using WalletKeysTest = WalletObjectTest;

}  // namespace

// A fresh wallet object, before any file is read.
TEST_F(WalletKeysTest, FreshWalletDefaults)
{
    CWallet fresh;
    EXPECT_EQ(fresh.GetVersion(), FEATURE_BASE);
    EXPECT_FALSE(fresh.vchDefaultKey.IsValid());
    std::set<CKeyID> ids;
    fresh.ListKeyIds(ids);
    EXPECT_TRUE(ids.empty());
    // The members below are read directly rather than through a method, so the lock is held from
    // here to the end of the test.
    LOCK(fresh.cs_wallet);
    EXPECT_TRUE(fresh.mapWallet.empty());
    EXPECT_EQ(fresh.nTimeFirstKey, 0);
    EXPECT_FALSE(fresh.fFileBacked);
}

// Watch-only scripts: adding sets the first-key time to 1 for good; a key whose own script is
// watched removes the watch and its record, and the last removal is signalled.
TEST_F(WalletKeysTest, WatchOnlyScriptsAndKeys)
{
    OverrideClockTime(1700000000);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    std::vector<bool> signals;
    wallet->NotifyWatchonlyChanged.connect([&](bool f) { signals.push_back(f); });
    const CSecretKey key = NewKey();
    // The script pays the key's own id, so the wallet can first watch it without the key and later
    // recognise it as its own when AddKey brings the key in.
    const CScript script = BuildScriptForDestination(CTxDestination(key.GetPubKey().GetKeyId()));
    ASSERT_TRUE(wallet->AddWatchScript(script));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->nTimeFirstKey, 1);
    }
    EXPECT_EQ(GetScriptOwnership(*wallet, script), OwnershipWatchOnly);
    Close();
    EXPECT_EQ(RecordTypes()["watchs"], 1);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    // The handler is connected again because the earlier connection belonged to the wallet before
    // Close. Both handlers append to the same vector.
    wallet->NotifyWatchonlyChanged.connect([&](bool f) { signals.push_back(f); });
    EXPECT_TRUE(wallet->HasWatchScript(script));
    ASSERT_TRUE(wallet->AddKey(key));
    EXPECT_FALSE(wallet->HasWatchScript(script));
    EXPECT_EQ(GetScriptOwnership(*wallet, script), OwnershipSpendable);
    // Exactly one signal is expected over both openings: false, from AddKey removing the last
    // watched script. The earlier AddWatchScript, made with a handler attached, is expected to add
    // none.
    EXPECT_EQ(signals, std::vector<bool>{false});
    {
        LOCK(wallet->cs_wallet);
        // The key was added with the clock at 1700000000, yet the first-key time stays at 1 and is
        // not moved forward to the newer key.
        EXPECT_EQ(wallet->nTimeFirstKey, 1);
    }
    Close();
    const auto types = RecordTypes();
    EXPECT_EQ(types.count("watchs"), 0u);
    // This test adds one key itself; the other six were written by the wallet on its own account.
    EXPECT_EQ(types.at("key"), 7);
}

// The file's version: raised by compressed keys and encryption, bounded by the maximum.
TEST_F(WalletKeysTest, FileVersions)
{
    struct Case
    {
        const char* name;
        int nMax;
        int nRaise;
        bool fExplicit;
        int nExpectVersion;
        int nExpectMax;
        bool fRecordWritten;
    };
    // The first two cases ask for the same version and differ only in fExplicit. The explicit
    // request goes past the maximum and ends at FEATURE_COMPRPUBKEY with a minversion record,
    // while the implicit one stops at the version asked for and leaves the file without that
    // record.
    const std::vector<Case> cases = {
        {"explicit beyond the maximum jumps to 60000", FEATURE_BASE, FEATURE_WALLETCRYPT, true,
         FEATURE_COMPRPUBKEY, FEATURE_COMPRPUBKEY, true},
        {"implicit raises both to 40000 and writes nothing", FEATURE_BASE, FEATURE_WALLETCRYPT,
         false, FEATURE_WALLETCRYPT, FEATURE_WALLETCRYPT, false},
        {"below the version changes nothing", FEATURE_BASE, 100, false, FEATURE_BASE, FEATURE_BASE,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new file, or the version raised by the case before would carry over.
        boost::filesystem::remove(FilePath("wallet.dat"));
        // Opened this way, the wallet has both its version and its maximum at FEATURE_BASE, which
        // the last case confirms by changing nothing.
        ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
        {
            CWalletDB walletdb("wallet.dat", "r+");
            // The call is expected to return true even for 100, which is below the current version
            // and has no effect.
            EXPECT_TRUE(wallet->RaiseMinVersion(c.nRaise, &walletdb, c.fExplicit));
        }
        {
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->nWalletVersion, c.nExpectVersion);
            EXPECT_EQ(wallet->nWalletMaxVersion, c.nExpectMax);
        }
        // The maximum may not fall below the version already reached: after the first case, at
        // 60000, a maximum of 59999 is refused.
        EXPECT_FALSE(wallet->RaiseMaxVersion(c.nExpectVersion - 1));
        Close();
        EXPECT_EQ(RecordTypes().count("minversion"), c.fRecordWritten ? 1u : 0u);
    }
    // With a maximum below 60000 new keys are uncompressed and the version stays.
    boost::filesystem::remove(FilePath("wallet.dat"));
    ASSERT_EQ(Open(nullptr, false), WALLET_LOAD_OK);
    EXPECT_FALSE(wallet->GenerateNewKey().IsCompressed());
    EXPECT_EQ(wallet->GetVersion(), FEATURE_BASE);
    // Raising the maximum is what permits compressed keys. The next generated key is then
    // compressed, and the wallet's version has moved up to match.
    ASSERT_TRUE(wallet->RaiseMaxVersion(FEATURE_COMPRPUBKEY));
    EXPECT_TRUE(wallet->GenerateNewKey().IsCompressed());
    EXPECT_EQ(wallet->GetVersion(), FEATURE_COMPRPUBKEY);
}

// Redeem scripts: stored with their record; one over 520 bytes in the file is skipped on load
// with its warning, and the load goes on.
TEST_F(WalletKeysTest, RedeemScripts)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const CScript small = CScript() << OP_1 << OP_2;
    ASSERT_TRUE(wallet->AddCScript(small));
    CScript big;
    // Each OP_1 adds one byte, so the loop ends at 521 bytes, the smallest size over the limit.
    while (big.size() <= 520)
        big << OP_1;
    EXPECT_FALSE(wallet->AddCScript(big));
    {
        CWalletDB walletdb("wallet.dat", "r+");
        // AddCScript has just refused this script, so it is written straight to the database to
        // give the load an oversized record to skip.
        ASSERT_TRUE(walletdb.StoreRedeemScript(CScriptID(big), big));
    }
    Close();
    // Both records are in the file, so the script missing after the next Open was dropped by the
    // load and not by the write.
    EXPECT_EQ(RecordTypes()["cscript"], 2);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet->HasRedeemScript(CScriptID(small)));
    EXPECT_FALSE(wallet->HasRedeemScript(CScriptID(big)));
    EXPECT_NE(LogText().find("LoadCScript: Warning: This wallet contains a redeemScript of size " +
                             std::to_string(big.size()) +
                             " which exceeds maximum size 520 thus can never be redeemed. Do "
                             "not use address " +
                             CBase58Address(CTxDestination(CScriptID(big))).ToString() + "."),
              std::string::npos);
}

// Key creation times: keys without metadata are dated from the first block that pays them, or
// from the reference block 144 below the tip, less two hours.
TEST_F(WalletKeysTest, KeyCreationTimesFromTheChain)
{
    // Taken before Open, which makes the default key, so it is a lower bound for that key's
    // creation time.
    const int64_t nOpened = GetUnixTime();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const CSecretKey paidEarly = NewKey();
    const CSecretKey neverPaid = NewKey();
    ASSERT_TRUE(wallet->AddKey(paidEarly));
    ASSERT_TRUE(wallet->AddKey(neverPaid));
    const CScript script =
        BuildScriptForDestination(CTxDestination(paidEarly.GetPubKey().GetKeyId()));
    chain.AddBlock({}, 1600000000);
    const CBlock& block = chain.AddBlock({Payment({{script, 1000}}, 1)}, 1600000600);
    // More than 144 blocks are needed for the reference block to lie among these and not before
    // the payment.
    for (int i = 0; i < 200; i++)
        chain.AddBlock({}, 1600001000 + i);
    // The wallet has to know the payment before the dates are collected; otherwise paidEarly would
    // be dated like a key that was never paid.
    wallet->SyncTransaction(block.vtx[0], &block, true);
    std::map<CKeyID, int64_t> births;
    wallet->CollectKeyCreationTimes(births);
    EXPECT_EQ(births.at(paidEarly.GetPubKey().GetKeyId()), 1600000600 - 7200);
    // The tip is the block with i = 199, so 144 below it is i = 55 with time 1600001055. Less 7200
    // seconds, neverPaid is dated 1599993855, and paidEarly 1599993400 from its own block.
    const int64_t nReference = chain.EntryAtHeight(chain.BestHeight() - 144)->nTime;
    EXPECT_EQ(births.at(neverPaid.GetPubKey().GetKeyId()), nReference - 7200);
    // The default key carries its own metadata: dated when the wallet made it, which the
    // clock may have passed by a second since.
    const int64_t nDefaultBirth = births.at(wallet->vchDefaultKey.GetKeyId());
    EXPECT_GE(nDefaultBirth, nOpened);
    EXPECT_LE(nDefaultBirth, GetUnixTime());
}

// The address book: new, updated and deleted entries are signalled with their ownership, and the
// default key is adopted only once its record is written.
TEST_F(WalletKeysTest, AddressBookAndDefaultKey)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    typedef std::tuple<std::string, bool, ChangeType> Event;
    std::vector<Event> events;
    // Label, ownership and kind of change are kept in order of arrival, so the comparison below
    // checks the sequence as well as the content.
    wallet->NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string& label, bool fMine, ChangeType ct) {
            events.emplace_back(label, fMine, ct);
        });
    const CTxDestination own(wallet->GenerateNewKey().GetKeyId());
    const CScript watchedScript = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watchedScript));
    CTxDestination watched;
    // The address book is keyed by destination, so the watched script has to be turned into one
    // before it can be labelled.
    ASSERT_TRUE(ExtractScriptDestination(watchedScript, watched));
    const CTxDestination stranger(NewKey().GetPubKey().GetKeyId());

    EXPECT_TRUE(wallet->SetAddressLabel(own, "mine"));
    // Setting the same label again still counts as a change and is signalled as CT_UPDATED.
    EXPECT_TRUE(wallet->SetAddressLabel(own, "mine"));
    EXPECT_TRUE(wallet->SetAddressLabel(watched, "watched"));
    EXPECT_TRUE(wallet->SetAddressLabel(stranger, "friend"));
    EXPECT_TRUE(wallet->RemoveAddressLabel(stranger));
    // Removing an entry that is already gone also succeeds and signals a second CT_DELETED, with
    // an empty label.
    EXPECT_TRUE(wallet->RemoveAddressLabel(stranger));
    EXPECT_EQ(events, (std::vector<Event>{{"mine", true, CT_NEW},
                                          {"mine", true, CT_UPDATED},
                                          {"watched", true, CT_NEW},
                                          {"friend", false, CT_NEW},
                                          {"", false, CT_DELETED},
                                          {"", false, CT_DELETED}}));

    const CPubKey oldDefault = wallet->vchDefaultKey;
    const CPubKey newDefault = wallet->GenerateNewKey();
    // While this is set, database writes fail with EIO. ChangeDefaultKey must then return false
    // and leave the key in memory as it was, so that memory and file still agree.
    SetDatabaseWriteFaultForTests([] { return EIO; });
    EXPECT_FALSE(wallet->ChangeDefaultKey(newDefault));
    SetDatabaseWriteFaultForTests(nullptr);
    EXPECT_EQ(wallet->vchDefaultKey, oldDefault);
    EXPECT_TRUE(wallet->ChangeDefaultKey(newDefault));
    Close();
    // The calls above leave two labels, own and watched, since the stranger's was removed. The
    // third name record is one the wallet wrote by itself.
    EXPECT_EQ(RecordTypes()["name"], 3);
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_EQ(wallet->vchDefaultKey, newDefault);
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->mapAddressBook.at(own), "mine");
    EXPECT_EQ(wallet->mapAddressBook.count(stranger), 0u);
}

// An account move is entered beside the transactions at its own order position.
TEST_F(WalletKeysTest, AccountMovesJoinTheOrderedIndex)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    CAccountMove move;
    move.strAccount = "a";
    move.strOtherAccount = "b";
    move.nCreditDebit = 500;
    move.nTime = 1700000000;
    {
        LOCK(wallet->cs_wallet);
        // The position is drawn under the lock and stored in the move before it is recorded,
        // because the index is looked up by that same number below.
        move.nOrderPos = wallet->NextOrderPosition();
    }
    {
        CWalletDB walletdb("wallet.dat", "r+");
        ASSERT_TRUE(wallet->RecordAccountMove(move, walletdb));
    }
    LOCK(wallet->cs_wallet);
    ASSERT_EQ(wallet->mapOrderedTx.count(move.nOrderPos), 1u);
    // The reference points into the index, so cs_wallet stays held until the last check. An entry
    // is a pair with a transaction side and an account-move side; here only the second is set, and
    // the amount 500 shows that it is this move.
    const auto& pair = wallet->mapOrderedTx.find(move.nOrderPos)->second;
    EXPECT_EQ(pair.first, nullptr);
    ASSERT_NE(pair.second, nullptr);
    EXPECT_EQ(pair.second->nCreditDebit, 500);
}

// Locked outputs stay out of the lists until unlocked; filters and the priority order.
TEST_F(WalletKeysTest, SpendableOutputsFiltersAndLocks)
{
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    const CScript mine = NewScript();
    const CScript watchedScript = ForeignScript();
    ASSERT_TRUE(wallet->AddWatchScript(watchedScript));
    // The filters below tell the outputs apart by amount and owner, and the expected lists name
    // them by position: 1 is the denominated amount, 2 the collateral and 4 the watch-only output.
    const CTransaction tx = Payment({{mine, 3000000},
                                     {mine, 10000100},
                                     {mine, MASTERNODE_COLLATERAL},
                                     {mine, 250000000},
                                     {watchedScript, 99999999}},
                                    1);
    const CBlock& block = chain.AddBlock({tx}, 1700000000);
    wallet->SyncTransaction(tx, &block, true);

    // Reduces a listing to its output indexes, so the expected lists also fix the order in which
    // the outputs are returned.
    auto listed = [&](OutputFilter filter) {
        std::vector<CSpendableOutput> v;
        wallet->ListSpendableOutputs(v, false, nullptr, filter);
        std::vector<int> indexes;
        for (const CSpendableOutput& out : v)
            indexes.push_back(out.i);
        return indexes;
    };
    struct Case
    {
        const char* name;
        bool fMasternode;
        OutputFilter filter;
        std::vector<int> expected;
    };
    // In masternode mode OUTPUTS_NOT_NODE_COLLATERAL drops only output 2, while OUTPUTS_PLAIN
    // drops 0, 1 and 2. Outside that mode the collateral amount stays listed.
    const std::vector<Case> cases = {
        {"all", false, OUTPUTS_ALL, {0, 1, 2, 3, 4}},
        {"denominated", false, OUTPUTS_DENOMINATED, {1}},
        {"not collateral, plain node", false, OUTPUTS_NOT_NODE_COLLATERAL, {0, 1, 2, 3, 4}},
        {"not collateral, masternode", true, OUTPUTS_NOT_NODE_COLLATERAL, {0, 1, 3, 4}},
        {"plain, masternode", true, OUTPUTS_PLAIN, {3, 4}},
        {"all, masternode", true, OUTPUTS_ALL, {0, 1, 2, 3, 4}},
        {"unknown filter acts as all", false, static_cast<OutputFilter>(9), {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fMasternodeMode = c.fMasternode;
        EXPECT_EQ(listed(c.filter), c.expected);
    }
    // Set back before the remaining listings, which expect all five outputs.
    fMasternodeMode = false;

    std::vector<CSpendableOutput> v;
    wallet->ListSpendableOutputs(v, false);
    ASSERT_EQ(v.size(), 5u);
    // The denominated output gets 10000. Output 3 holds 250000000 and gets -2, which fits 2.5 cut
    // to 2 and negated, and 99999999 gets 50000.
    EXPECT_EQ(v[1].Priority(), 10000);
    EXPECT_EQ(v[3].Priority(), -2);
    EXPECT_EQ(v[4].Priority(), 50000);
    EXPECT_TRUE(v[0].fSpendable);
    // A watch-only output is listed with the others but marked as not spendable, so a caller has
    // to look at fSpendable before using an entry.
    EXPECT_FALSE(v[4].fSpendable);
    // The vector still holds five entries from the call before, so the empty result also shows
    // that a listing replaces the old content.
    wallet->ListSpendableOutputs(v, false, nullptr, OUTPUTS_ALL, true);
    EXPECT_TRUE(v.empty());

    // A lock names one output by transaction hash and index; the other four outputs of the same
    // transaction remain listed.
    wallet->LockOutput(COutPoint(tx.GetHash(), 3));
    EXPECT_TRUE(wallet->IsOutputLocked(tx.GetHash(), 3));
    EXPECT_EQ(listed(OUTPUTS_ALL), (std::vector<int>{0, 1, 2, 4}));
    std::vector<COutPoint> vLocked;
    wallet->LockedOutputs(vLocked);
    EXPECT_EQ(vLocked, (std::vector<COutPoint>{COutPoint(tx.GetHash(), 3)}));
    wallet->UnlockOutput(COutPoint(tx.GetHash(), 3));
    EXPECT_EQ(listed(OUTPUTS_ALL), (std::vector<int>{0, 1, 2, 3, 4}));

    CCoinSelection selection;
    // With a selection passed in, the listing is narrowed to the chosen outputs, here only the one
    // at index 2.
    selection.setSelected.insert(COutPoint(tx.GetHash(), 2));
    wallet->ListSpendableOutputs(v, false, &selection);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].i, 2);
}
