// What the send tests share: a file-backed wallet on the test's own chain, funded with outputs of
// chosen values behind a wallet model, the fee question answered and recorded, recipients and
// foreign addresses.
#pragma once

#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "chain/base58check.h"
#include "util/uisignals.h"
#include "wallet/wallet_fixture.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sendtest {

constexpr int64_t T0 = 1700000000;

class FundedWalletTest : public WalletObjectTest
{
public:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    boost::signals2::connection askFee;
    std::vector<int64_t> vAskedFees;
    bool fAnswer = true;
    uint32_t nSeed = 1;

    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        options = std::make_unique<OptionsModel>();
        askFee = uiSignals.AskFee.connect([this](int64_t nFee, const std::string&) {
            vAskedFees.push_back(nFee);
            return fAnswer;
        });
    }
    void TearDown() override
    {
        askFee.disconnect();
        model.reset();
        nPayTxFee = 100000;
        WalletObjectTest::TearDown();
    }

    // Pays the values to new keys of the wallet, ten blocks deep, and makes the wallet model.
    CTransaction Fund(const std::vector<int64_t>& vValues)
    {
        std::vector<std::pair<CScript, int64_t>> vOut;
        for (int64_t v : vValues)
            vOut.emplace_back(NewScript(), v);
        const CTransaction tx = Payment(vOut, nSeed++);
        Connect({tx});
        for (int i = 0; i < 10; i++)
            Connect({});
        model = std::make_unique<WalletModel>(wallet.get(), options.get());
        return tx;
    }
    void Connect(const std::vector<CTransaction>& vtx)
    {
        const CBlock& block = chain.AddBlock(vtx, T0 - 50000);
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, true);
    }
    // The pool's keys, topped up first so that a reservation's own top-up does not count.
    std::set<CKeyID> PoolKeys() const
    {
        (void)wallet->TopUpKeyPool();
        std::set<CKeyID> keys;
        wallet->GetAllReserveKeyHashes(keys);
        return keys;
    }
    size_t WalletSize() const
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.size();
    }

    static SendCoinsRecipient To(const std::string& address, CAmount amount,
                                 const std::string& label = "", bool swiftlock = false)
    {
        SendCoinsRecipient r;
        r.address = QString::fromStdString(address);
        r.amount = amount;
        r.label = QString::fromStdString(label);
        r.useSwiftlock = swiftlock;
        r.addressType = r.address.size() >= 76 ? 2 : 1;
        return r;
    }
    static std::string ForeignAddress()
    {
        return CBase58Address(CTxDestination(NewKey().GetPubKey().GetKeyId())).ToString();
    }
    std::vector<CScript> PrevScripts(const CTransaction& tx) const
    {
        std::vector<CScript> v;
        for (const CTxIn& txin : tx.vin)
            v.push_back(wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].scriptPubKey);
        return v;
    }
    // What the inputs of the wallet's transaction spent, less what it pays out.
    int64_t PaidFee(const CTransaction& tx) const
    {
        int64_t n = 0;
        for (const CTxIn& txin : tx.vin)
            n += wallet->FindWalletTx(txin.prevout.hash)->vout[txin.prevout.n].nValue;
        for (const CTxOut& txout : tx.vout)
            n -= txout.nValue;
        return n;
    }
};

}  // namespace sendtest
