// The main wallet's life inside the node: its load at start-up (zap, load, upgrade, first run,
// registration, rescan) into pwalletMain, the figures start-up logs, the locator and the release
// at shutdown. All run on the start-up or shutdown thread; see node/nodestate.h for when
// pwalletMain exists.
#pragma once

#include "chain/blockindex.h"

#include <cstddef>
#include <sstream>
#include <string>

// Messages for the collected start-up error go to strErrors, one line each. False ends start-up
// at once (a failed zap, a wallet that must be rewritten: already reported).
[[nodiscard]] bool StartupLoadMainWallet(const std::string& strWalletFile,
                                         std::ostringstream& strErrors);
// Sizes for the summary lines: key pool, transactions, address book (0 without a wallet).
void StartupMainWalletSizes(size_t& nKeyPool, size_t& nWalletTx, size_t& nAddressBook);
// The wallet's best-chain locator at shutdown; only for a wallet that loaded.
void ShutdownStoreWalletLocator() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Unregister and delete the main wallet, leaving pwalletMain null; then the "-walletnotify"
// worker finishes its queue and stops.
void ShutdownDeleteMainWallet();
