// How the chain code reaches the wallets: the one process-wide set of six signals that it fires
// (while holding cs_main for the transaction, updated-transaction and best-chain signals), and
// the registry that connects a wallet's notification interface to them. Connecting,
// disconnecting and firing are safe from any thread; each signal guards its own handler list.
#pragma once

#include <boost/signals2/signal.hpp>

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

class CBlockLocator;

// What a wallet hears from the chain; the chain relies on no result.
class CWalletInterface
{
public:
    virtual ~CWalletInterface() = default;

    // A transaction entered the memory pool (null block, true), or its block was connected
    // (the block, true) or disconnected (the block, false).
    virtual void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) = 0;
    virtual void EraseFromWallet(const uint256& hash) = 0;
    virtual void SetBestChain(const CBlockLocator& locator) = 0;
    virtual bool UpdatedTransaction(const uint256& hash) = 0;
    virtual void Inventory(const uint256& hash) = 0;
    virtual void ResendWalletTransactions(bool fForce) = 0;
};

// Each signal calls its handlers in connection order on the firing thread.
struct CWalletSignalSet
{
    boost::signals2::signal<void(const CTransaction&, const CBlock*, bool)> SyncTransaction;
    boost::signals2::signal<void(const uint256&)> EraseFromWallet;
    boost::signals2::signal<void(const uint256&)> UpdatedTransaction;
    boost::signals2::signal<void(const CBlockLocator&)> SetBestChain;
    boost::signals2::signal<void(const uint256&)> Inventory;
    boost::signals2::signal<void(bool)> ResendWalletTransactions;
};

CWalletSignalSet& GetWalletSignals();

// Connects the wallet's six operations, each bound to this wallet object.
void ConnectWallet(CWalletInterface* pwallet);
// Disconnects that wallet's handlers: resend, inventory, best chain, updated, erase, sync.
void DisconnectWallet(CWalletInterface* pwallet);
// Disconnects every handler of every signal, in the same order.
void DisconnectAllWallets();

// Fires the transaction signal on request (a send that placed a transaction in the pool).
void NotifyWalletsOfTx(const CTransaction& tx, const CBlock* pblock, bool fConnect);
// Fires the resend signal on request.
void BroadcastResendToWallets(bool fForce);
