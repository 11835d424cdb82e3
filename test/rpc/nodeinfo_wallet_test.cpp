// The node information commands with a main wallet: getinfo's wallet members in their places and
// the address book's label on any address it holds, owned or not.

#include <gtest/gtest.h>

#include "chain/base58check.h"
#include "chain/blockfile.h"
#include "chainrpc_fixture.h"
#include "rpc/jsontext.h"
#include "rpc/rpcwallet.h"
#include "script/standard.h"
#include "support/busylock.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class CMainWalletServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return pwallet ? &pwallet->cs_wallet : nullptr; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}

    CWallet* pwallet = nullptr;
};

std::string AddressOf(const CTxDestination& dest)
{
    return CBase58Address(dest).ToString();
}

class NodeInfoWalletTest : public ChainRpcTest
{
protected:
    // The main wallet is file-backed: its pool keys are written as they are made.
    void SetUp() override
    {
        ChainRpcTest::SetUp();
        ASSERT_TRUE(dbEnvMain.Open(DataDir()));
        pwallet = std::make_unique<CWallet>("wallet.dat");
        bool fFirstRun = false;
        ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        walletServices.pwallet = pwallet.get();
        g_rpcNodeServices.Install(&walletServices);
        LOCK2(cs_main, wallet().cs_wallet);
        ASSERT_TRUE(wallet().AddKey(txbuild::Key(1)));
    }

    void TearDown() override
    {
        pwallet.reset();
        dbEnvMain.Close();
        ChainRpcTest::TearDown();
    }

    CWallet& wallet() { return *pwallet; }

    // The dispatch's locks around one call, as a server worker takes them.
    CJsonValue CallLocked(const std::string& strMethod, const JsonArray& params = {})
    {
        LOCK2(cs_main, wallet().cs_wallet);
        return Call(strMethod, params);
    }

    // A block whose coinbase pays the wallet's key, as the chain hands it to the wallet.
    void AddBlockPayingTheWallet()
    {
        const CBlockIndexEntry* pentry =
            AddWorkBlock({}, {CTxOut(10 * COIN, txbuild::PayToKeyHash(txbuild::Key(1)))});
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, pentry));
        LOCK2(cs_main, wallet().cs_wallet);
        (void)wallet().AddIfMine(block.vtx[0], &block, true);
    }

    std::unique_ptr<CWallet> pwallet;
    CMainWalletServices walletServices;
};

TEST_F(NodeInfoWalletTest, GetInfoCarriesTheWalletMembersInTheirPlaces)
{
    for (int i = 0; i < 3; i++)
        AddBlockPayingTheWallet();
    CJsonValue info;
    try {
        info = CallLocked("getinfo");
    } catch (const CRpcErrorObject& e) {
        FAIL() << e.Code() << " " << e.Message();
    }
    const std::vector<std::string> vExpected = {"version",
                                                "protocolversion",
                                                "walletversion",
                                                "balance",
                                                "veilmix_balance",
                                                "newmint",
                                                "stake",
                                                "blocks",
                                                "timeoffset",
                                                "moneysupply",
                                                "connections",
                                                "proxy",
                                                "ip",
                                                "difficulty",
                                                "testnet",
                                                "keypoololdest",
                                                "keypoolsize",
                                                "paytxfee",
                                                "mininput",
                                                "errors"};
    EXPECT_EQ(Keys(info), vExpected);
    // In lite mode the mixed balance is left out, the minted and staked amounts stay.
    fLiteMode = true;
    std::vector<std::string> vLite = vExpected;
    vLite.erase(vLite.begin() + 4);
    EXPECT_EQ(Keys(CallLocked("getinfo")), vLite);
    fLiteMode = false;
    LOCK2(cs_main, wallet().cs_wallet);
    EXPECT_EQ(FindJsonMember(info, "walletversion").get_int(), wallet().GetVersion());
    // Three immature coinbases: newly minted, nothing spendable yet.
    EXPECT_EQ(FindJsonMember(info, "balance").get_real(), 0.0);
    EXPECT_EQ(FindJsonMember(info, "newmint").get_real(), 30.0);
    EXPECT_EQ(FindJsonMember(info, "blocks").get_int(), 3);
    // Reading the oldest key filled the empty pool: indexes 1 to 1001.
    EXPECT_EQ(FindJsonMember(info, "keypoolsize").get_int(),
              static_cast<int64_t>(wallet().setKeyPool.size()));
    EXPECT_EQ(wallet().setKeyPool.size(), 1001u);
    EXPECT_LE(std::abs(FindJsonMember(info, "keypoololdest").get_int() - GetUnixTime()), 5);
    const std::string text = WriteJson(info);
    for (const char* psz :
         {"\"balance\":0.00000000,", "\"newmint\":30.00000000,", "\"stake\":0.00000000,"})
        EXPECT_NE(text.find(psz), std::string::npos) << psz << " in " << text;
}

// A main wallet without a file has no key pool: getinfo still answers, with every wallet member,
// an empty pool and the current time as the oldest key's.
TEST_F(NodeInfoWalletTest, GetInfoAnswersForAWalletWithoutAFile)
{
    const std::vector<std::string> vFileBacked = Keys(CallLocked("getinfo"));
    CWallet fileless;
    struct Restore
    {
        CMainWalletServices& services;
        CWallet* pwallet;
        ~Restore() { services.pwallet = pwallet; }
    } restore{walletServices, pwallet.get()};
    walletServices.pwallet = &fileless;
    CJsonValue info;
    try {
        LOCK2(cs_main, fileless.cs_wallet);
        info = Call("getinfo");
    } catch (const CRpcErrorObject& e) {
        FAIL() << e.Code() << " " << e.Message();
    }
    EXPECT_EQ(Keys(info), vFileBacked);
    EXPECT_EQ(FindJsonMember(info, "keypoolsize").get_int(), 0);
    EXPECT_LE(std::abs(FindJsonMember(info, "keypoololdest").get_int() - GetUnixTime()), 5);
    EXPECT_EQ(FindJsonMember(info, "balance").get_real(), 0.0);
}

TEST_F(NodeInfoWalletTest, AnEncryptedWalletAddsItsUnlockDeadlineBeforeTheErrors)
{
    const std::vector<std::string> vPlain = Keys(CallLocked("getinfo"));
    ASSERT_EQ(vPlain.back(), "errors");
    ASSERT_TRUE(wallet().EncryptWithPassphrase(SecretString("pass phrase")));
    const CJsonValue info = CallLocked("getinfo");
    std::vector<std::string> vExpected = vPlain;
    vExpected.insert(vExpected.end() - 1, "unlocked_until");
    EXPECT_EQ(Keys(info), vExpected);
    // No unlock since the start.
    EXPECT_EQ(FindJsonMember(info, "unlocked_until"), CJsonValue(0));
}

// Between changes getinfo and getbalance answer while another thread holds cs_main and cs_wallet,
// as the locked call does; after each change the first call, made before any locked one, already
// gives the new answer.
TEST_F(NodeInfoWalletTest, BetweenChangesGetInfoAndGetBalanceWaitForNeitherLock)
{
    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool fChanges;
    };
    const std::vector<Step> steps = {
        {"a block paying the wallet", [&] { AddBlockPayingTheWallet(); }, true},
        {"a block with nothing for it", [&] { (void)AddWorkBlock({}, {}); }, true},
        // The next call tops the pool up again to the same size.
        {"a pool key taken",
         [&] {
             CPubKey key;
             ASSERT_TRUE(wallet().TakeKeyFromPool(key));
         },
         false},
        {"the wallet's version raised",
         [&] { ASSERT_TRUE(wallet().RaiseMinVersion(FEATURE_COMPRPUBKEY)); }, true},
        {"lite mode", [] { fLiteMode = true; }, true},
        {"lite mode off", [] { fLiteMode = false; }, true},
        {"the fee per kilobyte", [] { nPayTxFee = 20000; }, true},
        {"the smallest input", [] { nMinInputValue = 5000; }, true},
        {"nothing", [] {}, false},
        {"the wallet encrypted",
         [&] { ASSERT_TRUE(wallet().EncryptWithPassphrase(SecretString("pass phrase"))); }, true},
    };
    AddBlockPayingTheWallet();
    CJsonValue infoBefore = CallLocked("getinfo");
    const CAmount nFeeBefore = nPayTxFee;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The text written before the change, were it kept past it.
        (void)rpcCommandTable.ExecuteToJson("getinfo", {});
        step.change();
        const std::string strTextFirst = rpcCommandTable.ExecuteToJson("getinfo", {});
        const CJsonValue infoFirst = Call("getinfo");
        const CJsonValue balanceFirst = Call("getbalance");
        const CJsonValue info = CallLocked("getinfo");
        const CJsonValue balance = CallLocked("getbalance");
        const CJsonValue count = CallLocked("getblockcount");
        int64_t nHeight = 0;
        {
            LOCK(cs_main);
            nHeight = nBestHeight;
        }
        EXPECT_EQ(count.get_int64(), nHeight);
        EXPECT_EQ(WriteJson(infoFirst), WriteJson(info));
        EXPECT_EQ(strTextFirst, WriteJson(info));
        EXPECT_EQ(WriteJson(balanceFirst), WriteJson(balance));
        if (step.fChanges) {
            EXPECT_NE(WriteJson(info), WriteJson(infoBefore));
        }
        infoBefore = info;
        testsupport::BusyLock<CRecursiveMutex> busyMain(cs_main);
        testsupport::BusyLock<CRecursiveMutex> busyWallet(wallet().cs_wallet);
        EXPECT_EQ(WriteJson(Call("getinfo")), WriteJson(info));
        EXPECT_EQ(rpcCommandTable.ExecuteToJson("getinfo", {}), WriteJson(info));
        EXPECT_EQ(WriteJson(Call("getbalance")), WriteJson(balance));
        // What a server thread answers without handing the call to a worker.
        for (const auto& [pszMethod, answer] :
             {std::make_pair("getinfo", info), std::make_pair("getbalance", balance),
              std::make_pair("getblockcount", count)}) {
            std::string strKept;
            EXPECT_TRUE(rpcCommandTable.ExecuteKeptToJson(pszMethod, {}, strKept)) << pszMethod;
            EXPECT_EQ(strKept, WriteJson(answer)) << pszMethod;
        }
        EXPECT_TRUE(busyMain.stillHeld());
        EXPECT_TRUE(busyWallet.stillHeld());
    }
    nPayTxFee = nFeeBefore;
    nMinInputValue = 0;
    // With parameters getbalance sums under the locks as before.
    int64_t nKept = 0;
    ASSERT_TRUE(wallet().ReadKeptBalance(nKept));
    CJsonValue ignored;
    EXPECT_FALSE(ReadKeptGetBalance(JsonArray({CJsonValue("*")}), ignored));
    EXPECT_EQ(FindJsonMember(CallLocked("getinfo"), "balance").get_real(),
              CallLocked("getbalance", {CJsonValue("*")}).get_real());
}

// A kept answer never waits: after a new block, with cs_main held elsewhere, the readers decline
// at once rather than read the tip, until a call under the locks has read it.
TEST_F(NodeInfoWalletTest, AfterANewBlockKeptAnswersDeclineRatherThanWaitForTheChain)
{
    AddBlockPayingTheWallet();
    (void)CallLocked("getinfo");
    (void)CallLocked("getblockcount");
    AddBlockPayingTheWallet();
    {
        testsupport::BusyLock<CRecursiveMutex> busyMain(cs_main);
        for (const char* pszMethod : {"getinfo", "getblockcount", "getbalance"}) {
            std::string strKept;
            EXPECT_FALSE(rpcCommandTable.ExecuteKeptToJson(pszMethod, {}, strKept)) << pszMethod;
        }
        EXPECT_TRUE(busyMain.stillHeld());
    }
    const CJsonValue info = CallLocked("getinfo");
    const CJsonValue count = CallLocked("getblockcount");
    const CJsonValue balance = CallLocked("getbalance");
    for (const auto& [pszMethod, answer] :
         {std::make_pair("getinfo", info), std::make_pair("getblockcount", count),
          std::make_pair("getbalance", balance)}) {
        std::string strKept;
        EXPECT_TRUE(rpcCommandTable.ExecuteKeptToJson(pszMethod, {}, strKept)) << pszMethod;
        EXPECT_EQ(strKept, WriteJson(answer)) << pszMethod;
    }
    // Parameters the readers do not answer, and a command that keeps nothing, go to a worker.
    std::string strKept;
    EXPECT_FALSE(
        rpcCommandTable.ExecuteKeptToJson("getbalance", JsonArray({CJsonValue("*")}), strKept));
    EXPECT_FALSE(rpcCommandTable.ExecuteKeptToJson("getbestblockhash", {}, strKept));
    EXPECT_FALSE(rpcCommandTable.ExecuteKeptToJson("nosuchcommand", {}, strKept));
}

TEST_F(NodeInfoWalletTest, TheAddressBookLabelShowsForOwnedAndForeignAddresses)
{
    const CKeyID keyOwn = txbuild::Key(1).GetPubKey().GetKeyId();
    const CKeyID keyPayee = txbuild::Key(5).GetPubKey().GetKeyId();
    const CKeyID keyUnknown = txbuild::Key(6).GetPubKey().GetKeyId();
    {
        LOCK(wallet().cs_wallet);
        (void)wallet().SetAddressLabel(keyOwn, "");
        (void)wallet().SetAddressLabel(keyPayee, "the baker");
    }
    const CPubKey pubOwn = txbuild::Key(1).GetPubKey();
    const std::string strPubOwn = EncodeHex(pubOwn.begin(), pubOwn.end());
    struct Case
    {
        std::string strMethod;
        std::string strParam;
        std::string strExpected;
    };
    const std::vector<Case> cases = {
        {"validateaddress", AddressOf(keyPayee),
         "{\"isvalid\":true,\"address\":\"" + AddressOf(keyPayee) +
             "\",\"ismine\":false,\"account\":\"the baker\"}"},
        {"validateaddress", AddressOf(keyUnknown),
         "{\"isvalid\":true,\"address\":\"" + AddressOf(keyUnknown) + "\",\"ismine\":false}"},
        {"validateaddress", AddressOf(keyOwn),
         "{\"isvalid\":true,\"address\":\"" + AddressOf(keyOwn) +
             "\",\"ismine\":true,\"iswatchonly\":false,\"isscript\":false,\"pubkey\":\"" +
             strPubOwn + "\",\"iscompressed\":true,\"account\":\"\"}"},
        // validatepubkey's own "iscompressed" and the key's description's both stay.
        {"validatepubkey", strPubOwn,
         "{\"isvalid\":true,\"address\":\"" + AddressOf(keyOwn) +
             "\",\"iscompressed\":true,\"ismine\":true,\"iswatchonly\":false,\"isscript\":false,"
             "\"pubkey\":\"" +
             strPubOwn + "\",\"iscompressed\":true,\"account\":\"\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMethod + " " + c.strParam);
        EXPECT_EQ(WriteJson(CallLocked(c.strMethod, {c.strParam})), c.strExpected);
    }
}

}  // namespace
