// The block-test chain behind the RPC dispatch: the dispatch takes the chain's own cs_main, the
// chain commands are registered, and calls go through the table as a server's would.
#pragma once

#include "rpc/jsontext.h"
#include "rpc/rpcchaincommands.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcregister.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "validation/blockfixture.h"
#include "validation/warnings.h"
#include "wallet/wallet.h"

#include <initializer_list>
#include <string>
#include <vector>

// An object of these members, in this order.
inline CJsonValue Obj(std::initializer_list<std::pair<const char*, CJsonValue>> members)
{
    CJsonValue obj = CJsonValue::EmptyObject();
    for (const auto& m : members)
        obj.push_back(m.first, m.second);
    return obj;
}

class CChainTestServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return nullptr; }
    std::string GetWarnings(const std::string&) override { return strWarning; }
    void RequestShutdown() override {}

    std::string strWarning;
};

class ChainRpcTest : public BlockChainTest
{
protected:
    void SetUp() override
    {
        BlockChainTest::SetUp();
        RegisterNodeRpcCommands();
        g_rpcNodeServices.Install(&services);
    }
    void TearDown() override
    {
        g_rpcNodeServices.Install(nullptr);
        BlockChainTest::TearDown();
    }

    static CJsonValue Call(const std::string& strMethod, const JsonArray& params = {})
    {
        return rpcCommandTable.Execute(strMethod, params);
    }

    // The {code, message} of the error a call throws; code 0 when it succeeds.
    static std::pair<int64_t, std::string> Failure(const std::string& strMethod,
                                                   const JsonArray& params = {})
    {
        try {
            (void)Call(strMethod, params);
        } catch (const CRpcErrorObject& e) {
            return {e.Code(), e.Message()};
        }
        return {0, std::string()};
    }

    static std::vector<std::string> Keys(const CJsonValue& obj)
    {
        std::vector<std::string> v;
        for (const JsonMember& m : obj.get_obj())
            v.push_back(m.first);
        return v;
    }

    CChainTestServices services;
};

// The node services with a main wallet that a test may take away again.
class CWalletChainServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return pwallet ? &pwallet->cs_wallet : nullptr; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return strWarning; }
    void RequestShutdown() override {}

    CWallet* pwallet = nullptr;
    std::string strWarning;
};

// The chain behind the dispatch with a wallet in memory that holds key 1.
class ChainWalletRpcTest : public ChainRpcTest
{
protected:
    void SetUp() override
    {
        ChainRpcTest::SetUp();
        servicesWallet.pwallet = &wallet;
        g_rpcNodeServices.Install(&servicesWallet);
        LOCK2(::cs_main, wallet.cs_wallet);
        ASSERT_TRUE(wallet.AddKey(txbuild::Key(1)));
    }

    CWallet wallet;
    CWalletChainServices servicesWallet;
};
