// The start-up and shutdown steps that reach services of other folders: the block index loader,
// the block import thread, the chain's message handlers, the main wallet, the disk-space check,
// the address index rebuild, the RPC mining key, the masternode cache and the stake miner. Where
// a service is not built yet (the masternode cache) its step does what the node
// can do without it (nothing, or success on an empty state), so the node starts, answers RPC and
// stops cleanly. All run on the start-up or shutdown thread.
#pragma once

#include <boost/thread/thread.hpp>

#include <sstream>
#include <string>
#include <vector>

class CNodeSignalSet;

// Step "Loading block index...": LoadBlockIndex(true); false when the database cannot be loaded.
[[nodiscard]] bool StartupLoadBlockIndex();
// "-loadblockindextest": open the index read-only, load and log its tree. False on failure.
[[nodiscard]] bool StartupTestLoadBlockIndex();
// "-printblock": log every block whose hash text begins with strPrefix.
void StartupPrintBlocks(const std::string& strPrefix);
// The chain code's handlers on the network's node signals, and their removal at shutdown.
void StartupConnectMessageHandlers(CNodeSignalSet& signals);
void ShutdownDisconnectMessageHandlers(CNodeSignalSet& signals);
// The block import thread with the "-loadblock" files (it also looks for a bootstrap file).
void StartupStartImportThread(boost::thread_group& threadGroup, std::vector<std::string> vFiles);
// Free space for nAdditionalBytes more; false (reported, shutdown requested) when low.
[[nodiscard]] bool StartupHasFreeDiskSpace(uint64_t nAdditionalBytes);
// "-reindexaddr": rebuild the address index from the best chain.
void StartupRebuildAddressIndex();

// The wallet load (zap, load, upgrade, first run, registration, rescan) into pwalletMain.
// Messages for the collected start-up error go to strErrors, one line each. False ends start-up
// at once (a failed zap, a wallet that must be rewritten: already reported).
[[nodiscard]] bool StartupLoadMainWallet(const std::string& strWalletFile,
                                         std::ostringstream& strErrors);
// Sizes for the summary lines: key pool, transactions, address book (0 without a wallet).
void StartupMainWalletSizes(size_t& nKeyPool, size_t& nWalletTx, size_t& nAddressBook);
// After "Done loading": reaccept the wallet's transactions.
void StartupReacceptWalletTransactions();
// The stake miner thread on the main wallet.
void StartupStartStakeMiner(boost::thread_group& threadGroup);
// The wallet's best-chain locator at shutdown (cs_main is held by the caller); only for a wallet
// that loaded.
void ShutdownStoreWalletLocator();
// Unregister and delete the main wallet, leaving pwalletMain null; then the "-walletnotify"
// worker finishes its queue and stops.
void ShutdownDeleteMainWallet();

// The RPC mining key: made before the server starts, released when it stopped.
void StartupCreateRpcMiningKey();
void ShutdownReleaseRpcMiningKey();
// "mncache.dat" at shutdown.
void ShutdownSaveMasternodeCache();
