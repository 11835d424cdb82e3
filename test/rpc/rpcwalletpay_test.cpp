// Paying from the wallet through the commands, the stealth address commands, the spent-flag
// check and the generation switch, over a wallet with two confirmed payments.
#include "walletrpc_fixture.h"

#include "mining/miner.h"
#include "rpc/rpchelpers.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Drives the paying, stealth and upkeep commands through the RPC command table and checks both
// their replies and what the wallet recorded. SetUp gives each test a fresh wallet whose labels
// "a" and "b" received 7 and 3 coins in one transaction, with three empty blocks on top. Tests
// then use Call where a command must succeed and Failure where its error code and message matter.
// WalletTx turns a returned txid into the wallet's own record, so that notes, accounts and outputs
// can be checked beyond the reply.
class WalletPayTest : public WalletRpcTest
{
public:
    void SetUp() override
    {
        // Must come first: it opens the wallet and registers the commands that LabelledAddress
        // calls.
        WalletRpcTest::SetUp();
        std::tie(strA, scriptA) = LabelledAddress("a");
        std::tie(strB, scriptB) = LabelledAddress("b");
        Mine({Payment({{scriptA, 7 * COIN}, {scriptB, 3 * COIN}}, 1)}, 1700000000);
        // The payment's own block plus these three give it four confirmations, which the depth
        // checks in the sendfrom test count on.
        for (int i = 0; i < 3; i++)
            Mine({}, 1700000100 + i);
        // Built straight from a key rather than through getnewaddress, to serve as a recipient
        // outside the wallet.
        strForeign = CBase58Address(NewKey().GetPubKey().GetKeyId()).ToString();
    }

    // A txid the wallet does not hold makes at() throw, which fails the test. The lock ends on
    // return, so the reference is good only while the entry stays in mapWallet.
    const CWalletTx& WalletTx(const CJsonValue& txid)
    {
        uint256 hash;
        hash.SetHexString(txid.get_str());
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(hash);
    }

    std::string strA, strB, strForeign;
    CScript scriptA, scriptB;
};

}  // namespace

TEST_F(WalletPayTest, SendsPayAndRecordTheirNotes)
{
    const CJsonValue txid = Call("sendtoaddress", {strForeign, 1.0, "for rent", "landlord"});
    const CWalletTx& wtx = WalletTx(txid);
    EXPECT_EQ(wtx.mapValue.at("comment"), "for rent");
    EXPECT_EQ(wtx.mapValue.at("to"), "landlord");
    EXPECT_EQ(chain.vRelayed.back().GetHexString(), txid.get_str());
    const CJsonValue tx = Call("gettransaction", {txid});
    // The amount is exactly minus one coin because the fee is reported apart from it, as a
    // negative number of its own.
    EXPECT_EQ(FindJsonMember(tx, "amount"), AmountToRpcValue(-COIN));
    EXPECT_LT(FindJsonMember(tx, "fee").get_real(), 0.0);

    // Null and empty notes store nothing.
    const CJsonValue txid2 = Call("sendtoaddress", {strForeign, 0.5, CJsonValue(), ""});
    EXPECT_EQ(WalletTx(txid2).mapValue.count("comment"), 0u);
    EXPECT_EQ(WalletTx(txid2).mapValue.count("to"), 0u);

    // The wallet received 10 coins in all, so 1000 fails with -4. The lines below separate a bad
    // address (-5), a zero amount (-3) and one argument too many (-1).
    EXPECT_EQ(Failure("sendtoaddress", {strForeign, 1000.0}),
              std::make_pair(int64_t(-4), std::string("Insufficient funds")));
    EXPECT_EQ(Failure("sendtoaddress", {"nonsense", 1.0}).first, -5);
    EXPECT_EQ(Failure("sendtoaddress", {strForeign, 0}).first, -3);
    EXPECT_EQ(Failure("sendtoaddress", {strForeign, 1.0, "a", "b", "c"}).first, -1);

    // sendmany: one transaction, every recipient checked before anything is sent.
    const CJsonValue many = Call(
        "sendmany", {"a", JsonObj({{strForeign.c_str(), 0.25}, {strB.c_str(), 0.5}}), 1, "two"});
    const CWalletTx& wtxMany = WalletTx(many);
    EXPECT_EQ(wtxMany.mapValue.at("comment"), "two");
    // Outputs are matched by value and script at any position, so neither their order nor a change
    // output matters.
    bool fForeign = false, fB = false;
    for (const CTxOut& txout : wtxMany.vout) {
        fForeign |= txout.nValue == COIN / 4 &&
                    txout.scriptPubKey ==
                        BuildScriptForDestination(CBase58Address(strForeign).GetDestination());
        fB |= txout.nValue == COIN / 2 && txout.scriptPubKey == scriptB;
    }
    EXPECT_TRUE(fForeign && fB);
    // Counted before the failing calls and compared after them: a refused sendmany must leave no
    // transaction behind.
    const size_t nWallet = WITH_LOCK(wallet->cs_wallet, wallet->mapWallet.size());
    struct Case
    {
        JsonArray params;
        int64_t code;
        std::string message;
    };
    // Several cases are wrong in more than one way, which fixes the order of the checks. The
    // default account has no funds, yet a bad address, a duplicate or an amount out of range is
    // reported instead of -6. JsonObj appends members without merging them, so the same address
    // really does reach the command twice.
    const std::vector<Case> cases = {
        {{"", JsonObj({{strForeign.c_str(), 0.1}, {"nonsense", 0.1}})},
         -5,
         "Invalid Pelmora address: nonsense"},
        {{"", JsonObj({{strForeign.c_str(), 0.1}, {strForeign.c_str(), 0.1}})},
         -8,
         "Invalid parameter, duplicated address: " + strForeign},
        {{"", JsonObj({{strForeign.c_str(), 84000000.0}, {strB.c_str(), 84000000.0}})},
         -3,
         "Invalid amount"},
        {{"", JsonObj({{strForeign.c_str(), 0}})}, -3, "Invalid amount"},
        {{"*", JsonObj({})}, -11, "Invalid account name"},
        {{"", "x"}, -1, "value is type str, expected obj"},
        {{"a", JsonObj({{strForeign.c_str(), 500.0}})}, -6, "Account has insufficient funds"},
        // The default account paid the sends above and received nothing.
        {{"", JsonObj({{strForeign.c_str(), 0.1}})}, -6, "Account has insufficient funds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Failure("sendmany", c.params), std::make_pair(c.code, c.message))
            << WriteJson(CJsonValue(c.params));
    EXPECT_EQ(WITH_LOCK(wallet->cs_wallet, wallet->mapWallet.size()), nWallet);
}

TEST_F(WalletPayTest, SendFromChecksTheAccount)
{
    SetOptions({"-keypool=5", "-enableaccounts=1", "-staking=0"});
    // The wallet holds 10 coins but "b" received only 3, so 3.5 is refused on the account's
    // balance, not the wallet's.
    EXPECT_EQ(Failure("sendfrom", {"b", strForeign, 3.5}),
              std::make_pair(int64_t(-6), std::string("Account has insufficient funds")));
    // The seventh argument is the narration; 25 characters is one over the limit.
    EXPECT_EQ(Failure("sendfrom", {"a", strForeign, 1.0, 1, "", "", std::string(25, 'n')}),
              std::make_pair(int64_t(-1), std::string("Narration must be 24 characters or less.")));
    EXPECT_EQ(Failure("sendfrom", {"*", strForeign, 1.0}).first, -11);
    EXPECT_EQ(Failure("sendfrom", {"a", "nonsense", 1.0}).first, -5);
    // The account's balance at the depth asked for: the payment has four confirmations.
    EXPECT_EQ(Failure("sendfrom", {"a", strForeign, 1.0, 5}).first, -6);
    // Depth 4 is the deepest that still counts the 7 coins; depth 5 above saw none of them.
    const CJsonValue txid = Call("sendfrom", {"a", strForeign, 2.0, 4, "c"});
    EXPECT_EQ(WalletTx(txid).strFromAccount, "a");
    // 7 less the 2 sent is 5, and the fee takes it below that. Depth 0 counts the new, unconfirmed
    // payment.
    EXPECT_EQ(Call("getbalance", {"a", 0}).get_real() < 5.0, true);
    // Only the named account is charged, so "b" keeps its 3 coins.
    EXPECT_EQ(FindJsonMember(Call("listaccounts", {0}), "b"), AmountToRpcValue(3 * COIN));
}

TEST_F(WalletPayTest, LockedWalletsDoNotPay)
{
    // Encrypting leaves the wallet locked, with no separate lock call needed.
    ASSERT_TRUE(wallet->EncryptWithPassphrase("pay pass"));
    EXPECT_EQ(Failure("sendtoaddress", {strForeign, 1.0}).first, -13);
    EXPECT_EQ(Failure("sendfrom", {"", strForeign, 1.0}).first, -13);
    // The recipients are checked first: a duplicate is reported even while locked.
    EXPECT_EQ(
        Failure("sendmany", {"", JsonObj({{strForeign.c_str(), 0.1}, {strForeign.c_str(), 0.1}})})
            .first,
        -8);
    // The default account is empty here, so -13 rather than -6 shows that the lock is checked
    // before the balance.
    EXPECT_EQ(Failure("sendmany", {"", JsonObj({{strForeign.c_str(), 0.1}})}).first, -13);
    // The third argument asks for an unlock for staking only. Payments stay refused with the same
    // code and a different message, until the next unlock leaves the flag out.
    ASSERT_TRUE(Call("walletpassphrase", {"pay pass", 60, true}).is_null());
    EXPECT_EQ(
        Failure("sendtoaddress", {strForeign, 1.0}),
        std::make_pair(int64_t(-13), std::string("Error: Wallet is unlocked for staking only.")));
    ASSERT_TRUE(Call("walletpassphrase", {"pay pass", 60}).is_null());
    EXPECT_EQ(Call("sendtoaddress", {strForeign, 1.0}).get_str().size(), 64u);
}

TEST_F(WalletPayTest, GroupingsCheckAndRepair)
{
    (void)Call("sendtoaddress", {strForeign, 8.0});
    // The arguments are accepted and do not make the call fail.
    const CJsonValue groupings = Call("listaddressgroupings", {"ignored", 5});
    ASSERT_FALSE(groupings.get_array().empty());
    bool fLinked = false;
    for (const CJsonValue& group : groupings.get_array()) {
        std::set<std::string> setAddr;
        for (const CJsonValue& entry : group.get_array()) {
            // An entry starts with the address and has a third element only when there is a label,
            // so index 2 is read just for strA, which has one.
            ASSERT_GE(entry.get_array().size(), 2u);
            ASSERT_LE(entry.get_array().size(), 3u);
            setAddr.insert(entry.get_array()[0].get_str());
            if (entry.get_array()[0].get_str() == strA) {
                EXPECT_EQ(entry.get_array()[2], CJsonValue("a"));
            }
        }
        // Seven and three were spent together for eight.
        fLinked |= setAddr.count(strA) && setAddr.count(strB);
    }
    EXPECT_TRUE(fLinked);
    EXPECT_EQ(Call("checkwallet"), JsonObj({{"wallet check passed", true}}));
    // On a wallet with nothing to mend, the repair gives the same reply as the check.
    EXPECT_EQ(Call("repairwallet"), JsonObj({{"wallet check passed", true}}));
    EXPECT_EQ(Failure("checkwallet", {1}).first, -1);
}

TEST_F(WalletPayTest, GenerationSwitchIsStoredOnly)
{
    EXPECT_EQ(Call("getgenerate"), CJsonValue(false));
    // Asking for generation with a limit of 0 stores -gen as "0", so getgenerate still answers
    // false and no miner thread runs.
    EXPECT_TRUE(Call("setgenerate", {true, 0}).is_null());
    EXPECT_EQ(GetOptionString("-gen", ""), "0");
    EXPECT_EQ(GetOptionString("-genproclimit", ""), "0");
    EXPECT_EQ(Call("getgenerate"), CJsonValue(false));
    EXPECT_EQ(RunningMinerThreads(), 0u);
    EXPECT_TRUE(Call("setgenerate", {false}).is_null());
    EXPECT_EQ(GetOptionString("-gen", ""), "0");
    // An extra argument brings back the help text; rfind at position 0 tests that the message
    // starts with the command's name.
    EXPECT_EQ(Failure("getgenerate", {1}).second.rfind("getgenerate\n", 0), 0u);
    EXPECT_EQ(Failure("setgenerate", {"yes"}).second, "value is type str, expected bool");
    EXPECT_EQ(Failure("setgenerate", {true, "2"}).second, "value is type str, expected int");
}

TEST_F(WalletPayTest, StealthAddressesAreMadeListedAndImported)
{
    const std::string strFirst = Call("getnewstealthaddress", {"first"}).get_str();
    const std::string strSecond = Call("getnewstealthaddress").get_str();
    EXPECT_NE(strFirst, strSecond);
    const CJsonValue plain = Call("liststealthaddresses");
    std::set<std::string> setListed;
    // Each member has the same name, so the reply has to be walked rather than looked up by name.
    for (const JsonMember& m : plain.get_obj()) {
        EXPECT_EQ(m.first, "Stealth Address");
        setListed.insert(m.second.get_str());
    }
    // An address without a label still gets the " - " separator, with nothing after it.
    EXPECT_EQ(setListed, (std::set<std::string>{strFirst + " - first", strSecond + " - "}));

    // The fixed seed gives the same secrets in every run.
    std::mt19937 rng(3);
    auto secret = [&rng] {
        std::vector<unsigned char> v(32);
        for (unsigned char& c : v)
            c = static_cast<unsigned char>(rng());
        // A first byte of 0x21 keeps the secret above zero and below the secp256k1 group order,
        // which starts with 0xff, so it is a valid private key.
        v[0] = 0x21;
        return EncodeHex(v);
    };
    const std::string strScan = secret(), strSpend = secret(), strOtherSpend = secret();
    const CJsonValue imported = Call("importstealthaddress", {strScan, strSpend, "mine"});
    const std::string strReply = FindJsonMember(imported, "result").get_str();
    ASSERT_EQ(strReply.rfind("Success, imported ", 0), 0u) << strReply;
    // 18 is the length of "Success, imported ", which leaves just the address.
    const std::string strImported = strReply.substr(18);
    EXPECT_EQ(Call("importstealthaddress", {strScan, strSpend}),
              JsonObj({{"result", "Import failed - stealth address exists."}}));
    // The same scan secret with another spend secret must not replace the owned record.
    EXPECT_EQ(Call("importstealthaddress", {strScan, strOtherSpend}),
              JsonObj({{"result", "Import failed - stealth address exists."}}));

    // With "yes" each member's value becomes an object holding the secrets, instead of one string.
    const CJsonValue secrets = Call("liststealthaddresses", {"yes"});
    bool fFound = false;
    for (const JsonMember& m : secrets.get_obj()) {
        std::vector<std::string> vKeys;
        for (const JsonMember& f : m.second.get_obj())
            vKeys.push_back(f.first);
        // The names are padded with spaces to 13 characters, and both padding and order are
        // compared.
        EXPECT_EQ(vKeys, (std::vector<std::string>{"Label        ", "Address      ",
                                                   "Scan Secret  ", "Spend Secret "}));
        if (FindJsonMember(m.second, "Address      ") == CJsonValue(strImported)) {
            fFound = true;
            EXPECT_EQ(FindJsonMember(m.second, "Scan Secret  "), CJsonValue(strScan));
            EXPECT_EQ(FindJsonMember(m.second, "Spend Secret "), CJsonValue(strSpend));
            EXPECT_EQ(FindJsonMember(m.second, "Label        "), CJsonValue("mine"));
        }
    }
    EXPECT_TRUE(fFound);

    struct Bad
    {
        JsonArray params;
        std::string message;
    };
    // Dropping two hex digits leaves 31 bytes and adding "00" makes 33. None of the characters in
    // "0OIl" belongs to the base58 alphabet, and the string is not hex either. Sixty-four zeros
    // pass the length check, but zero is no valid secret and has no public key.
    for (const Bad& b : {Bad{{strScan.substr(2), strSpend}, "Scan secret is not 32 bytes."},
                         Bad{{strScan, strSpend + "00"}, "Spend secret is not 32 bytes."},
                         Bad{{"0OIl", strSpend}, "Could not decode scan secret as hex or base58."},
                         Bad{{strScan, "0OIl"}, "Could not decode spend secret as hex or base58."},
                         Bad{{std::string(64, '0'), strSpend}, "Could not get scan public key."},
                         Bad{{strScan}, "importstealthaddress <scan_secret>"}}) {
        const auto failure = Failure("importstealthaddress", b.params);
        EXPECT_EQ(failure.first, -1);
        // Only the start is compared, because the usage text for a missing argument goes on after
        // it.
        EXPECT_EQ(failure.second.substr(0, b.message.size()), b.message);
    }

    // After a restart the owned record is still the first import's.
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    // The services hold a plain pointer to the wallet, so the reopened one must be installed
    // before the next call.
    Install();
    const CJsonValue again = Call("liststealthaddresses", {"1"});
    bool fKept = false;
    for (const JsonMember& m : again.get_obj())
        fKept |= FindJsonMember(m.second, "Spend Secret ") == CJsonValue(strSpend);
    EXPECT_TRUE(fKept);

    EXPECT_EQ(Call("scanforalltxns"), JsonObj({{"result", "Scan complete."}}));
    EXPECT_EQ(Call("scanforstealthtxns", {100}),
              JsonObj({{"result", "Scan complete."}, {"found", "0 new stealth transactions."}}));

    ASSERT_TRUE(wallet->EncryptWithPassphrase("sx pass"));
    EXPECT_EQ(Failure("getnewstealthaddress").second, "Failed: Wallet must be unlocked.");
    EXPECT_EQ(Failure("liststealthaddresses", {"true"}).second, "Failed: Wallet must be unlocked.");
    // Two made and one imported: the refused imports added nothing. Without secrets the list works
    // while the wallet is locked.
    EXPECT_EQ(Call("liststealthaddresses", {"no"}).get_obj().size(), 3u);
    EXPECT_EQ(Failure("importstealthaddress", {secret(), secret()}).second,
              "Could not save to wallet.");
}

TEST_F(WalletPayTest, StealthPaymentsCheckBeforeTheyPay)
{
    const std::string strStealth = Call("getnewstealthaddress", {"to me"}).get_str();
    // The narration is checked before the address is read.
    EXPECT_EQ(Failure("sendtostealthaddress", {"nonsense", 1.0, "", "", std::string(25, 'n')}),
              std::make_pair(int64_t(-1), std::string("Narration must be 24 characters or less.")));
    // A bad address comes back as an ordinary result, not as an error, hence Call rather than
    // Failure.
    EXPECT_EQ(Call("sendtostealthaddress", {"nonsense", 1.0}),
              JsonObj({{"result", "Invalid Pelmora stealth address."}}));
    EXPECT_EQ(Failure("sendtostealthaddress", {strStealth, 0}).first, -3);
    EXPECT_EQ(Failure("sendtostealthaddress", {strStealth, 1000.0}).first, -4);

    // Twenty-four characters is the longest narration accepted. The null and empty notes before it
    // store nothing.
    const CJsonValue txid =
        Call("sendtostealthaddress", {strStealth, 1.5, CJsonValue(), "", std::string(24, 'n')});
    const CWalletTx& wtx = WalletTx(txid);
    EXPECT_EQ(wtx.mapValue.count("comment"), 0u);
    EXPECT_EQ(wtx.mapValue.count("to"), 0u);
    EXPECT_EQ(chain.vRelayed.back().GetHexString(), txid.get_str());
    // sendtoaddress hands a stealth address on.
    const CJsonValue txid2 = Call("sendtoaddress", {strStealth, 0.5, "via sendtoaddress"});
    EXPECT_EQ(WalletTx(txid2).mapValue.at("comment"), "via sendtoaddress");

    ASSERT_TRUE(wallet->EncryptWithPassphrase("sx pay"));
    EXPECT_EQ(Failure("sendtostealthaddress", {strStealth, 1.0}).first, -13);
    ASSERT_TRUE(Call("walletpassphrase", {"sx pay", 60, true}).is_null());
    // A staking-only unlock does not allow this payment either, but the code is -4 where
    // sendtoaddress gives -13.
    EXPECT_EQ(Failure("sendtostealthaddress", {strStealth, 1.0}).first, -4);
}
