// Two file-less wallets on one in-test chain for the multisig views: each holds one key of a
// 2-of-3 redeem script (the third key is foreign), and a funding block pays the script's address,
// one of the first wallet's own keys, a null-data output and a single base unit.
#pragma once

#include "chain/base58check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "support/testchain.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <memory>
#include <vector>

namespace multisigtest {

// SetUp builds the state in one fixed order: wallets on the shared chain, keys, the redeem script
// over those keys, the funding transaction that pays it, its block, and last the models over the
// finished wallets. Tests pick a funding output by its N_ constant and compare widget texts with
// what Hex, AddressOf and FundingId give for the same objects.
inline QString Hex(const CScript& script)
{
    return QString::fromStdString(EncodeHex(script.begin(), script.end()));
}
inline QString Hex(const CPubKey& key)
{
    return QString::fromStdString(EncodeHex(key.begin(), key.end()));
}
inline QString AddressOf(const CTxDestination& dest)
{
    return QString::fromStdString(CBase58Address(dest).ToString());
}

class MultisigWallets : public ::testing::Test
{
public:
    // Declared first, so it is built before and destroyed after the chain, wallets and keys below.
    KeyContextsHandle keyContexts;
    CTestChain chain;
    std::unique_ptr<CWallet> walletA;
    std::unique_ptr<CWallet> walletB;
    // One object serves both models, so a display unit changed here reaches the windows of either.
    OptionsModel options;
    std::unique_ptr<WalletModel> modelA;
    std::unique_ptr<WalletModel> modelB;
    CPubKey keyA, keyB, keyForeign, keyOwnA;
    CScript redeem;
    CTransaction funding;
    // Outputs of the funding transaction.
    static constexpr uint32_t N_MULTISIG = 0, N_OWN = 1, N_NULLDATA = 2, N_UNIT = 3;
    static constexpr CAmount MULTISIG_VALUE = 12 * COIN + COIN / 2;
    static constexpr CAmount OWN_VALUE = 2 * COIN;

    void SetUp() override
    {
        walletA = std::make_unique<CWallet>();
        walletB = std::make_unique<CWallet>();
        walletA->SetChainView(&chain);
        walletB->SetChainView(&chain);
        {
            LOCK2(cs_main, walletA->cs_wallet);
            keyA = walletA->GenerateNewKey();
            keyOwnA = walletA->GenerateNewKey();
            walletA->mapAddressBook[CTxDestination(keyA.GetKeyId())] = "Alice <signer>";
        }
        {
            LOCK2(cs_main, walletB->cs_wallet);
            keyB = walletB->GenerateNewKey();
        }
        CSecretKey foreign;
        foreign.GenerateNew(true);
        keyForeign = foreign.GetPubKey();
        // Key order is part of the script and so of its address: a test that types the keys must
        // keep keyA, keyB, keyForeign to arrive at this same script.
        redeem = BuildMultisigScript(2, {keyA, keyB, keyForeign});
        funding.nTime = 1600000000;
        funding.vin.emplace_back(uint256(std::string("fe")), 0, CScript() << OP_1);
        funding.vout.emplace_back(MULTISIG_VALUE, BuildScriptForDestination(CScriptID(redeem)));
        funding.vout.emplace_back(OWN_VALUE, BuildScriptForDestination(keyOwnA.GetKeyId()));
        funding.vout.emplace_back(0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2});
        funding.vout.emplace_back(1, BuildScriptForDestination(keyForeign.GetKeyId()));
        chain.AddBlock({funding}, 1600000100);
        modelA = std::make_unique<WalletModel>(walletA.get(), &options);
        modelB = std::make_unique<WalletModel>(walletB.get(), &options);
    }
    void TearDown() override
    {
        // The models were given raw pointers to the wallets, so they go while the wallets still
        // exist.
        modelA.reset();
        modelB.reset();
    }

    QString FundingId() const { return QString::fromStdString(funding.GetHash().GetHexString()); }

    // An event handled in one round may post another; three rounds let a short chain of them
    // finish. This does not wait for work on other threads.
    static void Deliver()
    {
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
    }
};

}  // namespace multisigtest
