// The wallet's part of start-up and shutdown on a real chain and wallet file: a first start, a
// restart that rescans from the stored locator, the outcomes of loading a damaged or newer file,
// the zap, and the locator the shutdown leaves.
#include "chain/blocktree.h"
#include "key/ecc.h"
#include "node/mainwallet.h"
#include "node/nodestate.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/uisignals.h"
#include "validation/blockfixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletchain.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class WalletStartupTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        StartKeySigningContext();
        verify = std::make_unique<VerifyContextHandle>();
        ASSERT_TRUE(dbEnvMain.Open(DataDir()));
        boxes = uiSignals.NotifyMessageBox.connect(
            [this](const std::string& s, const std::string&, uint32_t) { vBoxes.push_back(s); });
    }

    void TearDown() override
    {
        boxes.disconnect();
        if (pwalletMain)
            ShutdownDeleteMainWallet();
        dbEnvMain.Close();
        verify.reset();
        StopKeySigningContext();
        BlockChainTest::TearDown();
    }

    // The options of one start: the data directory and vArgs.
    void Options(std::vector<std::string> vArgs)
    {
        vArgs.insert(vArgs.begin(), "-datadir=" + (home / "data").string());
        Parse(vArgs);
    }

    // The wallet steps of one start: their log, the collected text and the result.
    bool Load(std::string& strLog, std::string& strCollected)
    {
        std::ostringstream strErrors;
        bool fResult = false;
        strLog = txbuild::LoggedBy([&] { fResult = StartupLoadMainWallet(strFile, strErrors); });
        strCollected = strErrors.str();
        return fResult;
    }

    // The shutdown's wallet steps.
    static void Stop()
    {
        {
            LOCK(cs_main);
            ShutdownStoreWalletLocator();
        }
        ShutdownDeleteMainWallet();
    }

    // Height of the first main-chain entry of the file's stored locator; -1 without one.
    int LocatorHeight() const
    {
        CBlockLocator locator;
        {
            CWalletDB walletdb(strFile, "r");
            if (!walletdb.LoadBestBlockLocator(locator))
                return -1;
        }
        LOCK(cs_main);
        return NodeChainView().FirstKnownEntry(locator)->nHeight;
    }

    // A block paying 10 coins to the destination.
    void AddBlockPaying(const CTxDestination& dest)
    {
        (void)AddWorkBlock({}, {CTxOut(10 * COIN, BuildScriptForDestination(dest))});
    }

    static CTxDestination DefaultDestination()
    {
        return CTxDestination(pwalletMain->vchDefaultKey.GetKeyId());
    }

    static size_t WalletTxCount()
    {
        LOCK(pwalletMain->cs_wallet);
        return pwalletMain->mapWallet.size();
    }

    static bool Registered() { return !GetWalletSignals().SyncTransaction.empty(); }

    // A first start at the present tip, stopped again; gives the wallet's default destination.
    CTxDestination FirstStartAndStop()
    {
        Options({});
        std::string strLog, strCollected;
        EXPECT_TRUE(Load(strLog, strCollected));
        EXPECT_EQ(strCollected, "");
        const CTxDestination dest = DefaultDestination();
        Stop();
        return dest;
    }

    std::string strFile = "wallet.dat";
    std::unique_ptr<VerifyContextHandle> verify;
    boost::signals2::connection boxes;
    std::vector<std::string> vBoxes;
};

TEST_F(WalletStartupTest, FirstStartGivesADefaultKeyALocatorAndFollowsTheChain)
{
    AddWorkBlocks(2);
    Options({});
    std::string strLog, strCollected;
    ASSERT_TRUE(Load(strLog, strCollected));
    EXPECT_EQ(strCollected, "");
    EXPECT_TRUE(vBoxes.empty());
    ASSERT_NE(pwalletMain, nullptr);
    EXPECT_TRUE(boost::filesystem::exists(DataDir() / strFile));
    EXPECT_NE(strLog.find("Performing wallet upgrade to 60000\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(" wallet      "), std::string::npos);
    EXPECT_EQ(strLog.find("Rescanning"), std::string::npos) << "a new wallet starts at the tip";
    ASSERT_TRUE(pwalletMain->vchDefaultKey.IsValid());
    {
        LOCK(pwalletMain->cs_wallet);
        EXPECT_EQ(pwalletMain->GetVersion(), FEATURE_COMPRPUBKEY);
        EXPECT_EQ(pwalletMain->nWalletMaxVersion, CLIENT_VERSION);
        EXPECT_EQ(pwalletMain->mapAddressBook.size(), 1u);
        EXPECT_EQ(pwalletMain->mapAddressBook[DefaultDestination()], "");
        EXPECT_EQ(static_cast<int64_t>(pwalletMain->setKeyPool.size()),
                  CWallet::ConfiguredPoolSize());
    }
    EXPECT_EQ(LocatorHeight(), 2);

    // Registered: a block paying the wallet reaches it at once.
    EXPECT_TRUE(Registered());
    AddBlockPaying(DefaultDestination());
    EXPECT_EQ(WalletTxCount(), 1u);

    Stop();
    EXPECT_EQ(pwalletMain, nullptr);
    EXPECT_FALSE(Registered());
    EXPECT_EQ(LocatorHeight(), 3);
}

TEST_F(WalletStartupTest, RestartRescansFromTheStoredLocatorOrFromGenesis)
{
    struct Case
    {
        std::vector<std::string> vArgs;
        std::string strRescanLine;
    };
    const std::vector<Case> cases = {
        {{}, "Rescanning last 3 blocks (from block 1)...\n"},
        {{"-rescan"}, "Rescanning last 4 blocks (from block 0)...\n"},
    };
    AddWorkBlocks(1);
    const CTxDestination dest = FirstStartAndStop();
    for (int i = 0; i < 3; i++)
        AddBlockPaying(dest);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.strRescanLine);
        Options(c.vArgs);
        std::string strLog, strCollected;
        ASSERT_TRUE(Load(strLog, strCollected));
        EXPECT_EQ(strCollected, "");
        EXPECT_NE(strLog.find(c.strRescanLine), std::string::npos) << strLog;
        EXPECT_NE(strLog.find(" rescan      "), std::string::npos);
        EXPECT_EQ(strLog.find("Performing wallet upgrade"), std::string::npos) << "not a first run";
        EXPECT_TRUE(DefaultDestination() == dest) << "the same default key";
        EXPECT_EQ(WalletTxCount(), 3u);
        // The rescan moved the locator, so the next start has nothing to rescan.
        EXPECT_EQ(LocatorHeight(), 4);
        ShutdownDeleteMainWallet();
        // Step back, as if the previous start had never run.
        {
            CWalletDB walletdb(strFile, "r+");
            LOCK(cs_main);
            ASSERT_TRUE(
                walletdb.StoreBestBlockLocator(CBlockLocator(NodeChainView().EntryAtHeight(1))));
        }
    }

    Options({});
    std::string strLog, strCollected;
    {
        CWalletDB walletdb(strFile, "r+");
        LOCK(cs_main);
        ASSERT_TRUE(walletdb.StoreBestBlockLocator(CBlockLocator(pentryBest)));
    }
    ASSERT_TRUE(Load(strLog, strCollected));
    EXPECT_EQ(strLog.find("Rescanning"), std::string::npos) << "at the tip already";
}

// What a file that loads badly leaves behind: the collected text, a warning, or neither; and a
// file that did not load is not registered and keeps its locator through the shutdown.
TEST_F(WalletStartupTest, LoadOutcomesAreCollectedAndAFailedFileIsLeftAsItWas)
{
    struct Case
    {
        std::string strName;
        std::vector<std::string> vArgs;
        int nPlant;  // 0 nothing, 1 minversion above ours, 2 an unreadable key, 3 an unreadable tx
        std::string strCollected;
        bool fWarning;
        bool fLoaded;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"newer file", {}, 1,
         "Error loading wallet.dat: Wallet requires newer version of Pelmora\n", false, false},
        {"damaged key", {}, 2, "Error loading wallet.dat: Wallet corrupted\n", false, false},
        {"damaged transaction", {}, 3, "", true, true},
        {"downgrade", {"-upgradewallet=10500"}, 0, "Cannot downgrade wallet\n", false, true},
        {"upgrade allowed", {"-upgradewallet=3000000"}, 0, "", false, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strName);
        vBoxes.clear();
        strFile = "w" + std::to_string(&c - cases.data()) + ".dat";
        const CTxDestination dest = FirstStartAndStop();
        const int nHeightBefore = LocatorHeight();
        {
            CWalletDB walletdb(strFile, "r+");
            const std::vector<unsigned char> vchJunk(3, 0xee);
            bool fPlanted = true;
            if (c.nPlant == 1)
                fPlanted = walletdb.StoreMinVersion(CLIENT_VERSION + 1);
            if (c.nPlant == 2)
                fPlanted = walletdb.Write(
                    std::make_pair(std::string("key"), std::vector<unsigned char>(33, 2)), vchJunk);
            if (c.nPlant == 3)
                fPlanted = walletdb.Write(std::make_pair(std::string("tx"), uint256()), vchJunk);
            ASSERT_TRUE(fPlanted);
        }
        AddBlockPaying(dest);

        Options(c.vArgs);
        std::string strLog, strCollected;
        EXPECT_TRUE(Load(strLog, strCollected));
        EXPECT_EQ(strCollected, c.strCollected);
        if (!c.strCollected.empty()) {
            EXPECT_NE(strLog.find(c.strCollected), std::string::npos) << "logged too";
        }
        ASSERT_EQ(vBoxes.size(), c.fWarning ? 1u : 0u);
        if (c.fWarning) {
            EXPECT_EQ(vBoxes[0],
                      "Warning: error reading wallet.dat! All keys read correctly, but transaction "
                      "data or address book entries might be missing or incorrect.");
        }
        EXPECT_EQ(Registered(), c.fLoaded);
        if (c.fLoaded) {
            EXPECT_EQ(WalletTxCount(), 1u) << "rescanned";
        }
        {
            LOCK(cs_main);
            ShutdownStoreWalletLocator();
        }
        ShutdownDeleteMainWallet();
        EXPECT_EQ(LocatorHeight(), c.fLoaded ? nHeightBefore + 1 : nHeightBefore);
    }
}

// The zap drops every transaction record, the chain's come back with the rescan it turns on, a
// transaction in no block stays gone.
TEST_F(WalletStartupTest, ZapDropsTransactionsAndTheRescanFindsTheChainsAgain)
{
    const CTxDestination dest = FirstStartAndStop();
    AddBlockPaying(dest);
    AddBlockPaying(dest);
    Options({});
    std::string strLog, strCollected;
    ASSERT_TRUE(Load(strLog, strCollected));
    ASSERT_EQ(WalletTxCount(), 2u);
    CTransaction txLoose;
    txLoose.nTime = 1;
    txLoose.vin.resize(1);
    txLoose.vin[0].prevout = COutPoint(uint256(), 7);
    txLoose.vout.emplace_back(COIN, BuildScriptForDestination(dest));
    ASSERT_TRUE(pwalletMain->AddToWallet(CWalletTx(pwalletMain, txLoose), false));
    ASSERT_EQ(WalletTxCount(), 3u);
    Stop();

    Options({"-zapwallettxes", "-rescan"});
    std::vector<std::string> vMessages;
    auto messages =
        uiSignals.NotifyInitMessage.connect([&](const std::string& s) { vMessages.push_back(s); });
    const bool fLoaded = Load(strLog, strCollected);
    messages.disconnect();
    ASSERT_TRUE(fLoaded);
    EXPECT_EQ(strCollected, "");
    ASSERT_GE(vMessages.size(), 3u);
    EXPECT_EQ(vMessages[0], "Zapping all transactions from wallet...");
    EXPECT_EQ(vMessages[1], "Loading wallet...");
    EXPECT_EQ(vMessages.back(), "Rescanning...");
    EXPECT_EQ(WalletTxCount(), 2u);
    EXPECT_EQ(pwalletMain->FindWalletTx(txLoose.GetHash()), nullptr);
    EXPECT_TRUE(DefaultDestination() == dest) << "keys survive the zap";
}

}  // namespace
