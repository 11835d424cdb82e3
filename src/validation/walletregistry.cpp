/*
 * Connects wallets to one process-wide signal set and remembers the connections so that a single
 * wallet can be detached again. ConnectWallet binds a handler per signal and files the connections
 * under the wallet's pointer; DisconnectWallet looks them up there. The last two functions just
 * fire a signal on the calling thread.
 */
#include "validation/walletregistry.h"

#include "util/sync.h"

#include <map>
#include <vector>

namespace {

// Built before main and kept to process exit, so firing at shutdown never meets a dead set.
CWalletSignalSet walletSignals;

// The connections made for each wallet, in connection order (sync first).
CMutex csConnections;
// A multimap, since ConnectWallet does not test for an earlier connection: a wallet connected
// twice has two entries, hears each signal twice, and loses both entries in one DisconnectWallet.
std::multimap<CWalletInterface*, std::vector<boost::signals2::connection>> mapConnections
    GUARDED_BY(csConnections);

}  // namespace

CWalletSignalSet& GetWalletSignals()
{
    return walletSignals;
}

// The handlers capture the bare pointer and keep nothing alive, so the wallet must be disconnected
// before it is destroyed.
void ConnectWallet(CWalletInterface* pwallet)
{
    std::vector<boost::signals2::connection> connections;
    connections.push_back(walletSignals.SyncTransaction.connect(
        [pwallet](const CTransaction& tx, const CBlock* pblock, bool fConnect) {
            pwallet->SyncTransaction(tx, pblock, fConnect);
        }));
    connections.push_back(walletSignals.EraseFromWallet.connect(
        [pwallet](const uint256& hash) { pwallet->EraseFromWallet(hash); }));
    // The signal's handlers return void, so the wallet's bool is dropped here.
    connections.push_back(walletSignals.UpdatedTransaction.connect(
        [pwallet](const uint256& hash) { (void)pwallet->UpdatedTransaction(hash); }));
    connections.push_back(walletSignals.SetBestChain.connect(
        [pwallet](const CBlockLocator& locator) { pwallet->SetBestChain(locator); }));
    connections.push_back(walletSignals.Inventory.connect(
        [pwallet](const uint256& hash) { pwallet->Inventory(hash); }));
    connections.push_back(walletSignals.ResendWalletTransactions.connect(
        [pwallet](bool fForce) { pwallet->ResendWalletTransactions(fForce); }));
    LOCK(csConnections);
    mapConnections.emplace(pwallet, std::move(connections));
}

void DisconnectWallet(CWalletInterface* pwallet)
{
    LOCK(csConnections);
    const auto range = mapConnections.equal_range(pwallet);
    for (auto it = range.first; it != range.second; ++it) {
        // Backwards through the connection order, so the transaction handler, connected first, is
        // the last to go.
        for (auto conn = it->second.rbegin(); conn != it->second.rend(); ++conn)
            conn->disconnect();
    }
    mapConnections.erase(range.first, range.second);
}

void DisconnectAllWallets()
{
    walletSignals.ResendWalletTransactions.disconnect_all_slots();
    walletSignals.Inventory.disconnect_all_slots();
    walletSignals.SetBestChain.disconnect_all_slots();
    walletSignals.UpdatedTransaction.disconnect_all_slots();
    walletSignals.EraseFromWallet.disconnect_all_slots();
    walletSignals.SyncTransaction.disconnect_all_slots();
    // The slots are already gone; this drops the leftover connection objects, so a later
    // DisconnectWallet finds an empty range and does nothing.
    LOCK(csConnections);
    mapConnections.clear();
}

void NotifyWalletsOfTx(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    walletSignals.SyncTransaction(tx, pblock, fConnect);
}

void BroadcastResendToWallets(bool fForce)
{
    walletSignals.ResendWalletTransactions(fForce);
}
