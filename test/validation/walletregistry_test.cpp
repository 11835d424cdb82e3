// The wallet registry: each wallet's six operations reached through the six signals in
// connection order, disconnection of one wallet or of all, and the two request helpers.
#include "validation/walletregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/blocktree.h"

namespace {

// Writes one line per call into a log shared with the other wallets, so the log also shows the
// order between wallets.
class LoggingWallet : public CWalletInterface
{
public:
    // Keeps a reference to the log, which must therefore be declared before the wallet and outlive
    // it.
    LoggingWallet(std::string nameIn, std::vector<std::string>& logIn) : name(nameIn), log(logIn) {}
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        // A null block is logged as "pool", so the two forms of the call can be told apart.
        log.push_back(name + " sync " + std::to_string(tx.nTime) + (pblock ? " block" : " pool") +
                      (fConnect ? " connect" : " disconnect"));
    }
    void EraseFromWallet(const uint256&) override { log.push_back(name + " erase"); }
    void SetBestChain(const CBlockLocator&) override { log.push_back(name + " best"); }
    bool UpdatedTransaction(const uint256&) override
    {
        log.push_back(name + " updated");
        return true;
    }
    void Inventory(const uint256&) override { log.push_back(name + " inventory"); }
    void ResendWalletTransactions(bool fForce) override
    {
        log.push_back(name + " resend " + (fForce ? "forced" : "periodic"));
    }

private:
    std::string name;
    std::vector<std::string>& log;
};

// Fires the six signals once each, directly on the signal set. The expected logs below follow this
// order, so a change here has to be repeated there.
void FireAll(const CTransaction& tx, const CBlock& block)
{
    CWalletSignalSet& signals = GetWalletSignals();
    signals.SyncTransaction(tx, &block, false);
    signals.EraseFromWallet(uint256());
    signals.UpdatedTransaction(uint256());
    signals.SetBestChain(CBlockLocator());
    signals.Inventory(uint256());
    signals.ResendWalletTransactions(false);
}

TEST(WalletRegistryTest, SignalsReachEachWalletInConnectionOrder)
{
    // The registry is shared by the whole process; wallets left connected by another test would be
    // called as well.
    DisconnectAllWallets();
    std::vector<std::string> log;
    LoggingWallet a("a", log), b("b", log);
    ConnectWallet(&a);
    ConnectWallet(&b);
    CTransaction tx;
    tx.nTime = 42;
    const CBlock block;
    FireAll(tx, block);
    // The helpers use the opposite flags to FireAll, and no block, so their lines read "pool
    // connect" and "forced" and cannot be mistaken for its own.
    NotifyWalletsOfTx(tx, nullptr, true);
    BroadcastResendToWallets(true);
    // Sixteen lines: six signals and two helpers, each heard by two wallets. The order is signal
    // by signal, with a before b because a was connected first.
    const std::vector<std::string> expected = {"a sync 42 block disconnect",
                                               "b sync 42 block disconnect",
                                               "a erase",
                                               "b erase",
                                               "a updated",
                                               "b updated",
                                               "a best",
                                               "b best",
                                               "a inventory",
                                               "b inventory",
                                               "a resend periodic",
                                               "b resend periodic",
                                               "a sync 42 pool connect",
                                               "b sync 42 pool connect",
                                               "a resend forced",
                                               "b resend forced"};
    EXPECT_EQ(log, expected);

    // One wallet leaves; the other keeps hearing.
    log.clear();
    DisconnectWallet(&a);
    FireAll(tx, block);
    EXPECT_EQ(log, (std::vector<std::string>{"b sync 42 block disconnect", "b erase", "b updated",
                                             "b best", "b inventory", "b resend periodic"}));

    // After disconnecting all, nothing is called.
    log.clear();
    // With a back and b still connected, the next call has two wallets to remove. It also leaves
    // no address of these local wallets in the registry when the test ends.
    ConnectWallet(&a);
    DisconnectAllWallets();
    FireAll(tx, block);
    NotifyWalletsOfTx(tx, nullptr, true);
    BroadcastResendToWallets(true);
    EXPECT_TRUE(log.empty());
    // Disconnecting a wallet that is not connected is harmless.
    DisconnectWallet(&b);
}

}  // namespace
