// Fixture of the wallet-object tests: a wallet on "wallet.dat" in a fresh data directory, reading
// a small chain of the test's own, restarted at will, and the independent reader's view of the
// file's record types.
#pragma once

#include "key/pubkey.h"
#include "support/testchain.h"
#include "util/options.h"
#include "wallet/wallet.h"
#include "wallet/walletnotify.h"
#include "walletfile_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class WalletObjectTest : public WalletFileTest
{
public:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        SetOptions({"-keypool=5"});
    }

    void TearDown() override
    {
        StopWalletNotifyWorker();
        wallet.reset();
        nMinInputValue = 0;
        fRequireChangeConfirm = false;
        fMasternodeMode = false;
        WalletFileTest::TearDown();
    }

    // The command line: the data directory and these options.
    void SetOptions(const std::vector<std::string>& vArgs)
    {
        std::vector<std::string> v{"-datadir=" + dataDir.string()};
        v.insert(v.end(), vArgs.begin(), vArgs.end());
        Parse(v);
    }

    // Opens (or reopens) the wallet file as start-up does; a new file gets its default key and
    // the locator of the chain's tip.
    WalletLoadResult Open(bool* pfFirstRun = nullptr, bool fSetUpFirstRun = true)
    {
        wallet.reset();
        wallet = std::make_unique<CWallet>("wallet.dat");
        wallet->SetChainView(&chain);
        bool fFirstRun = false;
        const WalletLoadResult result = wallet->LoadWallet(fFirstRun);
        if (pfFirstRun)
            *pfFirstRun = fFirstRun;
        if (result == WALLET_LOAD_OK && fFirstRun && fSetUpFirstRun) {
            std::string strError;
            EXPECT_TRUE(wallet->SetUpFirstRun(strError)) << strError;
            LOCK(cs_main);
            wallet->SetBestChain(chain.LocatorOf(chain.BestEntry()));
        }
        return result;
    }

    // Closes the wallet and the environment: the next Open reads the file afresh.
    void Close()
    {
        wallet.reset();
        dbEnvMain.Flush(true);
        dbEnvMain.Close();
    }

    // A new stealth address of the wallet's own and another wallet's (public keys only), both
    // in the wallet's book under the labels.
    void AddOwnAndForeignStealth(const std::string& strOwnLabel, const std::string& strForeignLabel,
                                 CStealthAddress& sxOwn, CStealthAddress& sxForeign)
    {
        std::string strError;
        ASSERT_TRUE(wallet->NewStealthAddress(strError, strOwnLabel, sxOwn)) << strError;
        ASSERT_TRUE(wallet->AddStealthAddress(sxOwn));
        CWallet other;
        ASSERT_TRUE(other.NewStealthAddress(strError, strForeignLabel, sxForeign)) << strError;
        sxForeign.scan_privkey.clear();
        sxForeign.spend_privkey.clear();
        ASSERT_TRUE(wallet->AddStealthAddress(sxForeign));
    }

    // Record type -> count, as the independent reader sees the file.
    std::map<std::string, int> RecordTypes()
    {
        DetachFiles();
        bool ok = false;
        const std::string out = testtools::RunCommand(
            ReferenceReader() + " types " + Quote(FilePath("wallet.dat")), ok);
        EXPECT_TRUE(ok) << out;
        std::map<std::string, int> counts;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty())
                counts[line]++;
        }
        return counts;
    }

    // A transaction from outside paying the scripts, one output each.
    static CTransaction Payment(const std::vector<std::pair<CScript, int64_t>>& vOut,
                                uint32_t nSeed)
    {
        CTransaction tx;
        tx.nTime = 1600000000 + nSeed;
        tx.vin.emplace_back(uint256(std::string("fe")), nSeed, CScript() << OP_1);
        for (const auto& out : vOut)
            tx.vout.emplace_back(out.second, out.first);
        return tx;
    }

    // A transaction spending the outpoints into the outputs.
    static CTransaction Spend(const std::vector<COutPoint>& vIn,
                              const std::vector<std::pair<CScript, int64_t>>& vOut, uint32_t nTime)
    {
        CTransaction tx;
        tx.nTime = nTime;
        for (const COutPoint& prevout : vIn)
            tx.vin.emplace_back(prevout.hash, prevout.n, CScript() << OP_1);
        for (const auto& out : vOut)
            tx.vout.emplace_back(out.second, out.first);
        return tx;
    }

    // The pay-to-key-hash script of a new wallet key.
    CScript NewScript()
    {
        const CPubKey pubkey = wallet->GenerateNewKey();
        return BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
    }
    static CScript ForeignScript()
    {
        return BuildScriptForDestination(CTxDestination(NewKey().GetPubKey().GetKeyId()));
    }

    CTestChain chain;
    std::unique_ptr<CWallet> wallet;
};
