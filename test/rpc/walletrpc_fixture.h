// The wallet commands over a real wallet file: a wallet on a small test chain installed as the
// main wallet of the RPC services, the wallet commands registered, calls made through the
// command table as a server's are, and the unlock timer replaced by one the test fires.
#pragma once

#include "chain/chainparams.h"
#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "util/strencodings.h"
#include "wallet/wallet_fixture.h"
#include "wallet/walletsettings.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// An object of these members, in this order.
inline CJsonValue JsonObj(std::initializer_list<std::pair<const char*, CJsonValue>> members)
{
    CJsonValue obj = CJsonValue::EmptyObject();
    for (const auto& m : members)
        obj.push_back(m.first, m.second);
    return obj;
}

class CWalletTestServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return pwallet ? &pwallet->cs_wallet : nullptr; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override { nShutdownRequests++; }

    CWallet* pwallet = nullptr;
    int nShutdownRequests = 0;
};

// The relock timer as the test sees it: the last task scheduled, run when the test says so.
class CTestRelockScheduler final : public CWalletRelockScheduler
{
public:
    bool ServerRunning() override { return fServerRunning; }
    bool Schedule(const std::string& strNameIn, std::function<void()> taskIn,
                  int64_t nSecondsIn) override
    {
        if (!fServerRunning || fRefuseSchedule)
            return false;
        strName = strNameIn;
        task = std::move(taskIn);
        nSeconds = nSecondsIn;
        nScheduled++;
        return true;
    }
    void Fire()
    {
        if (task)
            task();
    }

    bool fServerRunning = true;
    // The server runs, but its timer takes no task.
    bool fRefuseSchedule = false;
    std::string strName;
    std::function<void()> task;
    int64_t nSeconds = -1;
    int nScheduled = 0;
};

class WalletRpcTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        // This program keeps a signing context for its whole run; the wallet fixture starts and
        // stops its own around each test.
        StopKeySigningContext();
        WalletObjectTest::SetUp();
        RegisterWalletRpcCommands();
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        Install();
        g_walletRelockScheduler.Install(&scheduler);
    }
    void TearDown() override
    {
        g_walletRelockScheduler.Install(nullptr);
        g_rpcNodeServices.Install(nullptr);
        fStakingOnlyUnlock = false;
        {
            LOCK(cs_nUnlockedUntil);
            nUnlockedUntil = 0;
        }
        nPayTxFee = 100000;
        nReserveBalance = 0;
        WalletObjectTest::TearDown();
        StartKeySigningContext();
    }

    // The current wallet object as the main wallet (again after a reopen).
    void Install()
    {
        services.pwallet = wallet.get();
        g_rpcNodeServices.Install(&services);
    }

    static CJsonValue Call(const std::string& strMethod, const JsonArray& params = {})
    {
        try {
            return rpcCommandTable.Execute(strMethod, params);
        } catch (const CRpcErrorObject& e) {
            ADD_FAILURE() << strMethod << ": " << e.Code() << " " << e.Message();
            throw;
        }
    }
    // The {code, message} a call throws; code 0 when it succeeds.
    static std::pair<int64_t, std::string> Failure(const std::string& strMethod,
                                                   const JsonArray& params = {})
    {
        try {
            (void)rpcCommandTable.Execute(strMethod, params);
        } catch (const CRpcErrorObject& e) {
            return {e.Code(), e.Message()};
        }
        return {0, std::string()};
    }

    // A wallet address under the label, and its script.
    std::pair<std::string, CScript> LabelledAddress(const std::string& strLabel)
    {
        const std::string strAddress = Call("getnewaddress", {strLabel}).get_str();
        return {strAddress, BuildScriptForDestination(CBase58Address(strAddress).GetDestination())};
    }

    // Puts the transactions into a new block and tells the wallet.
    const CBlock& Mine(const std::vector<CTransaction>& vtx, uint32_t nTime = 1700000000)
    {
        const CBlock& block = chain.AddBlock(vtx, nTime);
        for (const CTransaction& tx : vtx)
            wallet->SyncTransaction(tx, &block, true);
        return block;
    }

    static std::string PrefixHex(Base58Type type)
    {
        return EncodeHex(GetCurrentParams().Base58Prefix(type));
    }

    static double Coins(const CJsonValue& v) { return v.get_real(); }

    CWalletTestServices services;
    CTestRelockScheduler scheduler;
};
