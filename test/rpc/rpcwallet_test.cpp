// The wallet commands through the command table over a real wallet file: rows and flags, the
// errors of wrong parameters, accounts and receiving addresses, the unlock rules, balances and
// the history listings, multisignature addresses and signed messages.
#include "walletrpc_fixture.h"

#include "knownrows.h"

#include "rpc/rpchelpers.h"
#include "support/command.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/shutdown.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

// Spells out an array as one parameter. In {1, Arr({strPub})} the command receives two parameters,
// the number 1 and an array of one string, with no doubt whether the inner braces mean a string or
// a list.
CJsonValue Arr(std::initializer_list<CJsonValue> items)
{
    return JsonArray(items);
}

}  // namespace

// Runs without the wallet fixture, since looking up rows needs no wallet, and so registers the
// commands itself. Each name is looked up twice, in the table of known rows and in the live
// command table, and the three flags must agree. A command whose locking or wallet flag changes
// has to change in both places.
TEST(WalletRpcTable, RowsCarryTheirFlags)
{
    RegisterWalletRpcCommands();
    // The wallet's own commands, each with its known row's flags.
    for (const char* pszName : {"getnewaddress",
                                "getnewpubkey",
                                "getaccountaddress",
                                "setaccount",
                                "getaccount",
                                "getaddressesbyaccount",
                                "getreceivedbyaddress",
                                "getreceivedbyaccount",
                                "listreceivedbyaddress",
                                "listreceivedbyaccount",
                                "backupwallet",
                                "keypoolrefill",
                                "walletpassphrase",
                                "walletpassphrasechange",
                                "walletlock",
                                "encryptwallet",
                                "getbalance",
                                "move",
                                "addmultisigaddress",
                                "addredeemscript",
                                "gettransaction",
                                "listtransactions",
                                "signmessage",
                                "listaccounts",
                                "listsinceblock",
                                "dumpprivkey",
                                "dumpwallet",
                                "importprivkey",
                                "importwallet",
                                "importaddress",
                                "settxfee",
                                "reservebalance",
                                "createmultisig",
                                "resendtx",
                                "makekeypair",
                                "sendtoaddress",
                                "sendfrom",
                                "sendmany",
                                "listaddressgroupings",
                                "setgenerate",
                                "getgenerate",
                                "checkwallet",
                                "repairwallet",
                                "getnewstealthaddress",
                                "liststealthaddresses",
                                "scanforalltxns",
                                "scanforstealthtxns",
                                "importstealthaddress",
                                "sendtostealthaddress"}) {
        // The three flag checks below don't name the command, so the trace adds it to whatever
        // they report.
        SCOPED_TRACE(pszName);
        const KnownRow* pRow = FindKnownRow(pszName);
        // Both lookups give a pointer that is read further down, so a missing row has to end the
        // test here instead of being read through null.
        ASSERT_NE(pRow, nullptr);
        const CRpcCommandEntry* pEntry = rpcCommandTable.Find(pszName);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->fAllowedInSafeMode, pRow->fSafeMode);
        EXPECT_EQ(pEntry->fRunsWithoutLocks, pRow->fWithoutLocks);
        EXPECT_EQ(pEntry->fNeedsWallet, pRow->fNeedsWallet);
    }
}

// Calls commands through Execute, not through their actors, because the wallet check belongs to
// the table. The parameter list is empty even for walletpassphrase, which needs parameters: the
// expected answer is still the disabled one, so the wallet is tested for before the parameters are
// counted.
TEST(WalletRpcTable, WalletCommandsAreDisabledWithoutAWallet)
{
    RegisterWalletRpcCommands();
    CWalletTestServices services;
    // The table now works with a pointer to a local object, so it has to be taken out again before
    // this function returns.
    g_rpcNodeServices.Install(&services);
    for (const char* name : {"getbalance", "walletpassphrase", "dumpwallet", "reservebalance"}) {
        try {
            (void)rpcCommandTable.Execute(name, {});
            // Reached when the command returned normally, which would otherwise pass unnoticed
            // because the checks sit in the catch block. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << name;
        } catch (const CRpcErrorObject& e) {
            EXPECT_EQ(e.Code(), -32601) << name;
            EXPECT_EQ(e.Message(), "Method not found (disabled)") << name;
        }
    }
    // Neither needs a wallet: hex keys and a fresh pair.
    const CJsonValue pair = rpcCommandTable.Execute("makekeypair", {});
    const std::string strPub = FindJsonMember(pair, "PublicKey").get_str();
    // 130 hex digits are 65 bytes, the size of an uncompressed key: one prefix byte and two
    // coordinates of 32 bytes.
    EXPECT_EQ(strPub.size(), 130u);
    // The script of a 1-of-1 address, byte by byte: 51 is the one signature required, 41 pushes
    // the next 65 bytes (hex 41 is 65), then comes the key, 51 for the one key listed and ae for
    // the multisignature check. A compressed key would change the push byte to 21.
    EXPECT_EQ(FindJsonMember(rpcCommandTable.Execute("createmultisig", {1, Arr({strPub})}),
                             "redeemScript")
                  .get_str(),
              "51" + std::string("41") + strPub + "51ae");
    // Uninstalled while services still exists, so the global holder doesn't keep the address of a
    // dead local for the tests that follow.
    g_rpcNodeServices.Install(nullptr);
}

// Runs a table of bad calls against one unencrypted wallet and compares error code and message.
// The rows share that wallet, so each must leave it as it was: a row that succeeded in encrypting
// it, for example, would upset the later ones. The checks after the loop confirm that the wallet
// still answers.
TEST_F(WalletRpcTest, WrongParametersGiveTheirErrors)
{
    // This key is never given to the wallet. It only serves to build a script address, which is a
    // valid address but the hash of a script, so commands that need a key must refuse it.
    const CPubKey pubkeyOther = NewKey().GetPubKey();
    const std::string strScriptAddress =
        FindJsonMember(
            Call("createmultisig", {1, Arr({EncodeHex(pubkeyOther.begin(), pubkeyOther.end())})}),
            "address")
            .get_str();
    // A well-formed key address whose private key the wallet lacks. It separates "not an address"
    // from "not our address": the same command gives -5 for nonsense and its own error for this
    // one.
    const std::string strForeign = CBase58Address(NewKey().GetPubKey().GetKeyId()).ToString();
    const std::string strOwn = Call("getnewaddress").get_str();
    // 32 zero bytes and the group order itself: Base58Check-valid texts of no valid key.
    const std::vector<unsigned char> vchPrefix = GetCurrentParams().Base58Prefix(SECRET_KEY);
    // Builds a private key text by hand: the network's secret key prefix, 32 key bytes, a final 1
    // that marks a compressed public key, and the checksum. Prefix, length and checksum are all
    // right, so a refusal can come only from the value of the key.
    auto secretText = [&](const std::string& strHex) {
        std::vector<unsigned char> vch = vchPrefix;
        const std::vector<unsigned char> vchKey = DecodeHex(strHex);
        vch.insert(vch.end(), vchKey.begin(), vchKey.end());
        vch.push_back(1);
        return EncodeBase58WithChecksum(vch);
    };
    // Valid private keys run from 1 to the group order minus 1. Zero and the order are the nearest
    // values outside that range, one at each end.
    const std::string strZeroKey = secretText(std::string(64, '0'));
    const std::string strOrderKey =
        secretText("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    // 66 digits are 33 bytes, while a key starting with 04 takes 65, so this is no usable key. The
    // rows for 0 and for 2 required signatures still expect the complaint about the count, which
    // shows that the counts are checked before the keys are decoded.
    const std::string strUncompressed04 = "04" + std::string(64, '1');

    // One bad call and the answer expected for it. The message may be cut short, so that a row can
    // give the first line of a help text and leave the rest free to change.
    struct Case
    {
        const char* method;
        JsonArray params;
        int64_t code;
        std::string message;  // prefix
    };
    // Code -1 covers both a wrong number of parameters, answered with the help text, and a wrong
    // type. Limits are tried just past the edge: 1000001 against a limit of 1000000, then the
    // largest 32-bit int. The accounting rows rely on accounting being off. The backup and dump
    // rows aimed at wallet.dat and at the database log must be refused, because writing there
    // would overwrite the files of the open wallet.
    const std::vector<Case> cases = {
        {"getnewaddress", {"a", "b"}, -1, "getnewaddress ( \"account\" )\n"},
        {"getnewaddress", {"*"}, -11, "Invalid account name"},
        {"getnewaddress", {7}, -1, "value is type int, expected str"},
        {"getaccountaddress", {}, -1, "getaccountaddress \"account\"\n"},
        {"getaccountaddress", {"*"}, -11, "Invalid account name"},
        {"setaccount", {"nonsense", "x"}, -5, "Invalid Pelmora address"},
        {"setaccount", {strForeign, "x"}, -1, "setaccount can only be used with own address"},
        {"setaccount", {strOwn, "*"}, -11, "Invalid account name"},
        {"getaccount", {"nonsense"}, -5, "Invalid Pelmora address"},
        {"getaddressesbyaccount", {"*"}, -11, "Invalid account name"},
        {"keypoolrefill", {-1}, -8, "Invalid parameter, expected valid size"},
        {"keypoolrefill", {"5"}, -1, "value is type str, expected int"},
        {"keypoolrefill", {1000001}, -8, "Invalid parameter, size above the limit of 1000000"},
        {"keypoolrefill", {2147483647}, -8, "Invalid parameter, size above the limit of 1000000"},
        {"addredeemscript", {"zz"}, -8, "redeemScript must be hexadecimal string (not 'zz')"},
        {"addredeemscript", {"51", "*"}, -11, "Invalid account name"},
        {"createmultisig",
         {0, Arr({strUncompressed04})},
         -1,
         "a multisignature address must require at least one key to redeem"},
        {"createmultisig",
         {2, Arr({strUncompressed04})},
         -1,
         "not enough keys supplied (got 1 keys, but need at least 2 to redeem)"},
        {"createmultisig",
         {1, Arr({strScriptAddress})},
         -1,
         strScriptAddress + " does not refer to a key"},
        {"createmultisig", {1, Arr({"02" + std::string(64, '1')})}, -1, " Invalid public key: "},
        {"createmultisig",
         {1, Arr({"04" + std::string(64, '1')})},
         -1,
         " Invalid public key: 04" + std::string(64, '1')},
        {"createmultisig", {1, Arr({"not a key"})}, -1, " Invalid public key: not a key"},
        {"createmultisig", {1, Arr({strForeign})}, -1, "no full public key for address "},
        {"createmultisig", {1, "x"}, -1, "value is type str, expected array"},
        {"makekeypair", {5}, -1, "value is type int, expected str"},
        {"settxfee", {0}, -3, "Invalid amount"},
        {"settxfee", {}, -1, "settxfee amount\n"},
        {"reservebalance", {true}, -1, "must provide amount to reserve balance.\n"},
        {"reservebalance", {false, 1}, -1, "cannot specify amount to turn off reserve.\n"},
        {"reservebalance", {true, -1}, -3, "Invalid amount"},
        {"getbalance",
         {"", 1, false, 4},
         -1,
         "getbalance ( \"account\" minconf includeWatchonly )"},
        {"getbalance", {"", 1}, -1, "Accounting API is deprecated"},
        {"getreceivedbyaddress", {"nonsense"}, -5, "Invalid Pelmora address"},
        {"getreceivedbyaccount", {"a"}, -1, "Accounting API is deprecated"},
        {"listreceivedbyaccount", {}, -1, "Accounting API is deprecated"},
        {"listaccounts", {}, -1, "Accounting API is deprecated"},
        {"move", {"a", "b", 1}, -1, "Accounting API is deprecated"},
        {"listtransactions", {"*", -1}, -8, "Negative count"},
        {"listtransactions", {"*", 1, -1}, -8, "Negative from"},
        {"listtransactions", {"*", 1, 0, true, 5}, -1, "listtransactions ( \"account\" count"},
        {"listsinceblock", {"00", 0}, -8, "Invalid parameter"},
        {"listsinceblock", {"00", "1"}, -1, "value is type str, expected int"},
        {"listsinceblock", {"00", 1, 1}, -1, "value is type int, expected bool"},
        {"gettransaction",
         {std::string(64, 'a')},
         -5,
         "No information available about transaction"},
        {"gettransaction", {}, -1, "gettransaction \"txid\" ( includeWatchonly )\n"},
        {"gettransaction", {std::string(64, 'a'), "true"}, -1, "value is type str, expected bool"},
        {"walletpassphrase",
         {"pass", 10},
         -15,
         "Error: running with an unencrypted wallet, but walletpassphrase was called."},
        {"walletlock",
         {},
         -15,
         "Error: running with an unencrypted wallet, but walletlock was called."},
        {"walletpassphrasechange",
         {"a", "b"},
         -15,
         "Error: running with an unencrypted wallet, but walletpassphrasechange was called."},
        {"encryptwallet", {""}, -1, "encryptwallet <passphrase>\nEncrypts the wallet with"},
        {"encryptwallet", {}, -1, "encryptwallet \"passphrase\"\n"},
        {"signmessage", {"nonsense", "m"}, -3, "Invalid address"},
        {"signmessage", {strScriptAddress, "m"}, -3, "Address does not refer to key"},
        {"signmessage", {strForeign, "m"}, -4, "Private key not available"},
        {"dumpprivkey", {"nonsense"}, -5, "Invalid Pelmora address"},
        {"dumpprivkey", {strScriptAddress}, -3, "Address does not refer to a key"},
        {"dumpprivkey",
         {strForeign},
         -4,
         "Private key for address " + strForeign + " is not known"},
        {"importprivkey", {"nonsense"}, -5, "Invalid private key"},
        {"importprivkey", {strZeroKey}, -5, "Invalid private key"},
        {"importprivkey", {strOrderKey, "l", false}, -5, "Invalid private key"},
        {"importprivkey", {5}, -1, "value is type int, expected str"},
        {"importaddress", {"not hex, not an address"}, -5, "Invalid Pelmora address or script"},
        {"importaddress",
         {strOwn},
         -4,
         "The wallet already contains the private key for this address or script"},
        {"dumpwallet", {}, -1, "dumpwallet <filename>\n"},
        {"dumpwallet",
         {(dataDir / "no-such-dir" / "dump").string()},
         -8,
         "Cannot open wallet dump file"},
        {"importwallet", {(dataDir / "missing.txt").string()}, -8, "Cannot open wallet dump file"},
        {"backupwallet", {dataDir.string()}, -4, "Error: Wallet backup failed!"},
        {"backupwallet", {(dataDir / "wallet.dat").string()}, -4, "Error: Wallet backup failed!"},
        {"dumpwallet", {(dataDir / "wallet.dat").string()}, -8, "Cannot open wallet dump file"},
        {"dumpwallet",
         {(dataDir / "database" / "log.0000000001").string()},
         -8,
         "Cannot open wallet dump file"},
    };
    for (const Case& c : cases) {
        const auto failure = Failure(c.method, c.params);
        EXPECT_EQ(failure.first, c.code) << c.method << " " << WriteJson(CJsonValue(c.params));
        // Cuts the real message to the length of the expected one. If the real message is shorter,
        // substr returns all of it and the comparison fails, as it should.
        EXPECT_EQ(failure.second.substr(0, c.message.size()), c.message)
            << c.method << " " << WriteJson(CJsonValue(c.params));
    }
    // Calls the actor directly with the help flag set. The value true in place of a help text is
    // how a command says that it doesn't apply to the wallet's present state, here an unencrypted
    // one.
    for (const char* name : {"walletpassphrase", "walletlock", "walletpassphrasechange"})
        EXPECT_EQ(rpcCommandTable.Find(name)->actor({}, true), CJsonValue(true)) << name;
    // The node and the wallet go on after every one of them.
    EXPECT_EQ(Call("getbalance"), AmountToRpcValue(0));
    // strOwn went through several refused calls above, among them setaccount and importaddress.
    // Its key must still be there to dump.
    EXPECT_EQ(Call("dumpprivkey", {strOwn}).get_str().empty(), false);
}

// listsinceblock tests no parameter count: whatever follows its three parameters is ignored,
// of any kind, and only those three are held to their types.
TEST_F(WalletRpcTest, ListSinceBlockIgnoresParametersPastTheThird)
{
    // A valid call with exactly three parameters gives the reference answer for the longer call.
    const JsonArray three{"00", 2, false};
    const CJsonValue expected = Call("listsinceblock", three);
    JsonArray more = three;
    // One value of each further kind: string, number, object, array and null. They are added to
    // the same list, so the call carries eight parameters.
    for (const CJsonValue& extra : {CJsonValue("x"), CJsonValue(7), CJsonValue::EmptyObject(),
                                    CJsonValue::EmptyArray(), CJsonValue()})
        more.push_back(extra);
    // Compares the written text, so the order of the members counts as well as their values.
    EXPECT_EQ(WriteJson(Call("listsinceblock", more)), WriteJson(expected));
    // The counterpart: a wrong type in second place is still reported when a fourth parameter
    // follows.
    EXPECT_EQ(Failure("listsinceblock", {"00", "x", false, "y"}),
              std::make_pair(int64_t{-1}, std::string("value is type str, expected int")));
}

TEST_F(WalletRpcTest, AccountingNeedsBothOptions)
{
    // Accounts are enabled but nothing is said about staking. The message expected next shows that
    // staking counts as on unless it is turned off.
    SetOptions({"-keypool=5", "-enableaccounts=1"});
    EXPECT_EQ(Failure("listaccounts").second,
              "If you want to use accounting API, staking must be disabled, add to your config "
              "file staking=0\n");
    SetOptions({"-keypool=5", "-enableaccounts=1", "-staking=0"});
    EXPECT_EQ(Call("listaccounts").type(), obj_type);
    EXPECT_EQ(Call("getbalance", {"", 1}), AmountToRpcValue(0));
    // With accounting allowed, the calls get as far as their own checks: -11 for "*" as an account
    // name, also as the target of a move, and -3 for an amount of zero.
    EXPECT_EQ(Failure("getreceivedbyaccount", {"*"}).first, -11);
    EXPECT_EQ(Failure("move", {"a", "*", 1}).first, -11);
    EXPECT_EQ(Failure("move", {"a", "b", 0}).first, -3);
    EXPECT_EQ(Failure("move", {"a", "b", 1, "1"}).second, "value is type str, expected int");
}

// Follows one account through payment and relabelling. The steps build on each other: the second
// address exists because the first was paid, and the third because the second was moved to another
// account.
TEST_F(WalletRpcTest, AccountAddressesFollowTheirPayments)
{
    const std::string strFirst = Call("getaccountaddress", {"savings"}).get_str();
    // Asking again without a payment in between must return the same address, not take another
    // key.
    EXPECT_EQ(Call("getaccountaddress", {"savings"}).get_str(), strFirst);
    EXPECT_EQ(Call("getaccount", {strFirst}).get_str(), "savings");
    // Any valid address is answered; unknown ones have no account.
    EXPECT_EQ(
        Call("getaccount", {CBase58Address(NewKey().GetPubKey().GetKeyId()).ToString()}).get_str(),
        "");

    // Paid once, the account gets a fresh address.
    Mine({Payment({{BuildScriptForDestination(CBase58Address(strFirst).GetDestination()), COIN}},
                  1)});
    const std::string strSecond = Call("getaccountaddress", {"savings"}).get_str();
    EXPECT_NE(strSecond, strFirst);
    const CJsonValue savings = Call("getaddressesbyaccount", {"savings"});
    std::set<std::string> setSavings;
    for (const CJsonValue& v : savings.get_array())
        setSavings.insert(v.get_str());
    // Compared as sets, so the test doesn't depend on the order in which the addresses are listed.
    EXPECT_EQ(setSavings, (std::set<std::string>{strFirst, strSecond}));
    // Account names are case-sensitive: "Savings" is another account, and one without addresses
    // gives an empty array, not an error.
    EXPECT_TRUE(Call("getaddressesbyaccount", {"Savings"}).get_array().empty());

    // Moving the current receiving address away renews the old account's.
    EXPECT_TRUE(Call("setaccount", {strSecond, "spending"}).is_null());
    EXPECT_EQ(Call("getaccount", {strSecond}).get_str(), "spending");
    const std::string strThird = Call("getaccountaddress", {"savings"}).get_str();
    EXPECT_NE(strThird, strSecond);
    // The new address must not fall back to the first one either, since that was already paid.
    EXPECT_NE(strThird, strFirst);

    // Watch-only addresses may be labelled too; an empty and a blank account are ordinary.
    const std::string strWatched = CBase58Address(NewKey().GetPubKey().GetKeyId()).ToString();
    EXPECT_TRUE(Call("importaddress", {strWatched, "", false}).is_null());
    EXPECT_TRUE(Call("setaccount", {strWatched, " "}).is_null());
    // The single blank comes back unchanged, so account names are not trimmed.
    EXPECT_EQ(Call("getaccount", {strWatched}).get_str(), " ");

    // getnewpubkey: the hex of a pool key, labelled.
    const std::string strPub = Call("getnewpubkey", {"keys"}).get_str();
    // 66 digits are a compressed key of 33 bytes, 130 an uncompressed one of 65. Both forms are
    // accepted here.
    EXPECT_TRUE(strPub.size() == 66 || strPub.size() == 130);
    const CPubKey pubkey(DecodeHex(strPub));
    EXPECT_EQ(Call("getaccount", {CBase58Address(pubkey.GetKeyId()).ToString()}).get_str(), "keys");
}

// While the wallet is locked no new keys can be made, so addresses come from the pool until it is
// empty. The test counts the pool, uses up exactly that many keys and expects the next request to
// fail.
TEST_F(WalletRpcTest, KeyPoolRunsOutOnlyWhileLocked)
{
    ASSERT_TRUE(wallet->EncryptWithPassphrase("pool pass"));
    ASSERT_TRUE(wallet->IsLocked());
    EXPECT_EQ(Failure("keypoolrefill").first, -13);
    size_t nPool = 0;
    {
        // The inner block releases the wallet lock before the commands below run, so they take
        // their own locks from a thread that holds none.
        LOCK(wallet->cs_wallet);
        nPool = wallet->setKeyPool.size();
    }
    // Failure gives code 0 for a call that succeeds. With a pool of 6, six calls pass here and the
    // seventh, below, reports -12.
    for (size_t i = 0; i < nPool; i++)
        EXPECT_EQ(Failure("getnewaddress").first, 0);
    EXPECT_EQ(
        Failure("getnewaddress"),
        std::make_pair(int64_t(-12),
                       std::string("Error: Keypool ran out, please call keypoolrefill first")));
    // An account without an address needs a pool key too, so it meets the same empty pool.
    EXPECT_EQ(Failure("getaccountaddress", {"fresh"}).first, -12);

    ASSERT_TRUE(wallet->Unlock("pool pass"));
    EXPECT_TRUE(Call("keypoolrefill", {3}).is_null());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_GE(wallet->setKeyPool.size(), 3u);
    }
}

// A refill larger than one batch ends at the size a single top-up gives; a stop asked for while a
// batch is written ends the refill once that batch is in the file: the call reports the pool short,
// and the file, read again, holds the keys written.
TEST_F(WalletRpcTest, KeyPoolRefillWritesBatchesAndStopsAtShutdown)
{
    // Takes the lock for one reading and looks at the wallet member anew on each call, so it also
    // serves after the wallet has been closed and opened again.
    const auto poolSize = [this] {
        LOCK(wallet->cs_wallet);
        return wallet->setKeyPool.size();
    };
    EXPECT_TRUE(Call("keypoolrefill", {2500}).is_null());
    // The refill fills the pool to one key more than the number asked for, hence 2501 for 2500.
    EXPECT_EQ(poolSize(), 2501u);

    const size_t nBefore = poolSize();
    {
        // The refill reports its progress through this signal, and the handler turns the first
        // report into a shutdown request. That places the request in the middle of the work
        // without a second thread. The scoped connection drops the handler at the end of the
        // block, so later progress messages don't ask for a stop again.
        boost::signals2::scoped_connection connection =
            uiSignals.NotifyInitMessage.connect([](const std::string&) { RequestShutdown(); });
        EXPECT_EQ(Failure("keypoolrefill", {20000}),
                  std::make_pair(int64_t(-4), std::string("Error refreshing keypool.")));
    }
    // The request is kept outside the fixture and would still stand for the steps below, so it is
    // cleared as soon as the interrupted call has been checked.
    ResetShutdownRequestForTests();
    const size_t nWritten = poolSize();
    // Larger than before but short of 20000: the refill did stop early, and it kept what it had
    // written.
    EXPECT_GT(nWritten, nBefore);
    EXPECT_LT(nWritten, 20000u);

    // Reopening makes the pool come from the file. A count that was right in memory alone would
    // show up as a difference here.
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    Install();
    EXPECT_EQ(poolSize(), nWritten);
    const CBase58Address address(Call("getnewaddress").get_str());
    CKeyID keyID;
    ASSERT_TRUE(address.ExtractKeyID(keyID));
    LOCK(wallet->cs_wallet);
    // The address was drawn from the reloaded pool. A pool entry whose key had not reached the
    // file would give an address the wallet cannot spend from.
    EXPECT_TRUE(wallet->HasKey(keyID));
}

// Walks an encrypted wallet through its states: locked, unlocked and unlocked for staking only.
// The first part is a table of steps, and the rest looks at the deadline, the timer and the
// failures around them. The scheduler of the fixture records the relock instead of waiting for it,
// so no part of the test depends on real time passing.
TEST_F(WalletRpcTest, UnlockRules)
{
    ASSERT_TRUE(wallet->EncryptWithPassphrase("right pass"));
    ASSERT_TRUE(wallet->IsLocked());
    // Taken from the pool, which works although the wallet is locked.
    const std::string strOwn = Call("getnewaddress").get_str();
    const std::string strLocked =
        "Error: Please enter the wallet passphrase with walletpassphrase first.";
    const std::string strStaking = "Error: Wallet is unlocked for staking only.";
    // A valid key, so the import further down can fail only because of the wallet's state.
    const std::string strForeignSecret = CBase58Secret(NewKey()).ToString();

    // Help of the other state's commands lists nothing; encryptwallet is refused.
    EXPECT_EQ(rpcCommandTable.Find("encryptwallet")->actor({}, true), CJsonValue(true));
    EXPECT_EQ(Failure("encryptwallet", {"x"}).first, -15);

    // A call, its expected code, with 0 for success, and whether the wallet is locked afterwards.
    // The lock state is compared after failures too, since a refused call must not change it.
    struct Step
    {
        const char* what;
        const char* method;
        JsonArray params;
        int64_t code;
        bool fLockedAfter;
    };
    // The order matters, as each step starts from the state the one before it left. Unlocking for
    // staking only counts as unlocked, so fLockedAfter is false there, yet signing and importing
    // are still refused with -13. Calling walletpassphrase again with false lifts that limit
    // without a lock in between.
    const std::vector<Step> steps = {
        {"locked: signing refused", "signmessage", {strOwn, "m"}, -13, true},
        {"locked: dump refused", "dumpprivkey", {strOwn}, -13, true},
        {"wrong pass phrase", "walletpassphrase", {"wrong", 60}, -14, true},
        {"count checked", "walletpassphrase", {"right pass"}, -1, true},
        {"bad timeout: checked before the unlock",
         "walletpassphrase",
         {"right pass", "60"},
         -1,
         true},
        {"bad flag: checked before the unlock",
         "walletpassphrase",
         {"right pass", 60, "yes"},
         -1,
         true},
        {"empty pass phrase", "walletpassphrase", {"", 60}, -1, true},
        {"unlock", "walletpassphrase", {"right pass", 60}, 0, false},
        {"signing works", "signmessage", {strOwn, "m"}, 0, false},
        {"wrong pass phrase keeps the unlock", "walletpassphrase", {"wrong", 60}, -14, false},
        {"staking only", "walletpassphrase", {"right pass", 600, true}, 0, false},
        {"staking only: signing refused", "signmessage", {strOwn, "m"}, -13, false},
        {"staking only: import refused",
         "importprivkey",
         {strForeignSecret, "", false},
         -13,
         false},
        {"unlock for all", "walletpassphrase", {"right pass", 60, false}, 0, false},
        {"lock", "walletlock", {}, 0, true},
        {"lock twice", "walletlock", {}, 0, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Failure(step.method, step.params).first, step.code) << step.what;
        EXPECT_EQ(wallet->IsLocked(), step.fLockedAfter) << step.what;
        // Both refusals share code -13, so the text alone tells them apart. The call is simply
        // repeated to get it, as a refused call changes nothing.
        if (std::string(step.what) == "staking only: signing refused") {
            EXPECT_EQ(Failure(step.method, step.params).second, strStaking);
        }
        if (std::string(step.what) == "locked: signing refused") {
            EXPECT_EQ(Failure(step.method, step.params).second, strLocked);
        }
    }
    // The table ended with a lock, and a locked wallet has no deadline: the value is 0.
    EXPECT_EQ(WalletUnlockedUntil(), 0);

    // The deadline and the timer; a later unlock moves both.
    const int64_t nBefore = GetUnixTime();
    EXPECT_TRUE(Call("walletpassphrase", {"right pass", 60}).is_null());
    EXPECT_EQ(scheduler.strName, "lockwallet");
    EXPECT_EQ(scheduler.nSeconds, 60);
    // The clock may move on during the call, so the deadline is held between two readings. If
    // nBefore is 1000 and the unlock happens at 1001, the deadline is 1061: at least 1060, and at
    // most the later reading plus 60.
    EXPECT_GE(WalletUnlockedUntil(), nBefore + 60);
    EXPECT_LE(WalletUnlockedUntil(), GetUnixTime() + 60);
    EXPECT_TRUE(Call("walletpassphrase", {"right pass", 600}).is_null());
    EXPECT_EQ(scheduler.nSeconds, 600);
    EXPECT_GE(WalletUnlockedUntil(), nBefore + 600);
    // Runs the scheduled relock at once instead of after 600 seconds. It must lock the wallet and
    // clear the deadline as well.
    scheduler.Fire();
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(WalletUnlockedUntil(), 0);
    EXPECT_EQ(Failure("signmessage", {strOwn, "m"}).second, strLocked);

    // A timeout that would overflow the deadline is clamped; a negative one ends at once.
    EXPECT_TRUE(
        Call("walletpassphrase", {"right pass", std::numeric_limits<int64_t>::max()}).is_null());
    EXPECT_EQ(scheduler.nSeconds, MAX_UNLOCK_TIMEOUT);
    // The current time plus the largest 64-bit value would overflow. The deadline must still lie
    // in the future after the clamp.
    EXPECT_GT(WalletUnlockedUntil(), GetUnixTime());
    EXPECT_TRUE(Call("walletpassphrase", {"right pass", -5}).is_null());
    EXPECT_EQ(scheduler.nSeconds, 0);

    // Without a running server the unlock is refused and nothing stays open.
    EXPECT_TRUE(Call("walletlock").is_null());
    // The wallet was locked just before, so the check that it is locked afterwards shows that the
    // refused command left nothing open.
    scheduler.fServerRunning = false;
    EXPECT_EQ(Failure("walletpassphrase", {"right pass", 60}).first, -18);
    EXPECT_TRUE(wallet->IsLocked());
    scheduler.fServerRunning = true;

    // The server runs but the relock cannot be scheduled: the command fails and the wallet,
    // unlocked a moment before, is locked again with no deadline left.
    EXPECT_TRUE(Call("walletpassphrase", {"right pass", 60}).is_null());
    scheduler.fRefuseSchedule = true;
    EXPECT_EQ(Failure("walletpassphrase", {"right pass", 60}).first, -18);
    EXPECT_TRUE(wallet->IsLocked());
    // The successful call before this one had set a deadline of its own, which the failed command
    // must clear along with its own.
    EXPECT_EQ(WalletUnlockedUntil(), 0);
    scheduler.fRefuseSchedule = false;

    // Only the part before a NUL counts.
    const std::string strWithNul("right pass\0tail", 15);
    EXPECT_TRUE(Call("walletpassphrase", {strWithNul, 60}).is_null());
    EXPECT_FALSE(wallet->IsLocked());

    // A failed change leaves the wallet locked; a good one keeps an unlocked wallet open.
    EXPECT_EQ(Failure("walletpassphrasechange", {"wrong", "new pass"}).first, -14);
    // The wallet was open from the step before, so the wrong old pass phrase is what closed it.
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(Call("walletpassphrase", {"right pass", 60}).is_null());
    EXPECT_TRUE(Call("walletpassphrasechange", {"right pass", "new pass"}).is_null());
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(Call("walletlock").is_null());
    // After the change the old pass phrase is an ordinary wrong one, with code -14, and the new
    // one opens the wallet.
    EXPECT_EQ(Failure("walletpassphrase", {"right pass", 60}).first, -14);
    EXPECT_TRUE(Call("walletpassphrase", {"new pass", 60}).is_null());
    // An empty pass phrase is refused as a bad parameter, -1, and not tried as a wrong one, which
    // would give -14.
    EXPECT_EQ(Failure("walletpassphrasechange", {"", "x"}).first, -1);
}

TEST_F(WalletRpcTest, EncryptWalletStopsTheNode)
{
    const std::string strReply = Call("encryptwallet", {"a pass"}).get_str();
    EXPECT_EQ(strReply,
              "wallet encrypted; Pelmora server stopping, restart to run with encrypted "
              "wallet. The keypool has been flushed, you need to make a new backup. The "
              "automatic backups were replaced by an encrypted one; copies you made "
              "before still hold the private keys unencrypted.");
    // The shutdown request arrives as a count in the test's services, so the process goes on and
    // the encrypted wallet can be examined.
    EXPECT_EQ(services.nShutdownRequests, 1);
    EXPECT_TRUE(wallet->IsEncrypted());
    EXPECT_EQ(rpcCommandTable.Find("encryptwallet")->actor({}, true), CJsonValue(true));
    // On an unencrypted wallet walletlock gives -15. Success here shows that the command already
    // sees the wallet as encrypted, before any restart.
    EXPECT_EQ(Failure("walletlock").first, 0);
}

// Both settings are cut down to whole cents, not rounded to the nearest: 0.009 becomes 0, although
// 0.01 is closer. A cent is 1000000 units, so 0.0123 is kept as 1000000.
TEST_F(WalletRpcTest, SettingsRoundToTheCent)
{
    struct Case
    {
        double fee;
        CAmount expected;
    };
    for (const Case& c : {Case{0.009, 0}, Case{0.0123, 1000000}, Case{1.0, COIN}}) {
        // The answer is true even for 0.009, which ends up as a fee of 0, while a fee given as 0
        // is refused with -3 elsewhere in these tests. The amount is checked before it is cut.
        EXPECT_EQ(Call("settxfee", {c.fee}), CJsonValue(true));
        EXPECT_EQ(nPayTxFee.load(), c.expected) << c.fee;
    }
    // Half a cent is cut to 0, and a reserve of nothing is reported as off even though true was
    // passed.
    EXPECT_EQ(Call("reservebalance", {true, 0.005}),
              JsonObj({{"reserve", false}, {"amount", AmountToRpcValue(0)}}));
    EXPECT_EQ(Call("reservebalance", {true, 12.3456}),
              JsonObj({{"reserve", true}, {"amount", AmountToRpcValue(1234000000)}}));
    // Without parameters the command reports the setting and leaves it alone, so the 12.34 from
    // the call before comes back.
    EXPECT_EQ(Call("reservebalance"),
              JsonObj({{"reserve", true}, {"amount", AmountToRpcValue(1234000000)}}));
    // Turning the reserve off also resets the amount; the earlier 12.34 is not kept for later.
    EXPECT_EQ(Call("reservebalance", {false}),
              JsonObj({{"reserve", false}, {"amount", AmountToRpcValue(0)}}));
    EXPECT_TRUE(Call("resendtx", {"ignored"}).is_null());
}
